// HDR switching on a fake swap chain, the frame-latency fallback, a forced
// HDR that Wine cannot show, and the recovery of toolkit windows after a
// lost device (a fault switch: Wine never loses one).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kit/win/d2d_painter.h"
#include "kit/win/surface.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/window_paint.h"

namespace velk::kit {
namespace surface_test {

// Tests the surface code first without a device, then on real windows. This fake answers each
// buffer operation with a preset result and logs its name, so the first tests can check the exact
// order of calls in apply_hdr_state and what a failure at each step leaves behind. Later tests
// steer detection through an environment variable and accent colours through the registry. The
// last ones make a real surface, or inject one paint fault, and judge the result by the window's
// pixels.
class FakeBuffers final : public SurfaceBuffers {
 public:
  HRESULT support = S_OK;
  HRESULT resize_result = S_OK;
  HRESULT color_result = S_OK;
  std::vector<std::string> calls;

  HRESULT color_space_support() override {
    calls.push_back("support?");
    return support;
  }
  void drop_target() override { calls.push_back("drop"); }
  HRESULT resize_buffers(DXGI_FORMAT format) override {
    calls.push_back(format == DXGI_FORMAT_R16G16B16A16_FLOAT ? "resize fp16" : "resize bgra8");
    return resize_result;
  }
  HRESULT set_color_space(DXGI_COLOR_SPACE_TYPE space) override {
    calls.push_back(space == DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709 ? "scrgb" : "srgb");
    return color_result;
  }
};

const HdrInfo kOff{};
// The two on states differ in white_scale alone, so going from one to the other changes numbers
// but not the buffer format.
const HdrInfo kOn2{true, 2.0, 1000};
const HdrInfo kOn3{true, 3.0, 1000};

TEST(SurfaceHdr, SwitchOnAndOff) {
  FakeBuffers fake;
  HdrInfo state = kOff;
  auto changed = apply_hdr_state(fake, state, kOn2);
  // The result has two layers: the outer one says whether the call worked, the inner one whether
  // anything changed.
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  EXPECT_TRUE(state.on);
  // The order matters: support is asked before anything is touched, and the target is dropped
  // before the resize, because DXGI refuses to resize buffers that are still referenced.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"support?", "drop", "resize fp16", "scrgb"}));
  fake.calls.clear();
  changed = apply_hdr_state(fake, state, kOff);
  ASSERT_TRUE(changed && *changed);
  EXPECT_FALSE(state.on);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"support?", "drop", "resize bgra8", "srgb"}));
}

TEST(SurfaceHdr, NumbersOnlyKeepTheBuffers) {
  FakeBuffers fake;
  HdrInfo state = kOn2;
  auto changed = apply_hdr_state(fake, state, kOn3);
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ(state.white_scale, 3.0);
  changed = apply_hdr_state(fake, state, kOn3);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed);
  // Neither the new scale nor the repeated state reached the buffers, not even with the support
  // question.
  EXPECT_TRUE(fake.calls.empty());
}

TEST(SurfaceHdr, WithoutColourSpacesTheSwitchIsRefusedBeforeAnyBuffer) {
  FakeBuffers fake;
  fake.support = E_NOINTERFACE;
  HdrInfo state = kOff;
  auto changed = apply_hdr_state(fake, state, kOn2);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), E_NOINTERFACE);
  EXPECT_FALSE(state.on);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"support?"})) << "no FP16 buffers under an sRGB state";
}

TEST(SurfaceHdr, ARefusedColourSpaceRollsTheBuffersBack) {
  FakeBuffers fake;
  fake.color_result = E_INVALIDARG;
  HdrInfo state = kOff;
  auto changed = apply_hdr_state(fake, state, kOn2);
  ASSERT_FALSE(changed);
  EXPECT_FALSE(state.on);
  // The colour space is refused after the buffers have become FP16, so they are resized back to
  // match the state, which still says off.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"support?", "drop", "resize fp16", "scrgb", "resize bgra8"}));
}

