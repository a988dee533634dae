// Builders the program's windows use for common groups of nodes: the
// overlay's shaded text panel, a box the pointer passes through, the answer
// buttons of the modal dialogs, and the expansion of extension groups.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/dialog_closer.h"
#include "kit/core/ui_window.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {

// What an answer button touches: the dialog's answer byte, which its opener
// reads after the window has closed (a dialog starts it at the value a close
// without an answer leaves), and how the dialog closes.
struct DialogAnswerState {
  std::shared_ptr<uint8_t> answer = std::make_shared<uint8_t>(0);
  std::shared_ptr<DialogCloser> closer;
};

inline constexpr float kAnswerButtonMinWidth = 96;

// A shaded panel of centred lines in the fixed light text colour, sized to
// its content plus the paddings.
kit::NodeId add_text_panel(kit::UiWindow& window, kit::NodeId parent, float radius, float alpha,
                           std::span<const std::string> lines, float font_size, float h, float v, float line_height);

// A layout box with the given container style that hit tests pass through.
kit::NodeId add_pointer_transparent_box(kit::UiWindow& window, kit::NodeId parent, const kit::ContainerLayout& layout);

// A button sized to its label, at least 96 DIP wide.
kit::NodeId add_dialog_button(kit::UiWindow& dialog, kit::NodeId parent, std::string_view label,
                              kit::ButtonStyle look);
// The same, its click storing `answer` and closing the dialog.
kit::NodeId add_dialog_answer_button(kit::UiWindow& dialog, kit::NodeId parent, std::string_view label,
                                     kit::ButtonStyle look, uint8_t answer, std::shared_ptr<DialogAnswerState> state);

// Binds the click of `node` to storing `answer` and closing the dialog; a
// binding for the same node replaces the earlier one.
void bind_dialog_answer(kit::UiWindow& dialog, kit::NodeId node, uint8_t answer,
                        std::shared_ptr<DialogAnswerState> state);

// Each name and, when a group holds it, the whole first such group, in
// order and without repeats. The views borrow from the inputs.
std::vector<std::string_view> expand_extension_groups(std::span<const std::vector<std::string>> groups,
                                                      std::span<const std::string> names);

}  // namespace velk::app
