/*
 * Runs popup menus as a stack of level windows over one MenuState, which an operation borrows
 * while it changes it. open_menu builds the state, registers the menu and opens the first level;
 * the level functions then change the stack and queue the windows to show or destroy, the capture
 * and the events. flush carries out those queues after the state is released, because Win32 calls
 * and the receiver can run code that enters the menu again. paint finds the level of its window
 * and draws the rows from the same state.
 */
#include "kit/win/menu.h"

#include <imm.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/core/fatal.h"
#include "kit/core/utf.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/win/logic/menu_keys.h"
#include "kit/win/menu_state.h"
#include "kit/win/overlay.h"
#include "kit/win/popup.h"
#include "kit/win/tooltip.h"

namespace velk::kit {
namespace menu_detail {
namespace {

constexpr uint32_t kRoundSmall = 3;
constexpr FontSpec kLabelFont{14.0f};
constexpr FontSpec kBadgeFont{12.0f};

// Null means events go straight to NotifyWinEvent. The pointer is kept as given and not deleted
// here, so its target must outlive its use.
WinEvents* g_win_events = nullptr;
MenuCacheFactory g_cache_factory = nullptr;

// One cache for each thread, returned by reference so that open_menu can fill the slot and
// release_menu_thread can empty it.
std::shared_ptr<DrawCache>& thread_menu_cache() {
  static thread_local std::shared_ptr<DrawCache> cache;
  return cache;
}

int32_t px(const MenuState& s, float dip) { return round_px(double{dip} * s.dpi / 96.0); }

// The toolkit's level window: the shared menu and its handle.
class MenuWindow final : public WindowHandler {
 public:
  // The shared pointer keeps the menu alive as long as one of its windows still has its handler.
  MenuWindow(std::shared_ptr<SharedMenu> menu, HWND window) : menu_(std::move(menu)), window_(window) {}
  TypeId type_id() const override { return type_id_of<MenuWindow>(); }
  DrawCache& draw_cache() override { return menu_->cache(); }
  uint32_t dpi() override { return menu_->dpi(); }
  void paint(DrawContext& context) override { menu_->paint(window_, context); }
  std::optional<LRESULT> handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override {
    return menu_->window_message(window, message, wparam, lparam);
  }

