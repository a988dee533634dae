// The UI window's message step under Wine: message tables through the
// translation, and the whole step in a real window with probe widgets.
#include <gtest/gtest.h>

#include <windows.h>
#include <imm.h>

#include <vector>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/ui_window_step.h"
#include "kit/win/ui_window_win32.h"
#include "kit/win/window_host_services.h"

namespace velk::kit {
namespace ui_window_test {

using test::CallLog;
using test::open_test_window;
using test::pump;

// A text field whose state the test sets: text, selection, composition and
// whether it is secret (its state withheld, as password fields do).
class TextField final : public WidgetOf<TextField> {
 public:
  TextInputState state;
  bool secret = false;
  std::vector<WidgetEvent> events;
  // Keeps a copy of each event and reports it as handled, so a test can read afterwards what
  // arrived.
  bool event(const WidgetEvent& e, NodeContext&) override {
    events.push_back(e);
    return true;
  }
  bool interactive() const override { return true; }
  bool accepts_text_input() const override { return true; }
  std::optional<TextInputState> text_input_state() const override {
    // An empty state while accepts_text_input still says true is how this field shows that its
    // text is withheld.
    if (secret) return std::nullopt;
    return state;
  }
};

// Pairs a real window with a UiWindow that is not attached to it. Tests pass messages in by hand,
// while calls such as ClientToScreen still work on a true handle. At 96 dpi pixels and layout
// units are equal, so coordinates can be compared directly.
struct Fixture {
  std::unique_ptr<test::TestWindow> shell = open_test_window(20, 20, 400, 300);
  UiWindow window{96};
  UiWindowInput input;
  CallLog log;

  // No layout runs here, so the root gets the shell's client size by hand.
  Fixture() { node_at(window.tree, window.tree.root).rect = Rect{0, 0, 400, 300}; }
  HWND hwnd() const { return shell->window; }
  // Runs the translation alone: the caller gets the event or answer back and no widget is told of
  // it.
  MessageTranslation send(UINT message, WPARAM wparam, LPARAM lparam) {
    return translate_ui_message(window, input, hwnd(), message, wparam, lparam);
  }
  // Adds a field and focuses it, since the IME requests look at the focused widget. The selection
  // is counted in code points, not in bytes or UTF-16 units, as the reconversion test shows.
  NodeId field(std::string text, uint64_t a, uint64_t b) {
    TextField f;
    f.state.text = std::move(text);
    f.state.selection_start = a;
    f.state.selection_end = b;
    const NodeId id = add_widget_with_rect(window.tree, window.tree.root, Rect{10, 10, 200, 30}, std::move(f));
    window.tree.focused = id;
    return id;
  }
  // The cast is unchecked, so the id must be one that field() returned.
  TextField& text_field(NodeId id) { return static_cast<TextField&>(*node_at(window.tree, id).widget); }
};

// Each coordinate is cut to its low 16 bits, as Windows packs them: -1 becomes 0xFFFF and must be
// read back as a signed value.
LPARAM packed(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// The wheel setting belongs to the whole session, so it is put back by a destructor, which also
// runs when an ASSERT leaves the test early. If the first read fails, 3 lines are restored.
struct WheelLines {
  UINT saved = 3;
  WheelLines() { SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0); }
  ~WheelLines() { set(saved); }
  static void set(UINT lines) { SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, lines, nullptr, 0); }
};

TEST(UiWindowMessages, WheelSteps) {
  Fixture f;
  WheelLines restore;
  struct Row {
    UINT lines;
    int16_t delta;
    float dy;
    uint8_t whole;
  };
  // One notch is 120. At 3 lines a notch moves 96, so 60 gives -48 and -240 gives 192; turning the
  // wheel away from the user is negative. Zero lines still make an event, with no distance, and
  // page scrolling moves 96 here. `whole` is 0 for the half notch and 1 for the full ones.
  const Row rows[] = {{3, 60, -48, 0}, {3, -240, 192, 1}, {0, 120, 0, 1}, {WHEEL_PAGESCROLL, 120, -96, 1}};
  for (const Row& r : rows) {
    WheelLines::set(r.lines);
    auto t = f.send(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(r.delta)), packed(30, 40));
    ASSERT_TRUE(t.event) << r.delta;
    EXPECT_EQ(t.event->kind, InputKind::Wheel);
    EXPECT_FLOAT_EQ(t.event->dy, r.dy) << r.lines << " " << r.delta;
    EXPECT_FLOAT_EQ(t.event->dx, 0);
    EXPECT_EQ(t.event->whole, r.whole);
  }
}

