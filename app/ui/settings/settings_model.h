// The settings window's static model: eight sections of rows, each row
// naming one setting by its `SettingId`; the mapping between rows and the
// fields of `SettingsRecord` (choices through the words settings.json
// stores, never the record's bytes); the default comparison behind the
// rows' changed markers; the search a row answers to; and the process-wide
// platform hooks. Pure functions of a record; UI thread only for the hooks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/base/app_messages.h"
#include "app/core/process/settings_channel.h"
#include "app/core/store/settings.h"

namespace velk::app {

using SettingId = uint8_t;

enum class RowKind : uint8_t { Toggle = 0, Choice = 1, Colour = 2, Button = 3, Text = 4 };
enum class RowPlatform : uint8_t { All = 0, Windows = 1, MacOs = 2 };

// A message slot left empty.
inline constexpr AppMsg kNoMessage = static_cast<AppMsg>(0xFFFF);

struct SettingRow {
  RowKind kind = RowKind::Text;
  uint8_t default_on = 0;  // toggles: 1 on, 0 off
  AppMsg button = kNoMessage;
  std::span<const AppMsg> options;  // choices, in option-index order
  std::string_view text;            // the text row's value
  AppMsg label = kNoMessage;
  AppMsg description = kNoMessage;
  SettingId id = 0;
  RowPlatform platform = RowPlatform::All;
};

struct SettingsSection {
  std::span<const SettingRow> rows;
  AppMsg title = kNoMessage;
  AppMsg description = kNoMessage;
};

inline constexpr size_t kSettingsSectionCount = 8;
// Appearance, Navigation, Images, Color & HDR, Keyboard & mouse, Window,
// Files, About.
std::span<const SettingsSection> settings_sections();

// The colour row's presets, in order; the first is the default.
inline constexpr std::array<uint32_t, 6> kBackgroundSwatches{0x1E1E1E, 0x000000, 0x2B2D31,
                                                            0x6B6B70, 0xF5F5F5, 0x1B2230};
inline constexpr uint32_t kDefaultBackground = kBackgroundSwatches[0];
// The swatch showing the colour; none for a colour that is no preset.
std::optional<size_t> background_swatch(uint32_t colour);

// The title row's seven presets (option 7 is "Custom…").
std::span<const std::string_view> title_presets();

// The slot a path row's button picks for; none for other ids.
std::optional<uint8_t> path_slot_of(SettingId id);

// Read side.
// 0 or 1 for a toggle id; 2 for any other id.
uint8_t settings_toggle_value(const SettingsRecord& record, SettingId id);
// The option the record's value shows; 0 for an id that is no choice.
size_t settings_choice_value(const SettingsRecord& record, SettingId id);
bool is_toggle_id(SettingId id);
bool is_choice_id(SettingId id);

struct RowDefault {
  enum class Kind : uint8_t { Same, Toggle, Choice, Colour };
  Kind kind = Kind::Same;
  bool toggle = false;  // the default value
  size_t choice = 0;    // the default option
  uint32_t colour = 0;  // the default colour
  bool same() const { return kind == Kind::Same; }
};
// The record with every row at its default: `SettingsRecord{}`.
const SettingsRecord& default_settings_record();
RowDefault setting_differs_from_default(const SettingRow& row, const SettingsRecord& record);

// Write side, on a record only: false when the id is no toggle / choice.
// A choice index past the last option is clamped to it; "Custom…" stores
// the custom template when there is one and answers false when not.
bool store_setting_toggle(SettingsRecord& record, SettingId id, bool on);
bool store_setting_choice(SettingsRecord& record, SettingId id, size_t index);

// Process-wide platform hooks, installed by the first settings window.
class SettingsPlatformHooks {
 public:
  virtual ~SettingsPlatformHooks() = default;
  // Makes the UI language current; true when it is Korean.
  virtual bool apply_language(uint8_t language) = 0;
  // Sets the process-wide light-theme flag; true when light.
  virtual bool is_light_theme(uint8_t theme) = 0;
  virtual bool row_supported(SettingId id) = 0;
};
// The installed hooks; none before the first window.
SettingsPlatformHooks* settings_platform_hooks();
// Installs the hooks unless some are installed already; true when these were.
bool install_settings_platform_hooks(std::unique_ptr<SettingsPlatformHooks> hooks);
// Tests: replaces (or removes) the installed hooks.
void replace_settings_platform_hooks(std::unique_ptr<SettingsPlatformHooks> hooks);

// Search: the query trimmed of Unicode white space and lower-cased.
std::string settings_query_of(std::string_view text);
// Whether the row is listed for the query (already a query, see above):
// never macOS rows or rows the hooks refuse; every row for an empty query;
// otherwise when the query occurs in the row's label, description, section
// title and options, in English and in Korean.
bool setting_row_matches(std::string_view query, AppMsg section_title, const SettingRow& row);

}  // namespace velk::app
