/*
 * Hosts the console view in a top-level window of its own. The view has one owner at a time:
 * open_console_window takes it, ConsoleWindowState holds it, and it goes back through the sink's
 * give_back or in the ClosedConsole result. Window messages feed the view, the commands it yields
 * pass through handle_events, and what it cannot do itself goes to ConsoleWindowHost. Calls to the
 * sink are posted as deferred tasks instead of running inside a message handler. A thread-local
 * record names the open window.
 */
#include "app/win/console_window.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/win/system_paths_win32.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/theme.h"
#include "kit/win/clipboard.h"
#include "kit/win/dialogs.h"
#include "kit/win/frame.h"
#include "kit/win/tooltip.h"

namespace velk::app {
namespace {

// Sizes in DIP, multiplied by the window's scale before use.
constexpr float kClientWidth = 1120, kClientHeight = 760;
constexpr float kMinWidth = 640, kMinHeight = 360;
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;

uint32_t top_line_colour() { return kit::light_theme() ? 0xE1E1E7 : 0x2E2E35; }

// The window's client size in DIP, into the view's root.
void fit_root_to_client(ConsoleView& view, HWND hwnd) {
  RECT client{};
  if (!GetClientRect(hwnd, &client)) (void)GetLastError();
  const float s = view.window.ui_scale;
  // Client pixels divided by the scale give DIP: 1680 pixels at 1.5 make a root 1120 wide.
  kit::set_node_rect(view.window.tree, view.window.tree.root,
                     {0, 0, static_cast<float>(client.right) / s, static_cast<float>(client.bottom) / s});
}

POINT cursor_now() {
  POINT point{};
  if (!GetCursorPos(&point)) (void)GetLastError();
  return point;
}

}  // namespace

// One record per thread, returned by reference so that opening and closing can replace it in
// place.
ConsoleWindowRecord& console_window_record() {
  thread_local ConsoleWindowRecord record;
  return record;
}

ConsoleWindowHost::ConsoleWindowHost(std::string log_file, std::shared_ptr<ConsoleWindowRecord> handle,
                                     std::shared_ptr<ConsoleTaskSink> sink)
    : log_file_(std::move(log_file)), handle_(std::move(handle)), sink_(std::move(sink)) {}

void ConsoleWindowHost::invalidate() {
  if (handle_->present) InvalidateRect(handle_->window, nullptr, FALSE);
}

bool ConsoleWindowHost::copy_text(std::string_view text) {
  return kit::set_clipboard_text(handle_->present ? handle_->window : nullptr, text);
}

void ConsoleWindowHost::open_log_folder() {
  const std::vector<std::string> paths{log_file_};
  kit::reveal_in_explorer(paths);
}

void ConsoleWindowHost::dock() {
  // The task holds its own share of the sink, so it can run after this host is gone.
  kit::post_deferred_task([sink = sink_] { sink->dock(); });
}

// Takes the text by value and moves it into the task, so later console output does not change what
// is saved.
void ConsoleWindowHost::save(std::string text) {
  const HWND owner = handle_->present ? handle_->window : nullptr;
  // Queued again at the front: the dialog runs outside every handler.
  kit::post_deferred_task([text = std::move(text), owner]() mutable {
    kit::post_deferred_task([text = std::move(text), owner] { save_console_text(text, owner); });
  });
}

void ConsoleWindowHost::store_milliseconds(bool shown) {
  kit::post_deferred_task([sink = sink_, shown] { sink->store_milliseconds(shown); });
}

// The view measures text through a raw pointer into the cache, so this state keeps a share of the
// cache while it holds the view. The body tests the member, as the parameter `v` has been moved
// from.
ConsoleWindowState::ConsoleWindowState(ConsoleViewPtr v, std::shared_ptr<kit::DrawCache> cache,
                                       ConsoleWindowHost h, std::shared_ptr<ConsoleTaskSink> s)
    : view(std::move(v)), host(std::move(h)), sink(std::move(s)), cache_(std::move(cache)) {
  if (view) view->window.text_measure = cache_.get();
}

kit::TypeId ConsoleWindowState::type_id() const { return kit::type_id_of<ConsoleWindowState>(); }

// Recovers the effective DPI from the scale, with the interface percentage included: 1.875 gives
// 180. Without a view it is 96.
uint32_t ConsoleWindowState::dpi() {
  return view ? static_cast<uint32_t>(std::lround(view->window.ui_scale * 96)) : 96;
}

void ConsoleWindowState::update() {
  if (!view) return;
  kit::update_ui_window(view->window);
  // An update can itself yield commands, so they are collected here as well as after each message.
  handle_events(take_console_events(*view));
}

// Still paints the background and the top line once the view has been handed back, then at scale
// 1.
void ConsoleWindowState::paint(kit::DrawContext& context) {
  const float s = view ? view->window.ui_scale : 1.0f;
  RECT client{};
  if (hwnd) GetClientRect(hwnd, &client);
  const float width = static_cast<float>(client.right) / s, height = static_cast<float>(client.bottom) / s;
  kit::draw_fill(context, {0, 0, width, height}, 0, kit::theme_background(), 1);
  if (view) kit::paint_tree(view->window, context);
  // Drawn last so the tree cannot cover it; centred on 0.5 and 1 thick, it fills exactly the first
  // DIP row.
  kit::draw_line(context, 0, 0.5f, width, 0.5f, top_line_colour(), 1, 1);
}

void ConsoleWindowState::handle_events(std::vector<ConsoleCommand> events) {
  if (!view || events.empty()) return;
  // The view deals with what it can by itself; handed_on holds the commands that need the window
  // or the viewer.
  ConsoleProcessed done = console_process_events(*view, std::move(events), *cache_);
  if (done.repaint) host.invalidate();
  for (const ConsoleCommand& e : done.handed_on) {
    switch (static_cast<ConsoleEventKind>(e.form)) {
      case ConsoleEventKind::CopyAll: host.copy_text(console_all_text(*view->model.store)); break;
      case ConsoleEventKind::SaveAs: host.save(console_all_text(*view->model.store)); break;
      case ConsoleEventKind::OpenLogFolder: host.open_log_folder(); break;
      case ConsoleEventKind::ToggleDock: host.dock(); break;
      case ConsoleEventKind::Milliseconds: host.store_milliseconds(e.byte != 0); break;
      default: break;  // Close: its button is hidden in the window form
    }
  }
}

// A case that breaks goes on to the view's own input handling below, while one that returns ends
// the message here. Once the view is gone, the remaining messages get no answer.
std::optional<LRESULT> ConsoleWindowState::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOVING:
      // Tells a move from a resize: entering the loop clears the flag and only WM_MOVING sets it,
      // so a pure resize ends without the final drag call.
      moving = true;
      // The pointer is read now, because it may have moved on by the time the task runs.
      kit::post_deferred_task([s = sink, point = cursor_now()] { s->drag(point, false); });
      break;
    case WM_ENTERSIZEMOVE: moving = false; break;
    case WM_EXITSIZEMOVE:
      if (moving) {
        moving = false;
        kit::post_deferred_task([s = sink, point = cursor_now()] { s->drag(point, true); });
      }
      break;
    case WM_CLOSE:
      // close_console_window sets this flag when it takes the view itself, so the view is not
      // given back here too.
      if (closing) break;
      if (view) {
        taken = true;
        // The window is gone when the task runs: its rectangle is read now.
        std::optional<kit::PlacedRect> rect;
        RECT r{};
        if (GetWindowRect(hwnd, &r)) rect = kit::PlacedRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
        // The task owns the view until the viewer takes it.
        auto held = std::make_shared<ConsoleViewPtr>(std::move(view));
        // The shared holder lets the task be copied without copying the view. `rect` stays empty
        // when the rectangle could not be read.
        kit::post_deferred_task([s = sink, held, rect] { s->give_back(std::move(*held), rect); });
      }
      return std::nullopt;
    case WM_GETMINMAXINFO: {
      const float s = view ? view->window.ui_scale : 1.0f;
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // At scale 1.5 the smallest window is 960 by 540 pixels.
      info->ptMinTrackSize.x = static_cast<LONG>(kMinWidth * s);
      info->ptMinTrackSize.y = static_cast<LONG>(kMinHeight * s);
      return 0;
    }
    case WM_TIMER:
      // Other timers may belong to the view, so they go on to its handler.
      if (wparam != kConsolePollTimer) break;
      // Repaints only when the poll brought something new, so an idle console costs no drawing.
      if (view && console_fetch_new(view->model)) {
        console_refresh(*view, *cache_);
        host.invalidate();
      }
      return 0;
    case WM_DESTROY:
      if (!KillTimer(hwnd, kConsolePollTimer)) (void)GetLastError();
      // Reset only while the record still names this window, so another window's entry survives.
      if (console_window_record().window == hwnd) console_window_record() = ConsoleWindowRecord{};
      break;
    default: break;
  }
  if (!view) return std::nullopt;
  std::optional<LRESULT> answer =
      kit::ui_handle_window_message(view->window, input, cache_.get(), hwnd, message, wparam, lparam);
  handle_events(take_console_events(*view));
  // Shortcuts are tried only for keys the view left unanswered, so its own controls come first. Of
  // the commands found, only the two console ones are run.
  if (message == WM_KEYDOWN && !answer) {
    const kit::Modifiers held = kit::modifier_key_state();
    const uint8_t command = command_for_key(held.ctrl, held.shift, false, static_cast<uint16_t>(wparam));
    if (command == static_cast<uint8_t>(CommandId::Console) || command == static_cast<uint8_t>(CommandId::ConsoleDock)) {
      kit::post_deferred_task([s = sink, command] { s->run_command(static_cast<CommandId>(command)); });
      return 0;
    }
    if (wparam == VK_ESCAPE) {
      // Posting WM_CLOSE sends Escape down the same path as the close button, which gives the view
      // back.
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    }
  }
  return answer;
}

