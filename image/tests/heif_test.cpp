// The HEIF container: boxes, the meta box, items, grids, alpha and the decode
// entries, on files built box by box around AV1 payloads avifenc made.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "image/decode/av1.h"
#include "image/decode/heif.h"
#include "image/decode/heif_items.h"
#include "image/decode/heif_meta.h"
#include "image/decode/wic.h"
#include "image/messages.h"
#include "image/system_codecs.h"
#include "image/tests/fixtures.h"
#include "image/tests/heif_box_writer.h"
#include "image/tests/stderr_capture.h"

namespace velk::image {
namespace heif_test {

using heif_test::Bytes;
using heif_test::File;
using heif_test::Item;
using heif_test::Reference;

// The plain text of a message, without the prefix that the decode entries put before it. Comparing
// against it keeps the tests free of the wording itself.
std::string text_of(ImageMsg id) { return std::string(image_message_text(id)); }
// The full text expected from the HEIC entry. The container parser uses this prefix as well, even
// for files branded avif, while decode_avif reports "AVIF: " instead.
std::string heic(ImageMsg id) { return "HEIC: " + text_of(id); }

// The AV1 payload and size of a fixture's primary item (or its alpha item).
struct Payload {
  std::vector<uint8_t> data;
  uint32_t width = 0, height = 0;
};

// Takes real AV1 bytes out of a fixture so that a test can wrap them in a container of its own.
// This returns a value, so a fatal ASSERT cannot be used here: a failure is recorded and an empty
// payload returned, and the calling test runs on with it.
Payload av1_payload(const std::string& name, bool alpha = false) {
  const auto file = fixtures::read_fixture("VELK_FIXTURES_IMAGE_HEIF", name);
  auto meta = parse_heif_meta(file);
  if (!meta) {
    ADD_FAILURE() << meta.error().text;
    return {};
  }
  uint32_t id = meta->primary;
  // With no alpha item the id becomes 0, and the check below then has to find neither data nor
  // size for it.
  if (alpha) id = find_alpha_item(*meta, id).value_or(0);
  auto data = read_item_data(*meta, file, id);
  auto* size = item_property<SpatialExtent>(*meta, id);
  if (!data || !size) {
    ADD_FAILURE() << "no AV1 item in " << name;
    return {};
  }
  return {std::move(data).value(), size->width, size->height};
}

// ---- boxes

TEST(HeifBoxes, SizesZeroOneAndTooSmall) {
  // Size 0 runs to the end of the range.
  auto rest = Bytes{}.u32(0).text("free").text("abcdef").b;
  BoxCursor c(rest);
  auto b = next_box(c);
  ASSERT_TRUE(b && *b);
  // A size of 0 has no length to check, so the payload is whatever follows the 8-byte header: the
  // six letters.
  EXPECT_EQ((*b)->payload.remaining(), 6u);
  // Size 1 with a largesize of 16: an empty payload.
  auto large = Bytes{}.u32(1).text("free").u64(16).u8(7).b;
  // With the 64-bit size the header itself takes 4 + 4 + 8 = 16 bytes, so a largesize of 16 leaves
  // nothing for the payload. The cursor then stands on the one extra byte.
  BoxCursor l(large);
  auto lb = next_box(l);
  ASSERT_TRUE(lb && *lb);
  EXPECT_EQ((*lb)->payload.remaining(), 0u);
  // Fewer than 8 bytes left end the list.
  auto after = next_box(l);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  // Size 4 is smaller than its header.
  auto small = Bytes{}.u32(4).text("free").u32(0).b;
  // Accepting a size below the 8-byte header would move the cursor back into the same box, so this
  // is an error and not the end of the list.
  BoxCursor s(small);
  auto sb = next_box(s);
  ASSERT_FALSE(sb);
  EXPECT_TRUE(sb.error().is(ImageMsg::DecodeInvalidBoxSize));
  EXPECT_EQ(sb.error().text, heic(ImageMsg::DecodeInvalidBoxSize));
}

// Declared ahead because the transfer characteristics test builds a grid before the grid section
// defines this.
File grid_file(const Payload& tile, uint32_t rows, uint32_t columns, uint32_t width, uint32_t height);

// The smallest file most tests start from: one av01 item with id 1 and its size. The numbers in an
// item's properties count from 1 into f.properties, so a property pushed later is number 2 and has
// to be added to the item's list to take effect.
File one_item_file(const Payload& p) {
  File f;
  f.properties = {heif_test::ispe(p.width, p.height)};
  f.items = {Item{.id = 1, .type = "av01", .data = p.data, .properties = {1}}};
  return f;
}

TEST(HeifMetaBox, StrayTrailingBytesParseAndATruncatedLastBoxFails) {
  auto file = one_item_file({{1, 2, 3}, 4, 4}).build();
  // One to seven bytes cannot hold a box header, so they count as the end of the list.
  for (int stray = 1; stray <= 7; ++stray) {
    auto f = file;
    f.insert(f.end(), size_t(stray), 0xAB);
    EXPECT_TRUE(parse_heif_meta(f)) << stray;
  }
  auto f = file;
  Bytes tail;
  // A complete header is held to its word: it claims 100 bytes where 12 are present. The meta box
  // was already found by then, yet the parse still fails.
  tail.u32(100).text("mdat").u32(0);
  f.insert(f.end(), tail.b.begin(), tail.b.end());
  auto r = parse_heif_meta(f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, heic(ImageMsg::DecodeFileTruncated));
}

TEST(HeifMetaBox, MissingMetaAndOnlyTheFirstOfTwo) {
  auto none = heif_test::box("ftyp", Bytes{}.text("avif").u32(0).b);
  auto r = parse_heif_meta(none);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeMetaBoxMissing));

  File a = one_item_file({{1}, 10, 20});
  File b = one_item_file({{1}, 30, 40});
  auto first = a.build();
  auto second = b.build();
  // The second file's meta box after the first's.
  std::vector<uint8_t> both = first;
  // The second file is walked box by box to lift out its meta payload. That payload still starts
  // with the version and flags, so it is wrapped again with box and not full_box, which would
  // write them twice.
  BoxCursor c(second);
  for (;;) {
    auto box = next_box(c);
    ASSERT_TRUE(box);
    if (!*box) break;
    if ((*box)->type == FourCC("meta")) {
      auto body = (*box)->payload.rest();
      auto whole = heif_test::box("meta", body);
      both.insert(both.end(), whole.begin(), whole.end());
    }
  }
  auto meta = parse_heif_meta(both);
  ASSERT_TRUE(meta) << meta.error().text;
  auto* size = item_property<SpatialExtent>(*meta, 1);
  ASSERT_TRUE(size);
  // 10 is the first file's width. The second meta box would have given 30 under the same item id.
  EXPECT_EQ(size->width, 10u);
}

TEST(HeifMetaBox, InfeVersionsOneAndFour) {
  File f = one_item_file({{1}, 4, 4});
  // A version 1 infe carries no item type, so item 2 is known without one. A version above 3 is
  // read like the versions that do carry it, so item 3 keeps its type.
  f.items.push_back(Item{.id = 2, .type = "av01", .infe_version = 1});
  f.items.push_back(Item{.id = 3, .type = "av01", .infe_version = 4});
  auto meta = parse_heif_meta(f.build());
  ASSERT_TRUE(meta) << meta.error().text;
  EXPECT_FALSE(item_type(*meta, 2));
  EXPECT_EQ(item_type(*meta, 3), FourCC("av01"));
}

