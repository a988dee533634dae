// A toolkit dialog window at the screen's dpi, opened modal over an owner:
// the padlock badge's tint, English and Korean texts and answer buttons, a
// picture placed by the image preview with its selection ring; then a real
// click on an answer button stores the answer, gives the owner back and
// destroys the dialog. Arcs and rounded image clips are not drawn faithfully
// by Wine; they are checked as display-list records natively.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/ui/window_builders.h"
#include "app/ui/window_widgets.h"
#include "app/win/dialog_closer_win32.h"
#include "kit/core/os.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace {

using kit::test::client_pixel;
using kit::test::close_to;

constexpr uint32_t kBackground = 0xF4F4F6;
constexpr uint32_t kDimmedBackground = 0xB5B5BA;
constexpr uint32_t kAccent = 0x2563D9;
constexpr uint32_t kRed = 0xE02020;
constexpr float kDialogWidth = 420, kDialogHeight = 200;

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

kit::NodeId add_row(kit::UiWindow& w, kit::NodeId parent, float gap) {
  const kit::NodeId row = kit::add_fit_child(w, parent).id;
  kit::node_at(w.tree, row).layout =
      kit::ContainerLayout{.gap = gap, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
  return row;
}

kit::NodeId add_text(kit::UiWindow& w, kit::NodeId parent, const char* text) {
  kit::Label label;
  label.text = text;
  label.font.size = 14;
  return kit::add_widget_child(w, parent, std::move(label)).id;
}

// The unapplied-settings prompt's layout: the padlock badge beside an English
// and a Korean line, then two answer buttons and a picture.
struct DialogNodes {
  kit::NodeId badge, english, korean, discard, apply, preview;
};

DialogNodes build_dialog(kit::DialogWindow& dialog) {
  kit::UiWindow& w = dialog.window;
  // The window was sized before the handler came: the root takes its size here.
  kit::set_node_rect(w.tree, w.tree.root, {0, 0, kDialogWidth, kDialogHeight});
  kit::node_at(w.tree, w.tree.root).layout = kit::ContainerLayout{
      .padding = {20, 20, 20, 20}, .gap = 12, .align_items = kit::Align::Start, .direction = kit::Direction::Column};
  DialogNodes n;
  const kit::NodeId head = add_row(w, w.tree.root, 12);
  AccentBadge badge;
  badge.glyph = BadgeGlyph::Padlock;
  n.badge = kit::node_fixed_size(kit::add_widget_child(w, head, badge), 48, 48).id;
  const kit::NodeId lines = kit::add_fit_child(w, head).id;
  kit::node_at(w.tree, lines).layout = kit::ContainerLayout{.gap = 4, .direction = kit::Direction::Column};
  n.english = add_text(w, lines, "Apply the changed settings?");
  n.korean = add_text(w, lines,
                      "\xEB\xB3\x80\xEA\xB2\xBD\xED\x95\x9C \xEC\x84\xA4\xEC\xA0\x95\xEC\x9D\x84 "
                      "\xEC\xA0\x81\xEC\x9A\xA9\xED\x95\xA0\xEA\xB9\x8C\xEC\x9A\x94?");  // "변경한 설정을 적용할까요?"
  const kit::NodeId answers = add_row(w, w.tree.root, 8);
  std::shared_ptr<DialogAnswerState> state = dialog_answer_state(dialog);
  n.discard = add_dialog_answer_button(w, answers, "Discard", kit::ButtonStyle::Standard, 0, state);
  n.apply = add_dialog_answer_button(w, answers, "\xEC\xA0\x81\xEC\x9A\xA9",  // "적용"
                                     kit::ButtonStyle::Accent, 1, state);
  ImagePreview p;
  p.image = red_picture(40);
  p.selected = true;
  n.preview = kit::node_fixed_size(kit::add_widget_child(w, answers, std::move(p)), 80, 100).id;
  return n;
}

// Ink of another colour than `fill` along the middle row of a rectangle.
int ink_across(HWND h, const kit::Rect& r, float s, uint32_t fill) {
  const auto px = [&](float dip) { return static_cast<int>(std::lround(dip * s)); };
  int ink = 0;
  for (int x = px(r.x); x < px(r.x + r.width); ++x)
    ink += !close_to(client_pixel(h, x, px(r.y + r.height / 2)), fill, 40);
  return ink;
}

TEST(DialogPixels, AnswerDialogAtTheScreensDpiThenAClickClosesIt) {
  kit::set_theme_flag(1);
  const UINT dpi = GetDpiForSystem();
  if (auto expected = os::environment_variable("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected->c_str())));
  }
  const float s = static_cast<float>(dpi) / 96.0f;
  const auto px = [&](float dip) { return static_cast<int>(std::lround(dip * s)); };

  auto owner = kit::test::open_test_window(10, 10, px(300), px(200));
  ASSERT_TRUE(owner);
  kit::WindowSpec spec;
  spec.class_name = L"VelkTest.AnswerDialog";
  spec.parent = owner->window;
  spec.x = px(330);
  spec.y = 10;
  spec.width = px(kDialogWidth);
  spec.height = px(kDialogHeight);
  spec.style = WS_POPUP;
  const kit::CreatedWindow created = kit::register_window_class(spec);
  ASSERT_TRUE(created.window) << std::hex << created.error;
  HWND h = created.window;
  auto handler =
      std::make_unique<kit::DialogWindow>(kit::DialogKind::Unapplied, kit::UiWindow(dpi), kit::test::test_cache());
  kit::DialogWindow* dialog = handler.get();
  dialog->self = h;
  const DialogNodes n = build_dialog(*dialog);
  const std::shared_ptr<uint8_t> answer = dialog->answer;
  EXPECT_EQ(*answer, 2) << "the prompt's answer before any";
  std::shared_ptr<kit::WindowCell> cell = kit::attach_window_handler(h, std::move(handler));
  kit::open_modal_dialog(h, owner->window, dialog->owner, kit::client_centre(owner->window));
  EXPECT_FALSE(IsWindowEnabled(owner->window));
  EXPECT_TRUE(kit::is_window_dimmed(owner->window));

  InvalidateRect(h, nullptr, FALSE);
  InvalidateRect(owner->window, nullptr, FALSE);
  // A loaded machine shows the frame on screen some time after the paint.
  const auto rect = [&](kit::NodeId id) { return kit::node_layer_rect(dialog->window.tree, id); };
  kit::test::pump_until(
      [&] {
        const kit::Rect a = rect(n.apply);
        return a.width > 0 && close_to(client_pixel(h, px(a.x + 3), px(a.y + 3)), kAccent, 24);
      },
      5000);
  kit::test::pump(200);
  if (auto hold = os::environment_variable("VELK_TEST_HOLD_MS")) kit::test::pump(std::atoi(hold->c_str()));
  EXPECT_EQ(dialog->dpi(), dpi);
  EXPECT_TRUE(close_to(client_pixel(owner->window, px(150), px(100)), kDimmedBackground, 2))
      << std::hex << client_pixel(owner->window, px(150), px(100));

  // The badge's accent tint at 0.12 over the background, clear of the glyph.
  const kit::Rect b = rect(n.badge);
  EXPECT_EQ(b.x, 20);
  EXPECT_TRUE(close_to(client_pixel(h, px(b.x + 6), px(b.y + 40)), 0xDBE3F3, 8))
      << std::hex << client_pixel(h, px(b.x + 6), px(b.y + 40));
  EXPECT_EQ(client_pixel(h, px(b.x - 1), px(b.y + 24)), kBackground) << "outside the badge";

  // Both texts are inked; the Korean one through the CJK fallback.
  EXPECT_GT(ink_across(h, rect(n.english), s, kBackground), 10) << "the English line";
  EXPECT_GT(ink_across(h, rect(n.korean), s, kBackground), 10) << "the Korean line";

  // Both answer buttons are 96 DIP wide; the accent one is filled, its Korean label inked.
  const kit::Rect discard = rect(n.discard), apply = rect(n.apply);
  EXPECT_EQ(discard.width, 96);
  EXPECT_EQ(apply.width, 96);
  EXPECT_TRUE(close_to(client_pixel(h, px(apply.x + 3), px(apply.y + 3)), kAccent, 24))
      << std::hex << client_pixel(h, px(apply.x + 3), px(apply.y + 3));
  EXPECT_GT(ink_across(h, apply, s, kAccent), 3) << "the Korean label";
  EXPECT_GT(ink_across(h, discard, s, client_pixel(h, px(discard.x + 3), px(discard.y + 3))), 3) << "the English label";

  // The picture: 40 device pixels square, centred in its node, red inside,
  // the selection ring just outside its border.
  const kit::Rect p = rect(n.preview);
  const int cx = px(p.x + p.width / 2), cy = px(p.y + p.height / 2);
  EXPECT_TRUE(close_to(client_pixel(h, cx, cy), kRed, 24)) << std::hex << client_pixel(h, cx, cy);
  EXPECT_TRUE(close_to(client_pixel(h, cx - 18, cy), kRed, 24));
  EXPECT_FALSE(close_to(client_pixel(h, cx - 23, cy), kRed, 24)) << "no wider than its natural size";
  bool ring = false;
  for (int x = cx - 26; x < cx - 19; ++x) ring = ring || close_to(client_pixel(h, x, cy), kAccent, 40);
  EXPECT_TRUE(ring);
  EXPECT_EQ(client_pixel(h, px(p.x + 2), px(p.y + 2)), kBackground) << "no backdrop without a frame";

  // A click on the Korean answer: the answer stored, the owner back, the dialog gone.
  const LPARAM at = MAKELPARAM(px(apply.x + apply.width / 2), px(apply.y + apply.height / 2));
  SendMessageW(h, WM_MOUSEMOVE, 0, at);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  EXPECT_TRUE(IsWindow(h)) << "a press alone does not answer";
  SendMessageW(h, WM_LBUTTONUP, 0, at);
  dialog = nullptr;  // gone with its window
  cell.reset();
  kit::test::pump(30);
  EXPECT_EQ(*answer, 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindowEnabled(owner->window));
  EXPECT_FALSE(kit::is_window_dimmed(owner->window));
  EXPECT_FALSE(kit::dialog_owner_point(h));
  InvalidateRect(owner->window, nullptr, FALSE);
  kit::test::pump_until([&] { return client_pixel(owner->window, px(150), px(100)) == kBackground; }, 3000);
  EXPECT_EQ(client_pixel(owner->window, px(150), px(100)), kBackground) << "undimmed";
}

}  // namespace
}  // namespace velk::app
