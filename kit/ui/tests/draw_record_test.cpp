/*
 * Draws frames on contexts that carry a record name and compares the text file each one leaves in
 * the record folder. A record gathers one line per drawing operation, with the arguments as the
 * caller gave them, and is written when its context ends, so tests read it after that point. One
 * record is open at a time: a new named context replaces it, whereas a context made during a
 * capture adds to it. The remaining tests cover names that are refused, a missing folder, masked
 * text and the hash that identifies images.
 */
#include "kit/ui/draw_record.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/os.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/internal/record_format.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/text.h"

namespace velk::kit {
namespace draw_record_test {

using test::read_record;
using test::record_dir;
using test::recorded;
using test::TableMeasure;

using Lines = std::vector<std::string>;

TEST(DrawRecord, FolderComesFromTheEnvironment) {
  // Checked first because the next line dereferences the optional.
  ASSERT_TRUE(draw_record_folder().has_value());
  EXPECT_EQ(*draw_record_folder(), record_dir());
}

TEST(DrawRecord, GoldenLinesOfTheContextOperations) {
  TableMeasure m;
  const Lines lines = recorded("golden.0", m, [](DrawContext& c) {
    draw_fill(c, {10, 20, 30.5f, 4}, 3, 0x1e1e1e, 0.5f);
    draw_fill(c, {0, 0, 1, 1}, -2, 0xabcdef, 1);
    // The painter would get a width of 1 here, but the record keeps 0.2, as it keeps the radius of
    // -2 above. That way a record does not depend on the display scale.
    draw_stroke(c, {0.25f, 0.5f, 8, 9}, 0.3f, 0xffffff, 0.25f, 0.2f);
    draw_dashed(c, {1, 1, 30, 12}, 4, 0x112233, 1, 1, 3, 2);
    draw_line(c, 5, 10, 5, 2, 0xff0000, 1, 1);
    draw_icon(c, Icon::Plus, 1, 2, 12, 0xececf1, 1, 1.5f);
    draw_icon(c, Icon::RotateCounterClockwise, -1.5f, 0, 24, 0, 1, 2);
    draw_folder_glyph(c, 4, 4, 0xf0c45c, 1);
    draw_set_transform(c, 2, -16, 8);
    draw_push_clip(c, {0, 0, 100, 50});
    draw_pop_clip(c);
    draw_push_opacity(c, 0.75f);
    // Leaving an opacity group writes no line, unlike leaving a clip, so thirteen calls give
    // twelve lines.
    draw_pop_opacity(c);
  });
  EXPECT_EQ(lines, (Lines{
                       "fill [10.000,20.000 30.500x4.000] r3.000 #1e1e1e@0.500",
                       "fill [0.000,0.000 1.000x1.000] r-2.000 #abcdef@1.000",
                       "stroke [0.250,0.500 8.000x9.000] r0.300 #ffffff@0.250 w0.200",
                       "dashed [1.000,1.000 30.000x12.000] r4.000 #112233@1.000 w1.000 (3.000,2.000)",
                       "line (5.000,10.000) (5.000,2.000) #ff0000@1.000 w1.000",
                       "icon Plus (1.000,2.000) s12.000 #ececf1@1.000 w1.500",
                       "icon RotateCcw (-1.500,0.000) s24.000 #000000@1.000 w2.000",
                       "folder (4.000,4.000) #f0c45c@1.000",
                       "transform s2.000 (-16.000,8.000)",
                       "clip [0.000,0.000 100.000x50.000]",
                       "unclip",
                       "faded 0.750",
                   }));
}

TEST(DrawRecord, TextLinesWithFontsAndAlignment) {
  TableMeasure m;
  const Lines lines = recorded("texts.0", m, [](DrawContext& c) {
    TextBlock b;
    b.text = "Save";
    // The size is followed by letters for the font: sb when the third field is 1, then m for
    // monospace, s for caption or i for icon. The plain interface font adds none.
    b.font = FontSpec{12, FontRole::Interface, 1, 0, 0};
    draw_text(b, c, {0, 0, 100, 16}, 0xececf1, 1);
    b.font = FontSpec{14, FontRole::Monospace, 0, 0, 0};
    b.align = TextAlign::Center;
    draw_text(b, c, {0, 0, 100, 16}, 0xececf1, 1);
    b.font = FontSpec{11.5f, FontRole::Caption, 0, 0, 0};
    b.align = TextAlign::Right;
    draw_text(b, c, {0, 0, 100, 16}, 0xececf1, 1);
    b.font = FontSpec{16, FontRole::Icon, 1, 0, 0};
    draw_text(b, c, {0, 0, 100, 16}, 0xececf1, 1);
    b.font = FontSpec{};
    b.text = "a b";
    // Wrapped text is recorded as a paragraph, which also states its line height.
    b.wrap = TextWrap::Wrap;
    b.align = TextAlign::Center;
    draw_text(b, c, {1, 2, 50, 40}, 0x5a5a66, 0.5f);
    b.text = "abcdefghij";
    b.wrap = TextWrap::None;
    b.align = TextAlign::Left;
    // Clipped text is recorded whole, between a clip and an unclip line for its own rectangle.
    b.overflow = TextOverflow::Clip;
    draw_text(b, c, {0, 0, 20, 16}, 0, 1);
  });
  EXPECT_EQ(lines, (Lines{
                       "text \"Save\" 12.0sb #ececf1@1.000 [0.000,0.000 100.000x16.000] left",
                       "text \"Save\" 14.0m #ececf1@1.000 [0.000,0.000 100.000x16.000] center",
                       "text \"Save\" 11.5s #ececf1@1.000 [0.000,0.000 100.000x16.000] right",
                       "text \"Save\" 16.0sbi #ececf1@1.000 [0.000,0.000 100.000x16.000] right",
                       "paragraph \"a b\" 12.0 #5a5a66@0.500 [1.000,2.000 50.000x40.000] l16.000 center",
                       "clip [0.000,0.000 20.000x16.000]",
                       "text \"abcdefghij\" 12.0 #000000@1.000 [0.000,0.000 20.000x16.000] left",
                       "unclip",
                   }));
}

TEST(DrawRecord, TextIsEscaped) {
  TableMeasure m;
  const Lines lines = recorded("escaped.0", m, [](DrawContext& c) {
    TextBlock b;
    // Line feeds have to be escaped, since a raw one would split the entry in two.
    b.text = "say \"hi\"\nback\\slash\ttab\r";
    draw_text(b, c, {0, 0, 1000, 16}, 0, 1);
    static const char with_nul[] = {'a', '\0', '\x07', 'b'};
    // The length is given because the array has no terminator and a plain C string would end at
    // the NUL.
    b.text = std::string_view(with_nul, 4);
    draw_text(b, c, {0, 0, 1000, 16}, 0, 1);
    b.text = "한글\xe2\x81\xa0\xc2\x85\xff";  // word joiner, NEL, a bad byte
    draw_text(b, c, {0, 0, 1000, 16}, 0, 1);
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"(text "say \"hi\"\nback\\slash\ttab\r" 12.0 #000000@1.000 [0.000,0.000 1000.000x16.000] left)");
  EXPECT_EQ(lines[1], R"(text "a\0\u{7}b" 12.0 #000000@1.000 [0.000,0.000 1000.000x16.000] left)");
  EXPECT_EQ(lines[2], "text \"한글\\u{2060}\\u{85}\xef\xbf\xbd\" 12.0 #000000@1.000 [0.000,0.000 1000.000x16.000] left");
}

TEST(DrawRecord, WidgetLines) {
  TableMeasure m;
  const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const Lines lines = recorded("widgets.0", m, [&](DrawContext& c) {
    draw_bitmap(c, {px, 2, 1}, {0, 0, 2, 1});
    ImageCacheSlot slot;
    // The line for a cached bitmap says so in place of the size and hash.
    draw_cached_bitmap(c, slot, {px, 2, 1}, {1, 1, 4, 2});
    // The record functions take no context: they add to whichever record is open, here that of the
    // frame being drawn.
    record_thumbnail(image_cache_key({px, 2, 1}), {0, 0, 64, 48}, 4, 0x202025, 1);
    record_glyph("refused", 1, 2, 0xff99a4, 1);
    record_glyph("lock", 3, 4, 0xececf1, 0.5f);
    record_eye(5, 6, 0xececf1, 1, true);
  });
  EXPECT_EQ(lines, (Lines{
                       "bitmap 2x1#00000001 [0.000,0.000 2.000x1.000]",
                       "bitmap cached [1.000,1.000 4.000x2.000]",
                       "thumbnail 2x1#00000001 [0.000,0.000 64.000x48.000] r4.000 #202025@1.000",
                       "refused (1.000,2.000) #ff99a4@1.000",
                       "lock (3.000,4.000) #ececf1@0.500",
                       "eye (5.000,6.000) #ececf1@1.000 true",
                   }));
}

TEST(DrawRecord, EmptyFrameIsOneLineFeedAndNoPartIsLeft) {
  TableMeasure m;
  { DrawContext c = new_draw_context(std::make_unique<test::PainterLog>(std::make_shared<Lines>()), m, "empty.0"); }
  std::string raw;
  ASSERT_TRUE(read_record("empty.0", &raw).has_value());
  // The raw text is compared because an empty list of lines could not tell an empty frame from a
  // missing file.
  EXPECT_EQ(raw, "\n");
  // The .part file must not remain beside the finished record.
  EXPECT_FALSE(os::file_exists(record_dir() + "/empty.0.part"));
}

TEST(DrawRecord, LaterFrameReplacesTheFile) {
  TableMeasure m;
  recorded("again.0", m, [](DrawContext& c) { draw_fill(c, {0, 0, 1, 1}, 0, 0, 1); });
  const Lines second = recorded("again.0", m, [](DrawContext& c) { draw_pop_clip(c); });
  EXPECT_EQ(second, (Lines{"unclip"}));
}

TEST(DrawRecord, MissingFolderWritesNothingAndTheNextFrameTriesAgain) {
  TableMeasure m;
  const std::string dir = record_dir();
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
  recorded("missing.0", m, [](DrawContext& c) { draw_fill(c, {0, 0, 1, 1}, 0, 0, 1); });
  // Writing a record does not create the folder.
  EXPECT_FALSE(os::file_exists(dir));
  // The folder is put back for the tests that run after this one as well as for the second frame.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  const Lines lines = recorded("missing.0", m, [](DrawContext& c) { draw_pop_clip(c); });
  EXPECT_EQ(lines, (Lines{"unclip"}));
}

TEST(DrawRecord, NamesCountOwnerWindows) {
  EXPECT_EQ(draw_record_name("VelkView.Viewer", 0), "VelkView.Viewer.0");
  TableMeasure m;
  const std::string name = draw_record_name("VelkKit.Tip", 2);
  // Even an empty frame leaves a file, so its name can be checked. The file name is the record
  // name plus .txt.
  recorded(name, m, [](DrawContext&) {});
  EXPECT_TRUE(os::file_exists(record_dir() + "/VelkKit.Tip.2.txt"));
}

TEST(DrawRecord, NameThatIsNoPlainFileNameRecordsNothing) {
  TableMeasure m;
  // With the folder in place, sub/escape could really be written if the name were let through;
  // without it the test would pass for the wrong reason.
  ASSERT_EQ(std::system(("mkdir -p '" + record_dir() + "/sub'").c_str()), 0);
  for (const char* name : {"sub/escape", "../escape", "..", "a\\b"}) {
    auto calls = std::make_shared<Lines>();
    {
      DrawContext c = new_draw_context(std::make_unique<test::PainterLog>(calls), m, std::string(name));
      EXPECT_FALSE(draw_record_active()) << name;
      draw_fill(c, {0, 0, 1, 1}, 0, 0, 1);
    }
    EXPECT_EQ(calls->size(), 1u);  // still painted
  }
  EXPECT_FALSE(os::file_exists(record_dir() + "/sub/escape.txt"));
  EXPECT_FALSE(os::file_exists(record_dir() + "/../escape.txt"));
}

TEST(DrawRecord, CaptureContextsLeaveTheRecordAlone) {
  TableMeasure m;
  const Lines lines = recorded("capture.0", m, [&](DrawContext& c) {
    draw_fill(c, {0, 0, 1, 1}, 0, 0, 1);
    {
      CaptureScope capture;
      EXPECT_EQ(capture_depth(), 1u);
      // The capture is open when this context is created, so its name starts no record. The layer
      // is also destroyed before the capture scope, in reverse order of declaration, so its end
      // falls inside the capture too.
      DrawContext layer =
          new_draw_context(std::make_unique<test::PainterLog>(std::make_shared<Lines>()), m, "layer.0");
      draw_pop_clip(layer);  // lands in the window's record
    }
    EXPECT_EQ(capture_depth(), 0u);
    // The end of the layer has not closed the record of the window.
    EXPECT_TRUE(draw_record_active());
    draw_pop_clip(c);
  });
  EXPECT_EQ(lines, (Lines{"fill [0.000,0.000 1.000x1.000] r0.000 #000000@1.000", "unclip", "unclip"}));
  EXPECT_FALSE(read_record("layer.0").has_value());
}

TEST(DrawRecord, NewRecordDropsTheUnwrittenOne) {
  TableMeasure m;
  {
    DrawContext first = new_draw_context(std::make_unique<test::PainterLog>(std::make_shared<Lines>()), m, "first.0");
    draw_pop_clip(first);
    // Opening this record discards the line that first has gathered.
    const Lines second = recorded("second.0", m, [](DrawContext& c) { draw_fill(c, {0, 0, 1, 1}, 0, 0, 1); });
    EXPECT_EQ(second.size(), 1u);
    // first is still alive here but no longer owns a record, so its end writes nothing.
    EXPECT_FALSE(draw_record_active());
  }
  EXPECT_FALSE(read_record("first.0").has_value());
}

TEST(DrawRecord, NoLinesWithoutARecord) {
  TableMeasure m;
  auto calls = std::make_shared<Lines>();
  {
    DrawContext c = new_draw_context(std::make_unique<test::PainterLog>(calls), m);
    EXPECT_FALSE(draw_record_active());
    draw_fill(c, {0, 0, 1, 1}, 0, 0, 1);
  }
  // The painter gets its call whether or not a record is open.
  EXPECT_EQ(calls->size(), 1u);
}

TEST(DrawRecord, PasswordFieldRecordsOnlyMaskCharacters) {
  TableMeasure m;
  auto calls = std::make_shared<Lines>();
  // Six bullets (U+2022), one for each letter of the revealed text.
  const std::string bullets = "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2";
  const Lines lines = recorded("password.0", m, [&](DrawContext& c) {
    TextBlock label;
    label.text = "Password";
    draw_text(label, c, {0, 0, 100, 16}, 0, 1);
    {
      SecretTextScope secret(c);  // as the password field paints
      TextBlock revealed;
      revealed.text = "hunter";  // shown in the clear while revealed
      draw_text(revealed, c, {0, 20, 100, 16}, 0, 1);
      TextBlock composing;
      composing.text = "암호";  // an IME composition
      // Wrapping sends this text down the paragraph path, which has to mask as well. Its two
      // syllables take six bytes but give two bullets, so characters are counted, not bytes.
      composing.wrap = TextWrap::Wrap;
      draw_text(composing, c, {0, 40, 100, 16}, 0, 1);
    }
    // The mark on the context ends with the scope, so text drawn later is recorded in the clear
    // again.
    EXPECT_FALSE(c.secret_text());
  });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "text \"Password\" 12.0 #000000@1.000 [0.000,0.000 100.000x16.000] left");
  EXPECT_EQ(lines[1], "text \"" + bullets + "\" 12.0 #000000@1.000 [0.000,20.000 100.000x16.000] left");
  EXPECT_EQ(lines[2], "paragraph \"\xe2\x80\xa2\xe2\x80\xa2\" 12.0 #000000@1.000 "
                      "[0.000,40.000 100.000x16.000] l16.000 left");
  std::string raw;
  ASSERT_TRUE(read_record("password.0", &raw));
  // The whole file is searched, so a leak outside the parsed lines would be found too.
  EXPECT_EQ(raw.find("hunter"), std::string::npos);
  EXPECT_EQ(raw.find("암"), std::string::npos);
}

TEST(DrawRecordDeathTest, TwoLinesAtOnceAreABrokenInvariant) {
  TableMeasure m;
  // The statement runs in a child process, so the abort leaves the record state of this process
  // untouched.
  EXPECT_DEATH(
      {
        DrawContext c = new_draw_context(std::make_unique<test::PainterLog>(std::make_shared<Lines>()), m, "twice.0");
        record::Line first("fill");
        record::Line second("stroke");
      },
      "already in use");
}

TEST(DrawRecord, LineLeftUnfinishedLeavesNothing) {
  TableMeasure m;
  const Lines lines = recorded("unfinished.0", m, [](DrawContext& c) {
    { record::Line abandoned("fill"); }
    // This line also shows that the abandoned one gave up its place; were it still in use,
    // starting another would abort.
    draw_pop_clip(c);
  });
  EXPECT_EQ(lines, (Lines{"unclip"}));
}

TEST(DrawRecord, ImageKeySampleHash) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  // Bytes 0, 61, 122 and so on are sampled, and the hash is turned left by 5 bits before each is
  // mixed in. Byte 0 is 3 and byte 61 is 430 mod 256 = 0xae, so the result is 0x60 ^ 0xae = 0xce.
  const uint32_t want = std::rotl(uint32_t{bytes[0]}, 5) ^ bytes[61];
  char text[32];
  std::snprintf(text, sizeof text, "10x2#%08x", want);
  EXPECT_EQ(image_cache_key({bytes, 10, 2}), text);
  // The added bytes are zero, so the sample at 122 shows just as one more turn: 0xce becomes
  // 0x19c0. A fourth sample at 183 would turn it again.
  bytes.resize(183);  // 61 and 122, not 183
  const uint32_t three = std::rotl(std::rotl(uint32_t{bytes[0]}, 5) ^ bytes[61], 5) ^ bytes[122];
  std::snprintf(text, sizeof text, "1x1#%08x", three);
  EXPECT_EQ(image_cache_key({bytes, 1, 1}), text);
  // Without bytes nothing is mixed in and the hash stays 0.
  EXPECT_EQ(image_cache_key({{}, 0, 0}), "0x0#00000000");
  const uint8_t one = 0xab;
  EXPECT_EQ(image_cache_key({{&one, 1}, 1, 1}), "1x1#000000ab");
}

}  // namespace draw_record_test
}  // namespace velk::kit