TEST(UiWindowMessages, CharactersPairSurrogateHalves) {
  Fixture f;
  // A high half gives no event yet; it is kept in the input until the next character comes.
  EXPECT_FALSE(f.send(WM_CHAR, 0xD83D, 0).event);
  auto paired = f.send(WM_CHAR, 0xDE00, 0);
  ASSERT_TRUE(paired.event);
  EXPECT_EQ(paired.event->kind, InputKind::Char);
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, from the low ten bits of both halves.
  EXPECT_EQ(paired.event->code, 0x1F600u);
  // The pair above used up the stored high half, so the same low half has nothing to join and is
  // dropped.
  EXPECT_FALSE(f.send(WM_CHAR, 0xDE00, 0).event) << "a lone low half";
  auto plain = f.send(WM_CHAR, 'x', 0);
  ASSERT_TRUE(plain.event);
  EXPECT_EQ(plain.event->code, uint32_t{'x'});
  // System characters are not paired: half a character still makes an event, but with code 0.
  auto sys = f.send(WM_SYSCHAR, 0xD83D, 0);
  ASSERT_TRUE(sys.event);
  EXPECT_EQ(sys.event->kind, InputKind::SysChar);
  EXPECT_EQ(sys.event->code, 0u);
}

TEST(UiWindowMessages, ButtonsTimersAndOthers) {
  Fixture f;
  struct Row {
    UINT message;
    WPARAM wparam;
    std::optional<InputKind> kind;
    uint8_t button;
    uint32_t clicks;
  };
  // Buttons are numbered left 0, right 1, middle 2, then 3 and 4 for the two extra ones. In this
  // table the left button alone gets a double click; those of the right and middle buttons give no
  // event. For rows that are not pointer events the last two columns are not compared.
  const Row rows[] = {
      {WM_LBUTTONDOWN, 0, InputKind::PointerDown, 0, 1},
      {WM_LBUTTONDBLCLK, 0, InputKind::PointerDown, 0, 2},
      {WM_RBUTTONDOWN, 0, InputKind::PointerDown, 1, 1},
      {WM_RBUTTONDBLCLK, 0, std::nullopt, 0, 0},
      {WM_MBUTTONDBLCLK, 0, std::nullopt, 0, 0},
      {WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), InputKind::PointerDown, 4, 1},
      {WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), InputKind::PointerUp, 3, 1},
      {WM_MBUTTONUP, 0, InputKind::PointerUp, 2, 1},
      {WM_TIMER, kUiWidgetTimerId, InputKind::TimerTick, 0, 1},
      {WM_TIMER, 7, std::nullopt, 0, 0},
      {WM_CAPTURECHANGED, 0, InputKind::HostCaptureLost, 0, 1},
      {WM_KILLFOCUS, 0, InputKind::WindowFocusLost, 0, 1},
      {WM_ACTIVATE, WA_INACTIVE, InputKind::Activate, 0, 1},
  };
  for (const Row& r : rows) {
    auto t = f.send(r.message, r.wparam, packed(30, 40));
    ASSERT_EQ(t.event.has_value(), r.kind.has_value()) << std::hex << r.message;
    // Nothing is left to compare in these rows, and reading the empty event would be undefined.
    if (!r.kind) continue;
    EXPECT_EQ(t.event->kind, *r.kind) << std::hex << r.message;
    if (*r.kind == InputKind::PointerDown || *r.kind == InputKind::PointerUp) {
      EXPECT_EQ(t.event->button, r.button) << std::hex << r.message;
      EXPECT_FLOAT_EQ(t.event->x, 30);
      EXPECT_FLOAT_EQ(t.event->y, 40);
    }
    if (*r.kind == InputKind::PointerDown) EXPECT_EQ(t.event->clicks, r.clicks);
    // Windows expects TRUE from a window that handles the extra buttons, unlike the other mouse
    // messages, which want 0.
    EXPECT_EQ(t.always_true, r.message == WM_XBUTTONDOWN || r.message == WM_XBUTTONUP);
  }
  // Windows sends -1 as the position when the menu was asked for from the keyboard, so the event
  // must not pass it on as a point.
  auto keyboard_menu = f.send(WM_CONTEXTMENU, 0, -1);
  ASSERT_TRUE(keyboard_menu.event);
  EXPECT_FALSE(keyboard_menu.event->has_position);
  auto size = f.send(WM_SIZE, 0, packed(300, 150));
  ASSERT_TRUE(size.event);
  EXPECT_FLOAT_EQ(size.event->width, 300);
  EXPECT_FLOAT_EQ(size.event->height, 150);
}

