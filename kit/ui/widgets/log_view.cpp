/*
 * Shows log rows pulled by index from a LogSource, with selection, expansion, copying, a context
 * menu and a focus ring. LogView::measure rebuilds the cached layout; hit testing, scrolling and
 * paint read row positions from that cache, so a changed height counts only after the next
 * measure. Selection, expansion, cursor and anchor hold row keys, while hover and the layout hold
 * indices, so log_view_rows_changed has to run whenever the source's rows change. Input enters
 * through LogView::event, which hands it to press, key_press, context_menu and menu_command.
 */
#include "kit/ui/widgets/log_view.h"

#include <algorithm>
#include <cmath>

#include "kit/core/event_handlers.h"
#include "kit/core/fatal.h"
#include "kit/core/icons.h"
#include "kit/core/kit_messages.h"
#include "kit/core/message_arg.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace {

// Width of the strip left of the time column; it holds the chevron, and a single primary click in
// it toggles the row instead of selecting it.
constexpr float kGutter = 16;
constexpr float kLineHeight = 16;
constexpr FontSpec kFont{.size = 12};
// Ids of the context menu entries; menu_command gets the chosen one back as the event's value.
enum Command : uint32_t { kCopy = 0, kCopyMessage = 1, kToggleRow = 2, kMilliseconds = 3, kClear = 4 };

// Lets a new view start with a source that is not null. Callers have to test len or is_empty
// before asking for a row or key, since both calls are fatal here.
class EmptyLogSource final : public LogSource {
 public:
  uint64_t len() const override { return 0; }
  bool is_empty() const override { return true; }
  std::optional<LogRow> row(uint64_t) const override { fatal("internal error: entered unreachable code: no lines"); }
  uint64_t key(uint64_t) const override { fatal("internal error: entered unreachable code: no lines"); }
  std::optional<uint64_t> index_of(uint64_t) const override { return std::nullopt; }
  std::vector<std::string> time_samples() const override { return {}; }
};

// The message starts 160 after the time width and leaves 16 free at the right. A view 600 wide
// with a time width of 80 gives 344; a very narrow one gives 0 instead of a negative width.
float text_width_for(const LogView& view, float width) { return std::max(width - view.time_width - 176, 0.0f); }

// No real width equals -1, so the next measure rebuilds. Until it runs, row positions still come
// from the old layout.
void invalidate(LogView& view) { view.layout.layout_width = -1; }

void post(NodeContext& context, Payload payload) { context.context.messages.push_back({std::move(payload), context.node}); }

void set_cursor(LogView& view, uint64_t index) {
  if (index < view.source->len()) view.cursor = view.source->key(index);
}

// Yields nothing both for an unset key and for a key whose row has gone.
std::optional<uint64_t> index_of(const LogView& view, std::optional<uint64_t> key) {
  return key ? view.source->index_of(*key) : std::nullopt;
}

// Measures the text unwrapped, so the answer depends on the view's width and on the time column.
bool expandable(const LogView& view, const LogRow& row, TextMeasure& measure, float width) {
  return row.text.find('\n') != std::string::npos || measure.text_width(row.text, kFont) > text_width_for(view, width);
}

// Erasing comes first: an open row closes even if its text now fits on one line, while a closed
// one opens only if expandable. Either way heights may change, so the layout is dropped and the
// node queued as dirty.
void toggle_expanded(LogView& view, uint64_t index, NodeContext& context) {
  TextMeasure* measure = context.context.text_measure;
  if (!measure || index >= view.source->len()) return;
  const std::optional<LogRow> row = view.source->row(index);
  if (!row) return;
  if (view.expanded.erase(row->key) == 0 && expandable(view, *row, *measure, context.rect.width)) {
    view.expanded.insert(row->key);
  }
  invalidate(view);
  context.context.dirty.push_back(context.node);
  context.context.redraw = true;
}

