/*
 * Implements a drop-down select: the closed control, and a panel holding an optional search field
 * above a scrolling list. All parts work on one SelectModel, where `chosen` and the entries of
 * `visible` are option indices but `hovered` is a position within `visible`; mixing the two picks
 * the wrong option once a filter applies. After the mount, open filters, sizes and requests the
 * dropdown. The list and the search field report by messages, which Select::message turns into a
 * new filter or a choice, and choices by key or pointer end in take_choice.
 */
#include "kit/ui/widgets/select.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/core/event_handlers.h"
#include "kit/core/os.h"
#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"
#include "kit/ui/textbox/textbox.h"
#include "kit/ui/widgets/search_field.h"

namespace velk::kit {
namespace {

constexpr float kRow = kSelectRowHeight;
constexpr size_t kShownRows = 10;
constexpr float kListPadding = 4;
constexpr float kSearchHeight = 40;
constexpr uint64_t kTypeAheadNs = 1'000'000'000;
constexpr uint16_t kEnter = 13, kEsc = 27, kSpace = 32, kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36,
                   kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kF4 = 115, kTab = 9;

bool plain(const KeyChord& k) { return !k.ctrl && !k.alt && !k.cmd; }

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    size_t pos = begin;
    if (!is_white_space(next_code_point(text, pos))) break;
    begin = pos;
  }
  // Walks back over UTF-8 continuation bytes to the start of the last character before testing it.
  // U+3000, for example, is E3 80 80, so `start` moves back two bytes and the character is decoded
  // whole.
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    if (!is_white_space(next_code_point(text, pos))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Turns an option index into its position among the visible rows; an option that the filter left
// out has none.
std::optional<size_t> position_of(const SelectModel& m, size_t option) {
  const auto it = std::find(m.visible.begin(), m.visible.end(), option);
  if (it == m.visible.end()) return std::nullopt;
  return static_cast<size_t>(it - m.visible.begin());
}

// The keyboard's current position: the hover, else the chosen option's, else 0.
size_t current_position(const SelectModel& m) {
  if (m.hovered) return *m.hovered;
  return position_of(m, m.chosen).value_or(0);
}

// Measures all options, filtered out or not, so the widths built on it do not depend on the query.
float widest(const SelectModel& m, float size, bool keys, TextMeasure& measure) {
  float w = 0;
  for (const SelectOption& o : m.options) {
    w = std::max(w, measure.text_width(keys ? o.key_text : o.label, FontSpec{.size = size}));
  }
  return w;
}

void post(NodeContext& context, Payload payload) { context.context.messages.push_back({std::move(payload), context.node}); }

// The queued update does nothing to the list itself. It is sent after `visible` changes, because
// the list's measured height is the number of visible rows times kRow.
void remeasure(NodeContext& context, NodeId rows) {
  context.context.updates.push_back({rows, [](Widget&) {}});
}

// Starts 4 above the row, the same as the list's padding, so bringing position 0 into view asks
// for y -4 and shows the padding as well.
Rect row_view(size_t position) { return {0, float(position) * kRow - 4, 1, 42}; }

}  // namespace

// Rebuilds `visible` in option order and then places the hover on the chosen option, or on the
// first row if the filter dropped it. A query that is empty or only white space keeps every
// option.
void select_filter(SelectModel& model, std::string_view query) {
  const std::string needle = lowercase_utf8(trim_white_space(query));
  model.visible.clear();
  std::string hay;  // one buffer for every option
  for (size_t i = 0; i < model.options.size(); ++i) {
    const SelectOption& o = model.options[i];
    if (!needle.empty()) {
      hay.clear();
      append_lowercase_utf8(hay, o.label);
      // The three texts are joined by spaces and searched as one, so a query may run across them:
      // label "Copy" with key text "Ctrl+C" is found by "copy ctrl".
      hay += ' ';
      append_lowercase_utf8(hay, o.key_text);
      hay += ' ';
      append_lowercase_utf8(hay, o.keywords);
      if (hay.find(needle) == std::string::npos) continue;
    }
    model.visible.push_back(i);
  }
  // With nothing to show nothing is hovered, so Enter and Tab cannot choose.
  if (model.visible.empty()) model.hovered.reset();
  else model.hovered = position_of(model, model.chosen).value_or(0);
}

// Compares lowercased labels, so `needle` must be lowercase already. The search covers each option
// once and wraps: with 5 options, start 4 tries 4, 0, 1, 2, 3, and start 5 is the same as 0.
// Without options the loop never runs, so there is no modulo by zero.
std::optional<size_t> select_find_prefix(const SelectModel& model, std::string_view needle, size_t start) {
  const size_t n = model.options.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (start + k) % n;
    if (lowercase_utf8(model.options[i].label).starts_with(needle)) return i;
  }
  return std::nullopt;
}

