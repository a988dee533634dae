/*
 * Drives the title format page through a fake settings host and checks what ends up in three
 * places: the stored record, the message codes sent to the host, and the widgets the user sees.
 * The fixture opens the page on a given record, lays it out and throws away the codes from
 * opening, so a test counts just its own. Page tests change the text or post a widget message,
 * then read the record and the rebuilt preview. The drawing tests at the end need no window: they
 * paint a widget into a recorder and compare the recorded calls as text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/settings/tests/fake_settings_host.h"
#include "kit/core/i18n.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/textbox/textbox.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/chips.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace title_page_test {

using test::SettingsFixture;

// Language and theme are set before the page opens because the labels are turned into text while
// it is being built. The final take_codes() empties the host's list, so later expectations start
// from nothing.
struct TitleFixture : SettingsFixture {
  explicit TitleFixture(SettingsRecord record = {}) : SettingsFixture(record) {
    kit::set_ui_language(2);
    kit::set_theme_flag(1);
    open_title_format_page(*window);
    layout();
    host->take_codes();
  }
  TitlePageState& page() { return *window->title; }
  kit::TextBox& box() { return kit::node_widget_mut<kit::TextInput>(window->ui, page().editor)->box; }
  // What the user's typing does: the box's text, then its change message.
  void type(std::string_view text) {
    // Both steps are needed: the record is written from the message, while the preview is rendered
    // from the text in the box. Posting the message alone would store the new title but show the
    // old caption.
    kit::textbox_set_text(box(), text);
    post(page().editor, kit::TextChanged{Secret(text)});
  }
  const TitleBarPreview& preview() {
    return *kit::node_widget_mut<TitleBarPreview>(window->ui, page().preview);
  }
  // The page removes this card list and adds a new one on each refresh, so fetch it again after an
  // edit instead of keeping the reference.
  kit::ChoiceCardGroup& formats() {
    return *kit::node_widget_mut<kit::ChoiceCardGroup>(window->ui, kit::node_at(window->ui.tree, page().formats).children.at(0));
  }
  // Gives nullopt when the warning line is hidden, so a test can tell a hidden line from one shown
  // with empty text.
  std::optional<std::string> unknown() {
    if (!kit::node_at(window->ui.tree, page().unknown).shown) return std::nullopt;
    return kit::node_widget_mut<kit::Label>(window->ui, page().unknown)->text;
  }
  const SettingsRecord& record() { return window->record.record; }
};

// Without custom, has_title_custom keeps its default and the page lists the built-in formats
// alone. Passing an empty custom string still sets the flag.
SettingsRecord with_title(std::string_view title, std::optional<std::string_view> custom = std::nullopt) {
  SettingsRecord r;
  set_title_text(r.title, r.title_len, title);
  if (custom) {
    r.has_title_custom = 1;
    set_title_text(r.title_custom, r.title_custom_len, *custom);
  }
  return r;
}

TEST(TitlePage, OpensWithTheStoredTitleAndTheDefaultCaption) {
  TitleFixture f(with_title(kTitlePresets[0]));
  EXPECT_EQ(f.box().text.view(), kTitlePresets[0]);
  EXPECT_EQ(f.preview().caption, "Comic 01.cbz - 012.jpg (12-13/53) - VelkView");
  EXPECT_FALSE(f.preview().dimmed);
  // Seven built-in formats and no eighth card, since this record has no custom format.
  EXPECT_EQ(f.formats().items.size(), 7u);
  EXPECT_EQ(*f.formats().selection, 0u);
  EXPECT_EQ(f.formats().items[2].title, "File name only");
  EXPECT_EQ(f.formats().items[2].description, "012.jpg");
  EXPECT_FALSE(f.unknown());
  EXPECT_EQ(f.page().view, 1);
}

// The bytes FF FE are not valid UTF-8, so the editor starts empty. No card is selected, because
// none of the formats is the empty template.
TEST(TitlePage, ATitleThatIsNoUtf8OpensAnEmptyEditorMatchingNoFormat) {
  TitleFixture f(with_title("\xFF\xFE{file}"));
  EXPECT_TRUE(f.box().text.view().empty());
  EXPECT_FALSE(*f.formats().selection);
}

TEST(TitlePage, TheFirstOwnEditAddsCustomFormatAndABuiltInTypedKeepsIt) {
  TitleFixture f(with_title(kTitlePresets[0]));
  f.type("{file} !");
  // One edit sends exactly one message; setting the box text from code does not add a second.
  EXPECT_EQ(f.host->take_codes(), std::vector<uint64_t>{3});
  EXPECT_EQ(f.record().title_text(), "{file} !");
  EXPECT_EQ(f.record().title_custom_text(), "{file} !");
  ASSERT_EQ(f.formats().items.size(), 8u);
  EXPECT_EQ(f.formats().items[7].title, "Custom format");
  EXPECT_EQ(f.formats().items[7].description, "012.jpg !");
  // Cards 0 to 6 are the built-in formats, so the user's own one comes last at index 7.
  EXPECT_EQ(*f.formats().selection, 7u);
  // A built-in typed exactly: chosen, stored, and the own one kept.
  f.type(kTitlePresets[2]);
  EXPECT_EQ(f.record().title_text(), kTitlePresets[2]);
  EXPECT_EQ(f.record().title_custom_text(), "{file} !");
  EXPECT_EQ(*f.formats().selection, 2u);
  EXPECT_EQ(f.formats().items.size(), 8u);
  EXPECT_EQ(f.host->last_record()->title_text(), kTitlePresets[2]);
}

// A title holds at most 200 bytes. Here byte 200 is the first half of "é", so the cut moves back
// to 199 rather than leave half a character. The editor and preview keep all 201 bytes because
// they work from the box, not from the record. Exactly 200 bytes fit unchanged.
TEST(TitlePage, A201ByteTextIsStoredAs199AndStaysWholeInTheEditor) {
  TitleFixture f;
  const std::string long_text = std::string(199, 'a') + "\xC3\xA9";  // the 200th and 201st bytes are "é"
  ASSERT_EQ(long_text.size(), 201u);
  f.type(long_text);
  EXPECT_EQ(f.record().title_len, 199u);
  EXPECT_EQ(f.record().title_text(), std::string(199, 'a'));
  EXPECT_EQ(f.box().text.view(), long_text);
  EXPECT_EQ(f.preview().caption, long_text);
  const std::string exact(200, 'b');
  f.type(exact);
  EXPECT_EQ(f.record().title_text(), exact);
}

TEST(TitlePage, TheCaptionFollowsTheTemplateLanguage) {
  TitleFixture f;
  struct Case {
    const char* text;
    bool zoomed;
    std::string caption;
    std::optional<std::string> unknown;
  };
  // In order: a bracketed group vanishes when its keyword has no value and appears when it has
  // one. Keywords are case-sensitive, and "{Zoom}" and "{}" stay as text without a warning. An
  // unknown name is shown as typed and reported, once even if repeated. Doubled brackets give a
  // literal bracket.
  const Case cases[] = {
      {"{file}[ {zoom}]", false, "012.jpg", std::nullopt},
      {"{file}[ {zoom}]", true, "012.jpg 150%", std::nullopt},
      {"{Zoom} {}", false, "{Zoom} {}", std::nullopt},
      {"{file} {foo}", false, "012.jpg {foo}", "Unknown keyword: {foo} (shown as typed)"},
      {"{foo}{bar}{foo}", false, "{foo}{bar}{foo}", "Unknown keyword: {foo}, {bar} (shown as typed)"},
      {"[[{page}]]", false, "[12]", std::nullopt},
  };
  for (const Case& c : cases) {
    // Setting the field refreshes nothing by itself; the type() call after it renders with the new
    // value.
    f.page().zoomed = c.zoomed;
    f.type(c.text);
    EXPECT_EQ(f.preview().caption, c.caption) << c.text;
    EXPECT_FALSE(f.preview().dimmed) << c.text;
    EXPECT_EQ(f.unknown(), c.unknown) << c.text;
  }
}

TEST(TitlePage, AnEmptyEditorShowsVelkViewDimmedAndStoresEmptyTitles) {
  TitleFixture f(with_title(kTitlePresets[0]));
  f.type("");
  EXPECT_EQ(f.preview().caption, "VelkView");
  EXPECT_TRUE(f.preview().dimmed);
  EXPECT_EQ(f.record().title_len, 0u);
  EXPECT_EQ(f.record().has_title_custom, 1u);
  EXPECT_EQ(f.record().title_custom_len, 0u);
  ASSERT_EQ(f.formats().items.size(), 8u);
  EXPECT_EQ(f.formats().items[7].description, "VelkView");
  // Without zoom the group drops out and just the two outer spaces remain, which counts as blank
  // and falls back to the application name.
  f.type(" [{zoom}] ");
  EXPECT_EQ(f.preview().caption, "VelkView");
  EXPECT_TRUE(f.preview().dimmed);
}

// Progress is taken from the last visible page of 53 and rounded: 12/53 is 22.6, so 23%; 13/53 is
// 24.5, so 25%; 14/53 is 26.4, so 26%.
TEST(TitlePage, TheThreeSampleViewsChangePagesFilesAndProgress) {
  TitleFixture f;
  f.type("{pages} {files} {progress}");
  struct Case {
    uint64_t view;
    std::string caption;
  };
  const Case cases[] = {
      {0, "12 012.jpg 23%"},
      {1, "12-13 012.jpg, 013.jpg 25%"},
      {2, "12-14 012.jpg, 013.jpg, 014.jpg 26%"},
  };
  // The view options are the first child added to the preview, ahead of the two switches.
  const kit::NodeId views = kit::node_at(f.window->ui.tree, f.page().preview).children.at(0);
  for (const Case& c : cases) {
    f.post(views, kit::SelectChanged{c.view});
    EXPECT_EQ(f.preview().caption, c.caption) << c.view;
    // Card 5 is the progress format. The text after the caption's last space, such as "23%", is
    // the part both must share.
    EXPECT_EQ(f.formats().items[5].description, "Comic 01.cbz (" + c.caption.substr(c.caption.rfind(' ') + 1) + ")");
  }
}

TEST(TitlePage, AChipInsertsAtTheCaretReplacingTheSelection) {
  TitleFixture f;
  f.type("ab-cd");
  f.box().caret = 2;
  f.box().anchor = 3;  // "-" selected
  insert_title_keyword(*f.window, 11);
  EXPECT_EQ(f.box().text.view(), "ab{zoom}cd");
  EXPECT_EQ(f.record().title_text(), "ab{zoom}cd");
  EXPECT_EQ(f.window->ui.focus_request->node, f.page().editor);
  // One code from type() and one from the chip: inserting stores the title once, not twice.
  EXPECT_EQ(f.host->take_codes(), (std::vector<uint64_t>{3, 3}));
}

TEST(TitlePage, AFormatChosenOrResetReplacesTheEditorText) {
  TitleFixture f(with_title("{file}!", "{file}!"));
  ASSERT_EQ(f.formats().items.size(), 8u);
  f.post(kit::node_at(f.window->ui.tree, f.page().formats).children.at(0), kit::SelectChanged{6});
  EXPECT_EQ(f.box().text.view(), "{path}");
  EXPECT_EQ(f.record().title_text(), "{path}");
  // Choosing a built-in format leaves the custom one in the record, so there are still eight
  // cards.
  EXPECT_EQ(f.formats().items.size(), 8u);
  // The page's own record after reopening: sample values start again.
  f.page().zoomed = true;
  open_title_format_page(*f.window);
  EXPECT_FALSE(f.page().zoomed);
  EXPECT_EQ(f.box().text.view(), "{path}");
}

TEST(KeywordChip, MeasuresItsKeywordAndLabel) {
  kit::test::TableMeasure m;
  KeywordChip chip;
  chip.keyword = 11;
  // "{zoom}" 42 and "Zoom" 28 at 12 px, 9 + 6 + 9 around them.
  const kit::Size size = chip.measure(false, 0, m);
  EXPECT_FLOAT_EQ(size.width, 94);
  EXPECT_FLOAT_EQ(size.height, 28);
}

}  // namespace title_page_test
}  // namespace velk::app

namespace velk::app {
namespace title_page_test {

// Compares whole lines, so position, radius, colour, opacity and width must all match.
bool has_line(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(TitleBarPreview, DrawsTheMiniatureWindowWithItsRoundedParts) {
  kit::set_theme_flag(1);
  kit::test::TableMeasure m;
  TitleBarPreview preview;
  preview.caption = "012.jpg";
  const auto lines =
      kit::test::painter_calls(m, [&](kit::DrawContext& c) { preview.paint(c, {0, 0, 600, 200}, {}); });
  EXPECT_TRUE(has_line(lines, "fill_rect [0.0000,0.0000 600.0000x200.0000] r10.0000 #ffffff@1.0000"));
  // The bar covers y 1 to 36 and the dividing line the next pixel, 36 to 37, both kept inside the
  // 1 pixel outline.
  EXPECT_TRUE(has_line(lines, "fill_rect [1.0000,1.0000 598.0000x35.0000] r9.0000 #fafafb@1.0000"));
  // Outlines lie inside their rectangles: half the width in, the radius with them.
  EXPECT_TRUE(has_line(lines, "stroke_rect [0.5000,0.5000 599.0000x199.0000] r9.5000 #e1e1e7@1.0000 w1.0000"));
  EXPECT_TRUE(has_line(lines, "fill_rect [1.0000,36.0000 598.0000x1.0000] r0.0000 #e1e1e7@1.0000"));
  // A prefix match: it checks place, radius and colour and leaves opacity and stroke width open.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("stroke_rect [13.5000,12.5000 12.0000x10.0000] r1.5000 #2563d9");
  }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("\"012.jpg\"") != std::string::npos && l.find("#18181c") != std::string::npos;
  }));
  preview.dimmed = true;
  const auto dim = kit::test::painter_calls(m, [&](kit::DrawContext& c) { preview.paint(c, {0, 0, 600, 200}, {}); });
  // The window buttons use the same muted colour, so the caption and the colour must be found in
  // one line.
  EXPECT_TRUE(std::any_of(dim.begin(), dim.end(), [](const std::string& l) {
    return l.find("\"012.jpg\"") != std::string::npos && l.find("#5a5a66") != std::string::npos;
  }));
}

TEST(KeywordChip, HoverOutlinesInTheAccentAndFocusDrawsTheRing) {
  kit::set_theme_flag(1);
  kit::test::TableMeasure m;
  KeywordChip chip;
  chip.keyword = 11;
  const auto draw = [&](kit::PaintState state) {
    return kit::test::painter_calls(m, [&](kit::DrawContext& c) { chip.paint(c, {10, 10, 94, 28}, state); });
  };
  const auto plain = draw({});
  EXPECT_TRUE(has_line(plain, "stroke_rect [10.5000,10.5000 93.0000x27.0000] r5.5000 #e1e1e7@1.0000 w1.0000"));
  // Radius 8 occurs just in the focus ring, so its absence shows that no ring was drawn.
  EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [](const std::string& l) { return l.find("r8.0000") != l.npos; }));
  const auto hovered = draw({.hovered = 1});
  EXPECT_TRUE(has_line(hovered, "stroke_rect [10.5000,10.5000 93.0000x27.0000] r5.5000 #2563d9@1.0000 w1.0000"));
  const auto focused = draw({.focus_ring = 1});
  // The ring's rectangle is 3 outside the chip: 7,7 with size 100x34 and radius 9. Its stroke is 2
  // wide and lies inside, which moves it in by 1 to 8,8, 98x32 and radius 8.
  EXPECT_TRUE(has_line(focused, "stroke_rect [8.0000,8.0000 98.0000x32.0000] r8.0000 #2563d9@1.0000 w2.0000"));
}

}  // namespace title_page_test
}  // namespace velk::app
