// Texture payloads as pictures: every pixel family decoded into one float
// RGBA image, then un-premultiplied, clamped and written as the library's
// premultiplied B G R A canvas with a half-float plane for bright HDR content.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/decode/registry.h"
#include "image/decode/texture.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct TextureImage {
  std::vector<float> pixels;  // R G B A per pixel, rows as stored, zero where nothing was decoded
  uint32_t width = 0;
  uint32_t height = 0;
  bool hdr = false;  // linear light that may exceed 1.0
};

// The decode row of KTX, KTX2, PVR and ASTC files. Rows stored bottom-up are
// left so: the orientation step turns them (orientation 4).
Result<DecodedImage, ImageError> decode_texture(std::span<const uint8_t> bytes, const DecodeCall& call);

// The float image as the canvas (step order: un-premultiply, clamp, write).
// The 8-bit families (BC1 to BC5 and BC7, LDR ASTC, PVRTC, LDR Basis) decode
// straight into their canvas instead and go through the same rule there.
Result<DecodedImage, ImageError> texture_image_to_decoded(const DecodeContext& context, TextureImage image,
                                                          bool premultiplied, bool srgb);

// The Basis Universal calls the Basis family goes through; our transcoder's bridge
// by default. Tests stand a fake in while a guard lives.
struct BasisCodec {
  int32_t (*get_info)(const uint8_t* data, size_t length, uint32_t* width, uint32_t* height, uint8_t* is_hdr,
                      uint8_t* two_channel);
  int32_t (*transcode)(const uint8_t* data, size_t length, uint8_t half_float, void* output, uint64_t pixel_count);
};

class ScopedBasisCodec {
 public:
  explicit ScopedBasisCodec(const BasisCodec& codec);
  ~ScopedBasisCodec();
  ScopedBasisCodec(const ScopedBasisCodec&) = delete;
  ScopedBasisCodec& operator=(const ScopedBasisCodec&) = delete;

 private:
  BasisCodec codec_;
  const BasisCodec* previous_;
};

// The rows of the four containers in the registry (registry.cpp); their
// orientation is the container's own (texture_orientation).
extern const FormatRow kKtxRow;
extern const FormatRow kKtx2Row;
extern const FormatRow kPvrRow;
extern const FormatRow kAstcRow;

}  // namespace velk::image
