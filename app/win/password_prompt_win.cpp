/*
 * Turns the password window's callback into a plain return value by running a message loop until
 * the answer is there. A quit or a failed read ends the wait early and gives an answer without a
 * password, unless one has come meanwhile.
 */
#include "app/win/password_prompt_win.h"

#include <windows.h>

#include <memory>
#include <optional>

#include "app/win/delegate.h"
#include "app/win/password_window.h"
#include "image/win/com_thread.h"
#include "kit/win/window_host.h"

namespace velk::app {

namespace {

// A last error of zero would read as success, so it becomes E_FAIL.
std::string system_error_text() {
  const DWORD code = GetLastError();
  return image::windows_error_text(code ? HRESULT_FROM_WIN32(code) : E_FAIL);
}

}  // namespace

void close_startup_password_prompt() { close_password_window(); }

Result<PromptAnswer, std::string> run_startup_password_prompt(const PromptShow& show, uint32_t ui_scale) {
  // Shared, because the window's callback may still run after this function has left. The outer
  // optional tells "not answered yet" from an answer without a password.
  auto answered = std::make_shared<std::optional<PromptAnswer>>();
  PasswordWindowRequest request;
  request.dpi = password_prompt_dpi(GetDpiForSystem(), ui_scale);
  request.name = show.name;
  request.wrong = show.retry;
  request.answer = [answered](std::optional<Secret> text) {
    *answered = PromptAnswer(std::move(text));
    // Wakes the waiting loop.
    PostMessageW(nullptr, WM_NULL, 0, 0);
  };
  HWND window = open_password_window(std::move(request));
  if (!window) return Err(system_error_text());
  publish_delegate_window(window);

  MSG msg;
  // GetMessageW handles sent messages without returning, so an answer given during one needs the
  // posted WM_NULL to get this condition tested again.
  while (!*answered) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));  // the main loop sees it too
      close_password_window();
      break;
    }
    if (got < 0) break;
    // The field's own menu takes its keys first, so its Escape closes only the menu.
    const std::shared_ptr<kit::ActiveMenu> menu = kit::active_menu();
    if (menu && menu->pre_translate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (*answered) return std::move(**answered);
  return PromptAnswer{};
}

}  // namespace velk::app
