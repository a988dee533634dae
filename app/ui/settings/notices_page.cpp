/*
 * Turns a compressed notices document into a searchable list with a detail column that shows the
 * selected row's text. The bytes are decompressed, checked as UTF-8, parsed and flattened into
 * rows and texts, where each row holds an index into the texts, so several rows can share one. The
 * page state in `w.notices` is filled once per opening; after that the search and click handlers
 * change only the query and the selection, then rebuild or patch the nodes. Rows are identified by
 * their index in `NoticesPage::rows`, not by their place in the filtered list. The builders and
 * handlers return early without page state, so it must be in place before the first build.
 */
#include "app/ui/settings/notices_page.h"

#include <lzma.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <utility>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_model.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/jsonc.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/ui/button_frame.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/paint_rules.h"
#include "kit/ui/widgets/scroll.h"
#include "kit/ui/widgets/text_input.h"
#include "kit/ui/widgets/text_view.h"

namespace velk::app {
namespace notices_page_detail {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;
using page_parts::set_style;
using page_parts::text_of;

// xz -9e writes a 64 MiB dictionary, which the decoder needs 65 MiB for.
constexpr uint64_t kDecoderMemoryLimit = uint64_t{96} << 20;
// The memory limit covers only the decoder's own state, so the output that piles up in a string
// needs this separate cap.
constexpr size_t kMaxDocumentBytes = size_t{16} << 20;

constexpr float kTextSize = 12, kTextLineHeight = 18;
constexpr kit::FontSpec kTextFont{.size = kTextSize, .role = kit::FontRole::Monospace};
constexpr std::array<float, 4> kTextPadding{20, 16, 20, 16};

// The list column asks for weight 2 and the detail for 3, but the column is also held between 200
// and 300 wide.
constexpr SizeSpec fill(float weight = 1) { return {SizeKind::Fill, weight}; }
constexpr SizeSpec fit() { return {SizeKind::Fit, 0}; }
constexpr SizeSpec fixed(float v) { return {SizeKind::Fixed, v}; }

Err<NoticesError> failure(NoticesStep step, std::string detail) { return Err(NoticesError{step, std::move(detail)}); }

// The answers are phrases without a capital or full stop, because `NoticesError::text` puts the
// step and a colon before them.
std::string lzma_problem(lzma_ret code) {
  switch (code) {
    case LZMA_FORMAT_ERROR: return "not an XZ stream";
    case LZMA_DATA_ERROR: return "the stream is damaged";
    case LZMA_BUF_ERROR: return "the data ends inside the stream";
    case LZMA_MEMLIMIT_ERROR: return "the stream needs more memory than allowed";
    case LZMA_MEM_ERROR: return "out of memory";
    case LZMA_OPTIONS_ERROR: return "the stream uses options this reader lacks";
    case LZMA_NO_CHECK: return "the stream has no integrity check";
    default: return "liblzma answered " + std::to_string(static_cast<int>(code));
  }
}

// A missing key and a value that isn't a string both read as an empty string, so one odd element
// can't stop the whole document from opening.
std::string string_member(const kit::JsoncNode& object, std::string_view key) {
  const kit::JsoncNode* node = kit::jsonc_node_get(object, key);
  const std::string* s = node ? node->as_string() : nullptr;
  return s ? *s : std::string();
}

// The pointer is borrowed from the parsed document and must not outlive it. Null means that the
// key is missing or holds something other than an array.
const kit::JsoncNode::Array* array_member(const kit::JsoncNode& object, std::string_view key) {
  const kit::JsoncNode* node = kit::jsonc_node_get(object, key);
  return node ? node->as_array() : nullptr;
}

kit::NodeStyle style_of(SizeSpec width, SizeSpec height) { return kit::NodeStyle{.width = width, .height = height}; }

NodeId add_text(SettingsWindow& w, NodeId parent, std::string text, kit::FontSpec font, float line_height,
                kit::LabelColor color, kit::NodeStyle style) {
  kit::Label label;
  label.text = std::move(text);
  label.font = font;
  label.line_height = line_height;
  label.color = static_cast<uint8_t>(color);
  const NodeId id = kit::add_label_child(w.ui, parent, std::move(label)).id;
  set_style(w.ui.tree, id, style);
  return id;
}

void remove_children(SettingsWindow& w, NodeId parent) {
  // A copy of the ids, because removing a child changes the parent's own list during the loop. The
  // liveness test skips an id that is already gone when its turn comes.
  const std::vector<NodeId> children = kit::node_at(w.ui.tree, parent).children;
  for (const NodeId child : children)
    if (kit::node_live(w.ui.tree, child)) kit::remove_ui_node(w.ui, child);
}

// Forgets the ids together with the nodes, so that a later copy click or search doesn't act on
// nodes that were removed. The caller must have checked `w.notices`.
void clear_detail(SettingsWindow& w) {
  NoticesPage& p = *w.notices;
  remove_children(w, p.detail);
  p.detail_shown = false;
  p.copy.reset();
  p.text_view.reset();
}

void scroll_list_to_top(SettingsWindow& w) {
  kit::set_scroll_offset(w.ui.tree, kit::scroll_view_viewport(w.ui.tree, w.notices->list_view), 0, 0);
}

// The selected row's node takes the focus when the keyboard enters the list.
void remember_selected_row(SettingsWindow& w) {
  NoticesPage& p = *w.notices;
  // Looks the node up in `built`, so this must run after the list is rebuilt. When the filter
  // hides the selected row the answer is empty, which also clears the id of a removed node.
  std::optional<NodeId> selected;
  for (const auto& [row, node] : p.built)
    if (row == p.selected) selected = node;
  kit::node_at(w.ui.tree, p.list).remembered_focus = selected;
}

}  // namespace notices_page_detail

std::string NoticesError::text() const {
  // Indexed by the value of `NoticesStep`, so the order must follow the enum. Step 3 with the
  // detail `no "licenses" array` reads as `reading the arrays: no "licenses" array`.
  static constexpr std::array<std::string_view, 4> kSteps = {"decompressing", "checking UTF-8", "parsing",
                                                             "reading the arrays"};
  return std::string(kSteps[static_cast<size_t>(step)]) + ": " + detail;
}

// Decodes through a 64 KiB buffer into a growing string. Success needs the end of the stream to be
// reached with no input left; an empty input fails as data that ends inside the stream.
Result<std::string, NoticesError> decompress_notices(std::span<const uint8_t> xz) {
  lzma_stream stream = LZMA_STREAM_INIT;
  // One stream (no LZMA_CONCATENATED); one without a check is refused.
  const lzma_ret started = lzma_stream_decoder(&stream, notices_page_detail::kDecoderMemoryLimit, LZMA_TELL_NO_CHECK);
  if (started != LZMA_OK)
    return notices_page_detail::failure(NoticesStep::Decompress, notices_page_detail::lzma_problem(started));
  // Made only once the decoder has started; from here on it frees the decoder's memory on every
  // return, including the error returns in the loop.
  const std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> ender(&stream, lzma_end);
  stream.next_in = xz.data();
  // The whole input is handed over at once, which is why each call below can already pass
  // LZMA_FINISH.
  stream.avail_in = xz.size();
  std::string out;
  std::array<uint8_t, 64 * 1024> chunk;
  for (;;) {
    // The buffer is offered afresh each round, so its size less `avail_out` is exactly what this
    // round wrote.
    stream.next_out = chunk.data();
    stream.avail_out = chunk.size();
    const lzma_ret code = lzma_code(&stream, LZMA_FINISH);
    // Appended before the code is looked at, because the round that reports the end of the stream
    // can also deliver the last bytes.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
    // Checked every round, so the string passes the cap by one chunk at most before the reading
    // stops. 256 full chunks make exactly 16 MiB and are accepted; one byte more is refused.
    if (out.size() > notices_page_detail::kMaxDocumentBytes)
      return notices_page_detail::failure(NoticesStep::Decompress, "the document is larger than 16 MiB");
    // The end of the stream is a success with a code other than LZMA_OK, so it has to be tested
    // before the general error test.
    if (code == LZMA_STREAM_END) break;
    if (code != LZMA_OK)
      return notices_page_detail::failure(NoticesStep::Decompress, notices_page_detail::lzma_problem(code));
  }
  // A second stream or padding after the first one counts as an error.
  if (stream.avail_in != 0) return notices_page_detail::failure(NoticesStep::Decompress, "bytes follow the stream");
  return out;
}

// Each step relies on the one before, and the first that fails gives the error its step. Only the
// three top-level arrays are required; below them missing members become empty strings, and
// entries of the wrong type in `packages` and `notices` are skipped.
Result<NoticesContent, NoticesError> read_notices_document(std::span<const uint8_t> xz) {
  Result<std::string, NoticesError> json = decompress_notices(xz);
  if (!json) return Err(std::move(json).error());
  if (!is_valid_utf8(*json)) return notices_page_detail::failure(NoticesStep::Utf8, "the document is not UTF-8");
  Result<kit::JsoncDocument, kit::JsoncError> parsed = kit::jsonc_parse(*json);
  // From here on the strings come from the parsed tree, so the raw text, which can be 16 MiB, is
  // released before the rows and texts are built.
  json->clear();
  json->shrink_to_fit();
  if (!parsed) return notices_page_detail::failure(NoticesStep::Parse, parsed.error().text());
  if (!parsed->root) return notices_page_detail::failure(NoticesStep::Parse, "the document is empty");
  const kit::JsoncNode& root = *parsed->root;
  const kit::JsoncNode::Array* notices = notices_page_detail::array_member(root, "notices");
  const kit::JsoncNode::Array* components = notices_page_detail::array_member(root, "components");
  const kit::JsoncNode::Array* licenses = notices_page_detail::array_member(root, "licenses");
  for (const auto& [array, name] : {std::pair{notices, "notices"}, std::pair{components, "components"},
                                    std::pair{licenses, "licenses"}}) {
    // The arrays are tested in the order listed, so a document that lacks several is reported by
    // the first of them.
    if (!array) return notices_page_detail::failure(NoticesStep::Arrays, std::string("no \"") + name + "\" array");
  }

  NoticesContent out;
  std::vector<NoticeRow> rows;
  for (const kit::JsoncNode& component : *components) {
    // The text index is the size of `texts` before the push below, so it points at the text about
    // to be added: with two texts stored, the new row gets 2. Nothing may be pushed in between.
    NoticeRow row{notices_page_detail::string_member(component, "name"),
                  notices_page_detail::string_member(component, "license"),
                  {},
                  out.texts.size()};
    // Built after the row, from its own fields: the name "Foo" with the licence "MIT" gives the
    // key "foo mit".
    row.key = lowercase_utf8(row.name + " " + row.license);
    out.texts.push_back(notices_page_detail::string_member(component, "text"));
    rows.push_back(std::move(row));
  }
  for (const kit::JsoncNode& license : *licenses) {
    const std::string id = notices_page_detail::string_member(license, "id");
    const std::string full_name = notices_page_detail::string_member(license, "name");
    const size_t text = out.texts.size();
    // Stored once per licence and shared by its packages: three packages under one licence make
    // three rows with the same `text` index. A licence without packages still stores its text,
    // which no row then refers to.
    out.texts.push_back(notices_page_detail::string_member(license, "text"));
    const kit::JsoncNode::Array* packages = notices_page_detail::array_member(license, "packages");
    if (!packages) continue;
    for (const kit::JsoncNode& package : *packages) {
      const std::string* name = package.as_string();
      if (!name) continue;
      // The licence's full name goes into the key only, so a search for it finds the package
      // although the row shows just the id.
      rows.push_back(NoticeRow{*name, id, lowercase_utf8(*name + " " + id + " " + full_name), text});
    }
  }

  // By lower-cased name, then by licence, both in byte order.
  std::vector<std::string> lower(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) lower[i] = lowercase_utf8(rows[i].name);
  // Indices are sorted instead of rows, so `lower[i]` and `rows[i]` keep belonging together while
  // the comparison reads both.
  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Names that differ only in case compare equal here and fall through to the licence. Where that
  // is equal too, the stable sort keeps the order of reading: components before packages.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (lower[a] != lower[b]) return lower[a] < lower[b];
    return rows[a].license < rows[b].license;
  });

  std::string joined;
  for (const kit::JsoncNode& notice : *notices) {
    const std::string* s = notice.as_string();
    if (!s) continue;
    // Tests the joined text rather than a counter, so skipped or empty entries at the start leave
    // no blank lines there. "A" and "B" become "A", an empty line and "B".
    if (!joined.empty()) joined += "\n\n";
    joined += *s;
  }
  // Made after all the other texts, so its index is the last one, and its text must be the next
  // one pushed.
  NoticeRow legal{page_parts::text_of(AppMsg::SettingsNoticesLegal),
                  page_parts::text_of(AppMsg::SettingsNoticesLegalDesc),
                  {},
                  out.texts.size()};
  // The fixed word finds this row in every display language.
  legal.key = lowercase_utf8(legal.name + " " + legal.license + " notices");
  out.texts.push_back(std::move(joined));
  out.rows.reserve(rows.size() + 1);
  // Placed ahead of the sorted rows and outside the sort, because a new page starts with
  // `selected` at 0 and so opens on this row.
  out.rows.push_back(std::move(legal));
  // `order` holds each index once, so no row is moved from twice.
  for (const size_t i : order) out.rows.push_back(std::move(rows[i]));
  return out;
}