TEST(HeifMetaBox, IpmaBoxesMergeAndBadIndexesAreIgnored) {
  File f = one_item_file({{1}, 4, 4});
  f.properties.push_back(heif_test::irot(1));
  // Index 0 means no property and 9 points past the two that exist. Both stay in the stored
  // association and are dropped when the properties are looked up, so a bad index does not fail
  // the parse.
  f.items[0].properties = {0, 9, 1};
  auto file = f.build();
  // A second ipma for item 1 naming the irot, appended inside iprp.
  auto meta_only = parse_heif_meta(file);
  ASSERT_TRUE(meta_only);
  EXPECT_EQ(meta_only->associations.at(1), (std::vector<uint16_t>{0, 9, 1}));
  // The one valid index names the ispe, which is a size and not a transform, so the list is empty.
  EXPECT_TRUE(heif_item_properties(*meta_only).empty());

  // Build iprp by hand: ipco, ipma (ispe), ipma (irot).
  Bytes ipco;
  ipco.bytes(heif_test::ispe(4, 4)).bytes(heif_test::irot(1)).bytes(heif_test::irot(2));
  // Fields in order: one entry, item id 1, one association, index 1. The second box names indexes
  // 2 and 3 for the same item.
  auto ipma1 = heif_test::full_box("ipma", 0, 0, Bytes{}.u32(1).u16(1).u8(1).u8(1).b);
  auto ipma2 = heif_test::full_box("ipma", 0, 0, Bytes{}.u32(1).u16(1).u8(2).u8(2).u8(3).b);
  Bytes iprp;
  iprp.bytes(heif_test::box("ipco", ipco.b)).bytes(ipma1).bytes(ipma2);
  Bytes m;
  m.bytes(heif_test::full_box("pitm", 0, 0, Bytes{}.u16(1).b));
  m.bytes(heif_test::box("iprp", iprp.b));
  auto built = heif_test::full_box("meta", 0, 0, m.b);
  auto meta = parse_heif_meta(built);
  ASSERT_TRUE(meta) << meta.error().text;
  // The second box adds to the first and keeps the order, which matters because transforms are
  // applied in the order of association.
  EXPECT_EQ(meta->associations.at(1), (std::vector<uint16_t>{1, 2, 3}));
  const auto t = heif_item_properties(*meta);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(std::get<HeifRotation>(t[0]).turns, 1);
  EXPECT_EQ(std::get<HeifRotation>(t[1]).turns, 2);
}

// Indexes count within the last ipco, not across both: index 1 must give the 7 by 9 size, and one
// property is left instead of two.
TEST(HeifMetaBox, ASecondIpcoReplacesTheFirst) {
  Bytes iprp;
  iprp.bytes(heif_test::box("ipco", heif_test::ispe(1, 1)));
  iprp.bytes(heif_test::box("ipco", heif_test::ispe(7, 9)));
  iprp.bytes(heif_test::full_box("ipma", 0, 0, Bytes{}.u32(1).u16(1).u8(1).u8(1).b));
  auto meta = parse_heif_meta(heif_test::full_box(
      "meta", 0, 0, Bytes{}.bytes(heif_test::box("iprp", iprp.b)).b));
  ASSERT_TRUE(meta) << meta.error().text;
  ASSERT_EQ(meta->properties.size(), 1u);
  EXPECT_EQ(std::get<SpatialExtent>(meta->properties[0]).width, 7u);
}

TEST(HeifMetaBox, PropertyEdges) {
  struct Case {
    std::vector<uint8_t> box;
    // The alternative the property variant must hold. An alpha marker is 8, nclx 6, an ICC profile
    // 7, and 9 is where a box lands that the parser does not interpret.
    size_t tag;
  };
  const std::string urn = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
  // The auxiliary type is compared whole up to its terminating zero. Bytes after that zero are
  // allowed, and so is a missing zero, but a longer name such as the one with an added x is no
  // alpha marker. A colr too short for its type code is kept as uninterpreted and does not fail.
  const Case cases[] = {
      {heif_test::aux_type(urn + '\0' + "\x01\x02"), 8},
      {heif_test::aux_type(urn), 8},
      {heif_test::aux_type(urn + "x"), 9},
      {heif_test::aux_type("urn:mpeg:hevc:2015:auxid:1"), 8},
      {heif_test::aux_type("urn:mpeg:hevc:2015:auxid:2"), 9},
      {heif_test::box("colr", Bytes{}.text("nc").b), 9},
      {heif_test::box("colr", Bytes{}.text("rICC").text("ab").b), 7},
      {heif_test::nclx(1, 16, 9, true), 6},
      {heif_test::box("av1C", Bytes{}.u32(0x81000c00).b), 9},
  };
  for (const Case& c : cases) {
    auto meta = parse_heif_meta(heif_test::full_box(
        "meta", 0, 0, Bytes{}.bytes(heif_test::box("iprp", heif_test::box("ipco", c.box))).b));
    ASSERT_TRUE(meta) << meta.error().text;
    ASSERT_EQ(meta->properties.size(), 1u);
    EXPECT_EQ(meta->properties[0].index(), c.tag);
  }
  auto meta = parse_heif_meta(heif_test::full_box(
      "meta", 0, 0,
      Bytes{}.bytes(heif_test::box("iprp", heif_test::box("ipco", Bytes{}
                                                                     .bytes(heif_test::irot(0xFF))
                                                                     .bytes(heif_test::imir(0x02))
                                                                     .bytes(heif_test::nclx(1, 16, 9, true))
                                                                     .b)))
          .b));
  ASSERT_TRUE(meta);
  // Only the low bits count: 0xFF keeps its two lowest bits, which is 3 turns, and the mirror byte
  // 0x02 keeps its lowest bit, which is axis 0.
  EXPECT_EQ(std::get<HeifRotation>(meta->properties[0]).turns, 3);
  EXPECT_EQ(std::get<HeifMirror>(meta->properties[1]).axis, 0);
  const auto& n = std::get<NclxColour>(meta->properties[2]);
  EXPECT_EQ(n.transfer, 16);
  EXPECT_EQ(n.matrix, 9);
  EXPECT_TRUE(n.full_range);
  // A property cut short fails the parse.
  auto cut = parse_heif_meta(heif_test::full_box(
      "meta", 0, 0, Bytes{}.bytes(heif_test::box("iprp", heif_test::box("ipco", heif_test::box("ispe", Bytes{}.u32(0).u32(5).b)))).b));
  // The ispe has its version word and a width of 5 but ends before the height. Unlike the short
  // colr above, this is an error.
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is(ImageMsg::DecodeFileTruncated));
}

