#include "native/astc_bridge.h"

#include <astcenc.h>

#include "native/system_library.h"

namespace {
// clang-format off
#define VELK_ASTCENC_ENTRIES(X) \
  X(astcenc_config_init) X(astcenc_context_alloc) X(astcenc_context_free) X(astcenc_decompress_image)
// clang-format on
VELK_SYSTEM_API(AstcencApi, velk::native::SystemLibrary::Astcenc, VELK_ASTCENC_ENTRIES)
}  // namespace

extern "C" int32_t astc_decode(const uint8_t* data, size_t length, uint32_t block_width, uint32_t block_height,
                               uint32_t width, uint32_t height, int32_t profile, void* output) {
  const astcenc_profile p = profile == ASTC_BRIDGE_LDR_SRGB ? ASTCENC_PRF_LDR_SRGB
                            : profile == ASTC_BRIDGE_LDR    ? ASTCENC_PRF_LDR
                                                            : ASTCENC_PRF_HDR;
  const AstcencApi* astc = AstcencApi::get();
  if (!astc) return ASTC_BRIDGE_NO_LIBRARY;
  astcenc_config config{};
  astcenc_error status =
      astc->astcenc_config_init(p, block_width, block_height, 1, 0.0f, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
  if (status != ASTCENC_SUCCESS) return int32_t(status);
  astcenc_context* context = nullptr;
  status = astc->astcenc_context_alloc(&config, 1, &context);
  if (status != ASTCENC_SUCCESS) return int32_t(status);
  void* slices[1] = {output};
  astcenc_image image{width, height, 1, profile == ASTC_BRIDGE_HDR ? ASTCENC_TYPE_F32 : ASTCENC_TYPE_U8, slices};
  const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  status = astc->astcenc_decompress_image(context, data, length, &image, &identity, 0);
  astc->astcenc_context_free(context);
  return int32_t(status);
}
