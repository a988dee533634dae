// A second process for the hand-off, paste and prompt checks:
//   title                  the viewer's title, UTF-8
//   hold                   takes the instance mutex, prints "held", waits to be killed
//   paste-text TEXT        puts the text on the clipboard and sends WM_PASTE to the viewer
//   paste-dib BMPFILE      the file without its 14-byte header as CF_DIB, then WM_PASTE
//   paste-files PATH...    the Windows paths as CF_HDROP, then WM_PASTE
//   prompt                 the password prompt's window: left top width height, its handle,
//                          "topmost" and "appwindow" when it has those extended styles
//   foreground             "prompt" while the password prompt is the foreground window, else "elsewhere"
//   menu                   "menu" while one of the toolkit's menus is shown, else "no menu"
//   close                  WM_CLOSE to the viewer
//   close-and-hand PATH    WM_CLOSE sent to the viewer, then at once a hand-off of the Windows
//                          path to the instance window: "delivered" or "refused"
#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/win/instance.h"

namespace {

std::u16string wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::u16string out(size_t(n > 0 ? n : 1), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, reinterpret_cast<WCHAR*>(out.data()), n);
  out.resize(out.size() - 1);
  return out;
}

bool put(UINT format, const void* bytes, size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!memory) return false;
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  if (!SetClipboardData(format, memory)) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

HWND find_viewer() { return FindWindowW(L"VelkView.Viewer", nullptr); }

HWND find_prompt() { return FindWindowW(L"VelkView.Password", nullptr); }

int paste(HWND owner, UINT format, const std::vector<uint8_t>& bytes) {
  HWND viewer = find_viewer();
  if (!viewer) return 3;
  if (!OpenClipboard(owner)) return 4;
  EmptyClipboard();
  const bool ok = put(format, bytes.data(), bytes.size());
  CloseClipboard();
  if (!ok) return 5;
  // Sent: the viewer has read the clipboard when this returns.
  SendMessageW(viewer, WM_PASTE, 0, 0);
  std::printf("pasted\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  if (command == "hold") {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\VelkView.Instance");
    if (!mutex) return 4;
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
  }
  if (command == "close") {
    HWND viewer = find_viewer();
    if (!viewer) return 3;
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    std::printf("closed\n");
    return 0;
  }
  if (command == "close-and-hand" && argc == 3) {
    HWND viewer = find_viewer();
    if (!viewer) return 3;
    SendMessageW(viewer, WM_CLOSE, 0, 0);
    // The record a start sends: a stamp of 4 units, the path, its 0 unit.
    std::u16string units(4, u'\0');
    units += wide(argv[2]);
    units.push_back(u'\0');
    COPYDATASTRUCT data{};
    data.dwData = velk::kit::kHandoffTag;
    data.cbData = DWORD(units.size() * 2);
    data.lpData = units.data();
    HWND instance = FindWindowExW(HWND_MESSAGE, nullptr, L"VelkView.Instance", nullptr);
    const bool taken = instance && SendMessageW(instance, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) != FALSE;
    std::printf(taken ? "delivered\n" : "refused\n");
    return 0;
  }
  if (command == "title") {
    HWND viewer = find_viewer();
    if (!viewer) return 3;
    WCHAR text[512] = {};
    GetWindowTextW(viewer, text, 512);
    char utf8[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
  }
  if (command == "prompt") {
    SetProcessDPIAware();
    HWND prompt = find_prompt();
    if (!prompt) {
      std::printf("no prompt\n");
      return 3;
    }
    RECT r{};
    GetWindowRect(prompt, &r);
    const LONG_PTR ex = GetWindowLongPtrW(prompt, GWL_EXSTYLE);
    std::printf("%ld %ld %ld %ld %llx%s%s\n", long(r.left), long(r.top), long(r.right - r.left),
                long(r.bottom - r.top), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(prompt)),
                (ex & WS_EX_TOPMOST) ? " topmost" : "", (ex & WS_EX_APPWINDOW) ? " appwindow" : "");
    return 0;
  }
  if (command == "foreground") {
    HWND prompt = find_prompt();
    const bool front = prompt && GetForegroundWindow() == prompt;
    std::printf(front ? "prompt\n" : "elsewhere\n");
    return front ? 0 : 3;
  }
  if (command == "menu") {
    HWND menu = FindWindowW(L"VelkKit.Menu", nullptr);
    const bool shown = menu && IsWindowVisible(menu);
    std::printf(shown ? "menu\n" : "no menu\n");
    return shown ? 0 : 3;
  }

  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (command == "paste-text" && argc == 3) {
    const std::u16string text = wide(argv[2]);
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return paste(owner, CF_UNICODETEXT, bytes);
  }
  if (command == "paste-dib" && argc == 3) {
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) return 4;
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    if (bytes.size() <= 14) return 4;
    return paste(owner, CF_DIB, std::vector<uint8_t>(bytes.begin() + 14, bytes.end()));
  }
  if (command == "paste-files" && argc >= 3) {
    std::vector<uint8_t> block(sizeof(DROPFILES), 0);
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    for (int i = 2; i < argc; ++i) {
      const std::u16string path = wide(argv[i]);
      const size_t at = block.size();
      block.resize(at + (path.size() + 1) * 2, 0);
      std::memcpy(block.data() + at, path.data(), path.size() * 2);
    }
    block.resize(block.size() + 2, 0);
    return paste(owner, CF_HDROP, block);
  }
  return 2;
}
