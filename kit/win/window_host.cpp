/*
 * Creates windows, routes their messages to handlers and runs the thread's message loop. Each
 * thread keeps a table from window to shared cell, and a cell is marked busy while its handler
 * runs. Messages that re-enter a busy handler get default processing, and selected ones are queued
 * and replayed once it returns. After each handled message the deferred tasks, messages and
 * repaints are worked off. Popup anchors and the active menu live in the same thread state, while
 * window classes, brushes and the timing log are shared by the process under locks.
 */
#include "kit/win/window_host.h"
#include "kit/win/thread_exit.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/ui/theme.h"
#include "kit/win/dialogs.h"
#include "kit/win/logic/frame_timing.h"
#include "kit/win/menu.h"
#include "kit/win/overlay.h"
#include "kit/win/popup.h"
#include "kit/win/tooltip.h"
#include "kit/win/window_paint.h"

namespace velk::kit {

namespace {

// The kind sits beside the cell so that shutdown can turn a main window into an ordinary one.
struct TableEntry {
  std::shared_ptr<WindowCell> cell;
  HWND window;
  WindowKind kind;
};

// A message waiting for its handler; its parameters are stored as they came, so any pointer in
// them must not be relied on later.
struct DeferredMessage {
  HWND window;
  WPARAM wparam;
  UINT message;
  LPARAM lparam;
  // Held for a WM_DESTROY: the window leaves the table before its handler is free.
  std::shared_ptr<WindowCell> cell;
};

// A per-thread list that must not be changed while it is being changed.
template <class T>
class Guarded {
 public:
  class Borrow {
   public:
    explicit Borrow(Guarded& g) : g_(g) {
      // This guards against re-entry on one thread, not against other threads. A Win32 call that
      // sends messages can come back into host_wnd_proc, which borrows the table, so a borrow has
      // to end before such a call.
      if (g_.borrowed_) fatal("already borrowed");
      g_.borrowed_ = true;
    }
    ~Borrow() { g_.borrowed_ = false; }
    T& operator*() { return g_.value_; }
    T* operator->() { return &g_.value_; }

   private:
    Guarded& g_;
  };
  Borrow borrow() { return Borrow(*this); }
  // Empties the list in one step, so its items can run with no borrow held and may add new ones.
  T take() {
    Borrow b(*this);
    return std::exchange(*b, T{});
  }

