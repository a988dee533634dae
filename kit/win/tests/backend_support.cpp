/*
 * Gives the Windows tests real windows, a message loop with a time limit, and ways to read back
 * what reached the screen. Making a test window creates it, attaches a recording handler through a
 * cell and leaves it hidden; opening one also shows it, asks for its first paint and pumps for 50
 * ms. The pixel readers convert client points to screen coordinates and copy from the screen
 * itself, so another window on top is read too. Static initialisers set the process's dpi
 * awareness and register a teardown that runs after the last test, while other threads can still
 * answer.
 */
#include "kit/win/tests/backend_support.h"
#include "kit/win/thread_exit.h"

#include <cstdio>
#include <cstdlib>

#include "kit/ui/theme.h"
#include "kit/win/menu.h"
#include "kit/win/popup.h"
#include "kit/win/tooltip.h"

namespace velk::kit::test {

bool running_on_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void set_environment(const char* name, const char* value) {
#ifdef __MINGW32__
  _putenv_s(name, value ? value : "");  // an empty value removes it
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

void pump(int ms) {
  const DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The signed difference survives the tick counter's wrap: started at 0xFFFFFFF0 with `ms` 32,
    // `end` is 0x10 and the difference is still 32. The check follows the drain, so pump(0)
    // dispatches what is queued and leaves.
    if (static_cast<LONG>(end - GetTickCount()) <= 0) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

bool pump_until(const std::function<bool()>& done, int ms) {
  const DWORD end = GetTickCount() + ms;
  // The condition is asked before the clock, so one that already holds succeeds without
  // dispatching anything, even with `ms` 0.
  while (!done()) {
    if (static_cast<LONG>(end - GetTickCount()) <= 0) return false;
    pump(5);
  }
  return true;
}

uint32_t client_pixel(HWND window, int x, int y) {
  POINT p{x, y};
  ClientToScreen(window, &p);
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  // COLORREF keeps red in its low byte (0x00BBGGRR), so red and blue change places here.
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

ClientCapture::ClientCapture(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  width_ = client.right - client.left;
  height_ = client.bottom - client.top;
  if (width_ <= 0 || height_ <= 0) {
    width_ = height_ = 0;
    return;
  }
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  // The negative height makes the rows run from the top down, and 32-bit rows have no padding;
  // at() relies on both for its index y * width + x.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
    // GDI may batch the copy; without the flush the bits could be read before it has happened.
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    pixels_.assign(p, p + size_t(width_) * size_t(height_));
    // The fourth byte of a BI_RGB pixel has no defined value, so it is cleared to allow comparison
    // with 0xRRGGBB.
    for (uint32_t& px : pixels_) px &= 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
  } else {
    width_ = height_ = 0;
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

uint32_t ClientCapture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

bool close_to(uint32_t a, uint32_t b, int tolerance) {
  // Compares channel by channel: 0x010000 and 0x00FFFF are neighbours as numbers but differ by 255
  // in two channels.
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

void save_window_bmp(HWND window, const std::string& path) {
  RECT rc{};
  GetWindowRect(window, &rc);
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3
  // gives 16. The positive height above stores the rows bottom up, as the file format wants them.
  const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u, size = stride * static_cast<DWORD>(h);
  BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                        static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out);
    std::fwrite(bits, 1, size, out);
    std::fclose(out);
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

std::shared_ptr<DrawCache> test_cache() {
  auto cache = create_graphics_factories();
  if (!cache) return nullptr;
  return *cache;
}

size_t RecordingHandler::count(UINT message) const {
  size_t n = 0;
  for (UINT m : messages) n += m == message;
  return n;
}

TestWindow::~TestWindow() {
  // A test may have destroyed the window already. The cell is still held here, since members go
  // after this body.
  if (IsWindow(window)) DestroyWindow(window);
  pump();
}

std::unique_ptr<TestWindow> open_test_window(int x, int y, int width, int height, DWORD style) {
  auto out = make_test_window(x, y, width, height, style);
  if (!out) return nullptr;
  ShowWindow(out->window, SW_SHOWNOACTIVATE);
  UpdateWindow(out->window);
  pump(50);
  return out;
}

std::unique_ptr<TestWindow> make_test_window(int x, int y, int width, int height, DWORD style, HWND owner) {
  set_theme_flag(1);
  auto out = std::make_unique<TestWindow>();
  RECT frame{0, 0, width, height};
  // Grows the client size by the style's borders; left and top can come out negative, so the
  // window's size is taken as a difference.
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  WindowSpec spec;
  spec.class_name = L"VelkKit.Test";
  spec.title = "VelkKit test";
  spec.x = x;
  spec.y = y;
  spec.width = frame.right - frame.left;
  spec.height = frame.bottom - frame.top;
  spec.style = style;
  spec.parent = owner;
  const CreatedWindow created = register_window_class(spec);
  if (!created.window) return nullptr;
  auto handler = std::make_unique<RecordingHandler>(test_cache());
  handler->window = created.window;
  out->window = created.window;
  out->handler = handler.get();
  out->cell = attach_window_handler(created.window, std::move(handler));
  return out;
}

}  // namespace velk::kit::test

namespace backend_support_test {
// Pixel tests measure device pixels: the program is per-monitor dpi aware.
const bool dpi_aware = SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;

// What the tests left on the main thread (a tooltip, popups, a menu and
// their drawing resources) goes before the program ends. Released by the
// destructors that run after the exit has ended the other threads, these
// objects wait on those threads until Wine kills the process.
class ReleaseThreadUi final : public ::testing::Environment {
 public:
  void TearDown() override {
    // The UI goes first, then the messages this leaves are dispatched, and the shared device is
    // released last.
    velk::kit::release_thread_ui();
    velk::kit::test::pump(0);
    velk::kit::release_shared_device();
  }
};
::testing::Environment* const release_thread_ui = ::testing::AddGlobalTestEnvironment(new ReleaseThreadUi);
}  // namespace backend_support_test
