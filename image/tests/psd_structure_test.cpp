// The readers under the PSD compositor: lengths, tagged blocks, rectangles,
// descriptors and their lookups; and the colour arithmetic: blend modes,
// Lab, samples, output bytes and the document gamma.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>

#include "image/decode/psd_blend.h"
#include "image/decode/psd_descriptor.h"
#include "image/decode/psd_records.h"
#include "image/messages.h"
#include "image/tests/psd_builder.h"

namespace velk::image {
namespace psd_structure_test {

using namespace psd_test;

// A missing block reads as "(none)", so the tables can tell it from a block that is present but
// empty, and a failed comparison prints readable text.
std::string text_of(std::optional<std::span<const uint8_t>> s) {
  return s ? std::string(s->begin(), s->end()) : std::string("(none)");
}

Bytes data_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// --- tagged blocks ----------------------------------------------------------

TEST(PsdLayerInfo, FindsBlocksByKey) {
  // `run` is a sequence of tagged blocks, `psb` picks the width of their length fields, and `want`
  // is the found data or "(none)".
  struct Case {
    const char* what;
    Bytes run;
    bool psb;
    const char* key;
    std::string want;
  };
  // Three data bytes: the search has to get from an odd length to the next signature, or "lsct" is
  // missed.
  Bytes odd = tagged_block("abcd", data_of("xyz"));
  put(odd, tagged_block("lsct", data_of("four")));
  Bytes padded = tagged_block("abcd", data_of("x"), false, true);
  put(padded, tagged_block("iOpa", data_of("yy")));
  // Signature, key and a 4-byte big-endian length fill bytes 0 to 11, so byte 11 is the length's
  // low byte. It now announces 200 bytes where 4 were written; the intact "iOpa" behind it must
  // stay unfound, since its position can't be known.
  Bytes past = tagged_block("abcd", data_of("1234"));
  past[11] = 200;  // its length runs past the run
  put(past, tagged_block("iOpa", data_of("z")));
  // Four stray bytes stand where the first signature belongs. The search gives up there and does
  // not scan ahead for the valid block.
  Bytes no_signature = data_of("XXXX");
  put(no_signature, tagged_block("iOpa", data_of("z")));
  const Case cases[] = {
      {"PSB Lr16: 8-byte length", tagged_block("Lr16", data_of("L"), true), true, "Lr16", "L"},
      {"PSD Lr16: 4-byte length", tagged_block("Lr16", data_of("L"), false), false, "Lr16", "L"},
      {"PSB SoCo: 4-byte length", tagged_block("SoCo", data_of("S"), true), true, "SoCo", "S"},
      {"after an odd length", odd, false, "lsct", "four"},
      {"after a block padded to 4", padded, false, "iOpa", "yy"},
      {"a run without a signature", no_signature, false, "iOpa", "(none)"},
      {"past a block that runs over", past, false, "iOpa", "(none)"},
      {"the second of two keys", tagged_block("lsdk", data_of("d")), false, "lsct", "(none)"},
  };
  // In a PSB the length's width depends on the key: "Lr16" takes 8 bytes while "SoCo" keeps 4, so
  // both are tried with `psb` set.
  for (const auto& c : cases) EXPECT_EQ(text_of(psd_find_layer_info(c.run, c.psb, c.key)), c.want) << c.what;
  // With two keys given, a block under either one matches. The last row of the table looks for
  // "lsct" alone in the same run and finds nothing.
  EXPECT_EQ(text_of(psd_find_layer_info(tagged_block("lsdk", data_of("d")), false, "lsct", "lsdk")), "d");
}

TEST(PsdLayerInfo, LengthsRectsAndChannels) {
  // The same eight bytes read both ways: a PSD length takes the first four and gives 0, a PSB
  // length takes all eight and gives 0x102. Three bytes are too few even for the shorter form.
  const Bytes b{0, 0, 0, 0, 0, 0, 1, 2};
  ByteReader psd(b), psb(b), shorter(b.data(), 3);
  EXPECT_EQ(*psd_read_length(psd, false), 0u);
  EXPECT_EQ(*psd_read_length(psb, true), 0x102u);
  EXPECT_TRUE(psd_read_length(shorter, false).error().is(ImageMsg::DecodePsdFileTruncated));

  // The limit lies at 16384 x 16384 = 2^28 pixels, and one more column is refused. A bottom above
  // the top makes an empty area, which passes however wide it is. In the last row each side is
  // 2^31, which overflows a 32-bit subtraction, so sides and area need wider arithmetic.
  struct Area {
    LayerRect rect;
    bool ok;
  } areas[] = {{{0, 0, 16384, 16384}, true}, {{0, 0, 16384, 16385}, false}, {{10, 0, 5, 100000}, true},
               {{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}, false}};
  for (const auto& a : areas) EXPECT_EQ(bool(psd_check_layer_area(a.rect)), a.ok) << a.rect.bottom << " " << a.rect.right;

  // Coordinates are signed, four bytes each, with top first and right last. Fifteen bytes leave
  // the fourth one incomplete.
  Bytes rect;
  for (int32_t v : {-1, 2, 3, 4}) put(rect, uint32_t(v), 4);
  ByteReader r(rect);
  const LayerRect got = *psd_read_rect(r);
  EXPECT_EQ(got.top, -1);
  EXPECT_EQ(got.right, 4);
  ByteReader none(rect.data(), 15);
  EXPECT_TRUE(psd_read_rect(none).error().is(ImageMsg::DecodePsdFileTruncated));

  // The id is a signed 16-bit number, 0xFFFE being -2, and with the PSB flag an 8-byte length
  // follows it.
  Bytes channel{0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0, 9};
  ByteReader c(channel);
  const ChannelInfo info = *psd_next_channel_info(c, true);
  EXPECT_EQ(info.id, -2);
  EXPECT_EQ(info.length, 9u);
}

// The block after the name is only found if the name's padding is skipped exactly. Lengths 0 to 8
// cover every remainder modulo 4 at least twice, and the fill opacity of 77 shows that the block
// was reached.
TEST(PsdLayerInfo, NamePaddingOfEveryLength) {
  for (size_t n = 0; n < 9; ++n) {
    PsdLayer l;
    l.name = std::string(n, 'a');
    l.blocks = {tagged_block("iOpa", Bytes{77, 0, 0, 0})};
    auto list = psd_read_layer_records(layer_info({l}), false);
    ASSERT_TRUE(list) << n;
    EXPECT_EQ(list->records[0].fill_opacity, 77) << n;
  }
}

// Types 1 and 2 open a group and 3 closes one; the unknown type 7 and a block of two bytes, too
// short for a type, leave an ordinary layer. The layer sets no blend key here, so "pass" can only
// come from the divider itself.
TEST(PsdLayerInfo, SectionDividers) {
  struct Case {
    Bytes block;
    SectionKind kind;
    uint32_t key;
  } cases[] = {
      {divider(0), SectionKind::Layer, psd_key("norm")},
      {divider(1, "pass"), SectionKind::GroupStart, psd_key("pass")},
      {divider(2), SectionKind::GroupStart, psd_key("norm")},
      {divider(3), SectionKind::GroupEnd, psd_key("norm")},
      {divider(7), SectionKind::Layer, psd_key("norm")},
      {tagged_block("lsct", Bytes{0, 0}), SectionKind::Layer, psd_key("norm")},
  };
  for (const auto& c : cases) {
    PsdLayer l;
    l.blocks = {c.block};
    auto list = psd_read_layer_records(layer_info({l}), false);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->records[0].kind, c.kind);
    EXPECT_EQ(list->records[0].blend_key, c.key);
  }
}

// --- descriptors --------------------------------------------------------------

std::optional<Descriptor> parse(const Bytes& b) {
  // Reading starts at the descriptor's first byte, and bytes left over after it are not checked.
  ByteReader r(b);
  return read_descriptor(r);
}

// Builds from the inside out: `levels` wrappers around a leaf make levels + 1 descriptors, the
// leaf at depth `levels`.
Bytes nested(int levels) {
  Bytes d = descriptor("leaf", {});
  for (int i = 0; i < levels; ++i) d = descriptor("node", {item("next", "Objc", d)});
  return d;
}

// Each round wraps the list so far as the only element of a new one: a count of 1, the element's
// type, then its contents. The result is levels + 1 lists in one descriptor.
Bytes nested_lists(int levels) {
  Bytes v;
  put(v, 0, 4);  // an empty list
  for (int i = 0; i < levels; ++i) {
    Bytes outer;
    put(outer, 1, 4);
    put(outer, "VlLs");
    put(outer, v);
    v = outer;
  }
  return descriptor("null", {item("list", "VlLs", v)});
}

// Lists are bounded as well as descriptors, so neither kind of nesting can drive the recursion
// without end. The 2000-level list takes only about 16 KB, so a small input is enough to ask for
// very deep recursion.
TEST(PsdDescriptor, DepthIsBounded) {
  EXPECT_TRUE(parse(nested(32)));   // depths 0 to 32
  EXPECT_FALSE(parse(nested(33)));  // one more
  EXPECT_TRUE(parse(nested_lists(31)));
  EXPECT_FALSE(parse(nested_lists(40)));
  EXPECT_FALSE(parse(nested_lists(2000)));
}

// The checks below reach some items by position (3 is the text, 4 the reference, 5 the
// enumeration, 6 the colour), so a new item belongs at the end of the list.
TEST(PsdDescriptor, ValuesOfEveryType) {
  Bytes unit;
  put(unit, "#Ang");
  put(unit, std::bit_cast<uint64_t>(12.5), 8);
  Bytes dbl;
  put(dbl, std::bit_cast<uint64_t>(-2.0), 8);
  // A reference of two elements of different shapes. Its value is not kept, but each element has
  // to be walked to its exact end, or the items after it would be read from the wrong place.
  Bytes reference;
  put(reference, 2, 4);
  put(reference, "Enmr");
  put(reference, unicode(u""));
  put(reference, descriptor_id("Clr "));
  put(reference, descriptor_id("Ordn"));
  put(reference, descriptor_id("Trgt"));
  put(reference, "Idnt");
  put(reference, 7, 4);
  Bytes enumeration = descriptor_id("BlnM");
  put(enumeration, descriptor_id("Nrml"));
  const Bytes d = descriptor("test", {
                                         item("Angl", "long", Bytes{0xFF, 0xFF, 0xFF, 0xFE}),
                                         item("Dist", "UntF", unit),
                                         item("Scl ", "doub", dbl),
                                         item("Nm  ", "TEXT", unicode(u"A\0\0")),
                                         item("refr", "obj ", reference),
                                         item("Md  ", "enum", enumeration),
                                         item("Clr ", "Objc", descriptor("Grsc", {item("Gry ", "doub", [] {
                                                                              Bytes b;
                                                                              put(b, std::bit_cast<uint64_t>(25.0), 8);
                                                                              return b;
                                                                            }())})),
                                         item("big ", "comp", Bytes{0, 0, 0, 1, 0, 0, 0, 0}),
                                         item("raw ", "tdta", Bytes{0, 0, 0, 2, 9, 9}),
                                     });
  const auto parsed = parse(d);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->class_id, "test");
  const auto& items = parsed->items;
  // A "long" is signed: 0xFFFFFFFE is -2. For "UntF" the number comes back without its unit, and
  // the 8-byte "comp" value of 2^32 shows that its upper half is read.
  EXPECT_EQ(descriptor_number(items, "Angl"), -2.0);
  EXPECT_EQ(descriptor_number(items, "Dist"), 12.5);
  EXPECT_EQ(descriptor_number(items, "Scl "), -2.0);
  EXPECT_EQ(descriptor_number(items, "big "), 4294967296.0);
  EXPECT_EQ(std::get<std::string>(items[3].value.v), "A");
  EXPECT_TRUE(std::holds_alternative<DescriptorSkipped>(items[4].value.v));
  EXPECT_EQ(std::get<DescriptorEnum>(items[5].value.v).value_id, "Nrml");
  // Grey is stored as a percentage of ink, so 25 becomes 1 - 25 / 100 = 0.75.
  const auto grey = descriptor_color(items[6].value);
  ASSERT_TRUE(grey);
  EXPECT_FLOAT_EQ((*grey)[0], 0.75f);
  EXPECT_EQ(items[6].key, "Clr ");  // a length-0 id keeps its four bytes
}

