/*
 * Turns the command table and the shortcuts in force into a help panel, data first and nodes
 * second. help_view gathers the rows by group and wraps them; build_help_overlay then estimates
 * each group's height from that wrapping, shares the groups out over the columns and adds the
 * nodes. help_overlay_panel wraps around it: it styles the panel's root beforehand and measures
 * the result afterwards. The chip nodes are recorded in HelpPanel::keycaps, and light_help_keycaps
 * later goes through that list to light keys in place, without a rebuild.
 */
#include "app/ui/viewer/overlay/help_overlay.h"

#include <algorithm>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "kit/core/key_chord.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/chips.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::app {

using kit::NodeId;

namespace help_overlay_detail {

std::string text(AppMsg m) { return std::string(app_msg_text(m)); }

std::vector<kit::KeyCaps> caps_of(const std::vector<ShortcutText>& texts) {
  std::vector<kit::KeyCaps> out;
  for (const ShortcutText& t : texts) out.push_back(kit::KeyCaps{t.parts, t.press_twice});
  return out;
}

// Each inner list is one chord, and its strings are that chord's keycaps: {{"→"}, {"Shift",
// "PageDown"}} gives two chords, the second with two keycaps. The texts are fixed here and do not
// follow the user's bindings.
HelpRow fixed_row(std::vector<std::vector<std::string>> chords, AppMsg label) {
  HelpRow row;
  for (auto& c : chords) row.chords.push_back(chord_from_texts(std::move(c)));
  row.label = text(label);
  return row;
}

// Takes the first part of a sample chord as key_chord_parts spells it, so the hand-made zoom row
// names the modifier the way the bound shortcuts do. "Ctrl" stands in when no parts come back.
std::string ctrl_name() {
  const std::vector<std::string> parts = kit::key_chord_parts(kit::KeyChord{0x41, true, false, false, false});
  return parts.empty() ? std::string("Ctrl") : parts.front();
}

}  // namespace help_overlay_detail

// Greedy: the longest prefix before a blank that fits, each time.
std::vector<std::string> wrap_help_label(kit::TextMeasure& measure, const std::string& label, float width) {
  const kit::FontSpec font{.size = 14};
  std::vector<std::string> lines;
  std::string_view rest = label;
  // Each round cuts one line off the front. For "Go to page", if "Go to" fits and the whole does
  // not, the first line is "Go to" and the rest becomes "page".
  while (!rest.empty() && measure.text_width(rest, font) > width) {
    size_t cut = std::string_view::npos;
    // Tries the prefix before each blank in turn and remembers the last one that fits; the first
    // one too wide ends the search.
    for (size_t i = rest.find(' '); i != std::string_view::npos; i = rest.find(' ', i + 1)) {
      if (measure.text_width(rest.substr(0, i), font) > width) break;
      cut = i;
    }
    // Without a usable blank the loop has to stop: npos + 1 wraps to 0, so nothing would be
    // removed and the loop would not end. A cut at 0 would only produce an empty line.
    if (cut == std::string_view::npos || cut == 0) break;
    lines.emplace_back(rest.substr(0, cut));
    // Drops the blank along with the prefix, so the next line starts at what follows it.
    rest.remove_prefix(cut + 1);
  }
  // Runs for an empty label too, so the result has at least one line and a row's label height is
  // not zero.
  lines.emplace_back(rest);
  return lines;
}

