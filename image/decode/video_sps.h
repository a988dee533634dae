// Colour facts read straight from a tile's sequence parameter set, for the
// decoders that do not report them: the HEVC VUI's range, matrix and chroma
// siting, and whether an H.264 picture is monochrome.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velk::image {

// Unknown fields were absent, or the parse failed somewhere (then all are).
struct SpsColorInfo {
  std::optional<bool> full_range;
  std::optional<uint8_t> matrix;  // H.273 code, never 2
  std::optional<bool> chroma_centered;
  bool operator==(const SpsColorInfo&) const = default;
};

// Bits of an RBSP, most significant first; every read fails past the end.
class RbspBitReader {
 public:
  explicit RbspBitReader(std::span<const uint8_t> rbsp, uint64_t start_bit = 0) : data_(rbsp), pos_(start_bit) {}
  std::optional<uint32_t> read_bits(unsigned n);  // n <= 32
  std::optional<bool> read_bit();
  std::optional<uint32_t> read_ue();  // at most 31 leading zeros
  bool skip_se();
  bool skip(uint64_t n);
  // `count` pairs (profile present, level present).
  std::optional<std::vector<std::pair<bool, bool>>> read_sub_layer_flags(unsigned count);
  uint64_t position() const { return pos_; }

 private:
  std::span<const uint8_t> data_;
  uint64_t pos_;
};

// The payload of the first SPS NAL unit of a start-code stream, with its
// emulation-prevention bytes dropped; empty when there is none.
enum class SpsCodec : uint8_t { Hevc, H264 };
std::vector<uint8_t> find_sps_rbsp(std::span<const uint8_t> stream, SpsCodec codec);
// Drops every 0x03 that follows two or more zero bytes.
std::vector<uint8_t> unescape_rbsp(std::span<const uint8_t> payload);

SpsColorInfo read_hevc_sps_color(std::span<const uint8_t> access_unit);
bool h264_sps_is_monochrome(std::span<const uint8_t> access_unit);

}  // namespace velk::image
