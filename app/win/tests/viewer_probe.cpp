// Asks the running viewer what it answers to a few messages, as a second
// process would: viewer_probe xbutton | syschar | close. Prints the answer.
// Also moves it about: rect (prints left top right bottom zoomed),
// maximize, size W H (SetWindowPos).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  SetProcessDPIAware();  // rectangles in the viewer's own pixels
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
  } else if (!std::strcmp(argv[1], "rect")) {
    RECT r{};
    GetWindowRect(viewer, &r);
    std::printf("%ld %ld %ld %ld %d\n", long(r.left), long(r.top), long(r.right), long(r.bottom),
                IsZoomed(viewer) ? 1 : 0);
    return 0;
  } else if (!std::strcmp(argv[1], "maximize")) {
    answer = ShowWindow(viewer, SW_MAXIMIZE) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "size") && argc == 4) {
    answer = SetWindowPos(viewer, nullptr, 0, 0, std::atoi(argv[2]), std::atoi(argv[3]),
                          SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 1 : 0;
  } else if (!std::strcmp(argv[1], "close")) {
    answer = PostMessageW(viewer, WM_CLOSE, 0, 0) ? 0 : -1;
  } else {
    return 2;
  }
  std::printf("%ld\n", long(answer));
  return 0;
}
