/*
 * Turns the viewer's wishes for the system into Win32 calls on behalf of one window.
 * install_viewer_file_shell keeps the single shell object in g_shell and hands its raw pointer to
 * set_viewer_file_shell, so the object must live as long as that pointer is set. Paths pass
 * through windows_path_of before Windows sees them, and calls that can fail with a reason return
 * it as text. The context menu works differently: open_menu returns while the menu is still up,
 * and what the user does arrives later as kMsgMenuChoice messages posted to the window.
 */
#include "app/win/file_shell_win.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/command/file_commands.h"
#include "app/core/command/viewer_menu.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/process/worker_wakeups.h"
#include "app/core/win/system_paths_win32.h"
#include "app/ui/viewer/files/files.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/win/clipboard.h"
#include "kit/win/frame.h"
#include "kit/win/menu.h"

namespace velk::app {

namespace {

const WCHAR* wide(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

// Asks the system for the message of a code, then cuts the line break and spaces it ends with. A
// code without a message still gives something to show: 12345 becomes "Error 12345".
std::string last_error_text(DWORD code) {
  WCHAR* text = nullptr;
  // With ALLOCATE_BUFFER the buffer argument is the address of the pointer, hence the cast, and
  // the text must be freed with LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, since no
  // arguments are passed for them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<WCHAR*>(&text), 0, nullptr);
  std::string out;
  if (n && text) out = utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(text), n));
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "Error " + std::to_string(code);
  return out;
}

bool post_params(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  return PostMessageW(reinterpret_cast<HWND>(window), message, WPARAM(wparam), LPARAM(lparam)) != FALSE;
}

class Win32FileShell final : public FileShell {
 public:
  explicit Win32FileShell(HWND window) : window_(window) {}