 private:
  T value_{};
  bool borrowed_ = false;
};

struct PopupAnchor {
  HWND owner;
  HWND popup;
  uint32_t id;
};
using PopupPairs = std::vector<std::pair<HWND, uint32_t>>;

struct ThreadState {
  Guarded<std::vector<TableEntry>> table;
  Guarded<std::vector<DeferredTask>> tasks;
  Guarded<std::vector<DeferredMessage>> messages;
  Guarded<std::vector<HWND>> pending_paint;
  Guarded<std::unordered_set<HWND>> painted;
  Guarded<std::unordered_set<HWND>> dimmed;
  // Not guarded: readers copy the pointer, which keeps the menu alive even if it is replaced while
  // they use it.
  std::shared_ptr<ActiveMenu> menu;
  Guarded<std::vector<PopupAnchor>> anchors;
  Guarded<PopupPairs> after_press;
};

ThreadState& thread_state() {
  static thread_local ThreadState state;
  return state;
}

struct Lookup {
  std::shared_ptr<WindowCell> cell;
  WindowKind kind = WindowKind::Ordinary;
};

// Returns a shared copy of the cell, so the handler outlives its removal from the table for as
// long as the caller holds the result. An unknown window gives a null cell.
Lookup lookup(HWND window) {
  auto table = thread_state().table.borrow();
  for (const TableEntry& e : *table) {
    if (e.window == window) return {e.cell, e.kind};
  }
  return {};
}

}  // namespace

std::vector<HWND> thread_host_windows() {
  std::vector<HWND> out;
  auto table = thread_state().table.borrow();
  for (const TableEntry& e : *table) out.push_back(e.window);
  return out;
}

void release_thread_surfaces() {
  std::vector<HWND> windows;
  {
    auto table = thread_state().table.borrow();
    for (TableEntry& e : *table) {
      // A busy handler may be drawing with its surface, so it keeps it; its window is still
      // invalidated below.
      if (e.cell->busy == 0) e.cell->surface.reset();
      windows.push_back(e.window);
    }
  }
  for (HWND window : windows) InvalidateRect(window, nullptr, FALSE);
}

namespace {

bool in_set(Guarded<std::unordered_set<HWND>>& set, HWND window) {
  auto s = set.borrow();
  return s->count(window) != 0;
}

// Messages a busy handler gets after it returns.
bool deferred_while_busy(UINT message) {
  // These reach the handler late instead of not at all. Other messages arriving while it is busy
  // get default processing, and the handler does not see them.
  switch (message) {
    case WM_MOVE: case WM_SIZE: case WM_ACTIVATE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_ENABLE:
    case WM_SHOWWINDOW: case WM_ACTIVATEAPP: case WM_CANCELMODE: case WM_DISPLAYCHANGE: case WM_CAPTURECHANGED:
    case WM_CLOSE: case WM_DESTROY:
      return true;
    default:
      return false;
  }
}

LRESULT default_processing(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Swallows a bare Alt on a window without a menu bar, which would otherwise start the system's
  // menu mode. The low four bits of wparam belong to the system and are masked off.
  if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_KEYMENU && lparam == 0 && !GetMenu(window)) return 0;
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- process-wide ----

std::mutex class_lock;
std::unordered_set<std::u16string> registered_classes;

// Brushes are shared by colour and not deleted, because window classes keep referring to them.
std::mutex brush_lock;
std::vector<std::pair<uint32_t, HBRUSH>> brushes;

HBRUSH background_brush(uint32_t rgb) {
  std::lock_guard guard(brush_lock);
  for (const auto& [color, brush] : brushes) {
    if (color == rgb) return brush;
  }
  // Splits 0xRRGGBB into channels: 0x141417 gives red 0x14, green 0x14 and blue 0x17.
  HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  if (brush) brushes.emplace_back(rgb, brush);
  return brush;
}

HANDLE creation_mutex() {
  // Unnamed, so it serialises threads of this process alone.
  static HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  return mutex;
}

HRESULT last_error_hresult() {
  const DWORD error = GetLastError();
  // An error code of 0 would convert to S_OK, so a failure without a code becomes E_FAIL.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// Whether the class is registered now (newly or before).
bool ensure_class(const WindowSpec& spec, HINSTANCE module) {
  // Held through the registration, so two threads cannot both register the same name.
  std::lock_guard guard(class_lock);
  const std::u16string name(reinterpret_cast<const char16_t*>(spec.class_name));
  if (registered_classes.count(name)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = spec.class_style;
  wc.lpfnWndProc = host_wnd_proc;
  wc.hInstance = module;
  wc.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                           GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = spec.class_name;
  // Recorded only after success, so a failed registration is tried again.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  // Also reached when the class already exists, which counts as registered.
  registered_classes.insert(name);
  return true;
}

HWND create_window_ex(const WindowSpec& spec, HINSTANCE module) {
  const std::u16string title = utf8_to_utf16(spec.title);
  // The pre-filter travels as the creation parameter; host_wnd_proc stores it in the window's user
  // data at WM_NCCREATE.
  return CreateWindowExW(spec.ex_style, spec.class_name, reinterpret_cast<const WCHAR*>(title.c_str()), spec.style,
                         spec.x, spec.y, spec.width, spec.height, spec.parent, nullptr, module,
                         reinterpret_cast<void*>(spec.pre_filter));
}

// Creation under the process-wide mutex, serving sent messages while waiting.
HWND create_serialised(const WindowSpec& spec, HINSTANCE module) {
  HANDLE mutex = creation_mutex();
  if (!mutex) return create_window_ex(spec, module);
  for (;;) {
    // The thread that holds the mutex may be sending a message to a window of this thread. Waking
    // for sent messages lets that finish; a plain wait could deadlock.
    const DWORD r = MsgWaitForMultipleObjects(1, &mutex, FALSE, INFINITE, QS_SENDMESSAGE);
    // An abandoned mutex is owned by the waiter too, so it must be released the same way.
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) {
      HWND window = create_window_ex(spec, module);
      // Saved across ReleaseMutex, because register_window_class reads the creation's error
      // afterwards.
      const DWORD error = GetLastError();
      ReleaseMutex(mutex);
      SetLastError(error);
      return window;
    }
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      // The peek itself delivers the pending sent messages; nothing is taken from the queue.
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      continue;
    }
    // If the wait fails, the window is created without the mutex.
    return create_window_ex(spec, module);
  }
}

// ---- frame-timing log ----

struct FrameLog {
  std::mutex lock;
  std::FILE* file = nullptr;
  int64_t origin_ns = 0;
  // Negative until the first frame, whose gap is then logged as 0.
  int64_t previous_frame_ns = -1;
};

FrameLog& frame_log() {
  // The environment variable is read once, at first use, so later changes have no effect. The log
  // object stays allocated for the life of the process.
  static FrameLog* log = [] {
    auto* l = new FrameLog;
    if (auto path = os::environment_variable("VELKKIT_FRAMES"); path && !path->empty()) {
      l->file = std::fopen(path->c_str(), "wb");
      l->origin_ns = os::monotonic_ns();
    }
    return l;
  }();
  return *log;
}

double ms_since(int64_t from_ns, int64_t to_ns) { return static_cast<double>(to_ns - from_ns) / 1e6; }

void write_log_line(FrameLog& log, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), log.file);
  // Flushed line by line, so the log survives an abrupt end of the process.
  std::fflush(log.file);
}

