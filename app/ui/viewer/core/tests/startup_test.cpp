#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/book/book_open.h"
#include "app/core/process/run_app.h"
#include "app/core/store/remembered_books.h"
#include "app/core/store/view_rules.h"
#include "app/core/tests/book_fixtures.h"
#include "app/ui/viewer/core/startup.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/gdi_plan.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/i18n.h"

namespace velk::app {
namespace startup_test {

using testing::RecordingHost;

// run_app on a book of three 300 x 400 pages with seams that keep what the
// window and the viewer are given; the viewer's record is then built from
// that as the Windows program builds it.
class StartView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.run_here(
        "mkdir -p config && convert -size 300x400 xc:'#c03020' p1.png && convert -size 300x400 xc:'#20c030' p2.png "
        "&& convert -size 300x400 xc:'#2030c0' p3.png && zip -q -0 -X book.cbz p1.png p2.png p3.png"));
  }
  void TearDown() override {
    set_view_rules(default_layout_rules());
    kit::set_ui_language(2);
  }

  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(os::write_file(dir_.path("config/" + name), {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  }
  // The books.tsv record of book.cbz: its mode and cover, page names alone.
  void remember(BookMode mode, bool cover, std::vector<std::string> solo = {}) {
    Result<OpenedBook, BookOpenError> book = open_book_path(dir_.path("book.cbz"));
    ASSERT_TRUE(book);
    std::optional<RememberedBook> record = make_book_record(
        book->pages.front(), std::set<std::string>(solo.begin(), solo.end()), cover, mode, 1'700'000'000'000);
    ASSERT_TRUE(record);
    BooksMap books;
    remember_book(books, std::move(*record));
    write("books.tsv", serialize_books(books));
  }

  // Starts with book.cbz; the window's client size and the viewer's record.
  void start() {
    RunAppSeams s;
    s.make_path = [](std::string_view arg) { return std::string(arg); };
    s.config_dir = [this] { return std::optional<std::string>(dir_.path("config")); };
    s.work_area = []() -> Result<WorkArea, std::string> { return WorkArea{1920, 1040}; };
    s.system_dpi = [] { return 96u; };
    s.create_window = [this](const StartupWindowRequest& request) -> Result<uintptr_t, std::string> {
      client_ = request.client;
      return uintptr_t(7);
    };
    std::optional<StartupViewer> handed;
    s.create_viewer = [&handed](StartupViewer v) { handed = std::move(v); };
    StartupTimeline timeline;
    ASSERT_TRUE(run_app(std::vector<std::string>{dir_.path("book.cbz")}, std::move(timeline), s));
    ASSERT_TRUE(handed && handed->book);
    StartupViewer& v = *handed;
    StartupConfig config{std::move(v.settings.document), std::move(v.state), v.settings.record, v.config_dir};
    core_.emplace(host_, startup_viewer_model(std::move(config), std::move(v.records.history),
                                              std::move(v.records.books), std::nullopt, &*v.book, 96, false));
    viewer_restore_book_view(*core_);
  }

  testing::ScratchFolder dir_{"start-view"};
  RecordingHost host_;
  std::optional<ViewerCore> core_;
  ClientSize client_;
};

TEST_F(StartView, TheBooksOwnViewReachesTheViewerAndSizesTheWindow) {
  constexpr const char* kRule =
      R"({ "layout": "webtoon", "cover": false, "page_gap": 16,
           "layout_rules": [{"kind": "ext", "text": "cbz", "view": "double", "direction": "rtl", "cover": "off"}] })";
  struct Case {
    const char* what;
    const char* settings;
    std::optional<BookMode> record;  // with the cover off, page 1 alone
    uint8_t layout;
    bool cover;
    std::optional<uint8_t> book_layout;
    Spread first;  // the first spread the viewer shows
    uint32_t client_width;
  };
  const Case cases[] = {
      // The settings' own layout is the start screen's, not a book's.
      {"no rule", R"({ "layout": "webtoon", "cover": false, "page_gap": 16 })", std::nullopt, kLayoutSingle, true,
       std::nullopt, {0, 1}, 320},
      {"a layout rule", kRule, std::nullopt, kLayoutDoubleRtl, false, std::nullopt, {0, 2}, 616},
      {"a books.tsv record", R"({ "page_gap": 16 })", BookMode::TwoPagesLtr, kLayoutDoubleLtr, false,
       kLayoutDoubleLtr, {0, 1}, 320},
      {"both: the record wins", kRule, BookMode::Single, kLayoutSingle, false, kLayoutSingle, {0, 1}, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(dir_.path("config/books.tsv").c_str());
    write("settings.json", c.settings);
    if (c.record) remember(*c.record, false, {"p1.png"});
    start();
    const ViewerModel& m = core_->model();
    EXPECT_EQ(m.book.view.layout, c.layout);
    EXPECT_EQ(m.book.view.cover, c.cover);
    EXPECT_EQ(m.flow.book_layout, c.book_layout);
    EXPECT_EQ(m.flow.book_cover, c.book_layout ? std::optional<bool>(false) : std::nullopt);
    const ViewerSpreads spreads = core_->viewer_spreads();
    ASSERT_LT(spreads.current, spreads.spreads.size());
    EXPECT_EQ(spreads.spreads[spreads.current].first, c.first.first);
    EXPECT_EQ(spreads.spreads[spreads.current].end, c.first.end);
    // Two pages shown from the first frame, the window as wide as both.
    ASSERT_TRUE(m.startup_images);
    EXPECT_EQ(m.startup_images->images.size(), c.first.end - c.first.first);
    EXPECT_EQ(client_.width, c.client_width);
    EXPECT_EQ(client_.height, 400u);
  }
}

// A book opening in the strip draws its pages where the strip lays them out
// from the first frame: never page 1 fitted into the window first.
TEST_F(StartView, AStripBooksFirstFrameDrawsNoPageOutsideTheStrip) {
  write("settings.json", R"({ "layout_rules": [{"kind": "ext", "text": "cbz", "view": "webtoon"}] })");
  host_.width = 1000;
  host_.height = 700;
  start();
  ASSERT_TRUE(core_->strip_layout());
  const GdiPlan first = viewer_gdi_plan(*core_);
  core_->on_resize(1000, 700);
  const GdiPlan laid_out = viewer_gdi_plan(*core_);
  ASSERT_FALSE(laid_out.pages.empty());
  for (const GdiPage& page : first.pages) {
    SCOPED_TRACE(::testing::Message() << "page at " << page.rect.left << "," << page.rect.top << " "
                                    << page.rect.width() << "x" << page.rect.height());
    EXPECT_TRUE(std::ranges::any_of(laid_out.pages, [&](const GdiPage& p) { return p.rect == page.rect; }));
  }
}

}  // namespace startup_test
}  // namespace velk::app
