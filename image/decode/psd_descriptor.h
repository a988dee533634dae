// Photoshop action descriptors: the typed key/value trees that fill, gradient,
// adjustment and layer-effect blocks hold, and the lookups made in them.
// Reading never fails loudly: a damaged, too deep or unknown value makes the
// whole descriptor absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/core/byte_reader.h"

namespace velk::image {

// Deepest nesting read; descriptors and lists alike count.
inline constexpr uint32_t kMaxDescriptorDepth = 32;

struct DescriptorValue;

struct DescriptorItem;

struct Descriptor {
  std::string class_id;
  std::vector<DescriptorItem> items;
};

struct DescriptorUnitFloat {
  std::string unit;
  double value = 0;
};
struct DescriptorEnum {
  std::string type_id;
  std::string value_id;
};
struct DescriptorSkipped {};

struct DescriptorValue {
  // Tags in order: Descriptor, List, Double, UnitFloat, Text, Enum, Integer,
  // Bool, Skipped.
  std::variant<Descriptor, std::vector<DescriptorValue>, double, DescriptorUnitFloat, std::string, DescriptorEnum,
               int64_t, bool, DescriptorSkipped>
      v;
};

struct DescriptorItem {
  std::string key;
  DescriptorValue value;
};

// A descriptor (class name, class id, items) at the reader's position;
// deeper than kMaxDescriptorDepth, short or unknown, none.
std::optional<Descriptor> read_descriptor(ByteReader& reader, uint32_t depth = 0);
// One value of the four-character type `type_key`.
std::optional<DescriptorValue> read_descriptor_value(ByteReader& reader, std::string_view type_key, uint32_t depth);
// A u32 count of big-endian UTF-16 units as UTF-8, trailing U+0000 removed.
std::optional<std::string> read_unicode_string(ByteReader& reader);
// A u32 length and that many bytes, or 4 bytes when the length is 0.
std::optional<std::string> read_descriptor_id(ByteReader& reader);

// The first item keyed `key`: its number when numeric, else none.
std::optional<double> descriptor_number(std::span<const DescriptorItem> items, std::string_view key);
// The first "Rvrs" item: 1 true, 0 false, 2 another kind or none.
int descriptor_reverse_flag(std::span<const DescriptorItem> items);
// The value of the first "useLegacy" item.
const DescriptorValue* descriptor_use_legacy(std::span<const DescriptorItem> items);
// An "RGBC" or "Grsc" colour object as red, green, blue (nominally 0..1).
std::optional<std::array<float, 3>> descriptor_color(const DescriptorValue& value);
// Whether an "enab" item holding true stands anywhere in the tree.
bool effects_enabled(const Descriptor& descriptor);

}  // namespace velk::image
