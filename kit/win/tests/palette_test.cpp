// The toolkit palette in its own window with a test provider: its size as
// the query changes, what it shows at the screen's dpi, its keys, and how it
// closes (one outcome, the window destroyed after the message).
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/ui_tree.h"
#include "kit/ui/theme.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/ui_window_palette.h"

namespace velk::kit {
namespace palette_test {

using test::pump;
using test::pump_until;

// A header gets no item_id: there is nothing to run, and the highlight is expected to pass over
// it.
PaletteRow header(std::string title) { return PaletteRow{.kind = 2, .title = std::move(title)}; }

PaletteRow command(uint64_t id, std::string title, std::vector<std::string> keys = {}) {
  PaletteRow row{.kind = 1, .item_id = id, .title = std::move(title)};
  if (!keys.empty()) row.chips.push_back(PaletteChip{.kind = 0, .chord = ChordCaps{.parts = std::move(keys)}});
  return row;
}

// What the provider heard, kept by the test after the window took the provider.
struct Outcome {
  int dismissed = 0;
  std::vector<uint64_t> ran;
  bool window_alive_at_outcome = false;
  std::function<void()> on_dismiss;  // runs inside the palette's listener
};

// "" gives two sections of commands (English and Korean); a number that
// many commands; anything else nothing.
class TestProvider final : public PaletteProvider {
 public:
  // The Outcome is borrowed and has to outlive the palette, which owns this provider; that is how
  // results can be read after the window is gone.
  TestProvider(Outcome* outcome, HWND window) : outcome_(outcome), window_(window) {}
  std::vector<PaletteRow> rows(const std::string& query) override {
    if (query.empty())
      return {header("Commands"), command(1, "Open file", {"Ctrl", "O"}), command(2, "파일 열기", {"Ctrl", "O"}),
              header("최근"), command(3, "Next page", {"Right"})};
    // A query such as "50x" counts as text, not as 50, and gives no rows.
    if (query.find_first_not_of("0123456789") != std::string::npos) return {};
    std::vector<PaletteRow> out;
    for (int i = 0, n = std::atoi(query.c_str()); i < n; ++i) out.push_back(command(100 + i, "Command " + std::to_string(i)));
    return out;
  }
  void run(uint64_t id) override {
    outcome_->ran.push_back(id);
    outcome_->window_alive_at_outcome = IsWindow(window_);
  }
  void dismiss() override {
    ++outcome_->dismissed;
    outcome_->window_alive_at_outcome = IsWindow(window_);
    // Comes last because it may send messages back into the palette: the count is already up when
    // a nested call arrives.
    if (outcome_->on_dismiss) outcome_->on_dismiss();
  }
  // Without a text of its own the provider leaves the palette to the empty_text of its
  // PaletteSpec.
  std::optional<std::string> empty_text(const std::string&) override { return std::nullopt; }

