/*
 * Checks that start_folder_watch keeps the viewer's single watch in step with its book and its
 * setting, and that folder_to_watch picks the right folder. The fake viewer supplies the book, the
 * setting, the record and a watcher. That watcher logs a start for a watch it grants, and the
 * watch logs a stop when it is destroyed, so one log shows both the order of events and the
 * watch's lifetime. Tests change the viewer and call start_folder_watch again.
 */
#include "app/core/loading/folder_watch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/tests/fake_book_viewer.h"

namespace velk::app {
namespace folder_watch_test {

using testing::file_pages;

// Records starts and stops; refuses the folders named in `missing`.
class RecordingWatcher : public FolderWatcher {
 public:
  std::vector<std::string> log;
  std::vector<std::string> missing;

  class Watch : public FolderWatch {
   public:
    Watch(RecordingWatcher& owner, std::string folder) : owner_(owner), folder_(std::move(folder)) {}
    // A watch has no stop call here: destroying it is what ends it, and the log line proves that
    // it happened.
    ~Watch() override { owner_.log.push_back("stop " + folder_); }

   private:
    RecordingWatcher& owner_;
    std::string folder_;
  };

  // A refused folder returns null before anything is logged, so it leaves no trace in the log.
  std::unique_ptr<FolderWatch> start(std::string_view folder) override {
    for (const auto& m : missing)
      if (m == folder) return nullptr;
    log.push_back("start " + std::string(folder));
    return std::make_unique<Watch>(*this, std::string(folder));
  }
};

class WatchViewer : public testing::FakeBookViewer, public FolderWatchViewer {
 public:
  bool watch = true;
  RecordingWatcher watcher;  // outlives the watch it made
  // Must stay declared after the watcher. Members are destroyed in reverse order, and a watch
  // still held here writes to the watcher's log from its destructor.
  std::optional<FolderWatchRecord> record;
  bool watch_setting() const override { return watch; }
  std::optional<FolderWatchRecord>& folder_watch() override { return record; }
  FolderWatcher& folder_watcher() override { return watcher; }
};

TEST(FolderWatch, SameFolderKeepsAndAnotherReplaces) {
  WatchViewer viewer;
  viewer.book = file_pages(3, "/books/a");
  start_folder_watch(viewer);
  // The trailing slash must not make it another folder: the log shows no second start.
  viewer.book = file_pages(2, "/books/a/");  // another book of the same folder
  start_folder_watch(viewer);
  viewer.book = file_pages(2, "/books/b");
  start_folder_watch(viewer);
  // The old watch is stopped before the new one starts, so two never run side by side.
  EXPECT_EQ(viewer.watcher.log,
            (std::vector<std::string>{"start /books/a", "stop /books/a", "start /books/b"}));
  ASSERT_TRUE(viewer.record);
  EXPECT_EQ(viewer.record->folder, "/books/b");
}

TEST(FolderWatch, SettingOffStopsAndArchivesStartNothing) {
  WatchViewer viewer;
  viewer.book = file_pages(1, "/books/a");
  start_folder_watch(viewer);
  viewer.watch = false;
  start_folder_watch(viewer);
  EXPECT_FALSE(viewer.record);

  viewer.watch = true;
  auto book = std::make_shared<ArchiveBook>();
  book->path = "/books/v.cbz";
  // One entry and one page that points at it are enough for a book whose page lives in an archive.
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, "1.png", 0});
  book->page_entries.push_back(0);
  viewer.book = {ArchivePage{book, 0}};
  start_folder_watch(viewer);
  viewer.book.clear();
  start_folder_watch(viewer);
  // The log still ends with the stop from switching the setting off, so neither the archive nor
  // the empty book started a watch.
  EXPECT_EQ(viewer.watcher.log, (std::vector<std::string>{"start /books/a", "stop /books/a"}));
  EXPECT_FALSE(viewer.record);
}

// When the watcher returns null the record stays empty instead of holding a record without a
// watch.
TEST(FolderWatch, AFolderThatCannotBeWatchedGivesNoWatch) {
  WatchViewer viewer;
  viewer.watcher.missing = {"/gone"};
  viewer.book = file_pages(1, "/gone");
  start_folder_watch(viewer);
  EXPECT_FALSE(viewer.record);
  EXPECT_TRUE(viewer.watcher.log.empty());
}

TEST(FolderWatch, FolderToWatch) {
  EXPECT_EQ(folder_to_watch(true, file_pages(1, "C:\\Comics")), "C:\\Comics");
  EXPECT_EQ(folder_to_watch(false, file_pages(1, "/a")), std::nullopt);
  EXPECT_EQ(folder_to_watch(true, {}), std::nullopt);
  // A page held in memory has no folder on disk, so there is nothing to watch.
  const std::vector<PageSource> memory = {MemorySource{std::make_shared<const MemoryPage>()}};
  EXPECT_EQ(folder_to_watch(true, memory), std::nullopt);
}

}  // namespace folder_watch_test
}  // namespace velk::app