SelectGeometry select_open_geometry(const SelectModel& m, bool with_search, float select_width, TextMeasure& measure) {
  SelectGeometry g;
  g.width = select_width;
  if (with_search) {
    const float keys = widest(m, 12, true, measure);
    float widest_row = 0;
    for (const SelectOption& o : m.options) {
      // The fixed parts depend on whether any option has key text: a widest key of 30.2 reserves
      // 31 + 42 in every row, while no keys at all reserve 30.
      float w = measure.text_width(o.label, FontSpec{.size = 14}) + (keys > 0 ? std::ceil(keys) + 42 : 30) + 12;
      if (o.badge) w += measure.text_width(*o.badge, FontSpec{.size = 12}) + 22;
      widest_row = std::max(widest_row, w);
    }
    // A widest row of 350.5 gives 370.5, rounded up to 371; results outside 340 to 480 are cut to
    // those limits.
    g.width = m.options.empty() ? 340 : std::clamp(std::ceil(widest_row + 20), 340.0f, 480.0f);
  }
  const size_t count = m.visible.size();
  // The 8 is the list padding above and below. Past kShownRows the height stops growing and the
  // list scrolls; an empty result still gets a height of 42.
  g.list_height = count == 0 ? 42 : float(std::min(count, kShownRows)) * kRow + 8;
  g.height = g.list_height + (with_search ? kSearchHeight : 0);
  const size_t focus = m.hovered ? *m.hovered : position_of(m, m.chosen).value_or(0);
  const float most = std::max(float(count) * kRow + 8 - g.list_height, 0.0f);
  // Aims the focused row at the middle of the list, then limits the offset to what can be
  // scrolled. When all rows fit, `most` is 0 and so is the offset.
  g.scroll_y = std::round(std::min(most, std::max(float(focus) * kRow + 21 - g.list_height / 2, 0.0f)));
  return g;
}

NodeId add_select(UiTree& tree, NodeId parent, Rect rect, Select select) {
  return add_widget_with_rect(tree, parent, rect, std::move(select));
}

// Uses the injected clock if one is set, else the system's monotonic one, and splits it:
// 1,500,000,000 ns becomes 1 second and 500,000,000 ns.
MonoInstant Select::now() const {
  const uint64_t ns = clock_ns ? clock_ns() : os::monotonic_ns();
  return {ns / kNanosPerSecond, static_cast<uint32_t>(ns % kNanosPerSecond)};
}

void Select::mount(UiTree& tree, NodeId self) {
  panel = add_widget_with_rect(tree, self, Rect{}, SelectPanel(model));
  set_node_visible(tree, panel, false);
  node_at(tree, panel).layout = ContainerLayout{.direction = Direction::Column};
  if (search_placeholder) {
    SearchField field = search_field_new(*search_placeholder);
    search = add_widget_with_rect(tree, panel, Rect{}, std::move(field));
    // This height must agree with what select_open_geometry adds for the search field, or the list
    // below gets more or less room than was computed.
    node_at(tree, search).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fixed, kSearchHeight}};
  }
  // The list's scrolling viewport: a scrolling column, without scroll bars here.
  viewport = add_empty_child(tree, panel);
  node_at(tree, viewport).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fill, 1}};
  node_at(tree, viewport).layout = ContainerLayout{
      .padding = {kListPadding, kListPadding, kListPadding, kListPadding}, .direction = Direction::Column, .scroll = true};
  node_at(tree, viewport).clips = 1;
  rows = add_widget_with_rect(tree, viewport, Rect{}, SelectOptionList(model));
  node_at(tree, rows).style = NodeStyle{.width = {SizeKind::Fill, 1}, .height = {SizeKind::Fit, 0}};
  // Records which form was built. open and open_event go by this, and open does nothing while it
  // is still No.
  mounted = search_placeholder ? Mounted::WithSearch : Mounted::Plain;
  mark_node_dirty(tree, self);
}

