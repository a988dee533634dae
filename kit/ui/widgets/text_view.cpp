/*
 * Shows read-only text that can be selected, copied and walked with the keyboard. Layout cuts the
 * text into lines of byte offsets and caches them in the view; hit testing, key moves, measuring
 * and painting all read that cache, so they must use the same content width to agree. The
 * selection runs between anchor and caret, and input events move these two and restart the blink.
 * Ticks keep the caret blinking and scroll the view while a drag is held outside the visible area.
 * Requests such as focus, redraw, scrolling and clipboard text go out through the event context.
 */
#include "kit/ui/widgets/text_view.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "kit/core/event_handlers.h"
#include "kit/core/fatal.h"
#include "kit/core/host_services.h"
#include "kit/core/kit_messages.h"
#include "kit/core/os.h"
#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {
namespace text_view_detail {

// These ids go out with the menu entries in open_menu and come back as the value of the menu reply
// in TextView::event.
constexpr uint32_t kCopyCommand = 0, kSelectAllCommand = 1;

enum class CharClass : uint8_t { Word, Space, Other };

// The word test comes first and takes letters, underscore and anything with a numeric type. A
// newline is white space and so falls under Space, which is why unit_range has to stop at newlines
// itself.
CharClass char_class(char32_t c) {
  if (c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
      u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
    return CharClass::Word;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) return CharClass::Space;
  return CharClass::Other;
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é", stored as C3 A9, only A9 matches, so
// stepping from 0 lands on 2 and never inside the character.
bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

uint64_t next_boundary(std::string_view text, uint64_t at) {
  if (at >= text.size()) return text.size();
  ++at;
  while (at < text.size() && continuation(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// Steps back over continuation bytes to the start of the previous code point, and stays at 0 when
// already there.
uint64_t prev_boundary(std::string_view text, uint64_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && continuation(static_cast<unsigned char>(text[at]))) --at;
  return at;
}

// The offset must be a character start below the text size; the callers check this first. The
// advanced position is dropped.
char32_t char_at(std::string_view text, uint64_t at) {
  size_t pos = at;
  return next_code_point(text, pos);
}

std::string_view trim_trailing_space(std::string_view s) {
  while (!s.empty()) {
    const uint64_t p = prev_boundary(s, s.size());
    if (char_class(char_at(s, p)) != CharClass::Space) break;
    s = s.substr(0, p);
  }
  return s;
}

// The difference is taken in nanoseconds and then cut to milliseconds, so a partial millisecond is
// not counted. A reversed pair gives 0.
uint64_t elapsed_ms(MonoInstant from, MonoInstant to) {
  const uint64_t a = from.seconds * kNanosPerSecond + from.nanoseconds;
  const uint64_t b = to.seconds * kNanosPerSecond + to.nanoseconds;
  return b > a ? (b - a) / 1'000'000 : 0;
}

double seconds_between(MonoInstant from, MonoInstant to) {
  return (static_cast<double>(to.seconds) - static_cast<double>(from.seconds)) +
         (static_cast<double>(to.nanoseconds) - static_cast<double>(from.nanoseconds)) / 1e9;
}

// Going through nanoseconds carries into the seconds: 1.8 s plus 500 ms becomes 2 s and
// 300'000'000 ns.
MonoInstant add_ms(MonoInstant at, uint64_t ms) {
  const uint64_t n = at.seconds * kNanosPerSecond + at.nanoseconds + ms * 1'000'000;
  return {n / kNanosPerSecond, static_cast<uint32_t>(n % kNanosPerSecond)};
}

std::chrono::milliseconds double_click_time() {
  SystemMetrics* m = system_metrics();
  return m ? m->double_click_time() : std::chrono::milliseconds{500};
}

Size drag_distance() {
  SystemMetrics* m = system_metrics();
  return m ? m->drag_threshold() : Size{4, 4};
}

// Cuts one paragraph into lines of at most `width`.
void wrap_paragraph(std::string_view text, uint64_t start, uint64_t end, float width, TextMeasure& measure,
                    FontSpec font, std::vector<TextLine>& out) {
  // Trailing white space is left out of the width, so a space that hangs over the edge does not
  // push its word to the next line.
  const auto fits = [&](uint64_t from, uint64_t to) {
    return measure.text_width(trim_trailing_space(text.substr(from, to - from)), font) <= width;
  };
  uint64_t rest = start;
  for (;;) {
    if (fits(rest, end)) {
      out.push_back({rest, end, true});
      return;
    }
    // Takes the last space up to which the text still fits and cuts after it, so the space stays
    // on the upper line. If five characters fit, "aa bb cc" is cut at 3, then 6, giving [0, 6) and
    // [6, 8).
    std::optional<uint64_t> cut;
    for (uint64_t i = rest; i < end; ++i) {
      if (text[i] != ' ') continue;
      if (!fits(rest, i + 1)) break;
      cut = i + 1;
    }
    // A single word wider than the line is cut between characters. The binary search relies on
    // widths growing with length: five characters of 10 each in a width of 35 are cut after the
    // third.
    if (!cut) {
      std::vector<uint64_t> bounds;
      for (uint64_t b = next_boundary(text, rest); b <= end; b = next_boundary(text, b)) {
        bounds.push_back(b);
        if (b == end) break;
      }
      // bounds holds at least the first character's end.
      size_t lo = 0, hi = bounds.size();  // the first boundary that does not fit
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (fits(rest, bounds[mid])) lo = mid + 1;
        else hi = mid;
      }
      // Even when the first character is too wide it is taken, otherwise the loop would make no
      // progress.
      cut = lo == 0 ? bounds[0] : bounds[lo - 1];
    }
    // This happens when the one character left is itself wider than the line. Going on with an
    // empty rest would add a stray empty line.
    if (*cut == end) {
      out.push_back({rest, end, true});
      return;
    }
    out.push_back({rest, *cut, false});
    rest = *cut;
  }
}

// Trailing spaces count here, unlike in the fit test of wrap_paragraph, so the caret can stand
// after them.
float prefix_width(const TextView& view, TextMeasure& measure, const TextLine& line, uint64_t to) {
  to = std::clamp(to, line.start, line.end);
  return measure.text_width(std::string_view(view.text).substr(line.start, to - line.start), view.font);
}

// Finds the first boundary at or past x and then picks the closer neighbour, with a tie going
// left: for boundaries at 0, 10 and 20, x = 15 gives the one at 10. An x outside the line gives
// its start or end.
uint64_t nearest_boundary(const TextView& view, TextMeasure& measure, const TextLine& line, float x) {
  std::vector<uint64_t> candidates;
  for (uint64_t b = line.start;; b = next_boundary(view.text, b)) {
    candidates.push_back(b);
    if (b >= line.end) break;
  }
  if (x <= 0) return candidates.front();
  size_t lo = 0, hi = candidates.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (prefix_width(view, measure, line, candidates[mid]) < x) lo = mid + 1;
    else hi = mid;
  }
  if (lo == candidates.size()) return candidates.back();
  if (lo == 0) return candidates[0];
  const float after = prefix_width(view, measure, line, candidates[lo]) - x;
  const float before = x - prefix_width(view, measure, line, candidates[lo - 1]);
  return before <= after ? candidates[lo - 1] : candidates[lo];
}

// The last line starting at or before the offset wins. With wrapped lines [0, 6) and [6, 8),
// offset 6 is on the second; after a hard break the newline lies between the lines, so a line's
// end offset stays its own.
size_t line_of(const std::vector<TextLine>& lines, uint64_t offset) {
  size_t found = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].start <= offset) found = i;
    else break;
  }
  return found;
}