// The percentage is applied in whole numbers: 144 dpi at 110 gives 15840 / 100 = 158, a scale of
// about 1.646. A DPI below 96 counts as 96.
float console_window_scale(uint32_t dpi, uint32_t ui_percent) {
  return static_cast<float>(std::max<uint32_t>(dpi, 96) * ui_percent / 100) / 96.0f;
}

// Takes the view in every case. When it returns null, the view comes back later through give_back,
// in a deferred task and without a rectangle, so the caller must be ready for it then.
HWND open_console_window(ConsoleViewPtr view, const ConsoleWindowOptions& options,
                         std::shared_ptr<ConsoleTaskSink> sink) {
  std::shared_ptr<kit::DrawCache> cache = options.cache;
  if (!cache) {
    auto made = kit::create_graphics_factories();
    if (made) cache = std::move(*made);
  }
  if (!cache) {
    auto held = std::make_shared<ConsoleViewPtr>(std::move(view));
    kit::post_deferred_task([sink, held] { sink->give_back(std::move(*held), std::nullopt); });
    return nullptr;
  }

  const float s = console_window_scale(options.viewer_dpi, options.ui_percent);
  RECT outer{0, 0, static_cast<LONG>(kClientWidth * s), static_cast<LONG>(kClientHeight * s)};
  // Grows the client size to the outer size with frame and caption. The left and top edges become
  // negative, which is why width and height are taken as differences.
  if (!AdjustWindowRectEx(&outer, kStyle, FALSE, 0)) (void)GetLastError();
  int32_t width = outer.right - outer.left, height = outer.bottom - outer.top;
  kit::WindowSpec spec;
  spec.class_name = L"VelkView.Console";
  spec.title = std::string(app_msg_text(AppMsg::ConsoleTitle));
  spec.style = kStyle;
  spec.width = width;
  spec.height = height;
  // The default place is over the viewer, clamped to its work area; without a viewer or its
  // rectangle the spec's own position stands.
  const std::optional<RECT> work = options.viewer ? kit::window_work_area(options.viewer) : std::nullopt;
  RECT over{};
  if (work && options.viewer && GetWindowRect(options.viewer, &over)) {
    const kit::PlacedRect placed =
        kit::clamp_rect_to_area({over.left, over.top, over.right, over.bottom},
                                {work->left, work->top, work->right, work->bottom}, width, height);
    spec.x = placed.x;
    spec.y = placed.y;
    spec.width = placed.width;
    spec.height = placed.height;
  }
  const kit::CreatedWindow created = kit::register_window_class(spec);
  if (!created.window) {
    auto held = std::make_shared<ConsoleViewPtr>(std::move(view));
    kit::post_deferred_task([sink, held] { sink->give_back(std::move(*held), std::nullopt); });
    return nullptr;
  }
  const HWND hwnd = created.window;
  if (options.remembered) {
    const std::vector<kit::MonitorArea> monitors = kit::frame_monitors().monitors();
    const int32_t caption = GetSystemMetrics(SM_CYCAPTION);
    kit::WindowPlacement normal = *options.remembered;
    // The remembered rectangle is restored in its normal form. If it yields no place on the
    // present monitors, the window stays where it was created.
    normal.maximized = false;
    if (auto placed = kit::restore_rect_on_monitors(normal, monitors, caption))
      SetWindowPos(hwnd, nullptr, placed->x, placed->y, placed->width, placed->height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Comes before the root is fitted, because fit_root_to_client divides by the view's scale.
  console_set_scale(*view, s);
  // Drawn in a window of its own now: no longer offset into the viewer's
  // client area (which would shift every pointer event and leave the tree's
  // timers to the viewer).
  view->window.embedding_origin.reset();
  fit_root_to_client(*view, hwnd);
  kit::UiTree& tree = view->window.tree;
  kit::UiNode& top = kit::node_at(tree, view->ids.top);
  // Starts from the node's present style so that only width and height change, letting the console
  // fill the window.
  kit::NodeStyle style = top.style.value_or(kit::NodeStyle{});
  style.width = {kit::SizeKind::Fill, 1};
  style.height = {kit::SizeKind::Fill, 1};
  top.style = style;
  console_set_docked(*view, false);
  console_refresh(*view, *cache);

  auto handle = std::make_shared<ConsoleWindowRecord>(ConsoleWindowRecord{true, hwnd});
  // Moves the view into the state, so every change made through `view` has to come before this.
  auto state = std::make_unique<ConsoleWindowState>(std::move(view), cache,
                                                    ConsoleWindowHost(options.log_file, handle, sink), sink);
  // Set before the handler is attached, since paint reads the client size through it.
  state->hwnd = hwnd;
  // Attached while the window is still hidden, so the messages sent on showing it already reach
  // the state.
  kit::attach_window_handler(hwnd, std::move(state));
  if (options.activate) {
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    if (!SetFocus(hwnd)) (void)GetLastError();
  } else {
    // Shows the window without taking the focus from the one in use.
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  }
  console_window_record() = ConsoleWindowRecord{true, hwnd};
  kit::set_window_dark_mode(hwnd, !kit::light_theme());
  // Drives the WM_TIMER poll for new lines until WM_DESTROY stops it.
  SetTimer(hwnd, kConsolePollTimer, kConsolePollMs, nullptr);
  return hwnd;
}

// Returns the view directly, unlike WM_CLOSE, which gives it back in a task. With no open window
// the result is empty.
ClosedConsole close_console_window() {
  ClosedConsole out;
  ConsoleWindowRecord& record = console_window_record();
  if (!record.present) return out;
  // Copied, because WM_DESTROY clears the record while DestroyWindow is still running.
  const HWND hwnd = record.window;
  RECT rect{};
  if (GetWindowRect(hwnd, &rect))
    out.rect = kit::PlacedRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  kit::with_window_handler<ConsoleWindowState>(hwnd, std::function<void(ConsoleWindowState&)>([&](ConsoleWindowState& s) {
    // The view is moved out before the window is destroyed, so it does not depend on the state's
    // lifetime; `closing` stops the WM_CLOSE path from handing it back as well.
    s.closing = true;
    out.view = std::move(s.view);
    s.taken = out.view != nullptr;
  }));
  if (!DestroyWindow(hwnd)) (void)GetLastError();
  // Repeats the reset made in WM_DESTROY, which also covers a destruction that failed.
  record = ConsoleWindowRecord{};
  return out;
}

void save_console_text(std::string_view text, HWND owner) {
  const std::optional<std::string> chosen = kit::file_save_dialog(
      owner, app_msg_text(AppMsg::ConsoleSaveTitle),
      kit::SaveFileType{.name = std::string(app_msg_text(AppMsg::ConsoleSaveKind)), .extension = "txt"},
      "velkview-console.txt");
  // A cancelled dialog writes nothing.
  if (!chosen) return;
  // Falls back to the path as chosen when it has no portable form.
  const std::string path = portable_path_of(*chosen).value_or(*chosen);
  console_write_text(path, text);
}

}  // namespace velk::app
