/*
 * Checks the table of settings rows and the functions that turn a SettingsRecord into what each
 * row shows and back. Many tests make a record, either default or read from JSON, store a toggle
 * or an option by row id, and read it back through the matching getter; comparing whole records
 * then shows whether a neighbouring field moved. Others cover the default marker, the search over
 * titles and labels, and the platform hooks. The UI language and the installed hooks are shared
 * state that outlives a test, so the tests that change them set them back at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/ui/settings/settings_model.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc.h"

namespace velk::app {
namespace settings_model_test {

// Keeps just the record from the reader's result. Text that does not parse is reported as a
// failure and yields a default record, because an ASSERT cannot be used in a function that returns
// a value.
SettingsRecord read(std::string_view json) {
  auto doc = kit::jsonc_parse(json);
  EXPECT_TRUE(doc.ok()) << json;
  return doc.ok() ? settings_from_json(*doc).record : SettingsRecord{};
}

// Passes over macOS rows, so an id listed both for macOS and elsewhere gives the other row. The
// result has to refer to a real row, so an id that is not found records a failure and hands back
// the first row of the table.
const SettingRow& row_of(SettingId id) {
  for (const SettingsSection& s : settings_sections())
    for (const SettingRow& r : s.rows)
      if (r.id == id && r.platform != RowPlatform::MacOs) return r;
  ADD_FAILURE() << "no row " << int(id);
  return settings_sections()[0].rows[0];
}

// Rows listed for a query, as label ids.
std::set<SettingId> listed(std::string_view text) {
  const std::string query = settings_query_of(text);
  std::set<SettingId> out;
  for (const SettingsSection& s : settings_sections())
    for (const SettingRow& r : s.rows)
      if (setting_row_matches(query, s.title, r)) out.insert(r.id);
  return out;
}

// Platform hooks that refuse row 51, the border row, and support the rest, so search and markers
// can be checked with a single row switched off.
class RefusingBorders final : public SettingsPlatformHooks {
 public:
  bool apply_language(uint8_t) override { return false; }
  bool is_light_theme(uint8_t) override { return false; }
  bool row_supported(SettingId id) override { return id != 51; }
};

TEST(SettingsModel, EightSectionsOfSixtyNineRowsNameEveryIdOnceButThirtyFour) {
  ASSERT_EQ(settings_sections().size(), 8u);
  // Counts how often each id from 0 to 67 turns up. With 68 ids and 69 rows one id has to repeat,
  // and the last loop pins that to id 34.
  std::vector<int> seen(68, 0);
  size_t rows = 0;
  for (const SettingsSection& s : settings_sections()) {
    for (const SettingRow& r : s.rows) {
      // Stops the test before the index below could run past the end of seen.
      ASSERT_LT(r.id, 68);
      ++seen[r.id];
      ++rows;
      if (r.kind == RowKind::Choice) EXPECT_FALSE(r.options.empty()) << int(r.id);
      if (r.kind == RowKind::Button) EXPECT_NE(r.button, kNoMessage) << int(r.id);
    }
  }
  EXPECT_EQ(rows, 69u);
  for (int id = 0; id < 68; ++id) EXPECT_EQ(seen[id], id == 34 ? 2 : 1) << id;
  EXPECT_EQ(settings_sections()[0].rows.size(), 19u);
  EXPECT_EQ(settings_sections()[6].rows.size(), 12u);
}

TEST(SettingsModel, EveryToggleDefaultIsTheDefaultRecordsField) {
  const SettingsRecord defaults{};
  size_t toggles = 0;
  for (const SettingsSection& s : settings_sections()) {
    for (const SettingRow& r : s.rows) {
      if (r.kind != RowKind::Toggle) {
        // 2 is the getter's answer for a row that is no toggle. Real toggles answer 0 or 1, so
        // their value can be compared with default_on directly.
        EXPECT_EQ(settings_toggle_value(defaults, r.id), 2) << int(r.id);
        continue;
      }
      ++toggles;
      EXPECT_EQ(settings_toggle_value(defaults, r.id), r.default_on) << int(r.id);
      // The toggle reaches its own field: flipping it changes the record.
      SettingsRecord flipped = defaults;
      ASSERT_TRUE(store_setting_toggle(flipped, r.id, r.default_on == 0));
      EXPECT_EQ(settings_toggle_value(flipped, r.id), r.default_on == 0 ? 1 : 0);
      EXPECT_NE(flipped, defaults);
    }
  }
  EXPECT_EQ(toggles, 27u);
}

TEST(SettingsModel, TheDefaultRecordShowsNoMarkerAndEachChoiceHasItsOptions) {
  const SettingsRecord defaults{};
  for (const SettingsSection& s : settings_sections()) {
    for (const SettingRow& r : s.rows) {
      EXPECT_TRUE(setting_differs_from_default(r, defaults).same()) << int(r.id);
      if (r.kind != RowKind::Choice) continue;
      // The last option stores something the getter reads back as that option.
      SettingsRecord last = defaults;
      // Row 24 leaves before both checks below, since its last option is refused while the record
      // has no custom template.
      if (r.id == 24) continue;  // "Custom…" needs a custom template
      ASSERT_TRUE(store_setting_choice(last, r.id, r.options.size() - 1)) << int(r.id);
      EXPECT_EQ(settings_choice_value(last, r.id), r.options.size() - 1) << int(r.id);
      // An index past the end is clamped to the last option.
      SettingsRecord clamped = defaults;
      // Index 99 has to act like size() - 1: for a row of four options it stores the same as index
      // 3.
      ASSERT_TRUE(store_setting_choice(clamped, r.id, 99));
      EXPECT_EQ(clamped, last) << int(r.id);
    }
  }
  EXPECT_EQ(settings_choice_value(defaults, 38), 3u);  // 96%
  EXPECT_EQ(settings_choice_value(defaults, 23), 1u);  // tone map
  EXPECT_EQ(settings_choice_value(defaults, 39), 1u);  // normal
}

// The words settings.json stores read as the row's options, whatever order
// the record keeps them in.
TEST(SettingsModel, ChoicesMapThroughTheStoredWord) {
  struct Case {
    std::string_view json;
    SettingId id;
    size_t option;
  };
  const Case cases[] = {
      {R"({"book_end": "next"})", 5, 0}, {R"({"book_end": "ask"})", 5, 1},
      {R"({"book_end": "wrap"})", 5, 2}, {R"({"book_end": "stop"})", 5, 3},
      {R"({"language": "ko"})", 61, 1},  {R"({"theme": "system"})", 29, 2},
      {R"({"sdr_hdr": "clip"})", 23, 0}, {R"({"raw": "never"})", 19, 2},
      {R"({"transparency": "checker"})", 14, 1}, {R"({"fit_window": "never"})", 26, 2},
      {R"({"ui_scale": 175})", 2, 3},    {R"({"page_gap": 16})", 27, 3},
      {R"({"bar_opacity": 70})", 38, 0},
  };
  // Each case runs both ways. For book_end "ask" the record read from JSON must show option 1 of
  // row 5, and storing option 1 into a default record must give that same record, so the store may
  // touch no other field.
  for (const Case& c : cases) {
    const SettingsRecord r = read(c.json);
    EXPECT_EQ(settings_choice_value(r, c.id), c.option) << c.json;
    SettingsRecord stored{};
    ASSERT_TRUE(store_setting_choice(stored, c.id, c.option));
    EXPECT_EQ(stored, r) << c.json;
  }
  // The stored number is an index into the word list, not the option index: option 1 is kept as
  // whatever position "ask" has in that list.
  SettingsRecord r{};
  ASSERT_TRUE(store_setting_choice(r, 5, 1));
  EXPECT_EQ(settings_choice_words("book_end")[r.book_end], "ask");
}

TEST(SettingsModel, UnlistedValuesShowTheirFallbackWithoutAMarker) {
  // The reader refuses such numbers; a record handed over may still hold them.
  SettingsRecord r{};
  r.bar_opacity = 85;
  r.ui_scale = 110;
  r.page_gap = 2;
  // 85, 110 and 2 are not among the options, so the getter falls back to options 3, 0 and 0. The
  // marker stays away as well, although 85 is not the default 96.
  EXPECT_EQ(settings_choice_value(r, 38), 3u);
  EXPECT_EQ(settings_choice_value(r, 2), 0u);
  EXPECT_EQ(settings_choice_value(r, 27), 0u);
  for (SettingId id : {38, 2, 27}) EXPECT_TRUE(setting_differs_from_default(row_of(id), r).same()) << int(id);
  // 80 is a listed opacity, unlike 85, so here the marker does appear and names the option to go
  // back to: 3, which is 96%.
  const SettingsRecord other = read(R"({"bar_opacity": 80})");
  const RowDefault d = setting_differs_from_default(row_of(38), other);
  EXPECT_EQ(d.kind, RowDefault::Kind::Choice);
  EXPECT_EQ(d.choice, 3u);
}

TEST(SettingsModel, TitleTemplatesAndCustom) {
  SettingsRecord r{};
  // The presets come first among the options of row 24 and in the same order, so a preset's index
  // is also its option index. Option 7 is the custom entry.
  for (size_t i = 0; i < title_presets().size(); ++i) {
    ASSERT_TRUE(store_setting_choice(r, 24, i));
    EXPECT_EQ(settings_choice_value(r, 24), i);
  }
  // A template that is no preset shows "Custom…" and the marker.
  const SettingsRecord custom = read(R"({"title": "{file} only"})");
  EXPECT_EQ(settings_choice_value(custom, 24), 7u);
  EXPECT_EQ(setting_differs_from_default(row_of(24), custom).kind, RowDefault::Kind::Choice);
  // "Custom…" without a custom template stores nothing; with one it becomes the title.
  SettingsRecord none{};
  EXPECT_FALSE(store_setting_choice(none, 24, 7));
  EXPECT_EQ(none, SettingsRecord{});
  SettingsRecord with = read(R"({"title_custom": "{page} of {total}"})");
  ASSERT_TRUE(with.has_title_custom);
  ASSERT_TRUE(store_setting_choice(with, 24, 7));
  EXPECT_EQ(with.title_text(), "{page} of {total}");
  EXPECT_EQ(settings_choice_value(with, 24), 7u);
}

TEST(SettingsModel, BackgroundSwatches) {
  EXPECT_EQ(background_swatch(0x1E1E1E), 0u);
  EXPECT_EQ(background_swatch(0x1B2230), 5u);
  EXPECT_EQ(background_swatch(0x123456), std::nullopt);
  SettingsRecord r{};
  r.background = 0x123456;
  // A colour marker carries the default colour itself rather than an option index.
  const RowDefault d = setting_differs_from_default(row_of(13), r);
  EXPECT_EQ(d.kind, RowDefault::Kind::Colour);
  EXPECT_EQ(d.colour, 0x1E1E1Eu);
}

TEST(SettingsModel, UnknownIdsAreAnsweredAndIgnored) {
  SettingsRecord r{};
  // An unknown id gives 2 for a toggle, which no real toggle returns, but 0 for a choice, which is
  // also a valid first option. The store functions answer false instead, and leave the record as
  // it was.
  EXPECT_EQ(settings_toggle_value(r, 99), 2);
  EXPECT_EQ(settings_choice_value(r, 99), 0u);
  EXPECT_FALSE(store_setting_toggle(r, 2, true));  // a choice id
  EXPECT_FALSE(store_setting_choice(r, 3, 1));     // a toggle id
  EXPECT_EQ(r, SettingsRecord{});
}

TEST(SettingsModel, SearchFindsRowsInEitherLanguage) {
  kit::set_ui_language(2);
  // Titles are searched in both languages whatever the UI shows: a Korean word is found under
  // language 2, English, and an English word under language 1, Korean.
  EXPECT_TRUE(listed("테마").contains(29));
  EXPECT_TRUE(listed("  THEME ").contains(29));
  kit::set_ui_language(1);
  EXPECT_TRUE(listed("theme").contains(29));
  kit::set_ui_language(2);
  // Option labels count for choice rows.
  const std::set<SettingId> checker = listed("checkerboard");
  EXPECT_TRUE(checker.contains(14));
  EXPECT_EQ(listed("no such words anywhere"), std::set<SettingId>{});
  // An empty query lists every row but the macOS one.
  EXPECT_EQ(listed("").size(), 68u);
}

TEST(SettingsModel, HooksHideTheBorderRowFromSearchAndMarkers) {
  SettingsRecord r{};
  // 0 differs from the default border, so the marker shows until the hooks withdraw the row. After
  // that the record still differs, but the row reports same().
  r.border = 0;
  EXPECT_TRUE(listed("").contains(51));
  EXPECT_FALSE(setting_differs_from_default(row_of(51), r).same());
  replace_settings_platform_hooks(std::make_unique<RefusingBorders>());
  EXPECT_FALSE(listed("").contains(51));
  EXPECT_FALSE(listed("border").contains(51));
  EXPECT_TRUE(setting_differs_from_default(row_of(51), r).same());
  // Left installed, the refusal would reach later tests and an empty query would list 67 ids. The
  // checks above are EXPECTs, which do not return early, so this line is reached even when one
  // fails.
  replace_settings_platform_hooks(nullptr);
}

TEST(SettingsModel, QueryIsTrimmedOfUnicodeSpaceAndLowerCased) {
  // U+3000 is the ideographic space and U+00A0 the no-break space; both are cut from the ends
  // along with the tab. A space between words stays, as "A b" shows.
  EXPECT_EQ(settings_query_of("\u3000 Theme\u00A0\t"), "theme");
  EXPECT_EQ(settings_query_of("   "), "");
  EXPECT_EQ(settings_query_of("A b"), "a b");
}

TEST(SettingsMessages, JoinedTextsHoldBothLanguagesAndSkipTheGap) {
  const uint16_t theme = static_cast<uint16_t>(AppMsg::SettingsTheme);
  const uint16_t list[] = {theme, 0xFFFF, theme};
  // Each message adds its English text, a space, its Korean text and a space. The 0xFFFF entry
  // adds nothing, not even a space.
  EXPECT_EQ(join_message_texts(list), "Theme 테마 Theme 테마 ");
  // Here 0 is English and 1 is Korean, while kit::set_ui_language takes 2 for English.
  EXPECT_EQ(app_msg_text_in(theme, 1), "테마");
  EXPECT_EQ(app_msg_text_in(theme, 0), "Theme");
}

}  // namespace settings_model_test
}  // namespace velk::app