// A chain of `count` iden items 1..count ending in the av01 item 100.
File iden_chain(int count) {
  // The payload item moves to id 100 to free the ids 1 to count for the chain. The primary id
  // stays 1, so reading starts at the head. Each iden carries property 2, the rotation, so the
  // number of transforms found shows how many links were followed.
  File f = one_item_file({{1}, 4, 4});
  f.items[0].id = 100;
  f.properties.push_back(heif_test::irot(1));
  for (int i = 1; i <= count; ++i) {
    f.items.push_back(Item{.id = uint32_t(i), .type = "iden", .properties = {2}});
    f.references.push_back(Reference{"dimg", uint32_t(i), {uint32_t(i == count ? 100 : i + 1)}});
  }
  return f;
}

TEST(HeifMetaBox, IdenChainsOfEightAndNine) {
  auto eight = parse_heif_meta(iden_chain(8).build());
  ASSERT_TRUE(eight) << eight.error().text;
  // After eight links the primary is the image item itself. The path keeps the ids passed on the
  // way, because their transforms still apply: eight rotations, while the ispe of item 100 is no
  // transform.
  EXPECT_EQ(eight->primary, 100u);
  EXPECT_EQ(eight->derivation_path, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(heif_item_properties(*eight).size(), 8u);

  auto nine = parse_heif_meta(iden_chain(9).build());
  ASSERT_TRUE(nine) << nine.error().text;
  // Eight steps from item 1 end on item 9, which is itself an iden. The limit also ends a chain
  // that loops. Parsing accepts this, and the later step refuses the type by name.
  EXPECT_EQ(nine->primary, 9u);  // the ninth stays primary
  auto prepared = prepare_heif_image(iden_chain(9).build());
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().is(ImageMsg::DecodeItemNotSupported));
  EXPECT_EQ(prepared.error().text, "HEIC: " + std::string(format_image_message(
                                                  ImageMsg::DecodeItemNotSupported, {{"value", std::string("iden")}})
                                                  .text));

  File broken = iden_chain(2);
  // The removed reference is the one from item 2 to item 100, so the chain stops at an iden that
  // leads nowhere.
  broken.references.pop_back();
  auto r = parse_heif_meta(broken.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodePrimaryImageMissing));
}

TEST(HeifMetaBox, NoPitmMeansPrimaryZero) {
  File f = one_item_file({{1}, 4, 4});
  // Parsing tolerates a missing pitm and reports id 0. The error comes when an image is prepared,
  // so callers that need just the boxes can still read them.
  f.primary.reset();
  auto meta = parse_heif_meta(f.build());
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->primary, 0u);
  auto prepared = prepare_heif_image(f.build());
  ASSERT_FALSE(prepared);
  EXPECT_TRUE(prepared.error().is(ImageMsg::DecodePrimaryImageMissing));
}

TEST(HeifMetaBox, DecoderConfigurationRecords) {
  const auto empty_record = heif_test::hvcc(1, {});
  // The writer returns a whole box, while the parser wants the record alone, so the 8-byte header
  // is skipped. The writer's first argument is the length size minus one: 1 means 2-byte lengths.
  auto empty = parse_hvcc(std::span<const uint8_t>(empty_record).subspan(8));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->parameter_sets.empty());
  EXPECT_EQ(empty->nal_length_size, 2);

  const std::vector<std::vector<uint8_t>> units{{0x40, 1}, {0x42, 1, 2}};
  auto record = heif_test::hvcc(3, units);
  auto cfg = parse_hvcc(std::span<const uint8_t>(record).subspan(8));
  ASSERT_TRUE(cfg);
  // Each parameter set is stored behind the start code 0, 0, 0, 1, in record order, ready to be
  // placed before the coded units.
  EXPECT_EQ(cfg->parameter_sets, (std::vector<uint8_t>{0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x42, 1, 2}));
  EXPECT_EQ(cfg->nal_length_size, 4);

  // The low two bits of 0xFD are 1, which makes the length size 2. The low five bits of 0xE1
  // announce one sequence parameter set of 2 bytes, and after it comes one picture parameter set
  // of 1 byte.
  auto avc = Bytes{}.u8(1).u8(100).u8(0).u8(40).u8(0xFD).u8(0xE1).u16(2).u8(0x67).u8(9).u8(1).u16(1).u8(0x68).b;
  auto a = parse_avcc(avc);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->nal_length_size, 2);
  EXPECT_EQ(a->parameter_sets, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 9, 0, 0, 0, 1, 0x68}));
  EXPECT_FALSE(parse_hvcc(std::vector<uint8_t>(10)));
}

TEST(HeifMetaBox, TransferCharacteristicsOfThePrimaryOrItsFirstTile) {
  File f = one_item_file({{1}, 4, 4});
  f.properties.push_back(heif_test::nclx(9, 16, 9, false));
  f.items[0].properties = {1, 2};
  EXPECT_EQ(heif_transfer_characteristics(f.build()), 16);
  File g = one_item_file({{1}, 4, 4});
  EXPECT_FALSE(heif_transfer_characteristics(g.build()));
  File grid = grid_file({{1}, 4, 4}, 1, 2, 8, 4);
  grid.properties.push_back(heif_test::nclx(9, 18, 9, true));
  // items[1] is the first tile, because grid_file puts the grid itself at index 0. Property 3 is
  // the nclx just added after the two sizes. The grid item has no colour of its own, so the answer
  // must come from the tile.
  grid.items[1].properties = {2, 3};
  EXPECT_EQ(heif_transfer_characteristics(grid.build()), 18);
  EXPECT_FALSE(heif_transfer_characteristics(std::vector<uint8_t>{1, 2, 3}));
}

// ---- item locations

TEST(HeifItems, LocationsOfEachIlocVersionWithIdat) {
  const Payload p = av1_payload("rgb8-420.avif");
  // The default layout gives the pixels to compare with. Where the bytes are stored, in the file
  // or inside the meta box's idat, must not change the picture.
  const auto reference = decode_avif(one_item_file(p).build());
  ASSERT_TRUE(reference) << reference.error().text;
  for (uint8_t version : {0, 1, 2}) {
    for (bool in_idat : {false, true}) {
      if (version == 0 && in_idat) continue;  // version 0 has no construction method
      File f = one_item_file(p);
      f.iloc_version = version;
      f.items[0].in_idat = in_idat;
      auto decoded = decode_avif(f.build());
      ASSERT_TRUE(decoded) << int(version) << in_idat << decoded.error().text;
      EXPECT_EQ(decoded->pixels, reference->pixels);
    }
  }
}

// An item's bytes read back out of the built file.
Result<std::vector<uint8_t>, ImageError> read_back(const File& f, uint32_t id) {
  // The file is built anew on each call, so a change to f takes effect without further steps.
  // Errors of the parse and of the read come back the same way.
  const auto file = f.build();
  auto meta = parse_heif_meta(file);
  if (!meta) return Err(std::move(meta).error());
  return read_item_data(*meta, file, id);
}

