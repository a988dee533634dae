/*
 * Runs a settings sub-page that assigns a command to each mouse gesture, next to a drawing of a
 * mouse that lights the part a gesture uses. Opening the page fills the state in `w.mouse`: the
 * choices, the working bindings and the node ids that the later calls look up. Choosing a command,
 * resetting a row and restoring the defaults all end in one install step, which stores the
 * bindings, makes them current, notifies the host and refreshes the rows from the stored copy.
 * Hover, width and status updates change only what is displayed, never the bindings. Apart from
 * the hover and width updates, which return early when no page is open, the functions that take
 * the window expect `w.mouse` to be filled.
 */
#include "app/ui/settings/mouse_page.h"

#include <algorithm>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/rows.h"

namespace velk::app {
namespace mouse_page_detail {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;
using page_parts::fill;
using page_parts::fit;
using page_parts::fixed;
using page_parts::add_label;
using page_parts::set_style;
using page_parts::text_of;


// `MousePicture::paint` works with fixed offsets that suit this size: a margin of 40, a body 140
// wide and another 40 make 220. Changing the width here alone leaves the drawing off centre.
constexpr float kPictureWidth = 220, kPictureHeight = 300;
constexpr float kBodyGap = 28;
constexpr float kPagePadding = 64;  // the page's left and right padding
// The least width the rows must keep beside the picture; below it the picture gives way, not the
// rows.
constexpr float kRowsMinWidth = 558;
constexpr float kChooserWidth = 296, kChooserHeight = 32;


// The drawing's colours, light / dark.
uint32_t pick(uint32_t light, uint32_t dark) { return kit::light_theme() ? light : dark; }

// Starts every label in the normal text colour; a caller that wants another colour or alignment
// changes the label afterwards through its node.
NodeId add_text(SettingsWindow& w, NodeId parent, std::string text, float size, float line_height,
                kit::NodeStyle style, uint64_t line_limit = 1) {
  return add_label(w.ui, parent, std::move(text), kit::FontSpec{.size = size}, line_height, style,
                   kit::LabelColor::Text, line_limit);
}

// A panel whose children lie inside its padding: the note under the rows.
class NotePanel final : public kit::WidgetOf<NotePanel> {
 public:
  void paint(kit::DrawContext& context, const kit::Rect& r, const kit::PaintState&) override {
    kit::draw_fill(context, r, 10, pick(0xFAFAFB, 0x1B1B1F), 1);
  }
};

// True also for a gesture set to no command, whatever its default is. The result drives the row's
// highlight and whether the restore button is enabled.
bool differs(const MouseBindings& commands, size_t gesture) {
  return commands[gesture] == kNoCommand || commands[gesture] != default_mouse_bindings()[gesture];
}

// Turns a command into its position in the choosers' list. A command that is not listed, such as
// Escape, gives 0, the entry that does nothing, so the chooser can show that entry while the
// stored binding is something else.
size_t option_of(const MousePageState& page, uint8_t command) {
  const auto it = std::find(page.options.begin(), page.options.end(), command);
  const size_t index = it == page.options.end() ? 0 : static_cast<size_t>(it - page.options.begin());
  return std::min(index, page.options.empty() ? 0 : page.options.size() - 1);
}

// Drops a confirmation that is half given, so that a press made before another change does not
// count towards restoring everything after it.
void disarm_restore(SettingsWindow& w) {
  if (kit::ConfirmButton* button = kit::node_widget_mut<kit::ConfirmButton>(w.ui, w.mouse->restore))
    button->shared->armed = false;
}

// Does nothing while the window has no text measurer, because the layout needs one to size the
// labels.
void lay_out(SettingsWindow& w) {
  if (w.ui.text_measure) kit::layout_ui_window(w.ui, *w.ui.text_measure);
}

}  // namespace mouse_page_detail

// Gestures are compared by index: 0 is the left button pressed twice, 1 the wheel, 2 the right
// button, 3 Back, 4 Forward, 5 and 6 the wheel tilted left and right. With nothing highlighted `h`
// is -1, which matches none of them. Later shapes cover earlier ones, so the order of the steps
// matters.
void MousePicture::paint(kit::DrawContext& c, const kit::Rect& r, const kit::PaintState&) {
  // The colours are picked on every paint, so a change of theme shows at the next one without any
  // stored state to update.
  const uint32_t panel = mouse_page_detail::pick(0xFFFFFF, 0x202025),
                 outline = mouse_page_detail::pick(0xE1E1E7, 0x2E2E35);
  const uint32_t body = mouse_page_detail::pick(0xFFFFFF, 0x17171A),
                 accent = mouse_page_detail::pick(0x2563D9, 0x86B2FF);
  const uint32_t edge = mouse_page_detail::pick(0x5A5A66, 0xA3A3AE);
  const float x0 = r.x + 40, y0 = r.y + 26;
  const int h = highlighted ? static_cast<int>(*highlighted) : -1;
  const kit::Rect shape{x0, y0, 140, 206};
  // 1. The panel; 2. the body.
  kit::draw_fill(c, r, 12, panel, 1);
  kit::draw_stroke(c, r, 12, outline, 1, 1);
  kit::draw_fill(c, shape, 64, body, 1);
  // 3. A button lit: the body again, clipped to it.
  if (h == 0 || h == 2) {
    // The clip is one half of the body, 70 wide and down to the buttons' lower edge at 76. Filling
    // the whole rounded shape inside it makes the lit area follow the body's curved corner, which
    // a plain rectangle would overrun.
    kit::draw_push_clip(c, {h == 0 ? x0 : x0 + 70, y0, 70, 76});
    kit::draw_fill(c, shape, 64, accent, 0.4f);
    kit::draw_pop_clip(c);
    if (h == 0) {
      kit::TextBlock twice{.text = "\u00D72", .line_limit = 1, .font = {.size = 18, .weight = 1},
                           .align = kit::TextAlign::Center};
      kit::draw_text(twice, c, {x0 + 6, y0 + 26, 64, 24}, accent, 1);
    }
  }
  // 4. The outline, the divider and the buttons' lower edge.
  kit::draw_stroke(c, shape, 64, edge, 0.6f, 1.6f);
  kit::draw_line(c, x0 + 70, y0, x0 + 70, y0 + 76, edge, 0.6f, 1.6f);
  kit::draw_line(c, x0 + 1, y0 + 76, x0 + 139, y0 + 76, edge, 0.6f, 1.6f);
  // 5. The wheel, with the tilt's arrow pointing away from it.
  const kit::Rect wheel{x0 + 62, y0 + 22, 16, 32};
  // The tilts light the wheel too; the arrow drawn below is what tells them from plain wheel use.
  if (h == 1 || h == 5 || h == 6) kit::draw_fill(c, wheel, 8, accent, 0.4f);
  else kit::draw_fill(c, wheel, 8, body, 1);
  kit::draw_stroke(c, wheel, 8, edge, 0.6f, 1.6f);
  if (h == 5 || h == 6) {
    // `d` mirrors the arrow. For a left tilt it is -1, so `cx` is x0 + 52, the tip lies at x0 + 50
    // and the tails at x0 + 56, clear of the wheel's left edge at x0 + 62. `m` is the wheel's
    // middle: 22 + 16 = 38.
    const float d = h == 5 ? -1.0f : 1.0f;
    const float cx = x0 + 70 + 18 * d, m = y0 + 38;
    kit::draw_line(c, cx - 4 * d, m - 5, cx + 2 * d, m, accent, 1, 1.6f);
    kit::draw_line(c, cx + 2 * d, m, cx - 4 * d, m + 5, accent, 1, 1.6f);
  }
  // 6. The side buttons: Forward above, Back below.
  for (const auto& [y, gesture] : {std::pair{y0 + 98, 4}, std::pair{y0 + 124, 3}}) {
    // Each side button starts 7 outside the body and reaches 2 into it. Being drawn after the
    // outline, it covers that stretch of the edge and looks attached.
    const kit::Rect side{x0 - 7, y, 9, 22};
    if (h == gesture) kit::draw_fill(c, side, 3, accent, 0.75f);
    else kit::draw_fill(c, side, 3, body, 1);
    kit::draw_stroke(c, side, 3, edge, 0.6f, 1.6f);
  }
}

// The order matters: positions in this list are the option indexes that the choosers report and
// `set_gesture_command` takes. The entry for no command comes first, which is why `option_of` can
// fall back to 0.
std::vector<uint8_t> mouse_command_choices() {
  std::vector<uint8_t> out{kNoCommand};
  for (const CommandInfo& info : COMMANDS)
    if (info.command != CommandId::Escape) out.push_back(static_cast<uint8_t>(info.command));
  return out;
}

// The value for no command is handled before the lookup, since it stands for no entry of the
// command table.
kit::SelectOption mouse_command_option(uint8_t command) {
  if (command == kNoCommand) return kit::SelectOption{.label = page_parts::text_of(AppMsg::SettingsMouseDoNothing)};
  const CommandInfo& info = command_info(static_cast<CommandId>(command));
  const uint16_t texts[] = {info.label, info.group, info.keywords};
  // The search text joins the label, group and keyword texts and is lower-cased, so a command can
  // be found by its group as well as by its name.
  kit::SelectOption option{.label = page_parts::text_of(static_cast<AppMsg>(info.label)),
                           .keywords = lowercase_utf8(join_message_texts(texts))};
  // An unavailable command stays in the list and is only marked by the badge.
  if (!info.available) option.badge = page_parts::text_of(AppMsg::SettingsMouseComingSoon);
  return option;
}

// The limit works out at 870: 870 - 64 - 220 - 28 = 558, which just fits, while 869 leaves 557 and
// does not.
bool mouse_picture_fits(float column_width) {
  return column_width - mouse_page_detail::kPagePadding - mouse_page_detail::kPictureWidth -
             mouse_page_detail::kBodyGap >=
         mouse_page_detail::kRowsMinWidth;
}

// The sub-page frame comes first because everything else hangs from its nodes. The state is then
// created afresh, so nothing from an earlier visit carries over, and the final refresh sets the
// restore button and lays the page out.
void open_mouse_page(SettingsWindow& w) {
  const SubpageNodes frame =
      open_settings_subpage(w, AppMsg::SettingsSectionInput, page_parts::text_of(AppMsg::SettingsMouseMouseButtons),
                            page_parts::text_of(AppMsg::SettingsMouseAssignOneCommandPer));
  kit::UiTree& tree = w.ui.tree;
  w.mouse.emplace();
  MousePageState& page = *w.mouse;
  // The callbacks keep this pointer, so the window must outlive the nodes. The row callbacks also
  // test `self->mouse` before acting, since the page state is optional.
  SettingsWindow* self = &w;

  // The action row.
  const BindingsActionRow action_row = add_bindings_action_row(w, frame.actions, BindingsFile::Mouse,
                                                        [](SettingsWindow& window) { restore_default_mouse(window); });
  page.actions = action_row.row;
  page.restore = action_row.restore;

  // The body: the drawing with its caption, then the rows and the note.
  const kit::NodeId body = kit::add_styled_child(
      tree, frame.content, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, body).layout = kit::ContainerLayout{
      .gap = mouse_page_detail::kBodyGap, .align_items = kit::Align::Start, .direction = kit::Direction::Row};
  page.picture = kit::add_widget_with_rect(tree, body, kit::Rect{}, MousePicture{});
  page_parts::set_style(tree, page.picture,
                        kit::NodeStyle{.width = page_parts::fixed(mouse_page_detail::kPictureWidth),
                                       .height = page_parts::fixed(mouse_page_detail::kPictureHeight)});
  // The top padding of 232 puts the caption right under the drawn body, which starts at 26 and is
  // 206 high. Of the 300 in height, 68 remain, enough for two lines of 16.
  kit::node_at(tree, page.picture).layout = kit::ContainerLayout{.padding = {16, 232, 16, 0}, .align_items = kit::Align::Stretch};
  page.caption =
      mouse_page_detail::add_text(w, page.picture, page_parts::text_of(AppMsg::SettingsMouseHoverItemSeeButton), 12, 16,
                                  kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()}, 2);
  if (kit::Label* caption = kit::node_widget_mut<kit::Label>(w.ui, page.caption)) caption->align = kit::TextAlign::Center;

