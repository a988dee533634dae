/*
 * Translates between the settings document and a flat record by way of one table of scalar keys,
 * so reading, writing and the lists of allowed values share the same rules. Loading parses the
 * file, fills a record that starts from its defaults, logs the refused values, then applies the UI
 * language and the extension lists. Saving sets the keys one by one in the same parsed document
 * and hands its text to the save queue. Layout, direction, background and the two titles fall
 * outside the table and have their own branches both ways. Direction has no field: the record
 * keeps it only within a two-page layout, so saving takes it separately.
 */
#include "app/core/store/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/book/page_source.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

using Words = std::span<const std::string_view>;
using Numbers = std::span<const uint32_t>;

// For the lists used by choice keys, moving or inserting a word changes what the header's defaults
// mean: wheel_speed = 1 is "normal" and sdr_hdr = 1 is "tone_map". The first word also stands in
// for a code outside the list when saving.
constexpr std::string_view kResume[] = {"always", "archives", "folders", "off"};
constexpr std::string_view kWheel[] = {"pan", "turn", "zoom"};
constexpr std::string_view kBookEnd[] = {"next", "wrap", "stop", "ask"};
constexpr std::string_view kStart[] = {"edge", "center"};
constexpr std::string_view kTransparency[] = {"background", "checker", "white", "black"};
constexpr std::string_view kCache[] = {"auto", "512mb", "1gb", "2gb"};
constexpr std::string_view kRaw[] = {"enough", "always", "never"};
constexpr std::string_view kHdr[] = {"auto", "off"};
constexpr std::string_view kSdrHdr[] = {"clip", "tone_map"};
constexpr std::string_view kFitWindow[] = {"open", "always", "never"};
constexpr std::string_view kTheme[] = {"dark", "light", "system"};
constexpr std::string_view kBottomBar[] = {"hover", "click", "off"};
constexpr std::string_view kWheelSpeed[] = {"slow", "normal", "fast"};
constexpr std::string_view kScrollbars[] = {"always", "auto", "off"};
constexpr std::string_view kTitleBar[] = {"always", "hover"};
constexpr std::string_view kRender[] = {"gpu", "software"};
// The position goes straight to kit::set_ui_language on loading, so this order must agree with the
// codes that function takes.
constexpr std::string_view kLanguage[] = {"system", "ko", "en"};
// These positions are not the record's layout codes: settings_from_json turns 0 into 2, 2 into 4,
// and 1 into 0 or 1 depending on the direction.
constexpr std::string_view kLayout[] = {"single", "double", "webtoon"};
constexpr std::string_view kDirection[] = {"rtl", "ltr"};

// Number keys keep the value itself in the record, not its position. A number outside the list is
// refused, not rounded: a ui_scale of 130 leaves the default of 100.
constexpr uint32_t kUiScale[] = {100, 125, 150, 175, 200};
constexpr uint32_t kPageGap[] = {0, 4, 8, 16};
constexpr uint32_t kBarOpacity[] = {70, 80, 90, 96, 100};

enum class KeyKind : uint8_t { Bool, Choice, Number };

// One scalar key: its field and what it accepts.
struct ScalarKey {
  std::string_view name;
  KeyKind kind;
  // One of these two pointers is set, as the kind says: byte for Bool and Choice, number for
  // Number. read_scalar and scalar_value follow it without a null check.
  uint8_t SettingsRecord::*byte = nullptr;
  uint32_t SettingsRecord::*number = nullptr;
  // Both spans only view their lists, so the lists must live as long as the table, as the constant
  // arrays above do.
  Words words{};
  Numbers values{};
};

constexpr ScalarKey choice(std::string_view name, uint8_t SettingsRecord::*field, Words words) {
  return {name, KeyKind::Choice, field, nullptr, words, {}};
}
constexpr ScalarKey flag(std::string_view name, uint8_t SettingsRecord::*field) {
  return {name, KeyKind::Bool, field, nullptr, {}, {}};
}
constexpr ScalarKey number(std::string_view name, uint32_t SettingsRecord::*field, Numbers values) {
  return {name, KeyKind::Number, nullptr, field, {}, values};
}

