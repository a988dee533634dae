/*
 * Checks which page a book opens at and which page is shown beside it. opened_as sorts the book
 * into a kind, choose_start_page weighs that kind against the resume setting and the history, and
 * find_start_partner looks for the other half of the start page's spread. The books are only path
 * strings and the page sizes come from FakeBook, so no image file is read.
 */
#include <gtest/gtest.h>

#include <map>

#include "app/core/process/start_page.h"
#include "app/core/store/view_rules.h"

namespace velk::app {
namespace start_page_test {

// Page i is named p<i>.jpg counting from 0, so a history entry for "p3.jpg" means index 3.
OpenedBook folder_book(size_t pages, uint64_t start = 0) {
  OpenedBook book;
  for (size_t i = 0; i < pages; ++i) book.pages.emplace_back(FilePage{"/books/one/p" + std::to_string(i) + ".jpg"});
  book.start_page = start;
  return book;
}

// Builds a history with one entry, stored under the key of the book's first page. The book needs
// at least one page, since front() on an empty vector is undefined.
HistoryMap history_at(const OpenedBook& book, const std::string& page, bool finished) {
  const std::string key = book_key(book.pages.front());
  return {{key, HistoryEntry{key, page, finished, 1, "/books/one"}}};
}

TEST(StartPage, OpenedAsReadsTheBookKind) {
  OpenedBook named = folder_book(1);
  named.complete = false;
  EXPECT_EQ(opened_as(named, false), OpenedAs::NamedFile);
  // The true flag decides alone: the same three-page book without it is a Folder in the last
  // check.
  EXPECT_EQ(opened_as(folder_book(3), true), OpenedAs::NamedFile);
  OpenedBook list = folder_book(2);
  list.given_files = true;
  EXPECT_EQ(opened_as(list, false), OpenedAs::GivenList);
  EXPECT_EQ(opened_as(folder_book(3), false), OpenedAs::Folder);
}

TEST(StartPage, ResumeSettingTimesHowTheBookWasOpened) {
  // The book's own start page is 1 and the remembered page is 3, so each result shows which of the
  // two won. The table holds all 16 pairs of setting and kind; a named file or a given list keeps
  // page 1 under every setting.
  const OpenedBook book = folder_book(5, 1);
  const HistoryMap history = history_at(book, "p3.jpg", false);
  // resume: 0 always, 1 archives, 2 folders, 3 off.
  const std::map<std::pair<uint8_t, OpenedAs>, uint64_t> expected = {
      {{0, OpenedAs::Folder}, 3},    {{0, OpenedAs::Archive}, 3},   {{0, OpenedAs::NamedFile}, 1},
      {{0, OpenedAs::GivenList}, 1}, {{1, OpenedAs::Folder}, 1},    {{1, OpenedAs::Archive}, 3},
      {{1, OpenedAs::NamedFile}, 1}, {{1, OpenedAs::GivenList}, 1}, {{2, OpenedAs::Folder}, 3},
      {{2, OpenedAs::Archive}, 1},   {{2, OpenedAs::NamedFile}, 1}, {{2, OpenedAs::GivenList}, 1},
      {{3, OpenedAs::Folder}, 1},    {{3, OpenedAs::Archive}, 1},   {{3, OpenedAs::NamedFile}, 1},
      {{3, OpenedAs::GivenList}, 1},
  };
  for (const auto& [key, page] : expected)
    EXPECT_EQ(choose_start_page(book, key.second, key.first, history), page)
        << "resume " << int(key.first) << " opened as " << int(key.second);
}

TEST(StartPage, AFinishedOrUnknownRecordStartsAtTheFirstPage) {
  // The start page is 2 so that it can't be mistaken for the expected 0. With resume on for
  // folders, a record that is finished, missing or names an unknown page leads to the first page,
  // not to start_page.
  const OpenedBook book = folder_book(5, 2);
  EXPECT_EQ(choose_start_page(book, OpenedAs::Folder, 0, history_at(book, "p3.jpg", true)), 0u);
  EXPECT_EQ(choose_start_page(book, OpenedAs::Folder, 0, history_at(book, "gone.jpg", false)), 0u);
  EXPECT_EQ(choose_start_page(book, OpenedAs::Folder, 0, {}), 0u);
}

struct FakeBook {
  std::vector<std::optional<PageSize>> sizes;  // none: cannot be read
  std::vector<uint64_t> probed;
  PartnerBook book(uint8_t layout, bool cover, std::set<std::string> solo = {}) {
    PartnerBook b;
    b.page_count = sizes.size();
    b.layout = layout;
    b.cover = cover;
    b.solo = std::move(solo);
    b.page_file_name = [](uint64_t i) { return "p" + std::to_string(i) + ".jpg"; };
    // The lambda keeps a pointer to this FakeBook, so the fake must outlive the PartnerBook made
    // from it. The index is noted before the answer, so a page that can't be read is counted too.
    b.probe = [this](uint64_t i) {
      probed.push_back(i);
      return sizes[i];
    };
    return b;
  }
};

TEST(StartPage, ThePartnerIsTheOtherPageOfTheFirstSpread) {
  const PageSize portrait{600, 900}, wide{1800, 900};
  FakeBook fake{{portrait, portrait, portrait, portrait, portrait}};
  // Without a cover the spreads are 0-1, 2-3 and 4, so page 2 goes with 3. With a cover page 0
  // stands alone and the spreads become 1-2 and 3-4, so in the next check page 2 goes with 1.
  EXPECT_EQ(find_start_partner(fake.book(kLayoutDoubleLtr, false), 2, portrait), 3u);
  EXPECT_EQ(find_start_partner(fake.book(kLayoutDoubleRtl, true), 2, portrait), 1u);
  EXPECT_EQ(find_start_partner(fake.book(kLayoutDoubleLtr, true), 0, portrait), std::nullopt);  // the cover
  EXPECT_EQ(find_start_partner(fake.book(kLayoutSingle, false), 2, portrait), std::nullopt);
  EXPECT_EQ(find_start_partner(fake.book(kLayoutDoubleLtr, false), 2, wide), std::nullopt);  // shown alone
  // A remembered solo page stands alone, so page 2 pairs forward.
  EXPECT_EQ(find_start_partner(fake.book(kLayoutDoubleLtr, false, {"p1.jpg"}), 2, portrait), 3u);
  // Here the solo page is the would-be partner itself, so page 2 has nothing to pair with.
  EXPECT_EQ(find_start_partner(fake.book(kLayoutDoubleLtr, false, {"p3.jpg"}), 2, portrait), std::nullopt);
}

TEST(StartPage, APartnerThatCannotBeReadOrPairsElsewhereLeavesTheStartPageAlone) {
  const PageSize portrait{600, 900}, wide{1800, 900};
  FakeBook unreadable{{portrait, portrait, portrait, std::nullopt}};
  EXPECT_EQ(find_start_partner(unreadable.book(kLayoutDoubleLtr, false), 2, portrait), std::nullopt);
  // Only the candidate, page 3, is probed. The start page's size is passed in by the caller, so
  // page 2 isn't read again.
  EXPECT_EQ(unreadable.probed, std::vector<uint64_t>{3});
  // Its real size makes it a spread of its own.
  FakeBook landscape{{portrait, portrait, portrait, wide}};
  EXPECT_EQ(find_start_partner(landscape.book(kLayoutDoubleLtr, false), 2, portrait), std::nullopt);
}

}  // namespace start_page_test
}  // namespace velk::app
