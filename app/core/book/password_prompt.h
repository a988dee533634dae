// The start-up password prompt, portable half: the loop that opens the
// start book, asks for its password and tries again, lets a hand-off
// replace the archive, or ends the run; and the prompt window's size and
// place. The window itself comes through the seams.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/core/book/page_source.h"
#include "app/core/book/password_store.h"
#include "archive/secret.h"
#include "kit/core/result.h"

namespace velk::app {

// What one prompt shows: the archive's shortened name and whether the last
// password was refused.
struct PromptShow {
  std::string name;
  bool retry = false;
};

// The prompt's answer: the password, or none when it was closed or
// cancelled. An error is the system's text when no prompt could be made.
using PromptAnswer = std::optional<archive::Secret>;

struct PasswordPromptSeams {
  std::function<Result<OpenedBook, BookOpenError>(std::string_view path)> open;
  std::function<PasswordOutcome(std::string_view path, const archive::Secret& password)> open_with_password;
  std::function<Result<PromptAnswer, std::string>(const PromptShow&)> run_prompt;
  // The path of a hand-off that arrived meanwhile; it is taken.
  std::function<std::optional<std::string>()> take_handoff_path;
  // A DelegateExecute hand-over in progress finishes first.
  std::function<void()> wait_delegate_handoff;
};

struct PromptOpened {
  OpenedBook book;
  std::string path;  // the path it opened, a handed-over one included
};
struct PromptFailed {
  std::string text;
};
struct PromptCancelled {};
using PromptLoopResult = std::variant<PromptOpened, PromptFailed, PromptCancelled>;

// Opens `path`, asking for a password as long as one is needed.
PromptLoopResult run_password_prompt_loop(std::string path, const PasswordPromptSeams& seams);

// The archive's last path component, at most 48 characters.
std::string prompt_shown_name(std::string_view path);

// max(96, system dpi x ui_scale / 100), integers.
uint32_t password_prompt_dpi(uint32_t system_dpi, uint32_t ui_scale);
// The small dialogs' effective dpi: max(max(dpi, 96) x ui_scale / 100, 96), integers.
uint32_t dialog_dpi(uint32_t window_dpi, uint32_t ui_scale);
// 420 DIP at the dpi, rounded.
inline constexpr double kPromptWidthDip = 420;
int32_t prompt_pixels(double dip, uint32_t dpi);

struct PromptRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PromptRect&, const PromptRect&) = default;
};
struct WorkRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// Centred on (cx, cy), then clamped into the work area when there is one
// (its top-left corner wins when the dialog is larger).
PromptRect place_dialog(int32_t cx, int32_t cy, std::optional<WorkRect> work, int32_t width, int32_t height);
// Centred on the screen, then clamped as above.
PromptRect place_password_prompt(int32_t screen_width, int32_t screen_height, std::optional<WorkRect> work,
                                 int32_t width, int32_t height);

}  // namespace velk::app