// target must be an existing row. The scroll request is in node coordinates and reaches 3 past the
// row above and below, leaving room for the ring: row 5 with nothing open has its top at 110 and
// asks for 107 to 135.
void move_cursor(LogView& view, uint64_t target, bool shift, NodeContext& context) {
  if (shift) log_select_range(view, target);
  else log_select_only(view, target);
  view.keyboard_mode = true;
  // With hover empty in keyboard mode, synthetic moves are ignored, so scrolling does not
  // highlight whichever row lands under a resting pointer.
  view.hover.reset();
  const float top = log_row_top(view, target);
  context.context.scroll_into_view.push_back({context.node, {0, top - 3, 1, log_row_height(view, target) + 6}});
  context.context.redraw = true;
}

// With nothing to copy, clipboard text already in the context stays untouched.
void copy(const LogView& view, bool messages_only, NodeContext& context) {
  if (auto text = log_copy_text(view, messages_only)) context.context.clipboard_text = std::move(*text);
}

std::optional<uint64_t> row_at_pointer(const LogView& view, const NodeContext& context, float y) {
  return log_row_at_y(view, y - context.rect.y);
}

// Requests focus even where no row is hit. The branches stand in order of precedence: other
// button, repeated click, gutter, Shift, Ctrl, plain click.
bool press(LogView& view, const WidgetEvent& e, NodeContext& context) {
  if (context.target != context.node) return false;
  view.keyboard_mode = false;
  context.context.focus = EventContext::FocusRequest{context.node};
  const std::optional<uint64_t> row = row_at_pointer(view, context, e.y);
  if (!row) return true;
  const uint64_t key = view.source->key(*row);
  if (e.button != 0) {
    // A press inside the selection keeps all of it, so a menu command can act on many rows.
    if (view.selected.contains(key)) view.cursor = key;
    else log_select_only(view, *row);
  } else if (e.clicks >= 2) {
    // Tested before the gutter, so a repeated click there selects the row as well as toggling it.
    log_select_only(view, *row);
    toggle_expanded(view, *row, context);
  } else if (e.x - context.rect.x < kGutter) {
    // Moves the cursor but leaves selection and anchor as they were.
    view.cursor = key;
    toggle_expanded(view, *row, context);
  } else if (e.modifiers.shift) {
    log_select_range(view, *row);
  } else if (e.modifiers.ctrl) {
    log_toggle_selected(view, *row);
  } else {
    log_select_only(view, *row);
  }
  context.context.redraw = true;
  return true;
}

// Returns false for keys it leaves alone. Select all and copy come ahead of the empty check, so
// they count as handled even without rows.
bool key_press(LogView& view, const KeyChord& k, NodeContext& context) {
  if (k.ctrl && !k.shift && !k.alt && k.key == 'A') {
    // Takes in every row of the source, not just those on screen; cursor and anchor stay put.
    view.selected.clear();
    for (uint64_t i = 0; i < view.source->len(); ++i) view.selected.insert(view.source->key(i));
    context.context.redraw = true;
    return true;
  }
  if (k.ctrl && !k.shift && !k.alt && k.key == 'C') {
    copy(view, false, context);
    return true;
  }
  // Also keeps the subtraction below from wrapping round at zero.
  if (view.source->is_empty()) return false;
  const uint64_t last = view.source->len() - 1;
  const std::optional<uint64_t> at = index_of(view, view.cursor);
  switch (k.key) {
    case kKeyEnter:
    case kKeySpace:
      view.keyboard_mode = true;
      if (at) toggle_expanded(view, *at, context);
      return true;
    case kKeyLeft:
    case kKeyRight: {
      if (k.ctrl || k.shift) return false;
      view.keyboard_mode = true;
      TextMeasure* measure = context.context.text_measure;
      if (at) {
        // at has a value only when the cursor is set, which the dereference needs. The open state
        // is checked here because toggle_expanded flips either way, while Left may only close and
        // Right only open.
        const bool open = view.expanded.contains(*view.cursor);
        if (k.key == kKeyLeft && open) {
          toggle_expanded(view, *at, context);
        } else if (k.key == kKeyRight && !open && measure) {
          const auto row = view.source->row(*at);
          if (row && expandable(view, *row, *measure, context.rect.width)) toggle_expanded(view, *at, context);
        }
      }
      context.context.redraw = true;
      return true;
    }
    case kKeyHome: move_cursor(view, 0, k.shift, context); return true;
    case kKeyEnd: move_cursor(view, last, k.shift, context); return true;
    // Without a cursor row, Up and Down both start at the last row. At the ends the index is
    // clamped: with 10 rows, Down on row 9 gives min(10, 9), so it stays on 9.
    case kKeyUp: move_cursor(view, at ? (*at == 0 ? 0 : *at - 1) : last, k.shift, context); return true;
    case kKeyDown: move_cursor(view, at ? std::min(*at + 1, last) : last, k.shift, context); return true;
    default: return false;
  }
}