TEST(HeifItems, ExtentsToTheEndPastTheEndAndUnknownMethods) {
  File f = one_item_file({{9, 8, 7}, 4, 4});
  const auto file = f.build();
  auto meta = parse_heif_meta(file);
  ASSERT_TRUE(meta);
  // The writer chose this place for the item's data. It is read back because the next step needs
  // an offset that lies inside the file.
  const uint64_t start = meta->locations.at(1).extents[0].offset;

  // A length of 0 means up to the end of the source, so the item grows from its three bytes to
  // everything from start onwards.
  f.items[0].extents = {{{start, 0}}};  // to the end of the file
  auto data = read_back(f, 1);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->size(), f.build().size() - start);

  // An open length does not excuse a bad start: one byte past the end must fail instead of giving
  // an empty item.
  f.items[0].extents = {{{file.size() + 1, 0}}};  // past the end
  auto past = read_back(f, 1);
  ASSERT_FALSE(past);
  EXPECT_TRUE(past.error().is(ImageMsg::DecodeFileTruncated));

  f.items[0].extents.reset();
  // The extents are reset first so that the method alone is wrong. The message has to name the
  // number, here 2.
  f.items[0].construction_method = 2;
  auto method = read_back(f, 1);
  ASSERT_FALSE(method);
  EXPECT_TRUE(method.error().is(ImageMsg::DecodeUnknownLocationMethod));
  EXPECT_NE(method.error().text.find('2'), std::string::npos);

  // Item 77 has no iloc entry. That is its own error, apart from a location that exists but cannot
  // be read.
  auto missing = read_back(f, 77);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ImageMsg::DecodeItemLocationMissing));
}

TEST(HeifItems, AGridWhoseExtentsAllNameTheWholeFileIsRefused) {
  File g = grid_file({{1}, 4, 4}, 1, 2, 8, 4);
  // A pair of zeros is the whole file, so 65,535 of them ask for that many copies from a small
  // file. The grid description goes through the same size limit as coded data, and the refusal
  // must come before the memory is filled.
  g.items[0].extents = std::vector<std::pair<uint64_t, uint64_t>>(65535, {0, 0});
  const auto file = g.build();
  auto meta = parse_heif_meta(file);
  ASSERT_TRUE(meta) << meta.error().text;
  auto r = heif_read_grid(*meta, file, 1);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeVideoStreamTooLarge));
}

TEST(HeifItems, ManyExtentsWithoutSizesAreInvalid) {
  Bytes iloc;
  // In order: all field widths zero, one item, id 1, method 0, data reference 0, two extents. With
  // zero widths an extent takes no bytes, so a large count would cost the file nothing. Two such
  // extents already make the location invalid.
  iloc.u16(0x0000).u16(1).u16(1).u16(0).u16(0).u16(2);
  auto meta = parse_heif_meta(heif_test::full_box("meta", 0, 0, heif_test::full_box("iloc", 1, 0, iloc.b)));
  ASSERT_FALSE(meta);
  EXPECT_TRUE(meta.error().is(ImageMsg::DecodeInvalidLocation));
}

// ---- grids

// A grid item 1 of rows x columns av01 tiles 2.. with their own ispe.
File grid_file(const Payload& tile, uint32_t rows, uint32_t columns, uint32_t width, uint32_t height) {
  // Property 1 is the size of the whole picture and property 2 the size of a tile. The tile bytes
  // can be made up for tests that stop before decoding.
  File f;
  f.properties = {heif_test::ispe(width, height), heif_test::ispe(tile.width, tile.height)};
  f.items.push_back(Item{.id = 1, .type = "grid", .data = heif_test::grid_data(rows, columns, width, height),
                         .properties = {1}});
  Reference dimg{"dimg", 1, {}};
  for (uint32_t i = 0; i < rows * columns; ++i) {
    f.items.push_back(Item{.id = 2 + i, .type = "av01", .data = tile.data, .properties = {2}});
    // The order of the targets is the order of the cells, row by row from the top left, so tile id
    // 2 + i lands in cell i.
    dimg.to.push_back(2 + i);
  }
  f.references.push_back(dimg);
  return f;
}

TEST(HeifGrids, TileCountTypesAndSizes) {
  const Payload p{{1, 2, 3}, 512, 512};
  File three = grid_file(p, 2, 2, 1000, 700);
  // The grid still says 2 x 2 while the reference now names three tiles.
  three.references[0].to.pop_back();
  auto r = prepare_heif_image(three.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeGridTileCountDoes));

  File mixed = grid_file(p, 2, 2, 1000, 700);
  mixed.items.back().type = "hvc1";
  r = prepare_heif_image(mixed.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeGridTilesDiffer));

  File none = grid_file(p, 2, 2, 1000, 700);
  none.references.clear();
  r = prepare_heif_image(none.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeGridHasNoTiles));

  File wide = grid_file(p, 1, 2, 70000, 3);
  // 70,000 does not fit in 16 bits, so the grid data is written again with its wide fields.
  // Preparing accepts this width, since the limit on the picture size is applied when decoding.
  wide.items[0].data = heif_test::grid_data(1, 2, 70000, 3, true);
  auto w = prepare_heif_image(wide.build());
  ASSERT_TRUE(w) << w.error().text;
  EXPECT_EQ(w->primary.picture_width(), 70000u);

  // The last tile is narrower: tiles are still placed at the first one's size.
  File odd = grid_file(p, 2, 2, 768, 1024);
  odd.properties.push_back(heif_test::ispe(256, 512));
  odd.items.back().properties = {3};
  auto o = prepare_heif_image(odd.build());
  ASSERT_TRUE(o) << o.error().text;
  // The cell step comes from the first tile, 512, while the last tile keeps its own 256 x 512 in
  // tile_sizes. Taking the step from a narrower tile would shift the others.
  EXPECT_EQ(o->primary.tile_width, 512u);
  EXPECT_EQ(o->primary.tile_sizes.back(), (TileSize{256, 512}));
  EXPECT_EQ(o->primary.tiles.size(), 4u);
}

TEST(HeifGrids, ItemTypesThatCarryNoPixels) {
  File t = one_item_file({{1}, 4, 4});
  t.items[0].type = "tmap";
  auto r = prepare_heif_image(t.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeItemNotSupported));
  EXPECT_NE(r.error().text.find("tmap"), std::string::npos);
  EXPECT_TRUE(r.error().text.starts_with("HEIC: "));

  // Type bytes that are not UTF-8 are named with replacement characters.
  File odd = one_item_file({{1}, 4, 4});
  // The literal is split in two because a hex escape takes as many hex digits as follow, and a, b
  // and c are hex digits.
  odd.items[0].type = "\xff" "abc";
  r = prepare_heif_image(odd.build());
  ASSERT_FALSE(r);
  // The one bad byte becomes U+FFFD, which is EF BF BD in UTF-8, so the message stays valid text
  // and the readable part of the type survives.
  EXPECT_NE(r.error().text.find("\xef\xbf\xbd" "abc"), std::string::npos) << r.error().text;

  File no_size = one_item_file({{1}, 4, 4});
  no_size.items[0].properties.clear();
  r = prepare_heif_image(no_size.build());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, heic(ImageMsg::DecodeSizeIspeMissing));

  File hevc = one_item_file({{1}, 4, 4});
  // Changing the type alone leaves the item without an hvcC. An HEVC item cannot be prepared
  // without one, while the AV1 items in these tests need no such record.
  hevc.items[0].type = "hvc1";
  r = prepare_heif_image(hevc.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeHevcConfigurationHvccMissing));
}