// A plain substring search that does no folding of its own. Name and licence are joined by a space
// in the key, so "o m" matches "foo mit" across the two.
std::vector<size_t> filter_notice_rows(std::span<const NoticeRow> rows, std::string_view query) {
  std::vector<size_t> out;
  for (size_t i = 0; i < rows.size(); ++i)
    if (query.empty() || rows[i].key.find(query) != std::string::npos) out.push_back(i);
  return out;
}

// The text "a", two line breaks, "b" and a final line break gives three lines: "a", an empty one
// and "b". An empty text gives none.
std::vector<std::string> notice_text_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Without a further line break `find` answers npos, which the minimum turns into the end of
    // the text.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view piece = text.substr(start, end - start);
    // Only a carriage return directly before a line break is dropped; one at the very end of the
    // text stays.
    if (end < text.size() && !piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    std::string line;
    line.reserve(piece.size());
    for (const char c : piece) {
      if (c == '\t') {
        // A fixed four spaces, whatever the column, so tabs don't align to tab stops.
        line += "    ";
      } else {
        line += c;
      }
    }
    lines.push_back(std::move(line));
    // Steps over the line break. After a last line without one, `start` is one past the size,
    // which ends the loop as well.
    start = end + 1;
  }
  return lines;
}

// Selection takes precedence over hover, so a selected row looks the same with the pointer on it.
// The focus outline is drawn last, on top of the fills and text.
void NoticeListRow::paint(kit::DrawContext& context, const kit::Rect& r, const kit::PaintState& state) {
  const kit::ThemeColors& t = kit::theme_colors();
  if (selected) {
    kit::fill(context, r, 8, t[kit::ThemeRole::HoverBg]);
    // Inset by 8 at the top and bottom: a row 52 high gets a bar 36 high. The maximum keeps the
    // height from going negative in a row lower than 16.
    kit::fill(context, {r.x + 8, r.y + 8, 3, std::max(r.height - 16, 0.0f)}, 1.5f,
              state.disabled ? t[kit::ThemeRole::FillDisabled] : t[kit::ThemeRole::Accent]);
  } else if (state.hovered) {
    kit::fill(context, r, 8, kit::faded(t[kit::ThemeRole::HoverBg], 0.5f));
  }
  // 44 is the 22 left free on each side; `measure` adds the same 44, so the two must change
  // together.
  const float width = std::max(r.width - 44, 0.0f);
  const kit::ThemeColor main = kit::text_in_state(t, kit::ThemeRole::Text, state);
  const kit::ThemeColor muted = kit::text_in_state(t, kit::ThemeRole::TextSecondary, state);
  kit::draw_text({.text = name, .line_limit = 1, .line_height = 20, .font = {.size = 14}}, context,
                 {r.x + 22, r.y + 8, width, 20}, main.color, main.alpha);
  kit::draw_text({.text = license, .line_limit = 1, .line_height = 16, .font = {.size = 12}}, context,
                 {r.x + 22, r.y + 28, width, 16}, muted.color, muted.alpha);
  if (state.focus_ring) kit::draw_focus_outline(context, r, 11);
}

