/*
 * Paints the windows of a thread and keeps asking for another frame when one could not be drawn. A
 * pass takes the list of windows, skips the busy ones and hands each of the others to the frame
 * routine, which tries GDI first and otherwise draws on the handler's surface or on one kept in
 * the window's cell. When a frame on the cell's surface fails, that surface is dropped and the
 * window joins a per-thread set; one timer later invalidates the whole set, and the next paint
 * builds a new surface.
 */
#include "kit/win/window_paint.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include "kit/core/os.h"
#include "kit/ui/theme.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/window_host.h"

namespace velk::kit {

namespace {

// Guards both fault counters, which all threads share, unlike the retry state.
std::mutex fault_lock;
uint32_t end_draw_faults = 0;
uint32_t present_faults = 0;

// Uses up one injected fault: after a count of 2, two calls answer true and the third false.
bool take_fault(uint32_t& counter) {
  std::lock_guard guard(fault_lock);
  if (counter == 0) return false;
  --counter;
  return true;
}

void log_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

std::function<void(std::string_view)>& paint_log() {
  static std::function<void(std::string_view)> log = log_to_stderr;
  return log;
}

// Windows whose frame failed, asked to paint again by one thread timer.
struct Retry {
  // A set, so a window that fails twice before the timer fires is invalidated once.
  std::unordered_set<HWND> windows;
  // 0 means no timer is pending; only then is a new one started.
  UINT_PTR timer = 0;
  bool logged = false;
};
Retry& retry_state() {
  static thread_local Retry retry;
  return retry;
}

void CALLBACK retry_paint(HWND, UINT, UINT_PTR, DWORD) {
  Retry& r = retry_state();
  // A Windows timer repeats until killed, so killing it first makes this a single shot.
  KillTimer(nullptr, r.timer);
  r.timer = 0;
  // The set is emptied before the loop, so windows that fail again gather in a fresh one and start
  // a new timer.
  for (HWND w : std::exchange(r.windows, {})) {
    // The window may have been destroyed during the delay.
    if (IsWindow(w)) InvalidateRect(w, nullptr, FALSE);
  }
}

// A new swap chain's first present can be lost under Wine while its window
// is still being mapped, and nothing asks for another: paint once more.
void repaint_soon(HWND window) {
  Retry& r = retry_state();
  r.windows.insert(window);
  // With no window given, SetTimer picks the id itself, and the thread's message loop runs the
  // callback; the id is kept because KillTimer needs it.
  if (!r.timer) r.timer = SetTimer(nullptr, 0, kPaintRetryMs, retry_paint);
}

// A frame that drew nothing: without a new WM_PAINT a static window would stay blank.
void repaint_later(HWND window, const char* what, HRESULT hr) {
  Retry& r = retry_state();
  if (!r.logged) {
    r.logged = true;
    char line[160];
    std::snprintf(line, sizeof line, "Couldn't draw the window %s (%s failed, 0x%08lX); trying again.",
                   host_detail::class_name_of(window).c_str(), what, static_cast<unsigned long>(hr));
    paint_log()(line);
  }
  r.windows.insert(window);
  if (!r.timer) r.timer = SetTimer(nullptr, 0, kPaintRetryMs, retry_paint);
}

// The theme colour is read as 0xRRGGBB: 0x336699 becomes 0.2, 0.4, 0.6, with alpha fixed at 1.
D2D1_COLOR_F background_color() {
  const uint32_t c = theme_background();
  return D2D1_COLOR_F{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                      static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
}

void set_background(Surface& surface) {
  const D2D1_COLOR_F c = background_color();
  const DXGI_RGBA rgba{c.r, c.g, c.b, c.a};
  surface.swap_chain->SetBackgroundColor(&rgba);
}

// The rectangle is meant to exceed any window, and the target clips it. It must be drawn after the
// handler's content to lie over it.
void draw_dimming(DrawContext& context) {
  const bool light = theme_flag() == 1;
  draw_fill(context, Rect{0, 0, 100000, 100000}, 0, light ? 0x14141E : 0x08080A, light ? 0.28f : 0.55f);
}

}  // namespace

void set_paint_log(std::function<void(std::string_view)> log) {
  // An empty function brings standard error back, so the log can be called without a check.
  paint_log() = log ? std::move(log) : log_to_stderr;
}

// The count replaces what was left of an earlier one; 0 cancels it.
void inject_paint_fault(PaintFault fault, uint32_t count) {
  std::lock_guard guard(fault_lock);
  (fault == PaintFault::EndDraw ? end_draw_faults : present_faults) = count;
}

void paint_thread_windows(HWND target) {
  const int64_t start = os::monotonic_ns();
  auto windows = windows_to_paint(target);
  for (auto& [window, cell] : windows) {
    // A pass entered while a window is still being painted leaves that window alone.
    if (cell->busy != 0) continue;
    cell->busy = -1;
    if (window == target) {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(window, &ps);
      paint_window(*cell, window, dc, start);
      EndPaint(window, &ps);
    } else {
      // No BeginPaint runs for these windows, so their pending region is cleared by hand, or each
      // would get its own WM_PAINT. Doing it before painting keeps an invalidation made during the
      // paint.
      ValidateRect(window, nullptr);
      HDC dc = GetDC(window);
      paint_window(*cell, window, dc, start);
      ReleaseDC(window, dc);
    }
    mark_window_painted(window);
    cell->busy = 0;
  }
}

void paint_window(WindowCell& cell, HWND window, HDC dc, int64_t frame_start_ns) {
  WindowHandler& handler = *cell.handler;
  if (handler.paint_gdi(dc)) return;
  std::shared_ptr<Surface> surface = handler.surface();
  // True when the handler brings its own surface; clearing, background colour, dropping and
  // retrying then do not apply.
  const bool own = surface != nullptr;
  bool first_frame = false;
  if (!own) {
    if (!cell.surface) {
      first_frame = true;
      auto device = create_d3d_device();
      if (!device) return repaint_later(window, "D3D11CreateDevice", device.error());
      auto made = create_surface(handler.draw_cache(), device->get(), window, false, 0);
      if (!made) return repaint_later(window, "create_surface", made.error());
      set_background(**made);
      // Stored only once complete, so after a failed creation the next paint starts over.
      cell.surface = std::move(*made);
    }
    surface = cell.surface;
  }
  // Waiting comes before the size is read and the handler updates, so the frame shows the state
  // after the wait. After a second it goes on regardless.
  if (surface->frame_latency) WaitForSingleObjectEx(surface->frame_latency, 1000, TRUE);
  const int64_t waited = os::monotonic_ns();
  RECT client{};
  GetClientRect(window, &client);
  const LONG w = client.right - client.left, h = client.bottom - client.top;
  // An empty client area, as in a minimised window, becomes 1 x 1.
  resize_surface(*surface, w > 0 ? static_cast<uint32_t>(w) : 1, h > 0 ? static_cast<uint32_t>(h) : 1);
  handler.update();
  const int64_t prepared = os::monotonic_ns();
  // Repeated each frame because the theme may have changed; DXGI applies it at the next Present.
  if (!own) set_background(*surface);

  const char* failed = nullptr;
  HRESULT error = S_OK;
  DrawCache& cache = handler.draw_cache();
  const uint32_t dpi = handler.dpi();
  auto target = surface_target(*surface);
  ComRef<ID2D1RenderTarget> render_target;
  if (!target) {
    failed = "the target";
    error = target.error();
  } else {
    ID2D1DeviceContext* context = surface->context.get();
    context->SetTarget(target->get());
    context->SetDpi(static_cast<float>(dpi), static_cast<float>(dpi));
    context->BeginDraw();
    // Flip-discard buffers start undefined: a toolkit window starts from its theme.
    if (!own) {
      const D2D1_COLOR_F background = background_color();
      context->Clear(&background);
    }
    error = context->QueryInterface(__uuidof(ID2D1RenderTarget), reinterpret_cast<void**>(render_target.out()));
    if (FAILED(error) || !render_target) {
      failed = "the render target";
    } else if (auto frame = create_d2d_painter(cache, render_target.get(), window)) {
      frame->painter().set_output(surface->hdr.on ? 1 : 0, static_cast<float>(surface->hdr.white_scale));
      handler.paint(*frame);
      if (is_window_dimmed(window)) draw_dimming(*frame);
      // The context's end writes the frame's draw record.
    }
    // BeginDraw needs its EndDraw even when nothing was painted, and Direct2D reports drawing
    // errors here.
    error = context->EndDraw(nullptr, nullptr);
    if (take_fault(end_draw_faults)) error = D2DERR_RECREATE_TARGET;
    // The context must not keep a reference to the back buffer, or a later resize of the swap
    // chain would fail.
    context->SetTarget(nullptr);
    if (FAILED(error)) {
      failed = "EndDraw";
      surface->target.reset();
    }
  }
  const bool drop = !own && failed;
  if (!drop) {
    HRESULT presented = surface->swap_chain->Present(1, 0);
    if (take_fault(present_faults)) presented = DXGI_ERROR_DEVICE_REMOVED;
    if (FAILED(presented) && !own) {
      failed = "Present";
      error = presented;
    }
  }
  if (!own && failed) {
    // A lost device cannot be revived, so the next paint makes both device and surface anew.
    cell.surface.reset();
    repaint_later(window, failed, error);
  } else if (first_frame) {
    repaint_soon(window);
  }
  // GDI frames and failed surface creation return earlier and are not timed.
  if (frame_log_on()) log_frame_timing(window, frame_start_ns, waited, prepared);
}

}  // namespace velk::kit
