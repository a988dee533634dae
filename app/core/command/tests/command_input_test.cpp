/*
 * Checks the input that reaches commands by other ways than plain keys: wheel tilts, mouse buttons
 * and Alt chords, along with the questions asked about a cursor position. Time, held keys and
 * overlay state are fields of the fake viewer, so a test plays a sequence by changing them between
 * calls. While help is open, an Alt chord lights its shortcut rows instead of running. The point
 * tests use coordinates that include the title band above the page area.
 */
#include "app/core/command/command_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/tests/fake_command_viewer.h"

namespace velk::app {
namespace command_input_test {

using testing::FakeCommandViewer;
using testing::file_pages;
using Calls = std::vector<std::string>;

constexpr uint16_t kAlt = 0x12, kCtrl = 0x11, kEnter = 0x0D;

FakeCommandViewer viewer_with_pages(size_t n) {
  FakeCommandViewer v;
  v.book = file_pages(n);
  return v;
}

// The mouse bindings are shared by the whole process, so they are reset on both sides of each
// test; a changed binding would otherwise leak into the next one.
class MouseInput : public ::testing::Test {
 protected:
  void SetUp() override { set_mouse_bindings(default_mouse_bindings()); }
  void TearDown() override { set_mouse_bindings(default_mouse_bindings()); }
};

TEST_F(MouseInput, TenTiltsWithinAThirdOfASecondTurnOneBook) {
  FakeCommandViewer v = viewer_with_pages(3);
  v.now = 5.0;
  // The ten tilts run from 5.0 to 5.27 and only the first one acts.
  for (int i = 0; i < 10; ++i) {
    v.now = 5.0 + 0.03 * i;
    run_tilt_command(v, 120);
  }
  EXPECT_EQ(v.actions(), Calls{"viewer_open_neighbour_book 1 0"});
  // This is 0.36 after the tilt that acted but only 0.09 after the last ignored one, so the pause
  // counts from the last tilt that acted. Ignored tilts must not move last_tilt.
  v.now = 5.36;
  run_tilt_command(v, -120);
  EXPECT_EQ(v.actions(), (Calls{"viewer_open_neighbour_book 1 0", "viewer_open_neighbour_book -1 0"}));
  EXPECT_DOUBLE_EQ(v.last_tilt, 5.36);
  v.now = 6.0;
  // A tilt of 0 has no direction: it opens nothing and leaves the time alone, even though the
  // pause is over.
  run_tilt_command(v, 0);
  EXPECT_DOUBLE_EQ(v.last_tilt, 5.36);
  EXPECT_EQ(v.actions().size(), 2u);
}

TEST_F(MouseInput, GesturesRunTheirBindingUnlessHelpOrAChoiceIsOpen) {
  FakeCommandViewer v = viewer_with_pages(3);
  run_mouse_button_command(v, MouseGesture::Back);
  run_mouse_button_command(v, MouseGesture::Forward);
  EXPECT_EQ(v.actions(), (Calls{"turn_page -1", "turn_page 1"}));

  MouseBindings none = default_mouse_bindings();
  none[size_t(MouseGesture::Middle)] = kNoCommand;
  set_mouse_bindings(none);
  v.calls.clear();
  run_mouse_button_command(v, MouseGesture::Middle);
  EXPECT_EQ(v.actions(), Calls{});

  // An open page choice blocks the gesture although Forward is bound.
  v.choice = PendingPageChoice{};
  run_mouse_button_command(v, MouseGesture::Forward);
  EXPECT_EQ(v.actions(), Calls{});
  v.choice.reset();

  v.overlay = kOverlayModeHelp;
  // Over the help panel a click does nothing. Outside it the click closes help and is used up, so
  // the command bound to the right button does not run as well.
  v.on_help_panel = true;
  run_mouse_button_command(v, MouseGesture::Right);
  EXPECT_EQ(v.actions(), Calls{});
  EXPECT_EQ(v.overlay, kOverlayModeHelp);
  v.on_help_panel = false;
  run_mouse_button_command(v, MouseGesture::Right);
  EXPECT_EQ(v.actions(), Calls{"update_viewer_overlay"});  // closed; no menu
  EXPECT_EQ(v.overlay, kOverlayModeNone);
}

TEST(AltKeys, BoundChordsRunAndUnboundOnesStayWithTheSystem) {
  FakeCommandViewer v;
  v.keys_down = {kAlt};
  // True means the key was handled here. False leaves it to the system, which is how Alt+F4 keeps
  // working.
  EXPECT_TRUE(on_alt_key_down(v, kEnter));
  EXPECT_EQ(v.actions(), Calls{"viewer_toggle_fullscreen"});
  EXPECT_FALSE(on_alt_key_down(v, 0x73));  // F4
  EXPECT_EQ(v.actions(), Calls{"viewer_toggle_fullscreen"});
  // A pending Shift tap is ended before anything else; actions() leaves this call out, so it is
  // looked up in the full log.
  EXPECT_EQ(v.calls.front(), "end_shift_tap");
}

TEST(AltKeys, HelpOverlayLightsTheChordWithoutRunningIt) {
  FakeCommandViewer v;
  v.overlay = kOverlayModeHelp;
  v.keys_down = {kAlt};
  EXPECT_FALSE(on_alt_key_down(v, kAlt));  // Alt alone is bound to nothing
  ASSERT_EQ(v.highlights.size(), 1u);
  // The three flags are Ctrl, Shift and Alt. Modifiers alone do not lock the highlight, so it can
  // still change with the keys.
  EXPECT_EQ(v.highlights[0], (HeldChord{HeldChord::Kind::Modifiers, 0, false, false, true}));
  EXPECT_FALSE(v.held.locked);

  // The chord counts as handled although it only lights up. It also locks the highlight, so the
  // Alt repeat below adds no third entry.
  EXPECT_TRUE(on_alt_key_down(v, kEnter));
  EXPECT_EQ(v.highlights.back(), (HeldChord{HeldChord::Kind::Full, kEnter, false, false, true}));
  EXPECT_TRUE(v.held.locked);
  EXPECT_EQ(v.actions(), Calls{});  // no full screen

  // Alt repeats while held: the full chord stays shown.
  on_alt_key_down(v, kAlt);
  EXPECT_EQ(v.highlights.size(), 2u);
  // Enter up is no modifier; Alt up with nothing held marks the release.
  v.keys_down.clear();
  on_modifier_released(v);
  EXPECT_TRUE(v.held.locked);
  EXPECT_TRUE(v.held.released);
  EXPECT_EQ(v.highlights.size(), 2u);
  // The next modifier shows the modifier highlight again.
  v.keys_down = {kCtrl, kAlt};
  on_alt_key_down(v, kCtrl);
  EXPECT_EQ(v.highlights.back(), (HeldChord{HeldChord::Kind::Modifiers, 0, true, false, true}));
  EXPECT_FALSE(v.held.locked);
  // Without the lock a release takes effect at once: the highlight shrinks to the modifiers still
  // held, then to nothing.
  v.keys_down = {kAlt};
  on_modifier_released(v);
  EXPECT_EQ(v.highlights.back(), (HeldChord{HeldChord::Kind::Modifiers, 0, false, false, true}));
  v.keys_down.clear();
  on_modifier_released(v);
  EXPECT_EQ(v.highlights.back().kind, HeldChord::Kind::Nothing);
}

TEST(ChordHighlight, RowsLightByTheHeldParts) {
  std::vector<ShortcutRow> rows = {
      {{"Alt", "Enter"}, true, {}},
      {{"Ctrl", "Alt", "S"}, true, {}},
      {{"F11"}, true, {}},
      {{"Alt", "mouse:Left"}, false, {}},
  };
  // Alt lights its own part in each row that has it. Modifiers alone are never a match, even when
  // the highlight changes.
  HighlightChange c = highlight_shortcut_rows(rows, {HeldChord::Kind::Modifiers, 0, false, false, true});
  EXPECT_TRUE(c.changed);
  EXPECT_FALSE(c.matched);
  EXPECT_EQ(rows[0].lit, (std::vector<bool>{true, false}));
  EXPECT_EQ(rows[1].lit, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(rows[2].lit, (std::vector<bool>{false}));
  EXPECT_EQ(rows[3].lit, (std::vector<bool>{true, false}));

  // A row must contain all held modifiers to light up. With Ctrl added, the Alt+Enter row goes
  // dark and only the row with both stays lit.
  c = highlight_shortcut_rows(rows, {HeldChord::Kind::Modifiers, 0, true, false, true});
  EXPECT_EQ(rows[0].lit, (std::vector<bool>{false, false}));
  EXPECT_EQ(rows[1].lit, (std::vector<bool>{true, true, false}));

  // A full chord lights only the row that equals it, so Ctrl+Alt+S loses its Alt. Repeating the
  // same chord reports no change.
  c = highlight_shortcut_rows(rows, {HeldChord::Kind::Full, kEnter, false, false, true});
  EXPECT_TRUE(c.matched);
  EXPECT_EQ(rows[0].lit, (std::vector<bool>{true, true}));
  EXPECT_EQ(rows[1].lit, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(rows[3].lit, (std::vector<bool>{false, false}));
  c = highlight_shortcut_rows(rows, {HeldChord::Kind::Full, kEnter, false, false, true});
  EXPECT_FALSE(c.changed);

  // A default chord holds nothing and clears each row.
  c = highlight_shortcut_rows(rows, {});
  EXPECT_TRUE(c.changed);
  for (const ShortcutRow& r : rows)
    for (bool lit : r.lit) EXPECT_FALSE(lit);
}

TEST(PointQueries, PageAtPointNeedsTwoShownPages) {
  FakeCommandViewer v = viewer_with_pages(4);
  v.band = 40;
  v.rects = {{2, 0, 0, 500, 800}};
  // One shown page gives no answer even with the cursor on it.
  EXPECT_EQ(page_at_point(v, 100, 100), std::nullopt);
  v.rects = {{2, 500, 0, 500, 800}, {3, 0, 0, 500, 800}};
  EXPECT_EQ(page_at_point(v, 100, 100), 3u);
  // Rectangles start below the band, so y = 40 is their top. The left edge belongs to a page and
  // the right edge does not: x = 500 is page 2, and x = 1000 is no page.
  EXPECT_EQ(page_at_point(v, 500, 40), 2u);    // top-left corner, band below
  EXPECT_EQ(page_at_point(v, 100, 39), std::nullopt);  // in the band
  EXPECT_EQ(page_at_point(v, 1000, 100), std::nullopt);
}

TEST(PointQueries, EdgeZoneScalesWithTheWidthAndDpi) {
  // The zone height is 201 at scale 96 and shrinks with it: 201 x 65 / 96 = 136.09. A wide area is
  // held to the dpi, and the scale does not drop below 1.
  EXPECT_EQ(edge_zone_scale(200, 96, 100), 65u);
  EXPECT_NEAR(edge_zone_height(200, 96, 100), 136.09, 0.01);
  EXPECT_EQ(edge_zone_scale(1000, 96, 100), 96u);
  EXPECT_DOUBLE_EQ(edge_zone_height(1000, 96, 100), 201.0);
  EXPECT_EQ(edge_zone_scale(1000, 144, 100), 144u);
  EXPECT_EQ(edge_zone_scale(1, 96, 100), 1u);

  FakeCommandViewer v;
  v.band = 40;
  v.area = {200, 600};
  // Zone from y = 40 + 600 - 136.09 = 503.9.
  EXPECT_FALSE(edge_zone_hit(v, 10, 503));
  EXPECT_TRUE(edge_zone_hit(v, 10, 504));
  EXPECT_FALSE(edge_zone_hit(v, 200, 600));
  // The zone would start at 40 + 50 - 136.09, above the window, so the band's lower edge limits
  // it.
  v.area = {200, 50};  // a zone taller than the area stops at the band
  EXPECT_FALSE(edge_zone_hit(v, 10, 39));
  EXPECT_TRUE(edge_zone_hit(v, 10, 40));
}

TEST(PointQueries, TheRevealedTitleBarStaysOnlyWhileTheCursorIsInTheBand) {
  // The band is 40 high at 96 dpi and 60 at 144, with the lower edge outside. The x range runs
  // from 0 up to but not including the width.
  EXPECT_TRUE(cursor_in_title_band(10, 39, 800, 96));
  EXPECT_FALSE(cursor_in_title_band(10, 40, 800, 96));
  EXPECT_TRUE(cursor_in_title_band(10, 59, 800, 144));
  EXPECT_FALSE(cursor_in_title_band(800, 10, 800, 96));
  EXPECT_FALSE(cursor_in_title_band(-1, 10, 800, 96));
  // The client area could not be read: empty, so the bar hides again.
  EXPECT_FALSE(cursor_in_title_band(10, 10, std::nullopt, 96));
}

}  // namespace command_input_test
}  // namespace velk::app
