/*
 * Turns window messages into input events for a widget tree and decides what each message answers.
 * A step makes sure the tree has a host for this window, translates the message, dispatches the
 * event and works out the answer from the translation and the dispatch outcome. A tree in its own
 * window then has its callbacks run here, while an embedded tree's callbacks go back to the
 * caller. The IME helpers read composition text and serve reconversion, and they keep a secret
 * input's text out of it. The window handler joins this step with updating and painting.
 */
#include "kit/win/ui_window_step.h"

#include <imm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kit/ui/paint_tree.h"
#include "kit/win/cursors.h"
#include "kit/win/frame.h"
#include "kit/win/logic/menu_news.h"
#include "kit/win/overlay.h"
#include "kit/win/popup.h"
#include "kit/win/ui_window_win32.h"
#include "kit/win/window_host_services.h"

namespace velk::kit {

namespace {

// A zero, negative or NaN scale counts as 1, so the divisions that use it stay finite.
float scale_of(const UiWindow& w) { return w.ui_scale > 0 ? w.ui_scale : 1.0f; }

// For messages that carry client coordinates: x 300 at scale 1.5 becomes 200.
std::pair<float, float> client_point(const UiWindow& w, LPARAM packed) {
  POINT p = packed_point(packed);
  return {static_cast<float>(p.x) / scale_of(w), static_cast<float>(p.y) / scale_of(w)};
}

// For messages that carry screen coordinates, such as the wheel and hit tests; these must be
// mapped to the client area first.
std::pair<float, float> screen_point(const UiWindow& w, HWND hwnd, LPARAM packed) {
  return client_to_ui_point(hwnd, packed, scale_of(w));
}

InputEvent press(const UiWindow& w, LPARAM lparam, uint8_t button, uint32_t clicks) {
  auto [x, y] = client_point(w, lparam);
  return InputEvent::pointer(InputKind::PointerDown, x, y, button, clicks);
}

InputEvent release(const UiWindow& w, LPARAM lparam, uint8_t button) {
  auto [x, y] = client_point(w, lparam);
  return InputEvent::pointer(InputKind::PointerUp, x, y, button);
}

// Continues the button numbers after left 0, right 1 and middle 2.
uint8_t extra_button(WPARAM wparam) { return HIWORD(wparam) == XBUTTON1 ? 3 : 4; }

bool is_surrogate(WPARAM unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The focused widget when it takes text the IME may see: a secret input
// (its state withheld) keeps the IME away.
bool ime_text_target(const UiWindow& w) {
  // The focused id is looked up and dereferenced at once, so it must name a node still in the
  // tree.
  if (!w.tree.focused) return false;
  const Widget& widget = *node_at(w.tree, *w.tree.focused).widget;
  return widget.accepts_text_input() && widget.text_input_state().has_value();
}

// The counterpart of ime_text_target: the widget takes text but gives no input state.
bool secret_text_target(const UiWindow& w) {
  if (!w.tree.focused) return false;
  const Widget& widget = *node_at(w.tree, *w.tree.focused).widget;
  return widget.accepts_text_input() && !widget.text_input_state().has_value();
}

InputEvent wheel_event(const UiWindow& w, HWND hwnd, WPARAM wparam, LPARAM lparam, bool horizontal) {
  auto [x, y] = screen_point(w, hwnd, lparam);
  // The wheel delta is signed: a high word of 0xFF88 means -120, and without the cast it would
  // read as 65416.
  const auto delta = static_cast<int16_t>(HIWORD(wparam));
  WheelStep step = wheel_step(delta, horizontal, horizontal ? wheel_scroll_chars() : wheel_scroll_lines());
  InputEvent e = InputEvent::wheel(x, y, step.dx, step.dy);
  e.whole = step.whole_notch ? 1 : 0;
  return e;
}

InputEvent ime_composition_event(HWND hwnd, LPARAM lparam) {
  InputEvent e = InputEvent::of(InputKind::ImeComposition);
  HIMC context = ImmGetContext(hwnd);
  // One message can carry both committed and still composed text, so each flag is tested by
  // itself.
  if (lparam & GCS_RESULTSTR) e.result = ime_composition_string(context, GCS_RESULTSTR);
  if (lparam & GCS_COMPSTR) e.composition = ime_composition_string(context, GCS_COMPSTR);
  ImmReleaseContext(hwnd, context);
  return e;
}

// Scale 1.25 gives 120. NaN, zero and negative values give 0, and large ones are capped, because
// converting an out-of-range double to an integer is undefined.
uint32_t dpi_of_scale(float scale) {
  double v = std::round(static_cast<double>(scale) * 96.0);
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

std::optional<LRESULT> cursor_answer(const UiWindow& w, HWND hwnd) {
  auto [x, y] = cursor_client_position(hwnd, scale_of(w));
  CursorKind kind = cursor_at_point(w, x, y);
  // No cursor from the tree leaves the message to default processing.
  if (kind == CursorKind::None) return std::nullopt;
  // A cursor that fails to load leaves the present one in place, and the message still counts as
  // answered.
  if (auto cursor = load_cursor(kind, dpi_of_scale(w.ui_scale))) SetCursor(*cursor);
  return TRUE;
}

std::optional<LRESULT> hit_area_answer(const UiWindow& w, HWND hwnd, LPARAM lparam, bool own_window) {
  auto [x, y] = screen_point(w, hwnd, lparam);
  // An embedded tree has its own origin inside the client area, while a tree in its own window may
  // be drawn zoomed. Either way the point must reach tree coordinates: with zoom 1.5, (300, 30)
  // becomes (200, 20).
  if (!own_window && w.embedding_origin) {
    x -= w.embedding_origin->first;
    y -= w.embedding_origin->second;
  } else if (own_window && w.content_zoom > 0 && w.content_zoom != 1.0f) {
    x /= w.content_zoom;
    y /= w.content_zoom;
  }
  // HTCAPTION makes the system treat the area as a title bar, so dragging there moves the window.
  if (is_window_drag_area(w.tree, x, y)) return HTCAPTION;
  return std::nullopt;
}

void ensure_host(UiWindow& window, HWND hwnd) {
  // The type is compared before the cast, because the tree may hold some other kind of host. A
  // host made for a different window is replaced as well.
  if (window.host && window.host->type_id() == window_host_services_type() &&
      static_cast<WindowHostServices&>(*window.host).window() == hwnd)
    return;
  detach_ui_window(window, std::make_shared<WindowHostServices>(hwnd));
}

}  // namespace

std::string ime_composition_string(HIMC context, DWORD which) {
  // The first call asks for the length in bytes; the second fills a buffer of that size.
  const LONG length = ImmGetCompositionStringW(context, which, nullptr, 0);
  const uint32_t bytes = ime_string_read_bytes(length);
  if (bytes == 0) return {};
  // Whole units only: an odd length from the IME never writes past them.
  std::u16string units(bytes / 2, u'\0');
  const LONG got = ImmGetCompositionStringW(context, which, units.data(), bytes);
  if (got < 0) return {};
  // The second read may return less than was announced: room for 3 units with 4 bytes read is cut
  // to 2 units.
  units.resize(std::min<size_t>(units.size(), static_cast<size_t>(got) / 2));
  return ime_string_text(units);
}

// The IME asks twice: a null block asks for the needed size, then a block of that size is filled.
// Zero refuses, which is also the answer when no layout can be made.
LRESULT ime_reconvert_string(const UiWindow& window, RECONVERTSTRING* block) {
  auto state = focused_text_input(window);
  auto layout = reconvert_block(state, secret_text_target(window));
  if (!layout) return 0;
  if (!block) return static_cast<LRESULT>(layout->size);
  // On entry dwSize is the room the IME provided, so a block that is too small is refused before
  // anything is written.
  if (block->dwSize < layout->size) return 0;
  block->dwSize = layout->size;
  block->dwVersion = 0;
  block->dwStrLen = layout->str_len;
  // String offsets in this structure count bytes from its start, while the lengths count
  // characters.
  block->dwStrOffset = kReconvertHeaderBytes;
  // The target clause is set to the whole composition range.
  block->dwCompStrLen = block->dwTargetStrLen = layout->comp_len;
  block->dwCompStrOffset = block->dwTargetStrOffset = layout->comp_offset;
  // The check above covers this copy as long as layout->size counts the header and all the units.
  std::memcpy(reinterpret_cast<uint8_t*>(block) + kReconvertHeaderBytes, layout->units.data(),
              layout->units.size() * sizeof(char16_t));
  return static_cast<LRESULT>(layout->size);
}

// The IME may have adjusted the range it was given, so its offsets are checked against the text as
// it is now.
std::optional<TextInputState::Range> ime_confirm_reconvert(const UiWindow& window, const RECONVERTSTRING* block) {
  if (!block || secret_text_target(window)) return std::nullopt;
  auto state = focused_text_input(window);
  if (!state) return std::nullopt;
  return confirm_reconvert_range(state->text, block->dwCompStrOffset, block->dwCompStrLen);
}

Modifiers modifier_key_state() {
  // GetKeyState reports the keys as of the message being handled, not the present instant; the
  // high bit means held down.
  auto held = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
  return Modifiers{.ctrl = held(VK_CONTROL), .shift = held(VK_SHIFT), .alt = held(VK_MENU)};
}

MessageTranslation translate_ui_message(UiWindow& w, UiWindowInput& input, HWND hwnd, UINT message, WPARAM wparam,
                                        LPARAM lparam, bool own_window) {
  MessageTranslation t;
  // Moves the result out, so flags such as always_true must be set before this is called.
  auto event = [&](InputEvent e) {
    t.event = std::move(e);
    return std::move(t);
  };
  switch (message) {
    case WM_MOUSEMOVE: {
      if (own_window && w.host && w.host->type_id() == window_host_services_type()) {
        auto& host = static_cast<WindowHostServices&>(*w.host);
        // A leave request is used up by one WM_MOUSELEAVE, so the flag asks for it once per visit
        // and is cleared when the leave arrives. An embedded tree does not ask for it.
        if (!host.tracking) {
          host.tracking = true;
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
          TrackMouseEvent(&track);
        }
      }
      auto [x, y] = client_point(w, lparam);
      return event(InputEvent::pointer(InputKind::PointerMove, x, y));
    }
    case WM_MOUSELEAVE:
      if (w.host && w.host->type_id() == window_host_services_type())
        static_cast<WindowHostServices&>(*w.host).tracking = false;
      return event(InputEvent::of(InputKind::PointerLeave));
    case WM_LBUTTONDOWN: return event(press(w, lparam, 0, 1));
    // Windows sends this in place of the second button-down, so it is a press with a click count
    // of 2.
    case WM_LBUTTONDBLCLK: return event(press(w, lparam, 0, 2));
    case WM_RBUTTONDOWN: return event(press(w, lparam, 1, 1));
    case WM_MBUTTONDOWN: return event(press(w, lparam, 2, 1));
    case WM_XBUTTONDOWN:
      // Windows expects TRUE for a processed X button message, unlike the other buttons, where it
      // is 0.
      t.always_true = true;
      return event(press(w, lparam, extra_button(wparam), 1));
    case WM_LBUTTONUP: return event(release(w, lparam, 0));
    case WM_RBUTTONUP: return event(release(w, lparam, 1));
    case WM_MBUTTONUP: return event(release(w, lparam, 2));
    case WM_XBUTTONUP:
      t.always_true = true;
      return event(release(w, lparam, extra_button(wparam)));
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: {
      auto [x, y] = screen_point(w, hwnd, lparam);
      return event(InputEvent::pointer(InputKind::NonClientPress, x, y));
    }
    case WM_MOUSEWHEEL: return event(wheel_event(w, hwnd, wparam, lparam, false));
    case WM_MOUSEHWHEEL: return event(wheel_event(w, hwnd, wparam, lparam, true));
    case WM_CAPTURECHANGED: return event(InputEvent::of(InputKind::HostCaptureLost));
    case WM_CANCELMODE: return event(InputEvent::of(InputKind::CancelMode));
    case WM_KILLFOCUS: return event(InputEvent::of(InputKind::WindowFocusLost));
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Bit 30 tells that the key was already down, which marks an auto-repeat.
      return event(InputEvent::key_event(static_cast<uint16_t>(wparam & 0xFFFF), true, (lparam >> 30) & 1));
    case WM_KEYUP:
    case WM_SYSKEYUP: return event(InputEvent::key_event(static_cast<uint16_t>(wparam & 0xFFFF), false, false));
    case WM_CHAR:
      // Characters beyond the BMP arrive as two units: the high half waits.
      if (auto c = input.typed.feed(static_cast<uint16_t>(wparam & 0xFFFF)))
        return event(InputEvent::character(InputKind::Char, *c));
      return t;
    case WM_SYSCHAR:
      // Half of a surrogate pair is no character by itself, so it is passed on as 0.
      return event(InputEvent::character(InputKind::SysChar, is_surrogate(wparam) ? 0 : static_cast<uint32_t>(wparam)));
    case WM_IME_STARTCOMPOSITION: return event(InputEvent::of(InputKind::ImeStart));
    case WM_IME_COMPOSITION:
      if (ime_text_target(w)) return event(ime_composition_event(hwnd, lparam));
      // Without a suitable target the message gets neither event nor answer and can reach default
      // processing.
      return t;
    case WM_IME_ENDCOMPOSITION: return event(InputEvent::of(InputKind::ImeEnd));
    case WM_IME_SETCONTEXT:
      if (ime_text_target(w))
        t.answer = DefWindowProcW(hwnd, message, wparam, lparam & ~static_cast<LPARAM>(ISC_SHOWUICOMPOSITIONWINDOW));
      return t;
    case WM_IME_REQUEST:
      if (wparam == IMR_RECONVERTSTRING) {
        t.answer = ime_reconvert_string(w, reinterpret_cast<RECONVERTSTRING*>(lparam));
      } else if (wparam == IMR_CONFIRMRECONVERTSTRING) {
        // An accepted range becomes an event and answers TRUE whatever the tree does with it; a
        // refused one answers FALSE and gives no event.
        if (auto range = ime_confirm_reconvert(w, reinterpret_cast<const RECONVERTSTRING*>(lparam))) {
          InputEvent e = InputEvent::of(InputKind::ImeReconvert);
          e.start = range->start;
          e.end = range->end;
          t.always_true = true;
          return event(std::move(e));
        }
        t.answer = FALSE;
      }
      return t;
    case WM_CONTEXTMENU: {
      InputEvent e = InputEvent::of(InputKind::ContextMenu);
      // A position of -1 means the menu was asked for from the keyboard, so the event carries no
      // point.
      if (lparam != -1) {
        auto [x, y] = screen_point(w, hwnd, lparam);
        e.has_position = true;
        e.x = x;
        e.y = y;
      }
      return event(std::move(e));
    }
    case WM_SETCURSOR:
      // Outside the client area default processing picks the cursor, such as the resize arrows on
      // a border.
      if (LOWORD(lparam) == HTCLIENT) t.answer = cursor_answer(w, hwnd);
      return t;
    case WM_NCHITTEST: t.answer = hit_area_answer(w, hwnd, lparam, own_window); return t;
    case WM_SIZE: {
      InputEvent e = InputEvent::of(InputKind::Resize);
      // The message has device pixels: a width of 1200 at scale 1.5 is 800 in the tree.
      e.width = static_cast<float>(LOWORD(lparam)) / scale_of(w);
      e.height = static_cast<float>(HIWORD(lparam)) / scale_of(w);
      return event(std::move(e));
    }
    case WM_ACTIVATE: {
      InputEvent e = InputEvent::of(InputKind::Activate);
      e.active = LOWORD(wparam) != WA_INACTIVE ? 1 : 0;
      return event(std::move(e));
    }
    case WM_TIMER:
      if (wparam != kUiWidgetTimerId) return t;
      // A Win32 timer repeats until killed, so this makes the tick one-shot.
      kill_ui_window_timer(hwnd);
      return event(InputEvent::of(InputKind::TimerTick));
    case WM_DPICHANGED: {
      InputEvent e = InputEvent::of(InputKind::DpiChanged);
      e.dpi = LOWORD(wparam);
      return event(std::move(e));
    }
    default:
      // News from the thread's menus and popups, read only as they check it:
      // anything forged, stale or sent from elsewhere gives no event.
      if (message != 0 && message == menu_news_message()) {
        auto news = menu_news_input(w, static_cast<uint64_t>(wparam), static_cast<uint64_t>(lparam));
        if (news) return event(std::move(*news));
        return t;
      }
      if (message != 0 && message == popup_news_message()) {
        auto news = popup_news_input(lparam);
        if (news) return event(std::move(*news));
        return t;
      }
      return t;
  }
}

namespace {

EmbeddedStep message_step(UiWindow& window, UiWindowInput& input, TextMeasure* measure, HWND hwnd, UINT message,
                          WPARAM wparam, LPARAM lparam, bool own_window) {
  // Comes before the translation, which keeps the mouse tracking flag in the host.
  ensure_host(window, hwnd);
  // Keeps this host alive to the end of the step even if the dispatch puts another in its place.
  std::shared_ptr<HostServices> held = window.host;
  // A secret input keeps the IME detached whatever focus did.
  if (secret_text_target(window)) window.host->set_text_input(TextInputMode::Off);
  if (window.dpi == 0) window.dpi = GetDpiForWindow(hwnd);
  MessageTranslation t = translate_ui_message(window, input, hwnd, message, wparam, lparam, own_window);
  // A handled right-button release stays unanswered, because default processing turns it into
  // WM_CONTEXTMENU.
  const bool right_up = message == WM_RBUTTONUP;
  DispatchOutcome outcome;
  if (t.event) outcome = dispatch_input(window, measure, std::move(*t.event), modifier_key_state(),
                                        message == WM_SYSKEYDOWN ? 1 : 0);
  // No event: a scalar the tree ignores, so the step only flushes pending work.
  else outcome = dispatch_input(window, measure, InputEvent::of(InputKind::PointerScalar), modifier_key_state(), 0);
  // Checked again because the dispatch may have moved the focus to a secret input.
  if (secret_text_target(window)) window.host->set_text_input(TextInputMode::Off);
  EmbeddedStep step;
  // A direct answer comes first, then the fixed TRUE, then 0 for a handled event; otherwise the
  // message is left to the caller.
  if (t.answer) step.answer = t.answer;
  else if (t.always_true) step.answer = TRUE;
  else if (outcome.handled && !right_up) step.answer = 0;
  step.callbacks = std::move(outcome.callbacks);
  return step;
}

}  // namespace

std::optional<LRESULT> ui_handle_window_message(UiWindow& window, UiWindowInput& input, TextMeasure* measure,
                                                HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  EmbeddedStep step = message_step(window, input, measure, hwnd, message, wparam, lparam, true);
  // Callbacks run after the dispatch has finished, so they do not change the tree in the middle of
  // it.
  run_emitted_callbacks(step.callbacks, window);
  return step.answer;
}

EmbeddedStep ui_handle_embedded_message(UiWindow& window, UiWindowInput& input, TextMeasure* measure, HWND hwnd,
                                        UINT message, WPARAM wparam, LPARAM lparam) {
  return message_step(window, input, measure, hwnd, message, wparam, lparam, false);
}

UiWindowHandler::UiWindowHandler(UiWindow w, std::shared_ptr<DrawCache> cache, PreStep pre_step)
    : window(std::move(w)), cache_(std::move(cache)), pre_step_(std::move(pre_step)) {
  // A plain pointer into the cache, which cache_ keeps alive for the handler.
  window.text_measure = cache_.get();
}

TypeId UiWindowHandler::type_id() const { return type_id_of<UiWindowHandler>(); }

uint32_t UiWindowHandler::dpi() { return dpi_of_scale(window.ui_scale); }

void UiWindowHandler::update() { update_ui_window(window); }

void UiWindowHandler::paint(DrawContext& context) {
  const float zoom = window.content_zoom;
  if (!(zoom == 1.0f)) {
    const float scale = context.transform_scale(), x = context.offset_x(), y = context.offset_y();
    // The zoom multiplies the present scale and the offset stays: scale 1.5 with zoom 2 draws at
    // 3. The old transform is put back for whatever is drawn next.
    draw_set_transform(context, scale * zoom, x, y);
    paint_tree(window, context);
    draw_set_transform(context, scale, x, y);
    return;
  }
  paint_tree(window, context);
}

std::optional<LRESULT> UiWindowHandler::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // An answer from the pre-step ends the message here, so the tree gets no event.
  if (pre_step_)
    if (auto answer = pre_step_(*this, hwnd, message, wparam, lparam)) return answer;
  return ui_handle_window_message(window, input, cache_.get(), hwnd, message, wparam, lparam);
}

}  // namespace velk::kit
