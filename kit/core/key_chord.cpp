/*
 * Converts key chords between text, KeyChord and a packed integer, and reads chords out of parsed
 * JSON binding lists. Names and codes meet in one table that both directions search first, with
 * rules for letters, digits, numpad digits and function keys after it. Text from key_chord_text
 * can be parsed again unless the key has no name and shows as # with its number. The binding
 * readers keep their position in a walk object owned by the caller, who calls them until they
 * return nothing.
 */
#include "kit/core/key_chord.h"

#include <fmt/format.h>

namespace velk::kit {
namespace {

struct NamedKey {
  std::string_view name;
  uint16_t code;
};

// One table for both directions.
constexpr NamedKey kNamedKeys[] = {
    {"PageDown", 0x22}, {"PageUp", 0x21}, {"Space", 0x20}, {"Backspace", 0x08},
    {"\u2192", 0x27},   {"\u2190", 0x25}, {"\u2191", 0x26}, {"\u2193", 0x28},
    {"Home", 0x24},     {"End", 0x23},    {"Ins", 0x2D},   {"Del", 0x2E},
    {"Esc", 0x1B},      {"Enter", 0x0D},  {"Tab", 0x09},   {"Pause", 0x13},
    {"Menu", 0x5D},     {"+", 0xBB},      {"-", 0xBD},     {",", 0xBC},
    {".", 0xBE},        {";", 0xBA},      {"/", 0xBF},     {"`", 0xC0},
    {"[", 0xDB},        {"\\", 0xDC},     {"]", 0xDD},     {"'", 0xDE},
    {"Num *", 0x6A},    {"Num +", 0x6B},  {"Num -", 0x6D}, {"Num /", 0x6F},
    {"Num .", 0x6E},
};

constexpr uint16_t kNumpad0 = 0x60;
constexpr uint16_t kF1 = 0x70;
constexpr int kFunctionKeys = 24;
// A real chord packs its Cmd flag as 0 or 1, so a 2 in that byte cannot be mistaken for one.
constexpr uint64_t kNoChord = uint64_t{2} << 40;

// A run of ASCII digits as a number, or -1; long runs count as too large.
int small_decimal(std::string_view s) {
  // Four digits at most keep the sum far from overflow. Leading zeros are accepted, so "05" gives
  // 5.
  if (s.empty() || s.size() > 4) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// "Ctrl+K, Ctrl+S": chords separated by a comma and a blank.
std::optional<std::vector<KeyChord>> parse_chord_list(std::string_view text) {
  std::vector<KeyChord> chords;
  for (;;) {
    // The blank is part of the separator, which leaves the comma key usable: "Ctrl+,, Ctrl+S"
    // splits at the second comma into "Ctrl+," and "Ctrl+S".
    const size_t sep = text.find(", ");
    const std::optional<KeyChord> chord = parse_key_chord(trim(text.substr(0, sep)));
    // One unreadable chord voids the whole list. Empty text fails here too, so a returned list
    // holds at least one chord.
    if (!chord) return std::nullopt;
    chords.push_back(*chord);
    if (sep == std::string_view::npos) return chords;
    text.remove_prefix(sep + 2);
  }
}

}  // namespace

uint64_t pack_key_chord(std::optional<KeyChord> chord) {
  if (!chord) return kNoChord;
  // Ctrl+S packs to 0x10053: key 0x53 in the low bytes and 1 in the byte above them.
  return uint64_t{chord->key} | uint64_t{chord->ctrl} << 16 | uint64_t{chord->shift} << 24 |
         uint64_t{chord->alt} << 32 | uint64_t{chord->cmd} << 40;
}

std::optional<KeyChord> unpack_key_chord(uint64_t packed) {
  // The cast keeps bits 40 to 47 only; higher bits are ignored.
  const uint8_t cmd = static_cast<uint8_t>(packed >> 40);
  if (cmd == 2) return std::nullopt;
  KeyChord c;
  c.key = static_cast<uint16_t>(packed);
  c.ctrl = static_cast<uint8_t>(packed >> 16) != 0;
  c.shift = static_cast<uint8_t>(packed >> 24) != 0;
  c.alt = static_cast<uint8_t>(packed >> 32) != 0;
  c.cmd = cmd != 0;
  return c;
}

std::string key_name(uint16_t code) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.code == code) return std::string(k.name);
  }
  // The codes of digits and capital letters equal their ASCII values.
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, static_cast<char>(code));
  if (code >= kNumpad0 && code <= kNumpad0 + 9) return fmt::format("Num {}", code - kNumpad0);
  // Code 0x7B is 11 above kF1 and gives F12.
  if (code >= kF1 && code < kF1 + kFunctionKeys) return fmt::format("F{}", code - kF1 + 1);
  return fmt::format("#{}", code);
}

