/*
 * Turns the bytes of a HEIF file into a HeifMeta and answers lookups on it. parse_heif_meta walks
 * the top-level boxes, then hands each child of the meta box to a reader that fills one part of
 * the shared HeifMeta. The readers store raw item ids and property indexes and join nothing, so
 * the child boxes may come in whatever order; only resolve_iden needs the finished tables and runs
 * last. Each nested box is read through its own BoxCursor, bounded by its parent's payload.
 * Payload spans are views into the file bytes, which must outlive the result.
 */
#include "image/decode/heif_meta.h"

#include <algorithm>
#include <cstring>

namespace velk::image {

ImageError heif_error(ImageMsg id) {
  return ImageError(ImageErrorKind::Message, id, "HEIC: " + std::string(image_message_text(id)));
}

// Takes an error without the prefix; one built by the overload above already carries it and would
// get it twice.
ImageError heif_error(ImageError formatted) {
  formatted.text.insert(0, "HEIC: ");
  return formatted;
}

namespace heif_meta_detail {

ImageError truncated() { return heif_error(ImageMsg::DecodeFileTruncated); }

}  // namespace heif_meta_detail

Result<std::span<const uint8_t>, ImageError> BoxCursor::take(uint64_t n) {
  // Compared with what is left rather than as pos_ + n, which could wrap for a 64-bit n from the
  // file. On failure the cursor has not moved.
  if (n > remaining()) return Err(heif_meta_detail::truncated());
  auto out = bytes_.subspan(size_t(pos_), size_t(n));
  pos_ += n;
  return out;
}

Result<uint64_t, ImageError> BoxCursor::uint(unsigned k) {
  VELK_TRY_ASSIGN(auto b, take(k));
  uint64_t v = 0;
  // Big-endian: bytes 01 02 give 0x0102. With k above 8 the earliest bytes are shifted out, and
  // with k = 0 the loop does not run, so an absent field reads as 0.
  for (uint8_t byte : b) v = (v << 8) | byte;
  return v;
}

Result<uint8_t, ImageError> BoxCursor::u8() {
  VELK_TRY_ASSIGN(uint64_t v, uint(1));
  return uint8_t(v);
}
Result<uint16_t, ImageError> BoxCursor::u16() {
  VELK_TRY_ASSIGN(uint64_t v, uint(2));
  return uint16_t(v);
}
Result<uint32_t, ImageError> BoxCursor::u32() {
  VELK_TRY_ASSIGN(uint64_t v, uint(4));
  return uint32_t(v);
}
Result<uint64_t, ImageError> BoxCursor::u64() { return uint(8); }

// Leaves the cursor behind the whole box, so a caller may skip a box by ignoring it or read its
// payload only in part. A tail under 8 bytes ends the walk without an error.
Result<std::optional<Box>, ImageError> next_box(BoxCursor& cursor) {
  if (cursor.remaining() < 8) return std::optional<Box>{};
  VELK_TRY_ASSIGN(uint32_t size32, cursor.u32());
  VELK_TRY_ASSIGN(auto type, cursor.take(4));
  uint64_t size = size32;
  uint64_t header = 8;
  // Size 1 means the real size follows the type as 64 bits, and those 8 bytes count as header too.
  if (size32 == 1) {
    VELK_TRY_ASSIGN(size, cursor.u64());
    header = 16;
  }
  uint64_t payload = 0;
  // Size 0 means the box runs to the end of the enclosing range.
  if (size32 == 0) {
    payload = cursor.remaining();
  } else {
    // The size includes the header, so a smaller one would wrap the subtraction. Size 20 leaves a
    // payload of 12, size 8 an empty one.
    if (size < header) return Err(heif_error(ImageMsg::DecodeInvalidBoxSize));
    payload = size - header;
  }
  VELK_TRY_ASSIGN(auto body, cursor.take(payload));
  return std::optional<Box>(Box{FourCC::of(type), BoxCursor(body)});
}

namespace heif_meta_detail {

// Version byte and 24 bits of flags.
struct FullBox {
  uint8_t version = 0;
  uint32_t flags = 0;
};

Result<FullBox, ImageError> read_full_box(BoxCursor& c) {
  VELK_TRY_ASSIGN(uint32_t v, c.u32());
  // 0x01000003 splits into version 1 and flags 3.
  return FullBox{uint8_t(v >> 24), v & 0xFFFFFF};
}

// Item ids are 16 or 32 bits wide. The version at which they widen differs from box to box, so
// each caller passes its own test.
Result<uint32_t, ImageError> read_id(BoxCursor& c, bool wide) {
  if (wide) return c.u32();
  VELK_TRY_ASSIGN(uint16_t v, c.u16());
  return uint32_t(v);
}

constexpr std::string_view kAlphaUrnMpegB = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
constexpr std::string_view kAlphaUrnHevc = "urn:mpeg:hevc:2015:auxid:1";

// Yields one value per box, OtherProperty for those not understood, because associations refer to
// properties by position and a dropped box would shift every later index. A known box that is too
// short fails the parse, except a colr without room for its kind.
Result<HeifProperty, ImageError> read_property(const Box& box) {
  BoxCursor c = box.payload;
  const FourCC t = box.type;
  if (t == FourCC("hvcC")) return HeifProperty(HevcConfigProperty{c.rest()});
  if (t == FourCC("avcC")) return HeifProperty(AvcConfigProperty{c.rest()});
  if (t == FourCC("ispe")) {
    VELK_TRY(read_full_box(c));
    VELK_TRY_ASSIGN(uint32_t w, c.u32());
    VELK_TRY_ASSIGN(uint32_t h, c.u32());
    return HeifProperty(SpatialExtent{w, h});
  }
  if (t == FourCC("irot")) {
    VELK_TRY_ASSIGN(uint8_t b, c.u8());
    return HeifProperty(HeifRotation{uint8_t(b & 3)});
  }
  if (t == FourCC("imir")) {
    VELK_TRY_ASSIGN(uint8_t b, c.u8());
    return HeifProperty(HeifMirror{uint8_t(b & 1)});
  }
  if (t == FourCC("clap")) {
    uint32_t v[8];
    for (auto& x : v) {
      VELK_TRY_ASSIGN(x, c.u32());
    }
    return HeifProperty(HeifCleanAperture{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
  }
  if (t == FourCC("colr")) {
    if (c.remaining() < 4) return HeifProperty(OtherProperty{});
    VELK_TRY_ASSIGN(auto kind_bytes, c.take(4));
    const FourCC kind = FourCC::of(kind_bytes);
    if (kind == FourCC("rICC") || kind == FourCC("prof")) return HeifProperty(IccColour{c.rest()});
    if (kind == FourCC("nclx")) {
      VELK_TRY(c.u16());  // colour primaries
      VELK_TRY_ASSIGN(uint16_t transfer, c.u16());
      VELK_TRY_ASSIGN(uint16_t matrix, c.u16());
      VELK_TRY_ASSIGN(uint8_t range, c.u8());
      // Only the top bit of the last byte carries the full-range flag.
      return HeifProperty(NclxColour{matrix, transfer, (range & 0x80) != 0});
    }
    return HeifProperty(OtherProperty{});
  }
  if (t == FourCC("auxC")) {
    VELK_TRY(read_full_box(c));
    auto rest = c.rest();
    std::string_view name(reinterpret_cast<const char*>(rest.data()), rest.size());
    // The name ends at the first zero byte; without one, find gives npos and the whole rest is
    // compared.
    name = name.substr(0, name.find('\0'));
    if (name == kAlphaUrnMpegB || name == kAlphaUrnHevc) return HeifProperty(AlphaMarker{});
    return HeifProperty(OtherProperty{});
  }
  return HeifProperty(OtherProperty{});
}

Result<void, ImageError> read_iinf(BoxCursor c, HeifMeta& meta) {
  VELK_TRY_ASSIGN(FullBox fb, read_full_box(c));
  // The count is read only to move past it; its width depends on the version, and a wrong width
  // would misplace every entry behind it.
  VELK_TRY(read_id(c, fb.version != 0));  // entry count, not used
  for (;;) {
    VELK_TRY_ASSIGN(auto child, next_box(c));
    if (!child) break;
    if (child->type != FourCC("infe")) continue;
    BoxCursor e = child->payload;
    VELK_TRY_ASSIGN(FullBox info, read_full_box(e));
    // Entries below version 2 are passed over, so such an item has no type in the table.
    if (info.version < 2) continue;
    VELK_TRY_ASSIGN(uint32_t id, read_id(e, info.version >= 3));
    VELK_TRY(e.u16());  // protection index
    VELK_TRY_ASSIGN(auto type, e.take(4));
    // A repeated id keeps the type of its last entry.
    meta.item_types[id] = FourCC::of(type);
  }
  return {};
}

Result<void, ImageError> read_iloc(BoxCursor c, HeifMeta& meta) {
  VELK_TRY_ASSIGN(FullBox fb, read_full_box(c));
  VELK_TRY_ASSIGN(uint16_t sizes, c.u16());
  // Four nibbles give the byte widths of the fields below: 0x4480 means 4-byte offsets, 4-byte
  // lengths, an 8-byte base and no index. A width of 0 makes the field read as 0.
  const unsigned offset_size = sizes >> 12, length_size = (sizes >> 8) & 15, base_size = (sizes >> 4) & 15;
  const unsigned index_size = fb.version >= 1 ? sizes & 15 : 0;
  VELK_TRY_ASSIGN(uint32_t count, read_id(c, fb.version >= 2));
  for (uint32_t i = 0; i < count; ++i) {
    VELK_TRY_ASSIGN(uint32_t id, read_id(c, fb.version >= 2));
    ItemLocation loc;
    if (fb.version >= 1) {
      VELK_TRY_ASSIGN(uint16_t method, c.u16());
      loc.construction_method = uint8_t(method & 15);
    }
    VELK_TRY(c.u16());  // data reference index
    VELK_TRY_ASSIGN(loc.base_offset, c.uint(base_size));
    VELK_TRY_ASSIGN(uint16_t extents, c.u16());
    // With all three widths 0 an extent takes no bytes, so a tiny box could ask for 65535 of them
    // per item. A single such extent is allowed: offset 0 and length 0.
    if (extents >= 2 && index_size == 0 && offset_size == 0 && length_size == 0)
      return Err(heif_error(ImageMsg::DecodeInvalidLocation));
    // Each extent takes at least one byte here, so the count cannot outrun the box.
    for (uint16_t e = 0; e < extents; ++e) {
      VELK_TRY(c.uint(index_size));
      ItemExtent x;
      VELK_TRY_ASSIGN(x.offset, c.uint(offset_size));
      VELK_TRY_ASSIGN(x.length, c.uint(length_size));
      loc.extents.push_back(x);
    }
    meta.locations[id] = std::move(loc);
  }
  return {};
}

Result<void, ImageError> read_ipma(BoxCursor c, HeifMeta& meta) {
  VELK_TRY_ASSIGN(FullBox fb, read_full_box(c));
  VELK_TRY_ASSIGN(uint32_t count, c.u32());
  for (uint32_t i = 0; i < count; ++i) {
    VELK_TRY_ASSIGN(uint32_t id, read_id(c, fb.version != 0));
    VELK_TRY_ASSIGN(uint8_t n, c.u8());
    // Entries for the same id append to one list, and its order is the order in which transforms
    // are later applied and properties searched.
    auto& list = meta.associations[id];
    for (uint8_t k = 0; k < n; ++k) {
      if (fb.flags & 1) {
        VELK_TRY_ASSIGN(uint16_t v, c.u16());
        // The top bit marks the property as essential and is not part of the index: 0x8003 here,
        // or 0x83 in the narrow form, both name property 3.
        list.push_back(uint16_t(v & 0x7FFF));
      } else {
        VELK_TRY_ASSIGN(uint8_t v, c.u8());
        list.push_back(uint16_t(v & 0x7F));
      }
    }
  }
  return {};
}

Result<void, ImageError> read_iprp(BoxCursor c, HeifMeta& meta) {
  for (;;) {
    VELK_TRY_ASSIGN(auto child, next_box(c));
    if (!child) return {};
    if (child->type == FourCC("ipco")) {
      std::vector<HeifProperty> props;
      BoxCursor p = child->payload;
      for (;;) {
        VELK_TRY_ASSIGN(auto prop, next_box(p));
        if (!prop) break;
        VELK_TRY_ASSIGN(auto value, read_property(*prop));
        props.push_back(value);
      }
      // A later ipco replaces the earlier list instead of extending it.
      meta.properties = std::move(props);
    } else if (child->type == FourCC("ipma")) {
      VELK_TRY(read_ipma(child->payload, meta));
    }
  }
}

Result<void, ImageError> read_iref(BoxCursor c, HeifMeta& meta) {
  VELK_TRY_ASSIGN(FullBox fb, read_full_box(c));
  const bool wide = fb.version != 0;
  for (;;) {
    VELK_TRY_ASSIGN(auto child, next_box(c));
    if (!child) return {};
    BoxCursor r = child->payload;
    ItemReference ref;
    // The type of the child box is itself the kind of reference. The children have no version of
    // their own; the id width comes from the iref box.
    ref.kind = child->type;
    VELK_TRY_ASSIGN(ref.from, read_id(r, wide));
    VELK_TRY_ASSIGN(uint16_t n, r.u16());
    for (uint16_t i = 0; i < n; ++i) {
      VELK_TRY_ASSIGN(uint32_t to, read_id(r, wide));
      ref.to.push_back(to);
    }
    meta.references.push_back(std::move(ref));
  }
}

// Follows iden items through their first dimg target to the item that holds the picture. If pitm
// is 5, an iden pointing to 3, the path becomes {5} and primary 3.
Result<void, ImageError> resolve_iden(HeifMeta& meta, uint32_t pitm) {
  uint32_t current = pitm;
  int followed = 0;
  for (;;) {
    auto type = item_type(meta, current);
    // The limit also ends a cycle of iden items; primary is then the iden item reached. An id
    // without a type stops here too and becomes primary without an error.
    if (!type || *type != FourCC("iden") || followed >= kMaxIdenChain) break;
    const ItemReference* ref = find_reference(meta, FourCC("dimg"), current);
    if (!ref || ref->to.empty()) return Err(heif_error(ImageMsg::DecodePrimaryImageMissing));
    meta.derivation_path.push_back(current);
    current = ref->to.front();
    ++followed;
  }
  meta.primary = current;
  return {};
}

}  // namespace heif_meta_detail

Result<HeifMeta, ImageError> parse_heif_meta(std::span<const uint8_t> file) {
  BoxCursor top(file);
  std::optional<BoxCursor> meta_box;
  for (;;) {
    VELK_TRY_ASSIGN(auto box, next_box(top));
    if (!box) break;
    // The first meta box wins. The walk still goes on to the end, so a later top-level box running
    // past the file fails the parse.
    if (box->type == FourCC("meta") && !meta_box) meta_box = box->payload;
  }
  if (!meta_box) return Err(heif_error(ImageMsg::DecodeMetaBoxMissing));

  HeifMeta meta;
  uint32_t pitm = 0;
  BoxCursor c = *meta_box;
  VELK_TRY(heif_meta_detail::read_full_box(c));
  for (;;) {
    VELK_TRY_ASSIGN(auto child, next_box(c));
    if (!child) break;
    const FourCC t = child->type;
    BoxCursor p = child->payload;
    if (t == FourCC("pitm")) {
      VELK_TRY_ASSIGN(heif_meta_detail::FullBox fb, heif_meta_detail::read_full_box(p));
      VELK_TRY_ASSIGN(pitm, heif_meta_detail::read_id(p, fb.version != 0));
    } else if (t == FourCC("idat")) {
      meta.idat = p.rest();
    } else if (t == FourCC("iinf")) {
      VELK_TRY(heif_meta_detail::read_iinf(p, meta));
    } else if (t == FourCC("iloc")) {
      VELK_TRY(heif_meta_detail::read_iloc(p, meta));
    } else if (t == FourCC("iprp")) {
      VELK_TRY(heif_meta_detail::read_iprp(p, meta));
    } else if (t == FourCC("iref")) {
      VELK_TRY(heif_meta_detail::read_iref(p, meta));
    }
  }
  // Needs both item types and references, which may come in either order, hence after the loop.
  VELK_TRY(heif_meta_detail::resolve_iden(meta, pitm));
  return meta;
}

std::optional<FourCC> item_type(const HeifMeta& meta, uint32_t id) {
  auto it = meta.item_types.find(id);
  if (it == meta.item_types.end()) return std::nullopt;
  return it->second;
}

const ItemReference* find_reference(const HeifMeta& meta, FourCC kind, uint32_t from) {
  for (const auto& r : meta.references)
    if (r.kind == kind && r.from == from) return &r;
  return nullptr;
}

std::vector<HeifTransform> heif_item_properties(const HeifMeta& meta) {
  std::vector<HeifTransform> out;
  auto add = [&](uint32_t id) {
    auto it = meta.associations.find(id);
    if (it == meta.associations.end()) return;
    for (uint16_t index : it->second) {
      // Index 0 means no property, and one past the list is ignored rather than refused.
      if (index == 0 || index > meta.properties.size()) continue;
      const HeifProperty& p = meta.properties[index - 1];
      if (auto* r = std::get_if<HeifRotation>(&p)) out.push_back(*r);
      else if (auto* m = std::get_if<HeifMirror>(&p)) out.push_back(*m);
      else if (auto* a = std::get_if<HeifCleanAperture>(&p)) out.push_back(*a);
    }
  };
  add(meta.primary);
  // The path was recorded from pitm inwards, so it is walked backwards: with path {5, 4} and
  // primary 3 the transforms come out for 3, 4, 5, innermost first.
  for (auto it = meta.derivation_path.rbegin(); it != meta.derivation_path.rend(); ++it) add(*it);
  return out;
}

std::optional<uint16_t> heif_transfer_characteristics(std::span<const uint8_t> file) {
  auto meta = parse_heif_meta(file);
  // A file that does not parse gives the same empty answer as one without nclx colour.
  if (!meta) return std::nullopt;
  if (auto* n = item_property<NclxColour>(*meta, meta->primary)) return n->transfer;
  if (auto* ref = find_reference(*meta, FourCC("dimg"), meta->primary); ref && !ref->to.empty())
    if (auto* n = item_property<NclxColour>(*meta, ref->to.front())) return n->transfer;
  return std::nullopt;
}

namespace heif_meta_detail {

// Replaces the 16-bit length prefix by a start code; sets gathered in one buffer stay separable
// that way.
Result<void, ImageError> append_parameter_set(BoxCursor& c, std::vector<uint8_t>& out) {
  VELK_TRY_ASSIGN(uint16_t len, c.u16());
  VELK_TRY_ASSIGN(auto nal, c.take(len));
  static constexpr uint8_t kStart[] = {0, 0, 0, 1};
  out.insert(out.end(), std::begin(kStart), std::end(kStart));
  out.insert(out.end(), nal.begin(), nal.end());
  return {};
}

}  // namespace heif_meta_detail

Result<HevcConfig, ImageError> parse_hvcc(std::span<const uint8_t> payload) {
  BoxCursor c(payload);
  VELK_TRY(c.take(21));
  HevcConfig cfg;
  VELK_TRY_ASSIGN(uint8_t b, c.u8());
  // The low two bits hold the width minus one, so 3 means 4-byte lengths.
  cfg.nal_length_size = uint8_t((b & 3) + 1);
  VELK_TRY_ASSIGN(uint8_t arrays, c.u8());
  for (uint8_t a = 0; a < arrays; ++a) {
    // The type byte of the array is skipped: sets of all arrays go into one buffer in record
    // order.
    VELK_TRY(c.u8());
    VELK_TRY_ASSIGN(uint16_t n, c.u16());
    for (uint16_t i = 0; i < n; ++i) VELK_TRY(heif_meta_detail::append_parameter_set(c, cfg.parameter_sets));
  }
  return cfg;
}

Result<HevcConfig, ImageError> parse_avcc(std::span<const uint8_t> payload) {
  BoxCursor c(payload);
  VELK_TRY(c.take(4));
  HevcConfig cfg;
  VELK_TRY_ASSIGN(uint8_t b, c.u8());
  cfg.nal_length_size = uint8_t((b & 3) + 1);
  VELK_TRY_ASSIGN(uint8_t sps, c.u8());
  // Only the low five bits count the first group, so 0xE1 means one set; the second group below
  // uses its whole byte. Bytes after that group are not read.
  for (int i = 0; i < (sps & 31); ++i) VELK_TRY(heif_meta_detail::append_parameter_set(c, cfg.parameter_sets));
  VELK_TRY_ASSIGN(uint8_t pps, c.u8());
  for (int i = 0; i < pps; ++i) VELK_TRY(heif_meta_detail::append_parameter_set(c, cfg.parameter_sets));
  return cfg;
}

}  // namespace velk::image