  const kit::NodeId column =
      kit::add_styled_child(tree, body, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, column).layout = kit::ContainerLayout{.gap = 12, .align_items = kit::Align::Stretch};
  const kit::NodeId rows =
      kit::add_styled_child(tree, column, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, rows).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};

  // The choices and bindings must be in the page state before the loop, which reads both to set
  // each chooser and highlight.
  page.options = mouse_command_choices();
  page.commands = current_mouse_bindings();
  std::vector<kit::SelectOption> options;
  // Built in the same order as `page.options`, so an index reported by a chooser picks the
  // matching command there.
  for (const uint8_t command : page.options) options.push_back(mouse_command_option(command));
  const kit::MonoInstant now = kit::ui_now(w.ui);
  for (size_t i = 0; i < kMouseGestureCount; ++i) {
    const uint8_t gesture = static_cast<uint8_t>(i);
    kit::LabeledRow labeled;
    labeled.texts = std::make_pair(std::string(mouse_gesture_label(gesture)), std::string(mouse_gesture_hint(gesture)));
    labeled.has_control = true;
    labeled.top_rule = i > 0;
    // Gives the row its changed or unchanged look before it is added, from the same test that
    // later refreshes use.
    labeled = kit::labeled_row_refresh(std::move(labeled), mouse_page_detail::differs(page.commands, i), now);
    const kit::NodeId row = kit::add_labeled_row(w.ui, rows, std::move(labeled)).id;
    page_parts::set_style(tree, row, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
    kit::on_message<kit::ResetRequested>(w.ui, row, [self, i](kit::UiWindow&, kit::NodeId, kit::ResetRequested&) {
      if (self->mouse) reset_gesture_command(*self, i);
    });
    const kit::LabeledRow* built = kit::node_widget_mut<kit::LabeledRow>(w.ui, row);
    // Falls back to the row itself when it has no control slot, so the chooser always has a
    // parent.
    const kit::NodeId slot = built && built->control_node ? *built->control_node : row;
    kit::Select select;
    select.model->options = options;
    select.model->chosen = mouse_page_detail::option_of(page, page.commands[i]);
    select.search_placeholder = page_parts::text_of(AppMsg::SettingsMouseSearchCommands);
    const kit::NodeId chooser = kit::add_select(tree, slot, kit::Rect{}, std::move(select));
    page_parts::set_style(tree, chooser,
                          kit::NodeStyle{.width = page_parts::fixed(mouse_page_detail::kChooserWidth),
                                         .height = page_parts::fixed(mouse_page_detail::kChooserHeight)});
    kit::on_message<kit::SelectChanged>(w.ui, chooser, [self, i](kit::UiWindow&, kit::NodeId, kit::SelectChanged& m) {
      if (self->mouse) set_gesture_command(*self, i, static_cast<size_t>(m.index));
    });
    // Stored by gesture index; refreshing and hover tracking find the row and its chooser through
    // this pair.
    page.gestures[i] = {row, chooser};
  }

  const kit::NodeId note = kit::add_widget_with_rect(tree, column, kit::Rect{}, mouse_page_detail::NotePanel{});
  page_parts::set_style(tree, note, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, note).layout = kit::ContainerLayout{.padding = {16, 13, 16, 13}, .align_items = kit::Align::Stretch};
  kit::NodeId note_text =
      mouse_page_detail::add_text(w, note, page_parts::text_of(AppMsg::SettingsMouseSideButtonItemsDo), 12, 16,
                                  kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()}, 0);
  if (kit::Label* label = kit::node_widget_mut<kit::Label>(w.ui, note_text))
    label->color = static_cast<uint8_t>(kit::LabelColor::Secondary);

  refresh_mouse_page(w);
}