namespace help_overlay_detail {

// The chords are wrapped first because the label gets what their widest line leaves over. The 16
// is the row's gap in build_help_overlay: chips 100 wide leave 329.33 - 100 - 16 = 213.33 for the
// label.
void wrap_row(kit::TextMeasure& measure, HelpRow& row) {
  const std::vector<kit::ChipRow> lines = kit::layout_chip_rows(measure, row.chords, true, kHelpChordWidth);
  float widest = 0;
  for (const kit::ChipRow& l : lines) widest = std::max(widest, l.width);
  row.chord_lines = lines.size();
  row.label_lines = wrap_help_label(measure, row.label, kHelpColumnWidth - widest - 16);
}

// One part with the prefix is enough to mark the whole chord; light_help_keycaps uses this to keep
// mouse chords from counting as key rows.
bool mouse_chord(const kit::KeyCaps& caps) {
  return std::any_of(caps.parts.begin(), caps.parts.end(), [](const std::string& p) { return p.starts_with("mouse:"); });
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

kit::Label label(std::string s, float size, float line_height, bool semibold, uint64_t line_limit) {
  kit::Label l;
  l.text = std::move(s);
  l.font = kit::FontSpec{.size = size, .weight = uint8_t(semibold ? 1 : 0)};
  l.line_height = line_height;
  l.line_limit = line_limit;
  return l;
}

NodeId box(kit::UiWindow& window, NodeId parent, kit::ContainerLayout layout) {
  const NodeId id = kit::add_fit_child(window, parent).id;
  kit::node_at(window.tree, id).layout = layout;
  return id;
}

}  // namespace help_overlay_detail

// Groups stand in the order in which their titles first appear, so the order of the calls in
// help_view is the order on screen. Titles are translated texts: two messages with the same
// wording share one group.
void help_add_row(HelpSheet& sheet, std::string_view title, HelpRow row) {
  auto it = std::find_if(sheet.begin(), sheet.end(), [&](const HelpGroup& g) { return g.title == title; });
  if (it == sheet.end()) {
    sheet.push_back(HelpGroup{std::string(title), {}});
    // push_back may have moved the elements, so the iterator is taken again.
    it = sheet.end() - 1;
  }
  it->rows.push_back(std::move(row));
}

kit::KeyCaps chord_from_texts(std::vector<std::string> texts) { return kit::KeyCaps{std::move(texts), false}; }

// The order of the steps sets the order of the groups: the webtoon rows come first, then the
// command table, then the rows written by hand, which join a table group where the title is the
// same. Wrapping comes last, over the finished sheet, and must happen before help_group_height,
// which reads the line counts.
HelpSheet help_view(kit::TextMeasure& measure, bool webtoon) {
  HelpSheet sheet;
  if (webtoon) {
    const std::string title = help_overlay_detail::text(AppMsg::HelpWebtoon),
                      wheel = help_overlay_detail::text(AppMsg::CommandMouseWheel);
    help_add_row(sheet, title, help_overlay_detail::fixed_row({{"↓"}, {"↑"}, {wheel}}, AppMsg::CommandScrollLittle));
    help_add_row(sheet, title,
                 help_overlay_detail::fixed_row({{"PageDown"}, {"Space"}, {"PageUp"}, {"Backspace"}},
                                                AppMsg::CommandOneScreenTimeSlight));
    help_add_row(sheet, title,
                 help_overlay_detail::fixed_row({{"→"}, {"Shift", "PageDown"}}, AppMsg::CommandTopNextPage));
    help_add_row(sheet, title,
                 help_overlay_detail::fixed_row({{"←"}, {"Shift", "PageUp"}}, AppMsg::CommandTopPreviousPage));
    help_add_row(sheet, title, help_overlay_detail::fixed_row({{"Home"}, {"End"}}, AppMsg::CommandTopBottomBookBeyond));
  }
  for (const CommandInfo& info : COMMANDS) {
    if (!info.available || !info.in_palette || info.command == CommandId::Help) continue;
    std::vector<ShortcutText> texts = command_shortcut_texts(info.command);
    // A command without a shortcut gets no row, and a group whose commands all lack one is not
    // created by this loop.
    if (texts.empty()) continue;
    HelpRow row;
    row.chords = help_overlay_detail::caps_of(texts);
    row.label = std::string(app_msg_text(info.label));
    help_add_row(sheet, app_msg_text(info.group), std::move(row));
  }
  const std::string turning = help_overlay_detail::text(AppMsg::CommandTurning),
                    window = help_overlay_detail::text(AppMsg::CommandWindow);
  HelpRow next;
  next.chords = help_overlay_detail::caps_of(help_shortcut_rows(
      CommandId::PanRight, CommandId::PanDown, help_overlay_detail::text(AppMsg::CommandMouseWheelDown)));
  next.label = help_overlay_detail::text(AppMsg::CommandScrollZoomedImageNext);
  help_add_row(sheet, turning, std::move(next));
  HelpRow previous;
  previous.chords = help_overlay_detail::caps_of(
      help_shortcut_rows(CommandId::PanLeft, CommandId::PanUp, help_overlay_detail::text(AppMsg::CommandMouseWheelUp)));
  previous.label = help_overlay_detail::text(AppMsg::CommandScrollZoomedImagePrevious);
  help_add_row(sheet, turning, std::move(previous));
  // Modifier and wheel sit in the same inner list, so they form one chord of two keycaps, unlike
  // the separate alternatives in the webtoon rows.
  help_add_row(sheet, help_overlay_detail::text(AppMsg::CommandZoom),
               help_overlay_detail::fixed_row(
                   {{help_overlay_detail::ctrl_name(), help_overlay_detail::text(AppMsg::CommandMouseWheel)}},
                   AppMsg::CommandZoomAroundMousePosition));
  help_add_row(sheet, window, help_overlay_detail::fixed_row({{"Esc"}}, AppMsg::CommandExitFullScreenClose));
  HelpRow palette;
  palette.chords = help_overlay_detail::caps_of(command_shortcut_texts(CommandId::Palette));
  palette.label = help_overlay_detail::text(AppMsg::CommandCommandPalette);
  help_add_row(sheet, window, std::move(palette));
  for (HelpGroup& g : sheet)
    for (HelpRow& r : g.rows) help_overlay_detail::wrap_row(measure, r);
  return sheet;
}

// Estimates from line counts, since the columns are chosen before any node exists. The 20 is the
// label's line height and the 12 the row's top and bottom padding in build_help_overlay. A row
// with two chord lines and one label line counts max(2 x 22 + 4 - 1, 20) + 12 = 59, so a group
// holding just that row is 81 high.
float help_group_height(const HelpGroup& group) {
  float h = 22;
  for (const HelpRow& r : group.rows) {
    // At least one chord line is assumed, as zero lines would make the gap term negative.
    const float c = float(std::max<size_t>(r.chord_lines, 1)), l = float(r.label_lines.size());
    h += std::max(c * 22 + (c - 1) * 4 - 1, l * 20) + 12;
  }
  return h;
}

// Fills the columns from left to right and keeps the groups in order. A group opens a new column
// when its middle would lie below the average column height. With heights 100, 100, 100 and n = 2
// the target is (300 + 36) / 2 = 168; the second group's middle is at 100 + 18 + 50 = 168, which
// is not past the target, so it stays, and the third opens column two.
std::vector<std::vector<size_t>> balance_help_columns(std::span<const float> heights, size_t n) {
  n = std::max<size_t>(n, 1);
  float total = 0;
  for (float h : heights) total += h;
  // The gaps between all groups count towards the average. The empty case is split off because
  // size() - 1 would wrap around for an unsigned zero.
  const float target = (total + kHelpGroupGap * float(heights.empty() ? 0 : heights.size() - 1)) / float(n);
  std::vector<std::vector<size_t>> columns(1);
  float y = 0;
  for (size_t i = 0; i < heights.size(); ++i) {
    const float h = heights[i];
    std::vector<size_t>& current = columns.back();
    // Once n columns exist, the last one takes all that remains, however high it grows. A column
    // gets a group before another is opened, so no heights at all give one empty column.
    if (!current.empty() && columns.size() < n && target < y + kHelpGroupGap + h / 2) {
      // This can move the inner vectors, so `current` must not be used after it.
      columns.push_back({i});
      y = h;
    } else {
      // The gap applies only below an earlier group, so emptiness has to be read before the index
      // is pushed.
      y += h + (current.empty() ? 0 : kHelpGroupGap);
      current.push_back(i);
    }
  }
  return columns;
}

// The 48 is the container's left and right padding of 24 each. Two columns give 2 x 329.33 + 32 +
// 48 = 738.67 and three give 1100, the same widths at which help_fit changes the column count;
// keep the two in step.
float help_panel_width(size_t n) {
  n = std::max<size_t>(n, 1);
  return float(n) * kHelpColumnWidth + float(n - 1) * kHelpColumnGap + 48;
}

HelpPanel help_overlay_panel(kit::UiWindow& window, NodeId parent, kit::TextMeasure& measure, bool webtoon,
                             size_t columns, bool scroll, float scroll_height) {
  const NodeId root = kit::add_widget_child(window, parent, kit::HelpCard{}).id;
  kit::UiNode& node = kit::node_at(window.tree, root);
  node.layout = kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column};
  node.style = kit::NodeStyle{.width = {kit::SizeKind::Fixed, help_panel_width(columns)},
                              .max_size = {kit::kUnbounded, 100000}};
  kit::mark_node_dirty(window.tree, root);
  HelpPanel panel = build_help_overlay(window, root, measure, webtoon, columns, scroll, scroll_height);
  // Measured only now, because the height comes from the children just added. The header is then
  // measured on its own at the resulting width, since it can wrap onto more lines in a narrow
  // panel; fill_help subtracts that height to size the scroll view.
  panel.size = kit::measure_node(window.tree, root, measure);
  const kit::UiNode& header = kit::node_at(window.tree, panel.header);
  panel.header_height =
      kit::measure_styled(window.tree, panel.header, header.style.value_or(kit::NodeStyle{}), true, panel.size.width,
                          measure)
          .height;
  return panel;
}