// Padding is ordered left, top, right, bottom. The floor of 1 keeps the wrap width positive in a
// very narrow node.
float content_width(const TextView& view, const Rect& rect) {
  return std::max(rect.width - view.padding[0] - view.padding[2], 1.0f);
}

// Moving caret_since to the present puts the caret in its visible phase, so it does not vanish
// while the user is moving it. The first toggle is then due one period later.
void restart_blink(TextView& view, NodeContext& context) {
  view.caret_since = context.context.now;
  if (const auto period = caret_blink_period()) {
    context.context.timed_ticks.push_back(
        {context.node, add_ms(view.caret_since, std::max<int64_t>(period->count(), 1))});
  }
  context.context.redraw = true;
}

void select_all(TextView& view) {
  view.anchor = 0;
  view.caret = view.text.size();
  view.goal_x.reset();
}

void copy_selection(TextView& view, NodeContext& context) {
  // An empty selection leaves clipboard_text alone, so nothing already there is replaced by an
  // empty string.
  if (view.anchor == view.caret) return;
  context.context.clipboard_text =
      view.text.substr(view.selection_start(), view.selection_end() - view.selection_start());
}

// Turns event coordinates into positions relative to the content by taking off the node's origin
// and the left and top padding.
uint64_t hit_in_node(const TextView& view, TextMeasure& measure, const NodeContext& context, float x, float y) {
  return text_view_hit(view, measure, content_width(view, context.rect), x - context.rect.x - view.padding[0],
                       y - context.rect.y - view.padding[1]);
}

