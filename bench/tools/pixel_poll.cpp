// pixel_poll X Y [TIMEOUT_MS [RRGGBB | !RRGGBB [TOLERANCE]]]: reads one pixel
// of the X screen every 2 ms until it is neither black (the bare root) nor
// the viewer's background 0x1E1E1E (with RRGGBB: until it is that colour,
// within 24 a channel; with !RRGGBB: until it is no longer that colour,
// beyond 2 a channel, as when the picture under it moved; TOLERANCE replaces
// the 24 or the 2), then
// prints the wall-clock time as a FILETIME count (100-ns units since 1601),
// the clock a Windows program's timeline uses under Wine.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

namespace {

bool near(unsigned long a, unsigned long b, long tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const long d = long((a >> shift) & 0xFF) - long((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: pixel_poll X Y [TIMEOUT_MS [RRGGBB | !RRGGBB [TOLERANCE]]]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const long timeout_ms = argc > 3 ? std::atol(argv[3]) : 60000;
  const bool until_changed = argc > 4 && argv[4][0] == '!';
  const std::optional<unsigned long> target =
      argc > 4 ? std::optional<unsigned long>(std::strtoul(argv[4] + (until_changed ? 1 : 0), nullptr, 16) & 0xFFFFFF)
               : std::nullopt;
  const long tolerance = argc > 5 ? std::atol(argv[5]) : until_changed ? 2 : 24;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "pixel_poll: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeout_ms)) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
    if (image) XDestroyImage(image);
    const bool seen = !target         ? pixel != 0 && pixel != 0x1E1E1E
                      : until_changed ? !near(pixel, *target, tolerance)
                                      : near(pixel, *target, tolerance);
    if (seen) {
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const unsigned long long units =
          std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100 + 116444736000000000ULL;
      std::printf("%llu\n", units);
      XCloseDisplay(display);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(display);
  std::fprintf(stderr, "pixel_poll: the pixel never changed\n");
  return 1;
}
