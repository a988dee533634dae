// The settings: `SettingsRecord`, one field per scalar setting, read from
// and written back into settings.json in place, so the user's comments,
// layout and unknown keys survive every save. Runs on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/store/stored_files.h"
#include "kit/core/jsonc.h"

namespace velk::app {

inline constexpr size_t kTitleCapacity = 200;

// Choice fields hold the position of their word in the key's list of words.
struct SettingsRecord {
  uint32_t ui_scale = 100;
  uint32_t background = 0x1e1e1e;  // 0x00RRGGBB
  uint32_t page_gap = 0;
  uint32_t bar_opacity = 96;
  std::array<char, kTitleCapacity> title{};
  uint8_t title_len = 0;
  uint8_t resume = 0, book_end = 0, transparency = 0, cache = 0, wheel = 0, raw = 0, fit_window = 0, theme = 0,
          bottom_bar = 0, wheel_speed = 1, scrollbars = 0, language = 0;
  uint8_t has_title_custom = 0;
  std::array<char, kTitleCapacity> title_custom{};
  uint8_t title_custom_len = 0;
  uint8_t cover = 1;
  uint8_t layout = 2;  // 0 two pages left to right, 1 two pages right to left, 2 single, 4 webtoon
  uint8_t esc_close = 1;
  uint8_t start = 0;
  uint8_t topmost = 0, keep_awake = 0, arrows_pan_only = 0, arrows_follow_rtl = 0, edge_click = 0,
          single_window = 1, exif = 1, prefetch = 1, preview_first = 1, image_profile = 1, monitor_profile = 0;
  uint8_t hdr = 0, sdr_hdr = 1;
  uint8_t random = 0, snap_edges = 0, wheel_pause = 1, file_name = 0, confirm_delete = 1, osd = 1, notice_done = 1,
          notice_frame = 1, notice_hint = 1;
  uint8_t title_bar = 0;
  uint8_t title_bar_icon = 1, border = 1;
  uint8_t render = 0;
  uint8_t keep_history = 1, page_sound = 0, watch = 0, remember_passwords = 0;

  SettingsRecord();
  friend bool operator==(const SettingsRecord&, const SettingsRecord&) = default;
  std::string_view title_text() const { return {title.data(), title_len}; }
  std::string_view title_custom_text() const { return {title_custom.data(), title_custom_len}; }
};

inline constexpr std::string_view kDefaultTitle = "[{archive} - ]{file} ({pages}/{total})[ {zoom}][ {rotation}] - {app}";

// Stores at most 200 bytes of the text, cut back to a character boundary.
void set_title_text(std::array<char, kTitleCapacity>& buffer, uint8_t& length, std::string_view text);

struct SettingsRead {
  SettingsRecord record;
  std::vector<std::string> rejected;  // key names, in reading order
};
// The defaults, overridden by every accepted value; never fails.
SettingsRead settings_from_json(const kit::JsoncDocument& doc);

// Writes every key of the record into the document in place (the direction
// from `rtl` when the layout is single or webtoon) and queues its text as
// the folder's settings.json, unless the document is broken.
void save_settings(SaveChannel* sender, std::string_view config_dir, const SettingsRecord& record, bool rtl,
                   ConfigDocument& doc);

// False only when "direction" is exactly "ltr".
bool settings_direction_rtl(const kit::JsoncDocument& doc);
// Whether settings.json knows the key: a setting of the record, the view
// rules, the two extension lists or a path setting ("platform" is none).
bool is_settings_key(std::string_view key);
// The root member's string; none when absent or not a string.
std::optional<std::string> settings_get_string(const kit::JsoncDocument& doc, std::string_view key);
// The string elements of the root member when it is an array.
std::optional<std::vector<std::string>> json_member_strings(const kit::JsoncDocument& doc, std::string_view key);
// The extensions of the list's elements that hold exactly one, no repeats.
std::vector<std::string> read_extension_list_setting(const kit::JsoncDocument& doc, std::string_view key);
// Sets the root member to an array of the strings.
bool jsonc_set_string_list(kit::JsoncDocument& doc, std::string_view key, const std::vector<std::string>& list);

// The words a choice key stores, in the order of the record's byte; empty
// for a key that is not a choice.
std::span<const std::string_view> settings_choice_words(std::string_view key);
// The numbers a number key accepts, in order; empty for any other key.
std::span<const uint32_t> settings_number_values(std::string_view key);

struct LoadedSettings {
  SettingsRecord record;
  ConfigDocument document;
};
// The start-up reading of the folder's settings.json: read and parse it,
// log a broken file, each rejected key and a root that is not an object,
// choose the UI language and install the extension lists.
LoadedSettings load_settings(std::string_view config_dir);

}  // namespace velk::app