// The unit first pressed stays selected in both directions. After a double click on "two" in "one
// two three" the origin is {4, 7}: dragging into "one" gives anchor 7 and caret 0, dragging into
// "three" gives anchor 4 and caret 13.
void extend_drag_to(TextView& view, NodeContext& context, float x, float y) {
  TextMeasure* measure = context.context.text_measure;
  if (!measure) return;
  const auto [s, e] = unit_range(view.text, hit_in_node(view, *measure, context, x, y), view.drag_unit);
  if (s < view.drag_origin.first) {
    view.anchor = view.drag_origin.second;
    view.caret = s;
  } else {
    view.anchor = view.drag_origin.first;
    view.caret = std::max(e, view.drag_origin.second);
  }
}

std::pair<float, float> clamp_to(const Rect& r, float x, float y) {
  return {std::clamp(x, r.x, r.x + r.width), std::clamp(y, r.y, r.y + r.height)};
}

// The sign gives the direction: negative before lo, positive past hi, and 0 inside the range,
// where no scrolling is needed.
float overshoot(float v, float lo, float hi) { return v < lo ? v - lo : v > hi ? v - hi : 0; }

bool press(TextView& view, const WidgetEvent& e, NodeContext& context) {
  context.context.focus = EventContext::FocusRequest{context.node};
  TextMeasure* measure = context.context.text_measure;
  if (e.button == 1) {
    if (measure) {
      const uint64_t hit = hit_in_node(view, *measure, context, e.x, e.y);
      // A press inside the selection, both ends included, keeps it so the menu can act on it. A
      // press elsewhere moves the caret there.
      if (view.anchor == view.caret || hit < view.selection_start() || hit > view.selection_end()) {
        view.anchor = view.caret = hit;
        view.goal_x.reset();
      }
    }
    restart_blink(view, context);
    return true;
  }
  if (e.button != 0) return false;
  SelectUnit unit = e.clicks >= 3 ? SelectUnit::Line : e.clicks == 2 ? SelectUnit::Word : SelectUnit::Character;
  bool triple = false;
  // A third click may arrive with a click count of 1, so it is matched by time and distance
  // against the last press. This must read last_press before it is overwritten below.
  if (e.clicks == 1 && view.last_press && view.last_press->unit == SelectUnit::Word) {
    const Size d = drag_distance();
    const auto since = elapsed_ms(view.last_press->at, context.context.now);
    if (since <= static_cast<uint64_t>(double_click_time().count()) && std::abs(e.x - view.last_press->x) <= d.width &&
        std::abs(e.y - view.last_press->y) <= d.height) {
      unit = SelectUnit::Line;
      triple = true;
    }
  }
  const bool shift = e.clicks == 1 && !triple && e.modifiers.shift;
  // The upgraded unit is stored, so a further single click does not match a Word press again and
  // starts afresh.
  view.last_press = TextView::Press{context.context.now, e.x, e.y, unit};
  if (!measure) return true;
  const uint64_t hit = hit_in_node(view, *measure, context, e.x, e.y);
  if (shift) {
    view.caret = hit;
    // The origin is empty and sits at the old anchor, so a drag after a shift click keeps
    // extending from there.
    view.drag_origin = {view.anchor, view.anchor};
  } else {
    const auto [s, end] = unit_range(view.text, hit, unit);
    view.anchor = s;
    view.caret = end;
    view.drag_origin = {s, end};
  }
  view.goal_x.reset();
  // The drag is on but has not scrolled yet, which makes tick use a nominal first time step
  // instead of last_step.
  view.drag = TextView::Drag::NoStep;
  view.drag_x = e.x;
  view.drag_y = e.y;
  view.carry_x = view.carry_y = 0;
  view.drag_unit = unit;
  restart_blink(view, context);
  return true;
}

