/*
 * Decodes ASTC blocks through an astcenc library that is looked up on first use. A decoder is made
 * for one block size and profile, run for any number of images and then freed; the one-call form
 * does these three steps in a row. Failures come back as status codes.
 */
#include "native/astc_bridge.h"

#include <astcenc.h>

#include "native/system_library.h"

namespace {
// clang-format off
#define VELK_ASTCENC_ENTRIES(X) \
  X(astcenc_config_init) X(astcenc_context_alloc) X(astcenc_context_free) X(astcenc_decompress_image) \
  X(astcenc_decompress_reset)
// clang-format on
VELK_SYSTEM_API(AstcencApi, velk::native::SystemLibrary::Astcenc, VELK_ASTCENC_ENTRIES)
}  // namespace

struct AstcDecoder {
  // Points to a static table, so freeing a decoder releases the context alone.
  const AstcencApi* api;
  astcenc_context* context;
  bool hdr;
};

extern "C" AstcDecoder* astc_decoder_make(uint32_t block_width, uint32_t block_height, int32_t profile,
                                          int32_t* status) {
  const astcenc_profile p = profile == ASTC_BRIDGE_LDR_SRGB ? ASTCENC_PRF_LDR_SRGB
                            : profile == ASTC_BRIDGE_LDR    ? ASTCENC_PRF_LDR
                                                            : ASTCENC_PRF_HDR;
  const AstcencApi* astc = AstcencApi::get();
  // The table is null when the library or any one of its entries is missing.
  if (!astc) {
    *status = ASTC_BRIDGE_NO_LIBRARY;
    return nullptr;
  }
  astcenc_config config{};
  // A block depth of 1 selects 2D blocks.
  astcenc_error error =
      astc->astcenc_config_init(p, block_width, block_height, 1, 0.0f, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
  astcenc_context* context = nullptr;
  // Allocated for one thread, which is why the run passes thread index 0.
  if (error == ASTCENC_SUCCESS) error = astc->astcenc_context_alloc(&config, 1, &context);
  if (error != ASTCENC_SUCCESS) {
    *status = int32_t(error);
    return nullptr;
  }
  *status = 0;
  return new AstcDecoder{astc, context, profile == ASTC_BRIDGE_HDR};
}

extern "C" int32_t astc_decoder_run(AstcDecoder* decoder, const uint8_t* data, size_t length, uint32_t width,
                                    uint32_t height, void* output) {
  // astcenc takes one pointer per depth slice; a flat image has a single one, the caller's buffer.
  void* slices[1] = {output};
  astcenc_image image{width, height, 1, decoder->hdr ? ASTCENC_TYPE_F32 : ASTCENC_TYPE_U8, slices};
  const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  const astcenc_error status = decoder->api->astcenc_decompress_image(decoder->context, data, length, &image,
                                                                      &identity, 0);
  // Readies the context for the next image, also after a failed one; the status was taken before.
  decoder->api->astcenc_decompress_reset(decoder->context);
  return int32_t(status);
}

extern "C" void astc_decoder_free(AstcDecoder* decoder) {
  if (!decoder) return;
  // The context goes first, since both it and the table are reached through the decoder.
  decoder->api->astcenc_context_free(decoder->context);
  delete decoder;
}

extern "C" int32_t astc_decode(const uint8_t* data, size_t length, uint32_t block_width, uint32_t block_height,
                               uint32_t width, uint32_t height, int32_t profile, void* output) {
  int32_t status = 0;
  AstcDecoder* decoder = astc_decoder_make(block_width, block_height, profile, &status);
  // Nothing needs freeing here, and the status already holds the reason.
  if (!decoder) return status;
  status = astc_decoder_run(decoder, data, length, width, height, output);
  astc_decoder_free(decoder);
  return status;
}
