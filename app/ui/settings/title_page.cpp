/*
 * Builds the settings subpage where the user writes a window title template, and keeps the editor,
 * the stored record, the sample caption and the list of formats in step. Typing, Reset, a keyword
 * chip and a format card all end in apply_title_template, which writes the record, sends it to the
 * host and then calls title_preview. That function reads the template from the editor box and the
 * formats from the record, so both must hold the new text before it runs. The sample controls call
 * title_preview directly, because they change the example and not the settings. The widgets'
 * handlers keep a pointer to the window and do nothing once its title state is gone.
 */
#include "app/ui/settings/title_page.h"

#include <array>
#include <cmath>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/ui/settings/internal/page_parts.h"
#include "app/ui/settings/settings_window_state.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/label.h"
#include "kit/ui/text.h"
#include "kit/ui/textbox/textbox.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/chips.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace title_page_detail {

using kit::NodeId;
using kit::SizeKind;
using kit::SizeSpec;
using page_parts::fill;
using page_parts::fit;
using page_parts::fixed;
using page_parts::set_style;
using page_parts::text_of;


// Runs parallel to kTitlePresets: title_formats pairs the two by index, so add, remove or reorder
// entries in both together.
constexpr std::array<AppMsg, 7> kPresetLabels = {
    AppMsg::SettingsTitlesFilePageTotalVelkview, AppMsg::SettingsTitlesFolderFilePageTotal,
    AppMsg::SettingsTitlesFileOnly,              AppMsg::SettingsTitlesBookPages,
    AppMsg::SettingsTitlesPhoto,                 AppMsg::SettingsTitlesProgress,
    AppMsg::SettingsTitlesPath};

// Runs parallel to kTitleKeywords. The index is also what a KeywordChip carries and what
// insert_title_keyword takes; 11, for example, is "{zoom}" with the label "Zoom".
constexpr std::array<AppMsg, 17> kKeywordLabels = {
    AppMsg::SettingsTitleKeyFile,     AppMsg::SettingsTitleKeyFiles,    AppMsg::SettingsTitleKeyName,
    AppMsg::SettingsTitleKeyArchive,  AppMsg::SettingsTitleKeyBook,     AppMsg::SettingsTitleKeyFolder,
    AppMsg::SettingsTitleKeyPath,     AppMsg::SettingsTitleKeyPage,     AppMsg::SettingsTitleKeyPages,
    AppMsg::SettingsTitleKeyTotal,    AppMsg::SettingsTitleKeyProgress, AppMsg::SettingsTitleKeyZoom,
    AppMsg::SettingsTitleKeyRotation, AppMsg::SettingsTitleKeySize,     AppMsg::SettingsTitleKeyFormat,
    AppMsg::SettingsTitleKeyFilesize, AppMsg::SettingsTitleKeyApp};

// The rows of chips: a group's label and its half-open range of keywords.
struct KeywordGroup {
  AppMsg label;
  uint8_t start;
  uint8_t end;
};
// Each range starts where the one before it ends, so keywords 0 to 16 each get exactly one chip.
// The pages group, 7 to 11, makes chips 7, 8, 9 and 10. A new keyword in the middle shifts all
// later bounds.
constexpr std::array<KeywordGroup, 5> kKeywordGroups = {{{AppMsg::SettingsTitleGroupNames, 0, 7},
                                                         {AppMsg::SettingsTitleGroupPages, 7, 11},
                                                         {AppMsg::SettingsTitleGroupView, 11, 13},
                                                         {AppMsg::SettingsTitleGroupImage, 13, 16},
                                                         {AppMsg::SettingsTitleGroupOther, 16, 17}}};

// Asks for the theme at each call, so colours taken while painting follow a theme change without
// stored state.
uint32_t pick(uint32_t light, uint32_t dark) { return kit::light_theme() ? light : dark; }
uint32_t accent() { return pick(0x2563D9, 0x86B2FF); }
uint32_t muted() { return pick(0x5A5A66, 0xA3A3AE); }
uint32_t outline_colour() { return pick(0xE1E1E7, 0x2E2E35); }