void log_message_timing(HWND window, UINT message, int64_t start_ns, int64_t end_ns) {
  FrameLog& log = frame_log();
  if (!log.file) return;
  const double took = ms_since(start_ns, end_ns);
  // Decided before the line is built or the lock taken, which keeps unwanted messages cheap.
  if (!message_timing_wanted(message, took)) return;
  const std::string line =
      message_timing_line(ms_since(log.origin_ns, start_ns), message, host_detail::class_name_of(window), took);
  std::lock_guard guard(log.lock);
  write_log_line(log, line);
}

// A key that changed the picture is answered by its frame at once, unless
// more keys wait (they are handled first, and one frame shows them all).
void paint_after_key(HWND window, UINT message) {
  if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN) return;
  MSG next;
  // Two peeks, because one range from WM_KEYDOWN to WM_SYSKEYDOWN would also match key releases
  // and characters.
  if (PeekMessageW(&next, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE | PM_NOYIELD) ||
      PeekMessageW(&next, nullptr, WM_SYSKEYDOWN, WM_SYSKEYDOWN, PM_NOREMOVE | PM_NOYIELD))
    return;
  // UpdateWindow sends WM_PAINT straight to the window instead of waiting for the queue to run
  // dry.
  if (GetUpdateRect(window, nullptr, FALSE)) UpdateWindow(window);
}

void surface_upkeep(WindowHandler& handler, HWND window, UINT message) {
  const bool display = message == WM_SETTINGCHANGE || message == WM_DISPLAYCHANGE;
  const bool moved = message == WM_WINDOWPOSCHANGED || message == WM_DPICHANGED;
  if (!display && !moved) return;
  std::shared_ptr<Surface> surface = handler.surface();
  if (!surface) return;
  // Forgotten before the refresh below, so that it does not start from old readings.
  if (display) forget_display_readings();
  auto changed = display ? refresh_surface_hdr(*surface) : surface_monitor_changed(*surface);
  // Repaints when the check succeeded and reported a change; a failed check leaves the picture
  // alone.
  if (changed && *changed) InvalidateRect(window, nullptr, FALSE);
}

void close_menu_for(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The local copy keeps the menu alive while close() runs, even if that clears the thread's
  // pointer.
  std::shared_ptr<ActiveMenu> menu = thread_state().menu;
  if (!menu || menu->owner() != window) return;
  bool close = false;
  switch (message) {
    case WM_DESTROY: case WM_CANCELMODE: case WM_ENTERSIZEMOVE: case WM_DPICHANGED:
      close = true;
      break;
    case WM_SIZE:
      close = wparam == SIZE_MINIMIZED;
      break;
    case WM_ACTIVATE:
      // Activation passing to one of the menu's own windows must not close it.
      close = LOWORD(wparam) == WA_INACTIVE && !menu->owns_window(reinterpret_cast<HWND>(lparam));
      break;
    case WM_ACTIVATEAPP:
      close = wparam == FALSE;
      break;
  }
  if (close) menu->close();
}

