/*
 * Alternates between opening the book and asking for a password, and works out where dialogs go.
 * The loop reaches the window and the archive only through the seams, and carries two things from
 * round to round: the current path and whether the last password was refused. Each round opens the
 * path without a typed password first, and prompts only for a password problem. The dpi and
 * placement functions are plain arithmetic and share no state with the loop.
 */
#include "app/core/book/password_prompt.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/ellipsize_middle.h"

namespace velk::app {

std::string prompt_shown_name(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  // Trailing separators are gone by now, so "books/a/" yields "a" and not an empty name; with no
  // separator left the whole path is the name.
  const size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return ellipsize_middle(name, 48);
}

PromptLoopResult run_password_prompt_loop(std::string path, const PasswordPromptSeams& seams) {
  bool retry = false;
  for (;;) {
    Result<OpenedBook, BookOpenError> opened = seams.open(path);
    if (opened) return PromptOpened{std::move(opened).value(), std::move(path)};
    if (!opened.error().password_problem) return PromptFailed{std::move(opened.error().message)};

    Result<PromptAnswer, std::string> answer = seams.run_prompt(PromptShow{prompt_shown_name(path), retry});
    // A prompt that cannot be made is a failure, not a cancel.
    if (!answer) return PromptFailed{std::move(answer.error())};
    if (answer->has_value()) {
      PasswordOutcome outcome = seams.open_with_password(path, **answer);
      // The typed password is released here, before the outcome is acted on, so it does not live
      // on through another prompt.
      answer->reset();
      switch (outcome.kind) {
        case PasswordOutcome::Kind::Opened: return PromptOpened{std::move(outcome.book), std::move(path)};
        // This continues the outer loop: the hand-off check below is skipped and the same path is
        // opened again before the next prompt.
        case PasswordOutcome::Kind::Rejected: retry = true; continue;
        case PasswordOutcome::Kind::Failed: return PromptFailed{std::move(outcome.message)};
      }
    }
    // Reached only when the prompt gave no password. The new path starts with retry off, because
    // the refusal belonged to the former archive.
    if (std::optional<std::string> handed = seams.take_handoff_path ? seams.take_handoff_path() : std::nullopt) {
      path = std::move(*handed);
      retry = false;
      continue;
    }
    if (seams.wait_delegate_handoff) seams.wait_delegate_handoff();
    return PromptCancelled{};
  }
}

uint32_t password_prompt_dpi(uint32_t system_dpi, uint32_t ui_scale) {
  // The product is taken in 64 bits so that it cannot overflow; 144 at 125 percent gives 180.
  return std::max<uint32_t>(96, uint32_t(uint64_t(system_dpi) * ui_scale / 100));
}

int32_t prompt_pixels(double dip, uint32_t dpi) { return int32_t(std::lround(dip * dpi / 96.0)); }

uint32_t dialog_dpi(uint32_t window_dpi, uint32_t ui_scale) {
  // The inner floor comes before the scaling: a window dpi of 0 at 150 percent gives 144.
  return std::max<uint32_t>(uint32_t(uint64_t(std::max<uint32_t>(window_dpi, 96)) * ui_scale / 100), 96);
}

PromptRect place_dialog(int32_t cx, int32_t cy, std::optional<WorkRect> work, int32_t width, int32_t height) {
  PromptRect r{cx - width / 2, cy - height / 2, width, height};
  if (work) {
    // The left edge is applied last and so wins: a width of 1000 in a work area from 0 to 800
    // gives min(x, -200), then max(0, -200) = 0.
    r.x = std::max(work->left, std::min(r.x, work->right - width));
    r.y = std::max(work->top, std::min(r.y, work->bottom - height));
  }
  return r;
}

PromptRect place_password_prompt(int32_t screen_width, int32_t screen_height, std::optional<WorkRect> work,
                                 int32_t width, int32_t height) {
  return place_dialog(screen_width / 2, screen_height / 2, work, width, height);
}

}  // namespace velk::app
