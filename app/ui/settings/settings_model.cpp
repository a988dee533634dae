/*
 * Describes the settings window as constant tables and translates between what a row shows and
 * what a `SettingsRecord` stores. The section tables hold the rows. A setting's id leads from its
 * row to one of the toggle, word-choice or number-choice tables, which name the record field to
 * read or write; the title template, being free text, is handled apart. Reading turns a field into
 * a switch state or an option index, writing does the reverse, and the default comparison runs the
 * same read on the record and on a default one. Search and the default comparison also ask the
 * process-wide platform hooks, when installed, whether a row is supported.
 */
#include "app/ui/settings/settings_model.h"

#include <algorithm>
#include <map>
#include <utility>

#include "app/core/store/title_format.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

// Lets a table line be written positionally; the arguments come in a different order from the
// members of `SettingRow`, so the body names each one. The row keeps only views of `options` and
// `text`, so both must outlive it, which the namespace-scope arrays and string literals used below
// do.
constexpr SettingRow row(RowKind kind, SettingId id, AppMsg label, AppMsg description, uint8_t default_on,
                         AppMsg button, std::span<const AppMsg> options, std::string_view text,
                         RowPlatform platform) {
  return SettingRow{.kind = kind,
                    .default_on = default_on,
                    .button = button,
                    .options = options,
                    .text = text,
                    .label = label,
                    .description = description,
                    .id = id,
                    .platform = platform};
}

// Option labels, one array for each choice row, with the row's id as the number in the name. The
// position in the array is the option index used by the read and write functions, so reordering or
// inserting a label means the same change in the matching `kWordChoices` entry, number list or
// title preset list.
constexpr AppMsg kOptions61[] = {AppMsg::SettingsLanguagesFollowSystem, AppMsg::SettingsLanguagesKorean, AppMsg::SettingsLanguagesEnglish};
constexpr AppMsg kOptions29[] = {AppMsg::SettingsThemesDark, AppMsg::SettingsThemesLight, AppMsg::SettingsThemesFollowSystem};
constexpr AppMsg kOptions2[] = {AppMsg::SettingsUiLabels100, AppMsg::SettingsUiLabels125, AppMsg::SettingsUiLabels150, AppMsg::SettingsUiLabels175, AppMsg::SettingsUiLabels200};
constexpr AppMsg kOptions14[] = {AppMsg::SettingsTransparenciesBackgroundColor, AppMsg::SettingsTransparenciesCheckerboard, AppMsg::SettingsTransparenciesWhite, AppMsg::SettingsTransparenciesBlack};
constexpr AppMsg kOptions50[] = {AppMsg::SettingsTitleBarsAlwaysShow, AppMsg::SettingsTitleBarsMouseMovesTop};
// The last label, at index 7, is the custom entry and has to stay at `kCustomTitleOption`; the
// labels before it follow the order of `kTitlePresets`.
constexpr AppMsg kOptions24[] = {AppMsg::SettingsTitlesFilePageTotalVelkview, AppMsg::SettingsTitlesFolderFilePageTotal, AppMsg::SettingsTitlesFileOnly, AppMsg::SettingsTitlesBookPages, AppMsg::SettingsTitlesPhoto, AppMsg::SettingsTitlesProgress, AppMsg::SettingsTitlesPath, AppMsg::SettingsTitlesCustom};
constexpr AppMsg kOptions37[] = {AppMsg::SettingsBarsMouseMovesBottom, AppMsg::SettingsBarsBottomClicked, AppMsg::SettingsBarsDonTShow};
// The labels stand for the numbers that `settings_number_values("bar_opacity")` lists in the same
// order. Index 3, the 96 label, is also what an unlisted opacity shows.
constexpr AppMsg kOptions38[] = {AppMsg::SettingsBarOpacities70, AppMsg::SettingsBarOpacities80, AppMsg::SettingsBarOpacities90, AppMsg::SettingsBarOpacities96, AppMsg::SettingsBarOpacities100};
constexpr AppMsg kOptions41[] = {AppMsg::SettingsScrollbarModesAlways, AppMsg::SettingsScrollbarModesAuto, AppMsg::SettingsScrollbarModesOff};
constexpr AppMsg kOptions27[] = {AppMsg::SettingsGapLabelsNone, AppMsg::SettingsGapLabels4px, AppMsg::SettingsGapLabels8px, AppMsg::SettingsGapLabels16px};
constexpr AppMsg kOptions53[] = {AppMsg::SettingsRendersGpu, AppMsg::SettingsRendersSoftwareWarp};
constexpr AppMsg kOptions1[] = {AppMsg::SettingsResumesAlways, AppMsg::SettingsResumesArchivesOnly, AppMsg::SettingsResumesFoldersOnly, AppMsg::SettingsResumesOff};
constexpr AppMsg kOptions5[] = {AppMsg::SettingsBookEndsGoNeighboringBook, AppMsg::SettingsBookEndsAsk, AppMsg::SettingsBookEndsGoBackStart, AppMsg::SettingsBookEndsStop};
constexpr AppMsg kOptions6[] = {AppMsg::SettingsStartsTopCorner, AppMsg::SettingsStartsCenter};
constexpr AppMsg kOptions17[] = {AppMsg::SettingsCachesAuto, AppMsg::SettingsCaches512mb, AppMsg::SettingsCaches1gb, AppMsg::SettingsCaches2gb};
constexpr AppMsg kOptions19[] = {AppMsg::SettingsRawsPreviewIfLargeEnough, AppMsg::SettingsRawsAlwaysPreview, AppMsg::SettingsRawsAlwaysOriginal};
constexpr AppMsg kOptions22[] = {AppMsg::SettingsHdrsAuto, AppMsg::SettingsHdrsOff};
constexpr AppMsg kOptions23[] = {AppMsg::SettingsSdrHdrClip, AppMsg::SettingsSdrHdrToneMap};
constexpr AppMsg kOptions4[] = {AppMsg::SettingsWheelsScrollTurnEdge, AppMsg::SettingsWheelsTurning, AppMsg::SettingsWheelsZoom};
constexpr AppMsg kOptions39[] = {AppMsg::SettingsWheelSpeedsSlow, AppMsg::SettingsWheelSpeedsNormal, AppMsg::SettingsWheelSpeedsFast};
constexpr AppMsg kOptions26[] = {AppMsg::SettingsFitsOnlyFirstOpened, AppMsg::SettingsFitsAlways, AppMsg::SettingsFitsDonTChange};