// Popup news to each owner of the pairs whose popups are still open, ids
// grouped by owner in order of first appearance.
void send_popup_news_to(const PopupPairs& pairs) {
  std::vector<std::pair<HWND, std::vector<uint32_t>>> by_owner;
  for (const auto& [owner, id] : pairs) {
    bool open = false;
    {
      auto anchors = thread_state().anchors.borrow();
      // Popups that went since the pair was noted are left out.
      for (const PopupAnchor& a : *anchors) open = open || a.id == id;
    }
    if (!open) continue;
    auto it = std::find_if(by_owner.begin(), by_owner.end(), [&](const auto& e) { return e.first == owner; });
    // Pairs (A, 1), (B, 2), (A, 3) become A with 1 and 3, then B with 2, so each owner gets a
    // single message.
    if (it == by_owner.end()) it = by_owner.insert(by_owner.end(), {owner, {}});
    it->second.push_back(id);
  }
  for (auto& [owner, ids] : by_owner) {
    PopupNews news;
    news.kind = PopupNews::Kind::PopupsClosed;
    news.closed_ids = std::move(ids);
    // Sent with no borrow held, so code reached from here may add or remove anchors.
    send_popup_news(owner, news);
  }
}

void popup_owner_step(HWND window, UINT message, WPARAM wparam) {
  if (message == popup_after_press_message() && message != 0) {
    PopupPairs pairs = thread_state().after_press.take();
    // Deferred so the news goes out after the present message; by then some of these popups may
    // have closed, which send_popup_news_to checks.
    post_deferred_task([pairs = std::move(pairs)] { send_popup_news_to(pairs); });
  }
  const bool closes = (message == WM_ACTIVATE && LOWORD(wparam) == WA_INACTIVE) || message == WM_MOVE ||
                      message == WM_SIZE || message == WM_CANCELMODE || message == WM_ENTERSIZEMOVE ||
                      message == WM_DPICHANGED;
  if (message != WM_DESTROY && !closes) return;
  PopupPairs pairs;
  {
    auto anchors = thread_state().anchors.borrow();
    for (const PopupAnchor& a : *anchors) {
      if (a.owner == window) pairs.emplace_back(a.owner, a.id);
    }
    if (pairs.empty()) return;
    // An owner being destroyed gets no news; its anchors are just dropped.
    if (message == WM_DESTROY) std::erase_if(*anchors, [&](const PopupAnchor& a) { return a.owner == window; });
  }
  if (message == WM_DESTROY) {
    unhook_popup_mouse_hook();
    return;
  }
  // The anchors stay in the list here, since the news goes to popups still listed when it is sent.
  post_deferred_task([pairs = std::move(pairs)] { send_popup_news_to(pairs); });
}

void hand_back_to_owner(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool minimise = message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_MINIMIZE;
  const bool hiding = message == WM_WINDOWPOSCHANGING && lparam &&
                      (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_HIDEWINDOW);
  if (!minimise && !hiding) return;
  // Raises the owner while this window is still active, so that activation does not fall to an
  // unrelated window when it hides or minimises.
  if (GetActiveWindow() != window) return;
  HWND owner = GetWindow(window, GW_OWNER);
  if (owner && IsWindowVisible(owner) && !IsIconic(owner) && IsWindowEnabled(owner)) BringWindowToTop(owner);
}

}  // namespace

namespace host_detail {

std::shared_ptr<WindowCell> find_cell(HWND window) { return lookup(window).cell; }

std::string class_name_of(HWND window) {
  // Room for 64 characters and the terminator; a longer class name is cut.
  WCHAR name[65] = {};
  const int n = GetClassNameW(window, name, 65);
  if (n <= 0) return {};
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), n));
}

}  // namespace host_detail

uint32_t theme_background() { return theme_flag() == 1 ? 0xF4F4F6 : 0x141417; }

void add_popup_anchor(HWND owner, HWND popup, uint32_t popup_id) {
  thread_state().anchors.borrow()->push_back(PopupAnchor{owner, popup, popup_id});
}

void remove_popup_anchor(uint32_t popup_id) {
  auto anchors = thread_state().anchors.borrow();
  std::erase_if(*anchors, [&](const PopupAnchor& a) { return a.id == popup_id; });
}

// The pair waits here until the after-press message reaches a window of this thread and
// popup_owner_step takes the list.
void note_popup_after_press(HWND owner, uint32_t popup_id) {
  thread_state().after_press.borrow()->emplace_back(owner, popup_id);
}