using R = SettingsRecord;
// The order here is free, but a new key must also be put in kReadOrder and kSaveOrder, or it is
// never read or never written.
constexpr ScalarKey kScalarKeys[] = {
    flag("cover", &R::cover),
    choice("resume", &R::resume, kResume),
    number("ui_scale", &R::ui_scale, kUiScale),
    flag("esc_close", &R::esc_close),
    choice("wheel", &R::wheel, kWheel),
    choice("book_end", &R::book_end, kBookEnd),
    choice("start", &R::start, kStart),
    flag("topmost", &R::topmost),
    flag("keep_awake", &R::keep_awake),
    flag("arrows_pan_only", &R::arrows_pan_only),
    flag("arrows_follow_rtl", &R::arrows_follow_rtl),
    flag("edge_click", &R::edge_click),
    flag("single_window", &R::single_window),
    choice("transparency", &R::transparency, kTransparency),
    flag("exif", &R::exif),
    flag("prefetch", &R::prefetch),
    choice("cache", &R::cache, kCache),
    flag("preview_first", &R::preview_first),
    choice("raw", &R::raw, kRaw),
    flag("image_profile", &R::image_profile),
    flag("monitor_profile", &R::monitor_profile),
    choice("hdr", &R::hdr, kHdr),
    choice("sdr_hdr", &R::sdr_hdr, kSdrHdr),
    flag("random", &R::random),
    choice("fit_window", &R::fit_window, kFitWindow),
    flag("snap_edges", &R::snap_edges),
    choice("theme", &R::theme, kTheme),
    choice("bottom_bar", &R::bottom_bar, kBottomBar),
    choice("wheel_speed", &R::wheel_speed, kWheelSpeed),
    flag("wheel_pause", &R::wheel_pause),
    choice("scrollbars", &R::scrollbars, kScrollbars),
    flag("file_name", &R::file_name),
    flag("confirm_delete", &R::confirm_delete),
    flag("osd", &R::osd),
    flag("notice_done", &R::notice_done),
    flag("notice_frame", &R::notice_frame),
    flag("notice_hint", &R::notice_hint),
    choice("title_bar", &R::title_bar, kTitleBar),
    flag("title_bar_icon", &R::title_bar_icon),
    flag("border", &R::border),
    choice("render", &R::render, kRender),
    flag("keep_history", &R::keep_history),
    flag("page_sound", &R::page_sound),
    flag("watch", &R::watch),
    flag("remember_passwords", &R::remember_passwords),
    choice("language", &R::language, kLanguage),
    number("page_gap", &R::page_gap, kPageGap),
    number("bar_opacity", &R::bar_opacity, kBarOpacity),
};

// Returns null for the keys with their own branches, such as "layout" and "title", and for unknown
// names. The pointer refers to the constant table and stays valid.
const ScalarKey* scalar_key(std::string_view name) {
  for (const ScalarKey& key : kScalarKeys)
    if (key.name == name) return &key;
  return nullptr;
}

// The order in which keys are read; direction comes first because layout
// needs it.
constexpr std::string_view kReadOrder[] = {
    "direction", "layout", "cover", "resume", "ui_scale", "esc_close", "wheel", "book_end", "start", "topmost",
    "keep_awake", "arrows_pan_only", "arrows_follow_rtl", "edge_click", "single_window", "background",
    "transparency", "exif", "prefetch", "cache", "preview_first", "raw", "image_profile", "monitor_profile", "hdr",
    "sdr_hdr", "title", "title_custom", "random", "fit_window", "snap_edges", "theme", "bottom_bar", "wheel_speed",
    "wheel_pause", "scrollbars", "file_name", "confirm_delete", "osd", "notice_done", "notice_frame", "notice_hint",
    "title_bar", "title_bar_icon", "border", "render", "keep_history", "page_sound", "watch", "remember_passwords",
    "language", "page_gap", "bar_opacity"};

// The order in which keys are written; a new file lists them so.
constexpr std::string_view kSaveOrder[] = {
    "layout", "direction", "cover", "resume", "ui_scale", "esc_close", "wheel", "book_end", "start", "topmost",
    "keep_awake", "arrows_pan_only", "arrows_follow_rtl", "edge_click", "single_window", "background",
    "transparency", "exif", "prefetch", "cache", "preview_first", "raw", "image_profile", "monitor_profile", "hdr",
    "sdr_hdr", "title", "title_custom", "random", "fit_window", "page_gap", "bar_opacity", "snap_edges", "theme",
    "bottom_bar", "wheel_speed", "wheel_pause", "scrollbars", "file_name", "confirm_delete", "osd", "notice_done",
    "notice_frame", "notice_hint", "title_bar", "title_bar_icon", "border", "render", "keep_history", "page_sound",
    "watch", "remember_passwords", "language", "platform"};

