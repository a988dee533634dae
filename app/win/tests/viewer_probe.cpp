// Asks the running viewer what it answers to a few messages, as a second
// process would: viewer_probe xbutton | syschar | close | forge. Prints the
// answer. "forge" sends and posts WM_APP+12 with a whole-record code and
// lParams that name no payload of the viewer, as any other process can.
// "client" prints the client size, "window" the window rectangle and
// "workarea" the primary work area, "topmost" 1 when the window is always
// on top; "origin" the client area's screen position, width and dpi;
// "tooltip" how many tooltips the viewer shows; "hwheel D" posts a
// horizontal wheel delta; "palette" the palette window's rectangle (left
// top width height), or "none"; "chars HEX..." sends the palette WM_CHAR
// for each UTF-16 unit given in hexadecimal (text the keyboard map lacks).
// rect (prints left top right bottom zoomed), maximize, size W H and place
// X Y W H (SetWindowPos) work in the viewer's own pixels. "wheel DELTA" posts a
// WM_MOUSEWHEEL over the client area's middle. "settingchange" broadcasts
// WM_SETTINGCHANGE ("ImmersiveColorSet") and waits for it to be handled.
// "chooser" prints the page chooser's rectangle and whether the viewer is
// enabled ("none" without one); "moveby DX DY" moves the viewer window;
// "menu" the viewer's open menu's top-left corner and height ("none"
// without one). "cursor" prints where the system has the pointer (x y).
// "environ" prints the viewer process's id ("pid N") and then its
// environment as it is now, read from its process parameters, a line each.
// "app N" sends WM_APP+N without a payload and answers once it was handled.
// "warmup" lets a viewer started with VELKVIEW_HOLD_TEXT_WARMUP go on with
// its text warm-up: 1, or 0 while the warm-up is not waiting yet.
// "nullwatch MS [STOP_FILE]" waits up to 30 s for the viewer window, then
// sends WM_NULL and "VelkView.Busy" every 100 ms until the window is gone, MS
// have passed or STOP_FILE exists, then prints the longest wait for an answer
// in ms, the answers counted, "gone" or "open", and the Busy answers given
// while a page was being decoded.
// "hand open|closed" prints the viewer's hand cursor as it draws it at the
// window's dpi, the way x_cursor.py reads the X server's cursor: width,
// height, hot spot x and y, then a digest and count of its opaque pixels.
// "settle [SECONDS]" waits until the viewer has nothing in hand (its
// "VelkView.Busy" answer is 0 for about 100 ms) and prints the last answer.
#include <windows.h>
#include <algorithm>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/win/logic/icon_rules.h"