// The id ties a row to its record field, so an id may move to another place or section without
// affecting stored settings. The 0 or 1 after the description is a toggle's `default_on`;
// `setting_differs_from_default` reads the default from `SettingsRecord{}` instead, so the two
// must be kept in step.
constexpr SettingRow kSection0[] = {
    row(RowKind::Choice, 61, AppMsg::SettingsLanguage, AppMsg::SettingsLanguageDesc, 0, kNoMessage, kOptions61, {}, RowPlatform::All),
    row(RowKind::Choice, 29, AppMsg::SettingsTheme, AppMsg::SettingsThemeDesc, 0, kNoMessage, kOptions29, {}, RowPlatform::All),
    row(RowKind::Choice, 2, AppMsg::SettingsUiScale, AppMsg::SettingsUiScaleDesc, 0, kNoMessage, kOptions2, {}, RowPlatform::All),
    row(RowKind::Colour, 13, AppMsg::SettingsBackground, AppMsg::SettingsBackgroundDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 14, AppMsg::SettingsTransparency, AppMsg::SettingsTransparencyDesc, 0, kNoMessage, kOptions14, {}, RowPlatform::All),
    row(RowKind::Choice, 50, AppMsg::SettingsTitleBar, AppMsg::SettingsTitleBarDesc, 0, kNoMessage, kOptions50, {}, RowPlatform::All),
    row(RowKind::Toggle, 52, AppMsg::SettingsTitleBarIcon, AppMsg::SettingsTitleBarIconDesc, 1, kNoMessage, {}, {}, RowPlatform::Windows),
    row(RowKind::Choice, 24, AppMsg::SettingsTitle, AppMsg::SettingsTitleDesc, 0, kNoMessage, kOptions24, {}, RowPlatform::All),
    row(RowKind::Toggle, 51, AppMsg::SettingsBorder, AppMsg::SettingsBorderDesc, 1, kNoMessage, {}, {}, RowPlatform::Windows),
    row(RowKind::Toggle, 46, AppMsg::SettingsOsd, AppMsg::SettingsOsdDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 47, AppMsg::SettingsNoticeDone, AppMsg::SettingsNoticeDoneDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 48, AppMsg::SettingsNoticeFrame, AppMsg::SettingsNoticeFrameDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 49, AppMsg::SettingsNoticeHint, AppMsg::SettingsNoticeHintDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 37, AppMsg::SettingsBottomBar, AppMsg::SettingsBottomBarDesc, 0, kNoMessage, kOptions37, {}, RowPlatform::All),
    row(RowKind::Choice, 38, AppMsg::SettingsBarOpacity, AppMsg::SettingsBarOpacityDesc, 0, kNoMessage, kOptions38, {}, RowPlatform::All),
    row(RowKind::Choice, 41, AppMsg::SettingsScrollbars, AppMsg::SettingsScrollbarsDesc, 0, kNoMessage, kOptions41, {}, RowPlatform::All),
    row(RowKind::Toggle, 42, AppMsg::SettingsFileName, AppMsg::SettingsFileNameDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 27, AppMsg::SettingsPageGap, AppMsg::SettingsPageGapDesc, 0, kNoMessage, kOptions27, {}, RowPlatform::All),
    row(RowKind::Choice, 53, AppMsg::SettingsRender, AppMsg::SettingsRenderDesc, 0, kNoMessage, kOptions53, {}, RowPlatform::Windows),
};
constexpr SettingRow kSection1[] = {
    row(RowKind::Button, 66, AppMsg::SettingsLayoutRules, AppMsg::SettingsLayoutRulesDesc, 0, AppMsg::SettingsButtonEditRules, {}, {}, RowPlatform::All),
    row(RowKind::Button, 67, AppMsg::SettingsRememberedLayouts, AppMsg::SettingsRememberedLayoutsDesc, 0, AppMsg::SettingsButtonClearLayouts, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 1, AppMsg::SettingsResume, AppMsg::SettingsResumeDesc, 0, kNoMessage, kOptions1, {}, RowPlatform::All),
    row(RowKind::Choice, 5, AppMsg::SettingsBookEnd, AppMsg::SettingsBookEndDesc, 0, kNoMessage, kOptions5, {}, RowPlatform::All),
    row(RowKind::Toggle, 25, AppMsg::SettingsRandom, AppMsg::SettingsRandomDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 6, AppMsg::SettingsStart, AppMsg::SettingsStartDesc, 0, kNoMessage, kOptions6, {}, RowPlatform::All),
    row(RowKind::Toggle, 55, AppMsg::SettingsPageSound, AppMsg::SettingsPageSoundDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
};
constexpr SettingRow kSection2[] = {
    row(RowKind::Toggle, 15, AppMsg::SettingsExif, AppMsg::SettingsExifDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Button, 59, AppMsg::SettingsExts, AppMsg::SettingsExtsDesc, 0, AppMsg::SettingsButtonChooseExtensions, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 16, AppMsg::SettingsPrefetch, AppMsg::SettingsPrefetchDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 17, AppMsg::SettingsCache, AppMsg::SettingsCacheDesc, 0, kNoMessage, kOptions17, {}, RowPlatform::All),
    row(RowKind::Toggle, 18, AppMsg::SettingsPreviewFirst, AppMsg::SettingsPreviewFirstDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 19, AppMsg::SettingsRaw, AppMsg::SettingsRawDesc, 0, kNoMessage, kOptions19, {}, RowPlatform::All),
};
constexpr SettingRow kSection3[] = {
    row(RowKind::Toggle, 20, AppMsg::SettingsImageProfile, AppMsg::SettingsImageProfileDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 21, AppMsg::SettingsMonitorProfile, AppMsg::SettingsMonitorProfileDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 22, AppMsg::SettingsHdr, AppMsg::SettingsHdrDesc, 0, kNoMessage, kOptions22, {}, RowPlatform::All),
    row(RowKind::Choice, 23, AppMsg::SettingsSdrHdr, AppMsg::SettingsSdrHdrDesc, 0, kNoMessage, kOptions23, {}, RowPlatform::All),
};
constexpr SettingRow kSection4[] = {
    row(RowKind::Button, 32, AppMsg::SettingsShortcuts, AppMsg::SettingsShortcutsDesc, 0, AppMsg::SettingsButtonEditShortcuts, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 9, AppMsg::SettingsArrowsPanOnly, AppMsg::SettingsArrowsPanOnlyDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 10, AppMsg::SettingsArrowsFollowRtl, AppMsg::SettingsArrowsFollowRtlDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 4, AppMsg::SettingsWheel, AppMsg::SettingsWheelDesc, 0, kNoMessage, kOptions4, {}, RowPlatform::All),
    row(RowKind::Choice, 39, AppMsg::SettingsWheelSpeed, AppMsg::SettingsWheelSpeedDesc, 0, kNoMessage, kOptions39, {}, RowPlatform::All),
    row(RowKind::Toggle, 40, AppMsg::SettingsWheelPause, AppMsg::SettingsWheelPauseDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 11, AppMsg::SettingsEdgeClick, AppMsg::SettingsEdgeClickDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Button, 33, AppMsg::SettingsMouseButtons, AppMsg::SettingsMouseButtonsDesc, 0, AppMsg::SettingsButtonSetUpButtons, {}, {}, RowPlatform::All),
};
constexpr SettingRow kSection5[] = {
    row(RowKind::Toggle, 3, AppMsg::SettingsEscClose, AppMsg::SettingsEscCloseDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 12, AppMsg::SettingsSingleWindow, AppMsg::SettingsSingleWindowDesc, 1, kNoMessage, {}, {}, RowPlatform::Windows),
    row(RowKind::Toggle, 7, AppMsg::SettingsTopmost, AppMsg::SettingsTopmostDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 28, AppMsg::SettingsSnapEdges, AppMsg::SettingsSnapEdgesDesc, 0, kNoMessage, {}, {}, RowPlatform::Windows),
    row(RowKind::Toggle, 8, AppMsg::SettingsKeepAwake, AppMsg::SettingsKeepAwakeDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Choice, 26, AppMsg::SettingsFitWindow, AppMsg::SettingsFitWindowDesc, 0, kNoMessage, kOptions26, {}, RowPlatform::All),
};
// Id 34 appears twice, once for Windows and once for macOS, with different descriptions. An id
// alone therefore does not identify a row here, which is why the search cache is keyed by the
// row's address.
constexpr SettingRow kSection6[] = {
    row(RowKind::Button, 34, AppMsg::SettingsAssoc, AppMsg::SettingsAssocDesc, 0, AppMsg::SettingsButtonChooseExtensions, {}, {}, RowPlatform::Windows),
    row(RowKind::Button, 34, AppMsg::SettingsAssoc, AppMsg::SettingsAssocDescMac, 0, AppMsg::SettingsButtonChooseExtensions, {}, {}, RowPlatform::MacOs),
    row(RowKind::Button, 45, AppMsg::SettingsThumbs, AppMsg::SettingsThumbsDesc, 0, AppMsg::SettingsButtonChooseFormats, {}, {}, RowPlatform::Windows),
    row(RowKind::Toggle, 44, AppMsg::SettingsConfirmDelete, AppMsg::SettingsConfirmDeleteDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 60, AppMsg::SettingsRememberPasswords, AppMsg::SettingsRememberPasswordsDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Button, 62, AppMsg::SettingsClearPasswords, AppMsg::SettingsClearPasswordsDesc, 0, AppMsg::SettingsButtonDeletePasswords, {}, {}, RowPlatform::All),
    row(RowKind::Toggle, 56, AppMsg::SettingsWatch, AppMsg::SettingsWatchDesc, 0, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Button, 35, AppMsg::SettingsFavorites, AppMsg::SettingsFavoritesDesc, 0, AppMsg::SettingsButtonChooseFolder, {}, {}, RowPlatform::All),
    row(RowKind::Button, 43, AppMsg::SettingsFavorites2, AppMsg::SettingsFavorites2Desc, 0, AppMsg::SettingsButtonChooseFolder, {}, {}, RowPlatform::All),
    row(RowKind::Button, 57, AppMsg::SettingsBookmarks, AppMsg::SettingsBookmarksDesc, 0, AppMsg::SettingsButtonChooseFolder, {}, {}, RowPlatform::All),
    row(RowKind::Button, 58, AppMsg::SettingsTemp, AppMsg::SettingsTempDesc, 0, AppMsg::SettingsButtonChooseFolder, {}, {}, RowPlatform::All),
    row(RowKind::Button, 36, AppMsg::SettingsEditor, AppMsg::SettingsEditorDesc, 0, AppMsg::SettingsButtonChooseProgram, {}, {}, RowPlatform::All),
};
// The text row has id 0, which no field table uses; `setting_differs_from_default` treats that id
// as having nothing to compare.
constexpr SettingRow kSection7[] = {
    row(RowKind::Text, 0, AppMsg::SettingsAppName, AppMsg::SettingsAppNameDesc, 0, kNoMessage, {}, "0.1.0", RowPlatform::All),
    row(RowKind::Toggle, 54, AppMsg::SettingsKeepHistory, AppMsg::SettingsKeepHistoryDesc, 1, kNoMessage, {}, {}, RowPlatform::All),
    row(RowKind::Button, 31, AppMsg::SettingsClearHistory, AppMsg::SettingsClearHistoryDesc, 0, AppMsg::SettingsButtonClearHistory, {}, {}, RowPlatform::All),
    row(RowKind::Button, 63, AppMsg::SettingsExport, AppMsg::SettingsExportDesc, 0, AppMsg::SettingsButtonExport, {}, {}, RowPlatform::All),
    row(RowKind::Button, 64, AppMsg::SettingsImport, AppMsg::SettingsImportDesc, 0, AppMsg::SettingsButtonImport, {}, {}, RowPlatform::All),
    row(RowKind::Button, 65, AppMsg::SettingsReset, AppMsg::SettingsResetDesc, 0, AppMsg::SettingsButtonReset, {}, {}, RowPlatform::All),
    row(RowKind::Button, 30, AppMsg::SettingsNotices, AppMsg::SettingsNoticesDesc, 0, AppMsg::SettingsButtonView, {}, {}, RowPlatform::All),
};
// The initialisers are rows, title and description, in that order. The rows are spans over the
// arrays above, which last for the whole process, so the sections can be handed out without
// copying.
constexpr SettingsSection kSections[] = {
    {kSection0, AppMsg::SettingsSectionDisplay, AppMsg::SettingsSectionDisplayDesc},
    {kSection1, AppMsg::SettingsSectionNavigation, AppMsg::SettingsSectionNavigationDesc},
    {kSection2, AppMsg::SettingsSectionImages, AppMsg::SettingsSectionImagesDesc},
    {kSection3, AppMsg::SettingsSectionColor, AppMsg::SettingsSectionColorDesc},
    {kSection4, AppMsg::SettingsSectionInput, AppMsg::SettingsSectionInputDesc},
    {kSection5, AppMsg::SettingsSectionWindow, AppMsg::SettingsSectionWindowDesc},
    {kSection6, AppMsg::SettingsSectionFiles, AppMsg::SettingsSectionFilesDesc},
    {kSection7, AppMsg::SettingsSectionAbout, AppMsg::SettingsSectionAboutDesc},
};

// Stops the build when a section is added or removed without updating the count published in the
// header.
static_assert(std::size(kSections) == kSettingsSectionCount);

using R = SettingsRecord;

// Binds a toggle's id to its byte in the record through a member pointer, so one read and one
// write function serve all toggles.
struct ToggleField {
  SettingId id;
  uint8_t R::*field;
};
// A new toggle row needs an entry here: without one, `settings_toggle_value` answers 2 for it,
// `store_setting_toggle` refuses it and it is never marked as changed.
constexpr ToggleField kToggles[] = {
    {3, &R::esc_close},       {7, &R::topmost},          {8, &R::keep_awake},      {9, &R::arrows_pan_only},
    {10, &R::arrows_follow_rtl}, {11, &R::edge_click},   {12, &R::single_window},  {15, &R::exif},
    {16, &R::prefetch},       {18, &R::preview_first},   {20, &R::image_profile},  {21, &R::monitor_profile},
    {25, &R::random},         {28, &R::snap_edges},      {40, &R::wheel_pause},    {42, &R::file_name},
    {44, &R::confirm_delete}, {46, &R::osd},             {47, &R::notice_done},    {48, &R::notice_frame},
    {49, &R::notice_hint},    {51, &R::border},          {52, &R::title_bar_icon}, {54, &R::keep_history},
    {55, &R::page_sound},     {56, &R::watch},           {60, &R::remember_passwords},
};
// Checks only the number of entries, which equals the number of toggle rows in the sections. A
// wrong or repeated id still compiles, and with a repeated id the first entry wins.
static_assert(std::size(kToggles) == 27);

// A choice stored as a word: its settings key and the word of each option,
// in the row's order (which need not be the record's).
struct WordChoice {
  // `words` has room for the longest option list; `count` says how many slots are in use, and both
  // the scan and the clamping stop there.
  SettingId id;
  std::string_view key;
  uint8_t R::*field;
  std::array<std::string_view, 4> words;
  uint8_t count;
};
// Each word list must follow its row's option labels, position by position. For id 29 the labels
// are dark, light and follow system, so the words are "dark", "light", "system" with a count of 3.
// A word must also be spelled as in `settings_choice_words(key)`, or reading falls back to option
// 0 and storing it fails.
constexpr WordChoice kWordChoices[] = {
    {61, "language", &R::language, {"system", "ko", "en"}, 3},
    {29, "theme", &R::theme, {"dark", "light", "system"}, 3},
    {14, "transparency", &R::transparency, {"background", "checker", "white", "black"}, 4},
    {50, "title_bar", &R::title_bar, {"always", "hover"}, 2},
    {37, "bottom_bar", &R::bottom_bar, {"hover", "click", "off"}, 3},
    {41, "scrollbars", &R::scrollbars, {"always", "auto", "off"}, 3},
    {53, "render", &R::render, {"gpu", "software"}, 2},
    {1, "resume", &R::resume, {"always", "archives", "folders", "off"}, 4},
    {5, "book_end", &R::book_end, {"next", "ask", "wrap", "stop"}, 4},
    {6, "start", &R::start, {"edge", "center"}, 2},
    {17, "cache", &R::cache, {"auto", "512mb", "1gb", "2gb"}, 4},
    {19, "raw", &R::raw, {"enough", "always", "never"}, 3},
    {22, "hdr", &R::hdr, {"auto", "off"}, 2},
    {23, "sdr_hdr", &R::sdr_hdr, {"clip", "tone_map"}, 2},
    {4, "wheel", &R::wheel, {"pan", "turn", "zoom"}, 3},
    {39, "wheel_speed", &R::wheel_speed, {"slow", "normal", "fast"}, 3},
    {26, "fit_window", &R::fit_window, {"open", "always", "never"}, 3},
};

// A choice stored as a number; a value no option lists shows `fallback`.
struct NumberChoice {
  // `fallback` is an option index, not a stored number. The numbers themselves are not repeated
  // here but come from `settings_number_values(key)`, whose order must match the row's labels.
  SettingId id;
  std::string_view key;
  uint32_t R::*field;
  size_t fallback;
};
constexpr NumberChoice kNumberChoices[] = {
    {2, "ui_scale", &R::ui_scale, 0},
    {27, "page_gap", &R::page_gap, 0},
    {38, "bar_opacity", &R::bar_opacity, 3},
};

// The title is stored as template text rather than as a byte or number, so it fits neither choice
// table, and the functions below test for its id after both lookups.
constexpr SettingId kTitleId = 24;
constexpr size_t kCustomTitleOption = 7;

// A linear search is enough for a table this small. The pointer refers to the constant table and
// stays valid; null means that the id is no toggle.
const ToggleField* toggle_of(SettingId id) {
  for (const ToggleField& t : kToggles)
    if (t.id == id) return &t;
  return nullptr;
}
const WordChoice* word_choice_of(SettingId id) {
  for (const WordChoice& c : kWordChoices)
    if (c.id == id) return &c;
  return nullptr;
}
const NumberChoice* number_choice_of(SettingId id) {
  for (const NumberChoice& c : kNumberChoices)
    if (c.id == id) return &c;
  return nullptr;
}

// The option count of a choice row.
size_t option_count(SettingId id) {
  // Zero doubles as "not a choice": `is_choice_id` and `store_setting_choice` both depend on it.
  // The title has the custom option at index 7, so its count is 7 + 1 = 8.
  if (const WordChoice* c = word_choice_of(id)) return c->count;
  if (const NumberChoice* c = number_choice_of(id)) return settings_number_values(c->key).size();
  if (id == kTitleId) return kCustomTitleOption + 1;
  return 0;
}

// The one owner of the hooks. A function-local static is built on first use, so it does not depend
// on the initialisation order of other files; it starts out empty.
std::unique_ptr<SettingsPlatformHooks>& hooks_slot() {
  static std::unique_ptr<SettingsPlatformHooks> hooks;
  return hooks;
}

// Lists the code points with the Unicode White_Space property, among them the no-break space
// (0xA0) and the ideographic space (0x3000) that East Asian input methods produce. Zero-width
// characters such as 0x200B are not in it and are not trimmed.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The lower-cased search text of a row in its section, built once.
const std::string& row_search_text(AppMsg section_title, const SettingRow& row) {
  // Entries are never dropped or rebuilt. The key holds the row's address, so callers must pass
  // rows that live as long as the process, as those of the section tables do; a copy on the stack
  // could later share its address with another row and get that row's text. Map nodes do not move
  // on insertion, so the returned reference stays valid.
  static std::map<std::pair<const SettingRow*, uint16_t>, std::string> texts;
  // The section title is part of the key because it is also part of the text.
  const auto key = std::make_pair(&row, static_cast<uint16_t>(section_title));
  auto it = texts.find(key);
  if (it != texts.end()) return it->second;
  std::vector<uint16_t> messages{static_cast<uint16_t>(row.label), static_cast<uint16_t>(row.description),
                                 static_cast<uint16_t>(section_title)};
  // Option labels are included so that searching for a value finds its row, for example the name
  // of a theme. Button captions are left out.
  if (row.kind == RowKind::Choice)
    for (const AppMsg option : row.options) messages.push_back(static_cast<uint16_t>(option));
  return texts.emplace(key, lowercase_utf8(join_message_texts(messages))).first->second;
}

}  // namespace

