/*
 * Parses the binary descriptors of Photoshop documents, which are trees of keyed and typed values,
 * and answers questions about the parsed tree. read_descriptor reads a name, a class id and a
 * count of items, and hands each item's value to read_descriptor_value, which calls back for
 * nested descriptors and itself for list elements. They share one ByteReader and consume it
 * strictly in order, so a value that isn't kept must still be read past exactly. A failure at any
 * level makes the whole parse empty. The lookups work on finished items and need no reader.
 */
#include "image/decode/psd_descriptor.h"

#include <bit>
#include <cstring>

#include "kit/core/utf.h"

namespace velk::image {
namespace {

bool is_key(std::span<const uint8_t> four, std::string_view key) {
  return four.size() == 4 && key.size() == 4 && std::memcmp(four.data(), key.data(), 4) == 0;
}

double read_double(ByteReader& r) { return std::bit_cast<double>(r.u64be()); }

// Reads past one reference item of an "obj " value.
bool skip_reference_item(ByteReader& r) {
  const auto kind = r.take(4);
  if (!kind) return false;
  const auto unicode = [&] { return read_unicode_string(r).has_value(); };
  const auto id = [&] { return read_descriptor_id(r).has_value(); };
  if (is_key(*kind, "Clss")) return unicode() && id();
  if (is_key(*kind, "Enmr")) return unicode() && id() && id() && id();
  // The payload of both forms is four bytes, passed over without being interpreted.
  if (is_key(*kind, "Idnt") || is_key(*kind, "indx")) return r.skip(4);
  if (is_key(*kind, "name")) return unicode() && id() && unicode();
  if (is_key(*kind, "prop")) return unicode() && id() && id();
  if (is_key(*kind, "rele")) return unicode() && id() && r.skip(4);
  // An unknown form carries no length to skip by, so the position of the next item is lost and the
  // caller has to give up.
  return false;
}

// With duplicate keys the first one wins, even if its value has the wrong type for the caller. The
// pointer refers into `items` and lasts only as long as they do.
const DescriptorItem* first_item(std::span<const DescriptorItem> items, std::string_view key) {
  for (const auto& item : items)
    if (item.key == key) return &item;
  return nullptr;
}

// The unit of a unit float is dropped, so callers see the bare number. Booleans and text don't
// count as numbers.
std::optional<double> number_of(const DescriptorValue& value) {
  if (const auto* d = std::get_if<double>(&value.v)) return *d;
  if (const auto* u = std::get_if<DescriptorUnitFloat>(&value.v)) return u->value;
  if (const auto* i = std::get_if<int64_t>(&value.v)) return double(*i);
  return std::nullopt;
}

// Declared ahead because the two overloads call each other: descriptors hold values, and values
// hold descriptors or lists.
bool enabled_in(const DescriptorValue& value);

bool enabled_in(const Descriptor& d) {
  for (const auto& item : d.items) {
    if (item.key == "enab") {
      // A false "enab" doesn't end the search; a later item or a nested descriptor can still give
      // true.
      if (const auto* b = std::get_if<bool>(&item.value.v); b && *b) return true;
    }
    if (enabled_in(item.value)) return true;
  }
  return false;
}

bool enabled_in(const DescriptorValue& value) {
  if (const auto* d = std::get_if<Descriptor>(&value.v)) return enabled_in(*d);
  if (const auto* list = std::get_if<std::vector<DescriptorValue>>(&value.v)) {
    for (const auto& element : *list)
      if (enabled_in(element)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> read_unicode_string(ByteReader& r) {
  const uint32_t count = r.u32be();
  if (!r) return std::nullopt;
  // The count is in UTF-16 units, two bytes each. Taking the bytes first means that a count beyond
  // the input fails before the string is allocated.
  const auto units = r.take(size_t(count) * 2);
  if (!units) return std::nullopt;
  std::u16string text(count, u'\0');
  for (size_t i = 0; i < count; ++i) text[i] = char16_t((*units)[2 * i] << 8 | (*units)[2 * i + 1]);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return utf16_to_utf8(text);
}

std::optional<std::string> read_descriptor_id(ByteReader& r) {
  const uint32_t length = r.u32be();
  if (!r) return std::nullopt;
  // Length 0 marks a plain four-byte key: 0 then "enab" gives "enab", while 9 then "useLegacy"
  // gives the longer name. Padding spaces stay part of the key, hence lookups such as "Bl  ".
  const auto bytes = r.take(length == 0 ? 4 : size_t(length));
  if (!bytes) return std::nullopt;
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (is_valid_utf8(raw)) return std::string(raw);
  // Bytes that aren't valid UTF-8 go through UTF-16 and back, so the id is re-encoded text and not
  // the raw bytes.
  return utf16_to_utf8(utf8_to_utf16(raw));
}

std::optional<Descriptor> read_descriptor(ByteReader& r, uint32_t depth) {
  // Bounds the recursion, which input could otherwise drive until the stack runs out. Items are
  // read at this same depth; read_descriptor_value adds the 1 for each nesting, so a descriptor in
  // a list of a depth 0 descriptor is read at depth 2.
  if (depth > kMaxDescriptorDepth) return std::nullopt;
  if (!read_unicode_string(r)) return std::nullopt;
  auto class_id = read_descriptor_id(r);
  if (!class_id) return std::nullopt;
  Descriptor d;
  d.class_id = std::move(*class_id);
  const uint32_t count = r.u32be();
  if (!r) return std::nullopt;
  // Every item takes bytes, so the count is bounded by the input; nothing is
  // reserved on its word.
  for (uint32_t i = 0; i < count; ++i) {
    auto key = read_descriptor_id(r);
    if (!key) return std::nullopt;
    const auto type = r.take(4);
    if (!type) return std::nullopt;
    auto value =
        read_descriptor_value(r, std::string_view(reinterpret_cast<const char*>(type->data()), 4), depth);
    if (!value) return std::nullopt;
    d.items.push_back(DescriptorItem{std::move(*key), std::move(*value)});
  }
  return d;
}

std::optional<DescriptorValue> read_descriptor_value(ByteReader& r, std::string_view type, uint32_t depth) {
  // Fixed-size reads report truncation only through the reader's state. The argument is evaluated
  // before this body runs, so the test covers the read that produced it.
  const auto done = [&](auto&& v) -> std::optional<DescriptorValue> {
    if (!r) return std::nullopt;
    return DescriptorValue{std::forward<decltype(v)>(v)};
  };
  if (type == "Objc" || type == "GlbO") {
    auto nested = read_descriptor(r, depth + 1);
    if (!nested) return std::nullopt;
    return DescriptorValue{std::move(*nested)};
  }
  if (type == "VlLs") {
    // Lists in lists are bounded like descriptors.
    if (depth + 1 > kMaxDescriptorDepth) return std::nullopt;
    const uint32_t count = r.u32be();
    if (!r) return std::nullopt;
    std::vector<DescriptorValue> list;
    for (uint32_t i = 0; i < count; ++i) {
      const auto element_type = r.take(4);
      if (!element_type) return std::nullopt;
      auto element = read_descriptor_value(
          r, std::string_view(reinterpret_cast<const char*>(element_type->data()), 4), depth + 1);
      if (!element) return std::nullopt;
      list.push_back(std::move(*element));
    }
    return DescriptorValue{std::move(list)};
  }
  if (type == "doub") return done(read_double(r));
  if (type == "UntF") {
    const auto unit = r.take(4);
    if (!unit) return std::nullopt;
    DescriptorUnitFloat u{std::string(reinterpret_cast<const char*>(unit->data()), 4), read_double(r)};
    return done(std::move(u));
  }
  if (type == "TEXT") {
    auto text = read_unicode_string(r);
    if (!text) return std::nullopt;
    return DescriptorValue{std::move(*text)};
  }
  if (type == "enum") {
    auto type_id = read_descriptor_id(r);
    if (!type_id) return std::nullopt;
    auto value_id = read_descriptor_id(r);
    if (!value_id) return std::nullopt;
    return DescriptorValue{DescriptorEnum{std::move(*type_id), std::move(*value_id)}};
  }
  // The cast through int32_t keeps the sign: 0xFFFFFFFF becomes -1, not 4294967295.
  if (type == "long") return done(int64_t(int32_t(r.u32be())));
  if (type == "comp") return done(int64_t(r.u64be()));
  if (type == "bool") return done(r.u8() != 0);
  if (type == "type" || type == "GlbC") {
    if (!read_unicode_string(r) || !read_descriptor_id(r)) return std::nullopt;
    // The placeholder keeps the item and its key in the list although its content is dropped.
    return DescriptorValue{DescriptorSkipped{}};
  }
  if (type == "alis" || type == "Pth " || type == "tdta") {
    const uint32_t length = r.u32be();
    if (!r || !r.skip(length)) return std::nullopt;
    return DescriptorValue{DescriptorSkipped{}};
  }
  if (type == "obj ") {
    const uint32_t count = r.u32be();
    if (!r) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i)
      if (!skip_reference_item(r)) return std::nullopt;
    return DescriptorValue{DescriptorSkipped{}};
  }
  // Without a known type the value's size is unknown too, so the items after it can't be found and
  // the parse fails.
  return std::nullopt;
}

std::optional<double> descriptor_number(std::span<const DescriptorItem> items, std::string_view key) {
  const auto* item = first_item(items, key);
  return item ? number_of(item->value) : std::nullopt;
}

// Returns 1 for true, 0 for false, and 2 when the key is absent or its value isn't a boolean.
int descriptor_reverse_flag(std::span<const DescriptorItem> items) {
  const auto* item = first_item(items, "Rvrs");
  if (!item) return 2;
  const auto* b = std::get_if<bool>(&item->value.v);
  return b ? (*b ? 1 : 0) : 2;
}

const DescriptorValue* descriptor_use_legacy(std::span<const DescriptorItem> items) {
  const auto* item = first_item(items, "useLegacy");
  return item ? &item->value : nullptr;
}

std::optional<std::array<float, 3>> descriptor_color(const DescriptorValue& value) {
  const auto* d = std::get_if<Descriptor>(&value.v);
  if (!d) return std::nullopt;
  if (d->class_id == "RGBC") {
    const auto r = descriptor_number(d->items, "Rd  ");
    const auto g = descriptor_number(d->items, "Grn ");
    const auto b = descriptor_number(d->items, "Bl  ");
    if (!r || !g || !b) return std::nullopt;
    // Components count from 0 to 255, so 51 becomes 0.2. Values outside that range are not clamped
    // here.
    return std::array<float, 3>{float(*r / 255), float(*g / 255), float(*b / 255)};
  }
  if (d->class_id == "Grsc") {
    const auto grey = descriptor_number(d->items, "Gry ");
    if (!grey) return std::nullopt;
    // Grey is a percentage of ink, so it is inverted: 0 gives 1 (white), 25 gives 0.75 and 100
    // gives 0.
    const float level = float(1 - *grey / 100);
    return std::array<float, 3>{level, level, level};
  }
  return std::nullopt;
}

bool effects_enabled(const Descriptor& descriptor) { return enabled_in(descriptor); }

}  // namespace velk::image
