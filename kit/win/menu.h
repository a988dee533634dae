// Own-drawn menus: a cascade of "VelkKit.Menu" level windows, one per open
// level, painted with the toolkit's painter. A context menu opens at a
// point; a bar menu drops from an item of a bar a widget draws, and the
// pointer and Left and Right move between the bar's menus. At most one menu
// is open per UI thread: the thread's ActiveMenu. What happens reaches the
// receiver after each operation, once the menu's state is released; the
// toolkit's receiver posts "VelkKit.MenuNews" to the owner. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/menu.h"
#include "kit/core/result.h"
#include "kit/core/ui_types.h"
#include "kit/win/draw_cache.h"
#include "kit/win/logic/menu_news.h"

namespace velk::kit {

// Accessibility events. Wine does nothing with NotifyWinEvent, so tests
// install a recorder.
class WinEvents {
 public:
  virtual ~WinEvents() = default;
  virtual void notify(DWORD event, HWND window, LONG object, LONG child) = 0;
};
// Null: NotifyWinEvent. The object must outlive its installation.
void set_win_events(WinEvents* events);

// One menu of a bar: its item's rectangle (tree DIP) and its entries.
struct BarMenu {
  Rect anchor;
  std::vector<MenuEntry> entries;
};

// What opens a menu, in the owner's tree DIP.
struct MenuOpening {
  std::string title;
  std::vector<MenuEntry> entries;         // a context menu's
  std::optional<std::vector<BarMenu>> bar;  // present: a bar menu
  uint32_t bar_index = 0;
  float bar_bottom = 0;
  float x = 0;  // a context menu's top-left corner
  float y = 0;
  bool keyboard = false;
};

using MenuReceiver = std::function<void(const MenuEvent&)>;

struct MenuPlacing {
  HWND owner = nullptr;
  float origin_x = 0;  // the tree's origin in the owner's client area, DIP
  float origin_y = 0;
  float scale = 1;
  const WCHAR* class_name = L"VelkKit.Menu";
};

// Opens a menu (closing the thread's open one first). A bar index outside
// the bar is a broken invariant.
void open_menu(MenuOpening opening, const MenuPlacing& placing, MenuReceiver receiver);

// The toolkit's menus: events are posted to the owner as menu news for the
// request's node and the token.
void show_menu(HWND owner, MenuRequest request, float origin_x, float origin_y, float scale, uint32_t token);
void show_bar_menu(HWND owner, NodeId target, MenuOpening opening, float origin_x, float origin_y, float scale,
                   uint32_t token);

// The receiver show_menu uses: a post of the event's news words.
MenuReceiver menu_news_receiver(HWND owner, NodeId target, uint32_t token);

// Where the thread's menus get their shared draw cache; tests replace it.
using MenuCacheFactory = Result<std::shared_ptr<DrawCache>, HRESULT> (*)();
void set_menu_cache_factory(MenuCacheFactory factory);  // null: create_graphics_factories

// The submenu timer of the first level's window.
inline constexpr UINT_PTR kSubmenuTimer = 22099;

// What tests read of the thread's open menu.
struct MenuProbe {
  struct Level {
    HWND window = nullptr;
    RECT rect{};
    float width = 0;
    std::optional<size_t> hot;
    std::vector<size_t> path;
  };
  std::vector<Level> levels;
  size_t active_level = 0;
  uint32_t dpi = 96;
  uint32_t submenu_delay = 0;
  uint32_t submenu_timer_ms = 0;  // the elapse of the armed submenu timer; 0 when none is
  uint32_t bar_index = 0;
};
std::optional<MenuProbe> probe_open_menu();

// Closes the thread's open menu and releases the menus' drawing resources.
void release_menu_thread();

}  // namespace velk::kit
