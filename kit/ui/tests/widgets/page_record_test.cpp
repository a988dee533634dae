// A settings page built from the widget set, driven by scripted input with
// the hand-moved clock, and its recorded frame compared with the reviewed
// one in golden/widgets/settings_page.txt (VELK_UPDATE_GOLDEN=1 writes it).
#include <gtest/gtest.h>

#include <string>

#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/widgets/golden.h"
#include "kit/ui/tests/widgets/scene.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/rows.h"

namespace velk::kit {
namespace page_record_test {

struct SettingsPage : test::WidgetScene {
  NodeId page, smooth_row, smooth, fit_row, fit, reset;
  std::shared_ptr<std::vector<ToggleChanged>> toggles;
  std::shared_ptr<std::vector<ResetRequested>> resets;

  SettingsPage() : WidgetScene({0, 0, 520, 420}) {
    node_at(tree(), root()).layout = ContainerLayout{.align_items = Align::Stretch, .direction = Direction::Column};
    PageFrame frame;
    frame.crumbs = {{"Settings"}};
    frame.title = "Viewer";
    frame.description = "How pages are shown.";
    page = add_widget_child(window, root(), frame).id;
    node_at(tree(), page).style->height = {SizeKind::Fill, 1};
    const NodeId content = *widget<PageFrame>(page).content;

    SectionHeader header;
    header.title = "Display";
    header.card = true;
    const NodeId section = add_section_header(window, content, header).id;
    const NodeId body = *widget<SectionHeader>(section).body;

    LabeledRow a;
    a.texts = std::pair{std::string("Smooth scaling"), std::string("Filter pages when they are zoomed.")};
    a.has_control = true;
    smooth_row = add_labeled_row(window, body, a).id;
    smooth = add_toggle(window, *widget<LabeledRow>(smooth_row).control_node, Toggle{}).id;

    LabeledRow b;
    b.texts = std::pair{std::string("Fit"), std::string()};
    b.has_control = true;
    b.top_rule = true;
    fit_row = add_labeled_row(window, body, b).id;
    OptionGroup options;
    options.options = {"Page", "Width", "None"};
    fit = add_option_group(window, *widget<LabeledRow>(fit_row).control_node, options).id;

    Button r;
    r.label = "Reset all";
    r.style = ButtonStyle::Outline;
    reset = add_widget_child(window, *widget<PageFrame>(page).actions, r).id;

    toggles = listen<ToggleChanged>(smooth);
    resets = listen<ResetRequested>(smooth_row);
    layout();
  }
};

TEST(SettingsPageRecord, ScriptedInputDrawsTheGoldenFrame) {
  set_theme_flag(0);
  SettingsPage p;
  // The smooth-scaling value now differs from its default: the marker shows.
  row_highlight_set(p.window, p.smooth_row, true);
  p.run_frames(400);
  // Hover the marker zone (it expands), click the toggle, then Tab on to the option group.
  const Rect row = p.rect(p.smooth_row);
  p.move(row.x + 10, row.y + row.height / 2);
  p.run_frames(300);
  const Rect toggle = p.rect(p.smooth);
  p.click(toggle.x + 5, toggle.y + 5);
  ASSERT_EQ(p.toggles->size(), 1u);
  EXPECT_TRUE(p.toggles->back().on);
  p.run_frames(200);
  p.key(test::kTab);
  EXPECT_EQ(p.tree().focused, p.fit);
  p.key(test::kRight);
  EXPECT_EQ(*p.widget<OptionGroup>(p.fit).chosen, 1u);
  // Back over the marker zone: it expands again, with the reset arrow.
  p.move(row.x + 10, row.y + row.height / 2);
  p.run_frames(300);
  EXPECT_TRUE(p.widget<LabeledRow>(p.smooth_row).marker.expanded);

  const auto lines =
      test::recorded("VelkKit.SettingsPage", p.measure, [&](DrawContext& c) { paint_window(p.window, c); }, 1.5f);
  std::string got;
  for (const std::string& l : lines) got += l + "\n";
  test::expect_golden("settings_page", got);
}

}  // namespace page_record_test
}  // namespace velk::kit