TEST(HeifGrids, HevcItemsBecomeStartCodeStreams) {
  const std::vector<std::vector<uint8_t>> units{{0x40, 1}};
  // The units have 2-byte lengths, matching the record's length size of 2: a unit of two bytes
  // (0x26, 1) and a unit of one byte (2).
  File f = one_item_file({Bytes{}.u16(2).u8(0x26).u8(1).u16(1).u8(0x02).b, 4, 4});
  f.items[0].type = "hvc1";
  f.properties.push_back(heif_test::hvcc(1, units));
  f.items[0].properties = {1, 2};
  auto r = prepare_heif_image(f.build());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->primary.codec, HeifCodec::Hevc);
  // The parameter set from the record comes first, then the two units, with each length replaced
  // by a start code.
  EXPECT_EQ(r->primary.tiles[0], (std::vector<uint8_t>{0, 0, 0, 1, 0x40, 1, 0, 0, 0, 1, 0x26, 1, 0, 0, 0, 1, 2}));

  f.items[0].data = {};
  r = prepare_heif_image(f.build());
  ASSERT_TRUE(r);
  // An item without data is no error at this stage. Its stream holds the parameter sets and
  // nothing else.
  EXPECT_EQ(r->primary.tiles[0], (std::vector<uint8_t>{0, 0, 0, 1, 0x40, 1}));

  std::vector<uint8_t> out;
  // The prefix promises 5 bytes and one is left.
  auto cut = append_annexb_nal_units(std::vector<uint8_t>{0, 5, 1}, 2, out);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is(ImageMsg::DecodeFileTruncated));
}

TEST(HeifGrids, TensOfThousandsOfTilesOnOneExtentAreRefusedQuickly) {
  // 255 x 256 = 65,280 tiles share one extent. The file is small next to what it asks for, because
  // each tile asks for a copy of the whole file.
  File f;
  f.brand = "avif";
  f.properties = {heif_test::ispe(256 * 4, 256 * 4), heif_test::ispe(4, 4)};
  f.items.push_back(Item{.id = 1, .type = "grid", .data = heif_test::grid_data(255, 256, 1024, 1020),
                         .properties = {1}, .infe_version = 3});
  Reference dimg{"dimg", 1, {}};
  // One dimg reference holds at most 65535 targets.
  for (uint32_t i = 0; i < 255 * 256; ++i) {
    // Every tile reads the whole file from offset 0.
    f.items.push_back(Item{.id = 2 + i, .type = "av01", .properties = {2},
                           .extents = std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}}, .infe_version = 3});
    dimg.to.push_back(2 + i);
  }
  f.references.push_back(dimg);
  // Version 2 of the iloc and the wide ids go together for this many items: 32-bit item numbers in
  // the location table.
  f.iloc_version = 2;
  f.wide_ids = true;
  const auto file = f.build();
  // A file over 1 MiB makes each tile expensive, so the budget has to run out long before the last
  // tile.
  ASSERT_GT(file.size(), size_t(1) << 20);
  CodedBudget budget;
  auto r = prepare_heif_image(file, budget);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeVideoStreamTooLarge)) << r.error().text;
  // The work, not the clock: no more copied than the budget, and the tiles
  // visited stop at the one that would pass it, of 65,280.
  EXPECT_LE(budget.taken(), kMaxCodedBytes);
  // The refusal must come when the next whole copy no longer fits, so what is left over is smaller
  // than one file.
  EXPECT_GT(budget.taken(), kMaxCodedBytes - file.size());
  // If the budget held ten and a half files, ten requests would be granted and the eleventh
  // refused, so eleven are asked for. A higher count would mean that the loop went on after the
  // refusal.
  EXPECT_EQ(budget.asked(), kMaxCodedBytes / file.size() + 1);
}

// ---- alpha

TEST(HeifAlpha, AlphaItemsPremAndTileAlpha) {
  File f = one_item_file({{1}, 8, 8});
  f.properties.push_back(heif_test::alpha_marker());
  f.items.push_back(Item{.id = 2, .type = "av01", .data = {2}, .properties = {2}});  // no ispe: the hint
  // The auxl reference runs from the alpha item to the picture it belongs to. Both this and the
  // alpha marker property are needed, as the unmarked file below shows.
  f.references.push_back(Reference{"auxl", 2, {1}});
  auto r = prepare_heif_image(f.build());
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_TRUE(r->alpha);
  // The alpha item has no ispe, so its size is taken from the 8 x 8 colour item.
  EXPECT_EQ(r->alpha->tile_width, 8u);
  EXPECT_FALSE(r->alpha_premultiplied);

  File prem = f;
  // The prem reference has to run from the colour item to its alpha. The reversed one further down
  // is ignored and not treated as an error.
  prem.references.push_back(Reference{"prem", 1, {2}});
  r = prepare_heif_image(prem.build());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->alpha_premultiplied);

  File other = f;
  other.references.push_back(Reference{"prem", 2, {1}});
  r = prepare_heif_image(other.build());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->alpha_premultiplied);

  File unmarked = f;
  unmarked.items[1].properties = {};
  r = prepare_heif_image(unmarked.build());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->alpha);
}

TEST(HeifAlpha, EveryGridTileNeedsItsOwnAlpha) {
  const Payload p{{1}, 64, 64};
  File g = grid_file(p, 1, 2, 128, 64);
  g.properties.push_back(heif_test::alpha_marker());
  g.items.push_back(Item{.id = 10, .type = "av01", .data = {3}, .properties = {3}});
  g.items.push_back(Item{.id = 11, .type = "av01", .data = {4}, .properties = {3}});
  // The grid item itself has no alpha here. Alpha items 10 and 11 belong to tiles 2 and 3, and
  // together they form an alpha grid with the layout of the colour grid.
  g.references.push_back(Reference{"auxl", 10, {2}});
  g.references.push_back(Reference{"auxl", 11, {3}});
  auto r = prepare_heif_image(g.build());
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_TRUE(r->alpha);
  EXPECT_EQ(r->alpha->tiles.size(), 2u);
  EXPECT_EQ(r->alpha->grid->columns, 2u);
  EXPECT_EQ(r->alpha->tile_width, 64u);

  File partial = g;
  // Now tile 3 has no alpha. The whole alpha is dropped and the picture still opens, since half an
  // alpha plane could not be placed.
  partial.references.pop_back();
  r = prepare_heif_image(partial.build());
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->alpha);

  File differ = g;
  // Here each tile has alpha, so the alpha grid is used and has to obey the rule for any grid: one
  // codec for all its tiles.
  differ.items.back().type = "hvc1";
  r = prepare_heif_image(differ.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeGridTilesDiffer));
}

// ---- the decode road with a stand-in back end

