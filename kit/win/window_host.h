// The window host: every toolkit window of the UI thread is created from a
// WindowSpec, kept in the thread's window table with its WindowHandler, and
// routed through one window procedure that never re-enters a busy handler:
// what arrives meanwhile is deferred, queued for repaint or answered by the
// default procedure. After every handled message the thread's deferred work
// runs. All state is per thread except the registered classes, the brush
// cache, the creation mutex and the frame-timing log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "kit/core/ui_types.h"
#include "kit/ui/draw_context.h"
#include "kit/win/draw_cache.h"
#include "kit/win/surface.h"

namespace velk::kit {

class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual TypeId type_id() const = 0;
  virtual DrawCache& draw_cache() = 0;
  virtual uint32_t dpi() = 0;
  // Once per frame, before painting.
  virtual void update() {}
  // A surface the handler keeps itself; painting then never drops it.
  virtual std::shared_ptr<Surface> surface() { return nullptr; }
  virtual void paint(DrawContext& context) = 0;
  // True when the handler painted the window with GDI itself.
  virtual bool paint_gdi(HDC) { return false; }
  // None: the default procedure handles the message.
  virtual std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

// The host's record of one window, shared by the table, the attacher and a
// running call.
struct WindowCell {
  int busy = 0;  // -1 while inside the handler
  std::unique_ptr<WindowHandler> handler;
  std::shared_ptr<Surface> surface;  // made by painting when the handler keeps none
};

enum class WindowKind : uint8_t { Ordinary = 0, Main = 1 };

// Sees every message before the handler; `unavailable` while the window is
// not in the table or its handler is busy.
using MessagePreFilter = std::optional<LRESULT> (*)(HWND, UINT, WPARAM, LPARAM, bool unavailable);

struct WindowSpec {
  HWND parent = nullptr;
  std::optional<uint32_t> background;  // 0xRRGGBB; else the theme's
  std::string title;
  const WCHAR* class_name = L"VelkKit.Window";
  int32_t x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
  MessagePreFilter pre_filter = nullptr;
  uint32_t class_style = 0;
  uint32_t style = WS_OVERLAPPEDWINDOW;
  uint32_t ex_style = 0;
};

using DeferredTask = std::function<void()>;

// The one open own-drawn menu of the thread, as the host consults it.
class ActiveMenu {
 public:
  virtual ~ActiveMenu() = default;
  // True when the menu consumed the message.
  virtual bool pre_translate(const MSG& message) = 0;
  virtual void close() = 0;
  virtual bool is_open() = 0;
  virtual HWND owner() = 0;
  virtual bool owns_window(HWND window) = 0;
};
void set_active_menu(std::shared_ptr<ActiveMenu> menu);
std::shared_ptr<ActiveMenu> active_menu();

// The thread's open popups as the host sees them (their windows come later):
// an owner's move, size, deactivation or destruction closes its popups
// through popup news, sent after the message.
void add_popup_anchor(HWND owner, HWND popup, uint32_t popup_id);
void remove_popup_anchor(uint32_t popup_id);
// A press the popup mouse hook saw: the popup is told after the press.
void note_popup_after_press(HWND owner, uint32_t popup_id);
// "VelkKit.PopupAfterPress", registered once per process.
UINT popup_after_press_message();
// The popup window of an open anchor with that id; null for none.
HWND popup_anchor_window(uint32_t popup_id);
bool is_popup_anchor_window(HWND window);
// The (owner, id) pair of every open anchor, in order of opening.
std::vector<std::pair<HWND, uint32_t>> popup_anchor_pairs();
// Tells each owner which of the pairs' popups, still open, are to close.
void send_popups_closed(const std::vector<std::pair<HWND, uint32_t>>& pairs);
// Removes the popup mouse hook once no anchor is left (popup.cpp).
void unhook_popup_mouse_hook();

struct CreatedWindow {
  HWND window = nullptr;
  HRESULT error = S_OK;
};
// Registers the WindowSpec's class on first success and creates the window (not attached).
CreatedWindow register_window_class(const WindowSpec& spec);
// A window of a class the system registered (a common control), created
// under the same creation lock; nothing is attached.
HWND create_system_class_window(const WindowSpec& spec);
// Whether the class was registered by this process (tests).
bool is_class_registered(const WCHAR* class_name);
std::shared_ptr<WindowCell> attach_window_handler(HWND window, std::unique_ptr<WindowHandler> handler,
                                                  WindowKind kind = WindowKind::Ordinary);
bool is_host_window(HWND window);
// Shows a window with its first frame: mapped without taking the activation,
// painted at once, then (with `activate`) brought to the foreground with the
// focus, so the owner's repaint on losing the activation follows the new
// window's frame. `show` is a ShowWindow command.
void show_window_painted(HWND window, int show, bool activate);

// Runs `callback` on the window's handler when it is free and of type H;
// then the deferred work. False when it did not run.
template <class H>
bool with_window_handler(HWND window, const std::function<void(H&)>& callback);

void post_deferred_task(DeferredTask task);
void defer_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void run_deferred_work();
// Until WM_QUIT; then the remaining windows are destroyed. The exit code.
int run_message_loop();
LRESULT CALLBACK host_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Every toolkit window of the thread, in order of attaching.
std::vector<HWND> thread_host_windows();
// Drops the drawing surface painting made for each window of the thread
// (a window whose handler is busy keeps its own) and invalidates it.
void release_thread_surfaces();

// Windows shown dimmed behind a modal dialog.
void set_window_dimmed(HWND window, bool dimmed);
bool is_window_dimmed(HWND window);
bool is_window_painted(HWND window);

// The theme background: 0xF4F4F6 light, 0x141417 dark.
uint32_t theme_background();

// The frame-timing log (VELKKIT_FRAMES), milliseconds since its origin.
bool frame_log_on();
void log_frame_timing(HWND window, int64_t start_ns, int64_t waited_ns, int64_t prepared_ns);

namespace host_detail {
std::shared_ptr<WindowCell> find_cell(HWND window);
std::string class_name_of(HWND window);
}  // namespace host_detail

template <class H>
bool with_window_handler(HWND window, const std::function<void(H&)>& callback) {
  std::shared_ptr<WindowCell> cell = host_detail::find_cell(window);
  if (!cell || cell->busy != 0 || cell->handler->type_id() != type_id_of<H>()) return false;
  cell->busy = -1;
  callback(static_cast<H&>(*cell->handler));
  cell->busy = 0;
  run_deferred_work();
  return true;
}

}  // namespace velk::kit
