/*
 * Builds the password prompt's nodes and, in a separate step, connects their events.
 * password_prompt_view adds the parts to the dialog and returns their ids; bind_password_prompt
 * takes those ids and routes both Enter in the field and a click on Open to one submit callback.
 * Each of these paths stops an empty text by itself.
 */
#include "app/ui/password.h"

#include <memory>
#include <string>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/ui/window_builders.h"
#include "app/ui/window_closures.h"
#include "app/ui/window_widgets.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {

namespace password_detail {

// The height serves as line height and as fixed node height, so the line takes the same room when
// its text is empty.
kit::NodeId add_text(kit::UiWindow& w, kit::NodeId parent, std::string text, float size, kit::LabelColor color,
                     float height, std::array<float, 4> margins, bool semibold = false) {
  kit::Label label;
  label.text = std::move(text);
  label.font.size = size;
  label.font.weight = semibold ? 1 : 0;
  label.line_height = height;
  label.color = static_cast<uint8_t>(color);
  const kit::NodeRef ref = kit::node_fill_width_fixed_height(kit::add_widget_child(w, parent, std::move(label)), height);
  return kit::node_set_margins(ref, margins).id;
}

std::string text_of(AppMsg id) { return std::string(app_msg_text(id)); }

// Returns a pointer into the live widget, not a copy, so use it before the field changes or is
// removed. Null means the node holds another kind of widget; the node itself must exist and have
// one.
const Secret* field_text(const kit::UiWindow& w, kit::NodeId field) {
  const kit::Widget& widget = *kit::node_at(w.tree, field).widget;
  if (widget.type_id() != kit::type_id_of<kit::TextInput>()) return nullptr;
  return &static_cast<const kit::TextInput&>(widget).box.text;
}

}  // namespace password_detail

PasswordPromptNodes password_prompt_view(kit::NewUiTree& dialog, std::string_view name, bool wrong) {
  kit::UiWindow& w = dialog.window;
  PasswordPromptNodes n;
  const kit::NodeId row = kit::node_fill_width(kit::add_fit_child(w, dialog.body)).id;
  kit::node_at(w.tree, row).layout =
      kit::ContainerLayout{.gap = 16, .align_items = kit::Align::Start, .direction = kit::Direction::Row};
  AccentBadge badge;
  badge.glyph = BadgeGlyph::Padlock;
  n.badge = kit::node_fixed_size(kit::add_widget_child(w, row, badge), 44, 44).id;
  const kit::NodeId column = kit::node_fill_width_weight(kit::add_fit_child(w, row), 1, kit::SizeKind::Fit).id;
  kit::node_at(w.tree, column).layout =
      kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  n.title = password_detail::add_text(w, column, password_detail::text_of(AppMsg::PasswordTitle), 18,
                                      kit::LabelColor::Text, 24, {0, 1, 0, 0}, true);
  n.name = password_detail::add_text(w, column, std::string(name), 14, kit::LabelColor::Secondary, 20, {0, 2, 0, 0});

  password_detail::add_text(w, dialog.body, password_detail::text_of(AppMsg::PasswordLabel), 14,
                            kit::LabelColor::Secondary, 20, {0, 19, 0, 0});
  kit::TextInput input = kit::password_input_new(password_detail::text_of(AppMsg::PasswordPlaceholder));
  input.font_size = 14;
  n.field = kit::add_text_input(w.tree, dialog.body, kit::Rect{}, std::move(input));
  kit::node_set_margins(kit::node_fill_width_fixed_height(kit::NodeRef{w, n.field}, 36), {0, 6, 0, 0});
  // This line is added even when there is nothing to report, with an empty text at its full height
  // of 20, so the layout is the same in both cases.
  n.error =
      password_detail::add_text(w, dialog.body, wrong ? password_detail::text_of(AppMsg::PasswordWrong) : std::string(),
                                14, kit::LabelColor::Error, 20, {0, 6, 0, 0});

  n.cancel =
      add_dialog_button(w, dialog.buttons, password_detail::text_of(AppMsg::PasswordCancel), kit::ButtonStyle::Outline);
  n.open =
      add_dialog_button(w, dialog.buttons, password_detail::text_of(AppMsg::PasswordOpen), kit::ButtonStyle::Accent);
  // The field starts empty, so Open starts disabled; the TextChanged handler in
  // bind_password_prompt is what enables it.
  kit::set_node_enabled(w.tree, n.open, false);
  w.focus_request = kit::EventContext::FocusRequest{n.field};
  return n;
}

void bind_password_prompt(kit::UiWindow& window, const PasswordPromptNodes& nodes, std::function<void(Secret)> submit,
                          std::function<void()> cancel) {
  const kit::NodeId open = nodes.open, field = nodes.field;
  // The field's and the button's handlers both need the callback, so they share one copy. It must
  // hold a function, as it is called without a check; `cancel` may be empty.
  auto send = std::make_shared<std::function<void(Secret)>>(std::move(submit));
  bind_closure<kit::TextChanged>(window, field, [open](kit::UiWindow& w, kit::NodeId, kit::TextChanged& m) {
    kit::set_node_enabled(w.tree, open, !m.text.empty());
    w.tree.needs_paint = 1;
  });
  // Enter does not pass through the Open button, so the button's disabled state has no effect here
  // and the text is tested again.
  bind_closure<kit::TextSubmitted>(window, field, [send](kit::UiWindow&, kit::NodeId, kit::TextSubmitted& m) {
    if (!m.text.empty()) (*send)(std::move(m.text));
  });
  // A click carries no text, so the field is read at that moment. A copy is sent and the field
  // keeps its text, whereas Enter moves the text out of its message.
  bind_closure<kit::Clicked>(window, open, [send, field](kit::UiWindow& w, kit::NodeId, kit::Clicked&) {
    const Secret* text = password_detail::field_text(w, field);
    if (text && !text->empty()) (*send)(Secret(*text));
  });
  bind_closure<kit::Clicked>(window, nodes.cancel,
                             [cancel = std::move(cancel)](kit::UiWindow&, kit::NodeId, kit::Clicked&) {
                               if (cancel) cancel();
                             });
}

}  // namespace velk::app
