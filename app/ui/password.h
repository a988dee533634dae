// The archive password prompt's tree: the padlock badge beside the title and
// the archive's name, the masked field with its label and error line, and
// Cancel beside Open, which is enabled only while the field holds text.
// UI thread.
#pragma once

#include <functional>
#include <string_view>

#include "kit/core/secret.h"
#include "kit/core/ui_window.h"

namespace velk::app {

struct PasswordPromptNodes {
  kit::NodeId badge, title, name, field, error, cancel, open;
};

// Builds the view; the field asks for the keyboard focus.
PasswordPromptNodes password_prompt_view(kit::NewUiTree& dialog, std::string_view name, bool wrong);

// Each change of the field's text enables Open while it holds text; Open
// and Enter in the field call `submit` with a non-empty text only; Cancel
// calls `cancel`.
void bind_password_prompt(kit::UiWindow& window, const PasswordPromptNodes& nodes,
                          std::function<void(Secret)> submit, std::function<void()> cancel);

}  // namespace velk::app
