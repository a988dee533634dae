/*
 * Connects widget messages to what the program does with them, in two ways. The recording
 * functions give `bind_append` a small lambda that turns the message into a record, added to the
 * end of a list shared with the caller; the rest act during the delivery itself, by calling back,
 * setting a shared value or closing a dialog. Where one function binds several closures, it copies
 * the shared argument into the earlier ones and moves it only into the last, since moving it
 * sooner would leave the later ones with an empty one.
 */
#include "app/ui/window_closures.h"

namespace velk::app {

using kit::Clicked;
using kit::NodeId;
using kit::UiWindow;

// The index is a menu position, so the menu's order and these cases must change together: index 3
// and everything above it share form 7. Item 0 makes the same command as the log view's clear
// request.
uint8_t console_selector_form(uint64_t selector) {
  switch (selector) {
    case 0:
      return 4;
    case 1:
      return 3;
    case 2:
      return 5;
    default:
      return 7;
  }
}

void bind_overlay_button(UiWindow& window, NodeId node, OverlayEvents events, uint8_t code) {
  bind_append<Clicked>(window, node, std::move(events),
                       [code](Clicked&) { return OverlayEvent{OverlayButtonEvent{code}}; });
}

// Shares its record type with the page slider, so a reader must check `form` first: with 2, `code`
// counts and `position` is empty.
void bind_bottom_bar_button(UiWindow& window, NodeId node, OverlayEvents events, uint8_t code) {
  bind_append<Clicked>(window, node, std::move(events),
                       [code](Clicked&) { return OverlayEvent{OverlayBottomBarEvent{.form = 2, .code = code}}; });
}

void bind_info_button(UiWindow& window, NodeId node, OverlayEvents events, Value128 value) {
  bind_append<Clicked>(window, node, std::move(events),
                       [value](Clicked&) { return OverlayEvent{OverlayInfoEvent{value}}; });
}

// Listens for another message type than `bind_info_button`, so both can be bound to one node
// without replacing each other.
void bind_info_action(UiWindow& window, NodeId node, OverlayEvents events, Value128 value) {
  bind_append<InfoPanelAction>(window, node, std::move(events),
                               [value](InfoPanelAction&) { return OverlayEvent{OverlayInfoEvent{value}}; });
}

// The visitor has one overload per alternative, so a new message form does not compile until it
// gets one here. Fields a form lacks keep their defaults: form 2 fills only `bytes`.
OverlayContainerEvent copy_container_message(const ContainerMessage& message) {
  struct Copy {
    OverlayContainerEvent operator()(const ContainerItems& m) const {
      return {.form = 0, .value = m.value, .items = {m.items.begin(), m.items.end()}, .a = m.a, .b = m.b};
    }
    OverlayContainerEvent operator()(const ContainerEntry& m) const {
      return {.form = 1, .value = m.value, .a = m.a, .b = m.b, .bytes = std::string(m.bytes)};
    }
    OverlayContainerEvent operator()(const ContainerBytes& m) const {
      return {.form = 2, .bytes = std::string(m.bytes)};
    }
  };
  return std::visit(Copy{}, message);
}

void bind_overlay_container(UiWindow& window, NodeId node, OverlayEvents events) {
  bind_append<ContainerMessage>(window, node, std::move(events),
                                [](ContainerMessage& m) { return OverlayEvent{copy_container_message(m)}; });
}

void bind_undo_button(UiWindow& window, NodeId node, OverlayEvents events) {
  bind_append<Clicked>(window, node, std::move(events), [](Clicked&) { return OverlayEvent{OverlayUndoEvent{}}; });
}

void bind_overlay_scroll_bar(UiWindow& window, NodeId node, OverlayEvents events) {
  bind_append<kit::ScrollHostScrollTo>(window, node, std::move(events), [](kit::ScrollHostScrollTo& m) {
    return OverlayEvent{OverlayScrollEvent{m.offset, m.axis}};
  });
}

void bind_page_slider(UiWindow& window, NodeId node, OverlayEvents events) {
  bind_append<kit::SliderPreview>(window, node, events, [](kit::SliderPreview& m) {
    return OverlayEvent{OverlayBottomBarEvent{.form = 0, .position = m.position}};
  });
  bind_append<kit::SliderCommit>(window, node, std::move(events), [](kit::SliderCommit& m) {
    return OverlayEvent{OverlayBottomBarEvent{.form = 3, .position = m.position}};
  });
}

// Messages are not merged: a press, three moves and a release leave five records, to be read in
// list order.
void bind_dock_splitter(UiWindow& window, NodeId node, OverlayEvents events) {
  bind_append<kit::SplitterDrag>(window, node, std::move(events), [](kit::SplitterDrag& m) {
    return OverlayEvent{OverlayDockEvent{m.path, m.id, m.phase, m.delta}};
  });
}

void bind_console_log_view(UiWindow& window, NodeId node, ConsoleCommands commands) {
  bind_console<kit::LogClearRequest>(window, node, commands,
                                     [](kit::LogClearRequest&) { return ConsoleCommand{.form = 4}; });
  bind_console<kit::LogMillisecondsToggled>(window, node, std::move(commands), [](kit::LogMillisecondsToggled& m) {
    return ConsoleCommand{.form = 10, .byte = uint8_t(m.shown)};
  });
}

void bind_console_selector(UiWindow& window, NodeId node, ConsoleCommands commands) {
  bind_console<kit::MenuItemChosen>(window, node, std::move(commands), [](kit::MenuItemChosen& m) {
    return ConsoleCommand{.form = console_selector_form(m.index)};
  });
}

void bind_console_filter(UiWindow& window, NodeId node, ConsoleCommands commands) {
  bind_console<kit::TextChanged>(window, node, std::move(commands), [](kit::TextChanged& m) {
    return ConsoleCommand{.form = 2, .text = std::string(m.text.view())};
  });
}

void bind_console_category(UiWindow& window, NodeId node, ConsoleCommands commands) {
  bind_console<kit::SelectChanged>(window, node, std::move(commands),
                                   [](kit::SelectChanged& m) { return ConsoleCommand{.form = 1, .value = m.index}; });
}

// The lambda returns its captured command by value, which copies it, so repeated clicks append
// equal commands.
void bind_console_button(UiWindow& window, NodeId node, ConsoleCommands commands, ConsoleCommand command) {
  bind_append<Clicked>(window, node, std::move(commands), [command = std::move(command)](Clicked&) { return command; });
}

// `toggled` runs during the message's delivery and must hold a target, since calling an empty
// `std::function` throws.
void bind_setting_toggle(UiWindow& window, NodeId node, uint32_t setting, SettingToggled toggled) {
  bind_closure<kit::ToggleChanged>(
      window, node,
      [setting, toggled = std::move(toggled)](UiWindow&, NodeId, kit::ToggleChanged& m) { toggled(setting, m.on); });
}

void bind_chooser_button(UiWindow& window, NodeId node, uint8_t answer, ChooserAnswer callback) {
  bind_closure<Clicked>(window, node, [answer, callback = std::move(callback)](UiWindow&, NodeId, Clicked&) {
    callback(answer, std::nullopt);
  });
}

// With a `ChoiceCellFrame` on the node, double-clicking entry 5 calls back twice: (0, 5) for the
// first click, then (1, 5) at the second press. The callback has to cope with answer 0 arriving
// first.
void bind_chooser_cell(UiWindow& window, NodeId node, uint64_t entry, ChooserAnswer callback) {
  bind_closure<Clicked>(window, node, [entry, callback](UiWindow&, NodeId, Clicked&) { callback(0, entry); });
  bind_closure<DoublePressed>(
      window, node, [entry, callback = std::move(callback)](UiWindow&, NodeId, DoublePressed&) { callback(1, entry); });
}

void bind_result_byte(UiWindow& window, NodeId node, std::shared_ptr<std::optional<uint8_t>> slot, uint8_t byte) {
  bind_closure<Clicked>(window, node, [slot = std::move(slot), byte](UiWindow&, NodeId, Clicked&) { *slot = byte; });
}

void bind_clicked_flag(UiWindow& window, NodeId node, std::shared_ptr<bool> flag) {
  bind_closure<Clicked>(window, node, [flag = std::move(flag)](UiWindow&, NodeId, Clicked&) { *flag = true; });
}

// `apply` answers 0, which is also what a default `DialogAnswerState` holds, so an opener that
// must tell it from a close without an answer has to start the byte at another value, such as 2.
void bind_unapplied_settings_answers(UiWindow& dialog, NodeId apply, NodeId discard, NodeId cancel,
                                     std::shared_ptr<DialogAnswerState> state) {
  bind_dialog_answer(dialog, apply, 0, state);
  bind_dialog_answer(dialog, discard, 1, state);
  bind_dialog_answer(dialog, cancel, 2, std::move(state));
}

void finish_delete_confirmation(DeleteConfirmation& dialog, bool confirm) {
  if (dialog.finished) return;
  // Set before the callback runs, so that another answer arriving while `result` or the close is
  // at work returns at the check above.
  dialog.finished = true;
  if (dialog.result) dialog.result(confirm, kit::confirm_dont_ask_again(confirm, dialog.options));
  if (dialog.closer) dialog.closer->close();
}

// The closures share one `DeleteConfirmation`: the check box only writes its option there, and the
// first button clicked passes it on.
void bind_delete_confirmation(UiWindow& window, NodeId confirm, NodeId cancel, std::optional<NodeId> dont_ask,
                              std::shared_ptr<DeleteConfirmation> dialog) {
  bind_closure<Clicked>(window, confirm,
                        [dialog](UiWindow&, NodeId, Clicked&) { finish_delete_confirmation(*dialog, true); });
  bind_closure<Clicked>(window, cancel,
                        [dialog](UiWindow&, NodeId, Clicked&) { finish_delete_confirmation(*dialog, false); });
  if (!dont_ask) return;
  // Two message types feed the same option, so the node may hold either a toggle or a check box.
  bind_closure<kit::ToggleChanged>(
      window, *dont_ask, [dialog](UiWindow&, NodeId, kit::ToggleChanged& m) { dialog->options.dont_ask_again = m.on; });
  // The kit's check box posts its new state as a bare bool.
  bind_closure<bool>(window, *dont_ask,
                     [dialog = std::move(dialog)](UiWindow&, NodeId, bool& on) { dialog->options.dont_ask_again = on; });
}

}  // namespace velk::app