// Takes everything from `page.commands` and reads nothing back from the choosers, so that copy
// must be up to date first. One changed gesture is enough to enable the restore button.
void refresh_mouse_page(SettingsWindow& w) {
  MousePageState& page = *w.mouse;
  bool any = false;
  for (size_t i = 0; i < kMouseGestureCount; ++i) {
    const auto [row, chooser] = page.gestures[i];
    if (kit::Select* select = kit::node_widget_mut<kit::Select>(w.ui, chooser))
      select->model->chosen = mouse_page_detail::option_of(page, page.commands[i]);
    const bool changed = mouse_page_detail::differs(page.commands, i);
    kit::row_highlight_set(w.ui, row, changed);
    any = any || changed;
  }
  kit::set_node_enabled(w.ui.tree, page.restore, any);
  mouse_page_detail::lay_out(w);
  w.host->invalidate();
}

// The new bindings are made current before the message is sent, so a receiver that reads them on
// `MouseChanged` finds the new ones. The refresh comes last and shows what was stored.
void install_mouse_commands(SettingsWindow& w, const MouseBindings& commands, bool disarm) {
  w.mouse->commands = commands;
  set_mouse_bindings(commands);
  w.host->send_settings_message(MouseChanged{});
  if (disarm) mouse_page_detail::disarm_restore(w);
  refresh_mouse_page(w);
}