HWND popup_anchor_window(uint32_t popup_id) {
  auto anchors = thread_state().anchors.borrow();
  for (const PopupAnchor& a : *anchors) {
    if (a.id == popup_id) return a.popup;
  }
  return nullptr;
}

bool is_popup_anchor_window(HWND window) {
  auto anchors = thread_state().anchors.borrow();
  return std::any_of(anchors->begin(), anchors->end(), [&](const PopupAnchor& a) { return a.popup == window; });
}

std::vector<std::pair<HWND, uint32_t>> popup_anchor_pairs() {
  PopupPairs pairs;
  auto anchors = thread_state().anchors.borrow();
  for (const PopupAnchor& a : *anchors) pairs.emplace_back(a.owner, a.id);
  return pairs;
}

void send_popups_closed(const std::vector<std::pair<HWND, uint32_t>>& pairs) { send_popup_news_to(pairs); }

UINT popup_after_press_message() {
  // Registration gives 0 on failure, which is why popup_owner_step tests for it.
  static const UINT id = RegisterWindowMessageW(L"VelkKit.PopupAfterPress");
  return id;
}

void set_active_menu(std::shared_ptr<ActiveMenu> menu) { thread_state().menu = std::move(menu); }
std::shared_ptr<ActiveMenu> active_menu() { return thread_state().menu; }

// The window exists on return but has no handler yet; until attach_window_handler runs, its
// messages get the pre-filter or default processing.
CreatedWindow register_window_class(const WindowSpec& spec) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  ensure_class(spec, module);  // a failure shows as the creation's error
  HWND window = create_serialised(spec, module);
  if (!window) return {nullptr, last_error_hresult()};
  HBRUSH brush = background_brush(spec.background.value_or(theme_background()));
  // The brush belongs to the class, so the latest creation sets the background for every window of
  // that class. If no brush could be made, the old one stays.
  if (brush) SetClassLongPtrW(window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
  return {window, S_OK};
}

// For classes the system already provides, so neither registration nor a background brush is
// applied.
HWND create_system_class_window(const WindowSpec& spec) {
  return create_serialised(spec, GetModuleHandleW(nullptr));
}

bool is_class_registered(const WCHAR* class_name) {
  std::lock_guard guard(class_lock);
  return registered_classes.count(std::u16string(reinterpret_cast<const char16_t*>(class_name))) != 0;
}

std::shared_ptr<WindowCell> attach_window_handler(HWND window, std::unique_ptr<WindowHandler> handler,
                                                  WindowKind kind) {
  auto cell = std::make_shared<WindowCell>();
  cell->handler = std::move(handler);
  // The table is thread-local, so this must run on the thread that created the window, where its
  // messages arrive.
  thread_state().table.borrow()->push_back(TableEntry{cell, window, kind});
  return cell;
}

bool is_host_window(HWND window) { return lookup(window).cell != nullptr; }

void show_window_painted(HWND window, int show, bool activate) {
  // Shows the window without activating it, paints the first frame at once, and then activates it,
  // so that it does not take the focus while still empty.
  int quiet = show;
  if (show == SW_SHOW) quiet = SW_SHOWNA;
  else if (show == SW_SHOWNORMAL || show == SW_RESTORE) quiet = SW_SHOWNOACTIVATE;
  ShowWindow(window, quiet);
  UpdateWindow(window);
  if (!activate) return;
  SetForegroundWindow(window);
  if (!SetFocus(window)) (void)GetLastError();
}

// Queuing wakes nothing: the task runs at the next run_deferred_work, normally after the present
// message.
void post_deferred_task(DeferredTask task) { thread_state().tasks.borrow()->push_back(std::move(task)); }

void defer_window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<WindowCell> held = message == WM_DESTROY ? lookup(window).cell : nullptr;
  thread_state().messages.borrow()->push_back(DeferredMessage{window, wparam, message, lparam, std::move(held)});
}

