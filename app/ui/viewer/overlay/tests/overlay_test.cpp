/*
 * Checks the viewer's overlay: notices, problem plates, dock host, scroll bars and start screen.
 * The first tests fill an OverlayInputs by hand, run the layout pass and read rectangles, flags
 * and node ids back from the tree. The ViewerOverlay outlives a pass, so running twice on the same
 * one tests what is reused, replaced or removed; table-driven cases take a fresh one instead. The
 * later tests go through a ViewerCore with a recording host, sending pointer messages or viewer
 * calls and then reading the overlay tree in the model.
 */
#include "app/ui/viewer/overlay/overlay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/base/app_log.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/overlay/start_screen.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/panels/ui_events.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::app {
namespace overlay_test {

using kit::NodeId;
using kit::Rect;

// A 1000 x 840 window at 96 dpi whose page area fills the client below the band.
OverlayInputs window_inputs(uint32_t dpi = 96) {
  OverlayInputs in;
  // Client sizes are in pixels, so they grow with the DPI while the size in DIP stays 1000 x 840:
  // at 144 dpi this gives 1500 x 1260.
  in.client_width = 1000 * dpi / 96;
  in.client_height = 840 * dpi / 96;
  in.dpi = dpi;
  in.fonts_ready = true;
  // The band is measured with both flags false. A test that sets full_screen or hover_title_bar
  // afterwards keeps this page height. At 96 dpi the band is 40, which leaves a page area of 800.
  const int32_t band = overlay_title_band(dpi, false, false);
  in.page_width = in.client_width;
  in.page_height = in.client_height - uint32_t(band);
  in.now = {100, 0};
  return in;
}

// Dereferences the overlay's window, so a pass that built one must have run before.
Rect rect_of(ViewerOverlay& o, NodeId id) { return kit::node_layer_rect(o.window->tree, id); }

// Counts only the arena slots that hold a node, so vacated slots don't hide a removal. Comparing
// two counts shows whether a pass left old nodes behind.
size_t live_nodes(const ViewerOverlay& o) {
  size_t n = 0;
  for (const auto& slot : o.window->tree.arena) n += slot.node.has_value();
  return n;
}

// The overlay lives as long as one test, so successive calls of run() see what the earlier passes
// left in it.
class OverlayTest : public ::testing::Test {
 protected:
  kit::test::TableMeasure measure;
  ViewerOverlay overlay;
  OverlayPass run(const OverlayInputs& in) { return layout_overlay_tree(overlay, in, measure); }
};

TEST_F(OverlayTest, AProblemNoticeAndACurrentNoticeStackCentredWithTheProblemLowest) {
  OverlayInputs in = window_inputs();
  in.problem_lines = std::vector<std::string>{"Can't open the file: p2.png", "Bad header"};
  in.notice = std::vector<std::string>{"Last page"};
  run(in);
  ASSERT_EQ(overlay.notice_plates.size(), 2u);
  // Index 0 is the lowest plate and the problem takes it; the current notice stacks above. The
  // page area ends at 40 + 800 = 840, so the problem's bottom is at 816, its top at 816 - 66 =
  // 750, and the current notice ends at 742.
  const Rect problem = rect_of(overlay, overlay.notice_plates[0].node);
  const Rect current = rect_of(overlay, overlay.notice_plates[1].node);
  EXPECT_EQ(overlay.notice_plates[0].lines, *in.problem_lines);
  const float band = 40, page_bottom = band + float(in.page_height);
  EXPECT_FLOAT_EQ(problem.y + problem.height, page_bottom - 24) << "24 DIP above the page area's bottom";
  EXPECT_FLOAT_EQ(current.y + current.height, problem.y - 8) << "8 DIP apart";
  EXPECT_NEAR(problem.x + problem.width / 2, 500, 0.5) << "centred, snapped to pixels";
  EXPECT_NEAR(current.x + current.width / 2, 500, 0.5) << "centred, snapped to pixels";
  // Two lines of 24 DIP and the paddings of 9.
  EXPECT_FLOAT_EQ(problem.height, 2 * 24 + 18);
}

TEST_F(OverlayTest, TheLowestPlateRisesWithTheBottomBar) {
  struct Case {
    uint32_t bar_px;
    float progress;
    float above;  // DIP between the plate and the page area's bottom
  };
  // At rest the plate is 24 above the bottom. A fully shown 40 px bar lifts it to 48, which is 8
  // clear of the bar, and half progress gives 24 + 12 = 36. A 10 px bar ends below the resting
  // position, so the plate doesn't move.
  const Case cases[] = {{40, 0, 24}, {40, 1, 48}, {10, 1, 24}, {40, 0.5f, 24 + 24 * 0.5f}};
  for (const Case& c : cases) {
    // A new overlay for each case keeps one case's plates out of the next.
    ViewerOverlay o;
    OverlayInputs in = window_inputs();
    in.notice = std::vector<std::string>{"Copied"};
    in.bottom_bar_px = c.bar_px;
    in.bars_progress = c.progress;
    layout_overlay_tree(o, in, measure);
    const Rect r = kit::node_layer_rect(o.window->tree, o.notice_plates[0].node);
    EXPECT_FLOAT_EQ(40 + float(in.page_height) - (r.y + r.height), c.above) << c.bar_px << " " << c.progress;
  }
}

TEST_F(OverlayTest, ShowingTheSameLinesAgainAddsAndRemovesNoNode) {
  OverlayInputs in = window_inputs();
  in.notice = std::vector<std::string>{"One", "Two"};
  in.file_name = "p1.png";
  in.problem_lines = std::vector<std::string>{"a", "b"};
  // Sends the problem lines to problem_plate, so notice_plates[0] below is the notice. Notice,
  // problem and file name are then all present in one pass.
  in.problems_in_view = true;
  run(in);
  const NodeId plate = overlay.notice_plates[0].node, problem = overlay.problem_plate->node,
               name = overlay.file_name_label->node;
  const size_t nodes = live_nodes(overlay);
  // Unchanged input must keep the very same ids; an equal node count alone would also pass if
  // every plate were rebuilt.
  run(in);
  EXPECT_EQ(overlay.notice_plates[0].node, plate);
  EXPECT_EQ(overlay.problem_plate->node, problem);
  EXPECT_EQ(overlay.file_name_label->node, name);
  EXPECT_EQ(live_nodes(overlay), nodes);
  // Still two lines, so the replacement needs as many nodes as the old plate. The id must change
  // while the total stays, which shows that the old plate's nodes were removed.
  in.notice = std::vector<std::string>{"One", "Three"};
  run(in);
  EXPECT_NE(overlay.notice_plates[0].node, plate);
  EXPECT_EQ(live_nodes(overlay), nodes);
}

TEST_F(OverlayTest, ProblemsInViewGiveTheCentredPlateNotANotice) {
  OverlayInputs in = window_inputs();
  in.book_open = true;
  in.problem_lines = std::vector<std::string>{"Can't open the file: p.png", "Truncated"};
  in.problems_in_view = true;
  run(in);
  EXPECT_TRUE(overlay.notice_plates.empty());
  ASSERT_TRUE(overlay.problem_plate);
  const Rect r = rect_of(overlay, overlay.problem_plate->node);
  EXPECT_NEAR(r.x + r.width / 2, 500, 0.5) << "centred, snapped to pixels";
  // The centre is that of the page area, not of the client: 40 + 800 / 2 = 440.
  EXPECT_NEAR(r.y + r.height / 2, 40 + float(in.page_height) / 2, 0.5);
}

TEST_F(OverlayTest, InTheStripThePlateCentresOverTheFirstFailingVisiblePage) {
  OverlayInputs in = window_inputs();
  in.book_open = true;
  in.webtoon = true;
  // In the strip the plate's text comes from strip_problems, so these lines must not show up.
  in.problem_lines = std::vector<std::string>{"ignored in the strip"};
  in.problems_in_view = true;
  const std::vector<std::string> failed{"Can't open the file: 3.png", "Bad"};
  // Rectangles are relative to the page area. The first page has lines but ends at -900 + 850 =
  // -50, out of sight; the second is visible but has no problem; the third is the first that is
  // both visible and failing.
  in.strip_problems = {
      {{100, -900, 800, 850}, std::vector<std::string>{"scrolled out", "x"}},  // entirely above the area
      {{100, -50, 800, 300}, std::nullopt},
      {{100, 250, 800, 1000}, failed},
  };
  run(in);
  ASSERT_TRUE(overlay.problem_plate);
  EXPECT_EQ(overlay.problem_plate->lines, failed);
  const Rect column = rect_of(overlay, overlay.problem_column);
  // The column is the page's rectangle clipped to the page area and moved down by the band. The
  // page would run from 250 to 1250, but the area ends at 800, so 550 remain, starting at 290. The
  // plate centres in that visible part, at 565, and not in the whole page.
  EXPECT_EQ(column, (Rect{100, 40 + 250, 800, float(in.page_height) - 250}));
  const Rect r = rect_of(overlay, overlay.problem_plate->node);
  EXPECT_NEAR(r.x + r.width / 2, 500, 0.5) << "centred, snapped to pixels";
  EXPECT_NEAR(r.y + r.height / 2, column.y + column.height / 2, 0.5);
}

TEST_F(OverlayTest, ANewUiScaleRebuildsAndKeepsTheDockLayout) {
  OverlayInputs in = window_inputs();
  in.saved_dock.tree = kit::DockNode{};
  // The live layout is changed below while this saved one stays in the inputs. If a rebuild took
  // its layout from saved_dock again, "console" would be hidden once more and the comparison with
  // docked would fail.
  in.saved_dock.hidden = {"console"};
  run(in);
  ASSERT_EQ(overlay.builds, 1u);
  overlay.dock.layout.hidden.clear();
  overlay.dock.layout.places.push_back(kit::DockPlace{});
  const kit::DockLayout docked = overlay.dock.layout;
  in.notice = std::vector<std::string>{"Saved"};
  run(in);
  EXPECT_EQ(overlay.builds, 1u) << "the same e keeps the skeleton";
  const NodeId plate = overlay.notice_plates[0].node;
  // The build depends on the DPI and the UI scale together: 96 * 125 / 100 = 120, the value
  // expected in built_at_dpi.
  in.ui_scale = 125;
  run(in);
  EXPECT_EQ(overlay.builds, 2u);
  EXPECT_EQ(overlay.built_at_dpi, 120u);
  EXPECT_FLOAT_EQ(overlay.window->ui_scale, 1.25f);
  EXPECT_EQ(overlay.dock.layout, docked);
  ASSERT_EQ(overlay.notice_plates.size(), 1u) << "the same pass fills the slots again";
  EXPECT_TRUE(kit::node_live(overlay.window->tree, overlay.notice_plates[0].node));
  (void)plate;
}

TEST_F(OverlayTest, TheDockHostStartsBelowTheBandUnlessItIsHidden) {
  struct Case {
    bool full_screen, hover;
    uint32_t dpi;
    float y;
  };
  // Full screen and a hover title bar each put the host at the top on their own. The last case
  // still expects 40 at 144 dpi because layer rectangles are in DIP, not pixels.
  const Case cases[] = {{false, false, 96, 40}, {true, false, 96, 0}, {false, true, 96, 0}, {false, false, 144, 40}};
  for (const Case& c : cases) {
    ViewerOverlay o;
    OverlayInputs in = window_inputs(c.dpi);
    in.full_screen = c.full_screen;
    in.hover_title_bar = c.hover;
    layout_overlay_tree(o, in, measure);
    EXPECT_FLOAT_EQ(kit::node_layer_rect(o.window->tree, o.dock_host).y, c.y) << c.dpi << c.full_screen << c.hover;
    EXPECT_EQ(kit::node_layer_rect(o.window->tree, o.root).y, 0) << "the origin stays at the client's corner";
  }
}

TEST_F(OverlayTest, AZeroClientSizeChangesNothing) {
  OverlayInputs in = window_inputs();
  // With no height on the very first pass, not even the window is made.
  in.client_height = 0;
  EXPECT_FALSE(run(in).ran);
  EXPECT_FALSE(overlay.window);
  in = window_inputs();
  run(in);
  const Rect before = rect_of(overlay, overlay.root);
  // Now a laid-out tree exists. A pass with no width must leave its rectangles alone and must not
  // take in the new notice either.
  in.client_width = 0;
  in.notice = std::vector<std::string>{"not now"};
  EXPECT_FALSE(run(in).ran);
  EXPECT_EQ(rect_of(overlay, overlay.root), before);
  EXPECT_TRUE(overlay.notice_plates.empty());
}

TEST_F(OverlayTest, NothingTextualBeforeTheFontsAreReady) {
  OverlayInputs in = window_inputs();
  in.fonts_ready = false;
  in.notice = std::vector<std::string>{"Hello"};
  // Present but empty, which differs from no name at all: once the fonts are ready it still gets a
  // label.
  in.file_name = "";
  // Without problems_in_view these lines become a notice plate, so together with "Hello" two
  // plates are expected later.
  in.problem_lines = std::vector<std::string>{"a", "b"};
  run(in);
  EXPECT_TRUE(overlay.notice_plates.empty());
  EXPECT_FALSE(overlay.file_name_label);
  // Nothing else in the inputs changes, so the pass has to make up for the text it held back
  // before.
  in.fonts_ready = true;
  run(in);
  EXPECT_EQ(overlay.notice_plates.size(), 2u);
  ASSERT_TRUE(overlay.file_name_label) << "an empty text counts as present";
  const Rect corner = rect_of(overlay, overlay.file_name_corner);
  // The corner lies 12 DIP inside the page area on both axes; the band adds its 40 only to y.
  EXPECT_EQ(corner.x, 12);
  EXPECT_EQ(corner.y, 40 + 12);
}

// ---- scroll bars ----

TEST(PageScrollMetrics, HalfAPixelOfSlackAndTheStripsVisibleFraction) {
  struct Case {
    float extra;
    bool needed;
    float range;
  };
  const Case cases[] = {{0.4f, false, 0}, {0.6f, true, 0.6f}, {0, false, 0}, {300, true, 300}};
  for (const Case& c : cases) {
    // The page is wider than the 800 view by `extra`, split evenly between both sides, and exactly
    // as high as the view, so the vertical axis is never needed. An excess of 0.4 counts as
    // fitting and gives range 0, while 0.6 gives the full 0.6.
    const PageRect r{-c.extra / 2, 0, 800 + c.extra, 600};
    const ScrollMetrics m = page_scroll_metrics(std::span(&r, 1), 800, 600, std::nullopt);
    EXPECT_EQ(m.h_needed, c.needed) << c.extra;
    // A float near 800 has steps of about 0.00006, so 800.6 - 800 isn't exactly 0.6 and an exact
    // comparison would fail.
    EXPECT_NEAR(m.h_range, c.range, 1e-4) << c.extra;
    EXPECT_FALSE(m.v_needed);
  }
  const PageRect nan_rect{std::nanf(""), std::nanf(""), std::nanf(""), std::nanf("")};
  // The NaN page comes first, so a bounding box seeded from the first entry would be caught. The
  // real page alone gives an offset of 0 - (-100) = 100 and a vertical range of 700 - 600 = 100.
  const PageRect rects[] = {nan_rect, {-100, -50, 1000, 700}};
  const ScrollMetrics both = page_scroll_metrics(rects, 800, 600, std::nullopt);
  EXPECT_TRUE(both.h_needed && both.v_needed) << "a NaN never wins the bounding box";
  EXPECT_FLOAT_EQ(both.h_offset, 100);
  EXPECT_FLOAT_EQ(both.v_range, 100);
  // The view covers 0.9995 of this strip, which is close enough to all of it that no bar is
  // wanted.
  EXPECT_FALSE(page_scroll_metrics({}, 800, 600, StripExtent{600 / 0.9995f, 0}).v_needed);
  // For a strip the vertical values are fractions of its whole length, not pixels: offset 1500 /
  // 6000 = 0.25, viewport 600 / 6000 = 0.1, range 1 - 0.1 = 0.9.
  const ScrollMetrics strip = page_scroll_metrics({}, 800, 600, StripExtent{6000, 1500});
  EXPECT_TRUE(strip.v_needed);
  EXPECT_FLOAT_EQ(strip.v_offset, 0.25f);
  EXPECT_FLOAT_EQ(strip.v_viewport, 0.1f);
  EXPECT_FLOAT_EQ(strip.v_range, 0.9f);
}

class ScrollBarsTest : public OverlayTest {
 protected:
  OverlayInputs zoomed(float pan_x, uint8_t setting) {
    OverlayInputs in = window_inputs();
    in.book_open = true;
    in.scrollbars = setting;
    // A 2000 x 1600 page over the 1000 x 800 area, so both axes overflow. A larger pan_x moves the
    // page left and raises the horizontal offset by the same amount; the horizontal range is 2000
    // - 1000 = 1000.
    in.shown_rects = {{-pan_x, -100, 2000, 1600}};
    return in;
  }
  kit::ScrollBarHost& host() {
    // The unchecked cast relies on the page_scroll node carrying a ScrollBarHost. The host is
    // looked up at each call, and a pass must have built the window first.
    return *static_cast<kit::ScrollBarHost*>(kit::node_at(overlay.window->tree, overlay.page_scroll).widget.get());
  }
  kit::ScrollBarWidget& bar(bool vertical) {
    const NodeId id = vertical ? host().vertical_bar : host().horizontal_bar;
    return *static_cast<kit::ScrollBarWidget*>(kit::node_at(overlay.window->tree, id).widget.get());
  }
  bool shown(bool vertical) {
    // This is the flag of the bar's node. host().shown is a separate state, the one that the auto
    // setting turns on and off.
    return kit::node_at(overlay.window->tree, vertical ? host().vertical_bar : host().horizontal_bar).shown;
  }
};

TEST_F(ScrollBarsTest, AZoomedPageShowsBothBarsWithTheBothFlagAndClosingTheBookHidesThem) {
  OverlayInputs in = zoomed(100, kScrollbarsAlways);
  run(in);
  EXPECT_TRUE(shown(false));
  EXPECT_TRUE(shown(true));
  EXPECT_TRUE(bar(false).state.both);
  EXPECT_TRUE(bar(true).state.both);
  EXPECT_FLOAT_EQ(bar(false).state.offset, 100);
  EXPECT_FLOAT_EQ(bar(false).state.range, 1000);
  EXPECT_FLOAT_EQ(bar(true).opacity, 1);
  EXPECT_FLOAT_EQ(rect_of(overlay, host().horizontal_bar).height, 12);
  // The overflowing page rectangle stays in the inputs, so only the closed book can be what hides
  // the bars.
  in.book_open = false;
  run(in);
  EXPECT_FALSE(shown(false));
  EXPECT_FALSE(shown(true));
  EXPECT_FALSE(bar(false).state.both);
}

TEST_F(ScrollBarsTest, InAutoAnAxisJustNeededStaysHiddenWhileAPanShowsTheBars) {
  OverlayInputs in = window_inputs();
  in.book_open = true;
  in.scrollbars = kScrollbarsAuto;
  // An 800 x 600 page fits, so neither axis is needed yet.
  in.shown_rects = {{100, 0, 800, 600}};
  run(in);
  EXPECT_FLOAT_EQ(host().opacity, 0);
  in = zoomed(100, kScrollbarsAuto);
  // Both axes become needed in this pass. There was no earlier scroll position on them to move
  // away from, so the bars stay hidden and no ticks are requested.
  run(in);
  EXPECT_FALSE(host().shown) << "becoming needed is no scroll";
  EXPECT_TRUE(overlay.window->tick_list.empty());
  in = zoomed(120, kScrollbarsAuto);
  // zoomed() starts the clock at 100 again, so the time has to be set after it. The pan went from
  // 100 to 120 on axes already needed, which counts as a scroll: the deadline is 1.2 s later, 101
  // + 1.2 = 102.2.
  in.now = {101, 0};
  run(in);
  EXPECT_TRUE(host().shown);
  ASSERT_TRUE(host().hide_deadline);
  EXPECT_EQ(*host().hide_deadline, (kit::MonoInstant{102, 200'000'000}));
  EXPECT_EQ(overlay.window->tick_list.size(), 1u);
  in = zoomed(140, kScrollbarsAuto);
  // Still before the deadline of 102.2, so the bars haven't been hidden yet; the deadline moves to
  // 103.2.
  in.now = {102, 0};
  run(in);
  EXPECT_EQ(*host().hide_deadline, (kit::MonoInstant{103, 200'000'000})) << "each move postpones the hiding";
  EXPECT_EQ(overlay.window->tick_list.size(), 1u) << "the node asks for ticks once";
  // Takes effect at once, although the deadline lies ahead.
  in.scrollbars = kScrollbarsOff;
  run(in);
  EXPECT_FALSE(shown(false));
  EXPECT_FALSE(host().shown);
}

// ---- start screen ----

std::vector<StartScreenButton> items_with_chords(bool first_has_chord) {
  std::vector<StartScreenButton> items(5);
  const char* labels[] = {"Open file…", "Open folder…", "Command palette", "Keyboard shortcuts", "Settings"};
  for (size_t i = 0; i < 5; ++i) {
    // Rows follow the order of kStartScreenCommands, so row 0 is the one whose press gives
    // OpenFile.
    items[i].command = kStartScreenCommands[i];
    items[i].label = labels[i];
    items[i].shortcuts = {ShortcutText{{"Ctrl", "O"}, false}};
  }
  items[2].shortcuts = {ShortcutText{{"Shift"}, true}};
  // Only the first row loses its chord, so two panels built from the two variants differ in that
  // row alone.
  if (!first_has_chord) items[0].shortcuts.clear();
  return items;
}

TEST(StartScreenPanel, ARowWithoutAChordIs32PlusTheKeycapsNarrower) {
  kit::test::TableMeasure measure;
  const std::vector<StartScreenButton> with = items_with_chords(true), without = items_with_chords(false);
  StartScreenPanelWindow a = build_start_screen_panel(with, 5, measure);
  StartScreenPanelWindow b = build_start_screen_panel(without, 5, measure);
  const NodeId row_a = kit::node_at(a.window.tree, a.panel).children[0];
  const NodeId row_b = kit::node_at(b.window.tree, b.panel).children[0];
  const kit::KeyCaps caps{{"Ctrl", "O"}, false};
  const float keycaps = kit::measure_chord_keycaps(measure, caps);
  const float wa = kit::measure_node(a.window.tree, row_a, measure).width;
  const float wb = kit::measure_node(b.window.tree, row_b, measure).width;
  // Each row's width is rounded up as a whole, so the difference is taken between two rounded
  // sums. With a text of 60.3 and keycaps of 40.5, the widths are ceil(160.8) = 161 and ceil(88.3)
  // = 89, a difference of 72 and not 72.5.
  EXPECT_FLOAT_EQ(wa - wb, std::ceil(measure.text_width("Open file…", {.size = 14}) + 28 + keycaps + 32) -
                               std::ceil(measure.text_width("Open file…", {.size = 14}) + 28));
  EXPECT_EQ(kit::node_at(a.window.tree, a.panel).children.size(), 5u);
  EXPECT_FLOAT_EQ(a.size.height, 5 * 32);
  EXPECT_EQ(build_start_screen_panel(with, 3, measure).size.height, 3 * 32) << "only the first `count` rows";
}

TEST_F(OverlayTest, TheStartPanelCentresBelowTheBandScalesDownAndFades) {
  OverlayInputs in = window_inputs();
  StartScreenModel model{items_with_chords(true), false, 96, 0, 0};
  // The model carries the panel's size, so it is measured from the same buttons first and copied
  // in; the centring below is computed from those numbers.
  const StartScreenPanelWindow measured = build_start_screen_panel(model.buttons, 5, measure);
  model.width = measured.size.width;
  model.height = measured.size.height;
  // The inputs hold a pointer, so the model must outlive the passes, and a later change to it
  // reaches the next pass without being assigned again.
  in.start_screen = &model;
  run(in);
  ASSERT_TRUE(overlay.start_panel);
  Rect r = rect_of(overlay, overlay.start_panel->node);
  EXPECT_FLOAT_EQ(r.x, std::round((1000 - model.width) / 2));
  // Centred in the 800 below the band and rounded to a whole pixel, since one DIP is one pixel at
  // 96 dpi.
  EXPECT_FLOAT_EQ(r.y, std::round(40 + (800 - model.height) / 2));
  EXPECT_FLOAT_EQ(kit::node_at(overlay.window->tree, overlay.start_panel->node).scale, 1);
  const NodeId first = overlay.start_panel->node;

  // A small area: the model's DPI is lower (as build_start_screen fits it).
  model.scale = start_screen_scale(96, 100, {200, 100}, model.width, model.height);
  // Guards the check that follows: with a scale still at 96, a pass that ignored the new value
  // would go unnoticed.
  ASSERT_GE(model.scale, 1u);
  ASSERT_LT(model.scale, 96u);
  in.fonts_ready = true;
  run(in);
  EXPECT_EQ(overlay.start_panel->node, first) << "a new scale only moves and scales the panel";
  EXPECT_FLOAT_EQ(kit::node_at(overlay.window->tree, first).scale, float(model.scale) / 96);

  in.start_fade = 0.5f;
  run(in);
  EXPECT_FLOAT_EQ(kit::node_at(overlay.window->tree, first).opacity, 0.5f);
  // A fade of zero removes the panel's node instead of leaving it at opacity 0, so the next
  // non-zero fade must build another one with a new id.
  in.start_fade = 0;
  run(in);
  EXPECT_FALSE(overlay.start_panel);
  EXPECT_FALSE(kit::node_live(overlay.window->tree, first));
  in.start_fade = 0.1f;
  run(in);
  ASSERT_TRUE(overlay.start_panel);
  EXPECT_NE(overlay.start_panel->node, first) << "made anew";
}

TEST_F(OverlayTest, AStartRowsPressBecomesItsCommandEvent) {
  OverlayInputs in = window_inputs();
  StartScreenModel model{items_with_chords(true), false, 96, 300, 160};
  in.start_screen = &model;
  run(in);
  const NodeId row = kit::node_at(overlay.window->tree, overlay.start_panel->node).children[0];
  // The row's handler is looked up and called directly, with no pointer involved; the test checks
  // only how a click is turned into an event.
  const auto handler = kit::message_handler(*overlay.window, row, kit::type_id_of<kit::Clicked>());
  ASSERT_TRUE(handler);
  kit::Payload payload = kit::Payload::of(kit::Clicked{});
  (*handler)(*overlay.window, row, payload);
  ASSERT_EQ(overlay.events->size(), 1u);
  // The event carries the command as a plain byte. std::get throws if another kind of event was
  // queued.
  EXPECT_EQ(std::get<OverlayButtonEvent>(overlay.events->front()).code, uint8_t(CommandId::OpenFile));
}

// Through the viewer's own pointer route, as the window delivers it: the
// first row takes the hover, and a click on it asks for the open dialog.
TEST(StartScreenInput, TheFirstRowTakesTheHoverAndItsClickOpensTheFileDialog) {
  testing::RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // Has to come before the layout, which takes the panel from the model built here.
  build_start_screen(core);
  layout_viewer_overlay(core);
  ASSERT_TRUE(core.model().overlay_tree && core.model().overlay_tree->start_panel);
  const kit::UiWindow& w = *core.model().overlay_tree->window;
  const NodeId row = kit::node_at(w.tree, core.model().overlay_tree->start_panel->node).children.at(0);
  const std::pair<int32_t, int32_t> centre = testing::node_centre(w.tree, row);
  const int64_t at = testing::point_lparam(centre);
  // The pointer is first placed above the panel, so the next move is the one that brings the hover
  // to the row.
  viewer_on_mouse_move(core, kWmMouseMove, 0, testing::point_lparam({centre.first, 20}));
  core.model().overlay_tree->window->tree.needs_paint = 0;  // as the frame's paint leaves it
  // Read after the first move, so that only an invalidation caused by entering the row can raise
  // it.
  const int before = host.invalidations;
  viewer_on_mouse_move(core, kWmMouseMove, 0, at);
  EXPECT_EQ(w.tree.hovered, std::optional<NodeId>(row));
  EXPECT_GT(host.invalidations, before) << "the hover fill is drawn";
  viewer_on_left_button_down(core, kWmLButtonDown, 1, at);
  viewer_on_left_button_up(core, kWmLButtonUp, 0, at);
  EXPECT_TRUE(core.model().zoom.open_dialog_job) << "the click ran OpenFile";
  EXPECT_FALSE(core.model().pointer.click_pending) << "the press was the row's, not the page's";
  // The queue isn't part of the core, so it is emptied here to keep this click's work from
  // reaching a later test.
  viewer_task_queue().take_all();
}

// One 800 x 600 page, and the zoom four steps in with the overlay laid out.
ViewerModel zoomable_page(uint8_t scrollbars) {
  ViewerModel m;
  m.book.pages = testing::numbered_pages(1);
  // The size is entered by hand, so the page can be fitted and zoomed without an image being
  // decoded.
  m.book.cache.known_page_sizes[m.book.pages[0]] = PageSize{800, 600};
  m.saved.config.settings.scrollbars = scrollbars;
  return m;
}
void zoom_in(ViewerCore& core) {
  for (int i = 0; i < 4; ++i) viewer_zoom_step(core, 1, std::nullopt);
  // The tests read the scroll metrics from the overlay tree, so the zoom must be followed by a
  // pass.
  layout_viewer_overlay(core);
}

// A scroll bar's offset moves the page by as much: the bar then reads it back.
TEST(ScrollBarInput, TheHorizontalBarsOffsetAndAThumbDraggedByThePointerPanThePage) {
  testing::RecordingHost host;
  ViewerCore core(host, zoomable_page(kScrollbarsAlways));
  zoom_in(core);
  const ScrollMetrics before = core.model().overlay_tree->scroll.metrics;
  ASSERT_TRUE(before.h_needed);
  // The event names the offset to reach, not a distance to move: the bar must read about
  // before.h_offset + 100 afterwards.
  handle_viewer_ui_event(core, {OverlayScrollEvent{before.h_offset + 100, 0}});
  layout_viewer_overlay(core);
  EXPECT_NEAR(core.model().overlay_tree->scroll.metrics.h_offset, before.h_offset + 100, 1);

  // The thumb dragged right by the pointer, as the window delivers it.
  const ScrollMetrics start = core.model().overlay_tree->scroll.metrics;
  const kit::UiWindow& w = *core.model().overlay_tree->window;
  const kit::ScrollBarHost& bars = *static_cast<const kit::ScrollBarHost*>(
      kit::node_at(w.tree, core.model().overlay_tree->page_scroll).widget.get());
  const NodeId bar = bars.horizontal_bar;
  const kit::Rect r = kit::node_at(w.tree, bar).rect;
  const auto& widget = *static_cast<const kit::ScrollBarWidget*>(kit::node_at(w.tree, bar).widget.get());
  // The thumb's middle, from the bar's geometry in its own coordinates.
  const kit::ScrollBarGeometry g = widget.geometry(Rect{0, 0, r.width, r.height});
  const auto [x, y] = testing::client_point(w.tree, bar, g.track_start + g.position + g.thumb / 2, r.height / 2);
  auto lp = [](int32_t px, int32_t py) { return testing::point_lparam({px, py}); };
  viewer_on_mouse_move(core, kWmMouseMove, 0, lp(x, y));
  viewer_on_left_button_down(core, kWmLButtonDown, 1, lp(x, y));
  viewer_on_mouse_move(core, kWmMouseMove, 1, lp(x + 50, y));
  // The drag counts from where the button went down, so this ends at 100 and not at 50 + 100.
  viewer_on_mouse_move(core, kWmMouseMove, 1, lp(x + 100, y));
  viewer_on_left_button_up(core, kWmLButtonUp, 0, lp(x + 100, y));
  layout_viewer_overlay(core);
  const float free = g.track - g.thumb;
  // The thumb can travel the track less its own length, and that travel stands for the whole
  // range. With 500 free and a range of 1000, dragging by 100 would move the page by 200.
  EXPECT_NEAR(core.model().overlay_tree->scroll.metrics.h_offset, start.h_offset + 100 * start.h_range / free, 2)
      << "thumb at " << x;
}

// In "auto" a pan shows the bars; the pass leaves the viewer animating, so
// the frames step the bars' host until it has hidden them.
TEST(ScrollBarInput, InAutoAPanKeepsTheViewerAnimatingUntilTheBarsHide) {
  testing::RecordingHost host;
  ViewerCore core(host, zoomable_page(kScrollbarsAuto));
  zoom_in(core);
  // The pan is changed straight in the model, so the next pass has to notice it from the metrics.
  // The pass in zoom_in matters: it has already made the axis needed, so this one counts as a
  // scroll.
  core.model().book.fit.pan_x -= 50;
  layout_viewer_overlay(core);
  const auto& bars = *static_cast<const kit::ScrollBarHost*>(
      kit::node_at(core.model().overlay_tree->window->tree, core.model().overlay_tree->page_scroll).widget.get());
  EXPECT_TRUE(bars.shown);
  ASSERT_TRUE(bars.hide_deadline);
  EXPECT_TRUE(core.animating()) << "nothing would hide the bars";
}

// ---- the viewer's pass ----

TEST(ViewerOverlayPass, AFailureNoticeIsOneWholeLogLineAndAShortenedPlate) {
  testing::RecordingHost host;
  ViewerCore core(host, ViewerModel{});
  // The log is shared by the whole process; lines left by other tests would spoil the count below.
  clear_recent_log_lines();
  // 13 + 150 + 9 = 172 characters, well over the 90 that a plate line may hold.
  const std::string path = "/home/reader/" + std::string(150, 'x') + "/page.png";
  // No layout call follows, so showing the notice must itself leave the plate in the tree.
  viewer_show_notice_logged(core, {"Couldn't delete the file", path});
  const std::vector<LogLine> lines = recent_log_lines();
  size_t notices = 0;
  for (const LogLine& l : lines)
    if (l.category == LogCategory::Notice) {
      ++notices;
      EXPECT_EQ(l.level, LogLevel::Error);
      // The log joins the lines with " / " and keeps the path whole, while the plate shortens it.
      EXPECT_EQ(l.text, "Couldn't delete the file / " + path);
    }
  EXPECT_EQ(notices, 1u);
  ASSERT_TRUE(core.model().overlay_tree && core.model().overlay_tree->window);
  const ViewerOverlay& o = *core.model().overlay_tree;
  ASSERT_EQ(o.notice_plates.size(), 1u);
  // The limit applies line by line: the path is cut in the middle, and the short first line stays
  // as it was.
  EXPECT_EQ(o.notice_plates[0].lines[1], ellipsize_middle(path, 90));
  EXPECT_EQ(o.notice_plates[0].lines[0], "Couldn't delete the file");
}

}  // namespace overlay_test
}  // namespace velk::app