TEST(SurfaceHdr, AFailedResizeLeavesTheState) {
  FakeBuffers fake;
  fake.resize_result = E_OUTOFMEMORY;
  HdrInfo state = kOff;
  EXPECT_FALSE(apply_hdr_state(fake, state, kOn2));
  EXPECT_FALSE(state.on);
}

TEST(SurfaceHdr, DetectionFollowsTheOverride) {
  test::set_environment("VELKKIT_HDR", "2");
  // A null monitor is enough here, since the override decides without asking a display. The value
  // 2 becomes the white scale, with a peak of 1000.
  HdrInfo forced = detect_hdr(nullptr);
  EXPECT_TRUE(forced.on);
  EXPECT_EQ(forced.white_scale, 2.0);
  EXPECT_EQ(forced.peak, 1000.0);
  // Text that is not a number counts as off and not as an error.
  test::set_environment("VELKKIT_HDR", "no");
  EXPECT_FALSE(detect_hdr(nullptr).on);
  test::set_environment("VELKKIT_HDR", nullptr);
}

TEST(SurfaceHdr, WithoutTheOverrideAnSdrDisplayIsOff) {
  test::set_environment("VELKKIT_HDR", nullptr);
  const HdrInfo info = detect_hdr(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  if (test::running_on_wine()) {
    EXPECT_FALSE(info.on);
  }
}

// Writes a per-user DWM setting, or deletes it when value is nullopt. Deleting what does not exist
// is ignored, so it also serves as clean-up.
void set_dwm_value(const WCHAR* name, std::optional<DWORD> value) {
  const WCHAR* key = L"Software\\Microsoft\\Windows\\DWM";
  if (value) {
    RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_DWORD, &*value, sizeof(DWORD));
  } else {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
      RegDeleteValueW(k, name);
      RegCloseKey(k);
    }
  }
}

TEST(AccentColors, ShownOnlyWhenTheUserShowsThemOnTitleBars) {
  set_dwm_value(L"ColorPrevalence", 1);
  set_dwm_value(L"AccentColor", 0xFF3C2814);
  set_dwm_value(L"AccentColorInactive", std::nullopt);
  auto colors = read_accent_colors();
  ASSERT_TRUE(colors);
  // The registry keeps the colour as alpha, blue, green, red. From 0xFF3C2814 the alpha is dropped
  // and red 14, green 28, blue 3C give 0x14283C.
  EXPECT_EQ(colors->accent, 0x14283Cu);
  EXPECT_FALSE(colors->inactive);
  set_dwm_value(L"AccentColorInactive", 0x00112233);
  colors = read_accent_colors();
  ASSERT_TRUE(colors && colors->inactive);
  EXPECT_EQ(*colors->inactive, 0x332211u);
  // Both colours are still stored at this point, so the empty result comes from this switch alone.
  set_dwm_value(L"ColorPrevalence", 0);
  EXPECT_FALSE(read_accent_colors());
  for (const WCHAR* name : {L"ColorPrevalence", L"AccentColor", L"AccentColorInactive"}) set_dwm_value(name, std::nullopt);
  // With the values gone the answer is the same as with the switch at 0.
  EXPECT_FALSE(read_accent_colors());
}

// A window that keeps its own surface, made with HDR allowed.
struct OwnSurfaceWindow {
  std::unique_ptr<test::TestWindow> w;
  std::shared_ptr<Surface> surface;
};
// Every failure returns early with surface still null, so a test needs to check just that pointer.
// On success the handler paints through the same surface that the test inspects.
OwnSurfaceWindow own_surface_window(int x, int y) {
  OwnSurfaceWindow out;
  out.w = test::open_test_window(x, y, 80, 50);
  if (!out.w) return out;
  auto device = create_d3d_device();
  if (!device) return out;
  auto surface = create_surface(out.w->handler->draw_cache(), device->get(), out.w->window, true, 2);
  if (!surface) return out;
  out.surface = *surface;
  out.w->handler->own_surface = out.surface;
  return out;
}