// Opens the panel with `typed` as the first query. It needs the text measure to size the panel, so
// without one it returns before changing any state.
void Select::open(std::string_view typed, NodeContext& context) {
  if (mounted == Mounted::No || !context.context.text_measure) return;
  SelectModel& m = *model;
  m.open = true;
  // Filtering comes before the geometry, which takes its height and scroll offset from `visible`
  // and `hovered`.
  select_filter(m, typed);
  const bool with_search = mounted == Mounted::WithSearch;
  const SelectGeometry g = select_open_geometry(m, with_search, context.rect.width, *context.context.text_measure);
  // Lines the panel up with the select's right edge and lets it grow to the left: a right edge of
  // 500 and a width of 340 put it at x 160.
  const Rect anchor{context.rect.right() - g.width, context.rect.y, g.width, context.rect.height};
  context.context.dropdowns.push_back({anchor, panel, g.width, g.height, context.node});
  remeasure(context, rows);
  context.context.scroll_offsets.push_back({viewport, 0, g.scroll_y});
  if (with_search) {
    // The update keeps its own copy of the text, since `typed` is only a view and may not outlive
    // this call.
    const std::string text(typed);
    context.context.updates.push_back({search, [text](Widget& w) {
                                         auto& field = static_cast<SearchField&>(w);
                                         textbox_set_text(field.input.box, text);
                                       }});
    context.context.ticks.push_back(search);  // its clear button follows the text
    context.context.focus = EventContext::FocusRequest{search};
  }
  context.context.redraw = true;
}

void Select::close(NodeContext& context) {
  model->open = false;
  context.context.layers.push_back({EventContext::LayerRequest::Kind::Close, {}, panel, context.node});
  // Only the search form moved the focus away on opening, so only it has to ask for it back.
  if (mounted == Mounted::WithSearch) context.context.focus = EventContext::FocusRequest{context.node};
  context.context.redraw = true;
}

// Returns the payload instead of posting it, so that choose can post it while message puts it in
// place of the one it received. It also serves the closed select, where keys choose directly,
// hence the check before closing.
Payload Select::take_choice(size_t index, NodeContext& context) {
  const size_t previous = model->chosen;
  model->chosen = index;
  if (model->open) close(context);
  context.context.redraw = true;
  return index != previous ? Payload::of(SelectChanged{index}) : Payload::of(SelectRechosen{index});
}

void Select::choose(size_t index, NodeContext& context) { post(context, take_choice(index, context)); }

// Adds `text` to what was typed within the last second and looks for a label with that prefix. One
// character, or the same one repeated, steps through the options that begin with it: "s" then "s"
// searches for "s" from after `start` each time. Different characters such as "se" search for the
// whole prefix from `start` itself, so an option that still matches is kept.
std::optional<size_t> Select::type_ahead_from(std::string_view text, size_t start) {
  const MonoInstant at = now();
  const auto ns = [](MonoInstant t) { return t.seconds * kNanosPerSecond + t.nanoseconds; };
  if (!last_typed || ns(at) - ns(*last_typed) > kTypeAheadNs) type_ahead.clear();
  type_ahead += lowercase_utf8(text);
  last_typed = at;
  if (model->options.empty() || type_ahead.empty()) return std::nullopt;
  size_t pos = 0;
  const char32_t first = next_code_point(type_ahead, pos);
  bool same = true;
  while (pos < type_ahead.size()) same = same && next_code_point(type_ahead, pos) == first;
  if (same) {
    // The prefix is cut after the first code point, not the first byte, so a character of several
    // bytes stays whole.
    size_t end = 0;
    next_code_point(type_ahead, end);
    return select_find_prefix(*model, std::string_view(type_ahead).substr(0, end), start + 1);
  }
  return select_find_prefix(*model, type_ahead, start);
}

void Select::hover(size_t position, NodeContext& context) {
  model->hovered = position;
  if (mounted != Mounted::No) context.context.scroll_into_view.push_back({rows, row_view(position)});
  context.context.redraw = true;
}

bool Select::event(const WidgetEvent& e, NodeContext& context) {
  return model->open ? open_event(e, context) : closed_event(e, context);
}