 private:
  Outcome* outcome_;
  HWND window_;
};

PaletteSpec test_spec() {
  PaletteSpec spec;
  spec.placeholder = "Type a command";
  spec.empty_text = "No matching commands";
  spec.hints = {{{"↑", "↓"}, "Move"}, {{"Enter"}, "Run"}};
  spec.footer = "명령 5개";
  return spec;
}

float screen_scale() { return static_cast<float>(GetDpiForSystem()) / 96.0f; }
int px(float dip) { return static_cast<int>(std::lround(dip * screen_scale())); }

struct OpenPalette {
  HWND window = nullptr;
  // Owned by the window's handler cell, not by this struct: not to be used once lost() is true.
  PaletteWindow* palette = nullptr;
  std::shared_ptr<WindowCell> cell;
  // Tests sharing the prefix share one desktop: another test's window can
  // take the activation, and the palette closes on losing it.
  bool lost() const { return !IsWindow(window); }
};

// Returns with a null window if creation fails. Otherwise the steps keep an order: the provider
// and the palette need the window's handle, the raw pointer is taken before the handler is moved
// away, and the window is shown only after the handler is attached, so that it handles the first
// paint.
OpenPalette open_palette(Outcome* outcome) {
  set_theme_flag(1);
  WindowSpec spec;
  spec.class_name = L"VelkKit.PaletteTest";
  spec.title = "Palette";
  spec.x = 40;
  spec.y = 40;
  spec.width = px(kPaletteWidth);
  // A starting height; the tests expect the palette to resize the window to fit its rows.
  spec.height = 100;
  spec.class_style = CS_DROPSHADOW | CS_DBLCLKS;
  spec.style = WS_POPUP;
  spec.ex_style = WS_EX_TOOLWINDOW;
  OpenPalette out;
  CreatedWindow created = register_window_class(spec);
  if (!created.window) return out;
  auto handler = build_ui_window(test_spec(), std::make_unique<TestProvider>(outcome, created.window), screen_scale(),
                                 created.window, test::test_cache());
  out.window = created.window;
  out.palette = handler.get();
  out.cell = attach_window_handler(created.window, std::move(handler));
  ShowWindow(created.window, SW_SHOW);
  SetForegroundWindow(created.window);
  SetFocus(created.window);
  // Waits for the paint, then a little longer for the frame to reach the screen, which the pixel
  // checks read.
  pump_until([&] { return is_window_painted(created.window); }, 3000);
  pump(100);
  return out;
}

int client_height(HWND window) {
  RECT rc{};
  GetClientRect(window, &rc);
  return rc.bottom;
}

void key(HWND window, UINT vk) {
  SendMessageW(window, WM_KEYDOWN, vk, 1);
  // Bits 30 and 31 mark a key that was down and is being released. If the key down closed the
  // window, this send goes to a dead handle and simply fails.
  SendMessageW(window, WM_KEYUP, vk, 1 | (3u << 30));
}

void type(HWND window, const std::u16string& text) {
  for (char16_t unit : text) SendMessageW(window, WM_CHAR, unit, 1);
}

// A left click at the centre of a node of the palette's tree.
void click_node(const OpenPalette& p, NodeId node) {
  const Rect r = node_layer_rect(p.palette->window.tree, node);
  // The tree holds DIP and the message needs client pixels, so the centre is converted last, after
  // the halving.
  const LPARAM at = MAKELPARAM(px(r.x + r.width / 2), px(r.y + r.height / 2));
  SendMessageW(p.window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(p.window, WM_LBUTTONUP, 0, at);
}

// The client area as a BMP in $VELK_PALETTE_SHOTS, when set.
void save_client(HWND window, const char* name) {
  const char* folder = std::getenv("VELK_PALETTE_SHOTS");
  if (!folder) return;
  RECT rc{};
  GetClientRect(window, &rc);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int w = rc.right, h = rc.bottom;
  // Copies from the screen, so whatever covers the window ends up in the picture too.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  // The negative height asks for rows from the top down. At 32 bits a row needs no padding, so the
  // bits can be written in one piece.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  BitBlt(dc, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
  // GDI may batch drawing calls; without the flush the bits could be read before the copy is done.
  GdiFlush();
  std::string path = std::string(folder) + "/" + name + ".bmp";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    // 54 is where the pixels start: 14 bytes of this header and 40 of the next.
    BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(54 + w * h * 4), 0, 0, 54};
    std::fwrite(&fh, sizeof(fh), 1, f);
    std::fwrite(&bi.bmiHeader, sizeof(bi.bmiHeader), 1, f);
    std::fwrite(bits, 4, static_cast<size_t>(w) * h, f);
    std::fclose(f);
  }
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// Sampled pixels of a client band (DIP) that differ from the background.
int inked(HWND window, float top, float bottom, float left, float right, uint32_t background) {
  int n = 0;
  for (int y = px(top); y < px(bottom); y += 2)
    for (int x = px(left); x < px(right); x += 2)
      if (!test::close_to(test::client_pixel(window, x, y), background, 24)) ++n;
  return n;
}

TEST(PaletteWindow, ShowsSearchRowSectionsRowsAndFooterAtTheScreensDpi) {
  Outcome outcome;
  OpenPalette p = open_palette(&outcome);
  ASSERT_TRUE(p.window);
  if (p.lost()) GTEST_SKIP() << "another window took the activation";
  if (const char* expect = std::getenv("VELK_EXPECT_DPI")) {
    EXPECT_EQ(GetDpiForSystem(), UINT(std::atoi(expect)));
  }
  // Rows: header 22, two commands, header 30, a command: 172 + 28 for the list.
  const float list = 22 + 40 + 40 + 30 + 40 + 28;
  RECT rc{};
  GetClientRect(p.window, &rc);
  EXPECT_EQ(rc.right, px(kPaletteWidth));
  EXPECT_EQ(rc.bottom, px(list + kPaletteChrome));
  save_client(p.window, GetDpiForSystem() >= 144 ? "palette-144" : "palette-96");

  const uint32_t bg = theme_colors()[ThemeRole::CardBg].color;
  // 51 + 1 + 14 = 66, so the rows start at 66, 88, 128, 168 and 198, following the heights summed
  // in list.
  const float top = 51 + 1 + 14;  // the list's first row
  EXPECT_GT(inked(p.window, 14, 38, 24, 38, bg), 4) << "magnifier";
  EXPECT_GT(inked(p.window, 14, 38, 60, 400, bg), 10) << "search row placeholder";
  EXPECT_GT(inked(p.window, 14, 38, 590, 616, bg), 10) << "Esc key cap";
  EXPECT_GT(inked(p.window, top, top + 22, 24, 160, bg), 4) << "section header";
  EXPECT_GT(inked(p.window, top + 22, top + 62, 24, 200, bg), 10) << "English row";
  EXPECT_GT(inked(p.window, top + 62, top + 102, 24, 200, bg), 10) << "Korean row";
  EXPECT_GT(inked(p.window, top + 62, top + 102, 520, 616, bg), 10) << "a row's key chord";
  EXPECT_GT(inked(p.window, top + 102, top + 132, 24, 160, bg), 4) << "Korean section header";
  const float footer = list + 53;
  EXPECT_GT(inked(p.window, footer + 10, footer + 36, 24, 200, bg), 10) << "footer key hints";
  EXPECT_GT(inked(p.window, footer + 10, footer + 36, 500, 616, bg), 10) << "footer text";
  // The highlight sits on the first command, not on the header above it.
  EXPECT_FALSE(test::close_to(test::client_pixel(p.window, px(20), px(top + 22 + 20)), bg, 4)) << "highlight";
  // x = 20 lies left of the text, whose samples start at 24, so these reads show the row's
  // background and not a glyph.
  EXPECT_TRUE(test::close_to(test::client_pixel(p.window, px(20), px(top + 11)), bg, 4)) << "no highlight";
  const uint32_t border = theme_colors()[ThemeRole::Border].color;
  EXPECT_TRUE(test::close_to(test::client_pixel(p.window, 0, rc.bottom / 2), border, 40));
  EXPECT_EQ(p.palette->session->model->hovered, std::optional<size_t>(1));
  DestroyWindow(p.window);
  pump(30);
}

TEST(PaletteWindow, TheWindowFollowsTheRowsAsTheQueryIsTyped) {
  Outcome outcome;
  OpenPalette p = open_palette(&outcome);
  ASSERT_TRUE(p.window);
  // The steps build on one another: "10", then two backspaces and "50", then an "x" that makes
  // "50x" and empties the list. Ten rows need 10 * 40 + 28 = 428, and 526 leaves 98 for the rest;
  // fifty would need 2028, so 578 shows the list being held at 480.
  const struct {
    std::u16string typed;
    int backspaces;
    float height;  // DIP
  } steps[] = {{u"10", 0, 526}, {u"50", 2, 578}, {u"x", 0, 162}};
  for (const auto& s : steps) {
    for (int i = 0; i < s.backspaces; ++i) key(p.window, VK_BACK);
    type(p.window, s.typed);
    // Losing the window also ends the wait, so the test can skip at once and not after 30 seconds.
    pump_until([&] { return p.lost() || client_height(p.window) == px(s.height); }, 30'000);
    if (p.lost()) GTEST_SKIP() << "another window took the activation";
    EXPECT_EQ(client_height(p.window), px(s.height)) << s.height;
  }
  EXPECT_EQ(p.palette->session->model->empty_text, "No matching commands");
  EXPECT_EQ(outcome.dismissed, 0);
  DestroyWindow(p.window);
  pump(30);
}

TEST(PaletteWindow, UpAndDownSkipHeadersAndEnterRunsOnce) {
  Outcome outcome;
  OpenPalette p = open_palette(&outcome);
  ASSERT_TRUE(p.window);
  const PaletteModel& model = *p.palette->session->model;
  // The rows are header 0, commands 1 and 2, header 3, command 4. Down from 2 therefore lands on
  // 4, and a further Down, or an Up from 1, stays put: the ends do not wrap. The last step leaves
  // 2, the command with id 2, for Enter.
  const struct {
    UINT vk;
    size_t hovered;
  } steps[] = {{VK_DOWN, 2}, {VK_DOWN, 4}, {VK_DOWN, 4}, {VK_UP, 2}, {VK_UP, 1}, {VK_UP, 1}, {VK_DOWN, 2}};
  for (const auto& s : steps) {
    if (p.lost()) GTEST_SKIP() << "another window took the activation";
      key(p.window, s.vk);
    EXPECT_EQ(model.hovered, std::optional<size_t>(s.hovered));
  }
  // Only the key down is sent, since the window should be gone when this call returns.
  SendMessageW(p.window, WM_KEYDOWN, VK_RETURN, 1);
  if (outcome.ran.empty() && p.lost()) GTEST_SKIP() << "another window took the activation";
  EXPECT_EQ(outcome.ran, std::vector<uint64_t>{2});
  EXPECT_TRUE(outcome.window_alive_at_outcome);
  EXPECT_FALSE(IsWindow(p.window)) << "destroyed after the message";
  pump(50);
  // Closing after a run is not a dismissal: one outcome excludes the other.
  EXPECT_EQ(outcome.dismissed, 0);
}

TEST(PaletteWindow, EscapeThenTheEscHintDismissOnceAndTheWindowGoesAfterTheListener) {
  Outcome outcome;
  OpenPalette p = open_palette(&outcome);
  ASSERT_TRUE(p.window);
  if (p.lost()) GTEST_SKIP() << "another window took the activation";
  // A click on the key cap reaches the window while Esc is still being handled.
  outcome.on_dismiss = [&] { click_node(p, p.palette->session->escape_hint); };
  // The palette calls dismiss() from within this key, and on_dismiss then sends a click that would
  // dismiss again. The second request must be ignored, and the window must outlast the nested
  // call.
  key(p.window, VK_ESCAPE);
  EXPECT_EQ(outcome.dismissed, 1);
  EXPECT_TRUE(outcome.window_alive_at_outcome);
  EXPECT_FALSE(IsWindow(p.window));
  pump(50);
  EXPECT_EQ(outcome.dismissed, 1);

  Outcome clicked;
  OpenPalette q = open_palette(&clicked);
  ASSERT_TRUE(q.window);
  if (q.lost()) GTEST_SKIP() << "another window took the activation";
  click_node(q, q.palette->session->escape_hint);
  EXPECT_EQ(clicked.dismissed, 1);
  EXPECT_TRUE(clicked.window_alive_at_outcome);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(q.window); }, 30'000));
}

TEST(PaletteWindow, ClosesOnDeactivationAndDismissesOnce) {
  Outcome outcome;
  OpenPalette p = open_palette(&outcome);
  ASSERT_TRUE(p.window);
  // No window manager here: the deactivation is sent by hand.
  SendMessageW(p.window, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(p.window); }, 30'000));
  EXPECT_EQ(outcome.dismissed, 1);

  Outcome twice;
  OpenPalette q = open_palette(&twice);
  ASSERT_TRUE(q.window);
  // Both are queued before either is handled, so the second arrives while the palette is closing
  // or already gone and must not count again.
  PostMessageW(q.window, WM_CLOSE, 0, 0);
  PostMessageW(q.window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pump_until([&] { return !IsWindow(q.window); }, 30'000));
  pump(50);
  EXPECT_EQ(twice.dismissed, 1);
  EXPECT_TRUE(twice.window_alive_at_outcome);
}

}  // namespace palette_test
}  // namespace velk::kit
