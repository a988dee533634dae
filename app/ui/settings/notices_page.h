// The licence notices sub-page ("Third-party licenses"): the notices
// document built into the program (one XZ stream of JSON: "notices",
// "components", "licenses") read each time the page opens, a list of its
// components and packages filtered by a search, and the full licence text of
// the selected row with a Copy all button. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/result.h"
#include "kit/core/ui_tree.h"
#include "kit/core/widget.h"

namespace velk::app {

struct SettingsWindow;

// One entry of the list.
struct NoticeRow {
  std::string name;
  std::string license;
  std::string key;  // lower-cased: what the search matches
  size_t text = 0;  // index into the texts
};

// What a document reads to: the rows (the notices row first) and the texts.
struct NoticesContent {
  std::vector<NoticeRow> rows;
  std::vector<std::string> texts;
};

// The step at which a document could not be read.
enum class NoticesStep : uint8_t { Decompress = 0, Utf8 = 1, Parse = 2, Arrays = 3 };
struct NoticesError {
  NoticesStep step = NoticesStep::Decompress;
  std::string detail;
  // "decompressing: the data ends inside the stream"
  std::string text() const;
};

// The document made at build time from third_party/notices.
std::span<const uint8_t> embedded_notices_document();

// The decompressed bytes of one XZ stream, checked to its end.
Result<std::string, NoticesError> decompress_notices(std::span<const uint8_t> xz);
// Decompresses, checks UTF-8, parses and builds the rows and texts; a root
// without the three arrays is refused, elements inside them are read leniently.
Result<NoticesContent, NoticesError> read_notices_document(std::span<const uint8_t> xz);

// The indices of the rows whose key holds the query (already trimmed and
// lower-cased), in order; every index for an empty query.
std::vector<size_t> filter_notice_rows(std::span<const NoticeRow> rows, std::string_view query);

// A text as the detail shows it: each tab four spaces, one entry per line
// ("\r" before a line break dropped; a final line break adds no line).
std::vector<std::string> notice_text_lines(std::string_view text);

// A row of the list: the name over the licence; selected, it is tinted
// with an accent bar at its left.
class NoticeListRow final : public kit::WidgetOf<NoticeListRow> {
 public:
  std::string name;
  std::string license;
  bool selected = false;

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  bool event(const kit::WidgetEvent& event, kit::NodeContext& context) override;
  bool interactive() const override { return true; }
  kit::Size measure(bool has_width, float width, kit::TextMeasure& measure) override;
};

// The page state while the sub-page is open.
struct NoticesPage {
  std::vector<NoticeRow> rows;
  std::vector<std::string> texts;
  std::string query;
  size_t selected = 0;
  std::vector<std::pair<size_t, kit::NodeId>> built;  // row index, node
  kit::NodeId search;
  kit::NodeId list_view;  // the list's scroll view
  kit::NodeId list;       // its content column
  kit::NodeId detail;
  bool detail_shown = false;             // the detail column holds a row's text
  std::optional<kit::NodeId> copy;       // the Copy all button shown
  std::optional<kit::NodeId> text_view;  // the licence text's scroll view
};

// Reads the document and opens the sub-page with the notices row selected
// and the search focused. A document that can't be read opens nothing: the
// step that failed is logged as a warning in the settings category and the
// answer is false.
bool open_notices_page(SettingsWindow& window, std::span<const uint8_t> document);
void build_notice_list(SettingsWindow& window);
void show_notice_text(SettingsWindow& window);

// Handlers.
void on_notices_search_changed(SettingsWindow& window, std::string_view text);
void on_notice_row_clicked(SettingsWindow& window, size_t row);
void on_notices_copy_clicked(SettingsWindow& window, const std::string& text);

}  // namespace velk::app