// Works on the row under the pointer, or on the cursor row when the event has no position; with
// neither, no menu opens. A row outside the selection becomes the only selected one.
bool context_menu(LogView& view, const WidgetEvent& e, NodeContext& context) {
  const bool from_pointer = e.has_position != 0;
  const std::optional<uint64_t> row = from_pointer ? row_at_pointer(view, context, e.y) : index_of(view, view.cursor);
  if (!row || *row >= view.source->len()) return false;
  const uint64_t key = view.source->key(*row);
  if (!view.selected.contains(key)) log_select_only(view, *row);
  // kToggleRow looks up the cursor later, so it must name the row the menu was opened on.
  view.cursor = key;
  context.context.focus = EventContext::FocusRequest{context.node};
  context.context.redraw = true;
  const auto text = [](Msg m) { return std::string(kit_msg_text(m)); };
  std::vector<MenuEntry> entries = {
      MenuEntry::item(text(Msg::LogClear), {}, kClear, true),
      MenuEntry::separator(),
      MenuEntry::item(text(Msg::TextCopy), key_chord_parts(KeyChord{.key = 'C', .ctrl = 1}), kCopy, true),
      MenuEntry::item(text(Msg::LogCopyText), {}, kCopyMessage, true),
  };
  const bool open = view.expanded.contains(key);
  TextMeasure* measure = context.context.text_measure;
  const auto fetched = view.source->row(*row);
  // An open row gets the entry even if its text now fits on one line; a closed one must be
  // expandable.
  if (open || (measure && fetched && expandable(view, *fetched, *measure, context.rect.width))) {
    entries.push_back(MenuEntry::separator());
    entries.push_back(MenuEntry::item(text(open ? Msg::LogClose : Msg::LogOpen), {}, kToggleRow, true));
  }
  entries.push_back(MenuEntry::separator());
  MenuEntry ms = MenuEntry::item(text(Msg::LogMilliseconds), {}, kMilliseconds, true);
  if (!view.hide_milliseconds) ms.mark = MenuEntry::Mark::Check;
  entries.push_back(std::move(ms));
  // Without a pointer the menu goes to the row's lower edge, just past the gutter: a node at y 100
  // and row 3, with nothing open, give 100 + 66 + 22 = 188.
  const float x = from_pointer ? e.x : context.rect.x + kGutter;
  const float y = from_pointer ? e.y : context.rect.y + log_row_top(view, *row) + log_row_height(view, *row);
  request_context_menu(context, kit_msg_text(Msg::LogMenu), std::move(entries), x, y, !from_pointer);
  return true;
}

