/*
 * Tests what the viewer does with files dragged over it, files dropped on it and a pasted
 * clipboard. Each test builds a ViewerCore on a recording host, puts its model in the state under
 * test, makes the call and reads the model back. Paste tests pass a FakeClipboard to
 * paste_from_clipboard or hand it out through ClipboardHost, and expect an image to win over text.
 * The paste and drop fixtures write real files to a folder named after the process and remove it
 * through a shell command; the paste fixture also needs the `convert` program.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/core/command/clipboard_paste.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/files/drop.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/os.h"

namespace velk::app {
namespace drop_test {

using testing::CountingRenderer;
using testing::RecordingHost;

const DropFeedback kArchive{DropKind::Archive, 0, "b.cbz", false};
const DropFeedback kRefused{DropKind::Refused, 0, "n.txt", false};

// Without a renderer there is nothing to animate the fade, so the level reaches its target of 0
// within the call.
TEST(DropFeedbackShown, AFreeViewerDimsAndShowsTheKind) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  EXPECT_TRUE(viewer_show_drop_feedback(core, kArchive, {"/d/b.cbz"}));
  const ViewerModel& m = core.model();
  EXPECT_EQ(m.overlay.mode, kOverlayDropFeedback);
  EXPECT_EQ(m.frame.drag_feedback, kArchive);
  EXPECT_EQ(m.frame.dim_target, 0.0f);
  EXPECT_EQ(m.frame.dim_level, 0.0f) << "no renderer: at once";

  // Ending the drop has to undo all of it: the overlay mode, the feedback, the remembered paths
  // and the dimming. A leftover mode would make the viewer look busy to the next drag.
  finish_drop(core);
  EXPECT_EQ(m.overlay.mode, kNoOverlayMode);
  EXPECT_FALSE(m.frame.drag_feedback);
  EXPECT_FALSE(m.frame.drag_paths);
  EXPECT_EQ(m.frame.dim_level, 1.0f);
}

// The answer tells whether a drop would be accepted, not whether something is shown: a refused
// file still gets the overlay but answers false.
TEST(DropFeedbackShown, RefusedKindsShowButAcceptNothing) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  EXPECT_FALSE(viewer_show_drop_feedback(core, kRefused, {"/d/n.txt"}));
  EXPECT_EQ(core.model().overlay.mode, kOverlayDropFeedback);
  EXPECT_FALSE(viewer_show_drop_feedback(core, std::nullopt, {}));
}

// Each case is one state that blocks the feedback. The call must answer false and leave the mode,
// the feedback and the dim level as they were.
TEST(DropFeedbackShown, ABusyViewerShowsNothing) {
  struct Case {
    const char* what;
    void (*busy)(ViewerModel&);
  };
  const Case cases[] = {
      {"delete confirmation", [](ViewerModel& m) { m.overlay.delete_confirmation = DeleteConfirmationRecord{}; }},
      {"page choice", [](ViewerModel& m) { m.overlay.choice_pending = true; }},
      {"page chooser", [](ViewerModel& m) { m.overlay.chooser_open = true; }},
      {"page-target overlay", [](ViewerModel& m) { m.overlay.mode = 2; }},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    c.busy(core.model());
    // Read after busy() because the last case sets the mode itself; the check is that the call
    // leaves it unchanged, not that it has one fixed value.
    const uint8_t mode = core.model().overlay.mode;
    EXPECT_FALSE(viewer_show_drop_feedback(core, kArchive, {"/d/b.cbz"})) << c.what;
    EXPECT_EQ(core.model().overlay.mode, mode) << c.what;
    EXPECT_FALSE(core.model().frame.drag_feedback) << c.what;
    EXPECT_EQ(core.model().frame.dim_level, 1.0f) << c.what;
  }
  // Help is the exception among the overlay modes: drop feedback may replace it.
  RecordingHost host;
  ViewerCore help(host, ViewerModel{});
  help.model().overlay.mode = kOverlayModeHelp;
  EXPECT_TRUE(viewer_show_drop_feedback(help, kArchive, {"/d/b.cbz"})) << "over the help overlay";
}

// The counterpart of the first test: the call only sets the target and the start time and asks for
// a repaint, so the level is still 1 when it returns.
TEST(DropFeedbackShown, WithARendererTheFadeAnimates) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.model().workers.renderer = std::make_unique<CountingRenderer>();
  const int before = host.invalidations;
  ASSERT_TRUE(viewer_show_drop_feedback(core, kArchive, {"/d/b.cbz"}));
  EXPECT_EQ(core.model().frame.dim_level, 1.0f);
  EXPECT_EQ(core.model().frame.dim_target, 0.0f);
  ASSERT_TRUE(core.model().frame.dim_start);
  EXPECT_GT(host.invalidations, before);
}

// A clipboard of fixed answers; `existing` maps Windows paths to files.
class FakeClipboard final : public PasteClipboard {
 public:
  std::vector<std::string> file_list;
  std::optional<std::vector<uint8_t>> image_bytes;
  std::optional<std::string> text_value;
  std::map<std::string, std::string> on_disk;
  // The paths passed to existing(), in order. Tests use it to see whether the text step ran and
  // what path it made of the text.
  std::vector<std::string> asked;
  std::vector<std::string> files() override { return file_list; }
  std::optional<std::vector<uint8_t>> image() override { return image_bytes; }
  std::optional<std::string> text() override { return text_value; }
  // A path without an entry in on_disk answers nullopt, which stands for a file that does not
  // exist.
  std::optional<std::string> existing(const std::string& path) override {
    asked.push_back(path);
    const auto it = on_disk.find(path);
    if (it == on_disk.end()) return std::nullopt;
    return it->second;
  }
};

// Gives the paste tests real pictures: red.bmp, a.png, and a copy of it with a space in its name
// for the percent-decoding test.
class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Some tests compare literal notice and page texts, so the language is set here and not left
    // to whatever ran before.
    kit::set_ui_language(2);
    dir_ = ::testing::TempDir() + "/velk-paste-" + std::to_string(::getpid());
    ASSERT_TRUE(os::create_folders(dir_));
    const std::string cmd = "convert -size 4x3 xc:red bmp3:" + dir_ + "/red.bmp && convert -size 4x3 xc:blue " +
                            dir_ + "/a.png && cp " + dir_ + "/a.png '" + dir_ + "/a b.png'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    bmp_ = *os::read_file(dir_ + "/red.bmp");
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string dir_;
  std::vector<uint8_t> bmp_;
};

// Joins the notice's lines without a separator. No notice gives an empty string, so comparing with
// a text also proves that a notice is there.
std::string notice_text(const ViewerCore& core) {
  std::string s;
  if (core.model().overlay.notice)
    for (const std::string& line : core.model().overlay.notice->lines) s += line;
  return s;
}

// The clipboard holds both an image and a text that looks like a path. The image must win, and the
// old book's folder must be cleared, as a memory page has none.
TEST_F(PasteTest, ADibAloneOpensAsAOnePageMemoryBook) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  core.model().flow.book_folder = "/old";
  FakeClipboard clip;
  // A BMP file is a 14-byte file header followed by a DIB. Cutting the header off gives what a
  // clipboard would hold, and dib_to_bmp has to rebuild it so exactly that the page's bytes equal
  // the file's.
  clip.image_bytes = dib_to_bmp(std::span(bmp_).subspan(14));
  clip.text_value = "C:/never.png";
  paste_from_clipboard(core, clip);
  ASSERT_EQ(core.pages().size(), 1u);
  const auto* memory = std::get_if<MemorySource>(&core.pages()[0]);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->page->name, "Clipboard image");
  EXPECT_EQ(memory->page->bytes, bmp_);
  EXPECT_NE(memory->page->id, 0u);
  EXPECT_EQ(core.model().flow.book_folder, std::string());
  EXPECT_TRUE(clip.asked.empty()) << "the text step is not reached";

  // A second paste gets a page of its own.
  const uint64_t first_id = memory->page->id;
  // The first id was copied out beforehand because this paste replaces the page list that `memory`
  // points into.
  paste_from_clipboard(core, clip);
  ASSERT_EQ(core.pages().size(), 1u);
  EXPECT_NE(std::get<MemorySource>(core.pages()[0]).page->id, first_id);
}

TEST_F(PasteTest, UnrecognisedImageBytesFallThroughToTheText) {
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  FakeClipboard clip;
  clip.image_bytes = std::vector<uint8_t>{'n', 'o', 'p', 'e'};
  clip.text_value = "file:///C:/Comics/a%20b.png";
  clip.on_disk["C:/Comics/a b.png"] = dir_ + "/a b.png";
  paste_from_clipboard(core, clip);
  EXPECT_EQ(clip.asked, std::vector<std::string>{"C:/Comics/a b.png"});
  ASSERT_EQ(core.pages().size(), 1u);
  EXPECT_EQ(page_file_name(core.pages()[0]), "a b.png");
}

// The texts are a server address, a broken percent escape, two lines, a bare name, a path to no
// file, and blanks. on_disk is empty, so even a well-formed path finds nothing, and all of them
// end in the same notice.
TEST_F(PasteTest, TextsThatNameNothingShowTheNotice) {
  for (const char* text : {"file://server/share/x.png", "file:///C:/%zz.png", "C:/a.png\nC:/b.png", "a.png",
                           "C:/missing.png", "   "}) {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    FakeClipboard clip;
    clip.text_value = text;
    paste_from_clipboard(core, clip);
    EXPECT_TRUE(core.pages().empty()) << text;
    EXPECT_EQ(notice_text(core), "The clipboard has no image or file to open") << text;
  }
  RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  FakeClipboard empty;
  paste_from_clipboard(core, empty);
  EXPECT_EQ(notice_text(core), "The clipboard has no image or file to open");
}

// A quoted path is looked up without its quotes; the on_disk key has none, so a lookup with them
// would miss.
TEST_F(PasteTest, QuotedPathsAndFilesOpenAndAPendingChoiceDoesNothing) {
  {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    FakeClipboard clip;
    clip.text_value = "\"C:\\x\\a.png\"";
    clip.on_disk["C:\\x\\a.png"] = dir_ + "/a.png";
    paste_from_clipboard(core, clip);
    ASSERT_EQ(core.pages().size(), 1u);
  }
  {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    FakeClipboard clip;
    clip.file_list = {dir_ + "/a.png", dir_ + "/red.bmp"};
    paste_from_clipboard(core, clip);
    EXPECT_EQ(core.pages().size(), 2u) << "as a drop of both files";
  }
  {
    RecordingHost host;
    ViewerCore core(host, ViewerModel{});
    // A pending page choice stops the paste before anything is opened or reported, though the
    // clipboard holds a file.
    core.model().overlay.choice_pending = true;
    FakeClipboard clip;
    clip.file_list = {dir_ + "/a.png"};
    clip.text_value = "nothing";
    paste_from_clipboard(core, clip);
    EXPECT_TRUE(core.pages().empty());
    EXPECT_FALSE(core.model().overlay.notice);
  }
}

// A window whose clipboard holds `files`; none with `present` off.
class ClipboardHost final : public RecordingHost {
 public:
  std::vector<std::string> files;
  bool present = true;
  int reads = 0;
  // Counts the request before looking at `present`, so a test can tell that the command asked even
  // when it got no clipboard. Each call makes a new FakeClipboard, which the caller owns.
  std::unique_ptr<PasteClipboard> clipboard() override {
    ++reads;
    if (!present) return nullptr;
    auto clip = std::make_unique<FakeClipboard>();
    clip->file_list = files;
    return clip;
  }
};

TEST_F(PasteTest, ThePasteCommandReadsTheWindowsClipboard) {
  ClipboardHost host;
  host.files = {dir_ + "/a.png"};
  ViewerCore core(host, ViewerModel{});
  viewer_execute_command(core, CommandId::Paste);
  EXPECT_EQ(host.reads, 1);
  ASSERT_EQ(core.pages().size(), 1u);
  EXPECT_EQ(page_file_name(core.pages()[0]), "a.png");

  // A null clipboard differs from an empty one: the empty one leads to a notice, this one to
  // silence.
  ClipboardHost none;
  none.present = false;
  ViewerCore empty(none, ViewerModel{});
  viewer_execute_command(empty, CommandId::Paste);
  EXPECT_EQ(none.reads, 1);
  EXPECT_TRUE(empty.pages().empty());
  EXPECT_FALSE(empty.model().overlay.notice) << "no clipboard to read: nothing to report";
}

// Three tiny files, enough for tests that look at names and page counts and not at pictures.
class Dropped : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir() + "/velk-drop-" + std::to_string(::getpid());
    ASSERT_TRUE(os::create_folders(dir_ + "/folder"));
    for (const char* name : {"c.jpg", "a.jpg", "b.jpg"}) {
      const std::string bytes = "\xFF\xD8\xFF\xD9";
      ASSERT_TRUE(os::write_file(dir_ + "/" + name, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    }
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

// Mode 0 is set beforehand so that a drop which closed the overlay before checking its conditions
// would be noticed.
TEST_F(Dropped, NothingOpensWhileAChoiceWaitsTheChooserIsOpenOrTheListIsEmpty) {
  struct Case {
    bool chooser, choice;
    std::vector<std::string> paths;
  };
  const Case cases[] = {{true, false, {dir_ + "/a.jpg", dir_ + "/b.jpg"}},
                        {false, true, {dir_ + "/a.jpg", dir_ + "/b.jpg"}},
                        {false, false, {}}};
  for (const Case& c : cases) {
    RecordingHost host;
    ViewerModel m;
    m.overlay.chooser_open = c.chooser;
    m.overlay.choice_pending = c.choice;
    m.overlay.mode = 0;
    ViewerCore core(host, std::move(m));
    viewer_open_dropped(core, c.paths);
    EXPECT_TRUE(core.pages().empty());
    EXPECT_FALSE(core.model().overlay.notice);
    EXPECT_EQ(core.model().overlay.mode, 0) << "the help overlay stays";
  }
}

// The files are dropped as c, a, b, and the book starts with a.jpg: the pages are sorted, not kept
// in drop order.
TEST_F(Dropped, SeveralImagesOpenAsOneBookAndTheHelpOverlayCloses) {
  RecordingHost host;
  ViewerModel m;
  m.overlay.mode = 0;
  ViewerCore core(host, std::move(m));
  viewer_open_dropped(core, {dir_ + "/c.jpg", dir_ + "/a.jpg", dir_ + "/b.jpg"});
  ASSERT_EQ(core.pages().size(), 3u);
  EXPECT_EQ(page_file_name(core.pages()[0]), "a.jpg");
  EXPECT_EQ(core.model().overlay.mode, kNoOverlayMode);
}

}  // namespace drop_test
}  // namespace velk::app
