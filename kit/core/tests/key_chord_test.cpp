#include "kit/core/key_chord.h"

#include <gtest/gtest.h>

#include <string>

namespace velk::kit {
namespace key_chord_test {

KeyChord chord(uint16_t key, bool ctrl = false, bool shift = false, bool alt = false, bool cmd = false) {
  return KeyChord{key, ctrl, shift, alt, cmd};
}

JsonValue parse(std::string_view text) {
  auto doc = jsonc_parse(text);
  EXPECT_TRUE(doc.ok()) << text;
  return doc.ok() && doc->root ? clone_json_value(*doc->root) : JsonValue();
}

TEST(KeyName, NamesEveryKindOfKey) {
  struct Case {
    uint16_t code;
    const char* name;
  };
  const Case cases[] = {
      {0x22, "PageDown"}, {0x27, "\u2192"}, {0x28, "\u2193"}, {0xDC, "\\"}, {0xBB, "+"},
      {0x30, "0"},        {0x39, "9"},      {0x41, "A"},      {0x5A, "Z"},  {0x60, "Num 0"},
      {0x69, "Num 9"},    {0x6B, "Num +"},  {0x6E, "Num ."},  {0x70, "F1"}, {0x87, "F24"},
      {0x14, "#20"},      {0x88, "#136"},   {0, "#0"},        {0xFFFF, "#65535"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_name(c.code), c.name) << c.code;
    // Names that name a key read back as that key.
    if (c.name[0] != '#') {
      EXPECT_EQ(key_from_name(c.name), c.code) << c.name;
    }
  }
}

TEST(KeyName, UnknownNames) {
  for (const char* name : {"F25", "F0", "F00", "a", "#20", "Num 10", "Num ", "Num", "pagedown", "", "F-1", "Shift", "AB"}) {
    EXPECT_EQ(key_from_name(name), std::nullopt) << name;
  }
  EXPECT_EQ(key_from_name("Num 9"), 0x69);
  EXPECT_EQ(key_from_name("9"), 0x39);
}

TEST(KeyChordText, ParsesModifiersInAnyOrder) {
  struct Case {
    const char* text;
    KeyChord chord;
  };
  const Case cases[] = {
      {"Ctrl+Shift+S", chord('S', true, true)},
      {"Shift+Ctrl+S", chord('S', true, true)},
      {"Alt+Cmd+F4", chord(0x73, false, false, true, true)},
      {"Ctrl++", chord(0xBB, true)},
      {"Ctrl+Num +", chord(0x6B, true)},
      {"+", chord(0xBB)},
      {"Space", chord(0x20)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_key_chord(c.text), c.chord) << c.text;
  for (const char* bad : {"Ctrl+Alt+", "Ctrl+", "ctrl+S", "Ctrl+s", "Ctrl-S", "Ctrl+Shift", "", "Ctrl+S "}) {
    EXPECT_EQ(parse_key_chord(bad), std::nullopt) << bad;
  }
}

TEST(KeyChordText, PrintsCmdCtrlAltShiftThenKey) {
  EXPECT_EQ(key_chord_text(*parse_key_chord("Shift+Ctrl+S")), "Ctrl+Shift+S");
  EXPECT_EQ(key_chord_text(chord('S', true, true, true)), "Ctrl+Alt+Shift+S");
  EXPECT_EQ(key_chord_text(chord(0x6B, false, false, false, true)), "Cmd+Num +");
  EXPECT_EQ(key_chord_text(chord(0x14)), "#20");
  EXPECT_EQ(key_chord_parts(chord(0x27, true, false, true)), (std::vector<std::string>{"Ctrl", "Alt", "\u2192"}));
}

TEST(KeyChordPacking, SixBytesAndNoChord) {
  const KeyChord c = chord(0x1234, true, false, true, false);
  EXPECT_EQ(pack_key_chord(c), 0x0001'0001'1234u);
  EXPECT_EQ(unpack_key_chord(0x0001'0001'1234u), c);
  EXPECT_EQ(pack_key_chord(chord(0x41, false, true)), 0x0000'0100'0041u);
  EXPECT_EQ(pack_key_chord(std::nullopt), uint64_t{2} << 40);
  EXPECT_EQ(unpack_key_chord(uint64_t{2} << 40), std::nullopt);
}

std::vector<BindingEntry> walk_all(const JsonValue& array, bool* malformed) {
  BindingWalk walk{*array.as_array()};
  std::vector<BindingEntry> out;
  while (auto e = next_binding_entry(walk)) out.push_back(*e);
  *malformed = walk.malformed;
  return out;
}

TEST(BindingEntries, StringsAndObjects) {
  bool malformed = true;
  const auto entries = walk_all(
      parse(R"([" Ctrl+K, Ctrl+S ", {"key": "F5", "when": "  "}, {"when": " viewer ", "key": "Esc"},
               {"key": "A", "when": null}, {"key": "X", "key": "B", "when": 1, "when": "w"}])"),
      &malformed);
  EXPECT_FALSE(malformed);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].chords, (std::vector<KeyChord>{chord('K', true), chord('S', true)}));
  EXPECT_EQ(entries[0].when, std::nullopt);
  EXPECT_EQ(entries[1].chords, std::vector<KeyChord>{chord(0x74)});
  EXPECT_EQ(entries[1].when, std::nullopt);
  EXPECT_EQ(entries[2].when, "viewer");
  EXPECT_EQ(entries[3].when, std::nullopt);
  EXPECT_EQ(entries[4].chords, std::vector<KeyChord>{chord('B')});
  EXPECT_EQ(entries[4].when, "w");
}

TEST(BindingEntries, MalformedElementEndsTheWalk) {
  const char* arrays[] = {
      R"(["F1", "Ctrl+K,Ctrl+S"])",
      R"(["F1", {"when": "viewer"}])",
      R"(["F1", {"key": 5}])",
      R"(["F1", {"key": "F2", "when": true}])",
      R"(["F1", 7])",
      R"(["F1", null])",
      R"(["F1", ["F2"]])",
      R"(["F1", "F2, "])",
      R"(["F1", ""])",
      R"(["F1", "Ctrl+Q, Nope"])",
  };
  for (const char* text : arrays) {
    const JsonValue array = parse(text);
    BindingWalk walk{*array.as_array()};
    ASSERT_TRUE(next_binding_entry(walk)) << text;
    EXPECT_FALSE(walk.malformed) << text;
    EXPECT_EQ(next_binding_entry(walk), std::nullopt) << text;
    EXPECT_TRUE(walk.malformed) << text;
    EXPECT_EQ(next_binding_entry(walk), std::nullopt) << text;
  }
}

TEST(NamedBindings, NullYieldsNoTextBlankIsSkipped) {
  const JsonValue object = parse(R"({"Left": " Next ", "Right": null, "Middle": "", "X1": "  ", "X2": 3, "Wheel": "Zoom"})");
  NamedBindingWalk walk{*object.as_object()};
  std::vector<std::pair<std::string, std::optional<std::string>>> got;
  while (auto b = next_named_binding(walk)) got.emplace_back(b->name, b->text);
  const std::vector<std::pair<std::string, std::optional<std::string>>> want = {
      {"Left", "Next"}, {"Right", std::nullopt}, {"Wheel", "Zoom"}};
  EXPECT_EQ(got, want);
}

}  // namespace key_chord_test
}  // namespace velk::kit
