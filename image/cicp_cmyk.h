// Colour descriptions the decoders need while they decode: the coded HDR
// signal of a cICP chunk or a JPEG XL colour encoding (PQ or HLG over BT.709,
// BT.2020 or Display P3 primaries), and the CMYK-to-sRGB transform of a CMYK
// ICC profile, cached by profile content.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velk::image {

enum class CicpPrimaries : uint8_t { Bt709 = 0, Bt2020 = 1, DisplayP3 = 2 };
enum class HdrTransfer : uint8_t { Pq = 0, Hlg = 1 };  // SMPTE ST 2084, ARIB STD-B67

// A PQ or HLG coded signal, copied by value.
struct HdrSignal {
  // 0: no matrix (BT.709 primaries); 1: `matrix` applies; callers use 2 for a
  // signal that is not HDR, which cicp_color_transform never returns.
  uint32_t matrix_state = 0;
  // Row by row: linear BT.709 RGB = matrix x linear source RGB.
  std::array<float, 9> matrix{};
  // Luminance weights kR, kG, kB of the source primaries.
  std::array<float, 3> luma{};
  HdrTransfer transfer = HdrTransfer::Pq;
};

// Never fails and keeps no state; the matrix is computed on every call.
HdrSignal cicp_color_transform(CicpPrimaries primaries, HdrTransfer transfer);

// An 8-bit transform from a CMYK profile's C, M, Y, K to sRGB R, G, B;
// shared and immutable, usable from several threads at once.
class CmykTransform {
 public:
  explicit CmykTransform(void* engine_transform);
  ~CmykTransform();
  CmykTransform(const CmykTransform&) = delete;
  CmykTransform& operator=(const CmykTransform&) = delete;

  // Converts min(cmyk.size() / 4, rgb.size() / 3) pixels.
  void convert(std::span<const uint8_t> cmyk, std::span<uint8_t> rgb) const;

 private:
  void* transform_;
};

using CmykTransformRef = std::shared_ptr<const CmykTransform>;

// CMYK profiles whose result is kept; the least recently used goes first.
inline constexpr size_t kCmykCacheCapacity = 64;

// The transform of a CMYK profile, or null: no profile, colour management
// off (nothing cached then), a profile that does not parse or is not CMYK, or
// a transform the engine refuses. Results are cached by profile content.
CmykTransformRef cmyk_transform_for_profile(std::optional<std::span<const uint8_t>> profile);

// How many profiles the CMYK cache holds, and emptying it (tests).
size_t cmyk_cache_size();
void clear_cmyk_cache();

}  // namespace velk::image