// The comparison is exact, so "Dark" is not "dark". The position must fit a byte, which limits a
// list to 256 words.
std::optional<uint8_t> word_code(Words words, std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return static_cast<uint8_t>(i);
  return std::nullopt;
}

// A whole number below 9e15 in magnitude that fits 32 unsigned bits.
std::optional<uint32_t> whole_u32(double v) {
  // Tested before the cast, because converting a double that is out of range to an integer is
  // undefined behaviour. 150.0 passes, while 150.5 fails the trunc comparison.
  if (!std::isfinite(v) || std::fabs(v) >= 9e15 || std::trunc(v) != v) return std::nullopt;
  if (v < 0 || v > 4294967295.0) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// "#rrggbb" (a "+" and five digits read the same way) as 0x00RRGGBB.
std::optional<uint32_t> parse_colour(std::string_view text) {
  // With the length fixed at seven, short forms such as "#fff" are refused.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::string_view digits = text.substr(1);
  // from_chars does not take a leading plus, so it is dropped first: "#+12345" gives 0x012345.
  if (digits[0] == '+') digits.remove_prefix(1);
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops quietly at the first character that is not a digit. Comparing the end catches
  // "#12g456", which would otherwise be read as 0x12.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A document without a root, or with an array or a plain value as its root, acts as one with no
// members, so callers need no check of their own.
const kit::JsoncNode* root_member(const kit::JsoncDocument& doc, std::string_view key) {
  if (!doc.root || doc.root->kind() != kit::JsonKind::Object) return nullptr;
  return kit::jsonc_node_get(*doc.root, key);
}

// Reads one scalar key into the record; false when its value is not accepted.
bool read_scalar(const ScalarKey& key, const kit::JsoncNode& node, SettingsRecord& record) {
  switch (key.kind) {
    case KeyKind::Bool:
      // Only a real JSON true or false counts: 1 and "true" are refused.
      if (const bool* b = std::get_if<bool>(&node.data)) {
        record.*key.byte = *b ? 1 : 0;
        return true;
      }
      return false;
    case KeyKind::Choice:
      if (const std::string* s = node.as_string()) {
        if (const auto code = word_code(key.words, *s)) {
          record.*key.byte = *code;
          return true;
        }
      }
      return false;
    case KeyKind::Number:
      if (const double* d = std::get_if<double>(&node.data)) {
        const auto v = whole_u32(*d);
        // JSON numbers arrive as doubles, so the value is made a whole number first and then
        // looked up exactly in the key's list.
        if (v && std::find(key.values.begin(), key.values.end(), *v) != key.values.end()) {
          record.*key.number = *v;
          return true;
        }
      }
      return false;
  }
  return false;
}

// The reverse of read_scalar. Numbers go out as they stand in the record, without a look at the
// list.
kit::JsonValue scalar_value(const ScalarKey& key, const SettingsRecord& record) {
  switch (key.kind) {
    case KeyKind::Bool: return kit::JsonValue(record.*key.byte != 0);
    case KeyKind::Choice: {
      const uint8_t code = record.*key.byte;
      // Guards the index: a code past the end is saved as the first word, so the file holds a word
      // that the next reading accepts.
      return kit::JsonValue(code < key.words.size() ? key.words[code] : key.words[0]);
    }
    case KeyKind::Number: return kit::JsonValue(static_cast<double>(record.*key.number));
  }
  return {};
}

// Text that is not valid UTF-8 is saved as an empty string, so it can't spoil the encoding of the
// whole file.
kit::JsonValue title_value(std::string_view text) {
  return kit::JsonValue(is_valid_utf8(text) ? std::string(text) : std::string());
}

}  // namespace

// The default title needs both its bytes and its length set, which is why it goes through the same
// function as a title that was read.
SettingsRecord::SettingsRecord() { set_title_text(title, title_len, kDefaultTitle); }

void set_title_text(std::array<char, kTitleCapacity>& buffer, uint8_t& length, std::string_view text) {
  // A cut at 200 may fall inside a character. With 199 ASCII bytes and then a three-byte
  // character, text[200] is a continuation byte, so n steps back to 199 and the whole character is
  // dropped.
  size_t n = std::min(text.size(), kTitleCapacity);
  // Back to the first byte of a character.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  // Records are compared with a defaulted ==, which looks at the whole array, so leftover bytes
  // past the length would make equal titles differ. As this runs before the copy, the text must
  // not be a view of the same buffer.
  buffer.fill(0);
  std::copy_n(text.begin(), n, buffer.begin());
  // The capacity of 200 fits a byte; raising it above 255 would need a wider length field.
  length = static_cast<uint8_t>(n);
}

SettingsRead settings_from_json(const kit::JsoncDocument& doc) {
  SettingsRead out;
  if (!doc.root || doc.root->kind() != kit::JsonKind::Object) return out;
  SettingsRecord& record = out.record;
  // Right to left holds when "direction" is absent or refused, in agreement with
  // settings_direction_rtl.
  bool rtl = true;
  for (const std::string_view name : kReadOrder) {
    const kit::JsoncNode* node = root_member(doc, name);
    // An absent key keeps its default and is not reported as rejected.
    if (!node) continue;
    bool accepted = false;
    const std::string* text = node->as_string();
    if (name == "direction") {
      if (text && (*text == "rtl" || *text == "ltr")) {
        rtl = *text == "rtl";
        accepted = true;
      }
    } else if (name == "layout") {
      if (const auto code = text ? word_code(kLayout, *text) : std::nullopt) {
        // "double" with "ltr" gives 0 and with "rtl" gives 1. "single" gives 2 and "webtoon" gives
        // 4, and neither keeps the direction.
        record.layout = *code == 0 ? 2 : *code == 2 ? 4 : (rtl ? 1 : 0);
        accepted = true;
      }
    } else if (name == "background") {
      if (const auto colour = text ? parse_colour(*text) : std::nullopt) {
        record.background = *colour;
        accepted = true;
      }
    } else if (name == "title") {
      if (text) {
        // An empty string is accepted and replaces the default title with nothing.
        set_title_text(record.title, record.title_len, *text);
        accepted = true;
      }
    } else if (name == "title_custom") {
      if (text) {
        set_title_text(record.title_custom, record.title_custom_len, *text);
        // Set even for an empty custom title, so that save_settings can tell "present but empty"
        // from "absent".
        record.has_title_custom = 1;
        accepted = true;
      }
    } else if (const ScalarKey* key = scalar_key(name)) {
      accepted = read_scalar(*key, *node, record);
    }
    if (!accepted) out.rejected.emplace_back(name);
  }
  return out;
}

void save_settings(SaveChannel* sender, std::string_view config_dir, const SettingsRecord& record, bool rtl,
                   ConfigDocument& doc) {
  // Every name in the save order needs a branch here or an entry in the table; otherwise the empty
  // value made below would be written for it.
  for (const std::string_view name : kSaveOrder) {
    kit::JsonValue value;
    if (name == "layout") {
      value = record.layout == 4 ? "webtoon" : record.layout <= 1 ? "double" : "single";
    } else if (name == "direction") {
      // A two-page layout carries its own direction and wins over the argument: with layout 1,
      // "rtl" is written even if rtl is false.
      const bool right_to_left = record.layout <= 1 ? record.layout == 1 : rtl;
      value = kDirection[right_to_left ? 0 : 1];
    } else if (name == "background") {
      // The mask drops the top byte, so the text always has six digits and parse_colour can read
      // it back.
      value = fmt::format("#{:06x}", record.background & 0xFFFFFF);
    } else if (name == "title") {
      value = title_value(record.title_text());
    } else if (name == "title_custom") {
      // Without a custom title the key is not touched, so a file that lacks it doesn't gain an
      // empty one.
      if (!record.has_title_custom) continue;
      value = title_value(record.title_custom_text());
    } else if (name == "platform") {
      value = "windows";
    } else if (const ScalarKey* key = scalar_key(name)) {
      value = scalar_value(*key, record);
    }
    // Setting keys in the parsed document, rather than building a new one, is what keeps the
    // user's comments and unknown keys.
    kit::jsonc_set(doc.doc, {name}, value);
  }
  // A broken file, or one whose root is not an object, stays as it is.
  if (doc.doc.root && doc.doc.root->kind() != kit::JsonKind::Object) return;
  // queue_config_save drops the request when the document is marked broken, so that case needs no
  // test here.
  queue_config_save(sender, join_path(config_dir, "settings.json"), doc);
}

bool settings_direction_rtl(const kit::JsoncDocument& doc) {
  const kit::JsoncNode* node = root_member(doc, "direction");
  const std::string* text = node ? node->as_string() : nullptr;
  return !(text && *text == "ltr");
}

// Looks in the reading order itself, so a key added there is known here too.
bool is_settings_key(std::string_view key) {
  static constexpr std::string_view kOtherKeys[] = {"layout_rules",  "image_exts_hidden", "image_exts_extra",
                                                    "favorites_dir", "favorites2_dir",    "editor",
                                                    "bookmarks_dir", "temp_dir"};
  return std::find(std::begin(kReadOrder), std::end(kReadOrder), key) != std::end(kReadOrder) ||
         std::find(std::begin(kOtherKeys), std::end(kOtherKeys), key) != std::end(kOtherKeys);
}

std::optional<std::string> settings_get_string(const kit::JsoncDocument& doc, std::string_view key) {
  const kit::JsoncNode* node = root_member(doc, key);
  const std::string* text = node ? node->as_string() : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

// None means absent or not an array; an array without strings gives an empty list. Elements of
// other types are skipped.
std::optional<std::vector<std::string>> json_member_strings(const kit::JsoncDocument& doc, std::string_view key) {
  const kit::JsoncNode* node = root_member(doc, key);
  const auto* array = node ? node->as_array() : nullptr;
  if (!array) return std::nullopt;
  std::vector<std::string> out;
  for (const kit::JsoncNode& element : *array)
    if (const std::string* s = element.as_string()) out.push_back(*s);
  return out;
}

std::vector<std::string> read_extension_list_setting(const kit::JsoncDocument& doc, std::string_view key) {
  std::vector<std::string> out;
  // value_or returns the vector by value, and the loop keeps that temporary alive. Dereferencing
  // the returned optional here instead could leave the loop on a destroyed list.
  for (const std::string& element : json_member_strings(doc, key).value_or(std::vector<std::string>{})) {
    auto [valid, invalid] = parse_extension_entry(element);
    // An entry that parses to no extension or to several is skipped whole, not taken in part.
    if (valid.size() != 1) continue;
    // Keeps the first occurrence, so the list stays in the order the user wrote it.
    if (std::find(out.begin(), out.end(), valid[0]) == out.end()) out.push_back(std::move(valid[0]));
  }
  return out;
}

// Replaces the member's whole value in memory and returns what jsonc_set reports. Nothing is saved
// until the document is queued.
bool jsonc_set_string_list(kit::JsoncDocument& doc, std::string_view key, const std::vector<std::string>& list) {
  kit::JsonArray array;
  array.reserve(list.size());
  for (const std::string& s : list) array.emplace_back(s);
  return kit::jsonc_set(doc, {key}, kit::JsonValue(std::move(array)));
}

LoadedSettings load_settings(std::string_view config_dir) {
  LoadedSettings out;
  out.document = read_config_document(join_path(config_dir, "settings.json"), "settings.json",
                                      "opened with the defaults, and left as it is");
  const kit::JsoncDocument& doc = out.document.doc;
  // Such a file parsed without error, so it isn't marked broken; save_settings makes the same test
  // on the root before it queues anything.
  if (doc.root && doc.root->kind() != kit::JsonKind::Object)
    log_event(LogLevel::Warning, LogCategory::Settings,
              "settings.json: not an object: opened with the defaults, and changes aren't saved");
  SettingsRead read = settings_from_json(doc);
  for (const std::string& key : read.rejected) {
    const kit::JsoncNode* node = root_member(doc, key);
    // The refused value is written back as JSON, so the log shows its type too: "true" in quotes
    // differs from true.
    const std::string value = node ? kit::write_json_value(kit::clone_json_value(*node), "", "\n") : std::string();
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("settings.json: {} = {} - not a value it can take: its default is used", key, value));
  }
  out.record = read.record;
  // Runs even when the file could not be read, with the language of the default record.
  kit::set_ui_language(out.record.language);
  set_extension_settings(read_extension_list_setting(doc, "image_exts_hidden"),
                         read_extension_list_setting(doc, "image_exts_extra"));
  return out;
}

// Also empty for "layout" and "direction", which have words but no entry in the table.
std::span<const std::string_view> settings_choice_words(std::string_view key) {
  const ScalarKey* found = scalar_key(key);
  return found && found->kind == KeyKind::Choice ? found->words : Words{};
}

// The span views a constant array, so callers may keep it.
std::span<const uint32_t> settings_number_values(std::string_view key) {
  const ScalarKey* found = scalar_key(key);
  return found && found->kind == KeyKind::Number ? found->values : Numbers{};
}

}  // namespace velk::app