// Selection and cursor are resolved to rows only now, when the reply arrives; a toggle whose row
// has gone does nothing but still counts as handled.
bool menu_command(LogView& view, uint32_t id, NodeContext& context) {
  switch (id) {
    case kCopy: copy(view, false, context); return true;
    case kCopyMessage: copy(view, true, context); return true;
    case kToggleRow:
      if (auto at = index_of(view, view.cursor)) toggle_expanded(view, *at, context);
      return true;
    case kMilliseconds:
      // Flipped first, because the column width below is computed from the new value.
      view.hide_milliseconds = !view.hide_milliseconds;
      if (TextMeasure* m = context.context.text_measure) {
        view.time_width = log_view_column_width(*view.source, !view.hide_milliseconds, *m);
      }
      // A new time width moves the wrap point of messages while the view's own width stays equal,
      // so measure would not notice the change by itself.
      invalidate(view);
      context.context.dirty.push_back(context.node);
      context.context.redraw = true;
      post(context, Payload::of(LogMillisecondsToggled{!view.hide_milliseconds}));
      return true;
    // Removes nothing itself; the rows belong to the source's owner, who gets the request.
    case kClear: post(context, Payload::of(LogClearRequest{})); return true;
    default: return false;
  }
}

struct Pair {
  uint32_t light;
  uint32_t dark;
  uint32_t pick(bool light_theme) const { return light_theme ? light : dark; }
};
constexpr Pair kMessage{0x18181C, 0xECECF1}, kMuted{0x5A5A66, 0xA3A3AE}, kError{0xC42B1C, 0xFF99A4},
    kErrorPill{0xFDE7E9, 0x442726}, kWarning{0x9D5D00, 0xFCE100}, kAccent{0x2563D9, 0x86B2FF},
    kSoft{0xE8EFFC, 0x2B2F3A}, kBadgeFill{0xFAFAFB, 0x1B1B1F}, kBadgeBorder{0xE1E1E7, 0x2E2E35};

// Rounds the nominal 10 to a device pixel count of the form 4n + 2, at least 2, then converts
// back. Scale 1 gives 10; scale 1.5 turns 15 into 14 pixels, about 9.33 units.
float chevron_size(float scale) {
  return (std::max(std::round((10 * scale - 2) * 0.25f), 0.0f) * 4 + 2) / scale;
}

TextBlock one_line(std::string_view text) {
  return TextBlock{.text = text, .line_limit = 1, .font = kFont, .overflow = TextOverflow::EllipsisEnd};
}

}  // namespace

std::shared_ptr<LogSource> empty_log_source() { return std::make_shared<EmptyLogSource>(); }

LogView log_view_new() { return LogView{}; }

// The result is a view into the argument, whose characters must outlive it. "12:30:45.123" becomes
// "12:30:45", while "12:30:45.12" comes back whole.
std::string_view log_cut_milliseconds(std::string_view time) {
  const size_t stop = time.rfind('.');
  // The tail includes the full stop, hence 4 for three digits.
  if (stop == std::string_view::npos || time.size() - stop != 4) return time;
  for (size_t i = stop + 1; i < time.size(); ++i) {
    if (time[i] < '0' || time[i] > '9') return time;
  }
  return time.substr(0, stop);
}

// Turns each digit into 0 and keeps distinct shapes only, so 12:34 and 09:41 are measured once, as
// 00:00. The width suits other times of these shapes as long as no digit is wider than 0. Without
// samples it is 0.
float log_view_column_width(const LogSource& source, bool milliseconds_shown, TextMeasure& measure) {
  std::set<std::string> shapes;
  for (const std::string& sample : source.time_samples()) {
    std::string s(milliseconds_shown ? std::string_view(sample) : log_cut_milliseconds(sample));
    for (char& ch : s) {
      if (ch >= '0' && ch <= '9') ch = '0';
    }
    shapes.insert(std::move(s));
  }
  float widest = 0;
  for (const std::string& s : shapes) widest = std::max(widest, measure.text_width(s, kFont));
  return std::ceil(widest);
}

