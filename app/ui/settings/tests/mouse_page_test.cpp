/*
 * Opens the settings window's mouse page on a fake host and checks both what the page shows and
 * what it stores. A chooser message or a direct call reaches the page, which changes the mouse
 * bindings kept outside the window and posts a code to the host; the tests then read the bindings,
 * the codes and the row widgets. Because those bindings outlive a window, the fixture sets the
 * defaults before opening the page and again on the way out. The last test needs no window: it
 * paints the drawing alone and compares the recorded painter calls as text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/rows.h"
#include "kit/ui/widgets/select.h"

namespace velk::app {
namespace mouse_page_test {

using test::SettingsFixture;

// Language 2 gives the English captions the tests compare. The bindings are set before the page
// opens so that it starts out showing the defaults, and the page is laid out before a test reads a
// rectangle.
struct MouseFixture : SettingsFixture {
  MouseFixture() {
    kit::set_ui_language(2);
    kit::set_theme_flag(1);
    set_mouse_bindings(default_mouse_bindings());
    open_mouse_page(*window);
    layout();
    // Drops the codes posted so far, so that take_codes in a test returns just those its own steps
    // caused.
    host->take_codes();
  }
  ~MouseFixture() { set_mouse_bindings(default_mouse_bindings()); }
  MousePageState& page() { return *window->mouse; }
  bool marker(size_t g) {
    // A gesture's pair holds the row's node first and the chooser's node second.
    return kit::node_widget_mut<kit::LabeledRow>(window->ui, page().gestures[g].first)->marker.steady();
  }
  bool restore_enabled() { return kit::node_at(window->ui.tree, page().restore).enabled != 0; }
  kit::Select& chooser(size_t g) { return *kit::node_widget_mut<kit::Select>(window->ui, page().gestures[g].second); }
  size_t option_of(CommandId c) {
    const auto it = std::find(page().options.begin(), page().options.end(), static_cast<uint8_t>(c));
    // A command that is not offered gives options.size(), an index past the end that
    // set_gesture_command ignores.
    return static_cast<size_t>(it - page().options.begin());
  }
  std::string caption() { return kit::node_widget_mut<kit::Label>(window->ui, page().caption)->text; }
  std::optional<uint8_t> lit() {
    return static_cast<const MousePicture*>(kit::node_at(window->ui.tree, page().picture).widget.get())->highlighted;
  }
};

TEST(MousePage, TheChooserOffersDoNothingThenEveryCommandButEscape) {
  MouseFixture f;
  const std::vector<uint8_t>& options = f.page().options;
  ASSERT_EQ(options.size(), 76u);
  EXPECT_EQ(options[0], kNoCommand);
  EXPECT_EQ(std::count(options.begin(), options.end(), static_cast<uint8_t>(CommandId::Escape)), 0);
  const kit::SelectModel& model = *f.chooser(2).model;
  ASSERT_EQ(model.options.size(), 76u);
  EXPECT_EQ(model.options[0].label, "Do nothing");
  EXPECT_EQ(model.chosen, f.option_of(CommandId::OpenMenu));
  // The search words: label, group and extra words, both languages, lower-cased.
  const kit::SelectOption restart = mouse_command_option(static_cast<uint8_t>(CommandId::Restart));
  EXPECT_EQ(restart.label, "Restart VelkView");
  EXPECT_NE(restart.keywords.find("restart velkview"), std::string::npos) << restart.keywords;
  EXPECT_NE(restart.keywords.find("재실행"), std::string::npos) << restart.keywords;
  EXPECT_TRUE(mouse_command_option(kNoCommand).keywords.empty());
}

TEST(MousePage, DoNothingForTheRightButtonInstalls255AndMarksTheRow) {
  MouseFixture f;
  EXPECT_FALSE(f.restore_enabled());
  // Option 0 is Do nothing, so the stored byte becomes kNoCommand and not the index 0.
  f.post(f.page().gestures[2].second, kit::SelectChanged{0});
  EXPECT_EQ(current_mouse_bindings()[2], kNoCommand);
  EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{12});
  EXPECT_TRUE(f.marker(2));
  EXPECT_TRUE(f.restore_enabled());
  EXPECT_EQ(f.chooser(2).model->chosen, 0u);
  // The default again: the marker goes, and with all seven back Restore is off.
  set_gesture_command(*f.window, 2, f.option_of(CommandId::OpenMenu));
  EXPECT_FALSE(f.marker(2));
  EXPECT_FALSE(f.restore_enabled());
  EXPECT_EQ(current_mouse_bindings(), default_mouse_bindings());
  // An index past the options changes nothing.
  set_gesture_command(*f.window, 2, 76);
  // The codes were emptied above, so the single 12 comes from putting OpenMenu back; index 76 is
  // one past the last of 76 options and posts nothing.
  EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{12});
}

TEST(MousePage, ResetAndRestoreDefaultsPutTheBuiltInsBack) {
  MouseFixture f;
  set_gesture_command(*f.window, 0, 0);
  set_gesture_command(*f.window, 6, f.option_of(CommandId::Settings));
  // A row's own reset touches that gesture alone: the marker of gesture 6 must still be there
  // afterwards.
  f.post(f.page().gestures[0].first, kit::ResetRequested{});
  EXPECT_EQ(current_mouse_bindings()[0], static_cast<uint8_t>(CommandId::Fullscreen));
  EXPECT_TRUE(f.marker(6));
  restore_default_mouse(*f.window);
  EXPECT_EQ(current_mouse_bindings(), default_mouse_bindings());
  EXPECT_FALSE(f.marker(6));
  // Two commands set, one row reset and the restore of all: four changes, four codes.
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{12, 12, 12, 12}));
}

TEST(MousePage, TheDrawingShowsFrom870DipOfPageColumn) {
  MouseFixture f;
  struct Case {
    float column;
    bool shown;
  };
  for (const Case& c : {Case{870, true}, Case{869, false}, Case{1200, true}, Case{760, false}, Case{870, true}}) {
    // The page column is the root's width less 236, so a root of 1106 gives the column 870. The
    // last case goes back to 870 to check that a hidden drawing returns.
    kit::set_node_rect(f.window->ui.tree, f.window->ui.tree.root, {0, 0, 236 + c.column, 720});
    f.layout();
    ASSERT_FLOAT_EQ(kit::node_at(f.window->ui.tree, f.window->nodes.page_column).rect.width, c.column);
    fit_mouse_page(*f.window);
    EXPECT_EQ(kit::node_at(f.window->ui.tree, f.page().picture).shown != 0, c.shown) << c.column;
  }
}

TEST(MousePage, PointingAtARowLightsItsGestureAndAnOpenChooserHoldsIt) {
  MouseFixture f;
  kit::UiTree& tree = f.window->ui.tree;
  update_mouse_hover(*f.window);
  EXPECT_FALSE(f.lit());
  EXPECT_EQ(f.caption(), "Hover an item to see which button it is");
  tree.pointer_inside = true;
  tree.hovered = f.page().gestures[5].first;
  update_mouse_hover(*f.window);
  EXPECT_EQ(f.lit(), 5);
  EXPECT_EQ(f.caption(), "Wheel tilt left");
  f.chooser(1).model->open = true;
  // The pointer is now over gesture 3's chooser, but the open chooser of gesture 1 wins, so moving
  // across other rows while a list is open does not change what is lit.
  tree.hovered = f.page().gestures[3].second;
  update_mouse_hover(*f.window);
  EXPECT_EQ(f.lit(), 1);
  f.chooser(1).model->open = false;
  tree.pointer_inside = false;
  update_mouse_hover(*f.window);
  EXPECT_FALSE(f.lit());
  EXPECT_EQ(f.caption(), "Hover an item to see which button it is");
}

TEST(MousePicture, TiltLeftDrawsItsArrowLeftOfTheWheelAndTheButtonsAreClipped) {
  kit::set_theme_flag(1);
  kit::test::TableMeasure m;
  // Paints a fresh picture into 220 x 300 and returns the painter calls as lines of text, which
  // the checks below match whole, number format included.
  const auto draw = [&](std::optional<uint8_t> lit) {
    MousePicture picture;
    picture.highlighted = lit;
    return kit::test::painter_calls(m, [&](kit::DrawContext& c) { picture.paint(c, {0, 0, 220, 300}, {}); });
  };
  const auto has = [](const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // x0 = 40, y0 = 26: the wheel's centre is at x 110, its left arrow at 92.
  const std::vector<std::string> left = draw(5);
  // The arrow's tip is 20 left of the wheel's centre, 110 - 20 = 90. Its arms start at x 96, 5
  // above and 5 below y 64. The right arrow mirrors it with its tip at 110 + 20 = 130.
  EXPECT_TRUE(has(left, "stroke_line 96.0000,59.0000 90.0000,64.0000 #2563d9@1.0000 w1.6000"));
  EXPECT_TRUE(has(left, "stroke_line 90.0000,64.0000 96.0000,69.0000 #2563d9@1.0000 w1.6000"));
  EXPECT_TRUE(has(left, "fill_rect [102.0000,48.0000 16.0000x32.0000] r8.0000 #2563d9@0.4000"));
  const std::vector<std::string> right = draw(6);
  EXPECT_TRUE(has(right, "stroke_line 124.0000,59.0000 130.0000,64.0000 #2563d9@1.0000 w1.6000"));
  // The double click: the left button's clip, the body lit inside it, "×2".
  const std::vector<std::string> twice = draw(0);
  const auto clip = std::find(twice.begin(), twice.end(), "push_clip [40.0000,26.0000 70.0000x76.0000]");
  ASSERT_NE(clip, twice.end());
  // The body is painted at its whole width of 140 directly after a clip half as wide, 70, so just
  // the left button's part takes the colour while the outer corner keeps its radius of 64.
  EXPECT_EQ(*(clip + 1), "fill_rect [40.0000,26.0000 140.0000x206.0000] r64.0000 #2563d9@0.4000");
  EXPECT_TRUE(std::any_of(twice.begin(), twice.end(), [](const std::string& l) { return l.find("\u00D72") != l.npos; }));
  // The side buttons: Back lit below Forward.
  EXPECT_TRUE(has(draw(3), "fill_rect [33.0000,150.0000 9.0000x22.0000] r3.0000 #2563d9@0.7500"));
  EXPECT_TRUE(has(draw(4), "fill_rect [33.0000,124.0000 9.0000x22.0000] r3.0000 #2563d9@0.7500"));
  // Nothing lit: no accent anywhere.
  for (const std::string& line : draw(std::nullopt)) EXPECT_EQ(line.find("#2563d9"), std::string::npos) << line;
}

}  // namespace mouse_page_test
}  // namespace velk::app
