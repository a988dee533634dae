/*
 * Offers the viewer's window messages to the two UI trees embedded in it, the overlay and the
 * docked console, and tells the viewer which ones were taken. A message is classified, handed to
 * the shared routing with both trees, turned into an input event in the chosen tree's own scale
 * and dispatched there. An empty answer leaves the message to the viewer's own gestures and keys.
 * Capture, hover and leave tracking persist between messages in one routes object kept in the
 * viewer's model, which the hover, cursor and context click queries use too.
 */
#include "app/ui/viewer/input/routing.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/ui/console/console_view.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/input/input_pending.h"
#include "app/ui/viewer/input/motion.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/panels/ui_events.h"
#include "kit/core/ui_update.h"
#include "kit/win/logic/ime_rules.h"
#include "kit/win/logic/menu_news.h"
#include "kit/win/logic/placement.h"

namespace velk::app {

namespace {

using kit::PopupMessageKind;
namespace wm = kit::wm;

constexpr uint32_t kTmeLeave = 0x0002;
// These virtual-key codes stand for the key on either side of the keyboard.
constexpr uint16_t kShiftKey = 0x10, kControlKey = 0x11, kAltKey = 0x12;
// The system's default of three lines a notch.
constexpr uint32_t kWheelLines = 3;
constexpr uint8_t kHelpOverlayMode = 0;

// Coordinates are divided by the scale, so one that is not positive counts as 1.
float scale_of(const kit::UiWindow& w) { return w.ui_scale > 0 ? w.ui_scale : 1.0f; }

// Each half is read as a signed 16-bit number, because points left of or above the origin are
// negative: 0x0014FFF6 gives (-10, 20).
std::pair<int32_t, int32_t> point_of(int64_t l) {
  return {int32_t(int16_t(uint16_t(l & 0xFFFF))), int32_t(int16_t(uint16_t((l >> 16) & 0xFFFF)))};
}

kit::Modifiers held_modifiers(const ViewerHost& host) {
  return kit::Modifiers{.ctrl = host.key_down(kControlKey), .shift = host.key_down(kShiftKey),
                        .alt = host.key_down(kAltKey)};
}

// A window message as the tree's input event, in the tree's pointer
// coordinates (client pixels over the tree's scale); none for what portable
// code cannot read (the input method, the popup windows' news).
std::optional<kit::InputEvent> embedded_event(const kit::UiWindow& w, const ViewerHost& host, uint32_t message,
                                              uint64_t wparam, int64_t lparam) {
  using kit::InputEvent;
  using kit::InputKind;
  const float s = scale_of(w);
  const auto client = [&] {
    const auto [x, y] = point_of(lparam);
    return std::pair{float(x) / s, float(y) / s};
  };
  // Wheel, non-client and context menu messages carry screen coordinates, which have to become
  // client pixels before the scale is applied.
  const auto screen = [&] {
    const auto [sx, sy] = point_of(lparam);
    const auto [x, y] = host.screen_to_client(sx, sy);
    return std::pair{float(x) / s, float(y) / s};
  };
  const auto press = [&](uint8_t button, uint32_t clicks) {
    const auto [x, y] = client();
    return InputEvent::pointer(InputKind::PointerDown, x, y, button, clicks);
  };
  const auto release = [&](uint8_t button) {
    const auto [x, y] = client();
    return InputEvent::pointer(InputKind::PointerUp, x, y, button);
  };
  // The high word of wparam names the extra button: 1 becomes button 3, anything else button 4. It
  // has meaning for the X button messages alone.
  const uint8_t extra = ((wparam >> 16) & 0xFFFF) == 1 ? 3 : 4;
  switch (message) {
    case wm::kMouseMove: {
      const auto [x, y] = client();
      return InputEvent::pointer(InputKind::PointerMove, x, y);
    }
    case wm::kMouseLeave: return InputEvent::of(InputKind::PointerLeave);
    case wm::kLButtonDown: return press(0, 1);
    case wm::kLButtonDblClk: return press(0, 2);
    case wm::kRButtonDown: return press(1, 1);
    case wm::kMButtonDown: return press(2, 1);
    case wm::kXButtonDown: return press(extra, 1);
    case wm::kLButtonUp: return release(0);
    case wm::kRButtonUp: return release(1);
    case wm::kMButtonUp: return release(2);
    case wm::kXButtonUp: return release(extra);
    case wm::kMouseWheel:
    case wm::kMouseHWheel: {
      const bool horizontal = message == wm::kMouseHWheel;
      const auto [x, y] = screen();
      // The wheel delta is the signed high word of wparam, so 0xFF88 is -120, one notch back.
      const kit::WheelStep step =
          kit::wheel_step(int16_t(uint16_t((wparam >> 16) & 0xFFFF)), horizontal, kit::wheel_notch_dip(kWheelLines));
      InputEvent e = InputEvent::wheel(x, y, step.dx, step.dy);
      e.whole = step.whole_notch ? 1 : 0;
      return e;
    }
    case wm::kNcLButtonDown:
    case wm::kNcRButtonDown:
    case wm::kNcMButtonDown: {
      const auto [x, y] = screen();
      return InputEvent::pointer(InputKind::NonClientPress, x, y);
    }
    case wm::kCaptureChanged: return InputEvent::of(InputKind::HostCaptureLost);
    case wm::kCancelMode: return InputEvent::of(InputKind::CancelMode);
    case wm::kKillFocus: return InputEvent::of(InputKind::WindowFocusLost);
    case wm::kActivate: {
      InputEvent e = InputEvent::of(InputKind::Activate);
      e.active = (wparam & 0xFFFF) != 0 ? 1 : 0;
      return e;
    }
    case wm::kKeyDown:
    // Bit 30 of lparam is set when the key was already down, which marks an auto-repeat.
    case wm::kSysKeyDown: return InputEvent::key_event(uint16_t(wparam & 0xFFFF), true, (lparam >> 30) & 1);
    case wm::kKeyUp:
    case wm::kSysKeyUp: return InputEvent::key_event(uint16_t(wparam & 0xFFFF), false);
    case wm::kChar:
      // A value in this range is one half of a UTF-16 surrogate pair and no character by itself,
      // so it yields no event. The system character below keeps its event and carries 0 instead.
      if (wparam >= 0xD800 && wparam <= 0xDFFF) return std::nullopt;
      return InputEvent::character(InputKind::Char, uint32_t(wparam));
    case wm::kSysChar:
      return InputEvent::character(InputKind::SysChar, wparam >= 0xD800 && wparam <= 0xDFFF ? 0 : uint32_t(wparam));
    case wm::kContextMenu: {
      InputEvent e = InputEvent::of(InputKind::ContextMenu);
      // An lparam of -1 means the menu was asked for from the keyboard, so the event gets no
      // position. Comparing 32 bits matches it whether or not it was sign-extended.
      if (uint32_t(lparam) != 0xFFFFFFFFu) {
        const auto [x, y] = screen();
        e.has_position = true;
        e.x = x;
        e.y = y;
      }
      return e;
    }
    default:
      // The test against 0 keeps an id of 0 from matching the null message.
      if (message != 0 && message == host.news_messages().first)
        return kit::menu_news_input(w, wparam, uint64_t(lparam));
      return std::nullopt;
  }
}

kit::UiWindow* overlay_window(ViewerCore& viewer) {
  const std::shared_ptr<ViewerOverlay>& o = viewer.model().overlay_tree;
  return o && o->window ? &*o->window : nullptr;
}

// A control of the tree holds the keyboard focus or one of its popups is open.
bool holds_keyboard(const kit::UiWindow* w) { return w && (w->tree.focused.has_value() || !w->popups.empty()); }

// A client point lies in the tree's rectangle (DIP at scale s); a press the
// tree holds follows the pointer anywhere.
bool tree_contains(const kit::UiWindow* w, const std::optional<kit::Rect>& r, float s, int32_t x, int32_t y) {
  if (!w) return false;
  // Tested before the rectangle, so a drag that leaves the tree, or a tree without a rectangle,
  // still keeps its pointer.
  if (w->tree.captured) return true;
  if (!r) return false;
  const float px = float(x) / s, py = float(y) / s;
  // The right and bottom edges are outside, so two rectangles that touch never both claim a point.
  return px >= r->x && px < r->x + r->width && py >= r->y && py < r->y + r->height;
}

}  // namespace

namespace embedded {

// The overlay tree over the whole client area. It takes a pointer message
// over its controls and, while one of its nodes holds the capture, every
// pointer message; a move elsewhere still reaches it for its hover.
class OverlayTree final : public RoutedTree {
 public:
  explicit OverlayTree(ViewerCore& viewer) : viewer_(viewer) {}