 private:
  std::shared_ptr<SharedMenu> menu_;
  HWND window_;
};

// Creates the window but leaves showing it to flush, through s.created. When creation fails the
// state is unchanged and the answer is null. The menu must already be owned by a shared_ptr, as
// shared_from_this needs one.
HWND create_level_window(SharedMenu& m, MenuState& s, HWND owner, POINT at, int32_t width, int32_t height) {
  WindowSpec spec =
      owned_popup_spec(owner, s.class_name, at, width, height, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  spec.title = utf16_to_utf8(s.title);
  const CreatedWindow created = register_window_class(spec);
  if (!created.window) return nullptr;
  set_popup_corners(created.window, kRoundSmall);
  attach_window_handler(created.window, std::make_unique<MenuWindow>(m.shared_from_this(), created.window));
  s.created.push_back(created.window);
  return created.window;
}

PxRect work_near(POINT p) {
  if (const auto work = point_work_area(p)) return {work->left, work->top, work->right, work->bottom};
  // Without a work area the bounds are practically endless. Halving the limits keeps right - left
  // at 1073741823 + 1073741824 = 2147483647, which still fits an int32_t.
  return {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
}

std::pair<int32_t, int32_t> pixel_size(const MenuState& s, MenuSize size) { return {px(s, size.width), px(s, size.height)}; }

struct Palette {
  uint32_t background, highlight, label, secondary, separator, accent, badge_fill, badge_text;
  float highlight_alpha;
};

Palette palette() {
  if (light_theme()) return {0xFBFBFC, 0x000000, 0x18181C, 0x5A5A66, 0xE1E1E7, 0x2563D9, 0xECECF1, 0x4F4F5A, 0.05f};
  return {0x2B2B30, 0xFFFFFF, 0xECECF1, 0xA3A3AE, 0x3D3D46, 0x86B2FF, 0x34343B, 0xB4B4BE, 0.08f};
}

void plain_text(DrawContext& c, std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                TextAlign align = TextAlign::Left) {
  TextBlock block;
  block.text = text;
  block.line_limit = 1;
  block.font = font;
  block.align = align;
  draw_text(block, c, rect, color, alpha);
}

}  // namespace

void win_event(DWORD event, HWND window, LONG object, LONG child) {
  if (g_win_events) return g_win_events->notify(event, window, object, child);
  NotifyWinEvent(event, window, object, child);
}

// Levels store a path of entry indices rather than pointers, so the rows are looked up from the
// root again. A level that is not open has none.
std::span<const MenuEntry> level_entries(const MenuState& s, size_t level) {
  if (level >= s.levels.size()) return {};
  return menu_level_entries(s.root, s.levels[level].path);
}

MenuLook look_of(const MenuState& s) { return {s.compact, s.access_keys}; }

void invalidate_level(const MenuState& s, size_t level) {
  if (level < s.levels.size()) InvalidateRect(s.levels[level].window, nullptr, FALSE);
}

// Expects an empty stack, since active is set to 0 for the level pushed here. Clearing last_hot
// makes report_hot announce an entry even if the previous bar menu ended on the same id. On false
// the stack is untouched and the caller has to close the menu.
bool open_first_level(SharedMenu& m, MenuState& s, POINT at, std::optional<size_t> hot) {
  const MenuSize size = measure_menu_level(s.root, m.cache(), look_of(s));
  const auto [w, h] = pixel_size(s, size);
  const PxPoint placed = place_menu_level({at.x, at.y}, w, h, work_near(at));
  HWND window = create_level_window(m, s, s.owner, {placed.x, placed.y}, w, h);
  if (!window) return false;
  s.capture = window;
  s.levels.push_back(MenuLevel{hot, {}, window, RECT{placed.x, placed.y, placed.x + w, placed.y + h}, size.width});
  s.active = 0;
  s.last_hot.reset();
  report_hot(s);
  return true;
}

// Opens the submenu of a row, or closes what is deeper than level when the row has none or is
// disabled. The active level does not move to the new window; select_first does that.
void open_submenu(SharedMenu& m, MenuState& s, size_t level, size_t entry) {
  const auto entries = level_entries(s, level);
  if (entry >= entries.size() || entries[entry].kind != MenuEntry::Kind::Submenu ||
      !menu_entry_enabled(entries[entry])) {
    truncate_levels(s, level + 1);
    return;
  }
  std::vector<size_t> path = s.levels[level].path;
  path.push_back(entry);
  if (level + 1 < s.levels.size() && s.levels[level + 1].path == path) return;
  truncate_levels(s, level + 1);
  const MenuEntry& sub = level_entries(s, level)[entry];
  const MenuSize size = measure_menu_level(sub.items, m.cache(), look_of(s));
  const auto [w, h] = pixel_size(s, size);
  // A reference into s.levels, valid only until the push_back below.
  const RECT& parent = s.levels[level].rect;
  const PxPoint placed = place_submenu({parent.left, parent.top, parent.right, parent.bottom}, w, h, s.dpi,
                                       menu_rows_above(entries, entry, s.compact),
                                       work_near({parent.left, parent.top}));
  HWND window = create_level_window(m, s, s.levels[level].window, {placed.x, placed.y}, w, h);
  if (!window) return;
  s.levels.push_back(
      MenuLevel{std::nullopt, std::move(path), window, RECT{placed.x, placed.y, placed.x + w, placed.y + h}, size.width});
}

// The first level survives even a count of 0; removing it is close_menu's work. The active level
// is pulled back into range: with count 2, an active 3 becomes 1. Windows are queued deepest
// first, as each submenu is owned by the level before it.
void truncate_levels(MenuState& s, size_t count) {
  while (s.levels.size() > std::max<size_t>(count, 1)) {
    s.destroy.push_back(s.levels.back().window);
    s.levels.pop_back();
  }
  s.active = std::min(count > 0 ? count - 1 : 0, s.active);
  // The row that led to a removed level loses its highlight, so the new last level has to be
  // repainted.
  if (!s.levels.empty()) invalidate_level(s, s.levels.size() - 1);
}

void select_first(MenuState& s, size_t level) {
  if (level >= s.levels.size()) return;
  const auto entries = level_entries(s, level);
  const auto stops = menu_selectable_items(entries, 0, entries.size());
  s.levels[level].hot = stops.empty() ? std::nullopt : std::optional<size_t>(stops.front());
  s.active = level;
  invalidate_level(s, level);
  if (level > 0) invalidate_level(s, level - 1);
}

// Sends two separate pieces of news: accessibility focus when the window or row changes, and a hot
// event when the id changes. Two rows with equal ids, or two without one, give no second hot
// event.
void report_hot(MenuState& s) {
  if (s.active >= s.levels.size()) return;
  const MenuLevel& level = s.levels[s.active];
  const auto entries = level_entries(s, s.active);
  if (level.hot && (!s.focus || s.focus->first != level.window || s.focus->second != *level.hot)) {
    s.focus = std::pair{level.window, *level.hot};
    // Child ids count from 1, as 0 is CHILDID_SELF.
    win_event(EVENT_OBJECT_FOCUS, level.window, OBJID_CLIENT, static_cast<LONG>(*level.hot + 1));
  }
  std::optional<uint32_t> id;
  if (level.hot && *level.hot < entries.size()) id = menu_hot_id(entries[*level.hot]);
  if (s.closed || id == s.last_hot) return;
  s.last_hot = id;
  s.events.push_back(MenuEvent::hot(id));
}

// The closed flag makes a second call do nothing, so one final event is queued. Event and windows
// are only queued here: the caller still has to release the state and flush.
void close_menu(SharedMenu& m, MenuState& s, MenuEvent event) {
  if (s.closed) return;
  s.closed = true;
  s.pending = {};
  // Deepest first: Win32 destroys owned windows along with their owner, and the later handles
  // would then be stale.
  for (auto it = s.levels.rbegin(); it != s.levels.rend(); ++it) s.destroy.push_back(it->window);
  s.levels.clear();
  s.active = 0;
  win_event(EVENT_SYSTEM_MENUEND, s.owner, s.bar_anchors ? OBJID_MENU : OBJID_CLIENT, CHILDID_SELF);
  if (active_menu().get() == &m) set_active_menu(nullptr);
  s.events.push_back(event);
}

// Replaces the whole stack with another bar menu. A repeated or out-of-range index does nothing,
// and only a keyboard switch selects the first row.
void switch_bar(SharedMenu& m, MenuState& s, uint32_t index, bool keyboard) {
  if (!s.bar_anchors || index == s.bar_index || index >= s.bar_entries.size()) return;
  s.bar_index = index;
  s.pending = {};
  // A copy, so bar_entries stays complete for a switch back.
  s.root = s.bar_entries[index];
  // Set aside so that open_first_level finds an empty stack. flush shows the new window and moves
  // capture before it destroys these.
  std::vector<MenuLevel> old = std::exchange(s.levels, {});
  std::optional<size_t> hot;
  if (keyboard) {
    const auto stops = menu_selectable_items(s.root, 0, s.root.size());
    if (!stops.empty()) hot = stops.front();
  }
  const bool opened = open_first_level(m, s, s.drop_points[index], hot);
  for (auto it = old.rbegin(); it != old.rend(); ++it) s.destroy.push_back(it->window);
  if (opened) {
    s.events.push_back(MenuEvent::bar_switched(index));
  } else {
    close_menu(m, s, MenuEvent::closed());
  }
}

// Does nothing when the state can't be borrowed. The release has to come before flush, which
// returns at once while busy.
void SharedMenu::close() {
  MenuState* s = borrow();
  if (!s) return;
  if (!s->closed) close_menu(*this, *s, MenuEvent::closed());
  release();
  flush();
}

bool SharedMenu::owns_window(HWND window) {
  if (busy_ || !window) return false;
  return std::any_of(state_.levels.begin(), state_.levels.end(), [&](const MenuLevel& l) { return l.window == window; });
}

void SharedMenu::flush() {
  if (busy_) return;
  // The queues are emptied before any call that can send messages: a nested flush then finds only
  // new work, and nothing is shown or destroyed twice.
  std::vector<HWND> created = std::exchange(state_.created, {});
  HWND capture = std::exchange(state_.capture, nullptr);
  std::vector<HWND> destroy = std::exchange(state_.destroy, {});
  std::vector<MenuEvent> events = std::exchange(state_.events, {});
  std::shared_ptr<SharedMenu> keep = shared_from_this();  // the receiver may drop the last other reference
  for (HWND w : created) {
    // SW_SHOWNA shows the window without activating it. UpdateWindow paints at once, which works
    // because the state is free here; paint draws nothing while busy.
    ShowWindow(w, SW_SHOWNA);
    UpdateWindow(w);
    // A window's first frame can present before it is mapped (Wine drops
    // it); one more pass draws it again.
    InvalidateRect(w, nullptr, FALSE);
    win_event(EVENT_SYSTEM_MENUPOPUPSTART, w, OBJID_CLIENT, CHILDID_SELF);
  }
  if (capture) SetCapture(capture);
  for (HWND w : destroy) {
    win_event(EVENT_SYSTEM_MENUPOPUPEND, w, OBJID_CLIENT, CHILDID_SELF);
    DestroyWindow(w);
  }
  // The receiver runs last, when the queued windows are gone, and may open or close a menu itself.
  for (const MenuEvent& e : events) {
    if (receiver_) receiver_(e);
  }
}

void SharedMenu::paint(HWND window, DrawContext& c) {
  if (busy_) return;  // an operation holds the state
  const MenuState& s = state_;
  size_t r = 0;
  while (r < s.levels.size() && s.levels[r].window != window) ++r;
  if (r == s.levels.size()) return;
  const MenuLevel& level = s.levels[r];
  const auto entries = level_entries(s, r);
  std::optional<size_t> open_row;
  // The last path element of the next level is the row it was opened from. That row stays
  // highlighted even when it is no longer the hot one.
  if (r + 1 < s.levels.size() && !s.levels[r + 1].path.empty()) open_row = s.levels[r + 1].path.back();

  const Palette p = palette();
  const float w = level.width, h = s.compact ? 26.0f : 32.0f, m = menu_mark_inset(s.compact);
  const MenuSize size = {w, menu_rows_above(entries, entries.size(), s.compact) + 2 * kMenuPadding};
  draw_fill(c, {0, 0, w, size.height}, 0, p.background, 1);
  float top = kMenuPadding;
  for (size_t i = 0; i < entries.size(); ++i) {
    const MenuEntry& e = entries[i];
    const float row_h = menu_row_height(e, s.compact);
    const bool choosable = e.kind == MenuEntry::Kind::Action || e.kind == MenuEntry::Kind::Submenu;
    const bool enabled = choosable && menu_entry_enabled(e);
    const float a = enabled ? 1.0f : 0.45f;
    const Rect row{4, top, w - 8, h};
    if ((enabled && level.hot == i) || (e.kind == MenuEntry::Kind::Submenu && open_row == i)) {
      draw_fill(c, row, 5, p.highlight, p.highlight_alpha);
    }
    const auto label = [&](float right) {
      const Rect at{m + 28, top, right - m - 28, h};
      if (s.access_keys) {
        draw_menu_item(c, e.label, kLabelFont, p.label, a, at, s.keyboard);
      } else {
        plain_text(c, e.label, kLabelFont, p.label, a, at);
      }
    };
    switch (e.kind) {
      case MenuEntry::Kind::Action: {
        const float cx = m + 11, cy = top + h / 2;
        if (e.mark == MenuEntry::Mark::Check) {
          const float k = c.device_scale();
          // Makes the side 4n + 2 device pixels: at scale 1 n is 3 and the side 14, at scale 1.5 n
          // is round(4.75) = 5 and the side 22.
          const float n = std::max(std::round((14 * k - 2) / 4), 0.0f);
          const float side = (4 * n + 2) / k;
          draw_icon(c, Icon::Check, cx - side / 2, cy - side / 2, side, p.accent, a, 1.6f);
        } else if (e.mark == MenuEntry::Mark::Radio) {
          draw_fill(c, {cx - 3, cy - 3, 6, 6}, 3, p.accent, a);
        }
        float right = w - 14;
        const auto shortcuts = menu_entry_shortcuts(e);
        if (!shortcuts.empty()) {
          float x = right - menu_shortcut_span(e, c.measure());
          right = x;
          for (const MenuShortcut& sc : shortcuts) {
            const float sw = measure_chord_keycaps(c.measure(), sc);
            // A disabled entry keeps the room of its shortcut but doesn't draw it.
            if (e.enabled) draw_key_chord(c, sc, x, top + (h - 22) / 2, theme_colors());
            x += sw + 12;
          }
        }
        if (e.badge) {
          const float t = c.measure().text_width(*e.badge, kBadgeFont);
          // The pill is the text plus 6 on each side. With w 240, no shortcut and text 20 wide,
          // right is 226, x is 194 and the label ends at 186.
          const float x = right - (shortcuts.empty() ? 0 : 12) - (t + 12);
          const Rect pill{x, top + (h - 16) / 2, t + 12, 16};
          draw_fill(c, pill, 8, p.badge_fill, 1);
          plain_text(c, *e.badge, kBadgeFont, p.badge_text, 1, pill, TextAlign::Center);
          right = x - 8;
        }
        label(right);
        break;
      }
      case MenuEntry::Kind::Submenu: {
        label(w - 20);
        const float cy = top + h / 2;
        draw_line(c, w - 20, cy - 3.5f, w - 16.5f, cy, p.secondary, a, 1.3f);
        draw_line(c, w - 16.5f, cy, w - 20, cy + 3.5f, p.secondary, a, 1.3f);
        break;
      }
      case MenuEntry::Kind::Separator:
        draw_line(c, 0, top + 4.5f, w, top + 4.5f, p.separator, 1, 1);
        break;
      case MenuEntry::Kind::Caption:
        plain_text(c, e.label, kLabelFont, p.secondary, 1, {m + 28, top, w - m - 42, h});
        break;
    }
    top += row_h;
  }
}

}  // namespace menu_detail

using namespace menu_detail;

void set_win_events(WinEvents* events) { g_win_events = events; }
void set_menu_cache_factory(MenuCacheFactory factory) {
  g_cache_factory = factory;
  thread_menu_cache().reset();  // the next menu asks the new factory
}

// Posting instead of sending lets the menu finish its flush before the owner handles the news. The
// lambda holds copies only.
MenuReceiver menu_news_receiver(HWND owner, NodeId target, uint32_t token) {
  return [owner, target, token](const MenuEvent& event) {
    const MenuNewsWords words = encode_menu_news({target, token, event});
    PostMessageW(owner, menu_news_message(), static_cast<WPARAM>(words.wparam), static_cast<LPARAM>(words.lparam));
  };
}

// Prepares what the menu needs, closes any open one, then registers the new menu and opens its
// first level. The receiver, if set, gets a closed event even when there is no drawing cache or no
// window.
void open_menu(MenuOpening opening, const MenuPlacing& placing, MenuReceiver receiver) {
  const double scale = placing.scale;
  const auto client_point = [&](double x, double y) {
    POINT p{round_px((placing.origin_x + x) * scale), round_px((placing.origin_y + y) * scale)};
    ClientToScreen(placing.owner, &p);
    return p;
  };
  std::shared_ptr<DrawCache>& cache = thread_menu_cache();
  if (!cache) {
    auto made = g_cache_factory ? g_cache_factory() : create_graphics_factories();
    if (made) cache = std::move(*made);
  }
  if (!cache) {
    // No way to draw a menu: it closes at once, as a failed first level does.
    if (std::shared_ptr<ActiveMenu> open = active_menu()) open->close();
    if (receiver) receiver(MenuEvent::closed());
    return;
  }

  MenuState s;
  s.owner = placing.owner;
  s.class_name = placing.class_name;
  s.title = utf8_to_utf16(opening.title);
  // Scale 1.5 gives 144. The clamp keeps a negative result from wrapping to a huge unsigned dpi.
  s.dpi = static_cast<uint32_t>(std::clamp(round_px(scale * 96), 0, INT32_MAX));
  s.keyboard = opening.keyboard;
  POINT at{};
  if (opening.bar) {
    std::vector<BarMenu>& bar = *opening.bar;
    if (opening.bar_index >= bar.size()) fatal("a bar menu index outside the bar");
    s.bar_anchors.emplace();
    for (BarMenu& item : bar) {
      const POINT a = client_point(item.anchor.x, item.anchor.y);
      const POINT b = client_point(double{item.anchor.x} + item.anchor.width, double{item.anchor.y} + item.anchor.height);
      s.bar_anchors->push_back(RECT{a.x, a.y, b.x, b.y});
      s.drop_points.push_back(client_point(item.anchor.x, double{opening.bar_bottom} + 1));
      s.bar_entries.push_back(std::move(item.entries));
    }
    s.root = s.bar_entries[opening.bar_index];
    s.bar_index = opening.bar_index;
    at = s.drop_points[opening.bar_index];
    s.compact = s.access_keys = true;
  } else {
    s.root = std::move(opening.entries);
    at = client_point(opening.x, opening.y);
  }

  // Level windows are created with WS_EX_NOACTIVATE, so the focused window keeps focus while the
  // menu is open; a composition in progress there is cancelled first.
  if (HWND focus = GetFocus()) {
    if (HIMC ime = ImmGetContext(focus)) {
      ImmNotifyIME(ime, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
      ImmReleaseContext(focus, ime);
    }
  }
  if (std::shared_ptr<ActiveMenu> open = active_menu()) open->close();
  UINT delay = 400;
  if (!SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0)) delay = 400;
  s.delay = delay;
  GetCursorPos(&s.last_pointer);

  auto menu = std::make_shared<SharedMenu>(std::move(receiver), cache);
  MenuState* state = menu->borrow();
  *state = std::move(s);
  menu->release();
  set_active_menu(menu);
  win_event(EVENT_SYSTEM_MENUSTART, placing.owner, state->bar_anchors ? OBJID_MENU : OBJID_CLIENT, CHILDID_SELF);

  state = menu->borrow();
  std::optional<size_t> hot;
  if (state->keyboard) {
    const auto stops = menu_selectable_items(state->root, 0, state->root.size());
    if (!stops.empty()) hot = stops.front();
  }
  if (!open_first_level(*menu, *state, at, hot)) close_menu(*menu, *state, MenuEvent::closed());
  menu->release();
  menu->flush();
}

void show_menu(HWND owner, MenuRequest request, float origin_x, float origin_y, float scale, uint32_t token) {
  MenuOpening opening;
  opening.title = std::move(request.title);
  opening.entries = std::move(request.items);
  opening.x = request.x;
  opening.y = request.y;
  opening.keyboard = request.from_keyboard;
  open_menu(std::move(opening), {owner, origin_x, origin_y, scale}, menu_news_receiver(owner, request.node, token));
}

void show_bar_menu(HWND owner, NodeId target, MenuOpening opening, float origin_x, float origin_y, float scale,
                   uint32_t token) {
  open_menu(std::move(opening), {owner, origin_x, origin_y, scale}, menu_news_receiver(owner, target, token));
}

// The menu goes first, as it draws with the cache.
void release_menu_thread() {
  if (auto menu = active_menu()) menu->close();
  thread_menu_cache().reset();
}

// Copies a snapshot; there is none when no such menu is open or an operation holds its state.
std::optional<MenuProbe> probe_open_menu() {
  auto open = std::dynamic_pointer_cast<SharedMenu>(active_menu());
  if (!open || open->busy()) return std::nullopt;
  const MenuState& s = open->peek();
  MenuProbe probe;
  for (const MenuLevel& l : s.levels) probe.levels.push_back({l.window, l.rect, l.width, l.hot, l.path});
  probe.active_level = s.active;
  probe.dpi = s.dpi;
  probe.submenu_delay = s.delay;
  probe.submenu_timer_ms = s.armed_timer_ms;
  probe.bar_index = s.bar_index;
  return probe;
}

}  // namespace velk::kit