// Skips white space and then one run of a single class. In "foo, bar" moving forward from 0 stops
// at 3, 4 and 8; moving back from 8 stops at 5, 3 and 0. Newlines count as white space, so the
// move crosses lines.
uint64_t word_move(std::string_view text, uint64_t at, bool forward) {
  if (forward) {
    while (at < text.size() && char_class(char_at(text, at)) == CharClass::Space) at = next_boundary(text, at);
    if (at >= text.size()) return text.size();
    const CharClass run = char_class(char_at(text, at));
    while (at < text.size() && char_class(char_at(text, at)) == run) at = next_boundary(text, at);
    return at;
  }
  while (at > 0 && char_class(char_at(text, prev_boundary(text, at))) == CharClass::Space) at = prev_boundary(text, at);
  if (at == 0) return 0;
  const CharClass run = char_class(char_at(text, prev_boundary(text, at)));
  while (at > 0 && char_class(char_at(text, prev_boundary(text, at))) == run) at = prev_boundary(text, at);
  return at;
}

// Works out the target offset first and then applies it to caret and anchor in one place. Unknown
// keys, or a missing text measure, return false before the caret or anchor changes.
bool navigation_key(TextView& view, const KeyChord& k, NodeContext& context) {
  TextMeasure* measure = context.context.text_measure;
  if (!measure) return false;
  const float width = content_width(view, context.rect);
  const std::vector<TextLine>& lines = text_view_lines(view, *measure, width, true);
  const bool empty_selection = view.anchor == view.caret;
  const size_t line = line_of(lines, view.caret);
  uint64_t to = view.caret;
  bool vertical = false;
  int64_t step = 0;
  // A page is one line less than what fully fits, so a line of context remains: height 200 with
  // lines of 20 gives 9. It is at least 1, so the keys still move in a tiny view.
  const int64_t page = std::max<int64_t>(static_cast<int64_t>(std::floor(context.visible.height / view.line_height)) - 1, 1);
  switch (k.key) {
    case kKeyLeft:
      if (k.ctrl) to = word_move(view.text, view.caret, false);
      else if (!empty_selection && !k.shift) to = view.selection_start();
      else to = prev_boundary(view.text, view.caret);
      break;
    case kKeyRight:
      if (k.ctrl) to = word_move(view.text, view.caret, true);
      else if (!empty_selection && !k.shift) to = view.selection_end();
      else to = next_boundary(view.text, view.caret);
      break;
    case kKeyHome: to = k.ctrl ? 0 : lines[line].start; break;
    case kKeyEnd: to = k.ctrl ? view.text.size() : lines[line].end; break;
    case kKeyUp: vertical = true, step = -1; break;
    case kKeyDown: vertical = true, step = 1; break;
    case kKeyPageUp: vertical = true, step = -page; break;
    case kKeyPageDown: vertical = true, step = page; break;
    default: return false;
  }
  if (vertical) {
    // The target is held to the first and last line. This needs at least one line, which
    // text_view_lines provides even for empty text.
    const int64_t target = std::clamp<int64_t>(static_cast<int64_t>(line) + step, 0, static_cast<int64_t>(lines.size()) - 1);
    const float aim = view.goal_x ? *view.goal_x : prefix_width(view, *measure, lines[line], view.caret);
    to = nearest_boundary(view, *measure, lines[static_cast<size_t>(target)], aim);
    view.goal_x = aim;
  } else {
    view.goal_x.reset();
  }
  view.caret = to;
  // With shift the anchor stays put, so the selection grows or shrinks with the caret.
  if (!k.shift) view.anchor = to;
  const size_t caret_line = line_of(lines, view.caret);
  const float x = view.padding[0] + prefix_width(view, *measure, lines[caret_line], view.caret);
  const float y = view.padding[1] + static_cast<float>(caret_line) * view.line_height;
  // The rectangle is relative to the node, so it includes the padding but not the node's own
  // position.
  context.context.scroll_into_view.push_back({context.node, {x, y, 1, view.line_height}});
  restart_blink(view, context);
  return true;
}