  // Without a text measure the tree counts as absent.
  bool present() const override { return overlay() && viewer_.host().text_measure(); }
  bool keyboard_inside() const override { return holds_keyboard(window()); }
  bool contains(int32_t x, int32_t y) const override {
    const kit::UiWindow* w = window();
    if (!w) return false;
    return tree_contains(w, kit::node_at(w->tree, w->tree.root).rect, scale_of(*w), x, y);
  }
  bool hits_control(int32_t x, int32_t y) const override {
    const ViewerOverlay* o = overlay();
    if (!o) return false;
    const float s = scale_of(*o->window);
    return overlay_control_at(*o, float(x) / s, float(y) / s);
  }
  // Returns 0 when the tree keeps the message and nothing when the viewer should go on with it.
  // For pointer messages, dispatch decides whether the tree sees the event and take whether the
  // viewer is kept from it; for the rest the dispatch result decides.
  std::optional<int64_t> step(uint32_t message, uint64_t wparam, int64_t lparam) override {
    kit::UiWindow* w = overlay_window(viewer_);
    if (!w) return std::nullopt;
    // Menu news goes to its own handler and never reaches the event conversion below.
    if (message != 0 && message == viewer_.host().news_messages().first) {
      if (!viewer_overlay_menu_news(viewer_, wparam, uint64_t(lparam))) return std::nullopt;
      return 0;
    }
    std::optional<kit::InputEvent> event = embedded_event(*w, viewer_.host(), message, wparam, lparam);
    if (!event) return std::nullopt;
    const kit::PopupMessageKind kind = kit::popup_message_kind(message, lparam, viewer_.host().news_messages().first,
                                                               viewer_.host().news_messages().second);
    const bool pointer = kind == PopupMessageKind::Pointer || kind == PopupMessageKind::Press;
    bool take = false;
    bool dispatch = true;
    // A context menu request can come from the keyboard, so it is not judged by the control under
    // the pointer but by whether the tree handled it.
    if (pointer && message != wm::kContextMenu) {
      // Read before the dispatch, because a button release can end the capture it is judged by.
      const bool captured = w->tree.captured.has_value();
      const bool control = overlay_control_at(*overlay(), event->x, event->y);
      switch (message) {
        // Dispatch stays true here: a move off the controls updates the tree's hover and still
        // goes on to the viewer.
        case wm::kMouseMove: take = captured || control; break;
        case wm::kLButtonDown:
        // Capture does not count for a new press; off the controls it belongs to the viewer alone.
        case wm::kLButtonDblClk: take = dispatch = control; break;
        // The release has to follow its press: a button pressed on a control and released
        // elsewhere still gets its end through the capture.
        case wm::kLButtonUp: take = dispatch = captured || control; break;
        case wm::kMouseWheel:
        case wm::kMouseHWheel: {
          // Only what scrolls takes the wheel: the help panel and the info
          // panel; over the bars it stays the viewer's.
          const auto [x, y] = point_of(lparam);
          // The event already holds DIP, while the info panel test takes client pixels, so the raw
          // point is converted again.
          const auto [cx, cy] = viewer_.host().screen_to_client(x, y);
          take = dispatch = control && (viewer_.model().overlay.mode == kHelpOverlayMode ||
                                        cursor_over_info_panel(viewer_, cx, cy));
          break;
        }
        default: take = dispatch = false; break;  // the viewer's gestures
      }
    }
    const bool handled = dispatch && dispatch_to_overlay(viewer_, std::move(*event), held_modifiers(viewer_.host()),
                                                         message == wm::kSysKeyDown ? 1 : 0);
    // Done after the dispatch so that it reads the hover this message has just produced.
    if (pointer || message == wm::kMouseLeave) viewer_undo_bar_hover(viewer_, kit::pointer_in_node(*w));
    // Whether a node handled the event is ignored here; a press on a control that does nothing
    // must still not start a gesture underneath.
    if (pointer && message != wm::kContextMenu) return take ? std::optional<int64_t>(0) : std::nullopt;
    // A dismissing message is seen by the tree but never kept, so its usual effect follows.
    if (handled && kind != PopupMessageKind::Dismiss) return 0;
    return std::nullopt;
  }
  // The request with an empty target clears the focus, and the update that follows applies it at
  // once instead of at the next sync.
  void release_keyboard() override {
    kit::UiWindow* w = overlay_window(viewer_);
    if (!w || !w->tree.focused) return;
    w->focus_request = kit::EventContext::FocusRequest{std::nullopt};
    kit::update_ui_window(*w);
  }
  // Leaves both flags set; viewer_sync_ui clears them when it asks for its own redraw.
  void repaint() override {
    kit::UiWindow* w = overlay_window(viewer_);
    if (w && (w->tree.needs_paint || w->repaint_wanted)) viewer_.request_redraw();
  }

