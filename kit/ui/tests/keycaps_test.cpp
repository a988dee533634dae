/*
 * Draws keycaps, chords, tooltips and menu rows into draw records and compares the recorded lines,
 * so positions, colours and order are all checked as text. TableMeasure supplies fixed text
 * widths, which makes the expected numbers exact. The width a drawing function returns is also
 * compared with the one measured beforehand, because a tooltip is sized from the measurement and
 * its contents must fit. Language and theme are settings of the process, so two small guards set
 * them for a test and put them back.
 */
#include "kit/ui/keycaps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/core/i18n.h"
#include "kit/core/key_chord.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/tests/support.h"

namespace velk::kit {
namespace keycaps_test {

using test::recorded;
using test::TableMeasure;
using Lines = std::vector<std::string>;

// Keeps a setting of the process for one test.
class Language {
 public:
  explicit Language(uint8_t setting) { set_ui_language(setting); }
  // Goes back to 2 instead of the value found at the start, so guards of this kind cannot be
  // nested.
  ~Language() { set_ui_language(2); }
};
class Theme {
 public:
  // The guard needs a name where it is used: an unnamed temporary would reset the flag at the end
  // of its own statement.
  explicit Theme(uint8_t flag) { set_theme_flag(flag); }
  ~Theme() { set_theme_flag(0); }
};

std::string twice_line(const char* label, float width) {
  char text[160];
  // The label starts at 53 = 22 + 4 + 22 + 5, after two keys, the gap between them and the gap
  // before the label. Its box is 2 wider than the measured text.
  std::snprintf(text, sizeof text, "text \"%s\" 12.0 #a3a3ae@1.000 [53.000,0.000 %.3fx22.000] left", label,
                width + 2);
  return text;
}

TEST(ThemeColors, BothVariantsHaveEveryEntry) {
  const ThemeColors& dark = dark_theme_colors();
  const ThemeColors& light = light_theme_colors();
  EXPECT_EQ(dark[0], (ThemeColor{0x141417, 1}));
  EXPECT_EQ(light[0], (ThemeColor{0xf4f4f6, 1}));
  EXPECT_EQ(dark[13], (ThemeColor{0x4a4a55, 1}));
  EXPECT_EQ(light[7], (ThemeColor{0x2563d9, 1}));
  EXPECT_EQ(dark[27], (ThemeColor{0x08080a, 0.55f}));
  EXPECT_EQ(light[27], (ThemeColor{0x14141e, 0.28f}));
  EXPECT_EQ(light[32], (ThemeColor{0xf9f9f9, 0.30f}));
  EXPECT_EQ(dark[37], (ThemeColor{0x66666b, 1}));
  EXPECT_EQ(light[37], (ThemeColor{0xa9a9ad, 1}));
  // Holds because the process-wide flag is 0 outside the theme guards.
  EXPECT_EQ(&theme_colors(), &dark);
  // The name of this guard hides the function light_theme() for the rest of the test.
  Theme light_theme(1);
  EXPECT_EQ(&theme_colors(), &light);
}

TEST(Keycaps, NarrowKeyGetsTheMinimumWidth) {
  TableMeasure m;
  float width = 0;
  const Lines lines = recorded("keycap.0", m, [&](DrawContext& c) {
    width = draw_keycap(c, "A", 0, 0, dark_theme_colors(), false);
  });
  EXPECT_EQ(width, 22);
  // The rim fills the whole key and the face lies 1 inside it at the top and sides but 2 at the
  // bottom, hence 19 high.
  EXPECT_EQ(lines, (Lines{
                       "fill [0.000,0.000 22.000x22.000] r4.000 #4a4a55@1.000",
                       "fill [1.000,1.000 20.000x19.000] r3.000 #34343b@1.000",
                       "text \"A\" 12.0 #ececf1@1.000 [0.000,0.000 22.000x21.000] center",
                   }));
}

TEST(Keycaps, HeldKeyHasAccentRimAndTintedFace) {
  TableMeasure m;
  // The nudge lifts the label by 1, to y = -1, and leaves the key itself in place.
  m.nudge = 1;
  float width = 0;
  const Lines lines = recorded("held.0", m, [&](DrawContext& c) {
    // The key rounds 10.4 to 10 before it draws. Records keep arguments unsnapped, so the rounding
    // seen in the lines is the keycap's own.
    width = draw_keycap(c, "Ctrl", 10.4f, 0, dark_theme_colors(), true);
  });
  EXPECT_EQ(width, 40);
  EXPECT_EQ(lines, (Lines{
                       "fill [10.000,0.000 40.000x22.000] r4.000 #86b2ff@1.000",
                       "fill [11.000,1.000 38.000x19.000] r3.000 #34343b@1.000",
                       "fill [11.000,1.000 38.000x19.000] r3.000 #86b2ff@0.280",
                       "text \"Ctrl\" 12.0 #ececf1@1.000 [10.000,-1.000 40.000x21.000] center",
                   }));
}

TEST(Keycaps, MouseKeycapIsOutlinedWithAMark) {
  TableMeasure m;
  float width = 0;
  const Lines lines = recorded("mouse.0", m, [&](DrawContext& c) {
    // The mouse: prefix selects the outlined form and is left out of the label. The mark is
    // centred in the height, (22 - 12) / 2 = 5, and its short line runs down its middle at 6 + 9 /
    // 2 = 10.5.
    width = draw_keycap(c, "mouse:Left", 0, 0, dark_theme_colors(), true);  // held changes nothing
  });
  EXPECT_EQ(width, 54);
  EXPECT_EQ(lines, (Lines{
                       "stroke [0.000,0.000 54.000x22.000] r4.000 #4a4a55@1.000 w1.000",
                       "stroke [6.000,5.000 9.000x12.000] r4.500 #ececf1@1.000 w1.100",
                       "line (10.500,6.000) (10.500,9.500) #ececf1@1.000 w1.100",
                       "text \"Left\" 12.0 #ececf1@1.000 [20.000,0.000 30.000x22.000] left",
                   }));
}

TEST(Keycaps, ChordWidthEqualsWhatIsDrawn) {
  TableMeasure m;
  const KeyCaps caps = key_caps_for(KeyChord{'S', 1, 1, 0, 0});
  ASSERT_EQ(caps.parts, (std::vector<std::string>{"Ctrl", "Shift", "S"}));
  float drawn = 0;
  const Lines lines = recorded("chord.0", m, [&](DrawContext& c) {
    drawn = draw_key_chord(c, caps, 0, 0, dark_theme_colors());
  });
  EXPECT_EQ(drawn, 40 + 13 + 47 + 13 + 22);
  EXPECT_EQ(measure_chord_keycaps(m, caps), drawn);
  // Three lines for each of the three keys and one for each plus sign. The second plus begins at
  // 40 + 13 + 47 = 100.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[3], "text \"+\" 12.0 #a3a3ae@1.000 [40.000,0.000 13.000x21.000] center");
  EXPECT_EQ(lines[7], "text \"+\" 12.0 #a3a3ae@1.000 [100.000,0.000 13.000x21.000] center");
  EXPECT_EQ(lines[8], "fill [113.000,0.000 22.000x22.000] r4.000 #4a4a55@1.000");
  // The tooltip counts the same chord width.
  const KeyCaps* shortcut = &caps;
  // Padding of 10 on both sides, the text, a gap of 8 and the chord. Without a shortcut the gap
  // goes as well, leaving 45 + 20 = 65.
  EXPECT_EQ(tooltip_text_width({"Save as", shortcut}, m), 45 + 10 + drawn + 8 + 10);
  EXPECT_EQ(tooltip_text_width({"Save as", nullptr}, m), 65);
}

TEST(Keycaps, TwiceChordInBothLanguages) {
  // The flag marks a key pressed twice: the two keys are set 4 apart without a plus sign, and a
  // translated word follows.
  const KeyCaps caps{{"G", "G"}, true};
  struct Case {
    uint8_t language;
    const char* label;
    float label_width;
  };
  const Case cases[] = {{2, "twice", 35}, {1, "두 번", 27}};
  for (const Case& k : cases) {
    Language language(k.language);
    TableMeasure m;
    float drawn = 0;
    const Lines lines = recorded("twice.0", m, [&](DrawContext& c) {
      drawn = draw_key_chord(c, caps, 0, 0, dark_theme_colors());
    });
    // 88 for the English label and 80 for the Korean one.
    EXPECT_EQ(drawn, 22 + 4 + 22 + 5 + k.label_width);
    EXPECT_EQ(measure_chord_keycaps(m, caps), drawn);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "fill [26.000,0.000 22.000x22.000] r4.000 #4a4a55@1.000");
    EXPECT_EQ(lines[6], twice_line(k.label, k.label_width));
  }
}

TEST(Keycaps, EmptyChordDrawsNothing) {
  TableMeasure m;
  // Starts at a value that is no width, so the 0 below must come from the call.
  float drawn = -1;
  const Lines lines = recorded("nochord.0", m, [&](DrawContext& c) {
    drawn = draw_key_chord(c, KeyCaps{}, 0, 0, dark_theme_colors());
  });
  EXPECT_EQ(drawn, 0);
  EXPECT_TRUE(lines.empty());
}

TEST(Keycaps, ChordListSeparatedBySlashesWithTheirHeldFlags) {
  TableMeasure m;
  const KeyCaps chords[] = {{{"A"}, false}, {{"B"}, false}};
  const bool second_held[] = {true};
  // An empty span means that no key of that chord is held. The other span only refers to
  // second_held, which must stay alive during the drawing.
  const std::span<const bool> held[] = {{}, second_held};
  float drawn = 0;
  const Lines lines = recorded("chords.0", m, [&](DrawContext& c) {
    drawn = draw_key_chords(c, chords, 0, 0, dark_theme_colors(), held);
  });
  EXPECT_EQ(drawn, 22 + 12 + 22);
  // The held key adds a fourth line for its tint.
  ASSERT_EQ(lines.size(), 3 + 1 + 4u);
  EXPECT_EQ(lines[0], "fill [0.000,0.000 22.000x22.000] r4.000 #4a4a55@1.000");
  EXPECT_EQ(lines[3], "text \"/\" 12.0 #a3a3ae@1.000 [22.000,0.000 12.000x21.000] center");
  EXPECT_EQ(lines[4], "fill [34.000,0.000 22.000x22.000] r4.000 #86b2ff@1.000");
}

TEST(Tooltips, PlateInTheCurrentTheme) {
  TableMeasure m;
  const KeyCaps caps{{"F"}, false};
  for (const uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
    // The tooltip gets no colours passed in, so the theme has to be set before it draws.
    Theme theme(flag);
    const Lines lines = recorded("plate.0", m, [&](DrawContext& c) {
      draw_tooltip_lines({"Open", &caps}, c, {5, 6, 100, 30});
    });
    ASSERT_EQ(lines.size(), 6u);
    const bool light = flag == 1;
    EXPECT_EQ(lines[0], light ? "fill [5.000,6.000 100.000x30.000] r6.000 #fafafb@1.000"
                              : "fill [5.000,6.000 100.000x30.000] r6.000 #1b1b1f@1.000");
    EXPECT_EQ(lines[1], light ? "stroke [5.000,6.000 100.000x30.000] r6.000 #e1e1e7@1.000 w1.000"
                              : "stroke [5.000,6.000 100.000x30.000] r6.000 #2e2e35@1.000 w1.000");
    // The text starts 10 inside the plate, at 15, and the key follows at 15 + 28 + 8 = 51. In
    // height the key is centred: 6 + (30 - 22) / 2 = 10.
    EXPECT_EQ(lines[2], light ? "text \"Open\" 12.0 #18181c@1.000 [15.000,6.000 29.000x30.000] left"
                              : "text \"Open\" 12.0 #ececf1@1.000 [15.000,6.000 29.000x30.000] left");
    EXPECT_EQ(lines[3], light ? "fill [51.000,10.000 22.000x22.000] r4.000 #d4d4dc@1.000"
                              : "fill [51.000,10.000 22.000x22.000] r4.000 #4a4a55@1.000");
  }
}

TEST(Tooltips, BubbleStaysInsideTheBounds) {
  TableMeasure m;
  struct Case {
    float ax, ay;
    Rect bounds;
    const char* plate;
  };
  // "Open" alone: 28 + 20 = 48 wide.
  const Case cases[] = {
      {2, 10, {0, 0, 300, 200}, "fill [4.000,0.000 48.000x30.000]"},       // 4 from the left, top at the bounds
      {100, 80, {0, 0, 300, 200}, "fill [76.000,50.000 48.000x30.000]"},   // centred above the anchor
      {299, 80, {0, 0, 300, 200}, "fill [248.000,50.000 48.000x30.000]"},  // 4 from the right
      {20, 80, {10, 0, 30, 200}, "fill [14.000,50.000 48.000x30.000]"},    // too wide: the left side wins
  };
  for (const Case& k : cases) {
    const Lines lines = recorded("bubble.0", m, [&](DrawContext& c) {
      // The bubble is centred on the anchor and ends at its height: 100 - 24 = 76 and 80 - 30 =
      // 50. It is then held 4 away from the sides, so at 299 the left edge goes back from 275 to
      // 300 - 4 - 48 = 248.
      draw_tooltip_bubble({"Open", nullptr}, c, k.ax, k.ay, k.bounds);
    });
    ASSERT_FALSE(lines.empty());
    // Just the start of the line is compared; radius and colours belong to the plate test.
    EXPECT_EQ(lines[0].substr(0, std::string_view(k.plate).size()), k.plate) << k.ax;
  }
}

TEST(MenuRows, AccessKeyUnderline) {
  TableMeasure m;
  struct Case {
    const char* label;
    float width;
    bool underline;
    const char* shown;      // the text line's text
    const char* underline_line;  // none: no underline
  };
  const char* kUnder = "line (31.000,138.500) (38.000,138.500) #ececf1@1.000 w1.000";
  const Case cases[] = {
      {"Save &As", 100, true, "Save As", kUnder},
      {"Save &As", 100, false, "Save As", nullptr},
      {"Save &As", 37, true, "Save\xe2\x80\xa6", nullptr},  // would pass the right edge
      {"Save &As", 38, true, "Save\xe2\x80\xa6", kUnder},
      {"Fish && Chips", 200, true, "Fish & Chips", nullptr},
      {"Plain", 200, true, "Plain", nullptr},
  };
  for (const Case& k : cases) {
    const Lines lines = recorded("menu.0", m, [&](DrawContext& c) {
      // The underline is dropped when its right end passes the row: 38 fits a width of 38 but not
      // 37. Its place comes from the full label, so it can appear even where the text has been
      // shortened. A doubled & is a literal character and gives no underline.
      draw_menu_item(c, k.label, FontSpec{}, 0xececf1, 1, {0, 120, k.width, 24}, k.underline);
    });
    // Stops the test here, since the checks below index the lines.
    ASSERT_EQ(lines.size(), k.underline_line ? 2u : 1u) << k.label << " " << k.width;
    EXPECT_EQ(lines[0], "text \"" + std::string(k.shown) + "\" 12.0 #ececf1@1.000 [0.000,120.000 " +
                            std::to_string(int(k.width)) + ".000x24.000] left");
    if (k.underline_line) {
      EXPECT_EQ(lines[1], k.underline_line);
    }
  }
}

TEST(MenuRows, EntryLabel) {
  EXPECT_EQ(menu_entry_label("Save &As", 0), "Save &As");
  EXPECT_EQ(menu_entry_label("Save &As", kMenuEntryMarkedLabel), "Save As");
  // 0x101 strips the marks and 0x001 does not, so the bit 0x100 decides and other flags may be set
  // beside it.
  EXPECT_EQ(menu_entry_label("Fish && Chips", 0x101), "Fish & Chips");
  EXPECT_EQ(menu_entry_label("Fish && Chips", 0x001), "Fish && Chips");
}

}  // namespace keycaps_test
}  // namespace velk::kit
