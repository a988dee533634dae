#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/book/password_store.h"
#include "app/core/store/password_file.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/password_test_state.h"
#include "kit/core/os.h"

namespace velk::app {
namespace password_file_test {

using archive::Secret;
using archive::SecretBytes;
using testing::ScratchFolder;

// Seals by prefixing a tag and inverting every byte; a blob without the tag
// is "another account's".
constexpr std::string_view kTag = "SEAL";
// The output is the four tag bytes followed by the complement of each input byte: "a" (0x61)
// becomes "SEAL" and 0x9e. An empty input still yields the tag, so an empty list can be told from
// a foreign blob.
Result<SecretBytes, std::string> test_seal(std::span<const uint8_t> plain) {
  SecretBytes out;
  for (char c : kTag) out.push_back(uint8_t(c));
  for (uint8_t b : plain) out.push_back(uint8_t(~b));
  return out;
}
// Undoes test_seal. The size is tested first because the comparison looks at four bytes, and that
// literal 4 has to stay equal to the length of kTag. A blob of just the tag unseals to nothing,
// which is a success.
Result<SecretBytes, std::string> test_unseal(std::span<const uint8_t> sealed) {
  if (sealed.size() < kTag.size() || std::string_view(reinterpret_cast<const char*>(sealed.data()), 4) != kTag)
    return Err(std::string("The data is invalid."));
  SecretBytes out;
  for (uint8_t b : sealed.subspan(kTag.size())) out.push_back(uint8_t(~b));
  return out;
}
const PasswordSealer kTestSealer{test_seal, test_unseal};

std::string plaintext_of_file(const std::string& path) {
  auto bytes = os::read_file(path);
  if (!bytes) return "<none>";
  auto plain = test_unseal(*bytes);
  if (!plain) return "<foreign>";
  return std::string(reinterpret_cast<const char*>(plain->bytes().data()), plain->size());
}

// Counts matching log lines, not matches: a line that holds the text twice adds one.
size_t log_count(std::string_view needle) {
  size_t n = 0;
  for (const LogLine& line : recent_log_lines())
    if (line.text.find(needle) != std::string::npos) ++n;
  return n;
}

// Tests that save more than once have to raise the generation themselves, because a save older
// than the last written one is skipped.
PasswordLists lists_of(std::vector<std::string> recent, std::vector<std::pair<std::string, std::string>> pairs,
                       uint64_t generation = 1) {
  PasswordLists out;
  for (auto& r : recent) out.recent.emplace_back(r);
  for (auto& [k, p] : pairs) out.by_archive.emplace_back(k, Secret(p));
  out.generation = generation;
  return out;
}

std::vector<std::string> recent_texts(const PasswordLists& l) {
  std::vector<std::string> out;
  for (const Secret& s : l.recent) out.emplace_back(s.view());
  return out;
}

class PasswordFile : public ::testing::Test {
 protected:
  // The config folder is only named here, not created. Tests that plant a file first make it with
  // mkdir -p.
  void SetUp() override {
    testing::reset_password_test_state();
    set_password_sealer(&kTestSealer);
    set_passwords_folder(dir.path("config"));
    set_remember_passwords(true);
    clear_recent_log_lines();
  }
  // Runs before the dir member is destroyed, so the process-wide state is reset while the scratch
  // folder still exists.
  void TearDown() override { testing::reset_password_test_state(); }
  std::string file() const { return dir.path("config/passwords.dat"); }
  ScratchFolder dir{"password-file"};
};

TEST(PasswordLines, EscapesRoundTrip) {
  // The hardest entries are a literal backslash followed by "t", which must not come back as a
  // tab, and a password that ends in a backslash.
  const std::string awkward[] = {"", "tab\there", "back\\slash", "cr\rlf\n", "\\t not a tab", "end\\", "한글"};
  PasswordLists lists;
  for (const auto& pw : awkward) lists.recent.emplace_back(pw);
  lists.by_archive.emplace_back("c:\\books\\a\tb.cbz|42", Secret("x\ny"));
  const Secret text = password_lines(lists);
  EXPECT_EQ(text.view().substr(0, 3), "p\t\n");  // the empty password
  // A raw CR must not reach the text, since the parser drops a CR that stands before LF and would
  // shorten such a password.
  EXPECT_EQ(text.view().find('\r'), std::string_view::npos);
  const PasswordLists back = parse_password_lines(text.view());
  EXPECT_EQ(recent_texts(back), std::vector<std::string>(std::begin(awkward), std::end(awkward)));
  ASSERT_EQ(back.by_archive.size(), 1u);
  EXPECT_EQ(back.by_archive[0].first, "c:\\books\\a\tb.cbz|42");
  EXPECT_EQ(back.by_archive[0].second.view(), "x\ny");
}

TEST(PasswordLines, EscapeForms) {
  EXPECT_EQ(escape_password_field("a\\b\tc\nd\re").view(), "a\\\\b\\tc\\nd\\re");
  struct Case {
    std::string_view in, out;
  };
  // A lone backslash at the end is dropped, and an unknown escape yields its letter. In the fourth
  // case the input is two backslashes and an "n": the pair is consumed first, so the "n" stays a
  // letter and no line feed appears.
  const Case cases[] = {{"ab\\", "ab"}, {"\\q", "q"}, {"\\\\", "\\"}, {"\\\\n", "\\n"}, {"\\n\\r\\t", "\n\r\t"}};
  for (const Case& c : cases) EXPECT_EQ(unescape_password_field(c.in).view(), c.out) << c.in;
}

TEST(PasswordLines, MalformedLinesAreIgnored) {
  const PasswordLists l = parse_password_lines(
      "p\n"                 // one field
      "p\ta\tb\n"           // three fields
      "x\tnope\n"           // another letter
      "P\tupper\n"          // not exactly "p"
      "o\tkey\n"            // two fields for an archive line
      "o\tk\tv\textra\n"    // four fields
      "#\tcomment\n"
      "p\tgood\r\n"         // CR before LF dropped
      "\n"
      "o\tk|1\tv\n"
      "p\tlast");           // no final LF
  // The two good "p" lines keep their order in the file, and the bad lines around them do not stop
  // the parsing.
  EXPECT_EQ(recent_texts(l), (std::vector<std::string>{"good", "last"}));
  ASSERT_EQ(l.by_archive.size(), 1u);
  EXPECT_EQ(l.by_archive[0].first, "k|1");
  EXPECT_EQ(l.by_archive[0].second.view(), "v");
}

TEST_F(PasswordFile, SaveThenLoad) {
  save_passwords(lists_of({"s3cret", ""}, {{"/a/b.cbz|10", "s3cret"}}));
  EXPECT_EQ(plaintext_of_file(file()), "p\ts3cret\np\t\no\t/a/b.cbz|10\ts3cret\n");
  // No temporary file may be left beside the finished one.
  EXPECT_FALSE(os::file_exists(dir.path("config/passwords.tmp")));
  const PasswordLists back = load_passwords();
  EXPECT_EQ(recent_texts(back), (std::vector<std::string>{"s3cret", ""}));
  ASSERT_EQ(back.by_archive.size(), 1u);
}

TEST_F(PasswordFile, NothingWithoutFolderOrSealer) {
  // Without a sealer nothing may be written, and a file that is already there is passed over
  // without a warning.
  set_password_sealer(nullptr);
  save_passwords(lists_of({"a"}, {}));
  EXPECT_FALSE(os::file_exists(file()));
  ASSERT_TRUE(dir.run_here("mkdir -p config && printf 'sealed elsewhere' > config/passwords.dat"));
  EXPECT_TRUE(load_passwords().recent.empty());
  EXPECT_TRUE(recent_log_lines().empty());  // nothing is remembered, nothing to warn about
  // The planted file has to go, or the last check of this test could not tell whether the save
  // wrote one.
  ASSERT_TRUE(dir.run_here("rm config/passwords.dat"));
  set_password_sealer(&kTestSealer);
  reset_password_file_state();
  set_remember_passwords(true);
  // The reset also forgot the folder that SetUp had set, so no path can be built even though a
  // sealer was set again.
  EXPECT_FALSE(passwords_file_path().has_value());
  save_passwords(lists_of({"a"}, {}));
  EXPECT_FALSE(os::file_exists(file()));
}

TEST_F(PasswordFile, OffReadsAndWritesNothingAndSwitchingOffDeletes) {
  save_passwords(lists_of({"kept"}, {}));
  ASSERT_TRUE(os::file_exists(file()));
  // Setting the flag just stops reading and writing; the file stays. Deleting it is the work of
  // switch_remember_passwords, called further down.
  set_remember_passwords(false);
  EXPECT_TRUE(load_passwords().recent.empty());
  // Generation 2 is newer than the saved 1, so it is the flag, and not the rule against older
  // snapshots, that keeps this save out.
  save_passwords(lists_of({"other"}, {}, 2));
  EXPECT_EQ(plaintext_of_file(file()), "p\tkept\n");
  set_remember_passwords(true);
  EXPECT_TRUE(switch_remember_passwords(false));
  EXPECT_FALSE(os::file_exists(file()));
  EXPECT_TRUE(switch_remember_passwords(false)) << "a file already gone counts as deleted";
  save_passwords(lists_of({"late"}, {}, 3));
  EXPECT_FALSE(os::file_exists(file()));
}

TEST_F(PasswordFile, SwitchingOnSavesTheStore) {
  set_remember_passwords(false);
  set_password_store_callbacks(load_passwords, save_passwords);
  // While remembering is off the password still enters the store in memory. Switching on must then
  // write it without a further remember_password call.
  remember_password(dir.path("book.cbz"), Secret("pw1"));
  EXPECT_FALSE(os::file_exists(file()));
  EXPECT_TRUE(switch_remember_passwords(true));
  const std::string plain = plaintext_of_file(file());
  // Seven characters cover the whole recent line and the "o" that opens the archive line. The rest
  // depends on the scratch folder's path, so it isn't compared.
  EXPECT_EQ(plain.substr(0, 7), "p\tpw1\no") << plain;
}

TEST_F(PasswordFile, AFileThatCannotBeDeletedIsReportedAndTheSwitchStaysOff) {
  // A folder with something in it stands where the file should be, so deleting it as a file fails.
  ASSERT_TRUE(dir.run_here("mkdir -p config/passwords.dat && touch config/passwords.dat/inside"));
  set_remember_passwords(true);
  const auto switched = switch_remember_passwords(false);
  ASSERT_FALSE(switched);
  EXPECT_FALSE(switched.error().message.empty());
  // The flag goes off even though the deletion failed; the caller gets the error to show, but
  // remembering does not stay on.
  EXPECT_FALSE(remember_passwords_on());
}

TEST_F(PasswordFile, UnreadableFileIsKeptForTheRun) {
  // A folder in the file's place reads as an error other than "missing".
  ASSERT_TRUE(dir.run_here("mkdir -p config/passwords.dat && touch config/passwords.dat/inside"));
  EXPECT_TRUE(load_passwords().recent.empty());
  EXPECT_EQ(log_count("passwords.dat: couldn't be read"), 1u);
  // After a failed read the content is unknown, so even a fresh generation must not replace it.
  // The save is passed over quietly, which is why no "couldn't save" line is expected.
  save_passwords(lists_of({"new"}, {}, 5));
  EXPECT_TRUE(os::file_exists(dir.path("config/passwords.dat/inside")));
  EXPECT_EQ(log_count("couldn't save"), 0u);
}

TEST_F(PasswordFile, ForeignFileWarnsOnceAndIsReplaced) {
  ASSERT_TRUE(dir.run_here("mkdir -p config && printf 'someone else' > config/passwords.dat"));
  set_password_store_callbacks(load_passwords, save_passwords);
  EXPECT_TRUE(password_store_snapshot().recent.empty());
  // The snapshot above already loaded the file through the callback, so this is a second read. The
  // count below shows that the warning isn't repeated.
  EXPECT_TRUE(load_passwords().recent.empty());
  EXPECT_EQ(log_count("can't be decrypted with this Windows account"), 1u);
  EXPECT_EQ(plaintext_of_file(file()), "<foreign>");
  // Unlike a file that can't be read, one that was read but can't be unsealed gives way to the
  // next save.
  remember_password(dir.path("b.cbz"), Secret("mine"));
  EXPECT_EQ(plaintext_of_file(file()).substr(0, 7), "p\tmine\n");
}

TEST_F(PasswordFile, OlderSnapshotIsSkipped) {
  save_passwords(lists_of({"newer"}, {}, 7));
  // 6 is below the 7 already written, so the file keeps "newer" although this call comes later.
  save_passwords(lists_of({"older"}, {}, 6));
  EXPECT_EQ(plaintext_of_file(file()), "p\tnewer\n");
}

TEST_F(PasswordFile, ClearingDeletesAndStaleSavesStayOut) {
  set_password_store_callbacks(load_passwords, save_passwords);
  remember_password(dir.path("b.cbz"), Secret("pw"));
  // Keeps the lists with their generation from before the clear, to replay them afterwards as a
  // late save would.
  const PasswordLists before = password_store_snapshot();
  ASSERT_TRUE(os::file_exists(file()));
  clear_saved_passwords();
  EXPECT_FALSE(os::file_exists(file()));
  save_passwords(before);  // a save that was under way before the clear
  EXPECT_FALSE(os::file_exists(file()));
  EXPECT_TRUE(password_store_snapshot().recent.empty());
  // The store is marked loaded: a file put back is not read into it.
  save_passwords(lists_of({"x"}, {}, before.generation + 100));
  EXPECT_TRUE(password_store_snapshot().recent.empty());
}

TEST_F(PasswordFile, RacingSavesEndWithTheNewestSnapshot) {
  set_password_store_callbacks(load_passwords, save_passwords);
  std::vector<std::thread> threads;
  // Four threads make 25 calls each, and the numbers t * 100 + i never collide (0 to 24, 100 to
  // 124 and so on), so every call changes the store. Saves can reach the file in another order
  // than their snapshots were taken.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i)
        remember_password(dir.path("b" + std::to_string(t) + ".cbz"), Secret("pw" + std::to_string(t * 100 + i)));
    });
  for (auto& th : threads) th.join();
  // Taken after the joins, so this is the final state. The file has to match it whichever thread
  // wrote last.
  const PasswordLists last = password_store_snapshot();
  EXPECT_EQ(plaintext_of_file(file()), std::string(password_lines(last).view()));
}

}  // namespace password_file_test
}  // namespace velk::app
