/*
 * Checks how stored text is decoded, how config files are read and how saves reach the disk, with
 * real files that shell commands prepare in scratch folders. Saves run either at once or through a
 * testing::SaveThread, whose sender is handed to the queue functions. Destroying or finishing that
 * thread is the sync point: what it wrote or failed to write is judged only after that. Several
 * tests count lines in the log, which is shared state, so they clear it before the step they
 * measure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/store/stored_files.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/saved_requests.h"

namespace velk::app {
namespace stored_files_test {

using testing::ScratchFolder;

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Counts lines, not hits: a line that holds the needle twice adds one. What it sees reaches back
// to the last clear_recent_log_lines, so call that first when an exact count matters.
size_t count_lines_containing(std::string_view needle) {
  size_t n = 0;
  for (const LogLine& line : recent_log_lines())
    if (line.text.find(needle) != std::string::npos) ++n;
  return n;
}

TEST(StoredFiles, TextFilter) {
  struct Case {
    std::string bytes;
    std::string text;
    size_t left_out;
  };
  // A bad byte costs its whole line, newline included: in "one\n\xFFtwo\nthree" the middle line
  // goes, which leaves "one\nthree" and a count of 1. The UTF-16 inputs pass their length because
  // they contain zero bytes, at which a plain literal would end. The last literal is split after
  // \xFE since the "a" that follows is a hex digit and would join the escape.
  const Case cases[] = {
      {"\xEF\xBB\xBF", "", 0},
      {"\xEF\xBB\xBFhello\n", "hello\n", 0},
      {"one\n\xFFtwo\nthree", "one\nthree", 1},
      {"a\r\n\xC3\r\nb\xFE", "a\r\n", 2},
      {"", "", 0},
      // UTF-16 with its mark, as an editor's "Unicode" writes it.
      {std::string("\xFF\xFE{\0\n\0\x5C\xD5}\0", 10), "{\n\xED\x95\x9C}", 0},
      {std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00", 8), "a\xF0\x9F\x98\x80", 0},
      // A lone surrogate, or a last odd byte, leaves its line out.
      {std::string("\xFF\xFEo\0\n\0\x00\xD8x\0\n\0z\0", 14), "o\nz", 1},
      {std::string("\xFF\xFE" "a\0\n\0b", 7), "a\n", 1},
  };
  for (const Case& c : cases) {
    const StoredText t = stored_text_from_bytes(bytes_of(c.bytes));
    EXPECT_EQ(t.text, c.text) << c.bytes;
    EXPECT_EQ(t.left_out, c.left_out) << c.bytes;
  }
}

TEST(StoredFiles, MissingIsEmptyButUnreadableIsAnError) {
  ScratchFolder dir("stored-read");
  auto missing = read_text_file(dir.path("nothing.json"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->text, "");
  // A folder with the file's name exists but can't be read as a file, so the read must fail. If it
  // came back as empty text, like the missing file above, a caller could take unreadable data for
  // no data.
  ASSERT_TRUE(dir.run_here("mkdir folder.json"));
  EXPECT_FALSE(read_text_file(dir.path("folder.json")).ok());
}

TEST(StoredFiles, LeftOutLinesAreLoggedOnce) {
  ScratchFolder dir("stored-log");
  // The shell's printf turns \377 into the byte 0xFF, which never occurs in UTF-8, so exactly the
  // middle line is unreadable.
  ASSERT_TRUE(dir.run_here("printf 'one\\n\\377two\\nthree\\n' > h.tsv"));
  clear_recent_log_lines();
  auto text = read_text_file_logged(dir.path("h.tsv"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "one\nthree\n");
  EXPECT_EQ(count_lines_containing("h.tsv: left out 1 lines that weren't UTF-8"), 1u);
}

TEST(StoredFiles, AFileNotReadInFullIsKeptAsideAtItsFirstSave) {
  ScratchFolder dir("stored-aside");
  // The byte \351 is followed by a quote, so the file's only line isn't valid UTF-8. An older
  // state.json.bad takes the first aside name and forces the next one, state.json.2.bad. The copy
  // "mine" lets later steps compare the bytes exactly.
  ASSERT_TRUE(dir.run_here("printf '{\"a\": \"\\351\"}' > state.json && echo old > state.json.bad && cp state.json mine"));
  const std::string path = dir.path("state.json");
  clear_recent_log_lines();
  ConfigDocument doc = read_config_document(path, "state.json", "defaults");
  EXPECT_FALSE(doc.broken);
  // keep_stored is separate from broken: the document is usable, but the stored bytes hold more
  // than was read, so the first save must not simply overwrite them.
  EXPECT_TRUE(doc.keep_stored);
  EXPECT_TRUE(dir.run_here("cmp state.json mine"));  // reading writes nothing
  {
    auto queue = std::make_unique<testing::SaveThread>();
    ASSERT_TRUE(queue->running());
    doc.doc.text = "{\"a\": 1}";
    // The same doc goes through both saves. Only the first may move the stored file aside; by the
    // second, the path stands for text this program wrote, and a state.json.3.bad would mean it
    // was set aside again.
    queue_config_save(queue->sender(), path, doc);
    doc.doc.text = "{\"a\": 2}";
    queue_config_save(queue->sender(), path, doc);
  }
  // The kept file must match the original byte for byte, and the older .bad file must still hold
  // "old".
  EXPECT_TRUE(dir.run_here("cmp state.json.2.bad mine && echo old | cmp - state.json.bad"));
  EXPECT_FALSE(os::file_exists(dir.path("state.json.3.bad")));
  EXPECT_EQ(text_of(*os::read_file(path)), "{\"a\": 2}");
  EXPECT_EQ(count_lines_containing("kept as " + dir.path("state.json.2.bad")), 1u);
}

TEST(StoredFiles, AStaleTemporaryFileIsRemovedAndNonObjectsAreLogged) {
  ScratchFolder dir("stored-stale");
  // keys.tmp is the name temporary_save_path gives for keys.json, so it looks like a save that was
  // cut off halfway. Reading the config is what removes it. The array in keys.json is valid JSON
  // but no object, which is logged with the caller's last argument as the ending and doesn't count
  // as broken.
  ASSERT_TRUE(dir.run_here("echo '{\"half' > keys.tmp && echo '[1]' > keys.json"));
  clear_recent_log_lines();
  const ConfigDocument doc = read_config_document(dir.path("keys.json"), "keys.json", "unused", "not used");
  EXPECT_FALSE(os::file_exists(dir.path("keys.tmp")));
  EXPECT_EQ(count_lines_containing("keys.json: not an object - not used"), 1u);
  EXPECT_FALSE(doc.broken);
}

// Only the last extension of the last component is swapped for .tmp. The dot in "/c.d/name"
// belongs to a folder, so .tmp is appended there instead.
TEST(StoredFiles, TemporaryNames) {
  EXPECT_EQ(temporary_save_path("C:\\cfg\\settings.json"), "C:\\cfg\\settings.tmp");
  EXPECT_EQ(temporary_save_path("/cfg/history.tsv"), "/cfg/history.tmp");
  EXPECT_EQ(temporary_save_path("/cfg/noext"), "/cfg/noext.tmp");
  EXPECT_EQ(temporary_save_path("/c.d/name"), "/c.d/name.tmp");
  EXPECT_EQ(temporary_save_path("/cfg/a.b.json"), "/cfg/a.b.tmp");
}

// Both slash kinds separate, and empty or "." components drop out, so "cfg//./settings.json"
// equals "cfg\settings.json". Letter case counts, and so does a leading slash.
TEST(StoredFiles, SavePathsCompareByComponent) {
  EXPECT_TRUE(same_save_path("C:\\cfg\\settings.json", "C:/cfg//./settings.json"));
  EXPECT_FALSE(same_save_path("C:\\cfg\\settings.json", "C:\\CFG\\settings.json"));
  EXPECT_FALSE(same_save_path("/cfg/a", "cfg/a"));
}

TEST(StoredFiles, TheSecondOfTwoQueuedSavesWins) {
  ScratchFolder dir("stored-queue");
  const std::string path = dir.path("sub/state.json");
  {
    auto queue = std::make_unique<testing::SaveThread>();
    ASSERT_TRUE(queue->running());
    queue_file_save(queue->sender(), path, bytes_of("first"));
    queue_file_save(queue->sender(), path, bytes_of("second"));
    // The path is spelled differently from the queued one and must still find it. Whether or not
    // the thread has written by now, the answer has to be the newest bytes, not "first" and not a
    // missing file.
    auto pending = read_file_or_pending(dir.path("sub//./state.json"));
    ASSERT_TRUE(pending.ok());
    EXPECT_EQ(text_of(*pending), "second");
  }  // the queue writes everything before it is gone
  auto on_disk = os::read_file(path);
  ASSERT_TRUE(on_disk.ok());
  EXPECT_EQ(text_of(*on_disk), "second");
  EXPECT_FALSE(os::file_exists(dir.path("sub/state.tmp")));
}

TEST(StoredFiles, AFailedBackgroundSaveIsLogged) {
  ScratchFolder dir("stored-fail");
  // A plain file stands where the save needs a folder, so the folder can't be made and the save
  // fails whatever rights the test runs with.
  ASSERT_TRUE(dir.run_here("touch blocker"));
  clear_recent_log_lines();
  const std::string path = dir.path("blocker/keys.json");
  {
    auto queue = std::make_unique<testing::SaveThread>();
    ASSERT_TRUE(queue->running());
    queue_file_save(queue->sender(), path, bytes_of("{}"));
  }
  EXPECT_EQ(count_lines_containing("Couldn't save " + path), 1u);
  // The bytes of a failed save stay readable after the thread is gone, so a later read gets "{}"
  // although nothing reached the disk.
  auto pending = read_file_or_pending(path);
  ASSERT_TRUE(pending.ok());
  EXPECT_EQ(text_of(*pending), "{}");
}

// In a process of its own: the run's first failed save is kept for the
// user once; a later one only reaches the log.
TEST(StoredFiles, TheFirstFailedSaveIsToldOnce) {
  ScratchFolder dir("stored-told");
  ASSERT_TRUE(dir.run_here("touch blocker"));
  // The exit code tells which step went wrong: 2 if the thread didn't start, 3 if the first
  // failure was missing, named another path or was handed out twice, 4 if a later failure was
  // handed out too.
  EXPECT_EXIT(
      {
        (void)take_unreported_save_failure();
        {
          auto queue = std::make_unique<testing::SaveThread>();
          if (!queue->running()) std::exit(2);
          queue_file_save(queue->sender(), dir.path("blocker/settings.json"), bytes_of("{}"));
          queue->finish();
        }
        const std::optional<std::string> first = take_unreported_save_failure();
        if (first != dir.path("blocker/settings.json") || take_unreported_save_failure()) std::exit(3);
        {
          auto queue = std::make_unique<testing::SaveThread>();
          queue_file_save(queue->sender(), dir.path("blocker/state.json"), bytes_of("{}"));
        }
        std::exit(take_unreported_save_failure() ? 4 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StoredFiles, SaveAtOnceCreatesFoldersAndReplaces) {
  ScratchFolder dir("stored-now");
  const std::string path = dir.path("a/b/export.json");
  ASSERT_TRUE(save_file_atomically(path, bytes_of("one")).ok());
  ASSERT_TRUE(save_file_atomically(path, bytes_of("two")).ok());
  EXPECT_EQ(text_of(*os::read_file(path)), "two");
  EXPECT_FALSE(os::file_exists(dir.path("a/b/export.tmp")));
  ASSERT_TRUE(dir.run_here("touch file"));
  EXPECT_FALSE(save_file_atomically(dir.path("file/x.json"), bytes_of("x")).ok());
}

TEST(StoredFiles, AChosenFileIsWrittenThroughAFreshSiblingLeavingOthersAlone) {
  ScratchFolder dir("stored-chosen");
  // By the rule in TemporaryNames, x.tmp would be its own temporary file. A file the user chose
  // therefore gets a sibling name made of the full name, the process id and a counter.
  const std::string path = dir.path("x.tmp");
  const std::string stem = path + "." + std::to_string(os::process_id()) + "-";
  EXPECT_EQ(fresh_temporary_sibling(path), stem + "0.tmp");
  ASSERT_TRUE(dir.run_here("touch 'x.tmp." + std::to_string(os::process_id()) + "-0.tmp' x.tmp.tmp backup.tmp"));
  EXPECT_EQ(fresh_temporary_sibling(path), stem + "1.tmp") << "a taken name is skipped";
  ASSERT_TRUE(save_chosen_file_atomically(path, bytes_of("mine")).ok());
  EXPECT_EQ(text_of(*os::read_file(path)), "mine");
  // The taken "-0" file belongs to someone else and must survive, while "-1", used for this save,
  // must be gone once it has replaced the target.
  EXPECT_TRUE(os::file_exists(stem + "0.tmp"));
  EXPECT_FALSE(os::file_exists(stem + "1.tmp"));
  EXPECT_TRUE(os::file_exists(dir.path("backup.tmp")));
  ASSERT_TRUE(save_chosen_file_atomically(dir.path("new/sub/y.json"), bytes_of("y")).ok());
  EXPECT_EQ(text_of(*os::read_file(dir.path("new/sub/y.json"))), "y");
}

// Taking the request also clears it, so a second take finds nothing.
TEST(StoredFiles, RestartRequestIsTakenOnce) {
  set_restart_request({"C:\\Books\\a.zip"});
  auto first = take_restart_request();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->page, "C:\\Books\\a.zip");
  EXPECT_FALSE(take_restart_request().has_value());
}

}  // namespace stored_files_test
}  // namespace velk::app