std::span<const SettingsSection> settings_sections() { return kSections; }

// Compares the whole 32-bit value, so a colour with bits set above the lowest 24 matches no
// preset. 0xF5F5F5 gives 4.
std::optional<size_t> background_swatch(uint32_t colour) {
  for (size_t i = 0; i < kBackgroundSwatches.size(); ++i)
    if (kBackgroundSwatches[i] == colour) return i;
  return std::nullopt;
}

std::span<const std::string_view> title_presets() { return kTitlePresets; }

// Slot numbers do not follow the order of the rows: the editor row (36) is slot 2 although it
// comes last in its section. Code that receives a slot depends on these numbers, so add new ones
// at the end rather than renumbering.
std::optional<uint8_t> path_slot_of(SettingId id) {
  switch (id) {
    case 35: return 0;
    case 43: return 1;
    case 36: return 2;
    case 57: return 3;
    case 58: return 4;
    default: return std::nullopt;
  }
}

bool is_toggle_id(SettingId id) { return toggle_of(id) != nullptr; }
// Covers word choices, number choices and the title, because `option_count` answers above zero for
// those alone.
bool is_choice_id(SettingId id) { return option_count(id) > 0; }

uint8_t settings_toggle_value(const SettingsRecord& record, SettingId id) {
  const ToggleField* t = toggle_of(id);
  // A nonzero byte counts as on and is reported as 1, so comparing two results does not see a
  // difference between, say, 1 and 5.
  return t ? (record.*(t->field) != 0 ? 1 : 0) : 2;
}