bool key(TextView& view, const KeyChord& k, NodeContext& context) {
  if (k.ctrl && !k.shift && !k.alt && !k.cmd && k.key == 'C') {
    copy_selection(view, context);
    return true;
  }
  if (k.ctrl && !k.shift && !k.alt && !k.cmd && k.key == 'A') {
    select_all(view);
    restart_blink(view, context);
    return true;
  }
  // Alt combinations are left unhandled. Shift and ctrl go on, since navigation uses them to
  // extend the selection and to move by words.
  if (k.alt) return false;
  return navigation_key(view, k, context);
}

void open_menu(TextView& view, const WidgetEvent& e, NodeContext& context) {
  // A request without a position puts the menu at the node's top left corner.
  const bool from_keyboard = !e.has_position;
  const float x = from_keyboard ? context.rect.x : e.x;
  const float y = from_keyboard ? context.rect.y : e.y;
  const auto chord = [](uint16_t key) { return key_chord_parts(KeyChord{.key = key, .ctrl = 1}); };
  std::vector<MenuEntry> entries = {
      MenuEntry::item(std::string(kit_msg_text(Msg::TextCopy)), chord('C'), kCopyCommand, view.anchor != view.caret),
      MenuEntry::separator(),
      MenuEntry::item(std::string(kit_msg_text(Msg::TextSelectAll)), chord('A'), kSelectAllCommand, !view.text.empty()),
  };
  request_context_menu(context, kit_msg_text(Msg::TextMenu), std::move(entries), x, y, from_keyboard);
}

struct RoleColors {
  uint32_t light;
  uint32_t dark;
};
// Indexed by color_role. The limit of 5 in TextView::paint is the last index here and must move
// along with the table.
constexpr RoleColors kRoleColors[] = {{0x18181C, 0xECECF1}, {0x5A5A66, 0xA3A3AE}, {0x2563D9, 0x86B2FF},
                                      {0x9D5D00, 0xFCE100}, {0xC42B1C, 0xFF99A4}, {0xF0F0F0, 0xF0F0F0}};

}  // namespace text_view_detail

// Paint compares this clock with caret_since, which is set from instants passed in, so a custom
// clock_ns must run on the same time base.
MonoInstant TextView::now() const {
  const uint64_t ns = clock_ns ? clock_ns() : os::monotonic_ns();
  return {ns / kNanosPerSecond, static_cast<uint32_t>(ns % kNanosPerSecond)};
}

TextView text_view_new(std::string text, FontSpec font, float line_height, MonoInstant now) {
  TextView view;
  view.text = std::move(text);
  view.font = font;
  view.line_height = line_height;
  view.caret_since = now;
  return view;
}

NodeId add_text_view(UiTree& tree, NodeId parent, Rect rect, TextView view) {
  return add_widget_with_rect(tree, parent, rect, std::move(view));
}