// Works in a fixed order: tasks, held messages, repaints, then the tasks those messages added. It
// must run with no borrow held, because tasks and handlers can reach any of the lists.
void run_deferred_work() {
  ThreadState& state = thread_state();
  for (DeferredTask& task : state.tasks.take()) task();
  std::vector<DeferredMessage> again;
  for (DeferredMessage& m : state.messages.take()) {
    // A destroyed window is no longer in the table, so its WM_DESTROY uses the cell it brought
    // along.
    std::shared_ptr<WindowCell> cell = m.cell ? m.cell : lookup(m.window).cell;
    if (!cell) continue;  // the window is gone
    if (cell->busy != 0) {
      // This can be a nested call made while an outer handler still runs, so its messages go round
      // again.
      again.push_back(std::move(m));
      continue;
    }
    // Marks the handler busy for the replay too, so messages it causes are deferred in turn.
    cell->busy = -1;
    const std::optional<LRESULT> answer = cell->handler->handle_message(m.window, m.message, m.wparam, m.lparam);
    cell->busy = 0;
    // A close the handler leaves to the system closes the window now that it is free.
    if (m.message == WM_CLOSE && !answer && IsWindow(m.window)) DefWindowProcW(m.window, m.message, m.wparam, m.lparam);
  }
  if (!again.empty()) {
    auto queue = state.messages.borrow();
    // Put back in front, ahead of messages queued meanwhile, to keep the order of arrival.
    queue->insert(queue->begin(), std::make_move_iterator(again.begin()), std::make_move_iterator(again.end()));
  }
  // Default processing validated these windows without drawing them, so they need a new paint
  // request.
  for (HWND window : state.pending_paint.take()) InvalidateRect(window, nullptr, FALSE);
  // Tasks added by this pass wait for the next call, which keeps a task that posts itself again
  // from looping here.
  for (DeferredTask& task : state.tasks.take()) task();
}

int run_message_loop() {
  MSG msg;
  int exit_code = 0;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      exit_code = static_cast<int>(msg.wParam);
      break;
    }
    // An error from GetMessageW ends the loop with exit code 0.
    if (got == -1) break;
    std::shared_ptr<ActiveMenu> menu = thread_state().menu;
    // An open menu sees each queued message first and may consume it.
    if (menu && menu->pre_translate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::vector<HWND> windows;
  {
    auto table = thread_state().table.borrow();
    for (TableEntry& e : *table) {
      // Keeps the main window's WM_DESTROY from posting another quit message after the loop has
      // ended.
      e.kind = WindowKind::Ordinary;
      windows.push_back(e.window);
    }
  }
  // Uses a copied list, because DestroyWindow calls back into code that borrows the table.
  for (HWND w : windows) DestroyWindow(w);
  return exit_code;
}

void release_thread_ui() {
  ThreadState& state = thread_state();
  // Deferred work may create further windows, so the sweep repeats, but at most four times in case
  // they keep coming.
  for (int round = 0; round < 4; ++round) {
    std::vector<HWND> windows;
    {
      auto table = state.table.borrow();
      for (TableEntry& e : *table) {
        e.kind = WindowKind::Ordinary;
        windows.push_back(e.window);
      }
    }
    for (HWND w : windows)
      if (IsWindow(w)) DestroyWindow(w);
    run_deferred_work();
    if (windows.empty()) break;
  }
  release_menu_thread();
  release_popup_thread();
  release_tooltip_thread();
  release_dialog_thread();
  state.menu.reset();
  // Whatever is still queued is dropped without being run.
  state.tasks.take();
  state.messages.take();
}

void set_window_dimmed(HWND window, bool dimmed) {
  auto set = thread_state().dimmed.borrow();
  if (dimmed) set->insert(window);
  else set->erase(window);
}

bool is_window_dimmed(HWND window) { return in_set(thread_state().dimmed, window); }
bool is_window_painted(HWND window) { return in_set(thread_state().painted, window); }

void mark_window_painted(HWND window) { thread_state().painted.borrow()->insert(window); }

std::vector<std::pair<HWND, std::shared_ptr<WindowCell>>> windows_to_paint(HWND target) {
  std::vector<std::pair<HWND, std::shared_ptr<WindowCell>>> out;
  auto table = thread_state().table.borrow();
  for (const TableEntry& e : *table) {
    // The target is included even with nothing to update; other windows must be visible and have a
    // pending update region.
    if (e.window == target || (IsWindowVisible(e.window) && GetUpdateRect(e.window, nullptr, FALSE)))
      out.emplace_back(e.window, e.cell);
  }
  return out;
}

bool frame_log_on() { return frame_log().file != nullptr; }