 private:
  const ViewerOverlay* overlay() const {
    const std::shared_ptr<ViewerOverlay>& o = viewer_.model().overlay_tree;
    return o && o->window ? o.get() : nullptr;
  }
  const kit::UiWindow* window() const {
    const ViewerOverlay* o = overlay();
    return o ? &*o->window : nullptr;
  }

  ViewerCore& viewer_;
};

// The docked console's tree: present while its panel is shown with the
// view in it, its rectangle the panel's in client pixels.
class ConsoleTree final : public RoutedTree {
 public:
  explicit ConsoleTree(ViewerCore& viewer) : viewer_(viewer) {}

  // The overlay window is required too, because the panel's rectangle is measured in its scale.
  bool present() const override {
    return window() && overlay_window(viewer_) && find_console_panel(viewer_) && viewer_.host().text_measure();
  }
  bool keyboard_inside() const override { return holds_keyboard(window()); }
  // The panel's rectangle is in the overlay's DIP.
  bool contains(int32_t x, int32_t y) const override {
    return tree_contains(window(), find_console_panel(viewer_), overlay_scale(), x, y);
  }
  bool hits_control(int32_t x, int32_t y) const override {
    const kit::UiWindow* w = window();
    if (!w) return false;
    const float s = scale_of(*w);
    // The hit test wants the tree's own coordinates, so the origin is subtracted after scaling. At
    // scale 1.5 and origin (10, 600), client point (300, 1200) becomes (200, 800) and then (190,
    // 200).
    const auto origin = w->embedding_origin.value_or(std::pair{0.0f, 0.0f});
    const std::optional<kit::NodeId> hit =
        kit::hit_test_nodes(w->tree, float(x) / s - origin.first, float(y) / s - origin.second);
    // The root and the top node are the background, so a hit on either is no control.
    return hit && *hit != w->tree.root && *hit != viewer_.model().console->ids.top;
  }
  std::optional<int64_t> step(uint32_t message, uint64_t wparam, int64_t lparam) override {
    kit::UiWindow* w = window();
    if (!w) return std::nullopt;
    if (message == wm::kMouseWheel || message == wm::kMouseHWheel) {
      // The routing hands the wheel on at its client point; the step reads
      // it as Windows sends it, on the screen.
      const auto [x, y] = point_of(lparam);
      const auto [sx, sy] = viewer_.host().client_to_screen(x, y);
      // Each coordinate is cut to 16 bits before packing; otherwise the sign bits of a negative x
      // would overwrite y.
      lparam = int64_t(uint32_t(uint16_t(sx)) | (uint32_t(uint16_t(sy)) << 16));
    }
    EmbeddedAnswer taken = viewer_.host().docked_console_step(*w, message, wparam, lparam);
    // The step hands its callbacks back instead of running them, so they run here, before the
    // view's own update.
    kit::run_emitted_callbacks(taken.callbacks, *w);
    // The view's update step and its events; they may move the view away.
    step_console_panel(viewer_);
    // The window pointer taken above may be stale by now; repaint looks the window up again.
    repaint();
    schedule_ui_timer(viewer_);
    return taken.answer;
  }
  void release_keyboard() override {
    kit::UiWindow* w = window();
    if (!w) return;
    (void)viewer_.host().docked_console_step(*w, wm::kKillFocus, 0, 0);
    // The tree has been told that the window lost focus; now its focused node is cleared as well
    // and the change recorded, so that the update below can act on it.
    kit::record_focus_change(w->tree, kit::change_focus(w->tree, std::nullopt));
    kit::update_ui_window(*w);
    w->tree.needs_paint = 1;
  }
  void repaint() override {
    kit::UiWindow* w = window();
    if (w && (w->tree.needs_paint || w->repaint_wanted)) {
      // Just this flag is cleared; needs_paint stays set for whoever paints the tree.
      w->repaint_wanted = 0;
      viewer_.request_redraw();
    }
  }

