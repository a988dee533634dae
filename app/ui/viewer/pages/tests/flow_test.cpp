/*
 * Checks what follows a page turn, a turn past either end of the book, a change of view mode, and
 * closing the book. The models hold pages already decoded, so a turn finishes at once without a
 * loader. Tests drive the core through calls such as turn_page, turn_past_end and
 * viewer_set_view_mode, then read the model back. Time is the number in host.now, moved by hand,
 * and a wish to open a neighbour book is seen as a pending move in the listing's slots. Settings
 * and remembered books are read from memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>

#include "app/core/base/app_messages.h"
#include "app/core/book/turning.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/remembered_books.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace flow_test {

using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

// The host and renderer write what they are asked, in order, to one log.
class LoggingHost final : public ViewerHost {
 public:
  // Must be set before the core is used, since several of the overrides write through it without a
  // check.
  std::vector<std::string>* log = nullptr;
  RecordingHost inner;
  void set_timer(uint32_t id, uint32_t ms) override { inner.set_timer(id, ms); }
  // Killing the notice timer is the trace by which the log sees that a notice was cleared. Other
  // timers are passed on without an entry.
  void kill_timer(uint32_t id) override {
    if (id == kNoticeTimer) log->push_back("notice cleared");
    inner.kill_timer(id);
  }
  void invalidate() override { log->push_back("view"); }
  bool post(uint32_t m, uint64_t w, int64_t l) override { return inner.post(m, w, l); }
  void post_deferred(std::function<void()> task) override { inner.post_deferred(std::move(task)); }
  uint32_t client_width() const override { return 1000; }
  uint32_t client_height() const override { return 800; }
  uint32_t dpi() const override { return 96; }
  void set_capture(bool) override {}
  void set_cursor(ViewerCursor) override {}
  void set_title(std::string_view) override { log->push_back("title"); }
  void paint_title_bar(bool) override {}
  void fill_background() override {}
  void play_page_sound() override {}
  std::optional<WindowPlacement> window_placement() const override { return std::nullopt; }
  void hide() override {}
  void quit(int) override {}
  uint64_t now_ns() const override { return 0; }
  bool key_down(uint16_t) const override { return false; }
};

class LoggingRenderer final : public testing::QuietRenderer {
 public:
  std::vector<std::string>* log = nullptr;
  std::optional<ViewFit> last_fit;
  // Answers success and leaves one entry for each upload, so repeated uploads can be seen in the
  // log.
  int32_t upload_pages(std::span<const std::shared_ptr<const image::DecodedImage>>,
                       std::span<const image::ColorTransformRef>, bool) override {
    log->push_back("upload");
    return 0;
  }
  void set_view(const ViewFit& fit, Orientation) override {
    last_fit = fit;
    log->push_back("fit");
  }
};

// Each page has both an image and a known size in the cache, so fits and spreads can be worked out
// without waiting for a decode.
ViewerModel decoded_book(size_t n) {
  ViewerModel m;
  m.book.pages = numbered_pages(n);
  for (const PageSource& p : m.book.pages) {
    m.book.cache.decoded_pages[p] = solid_page(8, 12);
    m.book.cache.known_page_sizes[p] = PageSize{8, 12};
  }
  return m;
}

TEST(PageFlow, AfterAChangeTheStepsRunInOrder) {
  std::vector<std::string> log;
  LoggingHost host;
  host.log = &log;
  ViewerModel m = decoded_book(4);
  // Switched on so that the turn also has to mark a window fit as pending, which is checked below.
  m.saved.config.settings.fit_window = 1;
  auto renderer = std::make_unique<LoggingRenderer>();
  renderer->log = &log;
  LoggingRenderer* r = renderer.get();
  m.workers.renderer = std::move(renderer);
  ViewerCore core(host, std::move(m));
  // Gives the turn a notice to clear; without one the first step would have nothing to show for
  // itself.
  core.set_notice({"old"}, 0);
  // Drops the entries made while the core was built and the notice set, so the log starts with the
  // turn.
  log.clear();

  turn_page(core, 1);

  EXPECT_EQ(core.current_page(), 1u);
  // Each step's first trace, in the order the steps run (the spread update
  // may set the title again on its own).
  std::vector<std::string> firsts;
  for (const std::string& entry : log)
    if (std::find(firsts.begin(), firsts.end(), entry) == firsts.end()) firsts.push_back(entry);
  // Has to stop the test when there are fewer, because the next line reads five entries from the
  // front.
  ASSERT_GE(firsts.size(), 5u);
  const std::vector<std::string> head(firsts.begin(), firsts.begin() + 5);
  // The notice goes first and the redraw is requested last, after the new fit and the uploaded
  // pages are in place.
  EXPECT_EQ(head, (std::vector<std::string>{"notice cleared", "fit", "title", "upload", "view"}));
  EXPECT_FALSE(core.model().overlay.notice);
  EXPECT_FALSE(core.page_cache().wanted_pages.empty()) << "the cache was planned around page 2";
  EXPECT_TRUE(core.model().flow.fit_window_pending);
  ASSERT_TRUE(r->last_fit);
  // FLT_MAX is a pan to the far edge and not a real distance; here it means the page starts at its
  // left side.
  EXPECT_EQ(r->last_fit->pan_x, FLT_MAX);
}

struct FitCase {
  const char* name;
  uint8_t layout;
  uint8_t start;
  bool zoom_locked;
  bool position_locked;
  FitMode want_fit;
  float want_zoom;
  float want_pan_x, want_pan_y;
};

TEST(PageFlow, TheFitAfterATurnFollowsTheLocksAndTheStartSetting) {
  // A pan of FLT_MAX on both axes is the top-left corner, -FLT_MAX across is the right side, and
  // 0, 0 is the centre. Layout 1 reads right to left, so its pages start at the right.
  const FitCase cases[] = {
      {"no lock: last fit, top-left", 2, 0, false, false, FitMode::Width, 1.0f, FLT_MAX, FLT_MAX},
      {"no lock, right to left: top-right", 1, 0, false, false, FitMode::Width, 1.0f, -FLT_MAX, FLT_MAX},
      {"no lock, start center: centred", 2, 1, false, false, FitMode::Width, 1.0f, 0, 0},
      {"both locks keep fit, zoom and pan", 2, 0, true, true, FitMode::Zoom, 2.5f, 30, -40},
      {"zoom lock alone keeps the zoom, not the pan", 2, 0, true, false, FitMode::Zoom, 2.5f, FLT_MAX, FLT_MAX},
      {"position lock alone resets everything", 2, 0, false, true, FitMode::Width, 1.0f, FLT_MAX, FLT_MAX},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    ViewerModel m = decoded_book(6);
    m.book.view.layout = c.layout;
    m.book.view.cover = false;
    m.saved.config.settings.start = c.start;
    m.saved.zoom_lock.kind = c.zoom_locked ? ZoomLock::Kind::Factor : ZoomLock::Kind::None;
    m.saved.lock_position = c.position_locked;
    // The current fit and the last fit differ in mode, zoom and pan, so the result shows which was
    // used. With the zoom lock alone, zoom 2.5 survives but the pan of 30, -40 gives way to the
    // start corner.
    m.book.fit = ViewFit{FitMode::Zoom, 2.5f, 30, -40, 0};
    m.flow.last_fit = LastFit{FitMode::Width, 1.0f};
    ViewerCore core(host, std::move(m));
    turn_page(core, 1);
    const ViewFit& fit = core.model().book.fit;
    EXPECT_EQ(fit.fit, c.want_fit);
    EXPECT_EQ(fit.zoom, c.want_zoom);
    EXPECT_EQ(fit.pan_x, c.want_pan_x);
    EXPECT_EQ(fit.pan_y, c.want_pan_y);
  }
}

constexpr uint64_t kSecond = 1'000'000'000;

// No notice gives an empty list, so tests can compare lines without checking for a notice first.
std::vector<std::string> notice_lines(const ViewerCore& core) {
  return core.model().overlay.notice ? core.model().overlay.notice->lines : std::vector<std::string>{};
}

// The move to a neighbour that waits for the listing's answer, taken out:
// its direction and at-end flag.
std::optional<std::pair<int8_t, bool>> take_waiting_move(ViewerCore& core) {
  auto& slots = core.model().flow.neighbour_listing.slots;
  // Forward is looked at first; if both directions had a move waiting, one call would take the
  // forward one and leave the other.
  for (int8_t d : {int8_t(1), int8_t(-1)}) {
    NeighbourSlot& slot = slots[neighbour_slot_index(d)];
    // The exchange empties the slot, so a move is reported once and the next call shows just what
    // happened after it.
    if (slot.pending_move) return std::pair{d, *std::exchange(slot.pending_move, std::nullopt)};
  }
  return std::nullopt;
}
using Move = std::optional<std::pair<int8_t, bool>>;

TEST(PageFlow, AskOpensTheNextBookOnlyOnASecondTurnWithinFourSeconds) {
  RecordingHost host;
  ViewerModel m = decoded_book(3);
  m.saved.config.settings.book_end = kBookEndAsk;
  // The last of three pages, so a forward turn runs past the end.
  m.book.current = 2;
  ViewerCore core(host, std::move(m));
  const std::string wait_line(format_app_message(AppMsg::NoticeTurnOnceMoreGo2,
                                                 {{"way", std::string(app_msg_text(AppMsg::NoticeNextBook))}}));

  turn_page(core, 1);
  EXPECT_EQ(notice_lines(core), (std::vector<std::string>{first_last_page_notice(true), wait_line}));
  // The first turn only asks: the notice is up, but no move is waiting.
  EXPECT_EQ(take_waiting_move(core), Move{});

  // 3.9 s after the first turn is inside the limit, so this turn opens the next book and uses up
  // the question.
  host.now += 3'900'000'000;
  turn_page(core, 1);
  EXPECT_EQ(take_waiting_move(core), Move(std::pair{int8_t(1), false}));
  EXPECT_FALSE(core.model().flow.turn_ask);

  // 4.0 s later is too late: the notice again, and the 4 s start over.
  core.model().overlay.notice.reset();
  turn_page(core, 1);
  // Exactly 4.0 s, so the limit itself is already too late. The turn counts as a new first one,
  // and its time becomes the start of the next 4 s.
  host.now += 4 * kSecond;
  turn_page(core, 1);
  EXPECT_EQ(take_waiting_move(core), Move{});
  EXPECT_EQ(notice_lines(core).size(), 2u);
  ASSERT_TRUE(core.model().flow.turn_ask);
  EXPECT_EQ(core.model().flow.turn_ask->time_ns, host.now);

  // The other direction replaces the pending turn with its own notice.
  core.turn_past_end(false);
  ASSERT_TRUE(core.model().flow.turn_ask);
  EXPECT_EQ(core.model().flow.turn_ask->direction, -1);
  EXPECT_EQ(notice_lines(core).front(), first_last_page_notice(false));
  EXPECT_EQ(take_waiting_move(core), Move{});

  // A clock reading before the first turn counts as within.
  host.now -= kSecond;
  // The clock is now one second before the stored time. An unsigned subtraction would wrap to a
  // huge value and look far too late, so this order needs its own handling.
  core.turn_past_end(false);
  // Going back sets the at-end flag, where the forward move above leaves it false.
  EXPECT_EQ(take_waiting_move(core), Move(std::pair{int8_t(-1), true}));
}

TEST(PageFlow, AskNamesAKnownNeighbourAndForgetsTheTurnWhenThereIsNone) {
  RecordingHost host;
  ViewerModel m = decoded_book(2);
  m.saved.config.settings.book_end = kBookEndAsk;
  // Slot 1 is the next book and slot 0 the previous one. A slot with a path but no neighbour means
  // the listing has looked and found none, which is different from not knowing yet.
  m.flow.neighbour_listing.slots[1].for_path = "/book";
  m.flow.neighbour_listing.slots[1].neighbour = NeighbourBook{"/books/Volume 2.cbz", std::vector<PageSource>{}};
  m.flow.neighbour_listing.slots[0].for_path = "/book";
  ViewerCore core(host, std::move(m));
  const std::string next(app_msg_text(AppMsg::NoticeNextBook)), previous(app_msg_text(AppMsg::NoticePreviousBook));

  core.turn_past_end(true);
  EXPECT_EQ(notice_lines(core).back(),
            format_app_message(AppMsg::NoticeTurnOnceMoreGo, {{"way", next}, {"name", "Volume 2.cbz"}}));
  core.turn_past_end(false);
  EXPECT_EQ(notice_lines(core).back(), format_app_message(AppMsg::NoticeNoBook, {{"way", previous}}));
  // The forward question is forgotten too. If it stayed, a later forward turn could open a book
  // although another notice had come between.
  EXPECT_FALSE(core.model().flow.turn_ask);
  core.turn_past_end(false);
  EXPECT_EQ(take_waiting_move(core), Move{}) << "no neighbour: every turn only tells so";
}

TEST(PageFlow, BookEndChoices) {
  struct Case {
    uint8_t book_end;
    bool forward;
    uint64_t want_page;
    size_t want_opens;
    bool want_notice;
  };
  // Two pages with cover: spreads [0,1) [1,3) [3,5).
  const Case cases[] = {
      {kBookEndWrap, false, 3, 0, false},
      {kBookEndWrap, true, 0, 0, false},
      {kBookEndStop, true, 3, 0, true},
      {kBookEndNext, true, 3, 1, false},
  };
  for (const Case& c : cases) {
    // The trace number packs both inputs: the book-end setting times ten, plus 1 for forward.
    SCOPED_TRACE(int(c.book_end) * 10 + c.forward);
    RecordingHost host;
    ViewerModel m = decoded_book(5);
    m.book.view = ViewerBookView{0, true};
    m.saved.config.settings.book_end = c.book_end;
    // Starts on the first page of the last spread for a forward turn, and on the cover for a
    // backward one.
    m.book.current = c.forward ? 3 : 0;
    ViewerCore core(host, std::move(m));
    turn_page(core, c.forward ? 1 : -1);
    // Wrapping backward from the cover lands on 3, the first page of the last spread, and not on
    // page index 4. With the next-book choice the viewer stays on 3 while the move waits.
    EXPECT_EQ(core.current_page(), c.want_page);
    EXPECT_EQ(take_waiting_move(core), c.want_opens ? Move(std::pair{int8_t(1), false}) : Move{});
    EXPECT_EQ(bool(core.model().overlay.notice), c.want_notice);
  }
}

std::optional<std::string> setting(const ViewerCore& core, std::string_view key) {
  return settings_get_string(core.model().saved.config.settings_document.doc, key);
}

ViewerModel mode_book() {
  ViewerModel m = decoded_book(4);
  // Settings that the mode changes save go under the test's temporary folder and not into a real
  // configuration.
  m.saved.config.config_dir = ::testing::TempDir() + "velk_flow_settings";
  return m;
}

TEST(PageFlow, ViewModesWriteLayoutAndDirectionToSettings) {
  struct Case {
    bool start_paired;
    uint8_t double_direction;
    uint8_t layout;
    const char* want_layout;
    const char* want_direction;
  };
  const Case cases[] = {
      {false, 0, 1, "double", "rtl"},
      {false, 1, 0, "double", "ltr"},
      {true, 1, 2, "single", "rtl"},
      {true, 0, 2, "single", "ltr"},
      {true, 1, 4, "webtoon", "rtl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.layout) * 10 + c.double_direction);
    RecordingHost host;
    ViewerModel m = mode_book();
    // The direction values 0 and 1 are also the two double-page layouts, so a paired start uses
    // the direction itself as its layout.
    m.book.view.layout = c.start_paired ? c.double_direction : kLayoutSingle;
    m.flow.double_direction = c.double_direction;
    ViewerCore core(host, std::move(m));
    viewer_set_view_mode(core, true, c.layout);
    EXPECT_EQ(setting(core, "layout"), c.want_layout);
    // Single and webtoon have no direction of their own, so the stored one comes from
    // double_direction: leaving layout 1 for 2 writes "single" and still "rtl".
    EXPECT_EQ(setting(core, "direction"), c.want_direction);
    EXPECT_EQ(core.model().flow.book_layout, c.layout);
    const auto& books = core.model().saved.books;
    ASSERT_EQ(books.size(), 1u) << "the book's record is remembered";
    EXPECT_TRUE(books.begin()->second.mode.has_value());
  }
}

TEST(PageFlow, ShiftingThePairingRemembersTheSoloPageInTheBooksRecord) {
  RecordingHost host;
  ViewerModel m = mode_book();
  m.book.view = {kLayoutLeftToRight, false};  // [0,2) [2,4)
  ViewerCore core(host, std::move(m));
  shift_pairing(core, 1);
  // A reference into the model, so the checks after the second shift see the updated record.
  const auto& books = core.model().saved.books;
  ASSERT_EQ(books.size(), 1u) << "the shift is kept for the next opening";
  const RememberedBook& shifted = books.begin()->second;
  ASSERT_EQ(shifted.solo.size(), 1u);
  // Compared as sets because only the marked pages matter, not the order in which each side keeps
  // them.
  EXPECT_EQ(std::set<std::string>(core.model().book.solo.begin(), core.model().book.solo.end()),
            std::set<std::string>(shifted.solo.begin(), shifted.solo.end()));
  shift_pairing(core, -1);
  ASSERT_EQ(books.size(), 1u);
  // The record itself remains; just its mark is removed.
  EXPECT_TRUE(books.begin()->second.solo.empty()) << "shifting back takes the mark out again";
}

// With one page on show the direction changes nothing on screen, so layout and page stay as they
// are. The choice goes to the settings and a notice tells of it, but no record is made for the
// book.
TEST(PageFlow, RightToLeftInSingleChangesOnlyTheStoredDirection) {
  RecordingHost host;
  ViewerModel m = mode_book();
  m.book.current = 1;
  ViewerCore core(host, std::move(m));
  viewer_toggle_right_to_left(core);
  EXPECT_EQ(core.page_layout(), kLayoutSingle);
  EXPECT_EQ(core.current_page(), 1u);
  EXPECT_EQ(setting(core, "layout"), "single");
  EXPECT_EQ(setting(core, "direction"), "rtl");
  EXPECT_TRUE(core.model().saved.books.empty());
  EXPECT_EQ(notice_lines(core), (std::vector<std::string>{std::string(app_msg_text(AppMsg::NoticeReadsRightToLeft))}));
  // A later Double opens in the new direction.
  viewer_set_view_mode(core, core.cover(), core.model().flow.double_direction);
  // The toggle has updated double_direction, and that value is the layout asked for here.
  EXPECT_EQ(core.page_layout(), kLayoutRightToLeft);
}

TEST(PageFlow, ChangingTheLayoutKindResetsTheFitChangingTheDirectionKeepsIt) {
  RecordingHost host;
  ViewerModel m = mode_book();
  // Set to something other than Window, so that the reset can be seen.
  m.book.fit.fit = FitMode::Width;
  ViewerCore core(host, std::move(m));
  viewer_set_view_mode(core, true, 0);
  EXPECT_EQ(core.model().book.fit.fit, FitMode::Window) << "single to double";
  core.model().book.fit.fit = FitMode::Height;
  // Layouts 0 and 1 are both double, so the fit chosen a moment ago has to survive.
  viewer_set_view_mode(core, true, 1);
  EXPECT_EQ(core.model().book.fit.fit, FitMode::Height) << "between the two directions";
  viewer_set_view_mode(core, true, kLayoutSingle);
  EXPECT_EQ(core.model().book.fit.fit, FitMode::Window) << "double to single";
}

// The model is filled with things that could outlive a book: a turn awaiting confirmation, a
// listing job and a looked-up neighbour. Each must be gone, or it could act on the next book
// opened.
TEST(PageFlow, ClosingTheBookEmptiesItAndDropsTheOldGeneration) {
  RecordingHost host;
  ViewerModel m = decoded_book(3);
  m.flow.turn_ask = TurnAsk{1, 5};
  m.flow.source_job = SourceJob{std::make_shared<Channel<SourceListingResult>>(), "/book/1.png"};
  m.flow.neighbour_listing.slots[1].for_path = "/book";
  ViewerCore core(host, std::move(m));
  // Read before closing. Raising the generation by one makes results still on their way for the
  // old book count as stale when they arrive.
  const uint64_t generation = core.page_cache().load_generation;
  core.viewer_close_book();
  EXPECT_EQ(core.page_count(), 0u);
  EXPECT_TRUE(core.page_cache().decoded_pages.empty());
  EXPECT_TRUE(core.page_cache().known_page_sizes.empty());
  EXPECT_EQ(core.page_cache().load_generation, generation + 1);
  EXPECT_FALSE(core.model().flow.turn_ask);
  EXPECT_FALSE(core.model().flow.source_job);
  EXPECT_FALSE(core.model().flow.neighbour_listing.slots[1].for_path);
  // With its path cleared, the slot reads as not looked up yet, and not as a book without a
  // neighbour.
  EXPECT_EQ(lookup_neighbour(core, 1).state, NeighbourLookup::State::Unknown);
}

}  // namespace flow_test
}  // namespace velk::app
