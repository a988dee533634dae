// Builds HEIF files box by box for the container tests: items with their
// data in the file or in idat, properties, associations and references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::image::heif_test {

// Big-endian bytes, appended.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint64_t v) {
    // The cast keeps the low eight bits, and every integer writer ends here, so a value too wide
    // for its field loses its high bytes without an error: u16(0x12345) writes 23 45.
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& u16(uint64_t v) { return u8(v >> 8).u8(v); }
  Bytes& u32(uint64_t v) { return u16(v >> 16).u16(v); }
  Bytes& u64(uint64_t v) { return u32(v >> 32).u32(v); }
  Bytes& uint(uint64_t v, unsigned width) {
    // Bytes beyond the eighth are written as zero, because shifting a 64-bit value by 64 or more
    // is undefined. uint(0x0102, 3) writes 00 01 02.
    for (unsigned i = width; i-- > 0;) u8(i < 8 ? v >> (8 * i) : 0);
    return *this;
  }
  Bytes& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& bytes(std::span<const uint8_t> s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

// The size field counts its own four bytes and the four of the type, so type must be exactly four
// characters for the boxes to nest. An ispe has 12 payload bytes, four of them from full_box, and
// a size of 20.
inline std::vector<uint8_t> box(std::string_view type, std::span<const uint8_t> payload) {
  return Bytes{}.u32(8 + payload.size()).text(type).bytes(payload).b;
}
inline std::vector<uint8_t> full_box(std::string_view type, uint8_t version, uint32_t flags,
                                     std::span<const uint8_t> payload) {
  return box(type, Bytes{}.u8(version).uint(flags, 3).bytes(payload).b);
}

inline std::vector<uint8_t> ispe(uint32_t w, uint32_t h) { return full_box("ispe", 0, 0, Bytes{}.u32(w).u32(h).b); }
inline std::vector<uint8_t> irot(uint8_t byte) { return box("irot", Bytes{}.u8(byte).b); }
inline std::vector<uint8_t> imir(uint8_t byte) { return box("imir", Bytes{}.u8(byte).b); }
inline std::vector<uint8_t> nclx(uint16_t primaries, uint16_t transfer, uint16_t matrix, bool full) {
  return box("colr", Bytes{}.text("nclx").u16(primaries).u16(transfer).u16(matrix).u8(full ? 0x80 : 0).b);
}
inline std::vector<uint8_t> icc(std::string_view profile) { return box("colr", Bytes{}.text("prof").text(profile).b); }
inline std::vector<uint8_t> aux_type(std::string_view urn) {
  return full_box("auxC", 0, 0, Bytes{}.text(urn).b);
}
// The terminating zero is added to a std::string because a string_view made from the literal alone
// would stop before it.
inline std::vector<uint8_t> alpha_marker() { return aux_type(std::string("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha") + '\0'); }
// The low two bits of byte 21 hold the NAL length size less one. Callers storing data from split()
// pass 3, to match its four-byte prefixes. The units share one array, each behind a 16-bit length.
inline std::vector<uint8_t> hvcc(uint8_t length_size_minus_one, std::span<const std::vector<uint8_t>> nal_units) {
  Bytes b;
  for (int i = 0; i < 21; ++i) b.u8(0);
  b.u8(0xFC | length_size_minus_one).u8(nal_units.empty() ? 0 : 1);
  if (!nal_units.empty()) {
    b.u8(0x20).u16(nal_units.size());
    for (const auto& n : nal_units) b.u16(n.size()).bytes(n);
  }
  return box("hvcC", b.b);
}
// Grid item data: rows and columns, the output size in 16 or 32 bits.
inline std::vector<uint8_t> grid_data(uint32_t rows, uint32_t columns, uint32_t width, uint32_t height,
                                      bool wide = false) {  // rows and columns 1 to 256
  Bytes b;
  // Counts are stored less one so that 256 fits a byte; zero would wrap to 255. The low flag bit
  // tells the reader which width the two size fields have.
  b.u8(0).u8(wide ? 1 : 0).u8(rows - 1).u8(columns - 1);
  if (wide) b.u32(width).u32(height);
  else b.u16(width).u16(height);
  return b.b;
}

struct Item {
  // Its written width is chosen separately in each box: infe_version for infe, iloc_version for
  // iloc, wide_ids for iref and ipma. An id above 65535 needs the wide form in all of them.
  uint32_t id = 0;
  std::string type;  // four characters
  std::vector<uint8_t> data;
  // Each is written as one byte, whose top bit marks the property essential and whose low seven
  // bits are the index: 0x82 is property 2, essential.
  std::vector<uint16_t> properties;  // 1-based ipco indexes
  bool in_idat = false;
  // Extents as (offset, length) into the data's source when set; otherwise one
  // extent over the item's data.
  std::optional<std::vector<std::pair<uint64_t, uint64_t>>> extents;
  uint8_t infe_version = 2;
  // Changes only the method field in iloc, which version 0 does not have; the bytes are still
  // placed by in_idat.
  uint8_t construction_method = 0xFF;  // 0xFF: from in_idat
};

struct Reference {
  std::string kind;
  uint32_t from;
  std::vector<uint32_t> to;
};

struct File {
  // Empty leaves out the pitm box. The id is written in 16 bits whatever wide_ids says.
  std::optional<uint32_t> primary = 1;
  std::vector<Item> items;
  std::vector<std::vector<uint8_t>> properties;  // whole property boxes
  std::vector<Reference> references;
  uint8_t iloc_version = 1;
  bool wide_ids = false;  // 32-bit ids in iref and ipma
  std::string brand = "avif";

  std::vector<uint8_t> build() const {
    // The meta box's size does not depend on the offsets, so build it twice.
    std::vector<uint8_t> meta = build_meta(0);
    const uint64_t ftyp_size = ftyp().size();
    // The 8 skips the mdat header. With the default brand ftyp takes 24 bytes, so a meta of 300
    // bytes puts the first mdat payload byte at 332.
    meta = build_meta(ftyp_size + meta.size() + 8);
    std::vector<uint8_t> out = ftyp();
    out.insert(out.end(), meta.begin(), meta.end());
    Bytes mdat;
    // Must visit the items in the same order as build_meta, which has already given out offsets by
    // adding up their sizes.
    for (const Item& i : items)
      if (!i.in_idat) mdat.bytes(i.data);
    auto m = box("mdat", mdat.b);
    out.insert(out.end(), m.begin(), m.end());
    return out;
  }

 private:
  std::vector<uint8_t> ftyp() const { return box("ftyp", Bytes{}.text(brand).u32(0).text("mif1").text(brand).b); }

  std::vector<uint8_t> build_meta(uint64_t mdat_payload) const {
    Bytes m;
    m.bytes(full_box("hdlr", 0, 0, Bytes{}.u32(0).text("pict").u32(0).u32(0).u32(0).u8(0).b));
    if (primary) m.bytes(full_box("pitm", 0, 0, Bytes{}.u16(*primary).b));
    Bytes iinf;
    iinf.u16(items.size());
    for (const Item& i : items) {
      Bytes e;
      if (i.infe_version >= 3) e.u32(i.id);
      else e.u16(i.id);
      e.u16(0).text(i.type).u8(0);
      iinf.bytes(full_box("infe", i.infe_version, 0, e.b));
    }
    m.bytes(full_box("iinf", 0, 0, iinf.b));

    const bool v2 = iloc_version >= 2;
    Bytes iloc;
    iloc.u16(0x4400 | (iloc_version >= 1 ? 0x0000 : 0));  // offset 4, length 4, base 0, index 0
    if (v2) iloc.u32(items.size());
    else iloc.u16(items.size());
    // Two running positions: file items count from the start of the file, idat items from the
    // start of the idat payload. With mdat_payload 332, file items of 10 and 5 bytes get 332 and
    // 342, and an idat item between them gets 0.
    uint64_t file_offset = mdat_payload, idat_offset = 0;
    Bytes idat;
    for (const Item& i : items) {
      if (v2) iloc.u32(i.id);
      else iloc.u16(i.id);
      const uint8_t method = i.construction_method != 0xFF ? i.construction_method : (i.in_idat ? 1 : 0);
      if (iloc_version >= 1) iloc.u16(method);
      iloc.u16(0);
      uint64_t& at = i.in_idat ? idat_offset : file_offset;
      if (i.extents) {
        iloc.u16(i.extents->size());
        // Written as given, with nothing added, so extents of a file item must already be absolute
        // file offsets.
        for (auto [off, len] : *i.extents) iloc.u32(off).u32(len);
      } else {
        iloc.u16(1).u32(at).u32(i.data.size());
      }
      // Advances by the full data size even when explicit extents were written, since the bytes
      // are stored either way and later items depend on the position.
      at += i.data.size();
      if (i.in_idat) idat.bytes(i.data);
    }
    m.bytes(full_box("iloc", iloc_version, 0, iloc.b));

    Bytes ipco;
    for (const auto& p : properties) ipco.bytes(p);
    Bytes ipma;
    // Must agree with the loop below, which writes no entry for an item without properties.
    uint32_t with = 0;
    for (const Item& i : items) with += !i.properties.empty();
    ipma.u32(with);
    for (const Item& i : items) {
      if (i.properties.empty()) continue;
      if (wide_ids) ipma.u32(i.id);
      else ipma.u16(i.id);
      ipma.u8(i.properties.size());
      for (uint16_t p : i.properties) ipma.u8(p);
    }
    Bytes iprp;
    iprp.bytes(box("ipco", ipco.b)).bytes(full_box("ipma", wide_ids ? 1 : 0, 0, ipma.b));
    m.bytes(box("iprp", iprp.b));

    if (!references.empty()) {
      Bytes iref;
      for (const Reference& r : references) {
        Bytes e;
        if (wide_ids) e.u32(r.from);
        else e.u16(r.from);
        e.u16(r.to.size());
        for (uint32_t t : r.to) {
          if (wide_ids) e.u32(t);
          else e.u16(t);
        }
        // The reference kind is itself the box type, so each Reference becomes one child box of
        // iref.
        iref.bytes(box(r.kind, e.b));
      }
      m.bytes(full_box("iref", wide_ids ? 1 : 0, 0, iref.b));
    }
    if (!idat.b.empty()) m.bytes(box("idat", idat.b));
    return full_box("meta", 0, 0, m.b);
  }
};

// An Annex B stream as its NAL units.
inline std::vector<std::vector<uint8_t>> nal_units(std::span<const uint8_t> s) {
  std::vector<std::vector<uint8_t>> out;
  // SIZE_MAX means no start code has been seen yet.
  size_t i = 0, start = SIZE_MAX;
  while (i + 2 < s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        out.emplace_back(s.begin() + ptrdiff_t(start), s.begin() + ptrdiff_t(end));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The last unit runs to the end of the stream and keeps any trailing zeros.
  if (start != SIZE_MAX) out.emplace_back(s.begin() + ptrdiff_t(start), s.end());
  return out;
}

// Parameter sets for the configuration record, the rest length-prefixed.
struct SplitStream {
  std::vector<std::vector<uint8_t>> parameter_sets;
  std::vector<uint8_t> data;
};
inline SplitStream split(std::span<const uint8_t> stream, bool hevc) {
  SplitStream s;
  for (auto& n : nal_units(stream)) {
    if (n.empty()) continue;
    // HEVC keeps the type in bits 1 to 6 of the first byte, H.264 in the low five: 0x40 gives 32,
    // a VPS, and 0x67 gives 7, an SPS. Units that are neither parameter sets nor slices, such as
    // SEI, go to neither output.
    const unsigned type = hevc ? (n[0] >> 1) & 0x3F : n[0] & 0x1F;
    const bool ps = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
    if (ps) s.parameter_sets.push_back(n);
    else if (hevc ? type < 32 : (type >= 1 && type <= 5)) {
      // The buffer is moved into a Bytes to append to it, then assigned back before anything reads
      // s.data again.
      Bytes b{std::move(s.data)};
      s.data = b.u32(n.size()).bytes(n).b;
    }
  }
  return s;
}

// An avcC record of an SPS and its PPSs.
inline std::vector<uint8_t> avcc(const std::vector<std::vector<uint8_t>>& ps) {
  Bytes b;
  b.u8(1).u8(ps[0][1]).u8(ps[0][2]).u8(ps[0][3]).u8(0xFF).u8(0xE1).u16(ps[0].size()).bytes(ps[0]);
  b.u8(uint8_t(ps.size() - 1));
  for (size_t i = 1; i < ps.size(); ++i) b.u16(ps[i].size()).bytes(ps[i]);
  return box("avcC", b.b);
}

// A grid item of HEVC tiles, each an Annex B stream of its own.
inline File hevc_grid(std::span<const std::vector<uint8_t>> streams, uint32_t rows, uint32_t columns, uint32_t width,
                      uint32_t height, uint32_t tile_width, uint32_t tile_height) {
  File f;
  f.brand = "heic";
  // Id 1 matches the default of File::primary, making the grid the primary item.
  f.items.push_back({.id = 1, .type = "grid", .data = grid_data(rows, columns, width, height), .properties = {1},
                     .in_idat = true});
  // The order of these pushes fixes the property indexes: 1 is the grid's size, 2 the shared tile
  // size, and 3 + t the configuration of tile t.
  f.properties.push_back(ispe(width, height));
  f.properties.push_back(ispe(tile_width, tile_height));
  std::vector<uint32_t> tiles;
  // Tile 0 becomes item 2 with properties 2 and 3, tile 1 item 3 with 2 and 4. Seven-bit property
  // indexes allow up to 125 tiles.
  for (uint32_t t = 0; t < streams.size(); ++t) {
    SplitStream s = split(streams[t], true);
    f.properties.push_back(hvcc(3, s.parameter_sets));
    f.items.push_back({.id = 2 + t, .type = "hvc1", .data = s.data, .properties = {2, uint16_t(3 + t)}});
    tiles.push_back(2 + t);
  }
  // Readers place tiles row by row in the order of this list, so streams must come in that order,
  // rows times columns of them.
  f.references.push_back({"dimg", 1, tiles});
  return f;
}

}  // namespace velk::image::heif_test