TEST(UiWindowMessages, CaptionAreaStaysClientOverAButton) {
  Fixture f;
  CallLog log;
  const NodeId bar = test::add_probe(f.window.tree, f.window.tree.root, "bar", &log, Rect{0, 0, 400, 40});
  test::probe(f.window.tree, bar).hit_area = WindowHitArea::Drag;
  // The button is a child lying within the drag area, so the point over it hits both. The inner
  // widget has to win, or the button could not be clicked.
  const NodeId button = add_widget_with_rect(f.window.tree, bar, Rect{350, 5, 30, 30}, test::TestButton{});
  (void)button;
  POINT over_bar{100, 20}, over_button{360, 20};
  // WM_NCHITTEST takes screen coordinates, so both points are converted before they are packed.
  ClientToScreen(f.hwnd(), &over_bar);
  ClientToScreen(f.hwnd(), &over_button);
  EXPECT_EQ(f.send(WM_NCHITTEST, 0, packed(over_bar.x, over_bar.y)).answer, std::optional<LRESULT>(HTCAPTION));
  // No answer leaves the message to the code after the translation, which can then report the
  // client area.
  EXPECT_EQ(f.send(WM_NCHITTEST, 0, packed(over_button.x, over_button.y)).answer, std::nullopt);
}

TEST(UiWindowMessages, SetCursorAnswersForAChosenCursorOnly) {
  Fixture f;
  CallLog log;
  const NodeId hand = test::add_probe(f.window.tree, f.window.tree.root, "hand", &log, Rect{0, 0, 100, 100});
  test::probe(f.window.tree, hand).cursor_kind = CursorKind::Hand;
  POINT p{50, 50};
  ClientToScreen(f.hwnd(), &p);
  // WM_SETCURSOR carries no position, so the real pointer has to be moved over the widget.
  SetCursorPos(p.x, p.y);
  auto t = f.send(WM_SETCURSOR, reinterpret_cast<WPARAM>(f.hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(t.answer, std::optional<LRESULT>(TRUE));
  // System cursors are shared and load to the same handle each time, so comparing handles is
  // enough.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));
  POINT q{300, 200};
  ClientToScreen(f.hwnd(), &q);
  SetCursorPos(q.x, q.y);
  // This point lies outside the probe's 100 by 100 area, so no widget has chosen a cursor.
  EXPECT_EQ(f.send(WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)).answer, std::nullopt);
  SetCursorPos(p.x, p.y);
  // The pointer is over the probe again, but the hit code says caption, and outside the client
  // area a widget's choice does not count.
  EXPECT_EQ(f.send(WM_SETCURSOR, 0, MAKELPARAM(HTCAPTION, WM_MOUSEMOVE)).answer, std::nullopt);
}

TEST(UiWindowIme, ReconversionBlocks) {
  Fixture f;
  f.field("a\xF0\x9F\x98\x80", 1, 2);
  // A null block asks for the size needed: 32 bytes of header plus 6 for the text. The letter is
  // one UTF-16 unit and the emoji two, at 2 bytes each, with no room for a terminator.
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0).answer, std::optional<LRESULT>(32 + 6));
  // The 0xCC filling makes a write past the 38 bytes visible.
  std::vector<uint8_t> buffer(64, 0xCC);
  auto* block = reinterpret_cast<RECONVERTSTRING*>(buffer.data());
  // One byte short of the 38 needed, so the request is refused with 0.
  block->dwSize = 32 + 5;
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(block)).answer,
            std::optional<LRESULT>(0));
  block->dwSize = 64;
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(block)).answer,
            std::optional<LRESULT>(38));
  EXPECT_EQ(block->dwStrLen, 3u);
  EXPECT_EQ(block->dwStrOffset, 32u);
  // The structure mixes its units: offsets are in bytes and lengths in UTF-16 units. The selection
  // starts after one unit, which is 2 bytes, and the emoji it covers is 2 units long.
  EXPECT_EQ(block->dwCompStrOffset, 2u);
  EXPECT_EQ(block->dwCompStrLen, 2u);
  EXPECT_EQ(block->dwTargetStrLen, 2u);
  const auto* units = reinterpret_cast<const uint16_t*>(buffer.data() + 32);
  EXPECT_EQ(units[0], 'a');
  EXPECT_EQ(units[1], 0xD83D);
  EXPECT_EQ(units[2], 0xDE00);
  EXPECT_EQ(buffer[38], 0xCC) << "no terminating NUL written";

  auto confirm = f.send(WM_IME_REQUEST, IMR_CONFIRMRECONVERTSTRING, reinterpret_cast<LPARAM>(block));
  ASSERT_TRUE(confirm.event);
  EXPECT_EQ(confirm.event->kind, InputKind::ImeReconvert);
  // The way back: byte offset 2 is unit 1 and code point 1, and the end at unit 3 is code point 2,
  // because the two halves count as one.
  EXPECT_EQ(confirm.event->start, 1u);
  EXPECT_EQ(confirm.event->end, 2u);
  EXPECT_TRUE(confirm.always_true);
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_CONFIRMRECONVERTSTRING, 0).answer, std::optional<LRESULT>(FALSE));
}