TEST(PsdDescriptor, LookupsAndFailures) {
  Bytes later_number;
  put(later_number, 45, 4);
  const auto d = parse(descriptor("x", {item("Angl", "TEXT", unicode(u"no")), item("Angl", "long", later_number),
                                        bool_item("Rvrs", true), bool_item("useLegacy", true)}));
  ASSERT_TRUE(d);
  // The later "Angl" holds a usable 45 but isn't consulted once a text item has the key. Parsed
  // alone further down, the same item does give 45, so the order is what decides.
  EXPECT_EQ(descriptor_number(d->items, "Angl"), std::nullopt);  // the first item decides
  EXPECT_EQ(descriptor_reverse_flag(d->items), 1);
  ASSERT_NE(descriptor_use_legacy(d->items), nullptr);
  // Without the item the flag is 2, which keeps "not stated" apart from the 1 of a true value.
  EXPECT_EQ(descriptor_reverse_flag({}), 2);
  const auto angle = parse(descriptor("x", {item("Angl", "long", later_number)}));
  EXPECT_EQ(descriptor_number(angle->items, "Angl"), 45.0);

  // A lone low surrogate reads as U+FFFD.
  const auto text = parse(descriptor("x", {item("Nm  ", "TEXT", unicode(u"\xDC00"))}));
  ASSERT_TRUE(text);
  EXPECT_EQ(std::get<std::string>(text->items[0].value.v), "\xEF\xBF\xBD");

  // An element of unknown type has no known size, so nothing after it can be located and the whole
  // descriptor fails. The same holds for an item's type and for a reference's element.
  Bytes unknown_element;
  put(unknown_element, 1, 4);
  put(unknown_element, "what");
  EXPECT_FALSE(parse(descriptor("x", {item("list", "VlLs", unknown_element)})));
  EXPECT_FALSE(parse(descriptor("x", {item("k   ", "zzzz", {})})));
  Bytes bad_reference;
  put(bad_reference, 1, 4);
  put(bad_reference, "junk");
  EXPECT_FALSE(parse(descriptor("x", {item("refr", "obj ", bad_reference)})));
  // A descriptor without items ends with its item count, so changing the last byte announces 255
  // items with no data behind them.
  Bytes huge_count = descriptor("x", {});
  huge_count[huge_count.size() - 1] = 0xFF;  // items announced, none there
  EXPECT_FALSE(parse(huge_count));
  // Red and green without blue: no colour is returned, rather than one with blue taken as 0.
  Bytes rgb = descriptor("RGBC", {item("Rd  ", "long", Bytes{0, 0, 0, 255}), item("Grn ", "long", Bytes{0, 0, 0, 0})});
  EXPECT_FALSE(descriptor_color(DescriptorValue{*parse(rgb)}));
}