// Needed even when rows are replaced one for one, because measure by itself notices only a changed
// count. Without a text measure the time column keeps its old width. No layout or redraw is queued
// here.
void log_view_rows_changed(LogView& view, TextMeasure* measure) {
  if (measure) view.time_width = log_view_column_width(*view.source, !view.hide_milliseconds, *measure);
  const auto gone = [&](uint64_t key) { return !view.source->index_of(key); };
  std::erase_if(view.expanded, gone);
  std::erase_if(view.selected, gone);
  if (view.anchor && gone(*view.anchor)) view.anchor.reset();
  if (view.cursor && gone(*view.cursor)) view.cursor.reset();
  // An index, unlike the keys above, so it may now mean another row.
  view.hover.reset();
  invalidate(view);
}

// Unlike the menu command, this posts no LogMillisecondsToggled and does not queue the node as
// dirty.
void log_view_set_milliseconds(LogView& view, bool shown, TextMeasure* measure) {
  if (view.hide_milliseconds == !shown) return;
  view.hide_milliseconds = !shown;
  if (measure) view.time_width = log_view_column_width(*view.source, shown, *measure);
  invalidate(view);
}

// An index past the end, or a row the source does not deliver, gives an empty string without a
// line feed.
std::string log_row_text(const LogSource& source, uint64_t index) {
  const std::optional<LogRow> row = index < source.len() ? source.row(index) : std::nullopt;
  if (!row) return {};
  return row->time + '\t' + row->level_name + '\t' + row->category + '\t' + row->text + '\n';
}

// Adds the extra heights of open rows above index to the plain 22 per row. The search finds how
// many open rows come before, which is also the slot in extra_prefix. With row 2 open by 16 and
// row 5 by 32, the prefixes are 0, 16, 48: row 5 starts at 110 + 16 = 126, row 6 at 132 + 48 =
// 180.
float log_row_top(const LogView& view, uint64_t index) {
  const auto& rows = view.layout.expanded_rows;
  const auto before = std::lower_bound(rows.begin(), rows.end(), index,
                                       [](const std::pair<uint64_t, float>& e, uint64_t i) { return e.first < i; });
  return kLogRowHeight * static_cast<float>(index) + view.layout.extra_prefix[static_cast<size_t>(before - rows.begin())];
}

// The search may land on a later open row, so only an exact index match adds extra height.
float log_row_height(const LogView& view, uint64_t index) {
  const auto& rows = view.layout.expanded_rows;
  const auto at = std::lower_bound(rows.begin(), rows.end(), index,
                                   [](const std::pair<uint64_t, float>& e, uint64_t i) { return e.first < i; });
  return kLogRowHeight + (at != rows.end() && at->first == index ? at->second : 0);
}

// Uses the row count of the last measure, not the source's current one, to agree with the
// prefixes. extra_prefix begins with a 0, so back() has an element even with nothing open.
float log_total_height(const LogView& view) {
  return kLogRowHeight * static_cast<float>(view.layout.row_count) + view.layout.extra_prefix.back();
}

// Binary search over row tops, which rise with the index. In the example at log_row_top, y = 130
// is past the top of row 5 (126) but not of row 6 (180), so the search ends at 6 and 5 is
// returned. The list's lower edge already counts as outside.
std::optional<uint64_t> log_row_at_y(const LogView& view, float y) {
  const uint64_t count = view.layout.row_count;
  if (y < 0 || count == 0 || y >= log_total_height(view)) return std::nullopt;
  if (count == 1) return 0;
  uint64_t lo = 0, hi = count;  // the first row whose top lies below y
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (log_row_top(view, mid) <= y) lo = mid + 1;
    else hi = mid;
  }
  // Row 0 starts at 0 and y is not negative, so lo is at least 1 here.
  return lo - 1;
}

void log_select_only(LogView& view, uint64_t index) {
  if (index >= view.source->len()) return;
  const uint64_t key = view.source->key(index);
  view.selected = {key};
  view.anchor = key;
  view.cursor = key;
}

// Anchor and cursor move to the row even when it was just deselected, so a later range starts from
// it.
void log_toggle_selected(LogView& view, uint64_t index) {
  if (index >= view.source->len()) return;
  const uint64_t key = view.source->key(index);
  if (view.selected.erase(key) == 0) view.selected.insert(key);
  view.anchor = key;
  view.cursor = key;
}

