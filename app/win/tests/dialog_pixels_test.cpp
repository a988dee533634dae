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
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/ui/window_builders.h"
#include "app/ui/window_widgets.h"
#include "app/win/dialog_closer_win32.h"
#include "kit/core/os.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace dialog_pixels_test {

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
  p.corner_radius = 6;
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

float screen_scale() { return static_cast<float>(GetDpiForSystem()) / 96.0f; }

int device_px(float dip) { return static_cast<int>(std::lround(dip * screen_scale())); }

// The prompt opened modal over an owner window, both painted once.
struct AnswerDialog {
  std::unique_ptr<kit::test::TestWindow> owner;
  HWND window = nullptr;
  kit::DialogWindow* dialog = nullptr;  // valid while `cell` is held
  std::shared_ptr<kit::WindowCell> cell;
  std::shared_ptr<uint8_t> answer;
  DialogNodes nodes;

  // Whether both windows are up.
  bool open() {
    kit::set_theme_flag(1);
    const UINT dpi = GetDpiForSystem();
    owner = kit::test::open_test_window(10, 10, device_px(300), device_px(200));
    if (!owner) return false;
    kit::WindowSpec spec;
    spec.class_name = L"VelkTest.AnswerDialog";
    spec.parent = owner->window;
    spec.x = device_px(330);
    spec.y = 10;
    spec.width = device_px(kDialogWidth);
    spec.height = device_px(kDialogHeight);
    spec.style = WS_POPUP;
    window = kit::register_window_class(spec).window;
    if (!window) return false;
    auto handler =
        std::make_unique<kit::DialogWindow>(kit::DialogKind::Unapplied, kit::UiWindow(dpi), kit::test::test_cache());
    dialog = handler.get();
    dialog->self = window;
    nodes = build_dialog(*dialog);
    answer = dialog->answer;
    cell = kit::attach_window_handler(window, std::move(handler));
    kit::open_modal_dialog(window, owner->window, dialog->owner, kit::client_centre(owner->window));
    InvalidateRect(window, nullptr, FALSE);
    InvalidateRect(owner->window, nullptr, FALSE);
    // A loaded machine shows the frame on screen some time after the paint.
    kit::test::pump_until(
        [&] {
          const kit::Rect a = rect(nodes.apply);
          return a.width > 0 && close_to(client_pixel(window, device_px(a.x + 3), device_px(a.y + 3)), kAccent, 24);
        },
        5000);
    kit::test::pump(200);
    return true;
  }
  kit::Rect rect(kit::NodeId id) const { return kit::node_layer_rect(dialog->window.tree, id); }
};

TEST(DialogPixels, AnswerDialogAtTheScreensDpiThenAClickClosesIt) {
  const UINT dpi = GetDpiForSystem();
  if (auto expected = os::environment_variable("VELK_EXPECT_DPI")) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::atoi(expected->c_str())));
  }
  const float s = screen_scale();
  const auto px = device_px;
  AnswerDialog d;
  ASSERT_TRUE(d.open());
  HWND h = d.window;
  kit::DialogWindow* dialog = d.dialog;
  const DialogNodes& n = d.nodes;
  const std::shared_ptr<uint8_t> answer = d.answer;
  const auto rect = [&](kit::NodeId id) { return d.rect(id); };
  const auto& owner = d.owner;
  EXPECT_EQ(*answer, 2) << "the prompt's answer before any";
  EXPECT_FALSE(IsWindowEnabled(owner->window));
  EXPECT_TRUE(kit::is_window_dimmed(owner->window));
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

  // What Wine does not draw faithfully, as the tree's display list has it
  // at this dpi: the shackle's arc and the picture's rounded clip.
  kit::DisplayList list;
  {
    kit::DrawContext c =
        kit::new_draw_context(std::make_unique<kit::DisplayListPainter>(list, s), dialog->draw_cache());
    kit::paint_tree(dialog->window, c);
  }
  int arcs = 0, clipped = 0;
  for (const kit::DrawCommand& command : list.commands()) {
    if (const auto* path = std::get_if<kit::cmd::Path>(&command)) {
      for (const kit::PathSegment& segment : path->segments) {
        if (segment.kind != kit::PathSegment::Kind::Arc) continue;
        ++arcs;
        EXPECT_FLOAT_EQ(segment.v[2], 3.5f);
        EXPECT_FLOAT_EQ(segment.v[0], b.x + 13 + 14.5f) << "ends over the body's right side";
      }
    }
    if (const auto* image = std::get_if<kit::cmd::Image>(&command)) {
      ASSERT_TRUE(image->clip);
      ++clipped;
      EXPECT_FLOAT_EQ(image->clip->radius, 6 - 1 / s);
      EXPECT_NEAR(image->dest.width, 40 / s - 2 / s, 1e-3) << "inset by one device pixel";
    }
  }
  EXPECT_EQ(arcs, 1);
  EXPECT_EQ(clipped, 1);

  // A click on the Korean answer: the answer stored, the owner back, the dialog gone.
  const LPARAM at = MAKELPARAM(px(apply.x + apply.width / 2), px(apply.y + apply.height / 2));
  SendMessageW(h, WM_MOUSEMOVE, 0, at);
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
  EXPECT_TRUE(IsWindow(h)) << "a press alone does not answer";
  SendMessageW(h, WM_LBUTTONUP, 0, at);
  dialog = nullptr;  // gone with its window
  d.dialog = nullptr;
  d.cell.reset();
  kit::test::pump(30);
  EXPECT_EQ(*answer, 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindowEnabled(owner->window));
  EXPECT_FALSE(kit::is_window_dimmed(owner->window));
  EXPECT_FALSE(kit::dialog_owner_point(h));
  InvalidateRect(owner->window, nullptr, FALSE);
  kit::test::pump_until([&] { return client_pixel(owner->window, px(150), px(100)) == kBackground; }, 30'000);
  EXPECT_EQ(client_pixel(owner->window, px(150), px(100)), kBackground) << "undimmed";
}

// With VELKKIT_RECORD set, the dialog's frames are written as text: the
// padlock and the clipped picture have their lines there.
TEST(DialogRecord, PadlockAndClippedPictureLines) {
  const auto folder = os::environment_variable("VELKKIT_RECORD");
  if (!folder) GTEST_SKIP() << "VELKKIT_RECORD is not set";
  AnswerDialog d;
  ASSERT_TRUE(d.open());
  std::ifstream in(*folder + "/VelkTest.AnswerDialog.1.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string record = text.str();
  const kit::Rect b = d.rect(d.nodes.badge);
  char lock[64];
  std::snprintf(lock, sizeof lock, "lock %.2f,%.2f", b.x + 13, b.y + 13);
  EXPECT_NE(record.find(lock), std::string::npos) << record;
  const size_t image = record.find("image clipped ");
  ASSERT_NE(image, std::string::npos) << record;
  char radius[32];
  std::snprintf(radius, sizeof radius, " r=%.2f", 6 - 1 / screen_scale());
  EXPECT_NE(record.find(radius, image), std::string::npos) << record.substr(image, 80);
}

}  // namespace dialog_pixels_test
}  // namespace velk::app
