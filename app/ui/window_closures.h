// The closures the program's windows bind to their widgets' messages: some
// append a record to the window's pending list (the overlay's events, the
// console's commands), the others act at once (setting toggles, chooser and
// dialog answers). Each is bound per (node, message type); binding the same
// pair again replaces the earlier closure, and a message of another type
// leaves a closure untouched. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/ui/dialog_closer.h"
#include "app/ui/window_builders.h"
#include "app/ui/window_widgets.h"
#include "kit/core/ui_window.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/controls.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/log_view.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/text_input.h"
#include "kit/win/logic/dialog_rules.h"

namespace velk::app {

using Value128 = std::array<uint64_t, 2>;

// ---- the viewer overlay's pending events ----

// The message of the overlay's container widgets, in three forms. Its lists
// and byte strings are views into the widget's own state, valid only while
// the message is delivered; whoever keeps one copies them.
struct ContainerItems {  // form 0
  uint64_t value = 0;
  std::span<const uint64_t> items;
  uint32_t a = 0;
  uint32_t b = 0;
};
struct ContainerEntry {  // form 1
  uint32_t a = 0;
  uint64_t value = 0;
  std::string_view bytes;
  uint32_t b = 0;
};
struct ContainerBytes {  // form 2
  std::string_view bytes;
};
using ContainerMessage = std::variant<ContainerItems, ContainerEntry, ContainerBytes>;

// Posted by the info panel's own action widget.
struct InfoPanelAction {};

// Kinds 0 to 2: a copy of a container widget's message.
struct OverlayContainerEvent {
  uint8_t form = 0;  // 0, 1 or 2
  uint64_t value = 0;
  std::vector<uint64_t> items;
  uint32_t a = 0;
  uint32_t b = 0;
  std::string bytes;
};
struct OverlayScrollEvent {  // kind 4
  float offset = 0;
  uint8_t axis = 0;
};
struct OverlayUndoEvent {};  // kind 5
struct OverlayButtonEvent {  // kind 6
  uint8_t code = 0;
};
struct OverlayBottomBarEvent {  // kind 7
  uint8_t form = 0;             // 0 a slider position, 2 a button code, 3 a slider commit
  uint8_t code = 0;
  std::optional<uint64_t> position;
};
struct OverlayInfoEvent {  // kind 8
  Value128 value{};
};
struct OverlayDockEvent {  // kind 9: a dock split handle's drag
  std::vector<uint64_t> path;
  uint64_t divider = 0;
  uint32_t phase = 0;  // 0 press, 1 move, 2 release
  float delta = 0;
};
using OverlayEvent = std::variant<OverlayContainerEvent, OverlayScrollEvent, OverlayUndoEvent, OverlayButtonEvent,
                                  OverlayBottomBarEvent, OverlayInfoEvent, OverlayDockEvent>;
using OverlayEvents = std::shared_ptr<std::vector<OverlayEvent>>;

// ---- the console's pending commands ----

struct ConsoleCommand {
  uint8_t form = 0;    // 0 to 10
  uint8_t byte = 0;    // forms 0 and 10
  uint64_t value = 0;  // form 1
  std::string text;    // form 2
  friend bool operator==(const ConsoleCommand&, const ConsoleCommand&) = default;
};
using ConsoleCommands = std::shared_ptr<std::vector<ConsoleCommand>>;

// The console form a selector message asks for: 4, 3, 5, else 7.
uint8_t console_selector_form(uint64_t selector);

// ---- binding ----

// Binds `fn` to messages of type M reaching `node`.
template <class M, class Fn>
void bind_closure(kit::UiWindow& window, kit::NodeId node, Fn fn) {
  kit::on_message<M>(window, node,
                     std::function<void(kit::UiWindow&, kit::NodeId, M&)>(
                         [fn = std::move(fn)](kit::UiWindow& w, kit::NodeId n, M& m) mutable { fn(w, n, m); }));
}

// Binds messages of type M to appending `make(message)` to `list`.
template <class M, class List, class Make>
void bind_append(kit::UiWindow& window, kit::NodeId node, List list, Make make) {
  bind_closure<M>(window, node, [list = std::move(list), make = std::move(make)](kit::UiWindow&, kit::NodeId, M& m) {
    list->push_back(make(m));
  });
}

// Overlay bars: a button's click appends kind 6 with its code.
void bind_overlay_button(kit::UiWindow& window, kit::NodeId node, OverlayEvents events, uint8_t code);
// Bottom bar: a button's click appends kind 7, form 2, with its code.
void bind_bottom_bar_button(kit::UiWindow& window, kit::NodeId node, OverlayEvents events, uint8_t code);
// Info panel: a click appends kind 8 with the button's value.
void bind_info_button(kit::UiWindow& window, kit::NodeId node, OverlayEvents events, Value128 value);
// Undo bar: the Undo button's click appends kind 5.
void bind_undo_button(kit::UiWindow& window, kit::NodeId node, OverlayEvents events);

// Info panel: its own action message appends kind 8 with `value`.
void bind_info_action(kit::UiWindow& window, kit::NodeId node, OverlayEvents events, Value128 value);
// Overlay containers: their message appends a copy that owns its items and
// bytes, as kind 0, 1 or 2 after its form.
void bind_overlay_container(kit::UiWindow& window, kit::NodeId node, OverlayEvents events);
// The record a container message makes.
OverlayContainerEvent copy_container_message(const ContainerMessage& message);

// Overlay scroll bars: a bar host's scroll appends kind 4 with offset and axis.
void bind_overlay_scroll_bar(kit::UiWindow& window, kit::NodeId node, OverlayEvents events);
// Bottom bar: the page slider's preview appends kind 7 with the position,
// its commit kind 7, form 3, with the position or none.
void bind_page_slider(kit::UiWindow& window, kit::NodeId node, OverlayEvents events);

// Dock area: its split handles' drags append kind 9.
void bind_dock_splitter(kit::UiWindow& window, kit::NodeId node, OverlayEvents events);

// Console: the log view's clear request appends form 4, its milliseconds
// toggle form 10 with the new state.
void bind_console_log_view(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands);
// Console: a chosen menu item appends the selector's form.
void bind_console_selector(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands);
// Console: the filter field's text appends form 2 with a copy of the text.
void bind_console_filter(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands);
// Console: the category group's choice appends form 1 with its index.
void bind_console_category(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands);
// Console: a message of type M appends the command `make(message)` makes.
template <class M, class Make>
void bind_console(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands, Make make) {
  bind_append<M>(window, node, std::move(commands), std::move(make));
}

// Console: the list's plain message M (it carries nothing) appends form 6.
template <class M>
void bind_console_list(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands) {
  static_assert(std::is_empty_v<M>, "the list's plain message carries nothing");
  bind_console<M>(window, node, std::move(commands), [](M&) { return ConsoleCommand{.form = 6}; });
}

// Console: a command button's click appends a copy of `command`.
void bind_console_button(kit::UiWindow& window, kit::NodeId node, ConsoleCommands commands, ConsoleCommand command);

// Settings: a `Pill` toggle calls `toggled(setting, on)`.
using SettingToggled = std::function<void(uint32_t setting, bool on)>;
void bind_setting_toggle(kit::UiWindow& window, kit::NodeId node, uint32_t setting, SettingToggled toggled);

// Page chooser answers: 0 a cell's click, 1 its double-press, 2 and 3 the buttons.
using ChooserAnswer = std::function<void(uint8_t answer, std::optional<uint64_t> entry)>;
void bind_chooser_button(kit::UiWindow& window, kit::NodeId node, uint8_t answer, ChooserAnswer callback);
void bind_chooser_cell(kit::UiWindow& window, kit::NodeId node, uint64_t entry, ChooserAnswer callback);

// A command view's button writes its byte into the view's result slot.
void bind_result_byte(kit::UiWindow& window, kit::NodeId node, std::shared_ptr<std::optional<uint8_t>> slot,
                      uint8_t byte);
// The overlay's book and page names set the rebuild step's clicked flag.
void bind_clicked_flag(kit::UiWindow& window, kit::NodeId node, std::shared_ptr<bool> flag);

// The unapplied-settings prompt: `apply` answers 0, `discard` 1, `cancel` 2;
// each closes it.
void bind_unapplied_settings_answers(kit::UiWindow& dialog, kit::NodeId apply, kit::NodeId discard,
                                     kit::NodeId cancel, std::shared_ptr<DialogAnswerState> state);

// ---- the delete confirmation ----

struct DeleteConfirmation {
  // (confirmed, do not ask again)
  std::function<void(bool, bool)> result;
  std::shared_ptr<DialogCloser> closer;
  kit::ConfirmOptions options;  // the toggle's state and the two flags that keep asking
  bool finished = false;
};

// Only the first answer counts: it calls back, then closes the dialog.
void finish_delete_confirmation(DeleteConfirmation& dialog, bool confirm);
// The check box (none in the variants without one) records its state.
void bind_delete_confirmation(kit::UiWindow& window, kit::NodeId confirm, kit::NodeId cancel,
                              std::optional<kit::NodeId> dont_ask, std::shared_ptr<DeleteConfirmation> dialog);

}  // namespace velk::app
