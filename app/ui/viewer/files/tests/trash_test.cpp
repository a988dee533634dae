/*
 * Runs the viewer's trash, permanent delete and undo commands against real files in a scratch
 * folder, with a fake host standing in for the dialogs, the timers, the clock and the Recycle Bin.
 * A command either records a question in the host's list or moves files right away; a test then
 * plays the user by calling the confirmation handler, the timer handler or the undo function
 * directly. Results are read back from the core's model (pages, notice, undo record), from the
 * host's recordings and from the disk. Time stands still unless a test advances the host's clock
 * and fires the timer itself, so retries and expiry run without waiting. Page indices count from 0
 * while the picture files are numbered from 1, so index 2 is "3.jpg".
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_listing.h"
#include "app/core/book/book_open.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/title_format.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/jsonc.h"
#include "kit/core/os.h"
#include "kit/ui/dock/dock.h"

namespace velk::app {
namespace trash_test {

using testing::RecordingHost;
using testing::ScratchFolder;

// What the fake bin does with a file. Move needs no branch of its own: it falls through the checks
// like a file that is not listed at all.
enum class Shell : uint8_t { Move, Refuse, Fail };

// A host with a Recycle Bin of its own: moved files go into a folder as
// numbered items and come back from there.
class TrashHost : public RecordingHost {
 public:
  // The bin is a subfolder of the test's own scratch folder, so moving into it and back is a plain
  // rename and a test can delete items from it like other files.
  explicit TrashHost(const ScratchFolder& folder) : bin_(folder.path("bin")) { (void)os::create_folders(bin_); }

  std::vector<DeleteConfirmRequest> asked;
  // Set to false to act as a host that could not create the dialog. The request is recorded in
  // either case, so the question can still be inspected.
  bool dialog_made = true;
  bool open_delete_confirmation(const DeleteConfirmRequest& request) override {
    asked.push_back(request);
    return dialog_made;
  }

  std::map<std::string, Shell> shell;  // by file name; Move when absent
  // While the clock is before this time every move fails, whatever the shell map says. The
  // comparison is strict, so a move made exactly at this time goes through.
  std::optional<uint64_t> fail_until_ns;
  std::vector<std::vector<std::string>> moves;
  RecycleOutcome move_to_recycle_bin(const std::vector<std::string>& paths) override {
    // Recorded before any outcome is decided, so the size of this list counts attempts, including
    // those that fail or are refused.
    moves.push_back(paths);
    if (fail_until_ns && now < *fail_until_ns) return RecycleFailed{recycle_failure_text(0x80070020)};
    // Outcomes are settled for the whole batch before the first rename. One refused or failing
    // file therefore leaves all files of the same call in place, and the first such file in the
    // list decides the result.
    for (const std::string& p : paths) {
      const auto it = shell.find(std::string(path_last_component(p)));
      if (it == shell.end()) continue;
      if (it->second == Shell::Refuse) return RecycleRefused{};
      if (it->second == Shell::Fail) return RecycleFailed{recycle_failure_text(0x80004005)};
    }
    RecycleMoved moved;
    for (const std::string& p : paths) {
      // The counter runs for the life of the host, so two trashed files of the same name still get
      // different items, "$R1" and "$R2".
      const std::string item = bin_ + "/$R" + std::to_string(++items_);
      EXPECT_TRUE(os::rename_file_no_replace(p, item)) << p;
      moved.files.push_back({p, item});
    }
    return moved;
  }
  RestoreOutcome restore_trashed(const TrashedFile& file) override {
    // Covers both a file that has no recorded bin item and one whose item has been removed from
    // the bin since.
    if (!file.recycled || !os::path_info(*file.recycled)) return NotInRecycleBin{};
    // The rename does not replace, so a file that has meanwhile appeared at the old path is kept
    // and the restore reports an error instead.
    if (auto back = os::rename_file_no_replace(*file.recycled, file.path); !back) return RestoreError{back.error().message};
    return Restored{};
  }

 private:
  std::string bin_;
  int items_ = 0;
};

bool exists(const std::string& path) { return bool(os::path_info(path)); }

std::string text(AppMsg id) { return std::string(app_msg_text(id)); }

// n picture files "1.jpg" ... in a folder, as the open book.
struct Book {
  // The files hold 1536 filler bytes and are not decodable pictures. A test that needs dimensions
  // or a preview has to put a decoded page into the cache itself; the size is what gives "2 KB" in
  // the expected texts.
  explicit Book(const std::string& name, size_t n = 10) : folder(name) {
    for (size_t i = 1; i <= n; ++i) {
      paths.push_back(folder.path(std::to_string(i) + ".jpg"));
      std::ofstream(paths.back(), std::ios::binary) << std::string(1536, 'x');
    }
  }
  ScratchFolder folder;
  std::vector<std::string> paths;
};

ViewerModel model_of(const std::vector<std::string>& paths) {
  ViewerModel m;
  for (const std::string& p : paths) m.book.pages.push_back(FilePage{p});
  return m;
}

std::vector<std::string> page_names(const ViewerCore& core) {
  std::vector<std::string> names;
  for (const PageSource& p : core.model().book.pages) names.push_back(page_file_name(p));
  return names;
}

// An absent notice reads as an empty list, so tests can compare the lines without first checking
// whether there is a notice.
std::vector<std::string> notice(const ViewerCore& core) {
  return core.model().overlay.notice ? core.model().overlay.notice->lines : std::vector<std::string>{};
}

TEST(Trash, OneConfirmedPageAsksFirstAndAPageFromTheChooserMovesAtOnce) {
  Book book("trash-one");
  TrashHost host(book.folder);
  ViewerCore core(host, model_of(book.paths));
  // The question takes its dimensions and preview from the decoded page in the cache. This one is
  // 400 x 300 with orientation 6, a quarter turn, so the text must read 300 x 400.
  core.model().book.cache.decoded_pages[FilePage{book.paths[0]}] = testing::solid_page(400, 300, 255, 6);

  trash_pages_command(core, {0}, false);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_EQ(host.asked[0].name, "1.jpg");
  EXPECT_EQ(host.asked[0].detail, "2 KB, 300 \u00d7 400") << "EXIF 6 shows the page turned";
  EXPECT_TRUE(host.asked[0].preview);
  EXPECT_FALSE(host.asked[0].permanent || host.asked[0].archive || host.asked[0].no_recycle_bin);
  EXPECT_TRUE(host.moves.empty()) << "nothing moves before the answer";
  EXPECT_TRUE(exists(book.paths[0]));

  // The first number is the answer, 1 for yes and 0 for cancel; the second is the "don't ask
  // again" tick. The move happens inside this call, so the results can be checked right after it.
  viewer_on_delete_confirmed(core, 1, 0);
  EXPECT_FALSE(exists(book.paths[0]));
  EXPECT_EQ(core.page_count(), 9u);
  ASSERT_TRUE(core.model().trash.undo);
  EXPECT_EQ(core.model().trash.undo->text, "1.jpg");
  // The undo record lives as long as this timer: when it fires, the record is dropped.
  EXPECT_EQ(host.timers.at(kUndoBarTimer), 6000u);

  trash_pages_command(core, {0}, true);  // now 2.jpg, picked in the chooser
  EXPECT_EQ(host.asked.size(), 1u);
  EXPECT_FALSE(exists(book.paths[1]));
  EXPECT_EQ(core.model().trash.undo->text, "2.jpg") << "the newer record replaces the older";
}

TEST(Trash, TheConfirmationIsCentredOnThePageAreaBesideTheDockAndTheInfoPanel) {
  Book book("trash-centred");
  TrashHost host(book.folder);  // 1000 x 840 at 96 dpi, a 40-pixel title band
  ViewerModel m = model_of(book.paths);
  // A console group 300 pixels wide to the left of the central page area.
  m.view.dock = kit::DockNode::split(kit::DockAxis::Row, {kit::DockNode::group({"console"}, 300), kit::DockNode::central()});
  ViewerCore core(host, std::move(m));
  trash_pages_command(core, {0}, false);
  ASSERT_EQ(host.asked.size(), 1u);
  // The page area runs from x = 300 to 1000 and from y = 40 to 840, so its centre is (300 + 1000)
  // / 2 = 650 and (40 + 840) / 2 = 440.
  EXPECT_EQ(std::pair(host.asked[0].anchor_x, host.asked[0].anchor_y), std::pair(650, 440))
      << "the console docked on the left moves the centre right";

  core.model().view.dock.reset();
  core.model().overlay.info_open = true;
  core.model().saved.info_width = 200;
  // The first question was left unanswered and nothing was moved, so page 0 is still "1.jpg" and
  // the same command asks again with the new layout.
  trash_pages_command(core, {0}, false);
  ASSERT_EQ(host.asked.size(), 2u);
  // With 200 pixels taken on the right, the page area is 0 to 800 and its centre 400. The title
  // band has not changed, so y stays 440.
  EXPECT_EQ(std::pair(host.asked[1].anchor_x, host.asked[1].anchor_y), std::pair(400, 440))
      << "the info panel on the right narrows the page area";
}

TEST(Trash, TwoPagesMoveTogetherWithOneUndo) {
  Book book("trash-two");
  TrashHost host(book.folder);
  ViewerCore core(host, model_of(book.paths));
  // The indices are given out of order on purpose: the undo text must list the files in page
  // order, and removing one page must not shift the index of the other.
  trash_pages_command(core, {4, 1}, false);
  EXPECT_TRUE(host.asked.empty()) << "several pages never ask";
  EXPECT_EQ(host.moves.size(), 2u) << "one move per page";
  ASSERT_TRUE(core.model().trash.undo);
  EXPECT_EQ(core.model().trash.undo->text, "2.jpg, 5.jpg");
  EXPECT_EQ(page_names(core), (std::vector<std::string>{"1.jpg", "3.jpg", "4.jpg", "6.jpg", "7.jpg", "8.jpg",
                                                         "9.jpg", "10.jpg"}));
}

TEST(Trash, ARefusedFileLeadsToThePermanentQuestionAndItsDelete) {
  Book book("trash-refused");
  TrashHost host(book.folder);
  host.shell["3.jpg"] = Shell::Refuse;
  ViewerCore core(host, model_of(book.paths));
  // With the ordinary question turned off the move is tried at once. The one question recorded
  // below therefore comes from the refusal and not from the command.
  core.model().saved.config.settings.confirm_delete = 0;
  trash_pages_command(core, {2}, false);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_TRUE(host.asked[0].permanent);
  EXPECT_TRUE(host.asked[0].no_recycle_bin);
  EXPECT_TRUE(exists(book.paths[2]));
  // The refused page stays in the book until the permanent delete is confirmed.
  EXPECT_EQ(core.page_count(), 10u);

  viewer_on_delete_confirmed(core, 1, 1);  // lParam counts only for a move
  EXPECT_FALSE(exists(book.paths[2]));
  EXPECT_EQ(core.page_count(), 9u);
  EXPECT_EQ(notice(core), (std::vector<std::string>{text(AppMsg::FilesDeleted), "3.jpg"}));
  EXPECT_FALSE(core.model().trash.undo) << "a permanent delete leaves no undo";
  EXPECT_EQ(core.model().saved.config.settings.confirm_delete, 0);
}

TEST(Trash, AFailureBesideAMoveStaysOnScreenWithTheUndoCard) {
  struct Case {
    Shell second;
    std::string failure;
  };
  const Case cases[] = {{Shell::Refuse, text(AppMsg::ConfirmNoRecycleBin)},
                        {Shell::Fail, recycle_failure_text(0x80004005)}};
  for (const Case& c : cases) {
    Book book("trash-partial");
    TrashHost host(book.folder);
    // Loose pages are moved one call each, so the failure of "2.jpg" does not hold back "1.jpg",
    // which was moved by the call before.
    host.shell["2.jpg"] = c.second;
    ViewerCore core(host, model_of(book.paths));
    trash_pages_command(core, {0, 1}, false);
    // A refusal among several pages ends in a notice. The permanent question of the single-page
    // case is not asked here.
    EXPECT_TRUE(host.asked.empty());
    EXPECT_FALSE(exists(book.paths[0]));
    EXPECT_TRUE(exists(book.paths[1]));
    ASSERT_TRUE(core.model().trash.undo);
    EXPECT_EQ(core.model().trash.undo->text, "1.jpg");
    EXPECT_EQ(notice(core), (std::vector<std::string>{c.failure, "2.jpg"}));
  }
}

TEST(Trash, DeleteAlwaysAsksAndACancelChangesNothing) {
  Book book("trash-delete", 3);
  TrashHost host(book.folder);
  ViewerCore core(host, model_of(book.paths));
  // Turning the question off applies to moves into the bin; a permanent delete has no undo and
  // asks regardless.
  core.model().saved.config.settings.confirm_delete = 0;
  delete_page_command(core, 1);
  ASSERT_EQ(host.asked.size(), 1u);
  EXPECT_TRUE(host.asked[0].permanent);
  EXPECT_FALSE(host.asked[0].no_recycle_bin);
  // Cancelling also clears the pending record. That is why the late "yes" below deletes nothing.
  viewer_on_delete_confirmed(core, 0, 0);
  EXPECT_TRUE(exists(book.paths[1]));
  EXPECT_FALSE(core.model().overlay.delete_confirmation);
  viewer_on_delete_confirmed(core, 1, 0);  // a second answer finds no record
  EXPECT_TRUE(exists(book.paths[1]));
  EXPECT_EQ(core.page_count(), 3u);
}

TEST(Trash, DontAskAgainIsSavedOnlyWithAConfirmedMove) {
  for (const bool confirmed : {false, true}) {
    Book book("trash-dont-ask", 2);
    TrashHost host(book.folder);
    ViewerCore core(host, model_of(book.paths));
    // An empty but parsed settings document, so that the saved setting has a text to be written
    // into and the test can search that text.
    core.model().saved.config.settings_document.doc = kit::jsonc_parse("{}").value();
    trash_pages_command(core, {0}, false);
    ASSERT_EQ(host.asked.size(), 1u);
    viewer_on_delete_confirmed(core, confirmed ? 1 : 0, 1);
    // The setting in memory and the text of the document have to agree: 0 goes with "false" in the
    // text. After a cancel the tick is ignored, the value stays 1 and the text gains no entry.
    EXPECT_EQ(core.model().settings().confirm_delete, confirmed ? 0 : 1);
    EXPECT_EQ(core.model().saved.config.settings_document.doc.text.find("\"confirm_delete\": false") !=
                  std::string::npos,
              confirmed);
    EXPECT_EQ(exists(book.paths[0]), !confirmed);
  }
}

TEST(Trash, TheRecordIsKeptWhenNoWindowCouldBeMade) {
  Book book("trash-no-window", 2);
  TrashHost host(book.folder);
  host.dialog_made = false;
  ViewerCore core(host, model_of(book.paths));
  delete_page_command(core, 0);
  // The pending delete is held in the model and does not depend on the window, so its path and
  // kind survive a dialog that failed to open.
  ASSERT_TRUE(core.model().overlay.delete_confirmation);
  EXPECT_EQ(core.model().overlay.delete_confirmation->path, book.paths[0]);
  EXPECT_TRUE(core.model().overlay.delete_confirmation->permanent);
}

TEST(Trash, PagesThatAreNoFilesOfTheirOwnAreRefused) {
  ScratchFolder folder("trash-refusals");
  // Makes a one-pixel picture, packs it into inner.cbz and packs that into outer.zip. The inner
  // book then has no file of its own on disk that could be moved.
  ASSERT_TRUE(folder.run_here("printf 'P1\\n1 1\\n0\\n' > p.pbm && convert p.pbm a.png && zip -q -0 inner.cbz a.png "
                              "&& zip -q -0 outer.zip inner.cbz"));
  auto nested = open_book_path(folder.path("outer.zip") + "/inner.cbz");
  ASSERT_TRUE(nested) << nested.error().message;
  struct Case {
    const char* name;
    PageSource page;
    std::string notice;
  };
  // A page that exists in memory alone: it has a name to show but no path to move.
  auto memory = std::make_shared<MemoryPage>();
  memory->name = "pasted.png";
  const Case cases[] = {
      {"memory page", MemorySource{memory}, text(AppMsg::FilesImageNotFile)},
      {"nested archive", nested->pages.at(0), text(AppMsg::FilesPagesInsideArchiveCannot3)},
  };
  for (const Case& c : cases) {
    TrashHost host(folder);
    ViewerModel m;
    m.book.pages = {c.page};
    ViewerCore core(host, std::move(m));
    // The refusal has to come before the question as well as before the move, so both host lists
    // must stay empty and the notice alone tells the user.
    trash_pages_command(core, {0}, false);
    EXPECT_TRUE(host.asked.empty()) << c.name;
    EXPECT_TRUE(host.moves.empty()) << c.name;
    EXPECT_EQ(notice(core), std::vector<std::string>{c.notice}) << c.name;
  }
}

TEST(TrashUndo, PagesComeBackAtTheirIndicesAndTheFirstIsShown) {
  Book book("trash-undo");
  TrashHost host(book.folder);
  ViewerCore core(host, model_of(book.paths));
  trash_pages_command(core, {3, 5}, false);
  EXPECT_EQ(core.page_count(), 8u);
  // Puts the viewer on the last of the 8 remaining pages, so that ending on page 3 can only be the
  // work of the undo.
  core.model().book.current = 7;
  EXPECT_TRUE(viewer_undo_trash(core));
  // The stored indices are those from before the removal, which works when pages go back in
  // ascending order: "4.jpg" returns at 3 first, and then index 5 is again the right place for
  // "6.jpg".
  EXPECT_EQ(page_names(core), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg",
                                                         "7.jpg", "8.jpg", "9.jpg", "10.jpg"}));
  EXPECT_EQ(core.current_page(), 3u);
  EXPECT_TRUE(exists(book.paths[3]) && exists(book.paths[5]));
  EXPECT_EQ(notice(core), (std::vector<std::string>{text(AppMsg::FilesRestored), "4.jpg, 6.jpg"}));
  // A successful undo uses up the record, so a second call finds nothing and returns false.
  EXPECT_FALSE(viewer_undo_trash(core)) << "only once";
}

TEST(TrashUndo, ATrashAfterABookmarkIsWhatCtrlZUndoesAndTheBarsMakeRoom) {
  constexpr uint16_t kControl = 0x11, kDelete = 0x2E;
  Book book("trash-after-bookmark", 4);
  TrashHost host(book.folder);
  ViewerModel m = model_of(book.paths);
  m.saved.config.config_dir = book.folder.path("config");
  m.saved.config.settings.confirm_delete = 0;
  ViewerCore core(host, std::move(m));
  core.model().bars.shown = true;
  // The handler gets the key alone and the Ctrl state comes from the host's held keys. They are
  // cleared before Delete and set again for Ctrl+Z.
  host.held_keys = {kControl};
  ASSERT_TRUE(viewer_on_key_down(core, 'B', false));
  ASSERT_TRUE(core.model().files.bookmark_undo);
  host.held_keys.clear();
  ASSERT_TRUE(viewer_on_key_down(core, kDelete, false));
  ASSERT_EQ(core.page_count(), 3u);
  EXPECT_FALSE(exists(book.paths[0]));
  EXPECT_FALSE(core.model().bars.shown) << "the undo card is not covered";
  // One shortcut serves two kinds of undo, so a trash has to drop the older bookmark record.
  // Otherwise Ctrl+Z would take back the bookmark and leave the file in the bin.
  EXPECT_FALSE(core.model().files.bookmark_undo) << "Ctrl+Z now means the trash";
  host.held_keys = {kControl};
  ASSERT_TRUE(viewer_on_key_down(core, 'Z', false));
  EXPECT_TRUE(exists(book.paths[0])) << "the first Ctrl+Z restores the file";
  EXPECT_EQ(core.page_count(), 4u);
  EXPECT_EQ(notice(core), (std::vector<std::string>{text(AppMsg::FilesRestored), "1.jpg"}));
}

TEST(TrashUndo, AFileGoneFromTheBinIsReportedAndTheOthersReturn) {
  Book book("trash-undo-gone", 4);
  TrashHost host(book.folder);
  ViewerCore core(host, model_of(book.paths));
  trash_pages_command(core, {0, 2}, false);
  // A reference into the undo record itself; it must not be used after the undo below, which
  // consumes the record.
  const auto& pages = core.model().trash.undo->pages;
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_TRUE(os::remove_file(*pages[0].file.recycled));  // emptied from the bin since
  EXPECT_TRUE(viewer_undo_trash(core));
  // 3.jpg goes back at its former index, here past the end.
  EXPECT_EQ(page_names(core), (std::vector<std::string>{"2.jpg", "4.jpg", "3.jpg"}));
  // The first page that really came back is shown. "1.jpg" is gone, so that is "3.jpg", now at
  // index 2.
  EXPECT_EQ(core.current_page(), 2u);
  EXPECT_EQ(notice(core), (std::vector<std::string>{text(AppMsg::FilesRestored), "1.jpg, 3.jpg"}));
  EXPECT_TRUE(exists(book.paths[2]));
}

TEST(TrashUndo, TheRecordLivesSixSecondsAndWhileTheBarIsHovered) {
  Book book("trash-undo-life", 3);
  TrashHost host(book.folder);
  ViewerCore core(host, model_of(book.paths));
  core.model().saved.config.settings.confirm_delete = 0;
  trash_pages_command(core, {0}, false);
  EXPECT_EQ(host.timers.at(kUndoBarTimer), 6000u);

  viewer_undo_bar_hover(core, true);
  EXPECT_FALSE(host.timers.contains(kUndoBarTimer)) << "kept while hovered";
  // A repeated enter must have no effect of its own: a single leave still ends the hover and arms
  // the two-second timer once.
  viewer_undo_bar_hover(core, true);
  viewer_undo_bar_hover(core, false);
  EXPECT_EQ(host.timers.at(kUndoBarTimer), 2000u) << "leaving gives two more seconds";
  EXPECT_EQ(std::count(host.armed.begin(), host.armed.end(), std::pair<uint32_t, uint32_t>{kUndoBarTimer, 2000}), 1);

  // Expiry drops the record and its timer but does not touch the bin, so the file can no longer be
  // brought back from the viewer.
  viewer_on_timer(core, kUndoBarTimer);
  EXPECT_FALSE(core.model().trash.undo);
  EXPECT_FALSE(host.timers.contains(kUndoBarTimer));
  EXPECT_FALSE(viewer_undo_trash(core)) << "nothing left to undo";
  EXPECT_FALSE(exists(book.paths[0])) << "the file stays in the bin";
}

// Archive books made by the real tools, each beside a next book "zz.cbz".
struct ArchiveCase {
  const char* name;
  const char* make;  // shell commands in the folder
  const char* open;  // the path opened
  size_t files;      // its files on disk (0: every "set.7z.*" volume 7z wrote, as their count
                     // follows how well the noise pages compress)
  const char* next;  // the first page shown once the book is left (none: the empty viewer)
};
const ArchiveCase kArchives[] = {
    // The folder listing names no ".001" file, so no next book is found.
    {"multi-volume 7z", "7z a -bd -v40k set.7z p1.png p2.png p3.png >/dev/null", "set.7z.001", 0, nullptr},
    {"zip", "zip -q -0 book.cbz p1.png p2.png p3.png", "book.cbz", 1, "z.png"},
    {"multi-page TIFF", "convert p1.png p1.tif && convert p2.png p2.tif && tiffcp p1.tif p2.tif multi.tif", "multi.tif",
     1, "z.png"},
};
// Random noise hardly compresses, and each page is 120 x 120 x 3 = 43,200 bytes raw, which is what
// makes the 40k volumes of the 7z case split. "zz.cbz" sorts after the other book names, so it is
// the one that follows them.
constexpr const char* kPages =
    "for n in 1 2 3; do convert -size 120x120 xc:gray +noise Random PNG24:p$n.png; done && "
    "convert -size 2x2 xc:white z.png && zip -q -0 zz.cbz z.png";

// Opens the case's book in a fresh viewer at its second page.
struct ArchiveViewer {
  // The checks here do not stop the test, because gtest's ASSERT macros cannot be used in a
  // constructor. On failure it returns early with core still null, so each test has to check core
  // before using the rest.
  explicit ArchiveViewer(const ArchiveCase& c) : folder("trash-archive") {
    EXPECT_TRUE(folder.run_here(std::string(kPages) + " && " + c.make)) << c.name;
    path = folder.path(c.open);
    auto opened = open_book_path(path);
    EXPECT_TRUE(opened) << c.name << ": " << (opened ? "" : opened.error().message);
    if (!opened) return;
    EXPECT_GE(opened->pages.size(), 2u) << c.name;
    if (opened->pages.size() < 2 || !std::holds_alternative<ArchivePage>(opened->pages[1])) {
      ADD_FAILURE() << c.name << ": " << opened->pages.size() << " pages, " << opened->pages[0].index();
      return;
    }
    host = std::make_unique<TrashHost>(folder);
    ViewerModel m;
    m.book.pages = opened->pages;
    m.book.current = 1;
    m.flow.book_folder = folder.path();
    core = std::make_unique<ViewerCore>(*host, std::move(m));
    const auto* entry = std::get_if<ArchivePage>(&core->model().book.pages[1]);
    // The volume paths and the shown name are copied out now, because trashing the archive
    // replaces the pages in the model.
    if (entry) files = entry->book->files;
    shown = page_file_name(core->model().book.pages[1]);
  }
  // The order of the members matters: they are destroyed in reverse, so the core goes before the
  // host it was built on, and the folder goes last.
  ScratchFolder folder;
  std::string path, shown;
  std::vector<std::string> files;
  std::unique_ptr<TrashHost> host;
  std::unique_ptr<ViewerCore> core;
};

TEST(TrashArchive, TheWholeArchiveGoesAndComesBackAtThePageShown) {
  for (const ArchiveCase& c : kArchives) {
    ArchiveViewer v(c);
    ASSERT_TRUE(v.core) << c.name;
    // For the 7z case the expected count is taken from the disk, and at least two volumes are
    // required, or the case would not test a multi-volume move.
    size_t volumes = c.files;
    if (volumes == 0) {
      for (const auto& e : std::filesystem::directory_iterator(v.folder.path()))
        if (e.path().filename().string().starts_with("set.7z.")) ++volumes;
      ASSERT_GE(volumes, 2u) << c.name;
    }
    ASSERT_EQ(v.files.size(), volumes) << c.name;
    uint64_t bytes = 0;
    // The sizes have to be added up before the trash, while the files are still at their paths.
    for (const std::string& f : v.files) bytes += os::path_info(f)->size;
    const size_t pages = v.core->page_count();

    // One page is named, but a page inside an archive cannot be moved by itself, so the question
    // covers the whole book: its file name, the total size of its volumes and its page count.
    trash_pages_command(*v.core, {1}, false);
    ASSERT_EQ(v.host->asked.size(), 1u) << c.name;
    const DeleteConfirmRequest& asked = v.host->asked[0];
    EXPECT_TRUE(asked.archive) << c.name;
    EXPECT_EQ(asked.name, c.open) << c.name;
    EXPECT_EQ(asked.detail, file_size_text(bytes) + ", " + std::to_string(pages) + " pages") << c.name;

    viewer_on_delete_confirmed(*v.core, 1, 0);
    ASSERT_EQ(v.host->moves.size(), 1u) << c.name << ": every volume in one move";
    EXPECT_EQ(v.host->moves[0], v.files) << c.name;
    for (const std::string& f : v.files) EXPECT_FALSE(exists(f)) << f;
    EXPECT_EQ(page_names(*v.core), c.next ? std::vector<std::string>{c.next} : std::vector<std::string>{})
        << c.name << ": the book was left";
    ASSERT_TRUE(v.core->model().trash.undo) << c.name;
    EXPECT_TRUE(v.core->model().trash.undo->book_form());
    EXPECT_EQ(v.core->model().trash.undo->text, c.open);

    // By now the viewer shows the next book or none at all. The undo therefore has to restore
    // every volume, open the archive again and return to the page that was shown.
    EXPECT_TRUE(viewer_undo_trash(*v.core)) << c.name;
    for (const std::string& f : v.files) EXPECT_TRUE(exists(f)) << f;
    EXPECT_EQ(v.core->page_count(), pages) << c.name;
    EXPECT_EQ(page_file_name(v.core->model().book.pages.at(v.core->current_page())), v.shown) << c.name;
    EXPECT_EQ(notice(*v.core), (std::vector<std::string>{text(AppMsg::FilesRestored), c.open}));
  }
}

TEST(TrashArchive, AFileStillInUseIsRetriedEveryTenthOfASecondForThreeSeconds) {
  struct Case {
    uint64_t fails_for_ms;
    bool moved;
  };
  for (const Case t : {Case{2900, true}, Case{5000, false}}) {
    ArchiveViewer v(kArchives[1]);
    ASSERT_TRUE(v.core);
    // The clock counts nanoseconds, so 2900 ms becomes 2,900,000,000 added to the current time.
    v.host->fail_until_ns = v.host->now + t.fails_for_ms * 1'000'000;
    v.core->model().saved.config.settings.confirm_delete = 0;
    trash_pages_command(*v.core, {1}, false);
    viewer_on_delete_confirmed(*v.core, 1, 0);
    // The first attempt is made by the confirmed command itself, before any timer, so counting
    // starts at 1.
    int runs = 1;
    while (v.host->timers.contains(kPendingDeleteTimer)) {
      EXPECT_EQ(v.host->timers.at(kPendingDeleteTimer), 100u);
      EXPECT_TRUE(notice(*v.core).empty()) << "no notice while retrying";
      // The clock and the timer are separate in the fake host: 100 ms are added by hand before
      // each firing, or the time limit would never be reached.
      v.host->now += 100'000'000;
      ASSERT_TRUE(viewer_on_timer(*v.core, kPendingDeleteTimer));
      ++runs;
      // Keeps a retry that does not give up from looping forever.
      ASSERT_LT(runs, 100);
    }
    EXPECT_EQ(v.host->moves.size(), size_t(runs));
    if (t.moved) {
      // Attempts fall at 0, 0.1, 0.2 s and so on, so the one at 2.9 s is number 2.9 / 0.1 + 1 =
      // 30. By the same count the one at 3.0 s is number 31.
      EXPECT_EQ(runs, 30) << "the move that comes through at 2.9 s";
      ASSERT_TRUE(v.core->model().trash.undo);
      EXPECT_TRUE(v.core->model().trash.undo->book_form());
      for (const std::string& f : v.files) EXPECT_FALSE(exists(f));
    } else {
      EXPECT_EQ(runs, 31) << "the run at 3.0 s is the last";
      EXPECT_FALSE(v.core->model().trash.undo);
      // All volumes go in one move, so a failed run leaves the full set on disk and the book can
      // be opened again.
      for (const std::string& f : v.files) EXPECT_TRUE(exists(f));
      EXPECT_EQ(page_file_name(v.core->model().book.pages.at(v.core->current_page())), v.shown)
          << "reopened at the page shown";
      EXPECT_EQ(notice(*v.core), (std::vector<std::string>{recycle_failure_text(0x80070020), "book.cbz"}));
    }
  }
}

TEST(TrashArchive, APermanentDeleteRetriesOnlyTheVolumesStillThereAndNamesTheGoneOnes) {
  ScratchFolder folder("trash-volumes");
  // "v.002" is a folder with something in it, which cannot be removed like a file. The delete thus
  // gets past the first volume and then fails at the second on every retry.
  ASSERT_TRUE(folder.run_here("printf a > v.001 && mkdir -p v.002/x && printf c > v.003"));
  // The three volumes are no real archive, so the book is put together by hand, with one entry and
  // one page pointing to it.
  auto book = std::make_shared<ArchiveBook>();
  book->path = folder.path("v.001");
  book->files = {folder.path("v.001"), folder.path("v.002"), folder.path("v.003")};
  book->entries = {{BookEntryKind::ArchiveEntry, 0, "a.png", 0}};
  book->page_entries = {0};
  TrashHost host(folder);
  ViewerModel m;
  m.book.pages = {ArchivePage{book, 0}};
  ViewerCore core(host, std::move(m));
  // The pending record is placed directly, as if the question had been asked, and the call below
  // answers it.
  core.model().overlay.delete_confirmation = DeleteConfirmationRecord{book->path, 0, true, true};
  viewer_on_delete_confirmed(core, 1, 0);
  EXPECT_FALSE(exists(book->files[0]));
  EXPECT_TRUE(core.page_count() == 0) << "the book was left before the files were touched";
  ASSERT_TRUE(host.timers.contains(kPendingDeleteTimer));
  // A new file at the first volume's path is not the deleted one: a retry
  // that started over from volume 1 would take it.
  std::ofstream(book->files[0]) << "new";
  // Advances 100 ms per firing until the retries give up and the timer is no longer armed.
  while (host.timers.contains(kPendingDeleteTimer)) {
    host.now += 100'000'000;
    viewer_on_timer(core, kPendingDeleteTimer);
  }
  // Volumes already deleted are remembered between runs, so the new file at the first path
  // survives.
  EXPECT_TRUE(exists(book->files[0]));
  EXPECT_TRUE(exists(book->files[2])) << "the first failure stops the run";
  const std::vector<std::string> lines = notice(core);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("v.001: ") || lines[0].starts_with("v.002")) << lines[0];
  EXPECT_EQ(lines[1], "v.001");
  // A permanent delete cannot be taken back, so the notice also names the volumes that are already
  // gone when the run ends in failure.
  EXPECT_EQ(lines[2], text(AppMsg::FilesDeleted) + ": v.001");
}

TEST(Trash, DetailTextGivesTheSizeAndTheShownDimensions) {
  // A reduced decode of a 4000 x 3000 photo: the detail names the full size,
  // turned for the EXIF orientations 5 to 8 only.
  const auto photo = [](image::Orientation o) {
    // The page is copied so that its full size can be set. The decoded pixels stay 40 x 30, so a
    // detail text built from them would show the wrong numbers.
    auto page = std::make_shared<image::DecodedImage>(*testing::solid_page(40, 30, 255, o));
    page->full_width = 4000;
    page->full_height = 3000;
    return std::shared_ptr<const image::DecodedImage>(page);
  };
  struct Case {
    image::Orientation orientation;
    bool decoded, readable;
    const char* detail;
  };
  // Orientations 1, 2 and 4 keep width and height, while 5, 6 and 8 swap them. Without a decoded
  // page there are no dimensions to give, and without a readable file there is no size.
  const Case cases[] = {
      {1, true, true, "2 KB, 4000 \u00d7 3000"},  {2, true, true, "2 KB, 4000 \u00d7 3000"},
      {4, true, true, "2 KB, 4000 \u00d7 3000"},  {5, true, true, "2 KB, 3000 \u00d7 4000"},
      {6, true, true, "2 KB, 3000 \u00d7 4000"},  {8, true, true, "2 KB, 3000 \u00d7 4000"},
      {6, false, true, "2 KB"},                    {6, true, false, ", 3000 \u00d7 4000"},
      {1, false, false, ""},
  };
  for (const Case& c : cases) {
    Book book("trash-detail", 1);
    TrashHost host(book.folder);
    ViewerCore core(host, model_of(book.paths));
    if (c.decoded) core.model().book.cache.decoded_pages[FilePage{book.paths[0]}] = photo(c.orientation);
    // A size that cannot be read: the file went before the question.
    if (!c.readable) std::remove(book.paths[0].c_str());
    // Asks the question directly, skipping the command, so the text can be tested even for a file
    // that no longer exists.
    confirm_delete_page(core, 0, true, false);
    ASSERT_EQ(host.asked.size(), 1u) << c.detail;
    EXPECT_EQ(host.asked[0].detail, c.detail) << int(c.orientation);
    EXPECT_EQ(bool(host.asked[0].preview), c.decoded) << c.detail;
  }
}

TEST(Trash, SizeTexts) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The unit follows from the byte count before rounding. 1,048,575 bytes is one short of 1024 x
  // 1024, so it stays in KB and rounds to "1024 KB"; one byte more gives "1.0 MB". The step to GB
  // behaves the same way. A single byte shows as "1 KB", so "0 KB" is left for an empty file.
  const Case cases[] = {{0, "0 KB"},           {1, "1 KB"},           {1536, "2 KB"},
                        {1048575, "1024 KB"},  {1048576, "1.0 MB"},   {1073741823, "1024.0 MB"},
                        {1073741824, "1.0 GB"}, {3221225472, "3.0 GB"}};
  for (const Case& c : cases) EXPECT_EQ(file_size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace trash_test
}  // namespace velk::app