// Goes through the stored word, because the record's byte indexes `settings_choice_words`, whose
// order may differ from the row's. If that list were "light", "dark", "system", byte 0 would mean
// "light", which is option 1 of the theme row.
size_t settings_choice_value(const SettingsRecord& record, SettingId id) {
  if (const WordChoice* c = word_choice_of(id)) {
    const std::span<const std::string_view> stored = settings_choice_words(c->key);
    const uint8_t byte = record.*(c->field);
    // A byte beyond the word list shows the first option instead of reading past the end. The
    // record itself is left as it is.
    if (byte >= stored.size()) return 0;
    for (size_t i = 0; i < c->count; ++i)
      if (c->words[i] == stored[byte]) return i;
    return 0;
  }
  if (const NumberChoice* c = number_choice_of(id)) {
    const std::span<const uint32_t> values = settings_number_values(c->key);
    const auto it = std::find(values.begin(), values.end(), record.*(c->field));
    // A number that no option lists, such as a bar opacity set by hand, shows the entry's fallback
    // option: index 3 for the opacity, 0 for scale and gap. Only the display falls back; the
    // stored number is kept.
    return it == values.end() ? c->fallback : static_cast<size_t>(it - values.begin());
  }
  if (id == kTitleId) {
    // The text alone decides: a title equal to a preset shows as that preset however it was
    // entered, and all other text shows as custom.
    for (size_t i = 0; i < std::size(kTitlePresets); ++i)
      if (kTitlePresets[i] == record.title_text()) return i;
    return kCustomTitleOption;
  }
  return 0;
}