// The cache holds one layout, keyed by wrapping and, when wrapping, by width. Text and font are
// not part of the key, so a change to either requires the cached lines to be emptied. An empty
// list means no layout yet, because a finished one has at least one line.
const std::vector<TextLine>& text_view_lines(const TextView& view, TextMeasure& measure, float width, bool may_wrap) {
  TextView::LineCache& cache = view.cache;
  // Measuring runs while the lines are being built; a call back into this view at that point would
  // see a half-made layout, so it is fatal.
  if (cache.busy) fatal("a text view's lines used while they are laid out");
  const bool wrapping = view.wrap && may_wrap;
  if (!cache.lines.empty() && cache.wrapped == wrapping && (!wrapping || cache.wrap_width == width)) return cache.lines;
  cache.busy = true;
  std::vector<TextLine> lines;
  const std::string_view text = view.text;
  uint64_t start = 0;
  // Every newline ends a line and the rest forms the last one: "a\n" gives [0, 1) and an empty
  // line at 2, and empty text gives one empty line. The caret therefore has a line to stand on in
  // each case.
  for (;;) {
    const size_t lf = text.find('\n', start);
    const uint64_t end = lf == std::string_view::npos ? text.size() : lf;
    if (wrapping && end > start)
      text_view_detail::wrap_paragraph(text, start, end, width, measure, view.font, lines);
    else lines.push_back({start, end, true});
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  float widest = 0;
  for (const TextLine& line : lines) {
    widest = std::max(widest, measure.text_width(text.substr(line.start, line.end - line.start), view.font));
  }
  cache.lines = std::move(lines);
  cache.wrapped = wrapping;
  cache.wrap_width = width;
  cache.max_line_width = widest;
  cache.busy = false;
  return cache.lines;
}

// A point above the text gives its start and one below the last line gives its end, whatever x is.
// In between, y = 45 with lines of 20 picks index 2.
uint64_t text_view_hit(const TextView& view, TextMeasure& measure, float width, float x, float y) {
  const std::vector<TextLine>& lines = text_view_lines(view, measure, width, true);
  if (lines.empty() || y < 0) return 0;
  if (y >= static_cast<float>(lines.size()) * view.line_height) return view.text.size();
  const size_t index = std::min(static_cast<size_t>(y / view.line_height), lines.size() - 1);
  return text_view_detail::nearest_boundary(view, measure, lines[index], x);
}

std::pair<uint64_t, uint64_t> unit_range(std::string_view text, uint64_t offset, SelectUnit unit) {
  offset = std::min<uint64_t>(offset, text.size());
  switch (unit) {
    case SelectUnit::Character:
      return {offset, offset};
    case SelectUnit::Line: {
      // The search starts before the offset, so an offset on a newline belongs to the line that
      // newline ends: in "ab\ncd", 2 gives {0, 2} and 3 gives {3, 5}. Offset 0 is handled apart
      // because 0 - 1 would wrap.
      const size_t before = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
      const uint64_t start = before == std::string_view::npos ? 0 : before + 1;
      const size_t after = text.find('\n', offset);
      return {start, after == std::string_view::npos ? text.size() : after};
    }
    case SelectUnit::Word: {
      uint64_t at = offset;
      // At the end of the text or of a line the character before is used, so a double click past a
      // line's last word selects that word. On an empty line the range is empty.
      if (at >= text.size() || text[at] == '\n') {
        if (at == 0 || text[text_view_detail::prev_boundary(text, at)] == '\n') return {offset, offset};
        at = text_view_detail::prev_boundary(text, at);
      }
      const text_view_detail::CharClass cls = text_view_detail::char_class(text_view_detail::char_at(text, at));
      // Punctuation and symbols are selected one character at a time, unlike in word_move, which
      // takes the whole run.
      if (cls == text_view_detail::CharClass::Other) return {at, text_view_detail::next_boundary(text, at)};
      const auto same = [&](uint64_t p) {
        // Without the newline test a run of white space would join the end of one line to the
        // start of the next.
        return text[p] != '\n' && text_view_detail::char_class(text_view_detail::char_at(text, p)) == cls;
      };
      uint64_t s = at, e = text_view_detail::next_boundary(text, at);
      while (s > 0 && same(text_view_detail::prev_boundary(text, s))) s = text_view_detail::prev_boundary(text, s);
      while (e < text.size() && same(e)) e = text_view_detail::next_boundary(text, e);
      return {s, e};
    }
  }
  return {offset, offset};
}

// Speed is 8 units a second for each unit of distance, held between 40 and 1600: a distance of 2
// gives 40, 50 gives 400, and 200 or more gives 1600. The sign of d is kept.
float text_view_scroll_speed(float d) {
  const float speed = std::clamp(8 * std::abs(d), 40.0f, 1600.0f);
  return d < 0 ? -speed : speed;
}

// Answers whether the action has something to work on, without performing it; other actions get 0.
uint8_t TextView::edit_action(EditAction action) {
  switch (action) {
    case EditAction::Copy: return anchor != caret ? 1 : 0;
    case EditAction::SelectAll: return text.empty() ? 0 : 1;
    default: return 0;
  }
}

bool TextView::event(const WidgetEvent& e, NodeContext& context) {
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      if (context.target != context.node) return false;
      return text_view_detail::press(*this, e, context);
    case WidgetEventKind::PointerMove: {
      if (drag == Drag::None) return false;
      // The raw position is kept for the scrolling in tick, while the selection follows the
      // position clamped to the visible area.
      drag_x = e.x;
      drag_y = e.y;
      const auto [cx, cy] = text_view_detail::clamp_to(context.visible, e.x, e.y);
      text_view_detail::extend_drag_to(*this, context, cx, cy);
      // Outside the visible area a tick is requested, so scrolling goes on even if the pointer is
      // then held still.
      if (cx != e.x || cy != e.y) context.context.ticks.push_back(context.node);
      text_view_detail::restart_blink(*this, context);
      return true;
    }
    case WidgetEventKind::PointerUp:
    case WidgetEventKind::CaptureLost:
      // Only the drag ends; the selection stays as it was.
      drag = Drag::None;
      return false;
    case WidgetEventKind::Key:
      if (!e.down) return false;
      return text_view_detail::key(*this, e.chord, context);
    case WidgetEventKind::ContextMenu:
      text_view_detail::open_menu(*this, e, context);
      return true;
    case WidgetEventKind::MenuReplyValue:
      if (e.value == text_view_detail::kCopyCommand) {
        text_view_detail::copy_selection(*this, context);
        return true;
      }
      if (e.value == text_view_detail::kSelectAllCommand) {
        text_view_detail::select_all(*this);
        text_view_detail::restart_blink(*this, context);
        return true;
      }
      return false;
    case WidgetEventKind::FocusGained:
    case WidgetEventKind::FocusLost:
      // Losing focus also needs the redraw, because the caret disappears and the selection gets
      // fainter.
      focused = e.kind == WidgetEventKind::FocusGained;
      text_view_detail::restart_blink(*this, context);
      return false;
    default:
      return false;
  }
}

