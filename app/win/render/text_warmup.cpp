/*
 * Draws one small text into an off-screen bitmap on a thread of its own, then raises the
 * text_warmed_up switch and posts kMsgTextWarm to the window. The switch goes up before the post,
 * so whoever handles the message finds it already set. If the graphics factories can't be made,
 * the thread ends without either step. A failed target or bitmap only skips the drawing, and the
 * switch and the message still follow.
 */
#include "app/win/render/text_warmup.h"

#include <d2d1.h>

#include <atomic>
#include <mutex>

#include "app/core/process/viewer_messages.h"
#include "kit/core/os.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/text.h"
#include "kit/win/com_ref.h"
#include "kit/win/d2d_painter.h"
#include "kit/win/device_lock.h"
#include "kit/win/draw_cache.h"
#include "kit/win/title_bar.h"

namespace velk::app::render {

namespace {

using kit::win::ComRef;

// Atomic because the warm-up thread counts here while another thread may read the numbers through
// warmup_calls.
std::atomic<uint32_t> software_targets{0}, default_targets{0};
std::atomic<bool> started{false};

// "가 A 1": a Hangul syllable, a Latin letter and a digit.
constexpr char kWarmupText[] = "\xEA\xB0\x80 A 1";
constexpr uint32_t kWidth = 64, kHeight = 32;

// Returns null on failure. The attempt is counted before the call, so a target that could not be
// made is counted too.
ComRef<ID2D1DCRenderTarget> make_dc_target(ID2D1Factory* factory, bool software) {
  D2D1_RENDER_TARGET_PROPERTIES props{};
  props.type = software ? D2D1_RENDER_TARGET_TYPE_SOFTWARE : D2D1_RENDER_TARGET_TYPE_DEFAULT;
  props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  props.dpiX = props.dpiY = 96;
  props.usage = D2D1_RENDER_TARGET_USAGE_NONE;
  props.minLevel = D2D1_FEATURE_LEVEL_DEFAULT;
  ComRef<ID2D1DCRenderTarget> target;
  std::lock_guard guard(kit::device_creation_lock());
  (software ? software_targets : default_targets)++;
  if (FAILED(factory->CreateDCRenderTarget(&props, target.out()))) target.reset();
  return target;
}

void draw_warmup_text(kit::DrawCache& cache, ID2D1DCRenderTarget* target) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(kWidth);
  // A negative height makes the bitmap's rows run from the top down. With 32 bits and BI_RGB the
  // pixels match the target's B8G8R8A8 format.
  info.bmiHeader.biHeight = -LONG(kHeight);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) {
    DeleteDC(dc);
    return;
  }
  HGDIOBJ previous = SelectObject(dc, dib);
  const RECT box{0, 0, LONG(kWidth), LONG(kHeight)};
  if (SUCCEEDED(target->BindDC(dc, &box))) {
    target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    target->BeginDraw();
    const D2D1_COLOR_F clear{0, 0, 0, 0};
    target->Clear(&clear);
    if (auto context = kit::paint_with_target(cache, target)) {
      kit::TextBlock block;
      block.text = kWarmupText;
      block.font.size = 15;
      block.wrap = kit::TextWrap::None;
      kit::draw_text(block, *context, kit::Rect{0, 0, float(kWidth), float(kHeight)}, 0xFFFFFF, 1.0f);
    }  // the context's end writes the frame's record
    // The result is dropped because nobody reads these pixels: the bitmap is deleted a few lines
    // down.
    target->EndDraw(nullptr, nullptr);
  }
  GdiFlush();
  // The old bitmap goes back first, since GDI can't delete a bitmap that is still selected into a
  // DC.
  SelectObject(dc, previous);
  DeleteObject(dib);
  DeleteDC(dc);
}

// Test-only: with VELKVIEW_HOLD_TEXT_WARMUP set, the warm-up waits (at most a
// minute) until another process sets the named event, so a test can see the
// window as it is before WM_APP+17.
void wait_when_held() {
  if (!os::environment_variable("VELKVIEW_HOLD_TEXT_WARMUP")) return;
  // Opens the event if the other process has already made it, so either side may come first. It is
  // manual-reset and starts unset.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, L"VelkViewTextWarmupGo");
  if (!go) return;
  WaitForSingleObject(go, 60000);
  CloseHandle(go);
}

}  // namespace

DWORD WINAPI text_warmup_thread_main(void* raw) {
  HWND window = static_cast<HWND>(raw);
  wait_when_held();
  auto factories = kit::create_graphics_factories();
  if (!factories) return 0;  // no fonts to load: the caption stays unpainted
  const bool software = kit::title_bar_switches().software_rendering.load();
  if (ComRef<ID2D1DCRenderTarget> target = make_dc_target((*factories)->d2d_factory(), software))
    draw_warmup_text(**factories, target.get());
  // The toolkit's shared device, made now if it is not there yet.
  (void)kit::create_d3d_device();
  kit::title_bar_switches().text_warmed_up = true;
  PostMessageW(window, kMsgTextWarm, 0, 0);
  return 0;
}

bool start_text_warmup_thread(HWND window) {
  // The exchange lets one caller through; later callers get true without a second thread. A failed
  // start clears the flag again, so a later call can retry.
  if (started.exchange(true)) return true;
  HANDLE thread = CreateThread(nullptr, 0, text_warmup_thread_main, window, 0, nullptr);
  if (!thread) {
    started = false;
    return false;
  }
  // Closing the handle doesn't stop the thread, which runs on by itself.
  CloseHandle(thread);
  return true;
}

WarmupCalls warmup_calls() { return {software_targets.load(), default_targets.load()}; }

}  // namespace velk::app::render