// One shared instance, built on first use from the member defaults of `SettingsRecord`; callers
// get a reference that stays valid and must not expect it to follow the live record.
const SettingsRecord& default_settings_record() {
  static const SettingsRecord record{};
  return record;
}

// Answers with the default value itself, not just a yes or no, so the caller has what it needs to
// put the row back. Button and text rows fall to the last case and are the same by definition.
RowDefault setting_differs_from_default(const SettingRow& row, const SettingsRecord& record) {
  if (row.id == 0 || row.platform == RowPlatform::MacOs) return {};
  // With no hooks installed, rows count as supported. An unsupported row gets no marker even when
  // its field differs.
  if (SettingsPlatformHooks* hooks = settings_platform_hooks(); hooks && !hooks->row_supported(row.id)) return {};
  const SettingsRecord& defaults = default_settings_record();
  switch (row.kind) {
    case RowKind::Toggle: {
      const uint8_t now = settings_toggle_value(record, row.id);
      const uint8_t was = settings_toggle_value(defaults, row.id);
      // The 2 means that the row's id has no entry in `kToggles`; there is then no value to
      // compare.
      if (now == 2 || now == was) return {};
      return {.kind = RowDefault::Kind::Toggle, .toggle = was == 1};
    }
    case RowKind::Choice: {
      // Compares shown options, not stored values. Two different stored values that show the same
      // option count as equal, so the marker never contradicts what the user sees in the row.
      const size_t was = settings_choice_value(defaults, row.id);
      if (settings_choice_value(record, row.id) == was) return {};
      return {.kind = RowDefault::Kind::Choice, .choice = was};
    }
    // The colour kind reads `background` directly without looking at the id, so a second colour
    // row would need its own field lookup here and wherever colours are stored.
    case RowKind::Colour:
      if (record.background == kDefaultBackground) return {};
      return {.kind = RowDefault::Kind::Colour, .colour = kDefaultBackground};
    default: return {};
  }
}