TEST(UiWindowIme, ComposingOrSecretInputAnswersNothing) {
  Fixture f;
  const NodeId id = f.field("abc", 0, 3);
  // The two obstacles are tested one at a time, so the composition is cleared again before the
  // field turns secret.
  f.text_field(id).state.composition = TextInputState::Range{0, 1};
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0).answer, std::optional<LRESULT>(0));
  f.text_field(id).state.composition.reset();
  f.text_field(id).secret = true;
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_RECONVERTSTRING, 0).answer, std::optional<LRESULT>(0));
  // The block has a valid size, so the refusal comes from the field and not from a malformed
  // request.
  RECONVERTSTRING block{};
  block.dwSize = sizeof(block);
  EXPECT_EQ(f.send(WM_IME_REQUEST, IMR_CONFIRMRECONVERTSTRING, reinterpret_cast<LPARAM>(&block)).answer,
            std::optional<LRESULT>(FALSE));
  EXPECT_FALSE(f.send(WM_IME_COMPOSITION, 0, GCS_COMPSTR).event) << "a secret input takes no IME text";
}

// Counts the calls instead of touching the window's input context, so the test does not depend on
// an installed IME.
class CountingIme final : public ImeContext {
 public:
  void detach(HWND) override { ++detaches; }
  void restore(HWND) override { ++restores; }
  int detaches = 0;
  int restores = 0;
};

TEST(UiWindowIme, OffOffOnOnDetachesOnceAndRestoresOnce) {
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  CountingIme ime;
  WindowHostServices host(w->window, &ime);
  // Keep changes nothing wherever it stands. The first Off detaches and the second finds it done;
  // the Keep after them must not restore, so the first On does, and the second On again has
  // nothing to do.
  for (TextInputMode m : {TextInputMode::Keep, TextInputMode::Off, TextInputMode::Off, TextInputMode::Keep,
                          TextInputMode::On, TextInputMode::On, TextInputMode::Keep})
    host.set_text_input(m);
  EXPECT_EQ(ime.detaches, 1);
  EXPECT_EQ(ime.restores, 1);
  EXPECT_FALSE(host.ime_detached());
}