// Effects count as unsupported only when the master switch and the effect are both on; either one
// off clears the flag.
TEST(PsdDescriptor, EffectsSwitches) {
  struct Case {
    bool master, enabled, want;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    PsdLayer l;
    l.blocks = {tagged_block("lfx2", lfx2_block(c.master, c.enabled))};
    auto list = psd_read_layer_records(layer_info({l}), false);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->records[0].unsupported, c.want) << c.master << c.enabled;
  }
}

// --- colour -----------------------------------------------------------------

PsdRgba blended(PsdRgba dst, PsdRgb src, float a, const char* key) {
  // `dst` is a copy that the blend changes in place, so the table's backdrops stay as written.
  blend_pixel(dst, src, a, psd_key(key));
  return dst;
}

void expect_rgba(const PsdRgba& got, const PsdRgba& want, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-5) << what << " component " << i;
}

// Colours are straight, not premultiplied: in the second row the blue of a fully transparent
// backdrop leaves no trace, giving pure red at alpha 0.5. The "div ", "idiv" and "fdiv" rows
// include zero divisors: for "fdiv", 0.5 / 0 gives 1 but 0 / 0 gives 0. "dkCl" and "lgCl" choose
// one whole colour rather than mixing components, and the unknown key "zzzz" blends as "norm".
TEST(PsdBlend, ModesTable) {
  struct Case {
    const char* key;
    PsdRgba dst;
    PsdRgb src;
    float a;
    PsdRgba want;
  } cases[] = {
      {"norm", {0, 0, 1, 1}, {1, 0, 0}, 0.5f, {0.5f, 0, 0.5f, 1}},
      {"norm", {0, 0, 1, 0}, {1, 0, 0}, 0.5f, {1, 0, 0, 0.5f}},
      {"mul ", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 1, {0.25f, 0.25f, 0.25f, 1}},
      {"div ", {0.3f, 0, 1, 1}, {1, 1, 1}, 1, {1, 0, 1, 1}},
      {"idiv", {0.3f, 1, 0, 1}, {0, 0, 0}, 1, {0, 1, 0, 1}},
      {"hMix", {0.6f, 0.6f, 0.6f, 1}, {0.8f, 0.8f, 0.8f}, 0.5f, {0.8f, 0.8f, 0.8f, 1}},
      {"dkCl", {0.2f, 0.2f, 0.2f, 1}, {0.2f, 0.2f, 0.2f}, 1, {0.2f, 0.2f, 0.2f, 1}},
      {"dkCl", {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.2f, 0.3f}, 1, {0.1f, 0.2f, 0.3f, 1}},
      {"lgCl", {0.5f, 0.5f, 0.5f, 1}, {0.1f, 0.2f, 0.3f}, 1, {0.5f, 0.5f, 0.5f, 1}},
      {"scrn", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 1, {0.75f, 0.75f, 0.75f, 1}},
      {"diff", {0.8f, 0.2f, 0.5f, 1}, {0.3f, 0.7f, 0.5f}, 1, {0.5f, 0.5f, 0, 1}},
      {"smud", {1, 0, 0.5f, 1}, {1, 1, 0.5f}, 1, {0, 1, 0.5f, 1}},
      {"fsub", {0.5f, 0.2f, 1, 1}, {0.25f, 0.5f, 0}, 1, {0.25f, 0, 1, 1}},
      {"fdiv", {0.5f, 0, 0.2f, 1}, {0, 0, 0.4f}, 1, {1, 0, 0.5f, 1}},
      {"lbrn", {0.5f, 0.8f, 0, 1}, {0.25f, 0.5f, 1}, 1, {0, 0.3f, 0, 1}},
      {"lLit", {0.5f, 0.5f, 0.5f, 1}, {0, 1, 0.5f}, 1, {0, 1, 0.5f, 1}},
      {"pLit", {0.5f, 0.5f, 0.2f, 1}, {0.1f, 0.9f, 0.9f}, 1, {0.2f, 0.8f, 0.8f, 1}},
      {"over", {0.25f, 0.75f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 1, {0.25f, 0.75f, 0.5f, 1}},
      {"hLit", {0.5f, 0.5f, 0.5f, 1}, {0.25f, 0.75f, 0.5f}, 1, {0.25f, 0.75f, 0.5f, 1}},
      {"sLit", {0.25f, 0.25f, 0.25f, 1}, {0.5f, 1, 0}, 1, {0.25f, 0.5f, 0.0625f, 1}},
      {"vLit", {0.5f, 0.5f, 0.5f, 1}, {0, 1, 0.25f}, 1, {0, 1, 0, 1}},
      {"lite", {0.5f, 0.1f, 0.9f, 1}, {0.3f, 0.3f, 0.3f}, 1, {0.5f, 0.3f, 0.9f, 1}},
      {"lddg", {0.5f, 0.7f, 0, 1}, {0.25f, 0.7f, 0}, 1, {0.75f, 1, 0, 1}},
      {"colr", {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f}, 1, {0.5f, 0.5f, 0.5f, 1}},
      {"sat ", {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0}, 1, {0.5f, 0.5f, 0.5f, 1}},
      {"hue ", {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0}, 1, {0.5f, 0.5f, 0.5f, 1}},
      {"zzzz", {0, 0, 1, 1}, {1, 0, 0}, 1, {1, 0, 0, 1}},
  };
  for (const auto& c : cases) expect_rgba(blended(c.dst, c.src, c.a, c.key), c.want, c.key);
  // Alpha 0 changes nothing, hard mix included.
  expect_rgba(blended({0.1f, 0.2f, 0.3f, 0.4f}, {1, 1, 1}, 0, "hMix"), {0.1f, 0.2f, 0.3f, 0.4f}, "alpha 0");
}

// Red has luminosity 0.3, so reaching 0.9 by adding 0.6 to each component would give 1.6, 0.6,
// 0.6. The result must come back into range with the luminosity still 0.9 and red still above
// equal green and blue; about 1, 0.857, 0.857 meets all of that.
TEST(PsdBlend, LuminosityKeepsHueInRange) {
  // A grey source's luminosity onto saturated red: clipped into 0..1.
  const PsdRgba out = blended({1, 0, 0, 1}, {0.9f, 0.9f, 0.9f}, 1, "lum ");
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(out[i], -1e-6f);
    EXPECT_LE(out[i], 1 + 1e-6f);
  }
  EXPECT_GT(out[0], out[1]);
  EXPECT_NEAR(out[1], out[2], 1e-6);
  EXPECT_NEAR(0.3f * out[0] + 0.59f * out[1] + 0.11f * out[2], 0.9f, 1e-4);
  // Here the luminosity rises from 0.362 to 0.5 and every component stays within 0..1, so no
  // clipping is involved.
  const PsdRgb lifted = set_lum({0.2f, 0.4f, 0.6f}, 0.5f);
  EXPECT_NEAR(0.3f * lifted[0] + 0.59f * lifted[1] + 0.11f * lifted[2], 0.5f, 1e-5);
}

