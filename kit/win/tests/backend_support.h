// Shared pieces of the backend's Windows tests: a recording window handler,
// message pumping, screen pixels and the Wine check.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/win/window_host.h"

namespace velk::kit::test {

// True under Wine (ntdll exports wine_get_version).
bool running_on_wine();

// Sets (or, with nullptr, removes) a variable of this process's environment.
void set_environment(const char* name, const char* value);

// Dispatches messages for about `ms` milliseconds.
void pump(int ms = 0);

// Dispatches messages until `done` answers true or `ms` milliseconds pass;
// whether it did.
bool pump_until(const std::function<bool()>& done, int ms = 3000);

// The screen's pixel at a client point, 0xRRGGBB.
uint32_t client_pixel(HWND window, int x, int y);

// The screen under a window's client area, read in one copy (a pixel read
// alone is a round trip to the X server each): 0xRRGGBB by client point, 0
// outside the area.
class ClientCapture {
 public:
  explicit ClientCapture(HWND window);
  uint32_t at(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint32_t> pixels_;
};
bool close_to(uint32_t a, uint32_t b, int tolerance);

// Writes the window's rectangle of the screen to PATH as a 24-bit BMP, for a
// person to look at; nothing when the file can't be made.
void save_window_bmp(HWND window, const std::string& path);

// The backend's draw cache for tests: the test fonts beside the program.
std::shared_ptr<DrawCache> test_cache();

// Records what it is given; `on_message` runs inside handle_message.
class RecordingHandler final : public WindowHandler {
 public:
  explicit RecordingHandler(std::shared_ptr<DrawCache> cache) : cache_(std::move(cache)) {}
  TypeId type_id() const override { return type_id_of<RecordingHandler>(); }
  DrawCache& draw_cache() override { return *cache_; }
  uint32_t dpi() override { return window ? GetDpiForWindow(window) : 96; }
  void update() override { ++updates; }
  std::shared_ptr<Surface> surface() override { return own_surface; }
  void paint(DrawContext& context) override {
    ++paints;
    if (on_paint) on_paint(context);
  }
  std::optional<LRESULT> handle_message(HWND w, UINT message, WPARAM wparam, LPARAM lparam) override {
    messages.push_back(message);
    if (on_message) return on_message(w, message, wparam, lparam);
    return std::nullopt;
  }
  size_t count(UINT message) const;

  HWND window = nullptr;
  int updates = 0;
  int paints = 0;
  std::vector<UINT> messages;
  std::function<void(DrawContext&)> on_paint;
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> on_message;
  std::shared_ptr<Surface> own_surface;

 private:
  std::shared_ptr<DrawCache> cache_;
};

struct TestWindow {
  HWND window = nullptr;
  RecordingHandler* handler = nullptr;
  std::shared_ptr<WindowCell> cell;
  ~TestWindow();
};

// A shown toolkit window whose client area is `width` x `height` pixels.
std::unique_ptr<TestWindow> open_test_window(int x, int y, int width, int height, DWORD style = WS_POPUP);
// The same window made and given its handler, not shown yet; owned by `owner` when given.
std::unique_ptr<TestWindow> make_test_window(int x, int y, int width, int height, DWORD style = WS_POPUP,
                                             HWND owner = nullptr);

}  // namespace velk::kit::test