// The keyword must be a valid index into kTitleKeywords; insert_title_keyword tests this before it
// calls here.
std::string braced(uint8_t keyword) { return "{" + std::string(kTitleKeywords[keyword]) + "}"; }

// Empty text counts as blank, since the loop never runs. The test goes by code point and not by
// byte; next_code_point moves pos forward.
bool blank(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size())
    if (!kit::is_white_space(next_code_point(text, pos))) return false;
  return true;
}

NodeId add_row(kit::UiTree& tree, NodeId parent, float gap, kit::NodeStyle style = kit::kFitStyle) {
  const NodeId id = kit::add_styled_child(tree, parent, style);
  kit::node_at(tree, id).layout =
      kit::ContainerLayout{.gap = gap, .align_items = kit::Align::Center, .direction = kit::Direction::Row};
  return id;
}

// The style is set after the label has been added, since it belongs to the node and not to the
// label widget.
NodeId add_text(SettingsWindow& w, NodeId parent, std::string text, float size, float line_height,
                kit::LabelColor color = kit::LabelColor::Text, bool semibold = false,
                kit::NodeStyle style = kit::kFitStyle) {
  kit::Label label;
  label.text = std::move(text);
  label.font = kit::FontSpec{.size = size, .weight = static_cast<uint8_t>(semibold ? 1 : 0)};
  label.line_height = line_height;
  label.color = static_cast<uint8_t>(color);
  const NodeId id = kit::add_label_child(w.ui, parent, std::move(label)).id;
  set_style(w.ui.tree, id, style);
  return id;
}

// Null when the page is not open or its editor node has been removed, so callers must test the
// result.
kit::TextInput* editor_of(SettingsWindow& w) {
  if (!w.title || !kit::node_live(w.ui.tree, w.title->editor)) return nullptr;
  return kit::node_widget_mut<kit::TextInput>(w.ui, w.title->editor);
}

// Changes just the box. Callers follow it with apply_title_template, which stores the text and
// refreshes the preview. Without an editor nothing happens.
void set_editor_text(SettingsWindow& w, std::string_view text) {
  if (kit::TextInput* editor = editor_of(w)) kit::textbox_set_text(editor->box, text);
}

// The callback is a plain function pointer, so it cannot capture; the window is handed to it
// instead. It may use the title state unchecked, because the handler tests that first.
void add_switch(SettingsWindow& w, NodeId parent, AppMsg label, void (*on)(SettingsWindow&, bool)) {
  const NodeId row = add_row(w.ui.tree, parent, 10);
  const NodeId toggle = kit::add_toggle(w.ui, row, kit::Toggle{}).id;
  SettingsWindow* self = &w;
  kit::on_message<kit::ToggleChanged>(w.ui, toggle, [self, on](kit::UiWindow&, NodeId, kit::ToggleChanged& m) {
    if (self->title) on(*self, m.on);
  });
  add_text(w, row, text_of(label), 14, 20);
}

}  // namespace title_page_detail

// The 46 of padding keeps the sample controls below the painted title bar, which ends 37 from the
// top: 1 of outline, 35 of bar and 1 of dividing line.
void TitleBarPreview::mount(kit::UiTree& tree, kit::NodeId self) {
  kit::node_at(tree, self).layout = kit::ContainerLayout{.padding = {12, 46, 12, 12}, .gap = 10,
                                                         .align_items = kit::Align::Start};
}

