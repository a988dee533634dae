// Asks the running viewer what it answers to a few messages, as a second
// process would: viewer_probe xbutton | syschar | close | forge. Prints the
// answer. "forge" sends and posts WM_APP+12 with a whole-record code and
// lParams that name no payload of the viewer, as any other process can.
// "client" prints the client size, "window" the window rectangle and
// "workarea" the primary work area.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!std::strcmp(argv[1], "workarea")) {
    RECT work{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return 4;
    std::printf("%ld %ld\n", long(work.right - work.left), long(work.bottom - work.top));
    return 0;
  }
  HWND viewer = FindWindowW(L"VelkView.Viewer", nullptr);
  if (!viewer) {
    std::printf("no viewer\n");
    return 3;
  }
  LRESULT answer = 0;
  if (!std::strcmp(argv[1], "xbutton")) {
    answer = SendMessageW(viewer, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON1), 0);
    std::printf("%ld\n", long(answer));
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
  } else if (!std::strcmp(argv[1], "close")) {
    answer = PostMessageW(viewer, WM_CLOSE, 0, 0) ? 0 : -1;
  } else {
    return 2;
  }
  std::printf("%ld\n", long(answer));
  return 0;
}
