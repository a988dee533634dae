#include "app/win/password_prompt_win.h"

#include <windows.h>
#include <dwmapi.h>

#include <memory>
#include <optional>

#include "app/core/app_messages.h"
#include "image/win/com_thread.h"
#include "kit/core/utf.h"
#include "kit/win/win_compat.h"

namespace velk::app {
namespace {

constexpr int kEditId = 101;

// The prompt's result cell: done, and the password when confirmed.
struct PromptCell {
  bool done = false;
  std::optional<archive::Secret> password;
  HWND window = nullptr;
  HWND edit = nullptr;
  HFONT font = nullptr;
};

PromptCell*& current_prompt() {
  thread_local PromptCell* cell = nullptr;
  return cell;
}

std::u16string wide(std::string_view text) { return utf8_to_utf16(text); }
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

void finish(PromptCell& cell, bool confirmed) {
  if (cell.done) return;
  if (confirmed && cell.edit) {
    const int length = GetWindowTextLengthW(cell.edit);
    std::u16string typed(size_t(length) + 1, u'\0');
    const int got = GetWindowTextW(cell.edit, reinterpret_cast<WCHAR*>(typed.data()), length + 1);
    typed.resize(size_t(got > 0 ? got : 0));
    std::string utf8 = utf16_to_utf8(typed);
    cell.password = archive::Secret(std::string_view(utf8));
    std::fill(utf8.begin(), utf8.end(), '\0');
    std::fill(typed.begin(), typed.end(), u'\0');
    SetWindowTextW(cell.edit, L"");
  }
  cell.done = true;
  if (cell.window && IsWindow(cell.window)) DestroyWindow(cell.window);
}

LRESULT CALLBACK prompt_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  PromptCell* cell = current_prompt();
  switch (message) {
    case WM_COMMAND:
      if (cell && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        finish(*cell, LOWORD(wparam) == IDOK);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (cell) finish(*cell, false);
      return 0;
    case WM_DESTROY:
      if (cell) {
        cell->done = true;
        cell->window = nullptr;
        cell->edit = nullptr;
      }
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

std::string system_error_text() {
  const DWORD code = GetLastError();
  return image::windows_error_text(code ? HRESULT_FROM_WIN32(code) : E_FAIL);
}

}  // namespace

void close_startup_password_prompt() {
  if (PromptCell* cell = current_prompt()) finish(*cell, false);
}

Result<PromptAnswer, std::string> run_startup_password_prompt(const PromptShow& show, uint32_t ui_scale,
                                                              bool light_theme) {
  const uint32_t dpi = password_prompt_dpi(GetDpiForSystem(), ui_scale);
  const int32_t width = prompt_pixels(kPromptWidthDip, dpi);
  const int32_t height = prompt_pixels(kPromptStandInHeightDip, dpi);
  const int32_t cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
  std::optional<WorkRect> work;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (HMONITOR monitor = MonitorFromPoint(POINT{cx, cy}, MONITOR_DEFAULTTONEAREST);
      monitor && GetMonitorInfoW(monitor, &info))
    work = WorkRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  const PromptRect r =
      place_password_prompt(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), work, width, height);

  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS | CS_DROPSHADOW;
  wc.lpfnWndProc = prompt_wnd_proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  wc.lpszClassName = L"VelkView.Password";
  if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return Err(system_error_text());

  auto cell = std::make_unique<PromptCell>();
  current_prompt() = cell.get();
  struct Clear {
    ~Clear() { current_prompt() = nullptr; }
  } clear;

  const std::u16string title = wide(app_msg_text(AppMsg::PasswordPasswordVelkview));
  HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_APPWINDOW, L"VelkView.Password", w(title), WS_POPUP, r.x, r.y,
                                r.width, r.height, nullptr, nullptr, module, nullptr);
  if (!window) return Err(system_error_text());
  cell->window = window;
  const DWORD round = 2;  // DWMWCP_ROUND
  (void)DwmSetWindowAttribute(window, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &round, sizeof(round));
  const BOOL dark = light_theme ? FALSE : TRUE;
  (void)DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));

  auto px = [dpi](double dip) { return prompt_pixels(dip, dpi); };
  cell->font = CreateFontW(-px(14), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
  const std::u16string heading = wide(show.retry ? app_msg_text(AppMsg::PasswordWrong)
                                                 : app_msg_text(AppMsg::PasswordTitle));
  const std::u16string name = wide(show.name);
  const std::u16string open = wide(app_msg_text(AppMsg::PasswordOpen));
  const std::u16string cancel = wide(app_msg_text(AppMsg::PasswordCancel));
  const int32_t margin = px(20), inner = r.width - 2 * margin;
  HWND controls[] = {
      CreateWindowExW(0, L"STATIC", w(heading), WS_CHILD | WS_VISIBLE, margin, px(16), inner, px(22), window,
                      nullptr, module, nullptr),
      CreateWindowExW(0, L"STATIC", w(name), WS_CHILD | WS_VISIBLE | SS_ENDELLIPSIS, margin, px(42), inner, px(22),
                      window, nullptr, module, nullptr),
      cell->edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, margin, px(74),
                                   inner, px(28), window, HMENU(INT_PTR(kEditId)), module, nullptr),
      CreateWindowExW(0, L"BUTTON", w(open), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                      r.width - margin - px(208), px(124), px(100), px(32), window, HMENU(INT_PTR(IDOK)), module,
                      nullptr),
      CreateWindowExW(0, L"BUTTON", w(cancel), WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.width - margin - px(100),
                      px(124), px(100), px(32), window, HMENU(INT_PTR(IDCANCEL)), module, nullptr),
  };
  for (HWND control : controls)
    if (control && cell->font) SendMessageW(control, WM_SETFONT, WPARAM(cell->font), TRUE);
  if (!cell->edit) {
    const std::string error = system_error_text();
    DestroyWindow(window);
    DeleteObject(cell->font);
    return Err(error);
  }

  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  (void)SetFocus(cell->edit);

  MSG msg;
  while (!cell->done) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));  // the main loop sees it too
      finish(*cell, false);
      break;
    }
    if (got < 0) break;
    // Enter confirms and Escape cancels from any of the prompt's controls.
    if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE) &&
        (msg.hwnd == window || IsChild(window, msg.hwnd))) {
      finish(*cell, msg.wParam == VK_RETURN);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (cell->window && IsWindow(cell->window)) DestroyWindow(cell->window);
  if (cell->font) DeleteObject(cell->font);
  if (cell->password) return PromptAnswer(std::move(*cell->password));
  return PromptAnswer{};
}

}  // namespace velk::app