// Writes colour 200 everywhere (alpha 255) on the colour call and alpha 100
// on the alpha call, over the tiles' cells only.
Result<void, ImageError> fake_backend(const CodedItem& item, uint32_t width, uint32_t height,
                                      std::span<uint8_t> canvas, ColorDescription color) {
  // An item without a grid counts as one column, so its single tile falls at (0, 0).
  const uint32_t columns = item.grid ? item.grid->columns : 1;
  for (size_t t = 0; t < item.tiles.size(); ++t) {
    const uint32_t x0 = uint32_t(t % columns) * item.tile_width, y0 = uint32_t(t / columns) * item.tile_height;
    // A tile that reaches past the canvas is clipped on both axes, so the loops never write
    // outside it.
    for (uint32_t y = y0; y < std::min(height, y0 + item.tile_sizes[t].height); ++y)
      for (uint32_t x = x0; x < std::min(width, x0 + item.tile_sizes[t].width); ++x) {
        uint8_t* px = canvas.data() + (size_t(y) * width + x) * 4;
        // The range value tells the two calls apart. The alpha call writes the fourth byte alone,
        // because the colour written before it must survive.
        if (color.range == kRangeAlpha) {
          px[3] = 100;
        } else {
          px[0] = px[1] = px[2] = 200;
          px[3] = 255;
        }
      }
  }
  return {};
}

// A prepared picture without any coded bytes: the one tile is empty, since fake_backend looks at
// sizes alone. The alpha copies the primary before any test changes it, so both cover the same
// area.
PreparedHeif fake_prepared(uint32_t w, uint32_t h, bool alpha, bool prem) {
  PreparedHeif p;
  p.primary.tiles = {{}};
  p.primary.tile_width = w;
  p.primary.tile_height = h;
  p.primary.tile_sizes = {{w, h}};
  p.primary.codec = HeifCodec::Hevc;
  if (alpha) p.alpha = p.primary;
  p.alpha_premultiplied = prem;
  return p;
}

TEST(HeifDecode, PremultipliedColourIsHeldToItsAlphaOnce) {
  auto straight = decode_prepared_heif(fake_prepared(2, 2, true, false), fake_backend);
  ASSERT_TRUE(straight);
  EXPECT_EQ(straight->pixels[0], 78);  // (200 * 100 + 127) / 255
  EXPECT_EQ(straight->pixels[3], 100);
  EXPECT_FALSE(straight->opaque);
  // The HEVC road takes the same step: a prem file is not multiplied twice.
  auto prem = decode_prepared_heif(fake_prepared(2, 2, true, true), fake_backend);
  ASSERT_TRUE(prem);
  // Premultiplied colour cannot exceed its alpha, so 200 is held down to 100. Multiplying it again
  // would give 78, the straight result.
  EXPECT_EQ(prem->pixels[0], 100);
  auto opaque = decode_prepared_heif(fake_prepared(2, 2, false, false), fake_backend);
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->pixels[0], 200);
  EXPECT_TRUE(opaque->opaque);
}

TEST(HeifDecode, PixelsNoTileCoversAreTransparent) {
  PreparedHeif p = fake_prepared(512, 512, false, false);
  // The grid is 1000 x 700 with a single 512 x 512 tile. The pixel at (900, 600) lies outside the
  // tile and (10, 10) inside it. One uncovered area is enough to make the picture not opaque.
  p.primary.grid = GridLayout{1, 1, 1000, 700};
  auto r = decode_prepared_heif(p, fake_backend);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stored_width, 1000u);
  EXPECT_FALSE(r->opaque);
  EXPECT_EQ(r->pixels[(size_t(600) * 1000 + 900) * 4 + 3], 0);
  EXPECT_EQ(r->pixels[(size_t(10) * 1000 + 10) * 4 + 3], 255);
}

TEST(HeifDecode, CleanApertureCropsAndRotationIsRecorded) {
  DecodedImage img;
  img.full_width = img.stored_width = 120;
  img.full_height = img.stored_height = 100;
  img.pixels.assign(size_t(120) * 100 * 4, 0);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 120; ++x) {
      uint8_t* px = img.pixels.data() + (size_t(y) * 120 + x) * 4;
      // Each pixel stores its own column and row, so the first pixel after the crop tells where
      // the crop began.
      px[0] = uint8_t(x);
      px[1] = uint8_t(y);
      px[3] = 255;
    }
  // 100 x 80 around the centre with no offset: (120 - 100) / 2 = 10 columns and (100 - 80) / 2 =
  // 10 rows are cut from each side.
  const std::vector<HeifTransform> clap{HeifCleanAperture{100, 1, 80, 1, 0, 1, 0, 1}};
  DecodedImage cropped = apply_heif_transforms(img, clap);
  EXPECT_EQ(cropped.stored_width, 100u);
  EXPECT_EQ(cropped.stored_height, 80u);
  EXPECT_EQ(cropped.pixels[0], 10);
  EXPECT_EQ(cropped.pixels[1], 10);
  EXPECT_TRUE(cropped.opaque);
  EXPECT_EQ(cropped.pending_orientation, 1);
  const std::vector<HeifTransform> turn{HeifRotation{1}};
  DecodedImage turned = apply_heif_transforms(img, turn);
  // The pixels are not turned here. The stored size stays 120 wide and the turn is left as an
  // orientation for later: one quarter turn counter-clockwise is EXIF orientation 8.
  EXPECT_EQ(turned.stored_width, 120u);
  EXPECT_EQ(turned.pending_orientation, 8);
}

TEST(HeifDecode, OversizedPicturesAreRefusedBeforeTheCanvas) {
  const Payload p = av1_payload("rgb8-420.avif");
  File f = one_item_file(p);
  f.properties[0] = heif_test::ispe(70000, 100);
  auto r = decode_avif(f.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeInvalidImageSizeX));
  f.brand = "heic";
  f.items[0].type = "hvc1";
  f.items[0].data = {};
  f.properties.push_back(heif_test::hvcc(3, {}));
  f.items[0].properties = {1, 2};
  r = decode_heic(f.build());
  // No HEVC back end is installed and the item has no data, yet the size is what gets reported, so
  // it is checked ahead of both.
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeInvalidImageSizeX));
}

TEST(HeifDecode, AnAv1PictureLargerThanItsTileIsRefused) {
  const Payload p = av1_payload("rgb8-420.avif");
  File f = one_item_file(p);
  // The coded picture is 61 x 37, so a declared 30 x 20 is too small for it. Writing it anyway
  // would run over the neighbouring cells or the canvas.
  f.properties[0] = heif_test::ispe(30, 20);
  auto r = decode_avif(f.build());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("AV1: ")) << r.error().text;
  // Smaller than its declared size is damage too: the rest of the page would be empty.
  for (const auto [w, h] : {std::pair{64u, 40u}, std::pair{4096u, 4096u}}) {
    // 64 x 40 is barely larger than the picture and 4096 x 4096 far larger. Both fail the same
    // way, so there is no tolerance for a near miss.
    f.properties[0] = heif_test::ispe(w, h);
    r = decode_avif(f.build());
    ASSERT_FALSE(r) << w;
    EXPECT_TRUE(r.error().text.starts_with("AV1: ")) << r.error().text;
    EXPECT_NE(r.error().text.find("smaller than its declared size"), std::string::npos) << r.error().text;
  }
  // The declared size itself decodes.
  f.properties[0] = heif_test::ispe(p.width, p.height);
  r = decode_avif(f.build());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->opaque);
}

// The sink is a plain function without state, so the lines have to live at file scope. The lock
// lets lines arrive from more than one decoder thread.
std::mutex g_codec_lines_lock;
std::vector<std::string> g_codec_lines;