void TitleBarPreview::paint(kit::DrawContext& c, const kit::Rect& r, const kit::PaintState&) {
  const uint32_t edge = title_page_detail::outline_colour();
  kit::draw_fill(c, r, 10, title_page_detail::pick(0xFFFFFF, 0x202025), 1);
  kit::draw_stroke(c, r, 10, edge, 1, 1);
  // Inset by the 1 pixel outline, with radius 9 instead of 10 so that its corners run parallel to
  // the outer ones.
  kit::draw_fill(c, {r.x + 1, r.y + 1, r.width - 2, 35}, 9, title_page_detail::pick(0xFAFAFB, 0x1B1B1F), 1);
  kit::draw_line(c, r.x + 1, r.y + 36.5f, r.x + r.width - 1, r.y + 36.5f, edge, 1, 1);
  kit::draw_stroke(c, {r.x + 13, r.y + 12, 13, 11}, 2, title_page_detail::accent(), 1, 1.2f);
  const uint32_t text = dimmed ? title_page_detail::muted() : title_page_detail::pick(0x18181C, 0xECECF1);
  kit::TextBlock block{.text = caption, .line_limit = 1, .font = {.size = 14}};
  // The 170 is the 37 before the text, the 132 of the window buttons and 1 to spare. At a width of
  // 600 the text gets 430 and ends at 467, just before the buttons at 468. The lower bound stops a
  // narrow preview from giving a negative width.
  kit::draw_text(block, c, {r.x + 37, r.y + 7, std::max(r.width - 170, 0.0f), 22}, text, 1);
  // Minimise, maximise and close in the right-most 132.
  const float left = r.x + r.width - 132, cy = r.y + 18;
  // The 132 is three cells of 44, each with a glyph 10 wide in its middle: centres at 22, 66 and
  // 110 from the left edge.
  const uint32_t glyph = title_page_detail::muted();
  kit::draw_line(c, left + 17, cy, left + 27, cy, glyph, 1, 1);
  kit::draw_stroke(c, {left + 44 + 17, cy - 5, 10, 10}, 0, glyph, 1, 1);
  const float x = left + 88 + 22;
  kit::draw_line(c, x - 5, cy - 5, x + 5, cy + 5, glyph, 1, 1);
  kit::draw_line(c, x - 5, cy + 5, x + 5, cy - 5, glyph, 1, 1);
}

// Adds up the same parts that paint lays out, so the paddings, the gap and the font size must
// change in both. The width is rounded up so that a fraction does not cut the label. The offered
// width is ignored: a chip does not shrink, its row wraps instead.
kit::Size KeywordChip::measure(bool, float, kit::TextMeasure& m) {
  const float width = 9 + m.text_width(title_page_detail::braced(keyword), {.size = 12}) + 6 +
                      m.text_width(app_msg_text(title_page_detail::kKeywordLabels[keyword]), {.size = 12}) + 9;
  return {std::ceil(width), 28};
}

void KeywordChip::paint(kit::DrawContext& c, const kit::Rect& r, const kit::PaintState& state) {
  kit::draw_fill(c, r, 6, title_page_detail::pick(0xFFFFFF, 0x202025), 1);
  kit::draw_stroke(c, r, 6, state.hovered ? title_page_detail::accent() : title_page_detail::outline_colour(), 1, 1);
  const std::string key = title_page_detail::braced(keyword);
  const float key_width = c.measure().text_width(key, {.size = 12});
  // The box is 2 wider than the measured key, but the label's position is worked out from the bare
  // key width, so this slack does not move the label.
  kit::draw_text({.text = key, .line_limit = 1, .font = {.size = 12}}, c, {r.x + 9, r.y + 6, key_width + 2, 16},
                 title_page_detail::accent(), 1);
  const std::string_view label = app_msg_text(title_page_detail::kKeywordLabels[keyword]);
  // For a "{zoom}" chip 94 wide the label starts at 9 + 42 + 6 = 57, which leaves 37: its own 28
  // and the right padding of 9.
  const float label_x = r.x + 9 + key_width + 6;
  kit::draw_text({.text = label, .line_limit = 1, .font = {.size = 12}}, c,
                 {label_x, r.y + 6, std::max(r.x + r.width - label_x, 0.0f), 16}, title_page_detail::muted(), 1);
  // The ring lies 3 outside the chip, half of the gap of 6 that the keyword rows leave between
  // chips.
  if (state.focus_ring)
    kit::draw_stroke(c, {r.x - 3, r.y - 3, r.width + 6, r.height + 6}, 9, title_page_detail::accent(), 1, 2);
}