  bool set_clipboard(std::vector<ClipBlock> blocks) override {
    // Registered on the first call and kept for the process; Windows gives every program the same
    // id for the same name.
    static const UINT png = RegisterClipboardFormatW(L"PNG");
    std::vector<kit::ClipboardItem> items;
    for (ClipBlock& b : blocks) {
      const UINT format = b.format == ClipFormat::UnicodeText ? CF_UNICODETEXT
                          : b.format == ClipFormat::Dib       ? CF_DIB
                                                              : png;
      // Only a failed PNG registration gives zero. Leaving here, before the clipboard is touched,
      // keeps its present content.
      if (format == 0) return false;
      items.push_back({format, std::move(b.bytes)});
    }
    return kit::set_clipboard(window_, std::move(items));
  }
  bool copy_file_list(const std::vector<std::string>& paths) override {
    std::vector<std::string> shown;
    for (const std::string& p : paths) shown.push_back(shown_path(p));
    return kit::clipboard_file_list(window_, shown);
  }
  // Windows' own separators: a page path may join its folder with "/".
  std::string shown_path(std::string_view path) override {
    std::string out = utf16_to_utf8(windows_path_of(path));
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
  }
  Result<void, std::string> reveal(std::string_view path) override {
    const std::vector<std::string> paths{shown_path(path)};
    if (!kit::reveal_in_explorer(paths)) return Err(std::string("File Explorer refused the path"));
    return {};
  }
  // The one argument quoted the way the C runtime splits it; never a shell
  // string, so nothing in the path can add arguments or commands.
  Result<void, std::string> start_program(std::string_view program, std::string_view argument) override {
    // The program's path is given twice: alone as the application name, so Windows need not guess
    // where it ends in the command line, and quoted as the first argument, as C programs expect.
    const std::u16string app = windows_path_of(program);
    const std::string line = quote_command_argument(utf16_to_utf8(app)) + " " +
                             quote_command_argument(shown_path(argument));
    // CreateProcessW may write into the command line, so it gets a buffer of its own rather than a
    // constant string.
    std::u16string command = utf8_to_utf16(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(wide(app), reinterpret_cast<WCHAR*>(command.data()), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
      return Err(last_error_text(GetLastError()));
    // Closing the handles does not end the program; it runs on by itself and nothing here waits
    // for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
  }
  Result<void, std::string> open_web_address(std::string_view address) override {
    const std::u16string wide_address = utf8_to_utf16(address);
    const HINSTANCE done = ShellExecuteW(nullptr, L"open", reinterpret_cast<const WCHAR*>(wide_address.c_str()),
                                         nullptr, nullptr, SW_SHOWNORMAL);
    // The returned HINSTANCE is only a number here: above 32 means success.
    if (reinterpret_cast<INT_PTR>(done) <= 32) return Err(last_error_text(GetLastError()));
    return {};
  }
  Result<void, std::string> set_wallpaper(std::string_view path) override {
    // A named, writable copy, because the call takes a non-const pointer. The flags store the
    // choice in the user's profile and tell the other windows of it.
    std::u16string file = windows_path_of(path);
    if (!SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, file.data(), SPIF_UPDATEINIFILE | SPIF_SENDCHANGE))
      return Err(last_error_text(GetLastError()));
    return {};
  }
  std::string system_temp_folder() override { return os::temp_dir(); }
  bool open_menu(std::vector<kit::MenuEntry> items, int32_t x, int32_t y, float dpi, bool keyboard) override {
    // The position comes in pixels and the menu takes units of 96 dpi: at 144 dpi the scale is
    // 1.5, so x = 300 becomes 200.
    const float scale = dpi / 96.0f;
    kit::MenuOpening opening;
    opening.title = std::string(app_msg_text(AppMsg::MenuMenu));
    opening.entries = std::move(items);
    opening.x = float(x) / scale;
    opening.y = float(y) / scale;
    opening.keyboard = keyboard;
    kit::MenuPlacing placing;
    placing.owner = window_;
    placing.scale = scale;
    placing.class_name = L"VelkView.Menu";
    const PostCallback to{reinterpret_cast<uintptr_t>(window_), kMsgMenuChoice, post_params};
    // The receiver outlives this call; it reads whether the menu still opens.
    auto opening_now = std::make_shared<bool>(true);
    auto closed_at_once = std::make_shared<bool>(false);
    // An entry whose value names no viewer command is still reported, with the command left at its
    // default. The flags are shared pointers because the receiver may run long after this
    // function's locals are gone.
    kit::open_menu(std::move(opening), placing, [to, closed_at_once, opening_now](const kit::MenuEvent& e) {
      MenuChoice choice;
      switch (e.kind) {
        case kit::MenuEvent::Kind::Chosen:
          choice.tag = MenuChoice::Chosen;
          if (auto c = e.value ? viewer_menu_command(*e.value) : std::nullopt) choice.command = uint8_t(*c);
          break;
        case kit::MenuEvent::Kind::Hot:
          choice.tag = MenuChoice::Highlighted;
          if (auto c = e.value ? viewer_menu_command(*e.value) : std::nullopt) choice.command = uint8_t(*c);
          break;
        case kit::MenuEvent::Kind::Closed:
          // A menu that could not be drawn closes inside open_menu: no menu.
          if (*opening_now) {
            *closed_at_once = true;
            return;
          }
          choice.tag = MenuChoice::Closed;
          break;
        default: return;
      }
      post_menu_choice(to, choice);
    });
    *opening_now = false;
    // A close during the call sets the flag instead of posting, so the caller learns of it from
    // this result and gets no Closed message as well.
    return !*closed_at_once && kit::probe_open_menu().has_value();
  }

 private:
  HWND window_;
};

std::unique_ptr<Win32FileShell> g_shell;

}  // namespace

// The viewer's pointer is cleared before the old shell is destroyed, and set again only once the
// new one exists, so it does not point at a dead object in between.
void install_viewer_file_shell(HWND window) {
  set_viewer_file_shell(nullptr);
  g_shell.reset();
  if (!window) return;
  g_shell = std::make_unique<Win32FileShell>(window);
  set_viewer_file_shell(g_shell.get());
}

}  // namespace velk::app