void keep_codec_line(std::string_view line) {
  std::lock_guard guard(g_codec_lines_lock);
  // The line is copied, as the view need not stay valid after the call.
  g_codec_lines.emplace_back(line);
}

TEST(HeifDecode, Dav1dLinesGoToTheLogSinkNeverToStandardError) {
  const Payload p = av1_payload("rgb8-420.avif");
  File f = one_item_file(p);
  f.properties[0] = heif_test::ispe(30, 20);  // dav1d refuses the frame as over its limit
  const auto file = f.build();
  for (const bool with_sink : {true, false}) {
    g_codec_lines.clear();
    set_codec_log_sink(with_sink ? keep_codec_line : nullptr);
    testing::StderrCapture capture;
    ASSERT_TRUE(capture.open());
    auto r = decode_avif(file);
    // The capture is finished and the sink removed before the first check on the result. A failed
    // ASSERT leaves the test at once and would otherwise leave the sink set for later tests.
    const std::string written = capture.finish();
    set_codec_log_sink(nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(written, "");
    if (with_sink) {
      ASSERT_FALSE(g_codec_lines.empty());
      EXPECT_NE(g_codec_lines.front().find("exceeds limit"), std::string::npos) << g_codec_lines.front();
      // The sink receives a line without its line break, so a log can add its own.
      EXPECT_FALSE(g_codec_lines.front().ends_with("\n"));
    } else {
      // Without a sink the lines are dropped. They must not fall back to standard error, which the
      // empty capture above checks.
      EXPECT_TRUE(g_codec_lines.empty());
    }
  }
}

TEST(HeifDecode, GridOfRealTilesAndTheirAlpha) {
  const Payload colour = av1_payload("rgb8-420.avif");
  File g = grid_file(colour, 2, 2, 100, 60);  // cells of 61 x 37, clipped at 100 x 60
  auto r = decode_avif(g.build());
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_TRUE(r->opaque);
  // The same tile decoded alone is the reference. Of cell (1, 1) just 100 - 61 = 39 columns are
  // visible, which is the width compared there.
  auto single = decode_avif(one_item_file(colour).build());
  ASSERT_TRUE(single);
  // Cell (1, 1) starts at (61, 37) and holds the tile's top-left pixels.
  EXPECT_EQ(0, std::memcmp(&r->pixels[(size_t(37) * 100 + 61) * 4], &single->pixels[0], 39 * 4));
  // The first cell is not clipped in its top row, so all 61 pixels are compared.
  EXPECT_EQ(0, std::memcmp(&r->pixels[0], &single->pixels[0], 61 * 4));
  // The four tiles hold one bitstream: three are copies of the first.
  auto prepared = prepare_heif_image(g.build());
  ASSERT_TRUE(prepared);
  // An entry names the first tile with the same bytes, so the three zeros after the first mean
  // that one decode can serve all four cells.
  EXPECT_EQ(prepared->primary.same_as, (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(heif_tile_sources(prepared->primary, 100, 60), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST(HeifDecode, ErrorsOfTheEntries) {
  auto none = heif_test::box("ftyp", Bytes{}.text("avif").u32(0).text("avif").b);
  auto a = decode_avif(none);
  ASSERT_FALSE(a);
  // Both entries meet the same missing meta box, and the prefix names the entry that was called
  // and not the brand of the file.
  EXPECT_EQ(a.error().text, "AVIF: " + text_of(ImageMsg::DecodeMetaBoxMissing));
  auto h = decode_heic(none);
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().text, heic(ImageMsg::DecodeMetaBoxMissing));

  // A HEVC item without a back end asks for one.
  File f = one_item_file({{0, 0, 0, 1, 0x26}, 8, 8});
  f.brand = "heic";
  f.items[0].type = "hvc1";
  f.properties.push_back(heif_test::hvcc(3, {}));
  f.items[0].properties = {1, 2};
  auto install = decode_heic(f.build());
  ASSERT_FALSE(install);
  EXPECT_TRUE(install.error().is(ImageMsg::DecodeCannotOpenHeicInstall));
}

// A HEIC file of an hvc1 colour item and an hvc1 alpha item, with or without prem.
File heic_with_alpha(bool prem) {
  File f;
  f.brand = "heic";
  // Property numbers used below: 1 the size, 2 the HEVC record, 3 the alpha marker, 4 the
  // rotation. Just the colour item gets the rotation. The record asks for 4-byte lengths, so the
  // item data is one unit of length 1.
  f.properties = {heif_test::ispe(4, 2), heif_test::hvcc(3, {}), heif_test::alpha_marker(), heif_test::irot(3)};
  f.items = {Item{.id = 1, .type = "hvc1", .data = {0, 0, 0, 1, 0x26}, .properties = {1, 2, 4}},
             Item{.id = 2, .type = "hvc1", .data = {0, 0, 0, 1, 0x26}, .properties = {1, 2, 3}}};
  f.references = {Reference{"auxl", 2, {1}}};
  if (prem) f.references.push_back(Reference{"prem", 1, {2}});
  return f;
}

TEST(HeifDecode, HeicThroughAnInstalledBackEnd) {
  // The back end is global to the process. It is taken out again before any ASSERT can leave the
  // test, or the tests that expect no back end would depend on the order of running.
  set_hevc_item_decoder(fake_backend);
  auto straight = decode_heic(heic_with_alpha(false).build());
  auto prem = decode_heic(heic_with_alpha(true).build());
  set_hevc_item_decoder(nullptr);
  ASSERT_TRUE(straight) << straight.error().text;
  ASSERT_TRUE(prem) << prem.error().text;
  EXPECT_EQ(straight->pixels[0], 78);
  EXPECT_EQ(prem->pixels[0], 100);  // premultiplied once, as stored
  EXPECT_FALSE(prem->opaque);
  // Three quarter turns counter-clockwise equal one clockwise, which is EXIF orientation 6. The
  // stored width stays 4 because the pixels are not turned.
  EXPECT_EQ(prem->pending_orientation, 6);
  EXPECT_EQ(prem->stored_width, 4u);
}

// Two pixels, the second with alpha 128, so the result must not be marked opaque.
const WicBitmap kWicPicture{2, 1, {1, 2, 3, 255, 4, 5, 6, 128}};

Result<WicBitmap, WicError> fake_wic_decode(std::span<const uint8_t>) { return kWicPicture; }

TEST(HeifDecode, DamagedHevcFilesGoToTheSystemDecoder) {
  // Static because the registration takes a pointer, so the object has to exist as long as it is
  // installed.
  static const WicBackend backend{.decode = fake_wic_decode};
  set_wic_backend(&backend);
  // The file is an ftyp and nothing more, so the own parser fails on it. The HEIC brand sends it
  // on to the system decoder, while the avif brand below keeps the parser's error, although both
  // go through decode_heic.
  auto hevc = heif_test::box("ftyp", Bytes{}.text("heic").u32(0).text("mif1").b);
  auto r = decode_heic(hevc);
  auto avif = heif_test::box("ftyp", Bytes{}.text("avif").u32(0).text("mif1").b);
  auto not_hevc = decode_heic(avif);
  set_wic_backend(nullptr);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->stored_width, 2u);
  EXPECT_EQ(r->pixels, kWicPicture.pixels);
  EXPECT_FALSE(r->opaque);
  ASSERT_FALSE(not_hevc);
  EXPECT_TRUE(not_hevc.error().is(ImageMsg::DecodeMetaBoxMissing));
}

TEST(HeifProbe, SizesAsShownAndErrors) {
  File f = one_item_file({{1}, 40, 30});
  f.properties.push_back(heif_test::irot(1));
  f.items[0].properties = {1, 2};
  auto probe = probe_heif_item(f.build());
  ASSERT_TRUE(probe);
  // The item probe gives the size as stored and lists the rotation separately. The format row's
  // probe applies it, so 40 x 30 is shown as 30 x 40.
  EXPECT_EQ(probe->width, 40u);
  ASSERT_EQ(probe->transforms.size(), 1u);
  auto stored = kAvifRow.probe(f.build(), 0);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored.value(), (StoredSize{30, 40}));

  // The item keeps its rotation and loses its size. Both rows share the error and differ in the
  // prefix.
  f.items[0].properties = {2};
  auto missing = kAvifRow.probe(f.build(), 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "AVIF: " + text_of(ImageMsg::DecodeSizeIspeMissing));
  auto heic_missing = kHeicRow.probe(f.build(), 0);
  ASSERT_FALSE(heic_missing);
  EXPECT_EQ(heic_missing.error().text, heic(ImageMsg::DecodeSizeIspeMissing));

  File g = grid_file({{1}, 64, 64}, 1, 2, 100, 64);
  auto grid = kHeicRow.probe(g.build(), 0);
  ASSERT_TRUE(grid);
  // The size is that of the whole grid, 100 x 64, and not the 128 x 64 that two tiles of 64 would
  // cover.
  EXPECT_EQ(grid.value(), (StoredSize{100, 64}));
}

TEST(HeifProbe, IccProfileOfThePrimary) {
  File f = one_item_file({{1}, 4, 4});
  f.properties.push_back(heif_test::icc("PROFILE"));
  f.items[0].properties = {1, 2};
  auto icc = read_heif_icc(f.build(), 0);
  ASSERT_TRUE(icc);
  EXPECT_EQ(std::string(icc->begin(), icc->end()), "PROFILE");
  // A file without a profile gives no value, so callers must treat that as normal.
  EXPECT_FALSE(read_heif_icc(one_item_file({{1}, 4, 4}).build(), 0));
}

// ---- AV1 threads

TEST(Av1Threads, PlansForTilesAndProcessors) {
  struct Case {
    size_t tiles;
    unsigned processors;
    // For several tiles the first number here is the smaller of the tile count and half the
    // processors, but at least 1: 16 tiles on 8 processors give 4, and on 64 give 16. A single
    // tile puts the processors into one decoder instead. A processor count of 0 must still give a
    // plan that can run.
    Av1ThreadPlan plan;
  };
  const Case cases[] = {
      {1, 8, {1, 8, 8}},   {16, 8, {4, 2, 1}}, {2, 8, {2, 2, 1}}, {16, 1, {1, 2, 1}},
      {1, 1, {1, 1, 1}},   {3, 0, {1, 2, 1}},  {16, 64, {16, 2, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(av1_thread_plan(c.tiles, c.processors), c.plan) << c.tiles << " " << c.processors;
  // The count is held between 2 and 256, so a single processor still gives 2.
  EXPECT_EQ(av1_decoder_threads(1), 2u);
  EXPECT_EQ(av1_decoder_threads(2), 2u);
  EXPECT_EQ(av1_decoder_threads(3), 3u);
  EXPECT_EQ(av1_decoder_threads(8), 8u);
  EXPECT_EQ(av1_decoder_threads(1000), 256u);
}

TEST(Av1Threads, AnyProcessorCountDecodesTheSamePixels) {
  const Payload colour = av1_payload("rgb8-420.avif");
  // Two cells of 61 x 37 each way make exactly 122 x 74, so nothing is clipped and whole tiles are
  // compared.
  auto prepared = prepare_heif_image(grid_file(colour, 2, 2, 122, 74).build());
  ASSERT_TRUE(prepared) << prepared.error().text;
  std::vector<uint8_t> one(size_t(122) * 74 * 4), eight(one.size());
  ASSERT_TRUE(decode_av1_item(prepared->primary, 122, 74, one, prepared->color, 1));
  ASSERT_TRUE(decode_av1_item(prepared->primary, 122, 74, eight, prepared->color, 8));
  // Tiles may finish in any order with 8 processors, so equal buffers show that the result does
  // not depend on it.
  EXPECT_EQ(one, eight);
}

TEST(Av1Pictures, PlanesOfEachLayout) {
  std::vector<uint8_t> y(64 * 5), u(32 * 3), v(32 * 3);
  Dav1dPicture pic{};
  pic.p.w = 9;
  // An odd height makes the chroma rows round up: 5 luma rows need 3 chroma rows, where plain
  // halving would lose the last one.
  pic.p.h = 5;
  pic.p.bpc = 8;
  pic.p.layout = DAV1D_PIXEL_LAYOUT_I420;
  pic.data[0] = y.data();
  pic.data[1] = u.data();
  pic.data[2] = v.data();
  pic.stride[0] = 64;
  pic.stride[1] = 32;
  auto img = av1_picture_to_yuv(pic);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->u.data.size(), 32u * 3);  // ceil(5 / 2) chroma rows
  // A plane is stride times rows, padding included: 64 x 5 bytes for a picture 9 pixels wide.
  EXPECT_EQ(img->y.data.size(), 64u * 5);
  EXPECT_EQ(img->chroma->sx, 2u);
  EXPECT_TRUE(img->chroma_centered);

  pic.p.layout = DAV1D_PIXEL_LAYOUT_I422;
  // A layout with chroma must bring its planes. A null pointer is reported before anything is read
  // through it.
  pic.data[1] = nullptr;
  auto missing = av1_picture_to_yuv(pic);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "AV1: missing plane");

  pic.p.layout = DAV1D_PIXEL_LAYOUT_I400;  // no chroma rows: absent planes are empty
  pic.data[2] = nullptr;
  auto grey = av1_picture_to_yuv(pic);
  ASSERT_TRUE(grey);
  // Grey has no chroma, so the null planes that failed above are accepted here.
  EXPECT_FALSE(grey->chroma);

}

TEST(Av1Threads, ABitstreamWithoutAPictureFails) {
  CodedItem item;
  item.codec = HeifCodec::Av1;
  item.tiles = {{0x12, 0x00}};  // a temporal delimiter alone
  item.tile_width = item.tile_height = 4;
  item.tile_sizes = {{4, 4}};
  std::vector<uint8_t> canvas(4 * 4 * 4);
  auto r = decode_av1_item(item, 4, 4, canvas, {}, 2);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeAv1ReturnedNoPicture)) << r.error().text;
  // The AV1 decoder checks the codec of the item itself, so an HEVC item handed to it by mistake
  // is refused and its bytes are not fed to the wrong decoder.
  item.codec = HeifCodec::Hevc;
  r = decode_av1_item(item, 4, 4, canvas, {}, 2);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeItemNotSupported));
}

}  // namespace heif_test
}  // namespace velk::image