TEST(PsdBlend, ColourConversions) {
  // Lab arrives scaled to 0..1, with byte 128 as the neutral point of both colour axes.
  const PsdRgb white = lab_to_srgb(1, 128 / 255.0f, 128 / 255.0f);
  for (float v : white) EXPECT_NEAR(v, 1, 2e-3);
  // The packed pixel has red in its low byte, then green, then blue. At 8 and 16 bits 0.5 is
  // scaled directly to 128; 32-bit samples are linear light, so the same 0.5 is encoded as sRGB
  // and becomes 188.
  EXPECT_EQ(encode_output_pixel({0.5f, 0.5f, 0.5f}, 8), 0x808080u);
  EXPECT_EQ(encode_output_pixel({0.5f, 0.5f, 0.5f}, 16), 0x808080u);
  EXPECT_EQ(encode_output_pixel({0.5f, 0, 1}, 32), 188u | 0u << 8 | 255u << 16);
  // In 1-bit data a set bit is black: pixel 0 reads 0 and pixel 1 reads 1.
  const Bytes bits{0x80};
  EXPECT_EQ(psd_sample(bits, 1, 8, 1, 1, 0, 0), 0.0f);
  EXPECT_EQ(psd_sample(bits, 1, 8, 1, 1, 0, 1), 1.0f);
  // CMYK samples are stored as 1 - ink, so all ones is bare paper and sums to 3. `k` has a second
  // entry of 0, full black ink, which `k + 1` selects below; it alone takes all three components
  // to 0.
  const float c[1] = {1}, m[1] = {1}, y[1] = {1}, k[2] = {1, 0};
  const float* planes[4] = {c, m, y, k};
  float r, g, b;
  layer_channels_to_rgb(planes, 4, 1, nullptr, &r, &g, &b);
  EXPECT_EQ(r + g + b, 3.0f);
  const float* black[4] = {c, m, y, k + 1};
  layer_channels_to_rgb(black, 4, 1, nullptr, &r, &g, &b);
  EXPECT_EQ(r + g + b, 0.0f);
}