// The chip just reports the click. Which keyword that inserts is decided by the handler that
// build_title_page attaches.
bool KeywordChip::event(const kit::WidgetEvent& event, kit::NodeContext& context) {
  return kit::click_rule(event, context, [&] { kit::post_clicked(context); });
}

// Built-in formats come first and the user's own one last, so a card's index stays the same
// whether or not a custom format exists. The texts are copies and stay valid when the record
// changes.
std::vector<TitleFormat> title_formats(const SettingsRecord& record) {
  std::vector<TitleFormat> out;
  for (size_t i = 0; i < kTitlePresets.size(); ++i)
    out.push_back({page_parts::text_of(title_page_detail::kPresetLabels[i]), std::string(kTitlePresets[i])});
  // Tests the flag and not the length: an own format that is empty still gets its card.
  if (record.has_title_custom)
    out.push_back({page_parts::text_of(AppMsg::SettingsTitleCustomRow), std::string(record.title_custom_text())});
  return out;
}

// Works out all the page shows for one template without touching a widget. The result has one
// sample line per format in the same order, which title_preview relies on when it pairs them by
// index.
TitleSamples title_samples(const TitlePreviewChoices& choices, std::string_view text,
                           const std::vector<TitleFormat>& formats) {
  TitleSamples out;
  const TitleRender rendered = parse_title_format(choices, text);
  for (size_t i = 0; i < formats.size(); ++i) {
    std::string line = parse_title_format(choices, formats[i].text).text;
    out.formats.push_back(title_page_detail::blank(line) ? std::string(kAppName) : std::move(line));
    // Compares the templates, not their rendered lines, and the first match wins. "{path}" selects
    // the built-in card 6 even if the custom format has the same text. Without a match selected
    // stays empty.
    if (!out.selected && formats[i].text == text) out.selected = i;
  }
  // Decided on the rendered text, so a template such as "[{zoom}]" is dimmed too when there is no
  // zoom to show. The application name then stands in for the caption.
  out.dimmed = title_page_detail::blank(rendered.text);
  out.caption = out.dimmed ? std::string(kAppName) : rendered.text;
  if (!rendered.unknown.empty()) {
    std::string keys;
    // The names come without braces, so foo and bar become "{foo}, {bar}" in the message.
    for (const std::string& name : rendered.unknown) {
      if (!keys.empty()) keys += ", ";
      keys += "{" + name + "}";
    }
    out.unknown = app_text_with_args(AppMsg::SettingsTitleUnknown, {{"keys", keys}});
  }
  return out;
}