// `click_rule` decides what counts as a click; the row then posts `kit::Clicked`, which
// `build_notice_list` subscribes to for each row.
bool NoticeListRow::event(const kit::WidgetEvent& event, kit::NodeContext& context) {
  return kit::click_rule(event, context, [&] { kit::post_clicked(context); });
}

// Ignores the width offered and asks for the wider of the two lines. The height is what `paint`
// uses: 8 above, 20 for the name, 16 for the licence and 8 below. Rounding up keeps a fractional
// width from cutting the text: 100.2 gives 101 + 44 = 145.
kit::Size NoticeListRow::measure(bool, float, kit::TextMeasure& measure) {
  const float text = std::max(measure.text_width(name, {.size = 14}), measure.text_width(license, {.size = 12}));
  return {std::ceil(text) + 44, 52};
}

bool open_notices_page(SettingsWindow& w, std::span<const uint8_t> document) {
  // Read completely before any node is made, so a document that fails leaves the window as it was.
  Result<NoticesContent, NoticesError> content = read_notices_document(document);
  if (!content) {
    log_event(LogLevel::Warning, LogCategory::Settings, "couldn't open the licence notices: " + content.error().text());
    return false;
  }
  const SubpageNodes frame =
      open_settings_subpage(w, AppMsg::SettingsSectionAbout, page_parts::text_of(AppMsg::SettingsNotices),
                            page_parts::text_of(AppMsg::SettingsNoticesDesc));
  kit::UiTree& tree = w.ui.tree;
  // Both columns scroll on their own: the frame's scrolling content gives way.
  if (const std::optional<kit::NodeId> view = kit::node_at(tree, frame.content).parent)
    kit::set_node_visible(tree, *view, false);
  const kit::NodeId body = kit::add_styled_child(
      tree, frame.node, notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fill()));
  kit::node_at(tree, body).layout = kit::ContainerLayout{
      .padding = {32, 16, 32, 14}, .gap = 16, .align_items = kit::Align::Stretch, .direction = kit::Direction::Row};

  kit::NodeStyle column_style =
      notices_page_detail::style_of(notices_page_detail::fill(2), notices_page_detail::fill());
  column_style.min_size = {200, 0};
  column_style.max_size = {300, kit::kUnbounded};
  const kit::NodeId column = kit::add_styled_child(tree, body, column_style);
  kit::node_at(tree, column).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};
  kit::TextInput input = kit::text_input_new(page_parts::text_of(AppMsg::SettingsNoticesSearch));
  input.font_size = 14;
  const kit::NodeId search = kit::add_text_input(tree, column, kit::Rect{}, std::move(input));
  page_parts::set_style(
      tree, search,
      kit::NodeStyle{
          .width = notices_page_detail::fill(), .height = notices_page_detail::fixed(32), .margin = {10, 10, 10, 6}});
  // The handlers keep this raw pointer, so the window must stay at its address for as long as they
  // can be called.
  SettingsWindow* self = &w;
  kit::on_message<kit::TextChanged>(w.ui, search, [self](kit::UiWindow&, kit::NodeId, kit::TextChanged& m) {
    on_notices_search_changed(*self, m.text.view());
  });
  const kit::NodeId list_view = kit::add_styled_scroll_view(
      tree, column, notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fill()));
  const kit::NodeId list =
      kit::add_styled_child(tree, kit::scroll_view_viewport(tree, list_view),
                            notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
  kit::node_at(tree, list).layout =
      kit::ContainerLayout{.padding = {6, 4, 6, 6}, .gap = 2, .align_items = kit::Align::Stretch};
  const kit::NodeId detail = kit::add_styled_child(
      tree, body, notices_page_detail::style_of(notices_page_detail::fill(3), notices_page_detail::fill()));
  kit::node_at(tree, detail).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};

  // Starts from fresh state with an empty query and row 0 selected. Everything below up to the two
  // build calls must be filled in first, because they read the rows and the node ids from here.
  w.notices.emplace();
  NoticesPage& p = *w.notices;
  p.rows = std::move(content->rows);
  p.texts = std::move(content->texts);
  p.search = search;
  p.list_view = list_view;
  p.list = list;
  p.detail = detail;
  build_notice_list(w);
  show_notice_text(w);
  w.ui.focus_request = kit::EventContext::FocusRequest{search};
  w.host->invalidate();
  return true;
}