// An index out of range is ignored. Option 0 clears the gesture. Choosing the command already set
// still installs it and sends the message again.
void set_gesture_command(SettingsWindow& w, size_t gesture, size_t option) {
  MousePageState& page = *w.mouse;
  if (gesture >= kMouseGestureCount || option >= page.options.size()) return;
  // Changes a copy, so the page's own bindings stay as they were until the install step replaces
  // them whole.
  MouseBindings commands = page.commands;
  commands[gesture] = page.options[option];
  install_mouse_commands(w, commands, true);
}

// Puts back one gesture and keeps the others as the page has them.
void reset_gesture_command(SettingsWindow& w, size_t gesture) {
  if (gesture >= kMouseGestureCount) return;
  MouseBindings commands = w.mouse->commands;
  commands[gesture] = default_mouse_bindings()[gesture];
  install_mouse_commands(w, commands, true);
}

// Passes false because this is reached from the restore button's own confirmation, so its armed
// flag is not cleared from here.
void restore_default_mouse(SettingsWindow& w) { install_mouse_commands(w, default_mouse_bindings(), false); }

// An open chooser wins over the pointer: while its list is open the drawing keeps showing that
// gesture, even when the pointer passes over another row. Otherwise the gesture under the pointer
// is used, or none when the pointer is outside the window.
void update_mouse_hover(SettingsWindow& w) {
  if (!w.mouse) return;
  MousePageState& page = *w.mouse;
  const kit::UiTree& tree = w.ui.tree;
  std::optional<uint8_t> active;
  for (size_t i = 0; i < kMouseGestureCount && !active; ++i) {
    const kit::UiNode& node = kit::node_at(tree, page.gestures[i].second);
    // The widget's type is checked before the cast, and a node without a matching widget counts as
    // not open.
    const auto* select = node.widget && node.widget->type_id() == kit::type_id_of<kit::Select>()
                             ? static_cast<const kit::Select*>(node.widget.get())
                             : nullptr;
    if (select && select->model->open) active = static_cast<uint8_t>(i);
  }
  if (!active && tree.pointer_inside && tree.hovered) {
    for (size_t i = 0; i < kMouseGestureCount && !active; ++i) {
      const auto [row, chooser] = page.gestures[i];
      if (kit::in_subtree(tree, *tree.hovered, chooser) || kit::in_subtree(tree, *tree.hovered, row))
        active = static_cast<uint8_t>(i);
    }
  }
  const kit::UiNode& picture = kit::node_at(tree, page.picture);
  // Cast without a check, which relies on `open_mouse_page` having put a `MousePicture` in this
  // node.
  const auto* drawn = static_cast<const MousePicture*>(picture.widget.get());
  // Stops here when the gesture is unchanged, so moving the pointer within one row causes no
  // repaint.
  if (drawn->highlighted == active) return;
  if (MousePicture* p = kit::node_widget_mut<MousePicture>(w.ui, page.picture)) p->highlighted = active;
  if (kit::Label* caption = kit::node_widget_mut<kit::Label>(w.ui, page.caption))
    caption->text = active ? std::string(mouse_gesture_label(*active))
                           : page_parts::text_of(AppMsg::SettingsMouseHoverItemSeeButton);
  w.host->invalidate();
}