// An id that is no toggle leaves the record untouched. The stored byte is strictly 0 or 1.
bool store_setting_toggle(SettingsRecord& record, SettingId id, bool on) {
  const ToggleField* t = toggle_of(id);
  if (!t) return false;
  record.*(t->field) = on ? 1 : 0;
  return true;
}

bool store_setting_choice(SettingsRecord& record, SettingId id, size_t index) {
  const size_t count = option_count(id);
  // Must come before the clamp: with a count of 0, `count - 1` would wrap to the largest `size_t`
  // and let any index through.
  if (count == 0) return false;
  // For a row with 3 options, index 9 becomes 2. For the title it becomes 7, the custom option,
  // which can still be refused below.
  index = std::min(index, count - 1);
  if (const WordChoice* c = word_choice_of(id)) {
    const std::span<const std::string_view> stored = settings_choice_words(c->key);
    // The reverse of the read side: the option's word is looked up in the stored list and its
    // position there becomes the byte. Writing `index` directly would pick the wrong value
    // wherever the two orders differ.
    const auto it = std::find(stored.begin(), stored.end(), c->words[index]);
    if (it == stored.end()) return false;
    record.*(c->field) = static_cast<uint8_t>(it - stored.begin());
    return true;
  }
  if (const NumberChoice* c = number_choice_of(id)) {
    // In range because the clamp above used the size of this same list.
    record.*(c->field) = settings_number_values(c->key)[index];
    return true;
  }
  // Only the title gets this far, since an id in neither table with a nonzero count is `kTitleId`.
  if (index == kCustomTitleOption) {
    // Without a saved custom template there is nothing to put in the title, so the record stays
    // unchanged.
    if (!record.has_title_custom) return false;
    set_title_text(record.title, record.title_len, record.title_custom_text());
    return true;
  }
  // The custom option has returned already, so `index` is 0 to 6 here. The saved custom template
  // is not touched and can be chosen again later.
  set_title_text(record.title, record.title_len, kTitlePresets[index]);
  return true;
}