// Rebuilds the rows for the current query and selection. It neither changes the selection nor
// touches the detail column; the caller has to settle `selected` first, as the tint is taken from
// it.
void build_notice_list(SettingsWindow& w) {
  if (!w.notices) return;
  NoticesPage& p = *w.notices;
  const std::vector<size_t> matches = filter_notice_rows(p.rows, p.query);
  notices_page_detail::remove_children(w, p.list);
  // Cleared along with the nodes it names; with no matches it stays empty. The message shown then
  // is a child of the list too, so the next rebuild removes it.
  p.built.clear();
  kit::UiTree& tree = w.ui.tree;
  if (matches.empty()) {
    notices_page_detail::add_text(
        w, p.list, page_parts::text_of(AppMsg::SettingsNoticesNoResults), {.size = 14}, 20, kit::LabelColor::Secondary,
        notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
  }
  SettingsWindow* self = &w;
  for (const size_t i : matches) {
    NoticeListRow row;
    row.name = p.rows[i].name;
    row.license = p.rows[i].license;
    row.selected = i == p.selected;
    const kit::NodeId node = kit::add_widget_with_rect(tree, p.list, kit::Rect{}, std::move(row));
    page_parts::set_style(tree, node,
                          notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
    // Captures the index into `rows`, not the position in the list. With rows 4 and 9 left by the
    // filter, a click on the second one passes 9.
    kit::on_message<kit::Clicked>(
        w.ui, node, [self, i](kit::UiWindow&, kit::NodeId, kit::Clicked&) { on_notice_row_clicked(*self, i); });
    p.built.emplace_back(i, node);
  }
  notices_page_detail::remember_selected_row(w);
  w.host->invalidate();
}

void show_notice_text(SettingsWindow& w) {
  if (!w.notices) return;
  // Done before the selection is tested, so an index out of range leaves an empty column and not
  // the previous row's text.
  notices_page_detail::clear_detail(w);
  NoticesPage& p = *w.notices;
  kit::UiTree& tree = w.ui.tree;
  if (p.selected < p.rows.size() && p.rows[p.selected].text < p.texts.size()) {
    const NoticeRow& row = p.rows[p.selected];
    const std::string& text = p.texts[row.text];
    const kit::NodeId header = kit::add_styled_child(
        tree, p.detail, notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
    kit::node_at(tree, header).layout = kit::ContainerLayout{
        .padding = {20, 16, 20, 16}, .gap = 12, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
    const kit::NodeId names = kit::add_styled_child(
        tree, header, notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
    kit::node_at(tree, names).layout = kit::ContainerLayout{.gap = 2, .align_items = kit::Align::Stretch};
    notices_page_detail::add_text(
        w, names, row.name, {.size = 18, .weight = 1}, 24, kit::LabelColor::Text,
        notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
    notices_page_detail::add_text(
        w, names, row.license, {.size = 14}, 20, kit::LabelColor::Secondary,
        notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
    kit::Button button;
    button.label = page_parts::text_of(AppMsg::SettingsNoticesCopy);
    const kit::NodeId copy = kit::add_button(tree, header, kit::Rect{}, std::move(button));
    page_parts::set_style(tree, copy,
                          notices_page_detail::style_of(notices_page_detail::fit(), notices_page_detail::fit()));
    SettingsWindow* self = &w;
    // The lambda takes its own copy of the text, so the clipboard gets the original with its tabs
    // and line endings, not the converted lines shown below.
    kit::on_message<kit::Clicked>(
        w.ui, copy, [self, text](kit::UiWindow&, kit::NodeId, kit::Clicked&) { on_notices_copy_clicked(*self, text); });

    const kit::NodeId rule = kit::add_widget_with_rect(tree, p.detail, kit::Rect{}, kit::WindowRule{});
    page_parts::set_style(tree, rule,
                          notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fixed(1)));

    // Wrapped at the detail's width: the scroll area grows down only.
    const std::vector<std::string> lines = notice_text_lines(text);
    // Joined again with single line breaks between the lines and none after the last, so the view
    // shows no empty line at its end.
    std::string shown;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) shown += '\n';
      shown += lines[i];
    }
    const kit::NodeId view = kit::add_styled_scroll_view(
        tree, p.detail, notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fill()));
    const kit::NodeId port = kit::scroll_view_viewport(tree, view);
    kit::node_at(tree, port).layout =
        kit::ContainerLayout{.align_items = kit::Align::Stretch, .direction = kit::Direction::Column, .scroll = true};
    kit::TextView text_view = kit::text_view_new(std::move(shown), notices_page_detail::kTextFont,
                                                 notices_page_detail::kTextLineHeight, kit::ui_now(w.ui));
    text_view.padding = notices_page_detail::kTextPadding;
    text_view.wrap = true;
    const kit::NodeId text_node = kit::add_text_view(tree, port, kit::Rect{}, std::move(text_view));
    page_parts::set_style(tree, text_node,
                          notices_page_detail::style_of(notices_page_detail::fill(), notices_page_detail::fit()));
    // `copy` lets the copy handler find its button, and `detail_shown` tells the search handler
    // that the column needn't be rebuilt.
    p.copy = copy;
    p.text_view = view;
    p.detail_shown = true;
  }
  // Drops the cached measurements of the whole window before asking for layout, so that no size
  // from before the column changed is reused. Slots in the arena can be empty, hence the test.
  for (kit::UiTree::Slot& slot : tree.arena)
    if (slot.node) slot.node->measure_cache.entries.clear();
  kit::mark_subtree_dirty(w.ui, tree.root);
  tree.needs_layout = 1;
  w.host->invalidate();
}

void on_notices_search_changed(SettingsWindow& w, std::string_view text) {
  if (!w.notices) return;
  NoticesPage& p = *w.notices;
  p.query = settings_query_of(text);
  // Filtered here as well as in `build_notice_list`, because the selection has to be settled
  // before the rows are built with their tint.
  const std::vector<size_t> matches = filter_notice_rows(p.rows, p.query);
  // The selection is kept although nothing is listed. Once a later query matches that row again it
  // is still selected, and the cleared `detail_shown` makes its text appear again.
  if (matches.empty()) {
    build_notice_list(w);
    notices_page_detail::scroll_list_to_top(w);
    notices_page_detail::clear_detail(w);
    w.host->invalidate();
    return;
  }
  const bool kept = std::find(matches.begin(), matches.end(), p.selected) != matches.end();
  // With row 0 selected and matches 4 and 9, the selection moves to 4.
  if (!kept) p.selected = matches.front();
  build_notice_list(w);
  notices_page_detail::scroll_list_to_top(w);
  // While the selected row still matches and its text is showing, the detail isn't rebuilt, so
  // typing doesn't disturb the place reached in the text.
  if (!kept || !p.detail_shown) show_notice_text(w);
}

void on_notice_row_clicked(SettingsWindow& w, size_t row) {
  if (!w.notices) return;
  NoticesPage& p = *w.notices;
  // A click on the selected row changes nothing, so its text isn't rebuilt.
  if (row == p.selected || row >= p.rows.size()) return;
  p.selected = row;
  // Flips the flag on the existing widgets instead of rebuilding the list. That keeps the list's
  // scroll position, and the clicked row's node isn't removed while its own handler runs.
  for (const auto& [index, node] : p.built) {
    if (!kit::node_live(w.ui.tree, node)) continue;
    if (NoticeListRow* widget = kit::node_widget_mut<NoticeListRow>(w.ui, node)) widget->selected = index == row;
  }
  // Needs the new `selected`; `built` is still valid because the nodes stayed.
  notices_page_detail::remember_selected_row(w);
  show_notice_text(w);
}

void on_notices_copy_clicked(SettingsWindow& w, const std::string& text) {
  // "Copied" only when the clipboard took the text.
  if (!w.host->set_clipboard_text(text)) {
    log_event(LogLevel::Warning, LogCategory::Settings, "couldn't copy the licence text to the clipboard");
    return;
  }
  // The button's label is changed only while the page state holds its id; the copy itself doesn't
  // depend on the page.
  if (w.notices && w.notices->copy) flash_button_label(w, *w.notices->copy, AppMsg::SettingsNoticesCopied);
}

}  // namespace velk::app
