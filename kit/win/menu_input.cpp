// Keyboard and mouse tracking of an open menu: pre_translate takes every
// key message of the thread, the first level's capture brings the mouse.
#include <algorithm>

#include "kit/core/key_chord.h"
#include "kit/win/logic/menu_keys.h"
#include "kit/win/menu_state.h"
#include "kit/win/popup.h"

namespace velk::kit::menu_detail {
namespace {

using Kind = PendingAction::Kind;

// The first level's window holds the capture, so the pointer may lie left of it or above it and
// the client coordinates may be negative. The signed casts keep that: a low word of 0xFFF6 becomes
// -10 instead of 65526.
POINT screen_point(HWND window, LPARAM lparam) {
  POINT p{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
  ClientToScreen(window, &p);
  return p;
}

bool inside(const RECT& r, POINT p) { return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom; }

// Searches from the deepest level up, so where a submenu overlaps its parent the submenu gets the
// pointer. The test runs before the decrement, which ends the unsigned loop at 0 and lets an empty
// list fall through.
std::optional<size_t> level_at(const MenuState& s, POINT p) {
  for (size_t r = s.levels.size(); r-- > 0;) {
    if (inside(s.levels[r].rect, p)) return r;
  }
  return std::nullopt;
}

std::optional<size_t> bar_anchor_at(const MenuState& s, POINT p) {
  if (!s.bar_anchors) return std::nullopt;
  for (size_t i = 0; i < s.bar_anchors->size(); ++i) {
    if (inside((*s.bar_anchors)[i], p)) return i;
  }
  return std::nullopt;
}

// Turns screen pixels into DIP relative to the level's corner, the unit of level.width. At 144 dpi
// per_dip is 1.5, so 30 pixels from the left edge become 20 DIP. The index r must name an open
// level.
std::optional<size_t> row_under(const MenuState& s, size_t r, POINT p) {
  const MenuLevel& level = s.levels[r];
  const float per_dip = static_cast<float>(s.dpi) / 96.0f;
  return menu_row_at(level_entries(s, r), s.compact, level.width, static_cast<float>(p.x - level.rect.left) / per_dip,
                     static_cast<float>(p.y - level.rect.top) / per_dip);
}

// Only one action waits at a time, and a new one replaces it and restarts the timer. Asking again
// for the same one leaves the timer running: a pointer gliding over several plain rows does not
// keep putting off the close of the open submenu.
void schedule(MenuState& s, size_t level, Kind kind, size_t entry) {
  const PendingAction& now = s.pending;
  if (now.kind != Kind::None && now.level == level) {
    if (now.kind == Kind::Open && kind == Kind::Open && now.entry == entry) return;
    if (now.kind == Kind::Close && kind == Kind::Close) return;
  }
  s.pending = {level, kind, entry};
  if (s.levels.empty()) return;
  // At least 1, even with a delay of 0, because an armed_timer_ms of 0 means that no timer is set.
  s.armed_timer_ms = std::max<UINT>(s.delay, 1);
  SetTimer(s.levels.front().window, kSubmenuTimer, s.armed_timer_ms, nullptr);
}

// The timer itself keeps running. When it fires, submenu_timer finds Kind::None and merely stops
// it.
void cancel_pending(MenuState& s) { s.pending = {}; }

// A window timer repeats until it is killed, so it is stopped first. The levels may have shrunk
// since the action was scheduled, hence the range check. A close for level 0 truncates to 1 level:
// the level holding the row stays and everything deeper goes.
void submenu_timer(SharedMenu& m, MenuState& s, HWND window) {
  KillTimer(window, kSubmenuTimer);
  s.armed_timer_ms = 0;
  const PendingAction action = std::exchange(s.pending, {});
  if (action.level >= s.levels.size()) return;
  if (action.kind == Kind::Open) open_submenu(m, s, action.level, action.entry);
  if (action.kind == Kind::Close) truncate_levels(s, action.level + 1);
}

void activate(SharedMenu& m, MenuState& s, size_t r, size_t e) {
  const auto entries = level_entries(s, r);
  if (e >= entries.size()) return;
  const MenuEntry& entry = entries[e];
  if (entry.kind == MenuEntry::Kind::Submenu) {
    cancel_pending(s);
    open_submenu(m, s, r, e);
    // The new level is looked for first, as opening may not have added one.
    if (r + 1 < s.levels.size()) select_first(s, r + 1);
  } else if (entry.kind == MenuEntry::Kind::Action && entry.enabled) {
    close_menu(m, s, MenuEvent::chosen(entry.id));
  }
}

void move_hot(MenuState& s, int delta) {
  if (s.active >= s.levels.size()) return;
  MenuLevel& level = s.levels[s.active];
  level.hot = move_menu_hot(level_entries(s, s.active), level.hot, delta);
  invalidate_level(s, s.active);
}

void pointer_move(SharedMenu& m, MenuState& s, POINT p) {
  // Windows also sends mouse moves when the pointer has stayed put, for instance after windows
  // appear under it. Ignoring them keeps such a move from overriding a row chosen with the keys.
  if (p.x == s.last_pointer.x && p.y == s.last_pointer.y) return;
  s.last_pointer = p;
  const std::optional<size_t> found = level_at(s, p);
  if (!found) {
    if (auto bar = bar_anchor_at(s, p)) switch_bar(m, s, static_cast<uint32_t>(*bar), false);
    return;
  }
  const size_t r = *found;
  const std::optional<size_t> row = row_under(s, r, p);
  // On the way from a parent row to its submenu the pointer may cross sibling rows, which
  // schedules a close or another open on the parent level. Arriving in the deeper level drops that
  // action, so the submenu stays.
  if (s.pending.kind != Kind::None && s.pending.level < r) cancel_pending(s);
  if (row == s.levels[r].hot && r == s.active) return;
  const size_t was_active = s.active;
  s.levels[r].hot = row;
  s.active = r;
  if (was_active != r) invalidate_level(s, was_active);
  invalidate_level(s, r);
  if (!row) return;
  const auto entries = level_entries(s, r);
  const bool submenu = entries[*row].kind == MenuEntry::Kind::Submenu;
  if (r + 1 < s.levels.size()) {
    // The last element of a level's path is the row of the parent level that opened it: a level
    // with path {2, 5} came from row 5 of the level before it.
    const bool is_open_one = !s.levels[r + 1].path.empty() && s.levels[r + 1].path.back() == *row;
    if (submenu && is_open_one) {
      cancel_pending(s);
    } else if (submenu) {
      schedule(s, r, Kind::Open, *row);
    } else {
      schedule(s, r, Kind::Close, *row);
    }
  } else if (submenu) {
    schedule(s, r, Kind::Open, *row);
  } else {
    // No deeper level is open, so there is nothing to close and only a waiting open has to be
    // dropped.
    cancel_pending(s);
  }
  report_hot(s);
}

// True when the press is to be passed on after the flush.
bool pointer_press(SharedMenu& m, MenuState& s, POINT p) {
  // A press on a level does nothing yet; the release makes the choice. On the bar, a press on the
  // open menu's own item closes it and one on another item switches. A press anywhere else closes
  // the menu and is passed on.
  if (level_at(s, p)) return false;
  if (auto bar = bar_anchor_at(s, p)) {
    if (*bar == s.bar_index) {
      close_menu(m, s, MenuEvent::closed());
    } else {
      switch_bar(m, s, static_cast<uint32_t>(*bar), false);
    }
    return false;
  }
  close_menu(m, s, MenuEvent::closed());
  return true;
}

void pointer_release(SharedMenu& m, MenuState& s, POINT p) {
  const std::optional<size_t> r = level_at(s, p);
  // A release outside the levels is ignored, so letting go of the button over the bar item leaves
  // its menu open.
  if (!r) return;
  const std::optional<size_t> row = row_under(s, *r, p);
  if (!row) return;
  // Unlike activate, this selects no row in the submenu, since the pointer will do that.
  if (level_entries(s, *r)[*row].kind == MenuEntry::Kind::Submenu) {
    cancel_pending(s);
    open_submenu(m, s, *r, *row);
    return;
  }
  activate(m, s, *r, *row);
}

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// True when the key message is to be translated after the flush.
bool key_down(SharedMenu& m, MenuState& s, WPARAM key) {
  if (s.active >= s.levels.size()) return false;
  const size_t r = s.active;
  const std::optional<size_t> hot = s.levels[r].hot;
  const auto entries = level_entries(s, r);
  const uint32_t count = static_cast<uint32_t>(s.bar_entries.size());
  switch (key) {
    case VK_RETURN:
    case VK_SPACE:
      if (hot) activate(m, s, r, *hot);
      break;
    case VK_MENU:
    case VK_APPS:
    case VK_F10:
      close_menu(m, s, MenuEvent::closed());
      break;
    case VK_ESCAPE: {
      // The deepest open level closes, also one the pointer opened while
      // its parent kept the keyboard.
      const size_t deepest = s.levels.size() - 1;
      if (deepest == 0) {
        close_menu(m, s, MenuEvent::closed());
        break;
      }
      cancel_pending(s);
      truncate_levels(s, deepest);
      // With three levels open and the keyboard on level 0, level 2 closes and 0 stays active;
      // with the keyboard on level 2, level 1 becomes active.
      s.active = std::min(r, deepest - 1);
      invalidate_level(s, s.active);
      break;
    }
    case VK_LEFT:
      if (r > 0) {
        truncate_levels(s, r);
        s.active = r - 1;
        invalidate_level(s, r - 1);
        break;
      }
      if (s.bar_anchors && count > 0) {
        // Adding count before subtracting 1 keeps the unsigned value from wrapping: from index 0
        // of 4 menus this gives 3.
        switch_bar(m, s, (s.bar_index + count - 1) % count, true);
        break;
      }
      // In the first level of a context menu Left has nowhere to go, so it may still match a
      // shortcut.
      goto other_key;
    case VK_RIGHT:
      if (hot && *hot < entries.size() && entries[*hot].kind == MenuEntry::Kind::Submenu) {
        cancel_pending(s);
        open_submenu(m, s, r, *hot);
        if (r + 1 < s.levels.size()) select_first(s, r + 1);
      } else if (s.bar_anchors && count > 0) {
        switch_bar(m, s, (s.bar_index + 1) % count, true);
      }
      break;
    case VK_UP:
      move_hot(s, -1);
      break;
    case VK_DOWN:
      move_hot(s, +1);
      break;
    default:
    other_key: {
      const bool ctrl = held(VK_CONTROL), alt = held(VK_MENU);
      if (s.access_keys && !ctrl && !alt && may_be_access_key(static_cast<uint32_t>(key))) {
        // The character message that follows does the choosing.
        if (find_menu_access_key(entries, static_cast<char32_t>(key))) return true;
      }
      const KeyChord chord{static_cast<uint16_t>(key), ctrl, held(VK_SHIFT), alt, false};
      const auto match = find_menu_shortcut(s.root, chord);
      // Without a shortcut the key is translated too, so that its character message can reach
      // character(). A disabled shortcut is swallowed and leaves the menu open.
      if (!match) return true;
      if (match->enabled) close_menu(m, s, MenuEvent::chosen(match->id));
      break;
    }
  }
  if (!s.closed) report_hot(s);
  return false;
}

void character(SharedMenu& m, MenuState& s, char32_t c) {
  if (s.closed || !s.access_keys || s.active >= s.levels.size()) return;
  const size_t r = s.active;
  const auto found = find_menu_access_key(level_entries(s, r), c);
  if (!found) return;
  // The row becomes hot before it is activated, so it stays marked if activation does not close
  // the menu.
  s.levels[r].hot = *found;
  invalidate_level(s, r);
  activate(m, s, r, *found);
  if (!s.closed) report_hot(s);
}

// Surrogate halves are refused: a character above 0xFFFF arrives as two messages, neither of which
// is a character by itself.
bool is_scalar(WPARAM c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

bool SharedMenu::pre_translate(const MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
  // Flushing runs the receiver, which may drop the thread's reference to this menu; the local one
  // keeps the object alive until the return.
  std::shared_ptr<SharedMenu> keep = shared_from_this();
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      MenuState* s = borrow();
      if (!s) return true;
      const bool translate = key_down(*this, *s, msg.wParam);
      release();
      flush();
      // Translation posts the character message, which then comes back through here and borrows
      // the state afresh.
      if (translate) TranslateMessage(&msg);
      return true;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      if (!is_scalar(msg.wParam)) return true;
      MenuState* s = borrow();
      if (!s) return true;
      character(*this, *s, static_cast<char32_t>(msg.wParam));
      release();
      flush();
      return true;
    }
    default:
      return true;  // key-ups and dead characters
  }
}

std::optional<LRESULT> SharedMenu::window_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::shared_ptr<SharedMenu> keep = shared_from_this();
  // Runs one operation on the borrowed state and returns its answer only after the flush. While
  // another operation holds the state, nothing happens and the answer is false.
  const auto run = [&](auto&& op) -> bool {
    MenuState* s = borrow();
    if (!s) return false;
    const bool after = op(*s);
    release();
    flush();
    return after;
  };
  switch (message) {
    case WM_ACTIVATEAPP:
      if (!wparam) run([&](MenuState& s) { return close_menu(*this, s, MenuEvent::closed()), false; });
      return std::nullopt;
    case WM_CLOSE:
    case WM_CANCELMODE:
    case WM_DISPLAYCHANGE:
      run([&](MenuState& s) { return close_menu(*this, s, MenuEvent::closed()), false; });
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_TIMER:
      if (wparam != kSubmenuTimer) return std::nullopt;
      run([&](MenuState& s) { return submenu_timer(*this, s, window), false; });
      return 0;
    case WM_MOUSEMOVE: {
      const POINT p = screen_point(window, lparam);
      run([&](MenuState& s) { return pointer_move(*this, s, p), false; });
      return 0;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: {
      const POINT p = screen_point(window, lparam);
      // The repost comes after the flush, when the closed menu's windows no longer wait to be
      // destroyed.
      if (run([&](MenuState& s) { return pointer_press(*this, s, p); })) repost_press_under_point(p, message, wparam);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      const POINT p = screen_point(window, lparam);
      run([&](MenuState& s) { return pointer_release(*this, s, p), false; });
      return 0;
    }
    case WM_CAPTURECHANGED: {
      HWND gaining = reinterpret_cast<HWND>(lparam);
      run([&](MenuState& s) {
        // Capture passing between the menu's own levels is no reason to close.
        const bool ours = std::any_of(s.levels.begin(), s.levels.end(), [&](const MenuLevel& l) { return l.window == gaining; });
        if (!ours) close_menu(*this, s, MenuEvent::closed());
        return false;
      });
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace velk::kit::menu_detail