// Takes over the profile and closes it, so the handle must not be used afterwards. The first save,
// with no buffer, only reports the size; the second fills the buffer.
Bytes saved(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  Bytes b(size);
  cmsSaveProfileToMem(p, b.data(), &size);
  cmsCloseProfile(p);
  return b;
}

TEST(PsdBlend, ProfileGamma) {
  const Bytes srgb = saved(cmsCreate_sRGBProfile());
  EXPECT_EQ(profile_gamma(std::span<const uint8_t>(srgb), 3), 2.2f);
  // White point and primaries are those of sRGB, so only the curve sets this RGB profile apart.
  // All three channels share one curve object, which is freed once, after both profiles have been
  // saved.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
  cmsCIExyY white{0.3127, 0.3290, 1};
  cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const Bytes rgb18 = saved(cmsCreateRGBProfile(&white, &primaries, curves));
  const Bytes grey18 = saved(cmsCreateGrayProfile(&white, curve));
  cmsFreeToneCurve(curve);
  EXPECT_NEAR(profile_gamma(std::span<const uint8_t>(rgb18), 3), 1.8f, 0.01f);
  EXPECT_NEAR(profile_gamma(std::span<const uint8_t>(grey18), 1), 1.8f, 0.01f);
  // Without a profile the gamma depends on the channel count: 2.2 for three, 1.737 for one. Bytes
  // that are no profile get the same default as a missing one.
  EXPECT_EQ(profile_gamma(std::nullopt, 3), 2.2f);
  EXPECT_EQ(profile_gamma(std::nullopt, 1), 1.737f);
  const Bytes junk(100, 7);
  EXPECT_EQ(profile_gamma(std::span<const uint8_t>(junk), 3), 2.2f);
}

}  // namespace psd_structure_test
}  // namespace velk::image
