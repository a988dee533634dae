// The state one open menu shares between its level windows and the thread's
// ActiveMenu slot, and the operations menu.cpp and menu_input.cpp run on it.
// An operation borrows the state; whatever finds it borrowed (a message sent
// meanwhile) does nothing. Showing, capturing and destroying windows and
// delivering events wait for the flush that follows the release.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/ui/draw_context.h"
#include "kit/win/logic/menu_layout.h"
#include "kit/win/menu.h"
#include "kit/win/window_host.h"

namespace velk::kit::menu_detail {

struct MenuLevel {
  std::optional<size_t> hot;
  std::vector<size_t> path;  // from the root entries; empty for the first level
  HWND window = nullptr;
  RECT rect{};  // screen pixels
  float width = 0;  // DIP
};

struct PendingAction {
  enum class Kind : uint8_t { None, Close, Open };
  size_t level = 0;
  Kind kind = Kind::None;
  size_t entry = 0;
};

struct MenuState {
  std::optional<std::pair<HWND, size_t>> focus;  // the last accessibility focus
  HWND capture = nullptr;
  PendingAction pending;
  std::u16string title;
  std::vector<MenuEntry> root;
  std::vector<MenuLevel> levels;
  std::vector<MenuEvent> events;
  std::vector<HWND> created;
  std::vector<HWND> destroy;
  std::optional<std::vector<RECT>> bar_anchors;  // a bar menu's items, screen pixels
  std::vector<POINT> drop_points;
  std::vector<std::vector<MenuEntry>> bar_entries;
  uint32_t bar_index = 0;
  std::optional<uint32_t> last_hot;
  HWND owner = nullptr;
  const WCHAR* class_name = L"VelkKit.Menu";
  size_t active = 0;
  POINT last_pointer{};
  uint32_t dpi = 96;
  uint32_t delay = 400;
  uint32_t armed_timer_ms = 0;  // the submenu timer's elapse while it is set
  bool compact = false;
  bool access_keys = false;
  bool keyboard = false;
  bool closed = false;
};

class SharedMenu final : public ActiveMenu, public std::enable_shared_from_this<SharedMenu> {
 public:
  SharedMenu(MenuReceiver receiver, std::shared_ptr<DrawCache> cache)
      : receiver_(std::move(receiver)), cache_(std::move(cache)) {}

  bool pre_translate(const MSG& message) override;  // menu_input.cpp
  void close() override;
  bool is_open() override { return busy_ || !state_.closed; }
  HWND owner() override { return busy_ ? nullptr : state_.owner; }
  bool owns_window(HWND window) override;

  // The level window's messages (menu_input.cpp); none: default processing.
  std::optional<LRESULT> window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void paint(HWND window, DrawContext& context);
  uint32_t dpi() const { return busy_ ? 96 : state_.dpi; }
  DrawCache& cache() { return *cache_; }

  bool busy() const { return busy_; }
  // The state for one operation; null while it is borrowed.
  MenuState* borrow() {
    if (busy_) return nullptr;
    busy_ = true;
    return &state_;
  }
  void release() { busy_ = false; }
  const MenuState& peek() const { return state_; }
  // Takes the collected effects out and performs them, state released.
  void flush();

 private:
  MenuState state_;
  bool busy_ = false;
  MenuReceiver receiver_;
  std::shared_ptr<DrawCache> cache_;
};

void win_event(DWORD event, HWND window, LONG object, LONG child);

// Operations on a borrowed state.
std::span<const MenuEntry> level_entries(const MenuState& s, size_t level);
MenuLook look_of(const MenuState& s);
bool open_first_level(SharedMenu& m, MenuState& s, POINT at, std::optional<size_t> hot);
void open_submenu(SharedMenu& m, MenuState& s, size_t level, size_t entry);
void truncate_levels(MenuState& s, size_t count);
void select_first(MenuState& s, size_t level);
void report_hot(MenuState& s);
void close_menu(SharedMenu& m, MenuState& s, MenuEvent event);
void switch_bar(SharedMenu& m, MenuState& s, uint32_t index, bool keyboard);
void invalidate_level(const MenuState& s, size_t level);

}  // namespace velk::kit::menu_detail