bool TextView::tick(MonoInstant now, NodeContext& context) {
  if (focused) {
    if (const auto period = caret_blink_period()) {
      const uint64_t p = std::max<uint64_t>(static_cast<uint64_t>(period->count()), 1);
      const uint64_t k = text_view_detail::elapsed_ms(caret_since, now) / p;
      // The next wake-up is counted from caret_since and not from now, so a late tick does not
      // shift the blink.
      context.context.timed_ticks.push_back({context.node, text_view_detail::add_ms(caret_since, p * (k + 1))});
      context.context.redraw = true;
    }
  }
  if (drag == Drag::None) return false;
  const Rect& v = context.visible;
  const float ox = text_view_detail::overshoot(drag_x, v.x, v.x + v.width);
  const float oy = text_view_detail::overshoot(drag_y, v.y, v.y + v.height);
  // With the pointer back inside, the state returns to NoStep, so time spent inside is not counted
  // when scrolling starts again.
  if (v.width <= 0 || v.height <= 0 || (ox == 0 && oy == 0)) {
    drag = Drag::NoStep;
    return false;
  }
  // The first step assumes a 60th of a second. Later ones are capped at 0.1 s, so a stall moves
  // the view by at most 160 units at top speed.
  const double dt = drag == Drag::NoStep ? 1.0 / 60 : std::min(text_view_detail::seconds_between(last_step, now), 0.1);
  drag = Drag::Stepped;
  last_step = now;
  // Only whole units are scrolled and the fraction is carried over. At 40 units a second and 1/60
  // s per tick, the first step is 0 with 0.67 carried, and the second is 1 with 0.33 carried.
  const auto step = [dt](float d, float& carry) {
    if (d == 0) return 0.0f;
    const float shift = text_view_scroll_speed(d) * static_cast<float>(dt) + carry;
    const float whole = std::trunc(shift);
    carry = shift - whole;
    return whole;
  };
  const float sx = step(ox, carry_x);
  const float sy = step(oy, carry_y);
  const auto [cx, cy] = text_view_detail::clamp_to(v, drag_x, drag_y);
  const float tx = cx + sx, ty = cy + sy;
  // The target lies past the visible edge by exactly the step, so bringing it into view scrolls by
  // that much. The selection is extended to the same point.
  context.context.scroll_into_view.push_back(
      {context.node, {std::max(tx - context.rect.x, 0.0f), std::max(ty - context.rect.y, 0.0f), 1, 1}});
  context.context.redraw = true;
  text_view_detail::extend_drag_to(*this, context, tx, ty);
  return true;
}

Size TextView::measure(bool has_width, float width, TextMeasure& measure) {
  const float hpad = padding[0] + padding[2];
  const float vpad = padding[1] + padding[3];
  float w = 0;
  size_t count = 0;
  if (has_width) {
    count = text_view_lines(*this, measure, std::max(width - hpad, 1.0f), true).size();
    // Wrapped text takes the full width offered, while unwrapped text asks for its longest line
    // plus padding. The cache is read after text_view_lines has filled it.
    w = wrap ? width : hpad + cache.max_line_width;
  } else {
    count = text_view_lines(*this, measure, 0, false).size();
    w = hpad + cache.max_line_width;
  }
  return {std::ceil(w), vpad + line_height * static_cast<float>(std::max<size_t>(count, 1))};
}