// Expects `root` to stack its children in a column, as help_overlay_panel sets it up, because
// header, divider and columns are added as plain siblings.
HelpPanel build_help_overlay(kit::UiWindow& window, NodeId root, kit::TextMeasure& measure, bool webtoon,
                             size_t columns, bool scroll, float scroll_height) {
  HelpPanel out;
  out.panel = root;
  kit::UiTree& tree = window.tree;
  // Header: the title, the close hint, a spacer and the palette hint.
  out.header = help_overlay_detail::box(window, root,
                                        kit::ContainerLayout{.padding = {24, 14, 24, 14},
                                                             .gap = 14,
                                                             .line_gap = 6,
                                                             .align_items = kit::Align::Center,
                                                             .direction = kit::Direction::Row,
                                                             .wrap = true});
  kit::node_style_size(kit::add_label_child(window, out.header,
                                            help_overlay_detail::label(help_overlay_detail::text(AppMsg::HelpShortcuts),
                                                                       20, 0, true, 1)),
                       {kit::SizeKind::Fit, 0}, {kit::SizeKind::Fit, 0});
  kit::ChordStrip close;
  close.parts = {kit::ChordKey{"/"}, kit::ChordText{help_overlay_detail::text(AppMsg::HelpAgain)}, kit::ChordKey{"Esc"},
                 kit::ChordText{help_overlay_detail::text(AppMsg::HelpClose)}};
  kit::add_widget_child(window, out.header, std::move(close));
  // The empty child takes the width left over and so pushes the palette hint to the far end.
  kit::node_fill_width_weight(kit::add_fit_child(window, out.header), 1, kit::SizeKind::Fixed);
  kit::ChordStrip palette;
  palette.parts.push_back(kit::ChordText{help_overlay_detail::text(AppMsg::HelpAllCommandsCommandPalette)});
  // Only the first shortcut is shown; with none bound, the hint remains as text without keycaps.
  const std::vector<ShortcutText> palette_keys = command_shortcut_texts(CommandId::Palette);
  if (!palette_keys.empty())
    palette.parts.push_back(kit::KeyCaps{palette_keys.front().parts, palette_keys.front().press_twice});
  kit::add_widget_child(window, out.header, std::move(palette));
  // Divider.
  kit::node_style_fill_fixed(kit::add_widget_child(window, root, kit::RuleLine{}));
  // Columns, balanced by estimated height.
  NodeId holder = root;
  // Just the columns go into the scroll view, so the header and divider stay in sight. From here
  // on the code adds to `holder` and need not know which case applies.
  if (scroll) {
    const NodeId view = kit::add_styled_scroll_view(
        tree, root, kit::NodeStyle{.width = {kit::SizeKind::Fill, 1}, .height = {kit::SizeKind::Fixed, scroll_height}});
    out.scroll = view;
    holder = kit::scroll_view_viewport(tree, view);
  }
  const NodeId container = help_overlay_detail::box(window, holder,
                                                    kit::ContainerLayout{.padding = {24, 14, 24, 14},
                                                                         .gap = kHelpColumnGap,
                                                                         .align_items = kit::Align::Start,
                                                                         .direction = kit::Direction::Row});
  const HelpSheet sheet = help_view(measure, webtoon);
  std::vector<float> heights;
  for (const HelpGroup& g : sheet) heights.push_back(help_group_height(g));
  for (const std::vector<size_t>& column : balance_help_columns(heights, columns)) {
    const NodeId col = help_overlay_detail::box(
        window, container,
        kit::ContainerLayout{
            .gap = kHelpGroupGap, .align_items = kit::Align::Stretch, .direction = kit::Direction::Column});
    // wrap_row broke the labels for exactly this width; another value here would no longer match
    // the line breaks.
    kit::node_style_size(kit::NodeRef{window, col}, {kit::SizeKind::Fixed, kHelpColumnWidth}, {kit::SizeKind::Fit, 0});
    for (size_t gi : column) {
      const HelpGroup& g = sheet[gi];
      const NodeId group = help_overlay_detail::box(
          window, col, kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column});
      kit::node_style_size(kit::add_label_child(window, group, help_overlay_detail::label(g.title, 14, 20, true, 1)),
                           {kit::SizeKind::Fit, 0}, {kit::SizeKind::Fit, 0});
      for (const HelpRow& r : g.rows) {
        const NodeId row = help_overlay_detail::box(window, group,
                                                    kit::ContainerLayout{.padding = {0, 6, 0, 6},
                                                                         .gap = 16,
                                                                         .align_items = kit::Align::Start,
                                                                         .direction = kit::Direction::Row});
        kit::node_fill_width_weight(
            kit::add_label_child(
                window, row, help_overlay_detail::label(help_overlay_detail::joined(r.label_lines), 14, 20, false, 0)),
            1, kit::SizeKind::Fit);
        kit::ChordChips chips;
        chips.chords = r.chords;
        // Wrapping and maximum width repeat what wrap_row gave layout_chip_rows; if they differ,
        // the estimated chord lines and the room for the label no longer fit the drawn chips.
        chips.wrap = true;
        chips.max_width = kHelpChordWidth;
        out.keycaps.push_back(kit::add_widget_child(window, row, std::move(chips)).id);
      }
    }
  }
  return out;
}