namespace {

// FNV-1a over the opaque mask as '0' and '1' characters, row by row.
int print_hand(HWND viewer, bool closed) {
  const velk::kit::CursorLayout layout =
      velk::kit::cursor_layout(GetSystemMetricsForDpi(SM_CXCURSOR, GetDpiForWindow(viewer)));
  const std::vector<uint32_t> pixels = velk::kit::hand_cursor_pixels(closed, layout);
  unsigned long long h = 0xcbf29ce484222325ull;
  int opaque = 0;
  for (const uint32_t p : pixels) {
    const bool on = (p >> 24) != 0;
    opaque += on ? 1 : 0;
    h = (h ^ (on ? '1' : '0')) * 0x100000001b3ull;
  }
  std::printf("%d %d %d %d %016llx %d\n", int(layout.side), int(layout.side), int(layout.hot_spot), int(layout.hot_spot),
              h, opaque);
  return 0;
}

// The shown window of the class: left top width height, or "none".
int print_window_rect(const WCHAR* window_class) {
  const HWND window = FindWindowW(window_class, nullptr);
  RECT r{};
  if (!window || !IsWindowVisible(window) || !GetWindowRect(window, &r)) {
    std::printf("none\n");
    return 0;
  }
  std::printf("%ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top));
  return 0;
}

template <class T>
bool read_from(HANDLE process, const void* at, T& out) {
  SIZE_T got = 0;
  return ReadProcessMemory(process, at, &out, sizeof out, &got) && got == sizeof out;
}

// The process parameters up to the environment block's address (winternl.h
// shows only part of the structure; MinGW's has no Environment field).
struct ProcessParametersHead {
  BYTE before_environment[0x80];
  const WCHAR* Environment;
};

// The entries of another process's environment block, as UTF-8 lines.
int print_environment(HWND viewer) {
  DWORD id = 0;
  GetWindowThreadProcessId(viewer, &id);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!process) return 5;
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  ProcessParametersHead params{};
  const bool read = NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
                    read_from(process, basic.PebBaseAddress, peb) &&
                    read_from(process, peb.ProcessParameters, params) && params.Environment;
  if (!read) {
    CloseHandle(process);
    return 6;
  }
  // Read a unit at a time up to the block's closing pair of NULs.
  std::vector<WCHAR> block;
  for (const WCHAR* at = params.Environment;; ++at) {
    WCHAR c = 0;
    if (!read_from(process, at, c)) break;
    block.push_back(c);
    if (c == 0 && (block.size() == 1 || block[block.size() - 2] == 0)) break;
  }
  CloseHandle(process);
  std::printf("pid %lu\n", static_cast<unsigned long>(id));
  for (size_t i = 0; i < block.size() && block[i];) {
    const WCHAR* entry = &block[i];
    const int n = WideCharToMultiByte(CP_UTF8, 0, entry, -1, nullptr, 0, nullptr, nullptr);
    std::string text(size_t(n > 0 ? n : 1), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, entry, -1, text.data(), n, nullptr, nullptr);
    std::printf("%s\n", text.c_str());
    i += size_t(lstrlenW(entry)) + 1;
  }
  return 0;
}

// Waits until the viewer has nothing in hand: its "VelkView.Busy" answer 0
// for about 100 ms (input sent just before reaches the viewer first), at most
// SECONDS. 0 once idle, 1 when the time ran out, 4 when the viewer stopped
// answering; `bits` holds the last answer.
int settle_viewer(HWND viewer, int seconds, DWORD_PTR& bits) {
  const UINT busy = RegisterWindowMessageW(L"VelkView.Busy");
  const DWORD limit = GetTickCount() + DWORD(1000 * seconds);
  constexpr int kIdleAnswers = 6;
  bits = 0;
  int idle = 0;
  while (idle < kIdleAnswers && int32_t(GetTickCount() - limit) < 0) {
    if (!SendMessageTimeoutW(viewer, busy, 0, 0, SMTO_ABORTIFHUNG, 10000, &bits)) return 4;
    idle = bits == 0 ? idle + 1 : 0;
    if (idle < kIdleAnswers) Sleep(20);
  }
  return idle == kIdleAnswers ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!std::strcmp(argv[1], "workarea")) {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return 4;
    std::printf("%ld %ld\n", long(work.right - work.left), long(work.bottom - work.top));
    return 0;
  }
  if (!std::strcmp(argv[1], "warmup")) {
    HANDLE go = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"VelkViewTextWarmupGo");
    const bool set = go && SetEvent(go);
    if (go) CloseHandle(go);
    std::printf("%d\n", set ? 1 : 0);
    return 0;
  }
  // Rectangles in the viewer's own pixels for the commands that move it.
  if (!std::strcmp(argv[1], "rect") || !std::strcmp(argv[1], "maximize") || !std::strcmp(argv[1], "size") ||
      !std::strcmp(argv[1], "origin") || !std::strcmp(argv[1], "tooltip") || !std::strcmp(argv[1], "palette") ||
      !std::strcmp(argv[1], "chooser") || !std::strcmp(argv[1], "moveby") ||
      !std::strcmp(argv[1], "place") || !std::strcmp(argv[1], "menu") || !std::strcmp(argv[1], "cursor") ||
      !std::strcmp(argv[1], "settings") || !std::strcmp(argv[1], "settingsframe") ||
      !std::strcmp(argv[1], "unapplied"))
    SetProcessDPIAware();
  if (!std::strcmp(argv[1], "cursor")) {
    POINT p{};
    if (!GetCursorPos(&p)) return 4;
    std::printf("%ld %ld\n", long(p.x), long(p.y));
    return 0;
  }
  // "settings": the settings window's client origin on the screen, its
  // client size and 1 when it has the foreground ("none" without one);
  // "settingsframe": its window rectangle (left top width height);
  // "unapplied": its unapplied-changes prompt's rectangle (left top width
  // height) while it shows ("none" without).
  if (!std::strcmp(argv[1], "settings")) {
    const HWND settings = FindWindowW(L"VelkView.SettingsWindow", nullptr);
    POINT p{0, 0};
    RECT r{};
    if (!settings || !IsWindowVisible(settings) || !ClientToScreen(settings, &p) || !GetClientRect(settings, &r)) {
      std::printf("none\n");
      return 0;
    }
    std::printf("%ld %ld %ld %ld %d\n", long(p.x), long(p.y), long(r.right), long(r.bottom),
                GetForegroundWindow() == settings ? 1 : 0);
    return 0;
  }
  if (!std::strcmp(argv[1], "settingsframe")) return print_window_rect(L"VelkView.SettingsWindow");
  if (!std::strcmp(argv[1], "unapplied")) return print_window_rect(L"VelkView.Unapplied");
  HWND viewer = FindWindowW(L"VelkView.Viewer", nullptr);
  if (!viewer && !std::strcmp(argv[1], "nullwatch") && (argc == 3 || argc == 4)) {
    // Started beside the viewer: the watch begins with its window.
    for (int i = 0; i < 3000 && !viewer; ++i) {
      Sleep(10);
      viewer = FindWindowW(L"VelkView.Viewer", nullptr);
    }
  }
  if (!viewer) {
    std::printf("no viewer\n");
    return 3;
  }
  LRESULT answer = 0;
  if (!std::strcmp(argv[1], "environ")) return print_environment(viewer);
  if (!std::strcmp(argv[1], "nullwatch") && (argc == 3 || argc == 4)) {
    const char* stop = argc == 4 ? argv[3] : nullptr;
    const ULONGLONG until = GetTickCount64() + ULONGLONG(std::atoll(argv[2]));
    const UINT busy = RegisterWindowMessageW(L"VelkView.Busy");
    constexpr DWORD_PTR kBusyPages = 2;
    ULONGLONG longest = 0;
    unsigned answers = 0, decoding = 0;
    while (IsWindow(viewer) && GetTickCount64() < until && !(stop && GetFileAttributesA(stop) != INVALID_FILE_ATTRIBUTES)) {
      const ULONGLONG sent = GetTickCount64();
      DWORD_PTR result = 0;
      if (SendMessageTimeoutW(viewer, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result)) ++answers;
      longest = std::max(longest, GetTickCount64() - sent);
      if (SendMessageTimeoutW(viewer, busy, 0, 0, SMTO_NORMAL, 60000, &result) && (result & kBusyPages)) ++decoding;
      Sleep(100);
    }
    std::printf("%llu %u %s %u\n", static_cast<unsigned long long>(longest), answers, IsWindow(viewer) ? "open" : "gone",
                decoding);
    std::fflush(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "hand") && argc == 3) return print_hand(viewer, !std::strcmp(argv[2], "closed"));
  if (!std::strcmp(argv[1], "xbutton")) {
    // Each once the viewer is idle, as a real button's messages come: a sent
    // message that meets a handler still at work (its turn waiting on the
    // system) reaches no handler and gets the system's answer.
    DWORD_PTR bits = 0;
    (void)settle_viewer(viewer, 20, bits);
    answer = SendMessageW(viewer, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
    std::printf("%ld\n", long(answer));
    (void)settle_viewer(viewer, 20, bits);
    answer = SendMessageW(viewer, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0);
  } else if (!std::strcmp(argv[1], "syschar")) {
    answer = SendMessageW(viewer, WM_SYSCHAR, 13, 0);
  } else if (!std::strcmp(argv[1], "client")) {
    RECT r{};
    if (!GetClientRect(viewer, &r)) return 4;
    std::printf("%ld %ld\n", long(r.right - r.left), long(r.bottom - r.top));
    return 0;
  } else if (!std::strcmp(argv[1], "window")) {
    RECT r{};
    if (!GetWindowRect(viewer, &r)) return 4;
    std::printf("%ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top));
    return 0;
  } else if (!std::strcmp(argv[1], "forge")) {
    const UINT settings_changed = WM_APP + 12;
    const LPARAM forged[] = {LPARAM(0x12345678), LPARAM(1), LPARAM(GetTickCount64() * 2654435761u)};
    for (const LPARAM l : forged) {
      PostMessageW(viewer, settings_changed, 3, l);
      SendMessageW(viewer, settings_changed, 3, l);
    }
    // Answered after the posted ones were handled: the viewer still runs.
    answer = SendMessageW(viewer, WM_SYSCHAR, 13, 0);
  } else if (!std::strcmp(argv[1], "rect")) {
    RECT r{};
    GetWindowRect(viewer, &r);
    std::printf("%ld %ld %ld %ld %d\n", long(r.left), long(r.top), long(r.right), long(r.bottom),
                IsZoomed(viewer) ? 1 : 0);
    return 0;
  } else if (!std::strcmp(argv[1], "topmost")) {
    answer = (GetWindowLongPtrW(viewer, GWL_EXSTYLE) & WS_EX_TOPMOST) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "maximize")) {
    answer = ShowWindow(viewer, SW_MAXIMIZE) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "size") && argc == 4) {
    answer = SetWindowPos(viewer, nullptr, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]),
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "place") && argc == 6) {
    answer = SetWindowPos(viewer, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                          std::atoi(argv[5]), SWP_NOZORDER | SWP_NOACTIVATE) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "origin")) {
    // The client area's top-left on the screen, its width and the dpi.
    POINT p{0, 0};
    RECT r{};
    if (!ClientToScreen(viewer, &p) || !GetClientRect(viewer, &r)) return 4;
    std::printf("%ld %ld %ld %u\n", long(p.x), long(p.y), long(r.right), GetDpiForWindow(viewer));
    return 0;
  } else if (!std::strcmp(argv[1], "tooltip")) {
    // The visible tooltip windows of the viewer's thread: how many.
    const DWORD thread = GetWindowThreadProcessId(viewer, nullptr);
    int shown = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); w;
         w = FindWindowExW(nullptr, w, L"tooltips_class32", nullptr))
      if (GetWindowThreadProcessId(w, nullptr) == thread && IsWindowVisible(w)) ++shown;
    std::printf("%d\n", shown);
    return 0;
  } else if (!std::strcmp(argv[1], "menu")) {
    const HWND menu = FindWindowW(L"VelkView.Menu", nullptr);
    RECT r{};
    if (!menu || !IsWindowVisible(menu) || !GetWindowRect(menu, &r)) {
      std::printf("none\n");
      return 0;
    }
    std::printf("%ld %ld %ld\n", long(r.left), long(r.top), long(r.bottom - r.top));
    return 0;
  } else if (!std::strcmp(argv[1], "palette")) {
    return print_window_rect(L"VelkView.Palette");
  } else if (!std::strcmp(argv[1], "chooser")) {
    const HWND chooser = FindWindowW(L"VelkView.Chooser", nullptr);
    RECT r{};
    if (!chooser || !IsWindowVisible(chooser) || !GetWindowRect(chooser, &r)) {
      std::printf("none\n");
      return 0;
    }
    std::printf("%ld %ld %ld %ld %d\n", long(r.left), long(r.top), long(r.right - r.left), long(r.bottom - r.top),
                IsWindowEnabled(viewer) ? 1 : 0);
    return 0;
  } else if (!std::strcmp(argv[1], "moveby") && argc == 4) {
    RECT r{};
    GetWindowRect(viewer, &r);
    answer = SetWindowPos(viewer, nullptr, r.left + std::atoi(argv[2]), r.top + std::atoi(argv[3]), 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "chars")) {
    const HWND palette = FindWindowW(L"VelkView.Palette", nullptr);
    if (!palette) return 4;
    for (int i = 2; i < argc; ++i) SendMessageW(palette, WM_CHAR, WPARAM(std::strtoul(argv[i], nullptr, 16)), 1);
  } else if (!std::strcmp(argv[1], "hwheel") && argc == 3) {
    // A horizontal wheel notch posted as the system would.
    answer = PostMessageW(viewer, WM_MOUSEHWHEEL, MAKEWPARAM(0, std::atoi(argv[2])), 0) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "wheel") && argc == 3) {
    // Over the middle of the client area, in screen coordinates.
    RECT r{};
    GetClientRect(viewer, &r);
    POINT p{r.right / 2, r.bottom / 2};
    ClientToScreen(viewer, &p);
    const WPARAM w = MAKEWPARAM(0, WORD(short(std::atoi(argv[2]))));
    answer = PostMessageW(viewer, WM_MOUSEWHEEL, w, MAKELPARAM(WORD(short(p.x)), WORD(short(p.y)))) ? 0 : -1;
  } else if (!std::strcmp(argv[1], "app") && argc == 3) {
    // WM_APP+N with nothing behind it, as a stray post would bring; answered
    // once the viewer handled it.
    DWORD_PTR result = 0;
    answer = SendMessageTimeoutW(viewer, WM_APP + UINT(std::atoi(argv[2])), 0, 0, SMTO_ABORTIFHUNG, 10000, &result)
                 ? 0
                 : -1;
  } else if (!std::strcmp(argv[1], "settle")) {
    DWORD_PTR bits = 0;
    const int settled = settle_viewer(viewer, argc > 2 ? std::atoi(argv[2]) : 20, bits);
    if (settled == 4) return 4;
    std::printf("%u\n", unsigned(bits));
    return settled;
  } else if (!std::strcmp(argv[1], "close")) {
    answer = PostMessageW(viewer, WM_CLOSE, 0, 0) ? 0 : -1;
  } else if (!std::strcmp(argv[1], "settingchange")) {
    // As Windows tells every top-level window after the app theme switched;
    // answered once the viewer handled it.
    DWORD_PTR result = 0;
    answer = SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, LPARAM(L"ImmersiveColorSet"),
                                 SMTO_ABORTIFHUNG, 10000, &result)
                 ? 0
                 : -1;
  } else {
    return 2;
  }
  std::printf("%ld\n", long(answer));
  return 0;
}