SettingsPlatformHooks* settings_platform_hooks() { return hooks_slot().get(); }

// The first caller wins. When hooks are already in place, the ones passed in are destroyed on
// return, so the caller must not keep a raw pointer to them after a false result.
bool install_settings_platform_hooks(std::unique_ptr<SettingsPlatformHooks> hooks) {
  if (hooks_slot()) return false;
  hooks_slot() = std::move(hooks);
  return true;
}

// The previous hooks are destroyed here, so a pointer obtained earlier from
// `settings_platform_hooks` is no longer valid.
void replace_settings_platform_hooks(std::unique_ptr<SettingsPlatformHooks> hooks) { hooks_slot() = std::move(hooks); }

// Trims by code point rather than by byte, since several of the spaces take more than one byte in
// UTF-8. For "  Dark mode " the first loop stops with `begin` at 2, the second leaves `end` at 11,
// and the result is "dark mode".
std::string settings_query_of(std::string_view text) {
  size_t begin = 0, end = text.size();
  for (size_t pos = 0; pos < text.size();) {
    // `next_code_point` moves `pos` past the character it reads, so the start has to be saved
    // first for `begin` to include the first non-space character.
    const size_t at = pos;
    if (!is_unicode_space(next_code_point(text, pos))) {
      begin = at;
      break;
    }
    // Moves past each leading space. For text of nothing but spaces `begin` ends at the text's
    // size, and the result is an empty query.
    begin = pos;
  }
  end = begin;
  for (size_t pos = begin; pos < text.size();) {
    // `end` moves only after a non-space character, so spaces between words stay in the query
    // while trailing ones are cut off.
    if (!is_unicode_space(next_code_point(text, pos))) end = pos;
  }
  // Uses the same lower-casing as `row_search_text`; the two must stay alike for matches to ignore
  // case.
  return lowercase_utf8(text.substr(begin, end - begin));
}

bool setting_row_matches(std::string_view query, AppMsg section_title, const SettingRow& row) {
  // Platform and hook checks come before the empty-query test, so an empty search box does not
  // bring back rows that this system cannot use.
  if (row.platform == RowPlatform::MacOs) return false;
  if (SettingsPlatformHooks* hooks = settings_platform_hooks(); hooks && !hooks->row_supported(row.id)) return false;
  if (query.empty()) return true;
  // A plain substring search: several words must occur together and in the same order. The query
  // is not lower-cased here, so a raw "Dark" would match nothing.
  return row_search_text(section_title, row).find(query) != std::string::npos;
}

}  // namespace velk::app