// Replaces the selection with the rows from anchor to index, both included. The anchor stays, so a
// range can turn round: anchor 7 with index 4 selects 4 to 7, then index 9 selects 7 to 9. Without
// an anchor row it starts at the cursor, or else at index itself.
void log_select_range(LogView& view, uint64_t index) {
  const uint64_t len = view.source->len();
  if (len == 0) return;
  const uint64_t last = len - 1;
  std::optional<uint64_t> from = index_of(view, view.anchor);
  if (!from) from = index_of(view, view.cursor);
  const uint64_t start = std::min(from.value_or(index), last);
  const uint64_t end = std::min(index, last);
  view.selected.clear();
  for (uint64_t i = std::min(start, end); i <= std::max(start, end); ++i) view.selected.insert(view.source->key(i));
  if (!view.anchor) view.anchor = view.source->key(start);
  // An index past the end leaves the cursor alone, though the range was clamped to the last row.
  set_cursor(view, index);
}

std::optional<std::string> log_copy_text(const LogView& view, bool messages_only) {
  std::vector<uint64_t> rows;
  for (uint64_t key : view.selected) {
    if (auto i = view.source->index_of(key)) rows.push_back(*i);
  }
  // The set runs in key order; sorting the indices puts the text in list order.
  std::sort(rows.begin(), rows.end());
  if (rows.empty()) {
    if (auto i = index_of(view, view.cursor)) rows.push_back(*i);
  }
  if (rows.empty()) return std::nullopt;
  std::string out;
  for (size_t n = 0; n < rows.size(); ++n) {
    if (messages_only) {
      const auto row = view.source->row(rows[n]);
      // Whole rows end with their own line feed, but messages get one only in between.
      if (n > 0) out += '\n';
      if (row) out += row->text;
    } else {
      out += log_row_text(*view.source, rows[n]);
    }
  }
  return out;
}

// Rebuilds the layout if the width or row count differs or it was invalidated. An open row is its
// wrapped text plus 6, at least 22: two lines of 16 make 38, stored as an extra of 16, while one
// line makes 22 and an extra of 0.
Size LogView::measure(bool has_width, float width, TextMeasure& measure) {
  const float w = has_width ? width : 0;
  const uint64_t len = source->len();
  if (layout.layout_width != w || layout.row_count != len) {
    // Stops a nested rebuild, such as a source call that leads back into measuring this view.
    if (layout.busy) fatal("a log view's layout used while it is rebuilt");
    layout.busy = true;
    std::vector<std::pair<uint64_t, float>> rows;
    for (uint64_t key : expanded) {
      const std::optional<uint64_t> index = source->index_of(key);
      // Keys without a row are skipped but stay in the set until log_view_rows_changed drops them.
      if (!index || *index >= len) continue;
      const std::optional<LogRow> row = source->row(*index);
      if (!row) continue;
      const TextBlock block{.text = row->text, .line_height = kLineHeight, .font = kFont, .wrap = TextWrap::Wrap};
      const float h = paragraph_size(block, true, text_width_for(*this, w), measure).height;
      rows.emplace_back(*index, std::max(h + 6, kLogRowHeight) - kLogRowHeight);
    }
    // The set is ordered by key, but the lookups search by index.
    std::sort(rows.begin(), rows.end());
    layout.extra_prefix.assign(1, 0);
    for (const auto& [index, extra] : rows) layout.extra_prefix.push_back(layout.extra_prefix.back() + extra);
    layout.expanded_rows = std::move(rows);
    layout.row_count = len;
    layout.layout_width = w;
    layout.busy = false;
  }
  return {w, log_total_height(*this)};
}

