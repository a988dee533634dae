// The title format page of the settings window: the template of the
// viewer's title in an editor with a miniature title bar showing it on a
// sample book, keyword chips that insert at the caret, and the built-in
// formats. Every edit stores the template and sends the record at once.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/store/settings.h"
#include "app/core/store/title_format.h"
#include "kit/core/ui_window.h"

namespace velk::app {

struct SettingsWindow;

// A miniature window whose caption shows the rendered template; its body
// holds the sample controls.
class TitleBarPreview final : public kit::WidgetOf<TitleBarPreview> {
 public:
  std::string caption;
  bool dimmed = false;

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  void mount(kit::UiTree& tree, kit::NodeId self) override;
};

// One keyword as a chip: "{zoom}" and its label; a click, Space or Enter
// posts Clicked.
class KeywordChip final : public kit::WidgetOf<KeywordChip> {
 public:
  uint8_t keyword = 0;  // an index of kTitleKeywords

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  bool event(const kit::WidgetEvent& event, kit::NodeContext& context) override;
  bool interactive() const override { return true; }
  kit::Size measure(bool has_width, float width, kit::TextMeasure& measure) override;
};

struct TitlePageState {
  kit::NodeId editor;
  kit::NodeId unknown;
  kit::NodeId preview;
  kit::NodeId formats;
  uint8_t view = 1;  // 0 single page, 1 two pages, 2 webtoon
  bool zoomed = false;
  bool rotated = false;
};

// One entry of the formats list: the seven built-in ones, then the user's
// own when the record remembers one.
struct TitleFormat {
  std::string label;
  std::string text;
};
std::vector<TitleFormat> title_formats(const SettingsRecord& record);

// What the page shows for a text: the caption (dimmed when blank), the
// unknown-keyword line (empty: hidden) and each format's sample line.
struct TitleSamples {
  std::string caption;
  bool dimmed = false;
  std::string unknown;
  std::vector<std::string> formats;
  std::optional<size_t> selected;  // the format whose text equals the editor's
};
TitleSamples title_samples(const TitlePreviewChoices& choices, std::string_view text,
                           const std::vector<TitleFormat>& formats);

void build_title_page(SettingsWindow& window);
void title_preview(SettingsWindow& window);
// Stores the template (cut to 200 bytes), sends the record, syncs the
// markers and refreshes.
void apply_title_template(SettingsWindow& window, std::string_view text);
// A chip: the keyword in braces at the caret, replacing the selection.
void insert_title_keyword(SettingsWindow& window, uint8_t keyword);
// The editor's whole text.
std::string title_editor_text(SettingsWindow& window);

}  // namespace velk::app