bool Select::closed_event(const WidgetEvent& e, NodeContext& context) {
  if (!(context.target == context.node)) return false;
  SelectModel& m = *model;
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      if (e.button != 0) return false;
      open("", context);
      return true;
    case WidgetEventKind::Click:
      return true;
    case WidgetEventKind::Key: {
      const KeyChord& k = e.chord;
      if (!e.down) return k.key == kSpace;
      if ((plain(k) && (k.key == kEnter || k.key == kSpace || k.key == kF4)) ||
          (k.key == kDown && k.alt && !k.ctrl && !k.cmd)) {
        open("", context);
        return true;
      }
      // With a search field the remaining keys do not change the choice while closed; without one
      // they choose at once and the panel stays shut.
      if (search_placeholder || !plain(k)) return false;
      const size_t c = m.chosen, last = m.options.empty() ? 0 : m.options.size() - 1;
      std::optional<size_t> to;
      switch (k.key) {
        // Pages move by 9 and stop at the ends: from 12, up goes to 3, and down in a list of 20
        // goes to 19.
        case kPageUp: to = c > 9 ? c - 9 : 0; break;
        case kPageDown: to = std::min(c + 9, last); break;
        case kHome: to = 0; break;
        case kEnd: to = last; break;
        case kLeft:
        case kUp: to = c > 0 ? c - 1 : 0; break;
        case kRight:
        case kDown: to = std::min(c + 1, last); break;
        default: return false;
      }
      // Nothing is posted when the choice would stay the same or there are no options, yet the key
      // still counts as handled.
      if (*to != c && !m.options.empty()) choose(*to, context);
      return true;
    }
    case WidgetEventKind::Text:
      // Typing opens the search form with the text as its query; the plain form chooses by
      // type-ahead without opening.
      if (search_placeholder) {
        open(e.text, context);
      } else if (const auto match = type_ahead_from(e.text, m.chosen); match && *match != m.chosen) {
        choose(*match, context);
      }
      return true;
    default:
      return false;
  }
}

bool Select::open_event(const WidgetEvent& e, NodeContext& context) {
  SelectModel& m = *model;
  const bool with_search = mounted == Mounted::WithSearch;
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      if (!(context.target == context.node) || e.button != 0) return false;
      close(context);
      return true;
    case WidgetEventKind::Key: {
      if (!e.down) return false;
      const KeyChord& k = e.chord;
      const size_t p = current_position(m);
      const size_t last = m.visible.empty() ? 0 : m.visible.size() - 1;
      const bool alt_up = k.key == kUp && k.alt && !k.ctrl && !k.cmd;
      std::optional<size_t> to;
      if ((k.key == kUp || k.key == kDown) && plain(k)) {
        to = k.key == kUp ? (p > 0 ? p - 1 : 0) : std::min(p + 1, last);
      } else if ((k.key == kHome || k.key == kEnd) && plain(k) && !with_search) {
        to = k.key == kHome ? 0 : last;
      }
      if (to) {
        if (!m.visible.empty()) hover(*to, context);
        return true;
      }
      // `hovered` is mapped through `visible` to an option index. With no row hovered, the panel
      // closes and the choice stays as it was.
      const auto choose_hovered = [&] {
        if (m.hovered && *m.hovered < m.visible.size()) choose(m.visible[*m.hovered], context);
        else close(context);
      };
      if ((k.key == kEnter && plain(k)) || alt_up || (k.key == kSpace && plain(k) && !with_search)) {
        choose_hovered();
        return true;
      }
      // Tab chooses the hovered option, but counts as handled only in the search form, where
      // closing has asked for the focus to return to the select.
      if (k.key == kTab) {
        if (m.hovered && *m.hovered < m.visible.size()) choose(m.visible[*m.hovered], context);
        return with_search;
      }
      if ((k.key == kEsc || k.key == kF4) && plain(k)) {
        close(context);
        return true;
      }
      if ((k.key == kPageUp || k.key == kPageDown) && plain(k)) {
        if (mounted == Mounted::No) return true;
        const int step = k.key == kPageUp ? -1 : 1;
        // The page step is left to the list's tick, because only there are context.rect and
        // context.visible the list's own.
        context.context.updates.push_back(
            {rows, [step](Widget& w) { static_cast<SelectOptionList&>(w).pending_step = step; }});
        context.context.ticks.push_back(rows);
        return true;
      }
      return false;
    }
    case WidgetEventKind::Text: {
      if (with_search) return false;
      // Type-ahead works on option indices, so the hovered position is converted to one and the
      // match back to a position. Only the hover moves; the choice waits for a key or a click.
      const size_t from = m.hovered && *m.hovered < m.visible.size() ? m.visible[*m.hovered] : m.chosen;
      if (const auto match = type_ahead_from(e.text, from)) {
        if (const auto position = position_of(m, *match)) hover(*position, context);
      }
      return true;
    }
    default:
      return false;
  }
}