TEST(UiWindowIme, CompositionStringsFromTheContext) {
  auto w = open_test_window(10, 10, 100, 60);
  ASSERT_TRUE(w);
  HIMC context = ImmGetContext(w->window);
  if (!context) GTEST_SKIP() << "no input context";
  // The two Hangul syllables the UTF-8 literal below spells. The length passed on is in bytes, 2 *
  // 2 = 4, and leaves out the final zero.
  WCHAR text[] = {0xD55C, 0xAE00, 0};  // MinGW's imm.h takes it unqualified
  if (!ImmSetCompositionStringW(context, SCS_SETSTR, text, sizeof(WCHAR) * 2, nullptr, 0)) {
    // GTEST_SKIP returns from the test, so the context has to be released before it.
    ImmReleaseContext(w->window, context);
    GTEST_SKIP() << "the IME refused a composition";
  }
  EXPECT_EQ(ime_composition_string(context, GCS_COMPSTR), "한글");
  ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  ImmReleaseContext(w->window, context);
}

// A host of another window that records what the step asks of it.
class OtherHost final : public test::FakeHost {};

TEST(UiWindowStep, AReplacedHostHidesTheTooltipAndClosesPopupsFirst) {
  Fixture f;
  auto old = std::make_shared<test::FakeHost>();
  f.window.host = old;
  // The tooltip and popup below are set up as if the old host had shown them, so it is the old
  // host that must be asked to take them away.
  f.window.shown_tooltip = ShownTooltip{Tooltip{"tip"}, f.window.tree.root, 5};
  f.window.popups.push_back(PopupEntry{old, f.window.tree.root, Rect{}, 9});
  // WM_NULL carries no input, so what happens here is the step's own preparation and not the
  // effect of an event.
  ui_handle_window_message(f.window, f.input, nullptr, f.hwnd(), WM_NULL, 0, 0);
  ASSERT_TRUE(f.window.host);
  EXPECT_EQ(f.window.host->type_id(), window_host_services_type());
  EXPECT_FALSE(f.window.shown_tooltip);
  EXPECT_TRUE(f.window.popups.empty());
  std::vector<std::string> asked;
  // Other calls to the old host do not matter here; the tooltip must be hidden before the popup
  // closes.
  for (const std::string& c : old->calls)
    if (c.starts_with("tooltip-hide") || c.starts_with("popup-close")) asked.push_back(c);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_TRUE(asked[0].starts_with("tooltip-hide"));
  EXPECT_TRUE(asked[1].starts_with("popup-close"));
  // The next message keeps the host of this window.
  auto mine = f.window.host;
  ui_handle_window_message(f.window, f.input, nullptr, f.hwnd(), WM_NULL, 0, 0);
  EXPECT_EQ(f.window.host, mine);
}

TEST(UiWindowStep, ASecretFieldKeepsTheImeDetached) {
  Fixture f;
  const NodeId id = f.field("pw", 0, 0);
  f.text_field(id).secret = true;
  ui_handle_window_message(f.window, f.input, nullptr, f.hwnd(), WM_NULL, 0, 0);
  // The cast relies on the step above having given the window a WindowHostServices, as the test
  // before this one checks.
  auto& host = static_cast<WindowHostServices&>(*f.window.host);
  EXPECT_TRUE(host.ime_detached());
}

// `ui` points into the handler that was handed over on attaching, so the tree may be reached
// through it only while that handler lives.
struct UiTestWindow {
  HWND hwnd = nullptr;
  UiWindowHandler* ui = nullptr;
  NodeId field;
  std::shared_ptr<WindowCell> cell;
  ~UiTestWindow() {
    if (hwnd) DestroyWindow(hwnd);
    pump(20);
  }
  TextField& text_field() { return static_cast<TextField&>(*node_at(ui->window.tree, field).widget); }
};

