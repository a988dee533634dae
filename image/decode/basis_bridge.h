/* The Basis Universal bridge: KTX2 files only a Basis transcoder reads
   (ETC1S/BasisLZ and UASTC), over our own transcoder.
   Plain C; results are 0 on success, else the failing step. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 on success with the level-0 size and flags; 1 when the file cannot be read. */
int32_t basis_get_info(const uint8_t* data, size_t length, uint32_t* width, uint32_t* height, uint8_t* is_hdr,
                       uint8_t* two_channel);

/* RGBA8, or RGBA half floats with `half_float`, for pixel_count pixels:
   0 success, 1 the file was rejected, 2 transcoding could not start, 3 the
   level could not be transcoded. */
int32_t basis_transcode(const uint8_t* data, size_t length, uint8_t half_float, void* output, uint64_t pixel_count);

/* How often the one-time set-up has run in this process (0 or 1). */
uint32_t basis_setup_runs(void);

#ifdef __cplusplus
}
#endif