std::optional<uint16_t> key_from_name(std::string_view name) {
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return k.code;
  }
  // Must come before the function keys, so that a lone "F" is the letter. Lower-case letters are
  // rejected.
  if (name.size() == 1) {
    const char c = name[0];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return static_cast<uint16_t>(c);
    return std::nullopt;
  }
  // "Num +" and its like were already found in the table; only the digits 0 to 9 remain.
  if (name.starts_with("Num ")) {
    const int n = small_decimal(name.substr(4));
    if (n >= 0 && n < 10) return static_cast<uint16_t>(kNumpad0 + n);
    return std::nullopt;
  }
  if (name.starts_with("F")) {
    const int n = small_decimal(name.substr(1));
    if (n >= 1 && n <= kFunctionKeys) return static_cast<uint16_t>(kF1 + n - 1);
  }
  return std::nullopt;
}

std::optional<KeyChord> parse_key_chord(std::string_view text) {
  KeyChord chord;
  struct Prefix {
    std::string_view text;
    bool KeyChord::*flag;
  };
  static constexpr Prefix kPrefixes[] = {
      {"Cmd+", &KeyChord::cmd}, {"Ctrl+", &KeyChord::ctrl}, {"Shift+", &KeyChord::shift}, {"Alt+", &KeyChord::alt}};
  // Passes repeat until one strips nothing, which allows any order. "Shift+Ctrl+S" loses Shift+ in
  // the first pass and Ctrl+ in the second, leaving "S".
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const Prefix& p : kPrefixes) {
      // Something must remain after the prefix: "Ctrl++" leaves "+", while "Ctrl+" alone is not
      // stripped and then fails as a key name.
      if (text.size() > p.text.size() && text.starts_with(p.text)) {
        chord.*p.flag = true;
        text.remove_prefix(p.text.size());
        stripped = true;
      }
    }
  }
  const std::optional<uint16_t> key = key_from_name(text);
  if (!key) return std::nullopt;
  chord.key = *key;
  return chord;
}

std::vector<std::string> key_chord_parts(const KeyChord& chord) {
  std::vector<std::string> parts;
  if (chord.cmd) parts.emplace_back("Cmd");
  if (chord.ctrl) parts.emplace_back("Ctrl");
  if (chord.alt) parts.emplace_back("Alt");
  if (chord.shift) parts.emplace_back("Shift");
  parts.push_back(key_name(chord.key));
  return parts;
}

std::string key_chord_text(const KeyChord& chord) {
  std::string text;
  for (const std::string& part : key_chord_parts(chord)) {
    if (!text.empty()) text.push_back('+');
    text += part;
  }
  return text;
}

std::optional<BindingEntry> next_binding_entry(BindingWalk& walk) {
  // Nothing is returned both at the end and on a malformed element; the caller tells them apart by
  // walk.malformed.
  if (walk.malformed || walk.index >= walk.elements.size()) return std::nullopt;
  const JsonValue& element = walk.elements[walk.index++];
  BindingEntry entry;
  // A plain string element is the chord list itself. For an object the pointer is null here and is
  // taken from its "key" member below.
  const std::string* keys = element.as_string();
  if (element.as_object()) {
    if (const JsonValue* when = jsonc_object_get(element, "when")) {
      if (const std::string* s = when->as_string()) {
        const std::string_view t = trim(*s);
        if (!t.empty()) entry.when = std::string(t);
      } else if (!when->is_null()) {
        // A condition that is neither text nor null spoils the element, rather than letting the
        // binding apply without it.
        keys = nullptr;
        walk.malformed = true;
      }
    }
    if (!walk.malformed) {
      const JsonValue* key = jsonc_object_get(element, "key");
      keys = key ? key->as_string() : nullptr;
    }
  }
  std::optional<std::vector<KeyChord>> chords;
  if (keys) chords = parse_chord_list(trim(*keys));
  // Also reached for elements of other kinds, a missing or non-string "key" and text that does not
  // parse.
  if (!chords) {
    walk.malformed = true;
    return std::nullopt;
  }
  entry.chords = std::move(*chords);
  return entry;
}

std::optional<NamedBinding> next_named_binding(NamedBindingWalk& walk) {
  while (walk.index < walk.members.size()) {
    const JsonMember& m = walk.members[walk.index++];
    // Null is reported as a member without text, so the caller can tell it from the blank and
    // wrongly typed ones, which the loop passes over.
    if (m.value.is_null()) return NamedBinding{m.key, std::nullopt};
    if (const std::string* s = m.value.as_string()) {
      const std::string_view t = trim(*s);
      if (!t.empty()) return NamedBinding{m.key, std::string(t)};
    }
  }
  return std::nullopt;
}

}  // namespace velk::kit
