/*
 * Runs evaluate_title_format() against a fake viewer and checks what one refresh produces: the
 * window title, log lines, an on-screen notice and a follow-up refresh. What is announced depends
 * on the previous call, because the viewer keeps a TitleRefreshState between calls. Tests
 * therefore call once to set the baseline, change the viewer and call again. Log lines live
 * outside the viewer and are cleared before each fixture test. A last test covers the shortening
 * of long text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/core/book/turning_viewer.h"
#include "app/core/command/title_refresh.h"

namespace velk::app {
namespace title_refresh_test {

class FakeTitleViewer : public TitleViewer {
 public:
  std::vector<PageSource> book;
  SettingsRecord record;
  ViewFit fit;
  uint8_t layout = kLayoutSingle;
  uint64_t current = 0;
  // The range is half open and counts from 0: {4, 6} is shown as pages 5-6.
  Spread shown{0, 1};
  std::unordered_map<size_t, PageSize> sizes;
  std::unordered_map<size_t, PageDetails> details;
  std::pair<uint32_t, uint32_t> area{1000, 800};
  bool idle = true;
  bool batch = false;
  // Handed out by reference and never reset here, so a second refresh on the same viewer can tell
  // what has changed.
  TitleRefreshState state;
  std::vector<std::string> titles, notices;
  int title_bar_paints = 0, status_updates = 0, refreshes = 0;

  std::span<const PageSource> pages() const override { return book; }
  const SettingsRecord& settings() const override { return record; }
  ViewFit view_fit() const override { return fit; }
  uint8_t page_layout() const override { return layout; }
  uint64_t current_page() const override { return current; }
  Orientation orientation() const override { return 1; }
  const std::unordered_map<size_t, PageSize>& known_page_sizes() const override { return sizes; }
  const std::unordered_map<size_t, PageDetails>& known_page_details() const override { return details; }
  Spread visible_page_range() const override { return shown; }
  std::optional<std::vector<PageSize>> spread_layout() const override {
    if (book.empty()) return std::nullopt;
    std::vector<PageSize> out;
    for (uint64_t i = shown.first; i < shown.end; ++i) {
      const auto it = sizes.find(size_t(i));
      // A page of unknown size still gets a default entry, which keeps the result at one entry per
      // visible page.
      out.push_back(it == sizes.end() ? PageSize{} : it->second);
    }
    return out;
  }
  std::pair<uint32_t, uint32_t> view_size() const override { return area; }
  bool notice_idle() const override { return idle; }
  bool refresh_batch_open() const override { return batch; }
  TitleRefreshState& title_state() override { return state; }
  void set_window_title(std::string_view t) override { titles.emplace_back(t); }
  void paint_title_bar() override { ++title_bar_paints; }
  void update_status_bar() override { ++status_updates; }
  void set_notice(std::string line, uint8_t kind) override {
    // Checks each notice raised by a refresh, so a wrong kind fails whichever test triggered it.
    EXPECT_EQ(kind, 1);
    notices.push_back(std::move(line));
  }
  void refresh_after_turn() override { ++refreshes; }

  // Replaces only the pages. The visible range and the refresh state stay, so a test can switch
  // books while remaining at the same position.
  void open_folder(const std::string& folder, int n) {
    book.clear();
    for (int i = 1; i <= n; ++i) book.push_back(FilePage{folder + "/" + std::to_string(i) + ".jpg"});
  }
  void template_text(std::string_view t) { set_title_text(record.title, record.title_len, t); }
};

std::vector<std::string> log_texts() {
  std::vector<std::string> out;
  for (const LogLine& l : recent_log_lines()) out.push_back(l.text);
  return out;
}

class TitleRefresh : public ::testing::Test {
 protected:
  void SetUp() override { clear_recent_log_lines(); }
  FakeTitleViewer v;
};

// Three ways to end up with the app name: no book, a template that leaves only brackets and
// blanks, and a template holding the byte 0xFF, which cannot occur in UTF-8.
TEST_F(TitleRefresh, NoBookOrBlankRenderIsTheAppName) {
  v.template_text("{file}");
  evaluate_title_format(v);
  EXPECT_EQ(v.titles, std::vector<std::string>{"VelkView"});
  // Without a book the title bar and status bar are still updated, but nothing is logged.
  EXPECT_EQ(v.title_bar_paints, 1);
  EXPECT_EQ(v.status_updates, 1);
  EXPECT_TRUE(log_texts().empty());
  v.open_folder("/books/a", 3);
  v.template_text("  [{zoom}] ");  // fit window: the zoom is empty
  evaluate_title_format(v);
  EXPECT_EQ(v.titles.back(), "VelkView");
  v.template_text("\xFF{file}");
  evaluate_title_format(v);
  EXPECT_EQ(v.titles.back(), "VelkView");
}

TEST_F(TitleRefresh, FirstRefreshLogsRepeatLogsNothing) {
  v.open_folder("/books/a", 40);
  v.shown = {4, 6};
  evaluate_title_format(v);
  // current stays 0 here, so the file name and numbers come from the first visible page, index 4.
  EXPECT_EQ(v.titles.back(), "5.jpg (5-6/40) - VelkView");
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"Opened /books/a", "5-6 / 40"}));
  // The first refresh of a book logs its path and position but shows no notice; only a later move
  // does.
  EXPECT_TRUE(v.notices.empty());
  EXPECT_EQ(try_position_text(), "/books/a (5-6 / 40)");
  evaluate_title_format(v);
  EXPECT_EQ(log_texts().size(), 2u);
  EXPECT_TRUE(v.notices.empty());
  v.shown = {6, 7};
  evaluate_title_format(v);
  EXPECT_EQ(log_texts().back(), "7 / 40");
  EXPECT_EQ(v.notices, std::vector<std::string>{"7 / 40"});
  EXPECT_EQ(v.refreshes, 1);
}

TEST_F(TitleRefresh, ZoomChangeLogsAndShowsTheFitLabel) {
  v.open_folder("/books/a", 3);
  evaluate_title_format(v);
  // The visible page stays the same, so the new log line and notice come from the fit alone.
  v.fit.fit = FitMode::Width;
  v.batch = true;
  evaluate_title_format(v);
  const std::string fit_width(app_msg_text(AppMsg::NoticeFitWidth));
  EXPECT_EQ(fit_width, "Fit to width");
  EXPECT_EQ(log_texts().back(), fit_width);
  EXPECT_EQ(v.notices, std::vector<std::string>{fit_width});
  EXPECT_EQ(v.refreshes, 0);  // the open batch refreshes
}

TEST_F(TitleRefresh, NoNoticeWhenBusyOrOsdOff) {
  v.open_folder("/books/a", 3);
  evaluate_title_format(v);
  v.idle = false;
  // The range moves before each refresh. Without a move there would be nothing to announce, and
  // the missing notice would prove nothing.
  v.shown = {1, 2};
  evaluate_title_format(v);
  v.idle = true;
  v.record.osd = 0;
  v.shown = {2, 3};
  evaluate_title_format(v);
  EXPECT_TRUE(v.notices.empty());
  // Only the notice is suppressed; the position is still logged.
  EXPECT_EQ(log_texts().back(), "3 / 3");
}

TEST_F(TitleRefresh, AnotherBookLogsItsPageAgain) {
  v.open_folder("/books/a", 3);
  evaluate_title_format(v);
  v.open_folder("/books/b", 3);
  evaluate_title_format(v);
  // "1 / 3" is identical in both books, so comparing the position text alone would lose the second
  // line.
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"Opened /books/a", "1 / 3", "Opened /books/b", "1 / 3"}));
}

TEST_F(TitleRefresh, WebtoonZoom) {
  v.open_folder("/w", 2);
  v.layout = kLayoutWebtoon;
  v.template_text("{zoom}");
  v.area = {500, 800};
  v.fit.fit = FitMode::Width;
  evaluate_title_format(v);
  EXPECT_EQ(v.titles.back(), "100%");  // the page's size is not known yet
  v.sizes[0] = {1000, 3000};
  evaluate_title_format(v);
  // A view 500 wide over a page 1000 wide gives 50%.
  EXPECT_EQ(v.titles.back(), "50%");
  v.fit.fit = FitMode::Height;
  evaluate_title_format(v);
  EXPECT_EQ(v.titles.back(), "50%");  // the smaller of page and view width
  v.fit.fit = FitMode::Zoom;
  v.fit.zoom = 0.3335f;
  evaluate_title_format(v);
  // Those 334 pixels are 33.4% of the page width, shown without the fraction.
  EXPECT_EQ(v.titles.back(), "33%");  // 333.5 rounds to 334 pixels of 1000
}

// The limit counts characters, not bytes: the seven Hangul syllables take 21 bytes yet fit a limit
// of 7.
TEST(Ellipsize, Middle) {
  EXPECT_EQ(ellipsize_middle("short", 90), "short");
  const std::string hangul = "가나다라마바사";
  EXPECT_EQ(ellipsize_middle(hangul, 7), hangul);
  EXPECT_EQ(ellipsize_middle(hangul, 5), "가나…바사");
  // The ellipsis takes one of the 90 places. The other 89 split into two halves of 44, so the
  // result is 89 long and one place stays unused.
  EXPECT_EQ(ellipsize_middle(std::string(100, 'x'), 90), std::string(44, 'x') + "…" + std::string(44, 'x'));
  EXPECT_EQ(ellipsize_middle("abc", 1), "…");
}

}  // namespace title_refresh_test
}  // namespace velk::app
