// What the page-file commands left in this prefix, as another process reads
// it: files_probe formats (the clipboard's formats by name, one a line),
// text (CF_UNICODETEXT as UTF-8), dib OUT (CF_DIB written to OUT as a BMP
// file), png OUT (the "PNG" block), hdrop (the CF_HDROP file names), effect
// (the "Preferred DropEffect" value), empty (empties the clipboard), hold
// SECONDS_FILE (opens the clipboard and keeps it open until the file named
// is deleted), wallpaper (the desktop
// background's path), menu (the class of the viewer's open menu window),
// levels (every open level of that menu: left top right bottom, a line each).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const WCHAR* text, int length = -1) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();
  return out;
}

std::vector<unsigned char> block(UINT format) {
  std::vector<unsigned char> out;
  HANDLE h = GetClipboardData(format);
  if (!h) return out;
  const void* p = GlobalLock(h);
  if (!p) return out;
  out.assign(static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + GlobalSize(h));
  GlobalUnlock(h);
  return out;
}

BOOL CALLBACK list_level(HWND window, LPARAM found) {
  WCHAR name[64] = {};
  RECT r{};
  if (IsWindowVisible(window) && GetClassNameW(window, name, 64) && !lstrcmpW(name, L"VelkView.Menu") &&
      GetWindowRect(window, &r))
    reinterpret_cast<std::vector<RECT>*>(found)->push_back(r);
  return TRUE;
}

// The path is a Windows path.
bool write_file(const char* path, const std::vector<unsigned char>& bytes) {
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
  return CloseHandle(f) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SetProcessDPIAware();  // rectangles in the screen's own pixels
  const std::string what = argv[1];
  if (what == "wallpaper") {
    WCHAR path[MAX_PATH] = {};
    if (!SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0)) return 4;
    std::printf("%s\n", utf8(path).c_str());
    return 0;
  }
  if (what == "menu") {
    WCHAR name[64] = {};
    HWND menu = FindWindowW(L"VelkView.Menu", nullptr);
    if (!menu || !IsWindowVisible(menu)) {
      std::printf("none\n");
      return 0;
    }
    GetClassNameW(menu, name, 64);
    RECT r{};
    GetWindowRect(menu, &r);
    std::printf("%s %ld %ld\n", utf8(name).c_str(), long(r.left), long(r.top));
    return 0;
  }
  if (what == "levels") {
    std::vector<RECT> levels;
    EnumWindows(list_level, reinterpret_cast<LPARAM>(&levels));
    for (const RECT& r : levels)
      std::printf("%ld %ld %ld %ld\n", long(r.left), long(r.top), long(r.right), long(r.bottom));
    return 0;
  }
  bool open = false;
  for (int i = 0; i < 100 && !open; ++i) {
    open = OpenClipboard(nullptr);
    if (!open) Sleep(20);  // another process is closing it
  }
  if (!open) return 5;
  int code = 0;
  const UINT png = RegisterClipboardFormatW(L"PNG");
  const UINT effect = RegisterClipboardFormatW(L"Preferred DropEffect");
  if (what == "formats") {
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
      if (f == CF_UNICODETEXT) std::printf("CF_UNICODETEXT\n");
      else if (f == CF_DIB) std::printf("CF_DIB\n");
      else if (f == CF_HDROP) std::printf("CF_HDROP\n");
      else if (f == png) std::printf("PNG\n");
      else if (f == effect) std::printf("Preferred DropEffect\n");
    }
  } else if (what == "text") {
    std::vector<unsigned char> b = block(CF_UNICODETEXT);
    b.push_back(0), b.push_back(0);
    std::printf("%s\n", utf8(reinterpret_cast<const WCHAR*>(b.data())).c_str());
  } else if (what == "dib" && argc == 3) {
    std::vector<unsigned char> dib = block(CF_DIB);
    if (dib.size() < 40) {
      code = 6;
    } else {
      // A BMP file: the 14-byte file header before the DIB.
      const uint32_t size = uint32_t(14 + dib.size());
      std::vector<unsigned char> file{'B', 'M'};
      for (int i = 0; i < 4; ++i) file.push_back((size >> (8 * i)) & 0xFF);
      for (int i = 0; i < 4; ++i) file.push_back(0);
      file.insert(file.end(), {54, 0, 0, 0});
      file.insert(file.end(), dib.begin(), dib.end());
      code = write_file(argv[2], file) ? 0 : 7;
    }
  } else if (what == "png" && argc == 3) {
    const std::vector<unsigned char> b = block(png);
    code = !b.empty() && write_file(argv[2], b) ? 0 : 6;
  } else if (what == "hdrop") {
    HANDLE h = GetClipboardData(CF_HDROP);
    if (!h) {
      code = 6;
    } else {
      HDROP drop = static_cast<HDROP>(h);
      const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < n; ++i) {
        WCHAR name[MAX_PATH] = {};
        DragQueryFileW(drop, i, name, MAX_PATH);
        std::printf("%s\n", utf8(name).c_str());
      }
    }
  } else if (what == "effect") {
    const std::vector<unsigned char> b = block(effect);
    if (b.size() < 4) code = 6;
    else std::printf("%u\n", unsigned(b[0] | b[1] << 8 | b[2] << 16 | unsigned(b[3]) << 24));
  } else if (what == "empty") {
    if (!EmptyClipboard()) code = 6;
  } else if (what == "hold" && argc == 3) {
    // Held until the marker file is gone; the script deletes it.
    std::printf("held\n");
    std::fflush(stdout);
    while (GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(50);
  } else {
    code = 2;
  }
  CloseClipboard();
  return code;
}