// A UI window of its own holding one text field over its whole client area.
std::unique_ptr<UiTestWindow> open_ui_window() {
  WindowSpec spec;
  spec.class_name = L"VelkKit.UiTest";
  spec.title = "ui";
  spec.x = 30;
  spec.y = 30;
  spec.width = 300;
  spec.height = 200;
  // A popup style has no frame, so the client area is the full 300 by 200 and the field covers all
  // of it.
  spec.style = WS_POPUP;
  CreatedWindow created = register_window_class(spec);
  if (!created.window) return nullptr;
  auto out = std::make_unique<UiTestWindow>();
  UiWindow window(96);
  node_at(window.tree, window.tree.root).rect = Rect{0, 0, 300, 200};
  out->field = add_widget_with_rect(window.tree, window.tree.root, Rect{0, 0, 300, 200}, TextField{});
  window.tree.focused = out->field;
  auto handler = std::make_unique<UiWindowHandler>(std::move(window), test::test_cache());
  // The tree is complete before it moves into the handler. The field is remembered by its id,
  // which still finds it there, and the raw pointer is taken before the handler itself is given
  // away.
  out->ui = handler.get();
  out->hwnd = created.window;
  out->cell = attach_window_handler(created.window, std::move(handler));
  ShowWindow(created.window, SW_SHOWNOACTIVATE);
  pump(30);
  return out;
}

TEST(UiWindowStep, CompositionEventsCarryTheContextsStrings) {
  auto w = open_ui_window();
  ASSERT_TRUE(w);
  HIMC context = ImmGetContext(w->hwnd);
  if (!context) GTEST_SKIP() << "no input context";
  WCHAR text[] = {0xD55C, 0};
  const bool set = ImmSetCompositionStringW(context, SCS_SETSTR, text, sizeof(WCHAR), nullptr, 0);
  ImmReleaseContext(w->hwnd, context);
  if (!set) GTEST_SKIP() << "the IME refused a composition";
  // Setting the string may already have caused messages; they are handled and their events
  // dropped, so what follows comes from the two messages sent here.
  pump(30);
  w->text_field().events.clear();
  SendMessageW(w->hwnd, WM_IME_STARTCOMPOSITION, 0, 0);
  // The flag says that the composition string changed. The text itself is read from the window's
  // input context, which still holds the syllable set above.
  SendMessageW(w->hwnd, WM_IME_COMPOSITION, text[0], GCS_COMPSTR);
  std::vector<std::string> texts;
  for (const WidgetEvent& e : w->text_field().events)
    if (e.kind == WidgetEventKind::Composition) texts.push_back(e.text);
  // Must stop the test when the list is empty, since back() needs an element.
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.back(), "한");
  // Cancels the composition so that none is pending when the window is destroyed.
  context = ImmGetContext(w->hwnd);
  ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
  ImmReleaseContext(w->hwnd, context);
}

// A UI window of its own: right-button releases still reach the default
// procedure, which asks for the context menu.
TEST(UiWindowStep, RightButtonUpGivesAContextMenu) {
  auto w = open_ui_window();
  ASSERT_TRUE(w);
  // The press and release are sent to the real window, so they pass through the whole step and on
  // to the default procedure.
  SendMessageW(w->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, packed(20, 20));
  SendMessageW(w->hwnd, WM_RBUTTONUP, 0, packed(20, 20));
  pump(50);
  auto& events = w->text_field().events;
  bool up = false, menu = false;
  for (const WidgetEvent& e : events) {
    // The flags gather over all events, as others may lie between the release and the menu.
    up = up || e.kind == WidgetEventKind::PointerUp;
    menu = menu || e.kind == WidgetEventKind::ContextMenu;
  }
  EXPECT_TRUE(up);
  EXPECT_TRUE(menu) << "DefWindowProcW turned the release into WM_CONTEXTMENU";
}

}  // namespace ui_window_test
}  // namespace velk::kit
