/* The ASTC bridge: astcenc's decompressor over one level of blocks.
   Plain C; results are astcenc status codes (0 is success). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bridge profiles: LDR sRGB and LDR linear into RGBA8, HDR into RGBA floats. */
#define ASTC_BRIDGE_LDR_SRGB 0
#define ASTC_BRIDGE_LDR 1
#define ASTC_BRIDGE_HDR 2
/* The bridge's own result: astcenc could not be loaded. */
#define ASTC_BRIDGE_NO_LIBRARY (-1)
/* The bridge's own result: this build has no ASTC decoder. */
#define ASTC_BRIDGE_NOT_IN_BUILD (-2)

/* `output` holds width x height x 4 bytes (profiles 0 and 1) or floats (2).
   One thread, a decompress-only context made and freed within the call. */
int32_t astc_decode(const uint8_t* data, size_t length, uint32_t block_width, uint32_t block_height,
                    uint32_t width, uint32_t height, int32_t profile, void* output);

/* A decompressor kept for several calls (making one costs more than a few
   rows of blocks): one thread at a time. Null, with `status` set, when it
   cannot be made. */
typedef struct AstcDecoder AstcDecoder;
AstcDecoder* astc_decoder_make(uint32_t block_width, uint32_t block_height, int32_t profile, int32_t* status);
/* As astc_decode, with the decoder's block size and profile. */
int32_t astc_decoder_run(AstcDecoder* decoder, const uint8_t* data, size_t length, uint32_t width, uint32_t height,
                         void* output);
void astc_decoder_free(AstcDecoder* decoder);

#ifdef __cplusplus
}
#endif
