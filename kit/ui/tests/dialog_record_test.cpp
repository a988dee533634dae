// A dialog tree built from the kit's widgets, driven by scripted input, and
// its recorded frame compared with the golden one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/event_handlers.h"
#include "kit/core/os.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_window.h"
#include "kit/ui/check_box.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/label.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace dialog_record_test {

// The tree under test and the state its handlers touch. Both handlers capture this, so a Dialog
// must stay at one address for as long as its window can dispatch messages.
struct Dialog {
  NewUiTree ui = new_ui_tree(96);
  test::TableMeasure measure;
  NodeId status, box, close;
  int activations = 0;

  Dialog() {
    UiWindow& w = ui.window;
    Label title;
    title.text = "Delete page";
    title.font = {.size = 18, .weight = 1};
    add_label_node(NodeRef{w, ui.body}, title, NodeStyle{});
    Label note;
    note.text = "The file goes to the recycle bin.";
    note.color = 1;
    note.line_limit = 0;
    add_label_node(NodeRef{w, ui.body}, note, NodeStyle{.margin = {0, 8, 0, 12}});
    CheckBox check;
    check.label = "Don't ask again";
    box = add_widget_child(w, ui.body, check).id;
    Label asking;
    asking.text = "Asking";
    status = node_fill_width(add_label_child(w, ui.body, asking)).id;
    IconButton button;
    button.icon = Icon::Trash;
    button.size = 32;
    close = add_widget_child(w, ui.buttons, button).id;

    // The id in status is read through this when the message arrives, so the handler looks the
    // label up in the tree at that time and rewrites its text in place.
    on_message<bool>(w, box, [this](UiWindow& win, NodeId, bool& on) {
      if (Label* l = node_widget_mut<Label>(win, status)) l->text = on ? "Not asking again" : "Asking";
    });
    set_message_handler(w, close, activated_type_id(),
                        std::make_shared<MessageHandler>([this](UiWindow&, NodeId, Payload&) { ++activations; }));
  }

  // One event at its target, then the posted messages to their handlers.
  void send(NodeId target, const WidgetEvent& e) {
    // Messages posted during delivery collect here and run after deliver_event returns, so a
    // handler changes the window once the widget has finished with the event. A message whose
    // target has no handler for its payload type is dropped.
    EventContext requests;
    deliver_event(ui.window.tree, target, e, requests);
    for (auto& m : requests.messages) {
      if (auto handler = message_handler(ui.window, m.target, m.payload.type())) (*handler)(ui.window, m.target, m.payload);
    }
  }
  void click(float x, float y) {
    const PointerOutcome out = press_at(ui.window.tree, x, y);
    ASSERT_TRUE(out.target);
    send(*out.target, WidgetEvent::pointer_down(x, y));
    send(*out.target, WidgetEvent::pointer(WidgetEventKind::PointerUp, x, y));
    ui.window.tree.captured.reset();  // the release ends the press's capture
    send(*out.target, WidgetEvent::simple(WidgetEventKind::Click));
  }
  Rect rect(NodeId id) { return node_layer_rect(ui.window.tree, id); }
};

TEST(DialogRecord, ScriptedInputDrawsTheGoldenFrame) {
  // The flag is set outside the dialog, so it has to be fixed before anything is laid out or
  // painted for the frame to be repeatable.
  set_theme_flag(0);
  Dialog d;
  UiWindow& w = d.ui.window;
  layout_ui_window(w, d.measure);

  // Click the check box's label, hover the icon button, Tab to it, press Enter.
  const Rect box = d.rect(d.box);
  d.click(box.x + 40, box.y + box.height / 2);
  EXPECT_TRUE(static_cast<CheckBox&>(*node_at(w.tree, d.box).widget).checked);
  const Rect close = d.rect(d.close);
  move_pointer(w.tree, close.x + 5, close.y + 5);
  update_hover_target(w.tree);
  w.focus_ring_visible = 1;
  w.window_active = 1;
  change_focus(w.tree, d.close);
  d.send(d.close, WidgetEvent::key({.key = kKeyEnter}, true));
  // The second Enter differs by one more true argument and must not activate the button again, so
  // two key events leave the count at 1.
  d.send(d.close, WidgetEvent::key({.key = kKeyEnter}, true, true));
  EXPECT_EQ(d.activations, 1);
  // The click changed the status text to "Not asking again", so the tree is laid out again before
  // it is painted.
  layout_ui_window(w, d.measure);

  const auto lines =
      test::recorded("VelkKit.Dialog.0", d.measure, [&](DrawContext& c) { paint_window(w, c); }, 1.5f);
  std::string golden;
  const auto root = os::environment_variable("VELK_SOURCE_DIR");
  ASSERT_TRUE(root) << "VELK_SOURCE_DIR is not set";
  auto bytes = os::read_file(*root + "/kit/ui/tests/golden/dialog.txt");
  ASSERT_TRUE(bytes) << "missing golden/dialog.txt";
  std::string raw;
  ASSERT_TRUE(test::read_record("VelkKit.Dialog.0", &raw));
  // The comparison is byte for byte, so a different line ending in the golden file fails it as
  // well.
  EXPECT_EQ(raw, std::string(bytes->begin(), bytes->end()));
}

}  // namespace dialog_record_test
}  // namespace velk::kit
