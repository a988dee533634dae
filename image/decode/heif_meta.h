// The item structure of a HEIF file (HEIC, AVIF, AVCI): the box cursor, the
// parsed top-level meta box and the small readers on the same grammar.
// Everything here is a pure function of the file bytes; a HeifMeta refers to
// them and lives no longer than they do.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "image/decode/heif_geometry.h"
#include "image/error.h"
#include "image/messages.h"
#include "kit/core/result.h"

namespace velk::image {

// A four-character code compared as four raw bytes.
struct FourCC {
  uint8_t c[4] = {};
  constexpr FourCC() = default;
  constexpr FourCC(const char (&s)[5]) : c{uint8_t(s[0]), uint8_t(s[1]), uint8_t(s[2]), uint8_t(s[3])} {}
  static FourCC of(std::span<const uint8_t> b) {
    FourCC f;
    for (int i = 0; i < 4; ++i) f.c[i] = b[size_t(i)];
    return f;
  }
  bool operator==(const FourCC&) const = default;
  std::string_view view() const { return {reinterpret_cast<const char*>(c), 4}; }
};

// A container error: "HEIC: " and the message's text.
ImageError heif_error(ImageMsg id);
// The same for an error already formatted (its text gets the prefix).
ImageError heif_error(ImageError formatted);

// A byte range read front to back; every integer is big-endian.
class BoxCursor {
 public:
  BoxCursor() = default;
  explicit BoxCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint64_t remaining() const { return bytes_.size() - pos_; }
  std::span<const uint8_t> rest() const { return bytes_.subspan(size_t(pos_)); }

  Result<std::span<const uint8_t>, ImageError> take(uint64_t n);
  Result<uint8_t, ImageError> u8();
  Result<uint16_t, ImageError> u16();
  Result<uint32_t, ImageError> u32();
  Result<uint64_t, ImageError> u64();
  // k bytes (0 to 15) as a number keeping its low 64 bits; 0 for k = 0.
  Result<uint64_t, ImageError> uint(unsigned k);

 private:
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
};

struct Box {
  FourCC type;
  BoxCursor payload;
};

// The next box of the range; none once fewer than 8 bytes remain.
Result<std::optional<Box>, ImageError> next_box(BoxCursor& cursor);

struct ItemReference {
  FourCC kind;  // dimg, auxl, prem, ...
  uint32_t from = 0;
  std::vector<uint32_t> to;
};

struct ItemExtent {
  uint64_t offset = 0;
  uint64_t length = 0;  // 0: to the end of the source
};

struct ItemLocation {
  uint8_t construction_method = 0;  // 0 file offsets, 1 idat
  uint64_t base_offset = 0;
  std::vector<ItemExtent> extents;
};

struct HevcConfigProperty {  // hvcC payload
  std::span<const uint8_t> payload;
};
struct AvcConfigProperty {  // avcC payload
  std::span<const uint8_t> payload;
};
struct SpatialExtent {  // ispe
  uint32_t width = 0;
  uint32_t height = 0;
};
struct NclxColour {  // colr nclx
  uint16_t matrix = 0;
  uint16_t transfer = 0;
  bool full_range = false;
};
struct IccColour {  // colr rICC or prof
  std::span<const uint8_t> profile;
};
struct AlphaMarker {};     // auxC naming an alpha plane
struct OtherProperty {};  // any other box

using HeifProperty = std::variant<HevcConfigProperty, AvcConfigProperty, SpatialExtent, HeifRotation, HeifMirror,
                                  HeifCleanAperture, NclxColour, IccColour, AlphaMarker, OtherProperty>;

struct HeifMeta {
  std::vector<HeifProperty> properties;  // ipco children; indexes are 1-based
  std::vector<ItemReference> references;
  std::vector<uint32_t> derivation_path;  // iden items followed from pitm
  std::map<uint32_t, FourCC> item_types;
  std::map<uint32_t, ItemLocation> locations;
  std::map<uint32_t, std::vector<uint16_t>> associations;
  std::span<const uint8_t> idat;
  uint32_t primary = 0;
};

// iden items followed at most from the pitm item.
inline constexpr int kMaxIdenChain = 8;

Result<HeifMeta, ImageError> parse_heif_meta(std::span<const uint8_t> file);

std::optional<FourCC> item_type(const HeifMeta& meta, uint32_t id);

// The item's first property holding T, in association order.
template <class T>
const T* item_property(const HeifMeta& meta, uint32_t id) {
  auto it = meta.associations.find(id);
  if (it == meta.associations.end()) return nullptr;
  for (uint16_t index : it->second) {
    if (index == 0 || index > meta.properties.size()) continue;
    if (auto* p = std::get_if<T>(&meta.properties[index - 1])) return p;
  }
  return nullptr;
}

// The first reference of `kind` from `from`.
const ItemReference* find_reference(const HeifMeta& meta, FourCC kind, uint32_t from);

// The primary item's transforms, then those of the derivations back to pitm.
std::vector<HeifTransform> heif_item_properties(const HeifMeta& meta);

// The primary's nclx transfer characteristics, else its first grid tile's.
std::optional<uint16_t> heif_transfer_characteristics(std::span<const uint8_t> file);

// The parameter sets of a decoder configuration record, each after a start
// code, and the width of the length prefix of the item's NAL units.
struct HevcConfig {
  std::vector<uint8_t> parameter_sets;
  uint8_t nal_length_size = 4;
};
Result<HevcConfig, ImageError> parse_hvcc(std::span<const uint8_t> payload);
Result<HevcConfig, ImageError> parse_avcc(std::span<const uint8_t> payload);

}  // namespace velk::image
