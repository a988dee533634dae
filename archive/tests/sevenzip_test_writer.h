// A small 7z writer for the tests: one folder of the Copy coder holding the
// files with data, a plain header, names, attributes and empty entries, so a
// test can build what 7z itself never writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/crc32.h"

namespace velk::archive::test {

// Builds 7z archives byte by byte from a list of entries. seven_zip_archive joins the items' data,
// takes the header from the caller or from seven_zip_header, and puts 32 bytes in front that give
// that header's position, size and CRC. Item order ties the parts together: data, sizes, CRCs,
// names and flag bits follow it, so both functions must walk the list the same way. An item whose
// data is present but zero bytes long still counts as a stored stream.
struct SevenZipItem {
  std::u16string name;
  std::optional<std::vector<uint8_t>> data;  // none: an empty entry
  bool directory = false;                    // for entries without data
  bool anti = false;
  std::optional<uint32_t> attributes;
};

// The leading one bits of the first byte tell how many bytes follow, and its free low bits hold
// the top of the value. 300 (0x12C) is below 2^14, so n is 1 and the bytes are 0x81, 0x2C.
inline void put_7z_number(std::vector<uint8_t>& out, uint64_t v) {
  for (int n = 0; n < 8; ++n) {
    if (v < (uint64_t(1) << (7 * (n + 1)))) {
      out.push_back(uint8_t((0xFF00u >> n) & 0xFF) | uint8_t(v >> (8 * n)));
      for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
      return;
    }
  }
  out.push_back(0xFF);
  for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void put_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The first entry lands in the top bit: {true, false, true} gives 0xA0.
inline std::vector<uint8_t> bits_of(const std::vector<bool>& bits) {
  std::vector<uint8_t> out((bits.size() + 7) / 8);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
  return out;
}

// The header bytes of `items` whose data are stored one after the other.
inline std::vector<uint8_t> seven_zip_header(const std::vector<SevenZipItem>& items) {
  std::vector<uint8_t> h = {0x01};
  std::vector<const SevenZipItem*> with_data;
  uint64_t total = 0;
  for (const auto& it : items)
    if (it.data) {
      with_data.push_back(&it);
      total += it.data->size();
    }
  if (!with_data.empty()) {
    h.push_back(0x04);
    h.insert(h.end(), {0x06, 0x00, 0x01, 0x09});
    put_7z_number(h, total);
    h.push_back(0x00);
    h.insert(h.end(), {0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C});
    // Copy leaves the data as it is, so the unpacked size equals the packed one.
    put_7z_number(h, total);
    h.push_back(0x00);
    h.insert(h.end(), {0x08, 0x0D});
    put_7z_number(h, with_data.size());
    h.push_back(0x09);
    // The last size is left out: a reader gets it as the folder's total minus the others.
    for (size_t i = 0; i + 1 < with_data.size(); ++i) put_7z_number(h, with_data[i]->data->size());
    h.insert(h.end(), {0x0A, 0x01});
    for (auto* it : with_data) put_le(h, crc32(*it->data), 4);
    h.insert(h.end(), {0x00, 0x00});
  }
  h.push_back(0x05);
  put_7z_number(h, items.size());
  std::vector<bool> empty_stream, empty_file, anti;
  for (const auto& it : items) {
    empty_stream.push_back(!it.data);
    // These two lists have a bit per empty entry, not per item: a data file, a directory and an
    // empty file give empty_stream 0x60 but empty_file 0x40.
    if (!it.data) {
      empty_file.push_back(!it.directory);
      anti.push_back(it.anti);
    }
  }
  auto prop = [&](uint8_t id, const std::vector<uint8_t>& body) {
    h.push_back(id);
    put_7z_number(h, body.size());
    h.insert(h.end(), body.begin(), body.end());
  };
  if (with_data.size() != items.size()) {
    prop(0x0E, bits_of(empty_stream));
    prop(0x0F, bits_of(empty_file));
    prop(0x10, bits_of(anti));
  }
  std::vector<uint8_t> names = {0x00};
  for (const auto& it : items) {
    for (char16_t c : it.name) put_le(names, c, 2);
    put_le(names, 0, 2);
  }
  prop(0x11, names);
  std::vector<bool> has_attr;
  std::vector<uint8_t> attrs;
  for (const auto& it : items) has_attr.push_back(it.attributes.has_value());
  attrs.push_back(0x00);
  auto bits = bits_of(has_attr);
  attrs.insert(attrs.end(), bits.begin(), bits.end());
  attrs.push_back(0x00);
  for (const auto& it : items)
    if (it.attributes) put_le(attrs, *it.attributes, 4);
  prop(0x15, attrs);
  h.push_back(0x00);
  h.push_back(0x00);
  return h;
}

// A whole archive: signature header, the stored data, then `header`.
inline std::vector<uint8_t> seven_zip_archive(const std::vector<SevenZipItem>& items,
                                              std::optional<std::vector<uint8_t>> header = std::nullopt) {
  std::vector<uint8_t> data;
  for (const auto& it : items)
    if (it.data) data.insert(data.end(), it.data->begin(), it.data->end());
  const std::vector<uint8_t> h = header ? *header : seven_zip_header(items);
  std::vector<uint8_t> out = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04, 0, 0, 0, 0};
  // The header's offset counts from the end of these 32 bytes, hence just the data size.
  put_le(out, data.size(), 8);
  put_le(out, h.size(), 8);
  put_le(out, crc32(h), 4);
  // Covers bytes 12 to 31, so it must be taken after they are written; it then replaces the four
  // zeros at byte 8.
  const uint32_t start_crc = crc32(std::span<const uint8_t>(out).subspan(12, 20));
  for (int i = 0; i < 4; ++i) out[8 + i] = uint8_t(start_crc >> (8 * i));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), h.begin(), h.end());
  return out;
}

}  // namespace velk::archive::test