bool LogView::event(const WidgetEvent& e, NodeContext& context) {
  switch (e.kind) {
    case WidgetEventKind::HoverLeave:
      last_pointer.reset();
      if (hover) context.context.redraw = true;
      hover.reset();
      return false;
    case WidgetEventKind::PointerMove: {
      // A synthetic move is dropped in keyboard mode while nothing is hovered, a real one when the
      // position has not changed. Hover therefore returns only once the pointer has truly moved.
      if (e.synthetic ? (keyboard_mode && !hover) : (last_pointer == std::pair{e.x, e.y})) return false;
      last_pointer = std::pair{e.x, e.y};
      const std::optional<uint64_t> row = row_at_pointer(*this, context, e.y);
      if (row != hover) context.context.redraw = true;
      hover = row;
      return false;
    }
    case WidgetEventKind::PointerDown:
      return press(*this, e, context);
    case WidgetEventKind::Key:
      if (!e.down || context.target != context.node) return false;
      return key_press(*this, e.chord, context);
    case WidgetEventKind::FocusGained:
    case WidgetEventKind::FocusLost:
      focused = e.kind == WidgetEventKind::FocusGained;
      // Cleared so that a later focus gain does not bring the ring back by itself.
      if (!focused) keyboard_mode = false;
      context.context.redraw = true;
      return false;
    case WidgetEventKind::ContextMenu:
      return context_menu(*this, e, context);
    case WidgetEventKind::MenuReplyValue:
      return menu_command(*this, e.value, context);
    default:
      return false;
  }
}