void log_frame_timing(HWND window, int64_t start_ns, int64_t waited_ns, int64_t prepared_ns) {
  FrameLog& log = frame_log();
  if (!log.file) return;
  const int64_t end_ns = os::monotonic_ns();
  const std::string name = host_detail::class_name_of(window);
  std::lock_guard guard(log.lock);
  // Measured from start to start across all windows: frames that begin at 40 ms and 56 ms log a
  // gap of 16.
  const double gap = log.previous_frame_ns < 0 ? 0.0 : ms_since(log.previous_frame_ns, start_ns);
  log.previous_frame_ns = start_ns;
  write_log_line(log, frame_timing_line(ms_since(log.origin_ns, start_ns), name, gap, ms_since(start_ns, waited_ns),
                                        ms_since(waited_ns, prepared_ns), ms_since(prepared_ns, end_ns)));
}

// The procedure of every class registered here. Menu, popup and owner upkeep come first, then the
// pre-filter, then the handler, and default processing takes what is left unanswered. Deferred
// work runs at the end, once the handler is free.
LRESULT CALLBACK host_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const Lookup found = lookup(window);  // holds the cell for the whole call
  const auto pre_filter = reinterpret_cast<MessagePreFilter>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!found.cell && !pre_filter) return DefWindowProcW(window, message, wparam, lparam);

  close_menu_for(window, message, wparam, lparam);
  popup_owner_step(window, message, wparam);
  hand_back_to_owner(window, message, wparam, lparam);
  if (message == WM_DESTROY && found.cell && found.kind == WindowKind::Main) PostQuitMessage(0);
  if (message == WM_ERASEBKGND) {
    // Until its first frame a window shows the class brush; after that, erasing would make it
    // flicker.
    return is_window_painted(window) ? 1 : DefWindowProcW(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    ThreadState& state = thread_state();
    {
      auto table = state.table.borrow();
      // The cell is out of the table from here, but the lookup above still holds it, so the
      // handler can receive this last message too.
      std::erase_if(*table, [&](const TableEntry& e) { return e.window == window; });
    }
    state.painted.borrow()->erase(window);
    state.dimmed.borrow()->erase(window);
  }
  // Drops mouse input for a disabled window before the pre-filter or the handler sees it.
  if (message >= WM_MOUSEFIRST && message <= 0x020E && !IsWindowEnabled(window)) return 0;
  const bool busy = found.cell && found.cell->busy != 0;
  if (pre_filter) {
    // The last argument tells the filter that the handler cannot take this message now.
    if (auto answer = pre_filter(window, message, wparam, lparam, !found.cell || busy)) return *answer;
  }
  if (!found.cell) return DefWindowProcW(window, message, wparam, lparam);

  WindowCell& cell = *found.cell;
  if (busy) {
    if (deferred_while_busy(message)) defer_window_message(window, message, wparam, lparam);
    // Remembered because default processing below marks the window as drawn.
    if (message == WM_PAINT) thread_state().pending_paint.borrow()->push_back(window);
    // The system's close destroys the window: the handler closes it once free.
    if (message == WM_CLOSE) return 0;
    // Deferred messages get default processing now and reach the handler later.
    return default_processing(window, message, wparam, lparam);
  }
  if (message == WM_PAINT) {
    // One paint message can serve the thread's other windows that are due as well.
    paint_thread_windows(window);
    return 0;
  }
  // From here, a message sent to this window by its own handler takes the busy path above.
  cell.busy = -1;
  surface_upkeep(*cell.handler, window, message);
  // Copied before the handler runs, for use afterwards if the handler gives no answer.
  const RECT suggested = message == WM_DPICHANGED && lparam ? *reinterpret_cast<const RECT*>(lparam) : RECT{};
  const int64_t start = frame_log_on() ? os::monotonic_ns() : 0;
  const std::optional<LRESULT> answer = cell.handler->handle_message(window, message, wparam, lparam);
  if (frame_log_on()) log_message_timing(window, message, start, os::monotonic_ns());
  cell.busy = 0;
  LRESULT result = 0;
  if (answer) {
    result = *answer;
  } else if (message == WM_DPICHANGED) {
    // Without an answer the window takes the rectangle Windows suggests for the new DPI.
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    result = default_processing(window, message, wparam, lparam);
  }
  // Comes after the busy mark is cleared, otherwise this window's own held messages would be put
  // back.
  run_deferred_work();
  // Last, so the frame also shows what the deferred work changed.
  paint_after_key(window, message);
  return result;
}

}  // namespace velk::kit