// Copies each chip widget's chords and current lights into ShortcutRows, lets
// highlight_shortcut_rows work on them and writes the lights back only when they changed.
bool light_help_keycaps(kit::UiWindow& window, const HelpPanel& panel, const HeldChord& chord) {
  kit::UiTree& tree = window.tree;
  std::optional<kit::NodeId> first_match;
  for (kit::NodeId id : panel.keycaps) {
    // The ids outlive their nodes when the panel is removed, so each is checked before use, and
    // the widget's type is checked before the cast.
    if (!kit::node_live(tree, id)) continue;
    kit::Widget* widget = kit::node_at(tree, id).widget.get();
    if (!widget || widget->type_id() != kit::type_id_of<kit::ChordChips>()) continue;
    auto* chips = static_cast<kit::ChordChips*>(widget);
    std::vector<ShortcutRow> rows;
    for (const kit::KeyCaps& c : chips->chords) {
      ShortcutRow row;
      row.caps = c.parts;
      row.key_row = !c.twice && !help_overlay_detail::mouse_chord(c);
      // rows.size() is the index of this chord, since its row is pushed afterwards. Stored lights
      // are taken over only if they have one entry for each chord.
      if (chips->held && chips->held->size() == chips->chords.size()) row.lit = (*chips->held)[rows.size()];
      rows.push_back(std::move(row));
    }
    const HighlightChange change = highlight_shortcut_rows(rows, chord);
    // Recorded before the unchanged case is skipped, so a chord whose keycaps are already lit
    // still counts as matched and is scrolled to.
    if (change.matched && !first_match) first_match = id;
    if (!change.changed) continue;
    std::vector<std::vector<bool>> held;
    // A row without flags becomes all false, so `held` has a flag for each keycap.
    for (ShortcutRow& r : rows) held.push_back(r.lit.empty() ? std::vector<bool>(r.caps.size(), false) : r.lit);
    chips->held = std::move(held);
    // viewer_light_help_rows reads this flag to decide on a redraw.
    tree.needs_paint = 1;
  }
  if (first_match && panel.scroll) {
    const kit::UiNode& node = kit::node_at(tree, *first_match);
    kit::scroll_into_view(tree, *first_match, kit::Rect{0, 0, node.rect.width, node.rect.height}, 14);
  }
  return first_match.has_value();
}

}  // namespace velk::app