void build_title_page(SettingsWindow& w) {
  const SubpageNodes frame =
      open_settings_subpage(w, AppMsg::SettingsSectionDisplay, page_parts::text_of(AppMsg::SettingsTitle),
                            page_parts::text_of(AppMsg::SettingsTitleScreenDesc));
  kit::UiTree& tree = w.ui.tree;
  // Replaces any earlier state, so reopening the page starts with fresh sample values. The node
  // ids in it are filled in as the nodes are created below.
  w.title.emplace();
  TitlePageState& page = *w.title;
  SettingsWindow* self = &w;
  const kit::NodeId content = frame.content;

  // 1. The editor's first text: the stored title when it is UTF-8.
  const std::string_view stored = w.record.record.title_text();
  // A stored title that is not valid UTF-8 opens as an empty editor. The record itself is left as
  // it is until the user makes an edit.
  const std::string start = is_valid_utf8(stored) ? std::string(stored) : std::string();

  // 2. The preview with the sample controls in its body.
  kit::SectionHeader preview_header;
  preview_header.title = page_parts::text_of(AppMsg::SettingsTitlePreview);
  const kit::NodeId preview_group = kit::add_section_header(w.ui, content, std::move(preview_header)).id;
  page_parts::set_style(tree, preview_group, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  const kit::SectionHeader* placed = kit::node_widget_mut<kit::SectionHeader>(w.ui, preview_group);
  // Falls back to the header node itself when the header has no body, so the preview always has a
  // parent.
  const kit::NodeId preview_body = placed && placed->body ? *placed->body : preview_group;
  page.preview = kit::add_widget_with_rect(tree, preview_body, kit::Rect{}, TitleBarPreview{});
  page_parts::set_style(tree, page.preview, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  // The second option is marked as chosen to agree with the page state, whose view starts at 1. If
  // the two differed, the control would name another view than the caption shows.
  kit::OptionGroup views;
  views.options = {page_parts::text_of(AppMsg::SettingsTitleViewSingle),
                   page_parts::text_of(AppMsg::SettingsTitleViewDouble),
                   page_parts::text_of(AppMsg::SettingsTitleViewWebtoon)};
  *views.chosen = 1;
  const kit::NodeId view_node = kit::add_option_group(w.ui, page.preview, std::move(views)).id;
  kit::on_message<kit::SelectChanged>(w.ui, view_node, [self](kit::UiWindow&, kit::NodeId, kit::SelectChanged& m) {
    if (!self->title) return;
    // Limited before it is narrowed: an index of 256 cast directly to uint8_t would turn into 0,
    // while here it becomes 2.
    self->title->view = static_cast<uint8_t>(std::min<uint64_t>(m.index, 2));
    title_preview(*self);
  });
  title_page_detail::add_switch(w, page.preview, AppMsg::SettingsTitleZoomed, [](SettingsWindow& s, bool on) {
    s.title->zoomed = on;
    title_preview(s);
  });
  title_page_detail::add_switch(w, page.preview, AppMsg::SettingsTitleRotated, [](SettingsWindow& s, bool on) {
    s.title->rotated = on;
    title_preview(s);
  });

  // 3. The format: the editor with Reset, the unknown line, the help.
  const kit::NodeId format =
      kit::add_styled_child(tree, content, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, format).layout = kit::ContainerLayout{.gap = 10, .align_items = kit::Align::Stretch};
  title_page_detail::add_text(w, format, page_parts::text_of(AppMsg::SettingsTitleFormat), 18, 24,
                              kit::LabelColor::Text, true);
  const kit::NodeId editor_row = title_page_detail::add_row(
      tree, format, 8, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::TextInput editor = kit::text_input_new(std::string());
  editor.font_size = 14;
  // The text goes in before the TextChanged handler is attached, so opening the page does not
  // store or send anything through it.
  kit::textbox_set_text(editor.box, start);
  page.editor = kit::add_text_input(tree, editor_row, kit::Rect{}, std::move(editor));
  page_parts::set_style(tree, page.editor,
                        kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fixed(32)});
  kit::on_message<kit::TextChanged>(w.ui, page.editor, [self](kit::UiWindow&, kit::NodeId, kit::TextChanged& m) {
    if (self->title) apply_title_template(*self, m.text.view());
  });
  kit::Button reset;
  reset.label = page_parts::text_of(AppMsg::SettingsTitleReset);
  const kit::NodeId reset_node = kit::add_button(tree, editor_row, kit::Rect{}, std::move(reset));
  page_parts::set_style(tree, reset_node, kit::kFitStyle);
  kit::on_message<kit::Clicked>(w.ui, reset_node, [self](kit::UiWindow&, kit::NodeId, kit::Clicked&) {
    if (!self->title) return;
    // The box comes first, because apply_title_template ends in a preview drawn from it. In the
    // other order the caption and the selected card would still belong to the old text.
    title_page_detail::set_editor_text(*self, kTitlePresets[0]);
    apply_title_template(*self, kTitlePresets[0]);
  });
  // Starts empty and hidden; title_preview fills it and shows it when the template has unknown
  // names.
  page.unknown = title_page_detail::add_text(w, format, std::string(), 14, 20, kit::LabelColor::Warning, false,
                                             kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::set_node_visible(tree, page.unknown, false);
  for (const AppMsg help : {AppMsg::SettingsTitleHelpGroups, AppMsg::SettingsTitleHelpEscape}) {
    const kit::NodeId line = title_page_detail::add_row(tree, format, 6);
    title_page_detail::add_text(w, line, "\u2022", 12, 16, kit::LabelColor::Secondary);
    title_page_detail::add_text(w, line, page_parts::text_of(help), 12, 16, kit::LabelColor::Secondary);
  }

  // 4. The keywords, a row of chips per group.
  const kit::NodeId keywords =
      kit::add_styled_child(tree, content, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, keywords).layout = kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Stretch};
  title_page_detail::add_text(w, keywords, page_parts::text_of(AppMsg::SettingsTitleKeywords), 18, 24,
                              kit::LabelColor::Text, true);
  title_page_detail::add_text(w, keywords, page_parts::text_of(AppMsg::SettingsTitleKeywordsHint), 12, 16,
                              kit::LabelColor::Secondary);
  for (const title_page_detail::KeywordGroup& group : title_page_detail::kKeywordGroups) {
    const kit::NodeId row =
        kit::add_styled_child(tree, keywords, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
    kit::node_at(tree, row).layout =
        kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Start, .direction = kit::Direction::Row};
    // The fixed width of 56 lets the chips of all groups start at the same x. The line height of
    // 28 equals a chip's height, so the label stays level with the first line of chips when they
    // wrap.
    title_page_detail::add_text(w, row, page_parts::text_of(group.label), 12, 28, kit::LabelColor::Secondary, false,
                                kit::NodeStyle{.width = page_parts::fixed(56), .height = page_parts::fit()});
    const kit::NodeId chips =
        kit::add_styled_child(tree, row, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
    kit::node_at(tree, chips).layout =
        kit::ContainerLayout{.gap = 6, .line_gap = 6, .direction = kit::Direction::Row, .wrap = true};
    for (uint8_t k = group.start; k < group.end; ++k) {
      KeywordChip widget;
      widget.keyword = k;
      const kit::NodeId chip = kit::add_widget_with_rect(tree, chips, kit::Rect{}, std::move(widget));
      page_parts::set_style(tree, chip, kit::kFitStyle);
      // Captures k by value, so each chip keeps its own keyword after the loop has moved on.
      kit::on_message<kit::Clicked>(w.ui, chip, [self, k](kit::UiWindow&, kit::NodeId, kit::Clicked&) {
        if (self->title) insert_title_keyword(*self, k);
      });
    }
  }

  // 5. The built-in formats.
  kit::SectionHeader presets;
  presets.title = page_parts::text_of(AppMsg::SettingsTitlePresets);
  const kit::NodeId presets_group = kit::add_section_header(w.ui, content, std::move(presets)).id;
  page_parts::set_style(tree, presets_group, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  const kit::SectionHeader* presets_placed = kit::node_widget_mut<kit::SectionHeader>(w.ui, presets_group);
  const kit::NodeId presets_body = presets_placed && presets_placed->body ? *presets_placed->body : presets_group;
  // This container stays for the life of the page; title_preview replaces the card list inside it
  // and finds the place by this id.
  page.formats = kit::add_styled_child(tree, presets_body,
                                       kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  kit::node_at(tree, page.formats).layout = kit::ContainerLayout{.align_items = kit::Align::Stretch};

  // 6.
  title_preview(w);
}

std::string title_editor_text(SettingsWindow& w) {
  kit::TextInput* editor = title_page_detail::editor_of(w);
  return editor ? std::string(editor->box.text.view()) : std::string();
}

// Brings the widgets up to date with the editor text, the record and the sample choices. It stores
// and sends nothing, so it can be called after any change.
void title_preview(SettingsWindow& w) {
  const std::vector<TitleFormat> formats = title_formats(w.record.record);
  if (!w.title) return;
  TitlePageState& page = *w.title;
  kit::UiTree& tree = w.ui.tree;
  // The view number doubles as the count of extra pages: 0 shows page 12, 1 shows 12-13 and 2
  // shows 12-14.
  const TitlePreviewChoices choices{.extra_pages = page.view, .zoom = page.zoomed, .rotation = page.rotated};
  const TitleSamples samples = title_samples(choices, title_editor_text(w), formats);

  // Must be found out before the old cards are removed, since afterwards the focused node is no
  // longer in the tree.
  const bool had_focus = tree.focused && kit::in_subtree(tree, *tree.focused, page.formats);
  // A copy, because removing a node changes the very list of children this loop would otherwise
  // walk.
  const std::vector<kit::NodeId> old = kit::node_at(tree, page.formats).children;
  for (const kit::NodeId id : old)
    if (kit::node_live(tree, id)) kit::remove_ui_node(w.ui, id);

  if (TitleBarPreview* preview = kit::node_widget_mut<TitleBarPreview>(w.ui, page.preview)) {
    preview->caption = samples.caption;
    preview->dimmed = samples.dimmed;
  }
  if (kit::Label* unknown = kit::node_widget_mut<kit::Label>(w.ui, page.unknown)) unknown->text = samples.unknown;
  kit::set_node_visible(tree, page.unknown, !samples.unknown.empty());

  kit::ChoiceCardGroup list;
  for (size_t i = 0; i < formats.size(); ++i) list.items.push_back({formats[i].label, samples.formats[i]});
  *list.selection = samples.selected;
  const kit::NodeId list_node = kit::add_widget_with_rect(tree, page.formats, kit::Rect{}, std::move(list));
  page_parts::set_style(tree, list_node, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
  // The handler gets its own copy of the templates in card order, so an index from this list means
  // the same text even after the record has changed.
  std::vector<std::string> texts;
  for (const TitleFormat& f : formats) texts.push_back(f.text);
  SettingsWindow* self = &w;
  kit::on_message<kit::SelectChanged>(
      w.ui, list_node, [self, texts = std::move(texts)](kit::UiWindow&, kit::NodeId, kit::SelectChanged& m) {
        if (!self->title || m.index >= texts.size()) return;
        // Copied out first because apply_title_template rebuilds the list this handler belongs to,
        // and the captured texts may go away with the old node.
        const std::string chosen = texts[m.index];
        title_page_detail::set_editor_text(*self, chosen);
        apply_title_template(*self, chosen);
      });
  // Hands the focus to the new list, so a keyboard user who chose a card does not lose their
  // place.
  if (had_focus) w.ui.focus_request = kit::EventContext::FocusRequest{list_node};
  kit::mark_node_dirty(tree, page.formats);
  w.host->invalidate();
}

// The order matters: the record is written first, since the message, the changed markers and the
// preview's list of formats are all taken from it. The text is not used after that first step.
void apply_title_template(SettingsWindow& w, std::string_view text) {
  apply_title_template(w.record.record, text);
  w.host->send_settings_message(SettingsChanged{w.record});
  sync_changed_markers(w);
  title_preview(w);
}

void insert_title_keyword(SettingsWindow& w, uint8_t keyword) {
  // Tested before braced(), which indexes the keyword table directly.
  if (keyword >= kTitleKeywords.size()) return;
  kit::TextInput* editor = title_page_detail::editor_of(w);
  if (!editor) return;
  // Goes in at the caret and replaces a selection: "ab-cd" with "-" selected becomes "ab{zoom}cd".
  // The new text is then stored by the explicit call below.
  kit::textbox_insert(editor->box, kit::EditKind::Other, title_page_detail::braced(keyword));
  // The click moved attention to the chip; focus returns to the editor so that typing can go on
  // after the keyword.
  w.ui.focus_request = kit::EventContext::FocusRequest{w.title->editor};
  apply_title_template(w, title_editor_text(w));
}

void open_title_format_page(SettingsWindow& w) { build_title_page(w); }

}  // namespace velk::app