void TextView::paint(DrawContext& c, const Rect& rect, const PaintState& state) {
  const bool light = light_theme();
  const float ox = rect.x + padding[0], oy = rect.y + padding[1];
  const std::vector<TextLine>& lines =
      text_view_lines(*this, c.measure(), text_view_detail::content_width(*this, rect), true);
  const text_view_detail::RoleColors role = text_view_detail::kRoleColors[std::min<size_t>(color_role, 5)];
  uint32_t color = light ? role.light : role.dark;
  float alpha = 1;
  if (state.disabled) color = light ? 0x18181C : 0xECECF1, alpha = 0.36f;
  uint32_t sel_color = light ? 0x2563D9 : 0x86B2FF;
  float sel_alpha = 1;
  if (state.disabled) sel_color = light ? 0x000000 : 0xFFFFFF, sel_alpha = light ? 0.22f : 0.16f;
  // The focus factor multiplies the disabled alpha, so a disabled, unfocused selection in the
  // light theme ends up at 0.22 * 0.18, about 0.04.
  sel_alpha *= focused ? 0.35f : 0.18f;
  const uint64_t s0 = selection_start(), s1 = selection_end();
  TextMeasure& m = c.measure();
  const float space = m.text_width(" ", font);
  const float draw_width = std::max(cache.max_line_width, rect.width) + space;
  // Only the lines that meet the clip are drawn.
  size_t first = 0, last = lines.size();
  if (!c.clips().empty()) {
    const Rect& clip = c.clips().back();
    const float top = clip.y - oy, bottom = clip.y + clip.height - oy;
    // With lines of 20 and a clip from 45 to 110, first is 2 and last is 6, so partly visible
    // lines are included. Clamping happens before the cast, because a negative float has no valid
    // size_t value.
    first = static_cast<size_t>(std::clamp(std::floor(top / line_height), 0.0f, static_cast<float>(lines.size())));
    last = static_cast<size_t>(std::clamp(std::ceil(bottom / line_height), 0.0f, static_cast<float>(lines.size())));
  }
  for (size_t i = first; i < last; ++i) {
    const TextLine& line = lines[i];
    const float y = oy + static_cast<float>(i) * line_height;
    if (s0 != s1 && s0 <= line.end && s1 > line.start) {
      const float x0 = s0 <= line.start ? 0 : text_view_detail::prefix_width(*this, m, line, s0);
      float x1 = text_view_detail::prefix_width(*this, m, line, std::min(s1, line.end));
      // A selected newline is shown as one space of highlight, which also makes empty lines inside
      // a selection visible. Soft line ends get none.
      if (s1 > line.end && line.hard_end) x1 += space;
      if (x1 > x0) draw_fill(c, {ox + x0, y, x1 - x0, line_height}, 0, sel_color, sel_alpha);
    }
    if (line.end > line.start) {
      c.painter().text_line(std::string_view(text).substr(line.start, line.end - line.start), font, color, alpha,
                            {ox, y, draw_width, line_height}, TextAlign::Left);
    }
  }
  // Only the caret is drawn from here on; anything added below would be skipped without focus and
  // in the hidden blink phase.
  if (!focused) return;
  if (const auto period = caret_blink_period()) {
    const uint64_t p = std::max<uint64_t>(static_cast<uint64_t>(period->count()), 1);
    if ((text_view_detail::elapsed_ms(caret_since, now()) / p) % 2 != 0) return;
  }
  const size_t li = lines.empty() ? 0 : text_view_detail::line_of(lines, caret);
  // Rounding and then adding 0.5 centres the line of width 1 within one unit instead of spreading
  // it over two.
  const float cx =
      std::round(ox + (lines.empty() ? 0 : text_view_detail::prefix_width(*this, m, lines[li], caret))) + 0.5f;
  const float mid = oy + static_cast<float>(li) * line_height + line_height / 2;
  const float h = std::round(font.size * 0.68f);
  draw_line(c, cx, mid - h, cx, mid + h, light ? 0x18181C : 0xECECF1, state.disabled ? 0.36f : 1, 1);
}

}  // namespace velk::kit