// Reads the column's width from the last layout, so it has to run after a layout pass to see a new
// window size. It changes something only when the answer flips, so repeated calls at one width
// cost no redraw.
void fit_mouse_page(SettingsWindow& w) {
  if (!w.mouse) return;
  kit::UiTree& tree = w.ui.tree;
  const bool wanted = mouse_picture_fits(kit::node_at(tree, w.nodes.page_column).rect.width);
  const bool shown = kit::node_at(tree, w.mouse->picture).shown != 0;
  if (wanted == shown) return;
  kit::set_node_visible(tree, w.mouse->picture, wanted);
  w.host->invalidate();
}

// The old line is removed first, so at most one is shown; without a text that is all that happens.
// The node is checked for being live because it may have gone already, and the stored id is
// dropped in either case.
void show_mouse_status(SettingsWindow& w, std::optional<std::string> text) {
  MousePageState& page = *w.mouse;
  if (page.status && kit::node_live(w.ui.tree, *page.status)) kit::remove_ui_node(w.ui, *page.status);
  page.status.reset();
  if (text)
    page.status = mouse_page_detail::add_text(
        w, page.actions, std::move(*text), 14, 20,
        kit::NodeStyle{.width = page_parts::fit(), .height = page_parts::fit(), .max_size = {360, kit::kUnbounded}}, 0);
  mouse_page_detail::lay_out(w);
  w.host->invalidate();
}

}  // namespace velk::app