// Visits only rows that meet the clip and draws each from back to front, with the ring and the
// selection badge last. Positions come from the last measure, contents from the source.
void LogView::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const bool light = light_theme();
  const bool off = state.disabled != 0;
  const uint32_t disabled_text = kMessage.pick(light);
  const float text_alpha = off ? 0.36f : 1;
  const auto text_color = [&](const Pair& p) { return off ? disabled_text : p.pick(light); };
  uint32_t accent = kAccent.pick(light);
  float accent_alpha = 1;
  if (off) accent = light ? 0x000000 : 0xFFFFFF, accent_alpha = light ? 0.22f : 0.16f;
  const float x0 = r.x, w = r.width, T = time_width;
  const float text_w = text_width_for(*this, w);
  // Without a clip, a fixed band from -4000 to 4000 limits the rows visited.
  const Rect band = c.clips().empty() ? Rect{r.x, -4000, r.width, 8000} : c.clips().back();
  const uint64_t len = source->len();
  // With r.y at -440 and the clip at 0, the search starts at 440, which is row 20 if none is open.
  // No hit gives row_count, and the loop does not run.
  uint64_t i = log_row_at_y(*this, std::max(band.y - r.y, 0.0f)).value_or(layout.row_count);
  std::optional<std::pair<float, float>> ring;
  // Both counts are tested because the source may have shrunk since the last measure.
  for (; i < layout.row_count && i < len; ++i) {
    const float top = log_row_top(*this, i);
    const float P = r.y + top;
    if (P >= band.y + band.height) break;
    const float H = log_row_height(*this, i);
    const std::optional<LogRow> row = source->row(i);
    if (!row) continue;
    const bool is_selected = selected.contains(row->key);
    if (is_selected) {
      if (focused) draw_fill(c, {x0, P, w, H}, 0, accent, 0.32f * accent_alpha);
      else draw_fill(c, {x0, P, w, H}, 0, kSoft.pick(light), 1);
    } else if (hover == i) {
      draw_fill(c, {x0, P, w, H}, 0, kSoft.pick(light), 0.45f);
    }
    const std::string_view time = hide_milliseconds ? log_cut_milliseconds(row->time) : std::string_view(row->time);
    draw_text(one_line(time), c, {x0 + 16, P, T, kLogRowHeight}, text_color(kMuted), text_alpha);
    const float level_left = x0 + T + 28;
    uint32_t level_color = kMuted.pick(light);
    float level_alpha = text_alpha;
    // Level 1 and any value above 3 take the warning colour.
    switch (row->level) {
      case 0: level_color = text_color(kError); break;
      case 2: level_color = off ? accent : kAccent.pick(light), level_alpha = off ? accent_alpha : 1; break;
      case 3: level_color = text_color(kMuted); break;
      default: level_color = text_color(kWarning); break;
    }
    if (row->level == 0) {
      // Capped at the width of the level column; with 5 added on both sides the pill is at most 54
      // wide.
      const float word = std::min(c.measure().text_width(row->level_name, kFont), 44.0f);
      draw_fill(c, {level_left - 5, P + 3, word + 10, 16}, 4, off ? (light ? 0x000000 : 0xFFFFFF) : kErrorPill.pick(light),
                off ? (light ? 0.06f : 0.07f) : 1);
    }
    draw_text(one_line(row->level_name), c, {level_left, P, 44, kLogRowHeight}, level_color, level_alpha);
    draw_text(one_line(row->category), c, {x0 + T + 84, P, 64, kLogRowHeight}, text_color(kMuted), text_alpha);
    const uint32_t message_color = text_color(row->level == 3 ? kMuted : kMessage);
    const float message_left = x0 + T + 160;
    std::optional<Icon> chevron;
    // An expanded key whose text fits on one line has no extra height, so it is drawn like a
    // closed row.
    if (expanded.contains(row->key) && H > kLogRowHeight) {
      const TextBlock block{.text = row->text, .line_height = kLineHeight, .font = kFont, .wrap = TextWrap::Wrap};
      draw_text(block, c, {message_left, P + 3, text_w, H - 6}, message_color, text_alpha);
      chevron = Icon::ChevronDown;
    } else {
      std::string_view first = row->text;
      const size_t lf = first.find('\n');
      if (lf != std::string_view::npos) {
        first = first.substr(0, lf);
        // Drops the carriage return of a CRLF line end.
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
      }
      const bool cut = draw_text(one_line(first), c, {message_left, P, text_w, kLogRowHeight}, message_color, text_alpha);
      if (cut || lf != std::string_view::npos) chevron = Icon::ChevronRight;
    }
    if (chevron) {
      const float size = chevron_size(c.device_scale());
      // Centred in the gutter and in the first 22 of height, so it stays put when the row opens.
      draw_icon(c, *chevron, x0 + 8 - size / 2, P + 11 - size / 2, size, text_color(kMuted), text_alpha, 1.3f);
    }
    // Kept until after the loop, so the next row's fill cannot cover the ring's lower edge.
    if (cursor == row->key && (state.focus_ring || (focused && keyboard_mode))) ring = std::pair{P, H};
  }
  if (ring) {
    const auto [P, H] = *ring;
    draw_stroke(c, {x0 + 3 - 3, P + 1 - 3, std::max(w - 6, 0.0f) + 6, std::max(H - 2, 0.0f) + 6}, 7, kAccent.pick(light),
                1, 2);
  }
  // The badge is pinned to the clip, 12 from its right and lower edges, so it stays in place while
  // rows scroll. A clip from 0 to 800 and a badge 90 wide put its left edge at 698.
  if (selected.size() > 1 && !c.clips().empty()) {
    const Rect& clip = c.clips().back();
    const std::vector<MessageArg> args{{"count", static_cast<double>(selected.size())}};
    const std::string label = kit_message_catalog().text_with_args(static_cast<size_t>(Msg::LogSelected), args);
    const float B = std::ceil(c.measure().text_width(label, kFont) + 20);
    const Rect badge{clip.x + clip.width - 12 - B, clip.y + clip.height - 36, B, 24};
    uint32_t border = kBadgeBorder.pick(light);
    float border_alpha = 1;
    if (off) border = light ? 0xF9F9F9 : 0xFFFFFF, border_alpha = light ? 0.3f : 0.04f;
    draw_fill(c, badge, 12, kBadgeFill.pick(light), 1);
    draw_stroke(c, badge, 12, border, border_alpha, 1);
    TextBlock block = one_line(label);
    block.align = TextAlign::Center;
    draw_text(block, c, badge, text_color(kMessage), text_alpha);
  }
}

}  // namespace velk::kit
