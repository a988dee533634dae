// A dialog tree on a real window at the screen's dpi: the badge's tint,
// English and Korean answer buttons, a picture placed by the image preview
// with its selection ring; then an answer click closes the modal dialog. Arcs and rounded image clips are not
// drawn faithfully by Wine; they are checked as display-list records natively.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/ui/window_builders.h"
#include "app/ui/window_widgets.h"
#include "app/win/dialog_closer_win32.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_update.h"
#include "kit/ui/paint_tree.h"
#include "kit/core/os.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace {

using kit::test::client_pixel;
using kit::test::close_to;

constexpr uint32_t kBackground = 0xF4F4F6;
constexpr uint32_t kRed = 0xE02020;

SharedImage red_picture(uint32_t side) {
  auto image = std::make_shared<image::DecodedImage>();
  image->stored_width = image->full_width = side;
  image->stored_height = image->full_height = side;
  image->pixels.resize(size_t{side} * side * 4);
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = 0x20;
    image->pixels[i + 1] = 0x20;
    image->pixels[i + 2] = 0xE0;
    image->pixels[i + 3] = 0xFF;
  }
  return image;
}

HWND plain_dialog(HWND owner) {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelkTest.AnswerDialog";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, L"VelkTest.AnswerDialog", L"", WS_POPUP, 0, 0, 50, 50, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// A dialog tree in a row: the padlock badge, two answer buttons, a picture.
struct DialogScene {
  kit::UiWindow window;
  std::shared_ptr<DialogAnswerState> state = std::make_shared<DialogAnswerState>();
  kit::NodeId badge, cancel, apply, preview;

  DialogScene() {
    kit::set_node_rect(window.tree, window.tree.root, {0, 0, 360, 140});
    kit::node_at(window.tree, window.tree.root).layout = kit::ContainerLayout{
        .padding = {20, 20, 20, 20}, .gap = 8, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
    AccentBadge b;
    b.glyph = BadgeGlyph::Padlock;
    badge = kit::node_fixed_size(kit::add_widget_child(window, window.tree.root, b), 48, 48).id;
    cancel = add_dialog_answer_button(window, window.tree.root, "Cancel", kit::ButtonStyle::Standard, 0, state);
    apply = add_dialog_answer_button(window, window.tree.root, "\xEC\xA0\x81\xEC\x9A\xA9",  // "적용"
                                     kit::ButtonStyle::Accent, 1, state);
    ImagePreview p;
    p.image = red_picture(40);
    p.selected = true;
    preview = kit::node_fixed_size(kit::add_widget_child(window, window.tree.root, std::move(p)), 80, 100).id;
  }
  kit::Rect rect(kit::NodeId id) const { return kit::node_layer_rect(window.tree, id); }
};

TEST(DialogPixels, AnswerDialogAtTheScreensDpiThenAClickClosesIt) {
  kit::set_theme_flag(1);
  const int system = static_cast<int>(GetDpiForSystem());
  auto w = kit::test::open_test_window(40, 40, 360 * system / 96, 140 * system / 96);
  ASSERT_TRUE(w);
  DialogScene scene;
  w->handler->on_paint = [&](kit::DrawContext& c) {
    kit::layout_tree(scene.window.tree, c.measure());
    kit::paint_tree(scene.window, c);
  };
  InvalidateRect(w->window, nullptr, FALSE);
  UpdateWindow(w->window);
  ASSERT_TRUE(kit::test::pump_until([&] { return w->handler->paints >= 1; }));
  kit::test::pump(200);
  if (auto hold = os::environment_variable("VELK_TEST_HOLD_MS")) kit::test::pump(std::atoi(hold->c_str()));
  const UINT dpi = GetDpiForWindow(w->window);
  if (auto expected = os::environment_variable("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected->c_str())));
  }
  const float s = static_cast<float>(dpi) / 96.0f;
  const auto px = [&](float dip) { return static_cast<int>(std::lround(dip * s)); };
  const HWND h = w->window;

  // The badge's accent tint at 0.12 over the background, clear of the glyph.
  // A loaded machine shows the frame on screen some time after the paint.
  {
    const kit::Rect a = scene.rect(scene.apply);
    kit::test::pump_until([&] { return close_to(client_pixel(h, px(a.x + 3), px(a.y + 3)), 0x2563D9, 24); }, 5000);
  }
  const kit::Rect b = scene.rect(scene.badge);
  EXPECT_EQ(b.x, 20);
  EXPECT_TRUE(close_to(client_pixel(h, px(b.x + 6), px(b.y + 40)), 0xDBE3F3, 8))
      << std::hex << client_pixel(h, px(b.x + 6), px(b.y + 40));
  EXPECT_EQ(client_pixel(h, px(b.x - 1), px(b.y + 24)), kBackground) << "outside the badge";

  // Both answer buttons are 96 DIP wide; the accent one is filled, its Korean label inked.
  const kit::Rect cancel = scene.rect(scene.cancel), apply = scene.rect(scene.apply);
  EXPECT_EQ(cancel.width, 96);
  EXPECT_EQ(apply.width, 96);
  EXPECT_TRUE(close_to(client_pixel(h, px(apply.x + 3), px(apply.y + 3)), 0x2563D9, 24))
      << std::hex << client_pixel(h, px(apply.x + 3), px(apply.y + 3));
  int ink = 0;
  for (int x = px(apply.x); x < px(apply.x + apply.width); ++x) {
    ink += !close_to(client_pixel(h, x, px(apply.y + apply.height / 2)), 0x2563D9, 40);
  }
  EXPECT_GT(ink, 3) << "the Korean label";

  // The picture: 40 device pixels square, centred in its node, red inside,
  // the selection ring just outside its border.
  const kit::Rect p = scene.rect(scene.preview);
  const int cx = px(p.x + p.width / 2), cy = px(p.y + p.height / 2);
  EXPECT_TRUE(close_to(client_pixel(h, cx, cy), kRed, 24)) << std::hex << client_pixel(h, cx, cy);
  EXPECT_TRUE(close_to(client_pixel(h, cx - 18, cy), kRed, 24));
  EXPECT_FALSE(close_to(client_pixel(h, cx - 23, cy), kRed, 24)) << "no wider than its natural size";
  bool ring = false;
  for (int x = cx - 26; x < cx - 19; ++x) ring = ring || close_to(client_pixel(h, x, cy), 0x2563D9, 40);
  EXPECT_TRUE(ring);
  EXPECT_EQ(client_pixel(h, px(p.x + 2), px(p.y + 2)), kBackground) << "no backdrop without a frame";

  // Opened modal over the window: the click answers, gives the owner back and closes.
  HWND dialog = plain_dialog(h);
  ASSERT_TRUE(dialog);
  EnableWindow(h, FALSE);
  kit::set_window_dimmed(h, true);
  scene.state->closer = std::make_shared<Win32DialogCloser>(dialog, h);
  kit::EventContext context;
  context.messages.push_back({kit::Payload::of(kit::Clicked{}), scene.apply});
  auto callbacks = kit::deliver_node_messages(scene.window, context);
  kit::run_emitted_callbacks(callbacks, scene.window);
  EXPECT_EQ(scene.state->answer, std::optional<uint8_t>(1));
  EXPECT_TRUE(IsWindowEnabled(h));
  EXPECT_FALSE(kit::is_window_dimmed(h));
  EXPECT_FALSE(IsWindow(dialog));
}

}  // namespace
}  // namespace velk::app