bool Select::message(Payload& payload, NodeContext& context) {
  SelectModel& m = *model;
  std::optional<size_t> choice;
  if (TextChanged* changed = payload.get<TextChanged>()) {
    select_filter(m, changed->text.view());
    remeasure(context, rows);
    // The old offset belonged to the previous set of rows, so a new query starts at the top.
    context.context.scroll_offsets.push_back({viewport, 0, 0});
    context.context.redraw = true;
    return true;
  }
  if (payload.get<TextSubmitted>()) {
    // With no row hovered the submit is consumed, so the owner does not receive a text message
    // from inside the select.
    if (!m.hovered || *m.hovered >= m.visible.size()) return true;
    choice = m.visible[*m.hovered];
  } else if (ItemChosen* item = payload.get<ItemChosen>()) {
    // This is already an option index, since the list looks its row up in `visible` before
    // posting.
    choice = item->index;
  } else {
    return false;
  }
  // The choice travels on to the owner in place of the incoming message.
  payload = take_choice(*choice, context);
  return false;
}

Size Select::measure(bool, float, TextMeasure& measure) {
  const float keys = std::ceil(widest(*model, 12, true, measure));
  const float labels = widest(*model, compact ? 12.0f : 14.0f, false, measure);
  // Sized for the widest label and key of all options, so it stays the same whichever is chosen.
  // Keys of 30 and labels of 100.5 give 48 + 100.5 + 52, rounded up to 201; anything under 168
  // becomes 168.
  return {std::ceil(std::max((keys > 0 ? keys + 18 : 0) + labels + 52, 168.0f)), compact ? 28.0f : 32.0f};
}

// Clears the open flag when the layer closes, even if Select::close was not what closed it.
// Otherwise the select would keep sending its next events to open_event.
bool SelectPanel::event(const WidgetEvent& e, NodeContext& context) {
  if (e.kind != WidgetEventKind::LayerClosed) return false;
  model_->open = false;
  context.context.redraw = true;
  return true;
}

bool SelectOptionList::event(const WidgetEvent& e, NodeContext& context) {
  SelectModel& m = *model_;
  const auto row_at = [&](float x, float y) -> std::optional<size_t> {
    const Rect& r = context.rect;
    // The right and bottom edges are outside. Testing the bounds first also keeps a negative row
    // from being converted to an unsigned number.
    if (x < r.x || x >= r.right() || y < r.y || y >= r.bottom()) return std::nullopt;
    const size_t row = static_cast<size_t>(std::floor((y - r.y) / kRow));
    if (row >= m.visible.size()) return std::nullopt;
    return row;
  };
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      if (e.button == 0) {
        // Keeps the hover from before the press, to be put back if the release falls outside the
        // rows or the capture is lost.
        saved_hover = m.hovered;
        if (const auto row = row_at(e.x, e.y)) m.hovered = *row;
        context.context.redraw = true;
      }
      return true;
    case WidgetEventKind::PointerMove:
      if (const auto row = row_at(e.x, e.y); row && m.hovered != row) {
        m.hovered = *row;
        context.context.redraw = true;
      }
      return true;
    case WidgetEventKind::PointerUp:
      // A release that no press here began chooses nothing.
      if (!saved_hover) return true;
      if (const auto row = row_at(e.x, e.y)) {
        post(context, Payload::of(ItemChosen{m.visible[*row]}));
      } else {
        m.hovered = *saved_hover;
      }
      saved_hover.reset();
      return true;
    case WidgetEventKind::CaptureLost:
      if (saved_hover) m.hovered = *saved_hover;
      saved_hover.reset();
      context.context.redraw = true;
      return true;
    case WidgetEventKind::Click:
      return true;
    default:
      return false;
  }
}

bool SelectOptionList::tick(MonoInstant, NodeContext& context) {
  // Taking the step out as it is read makes one key press move one page, even if more ticks
  // follow.
  const std::optional<int> step = std::exchange(pending_step, std::nullopt);
  SelectModel& m = *model_;
  if (!step || m.visible.empty()) return false;
  std::vector<PageRow> extents;
  extents.reserve(m.visible.size());
  for (size_t i = 0; i < m.visible.size(); ++i) extents.push_back({i, float(i) * kRow, float(i + 1) * kRow});
  // Brings the visible area into the rows' coordinates, where row 0 starts at 0: a list at y -60
  // with its visible part at y 40 gives a top of 100.
  const float top = context.visible.y - context.rect.y;
  const PageStep target = page_step_row(extents, current_position(m), *step, top, top + context.visible.height);
  if (target.found) {
    m.hovered = static_cast<size_t>(target.id);
    context.context.scroll_into_view.push_back({context.node, row_view(target.id)});
    context.context.redraw = true;
  }
  return false;
}

Size SelectOptionList::measure(bool has_width, float width, TextMeasure&) {
  return {has_width ? width : 0, float(model_->visible.size()) * kRow};
}

}  // namespace velk::kit