 private:
  // The console's window counts as docked when the pointer state refers to that very window;
  // otherwise the methods here treat the console as absent.
  kit::UiWindow* window() const {
    ViewerModel& m = viewer_.model();
    return m.console && m.pointer.console_tree == &m.console->window ? &m.console->window : nullptr;
  }
  float overlay_scale() const {
    const kit::UiWindow* o = overlay_window(viewer_);
    return o ? scale_of(*o) : 1.0f;
  }

  ViewerCore& viewer_;
};

}  // namespace embedded

// The two trees' routing state lives with the viewer from its first message.
struct ViewerRoutes {
  // Both trees and both callbacks hold a reference to the viewer, so this object must not outlive
  // it.
  explicit ViewerRoutes(ViewerCore& viewer) : overlay(viewer), console(viewer) {
    window.screen_to_client = [&viewer](int32_t x, int32_t y) { return viewer.host().screen_to_client(x, y); };
    window.track_leave = [&viewer] { return viewer.host().track_mouse_leave(kTmeLeave); };
  }
  embedded::OverlayTree overlay;
  embedded::ConsoleTree console;
  RoutingWindow window;
};

namespace {

// Creates the routes on first use. Later calls return the same object, since hover and capture
// must survive from one message to the next.
ViewerRoutes& routes_of(ViewerCore& viewer) {
  std::shared_ptr<ViewerRoutes>& routes = viewer.model().pointer.routes;
  if (!routes) routes = std::make_shared<ViewerRoutes>(viewer);
  return *routes;
}

}  // namespace

// Converts and dispatches one message to the console's tree. With no text measure or no matching
// event it returns an empty answer and no callbacks. The caller has to run the callbacks it gets.
EmbeddedAnswer ViewerHost::docked_console_step(kit::UiWindow& window, uint32_t message, uint64_t wparam,
                                               int64_t lparam) {
  EmbeddedAnswer out;
  kit::TextMeasure* measure = text_measure();
  if (!measure) return out;
  std::optional<kit::InputEvent> event = embedded_event(window, *this, message, wparam, lparam);
  if (!event) return out;
  kit::DispatchOutcome outcome = kit::dispatch_input(window, measure, std::move(*event), held_modifiers(*this),
                                                     message == wm::kSysKeyDown ? 1 : 0);
  // A right button release is dispatched but left unanswered, because Windows' default handling of
  // it is what produces the context menu message.
  if (outcome.handled && message != wm::kRButtonUp) out.answer = 0;
  out.callbacks = std::move(outcome.callbacks);
  return out;
}

// Routes one message and then settles the keyboard cases. Messages that are not the UI's return at
// once; an answer that is not handled means the viewer should process the message itself.
RouteAnswer viewer_route_ui_message(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  ViewerRoutes& r = routes_of(viewer);
  const auto [menu_news, popup_news] = viewer.host().news_messages();
  const PopupMessageKind kind = kit::popup_message_kind(message, lparam, menu_news, popup_news);
  if (kind == PopupMessageKind::Other) return {};
  // A console that went away must not come back with an old hover or capture, which would draw
  // pointer messages to it.
  if (!r.console.present()) {
    r.console.hover = r.console.leave_armed = false;
    r.console.capture = {false, false};
  }
  // Taken before routing, since the message itself may move the focus. The overlay comes first:
  // while it holds the keyboard, the console does not.
  const bool console_holds = kind == PopupMessageKind::Keyboard && !(r.overlay.present() && r.overlay.keyboard_inside()) &&
                             r.console.present() && r.console.keyboard_inside();
  const RouteAnswer answer = route_ui_message(r.overlay, r.console, r.window, kind, message, wparam, lparam);
  if (kind != PopupMessageKind::Keyboard) return answer;
  // A key release is reported as unhandled even if a tree answered it, so the viewer sees it too.
  if (message == wm::kKeyUp || message == wm::kSysKeyUp) return {};
  if (answer.handled || !console_holds) return answer;
  // What the console left unanswered while it held the keyboard.
  if (message == wm::kChar) return {true, 0};
  // Key presses alone get the rules below; other unanswered keyboard messages, such as system
  // keys, go to the viewer.
  if (message != wm::kKeyDown) return {};
  const kit::Modifiers m = held_modifiers(viewer.host());
  switch (docked_console_unanswered_key(m.ctrl, m.shift, m.alt, uint16_t(wparam))) {
    case UnansweredKey::Viewer: return {};
    case UnansweredKey::Release:
      // The console gives up the focus and the key is still consumed, so this press does not also
      // act on the viewer.
      r.console.release_keyboard();
      r.console.repaint();
      return {true, 0};
    case UnansweredKey::Swallow: return {true, 0};
  }
  return {true, 0};
}

// Drops the routing answer, for callers that have already decided what happens to the message.
void viewer_forward_ui_message(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  (void)viewer_route_ui_message(viewer, message, wparam, lparam);
  viewer.request_redraw();
}

void viewer_route_pointer_move(ViewerCore& viewer, int32_t x, int32_t y) {
  // Packs the point as Windows does, so that point_of recovers it: -5 is stored as 0xFFFB and read
  // back as -5.
  const int64_t at = int64_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
  (void)viewer_route_ui_message(viewer, kit::wm::kMouseMove, 0, at);
}

bool viewer_route_context_click(ViewerCore& viewer, int32_t x, int32_t y) {
  ViewerRoutes& r = routes_of(viewer);
  const auto [sx, sy] = viewer.host().client_to_screen(x, y);
  // The routing takes the point in both client and screen coordinates. A taken click is followed
  // by a full UI sync, so its effects show without waiting for the next message.
  const bool taken = route_context_click(r.overlay, r.console, std::pair{x, y}, std::pair{sx, sy});
  if (taken) viewer_sync_ui(viewer);
  return taken;
}

bool viewer_ui_hover_at(const ViewerCore& viewer, int32_t x, int32_t y) {
  // The cast is needed because the routes may have to be created by this very query.
  ViewerCore& v = const_cast<ViewerCore&>(viewer);
  ViewerRoutes& r = routes_of(v);
  return ui_hover_at(r.overlay, r.console, std::pair{x, y});
}

// Asks the overlay first. It spans the whole client area, so its answer of None must fall through
// to the console, or the console's cursors would never show.
kit::CursorKind viewer_ui_cursor_at(const ViewerCore& viewer, int32_t x, int32_t y) {
  ViewerCore& v = const_cast<ViewerCore&>(viewer);
  ViewerRoutes& r = routes_of(v);
  if (r.overlay.present() && r.overlay.contains(x, y)) {
    const kit::UiWindow& w = *overlay_window(v);
    const float s = scale_of(w);
    const kit::CursorKind kind = kit::cursor_at_point(w, float(x) / s, float(y) / s);
    if (kind != kit::CursorKind::None) return kind;
  }
  if (r.console.present() && r.console.contains(x, y)) {
    const kit::UiWindow& w = *v.model().pointer.console_tree;
    const float s = scale_of(w);
    return kit::cursor_at_point(w, float(x) / s, float(y) / s);
  }
  return kit::CursorKind::None;
}

}  // namespace velk::app
