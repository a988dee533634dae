/*
 * Checks the choice of the last read book for a folder and the lookup of its page. The choice
 * works on a history map in memory; the lookup opens a fixture archive and turns the recorded page
 * name into a page number.
 */
#include "app/core/store/last_read.h"

#include <gtest/gtest.h>

#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace last_read_test {

HistoryEntry entry(std::string key, std::string path, uint64_t time, bool finished = false) {
  return HistoryEntry{std::move(key), "p2.png", finished, time, std::move(path)};
}

// The folder itself and its direct children count. The record at "/x/A/deeper" has the later time
// 900 but lies two levels down, so "/x" gives "arc:b" with 200.
TEST(LastRead, TheLatestRecordOfTheFolderOrItsChildren) {
  HistoryMap history;
  for (HistoryEntry e : {entry("dir:a", "/x/A", 100), entry("arc:b", "/x/B.cbz", 200),
                         entry("dir:x", "/x", 150), entry("dir:deep", "/x/A/deeper", 900),
                         entry("dir:other", "/y/C", 999)})
    history[e.key] = e;
  EXPECT_EQ(choose_last_read(history, "/x", "")->key, "arc:b");
  // With "arc:b" open, 150 for the folder itself beats 100 for "/x/A"; the trailing slash makes no
  // difference.
  EXPECT_EQ(choose_last_read(history, "/x/", "arc:b")->key, "dir:x") << "not the open book";
  EXPECT_EQ(choose_last_read(history, "/y", "")->key, "dir:other");
  EXPECT_FALSE(choose_last_read(history, "/z", ""));
  // Equal times: the greater key.
  history["dir:z"] = entry("dir:z", "/x/Z", 200);
  EXPECT_EQ(choose_last_read(history, "/x", "")->key, "dir:z");
}

TEST(LastRead, TheWorkerFindsTheRecordsPage) {
  const std::string v2 = testing::fixture_in("VELK_FIXTURES_APP_NEIGHBOURS", "shelf/Vol2.cbz");
  const LastReadAnswer found = find_last_read_page(entry("arc:v2", v2, 77));
  EXPECT_TRUE(found.found);
  EXPECT_EQ(found.page_number, 2u);
  EXPECT_EQ(found.key, "arc:v2");
  EXPECT_EQ(found.time, 77u);
  // A page name that is no longer in the archive, or an archive that is gone, gives an answer with
  // `found` false.
  HistoryEntry gone = entry("arc:v2", v2, 77);
  gone.page = "p9.png";
  EXPECT_FALSE(find_last_read_page(gone).found);
  EXPECT_FALSE(find_last_read_page(entry("arc:no", v2 + ".missing", 1)).found);
}

}  // namespace last_read_test
}  // namespace velk::app