TEST(SurfaceHdr, ForcedHdrStillShowsAnSdrFrame) {
  OwnSurfaceWindow o = own_surface_window(500, 40);
  ASSERT_TRUE(o.surface);
  // Set after the surface was created, so the switch is attempted by the refresh and not during
  // creation. The variable is cleared before any check can end the test.
  test::set_environment("VELKKIT_HDR", "2");
  auto changed = refresh_surface_hdr(*o.surface);
  test::set_environment("VELKKIT_HDR", nullptr);
  if (test::running_on_wine()) {
    EXPECT_FALSE(changed) << "no IDXGISwapChain3 here: refused";
    EXPECT_FALSE(o.surface->hdr.on);
  }
  o.w->handler->on_paint = [](DrawContext& c) { c.painter().fill_rect(Rect{0, 0, 80, 50}, 0, 0x2080E0, 1); };
  InvalidateRect(o.w->window, nullptr, FALSE);
  UpdateWindow(o.w->window);
  test::pump(30);
  // The frame must come out in its plain colour whether or not the switch was refused.
  EXPECT_EQ(test::client_pixel(o.w->window, 40, 25), 0x2080E0u);
}

TEST(SurfaceHdr, FrameLatencyFallsBackWithoutAWaitableObject) {
  OwnSurfaceWindow o = own_surface_window(600, 40);
  ASSERT_TRUE(o.surface);
  if (test::running_on_wine()) {
    // The missing wait handle is not an error: the surface is still created, at the client width
    // of 80.
    EXPECT_EQ(o.surface->frame_latency, nullptr);
  }
  EXPECT_EQ(o.surface->width, 80u);
}

// After a failed frame the cell's surface is built anew and the window drawn
// again without anyone asking.
void recovers_after(PaintFault fault) {
  auto w = test::open_test_window(40, 420, 80, 50);
  ASSERT_TRUE(w);
  w->handler->on_paint = [](DrawContext& c) { c.painter().fill_rect(Rect{0, 0, 80, 50}, 0, 0xE02020, 1); };
  // The first paint creates the cell's surface, which has to exist before its loss can be tested.
  test::pump(30);
  ASSERT_TRUE(w->cell->surface);
  std::vector<std::string> logged;
  set_paint_log([&](std::string_view line) { logged.emplace_back(line); });
  // One fault: the next frame fails and the one after it goes through.
  inject_paint_fault(fault, 1);
  const int before = w->handler->paints;
  InvalidateRect(w->window, nullptr, FALSE);
  // Paints within the call, so the dropped surface can be seen before any pumped message starts
  // the recovery.
  UpdateWindow(w->window);
  // The paint callback ran even though the frame failed, because both faults strike after the
  // drawing commands.
  EXPECT_EQ(w->handler->paints, before + 1);
  EXPECT_FALSE(w->cell->surface) << "a failed frame drops the cell's surface";
  EXPECT_TRUE(test::pump_until([&] { return w->handler->paints >= before + 2; })) << "redrawn unprompted";
  // Exactly one more paint: the recovery must not go on redrawing once a frame has succeeded.
  EXPECT_EQ(w->handler->paints, before + 2);
  ASSERT_TRUE(w->cell->surface);
  EXPECT_LE(logged.size(), 1u) << "logged once";
  EXPECT_EQ(test::client_pixel(w->window, 40, 25), 0xE02020u);
  // The log callback refers to the local vector, so it is removed before that goes out of scope.
  set_paint_log(nullptr);
}

TEST(PaintRecovery, AfterAFailedEndDraw) { recovers_after(PaintFault::EndDraw); }
TEST(PaintRecovery, AfterAFailedPresent) { recovers_after(PaintFault::Present); }

}  // namespace surface_test
}  // namespace velk::kit
