/* The JPEG XR bridge: jxrlib's decoder opened over a file held in memory.
   Plain C functions; results are 0 or a negative jxrlib error code. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JxrInfo {
  uint32_t width;
  uint32_t height;
  uint32_t orientation;      /* the container's code 0..7, 0 when none */
  uint32_t bits_per_unit;    /* bits of one pixel */
  uint32_t channels;
  uint32_t bit_depth;        /* jxrlib's bit-depth code */
  uint32_t color_format;     /* 0 grey, 4 CMYK, 7 RGB, 8 RGBE, ... */
  uint32_t format_flags;     /* 0x10 alpha, 0x20 premultiplied, 0x40 blue-green-red */
  uint32_t bilevel_polarity; /* 1 when set */
  uint32_t has_alpha;        /* 1 when an alpha plane or the alpha mode is on */
} JxrInfo;

/* jxrlib's "out of memory" result. */
#define JXR_OUT_OF_MEMORY (-101)
/* The bridge's own: the file ends before its image data does. */
#define JXR_INCOMPLETE (-1000)
/* The bridge's own: jxrlib could not be loaded. */
#define JXR_NO_LIBRARY (-1001)
/* The bridge's own: this build has no JPEG XR decoder. */
#define JXR_NOT_IN_BUILD (-1002)

/* The largest decode the bridge lets jxrlib attempt, in bytes of decoded
   pixels; 0 means no cap. Every entry point sets it to 1 GiB first. */
void set_jxr_alloc_cap(uint64_t bytes);
uint64_t jxr_alloc_cap(void);

int32_t jxr_get_info(const uint8_t* bytes, size_t count, JxrInfo* info);
int32_t jxr_decode(const uint8_t* bytes, size_t count, uint8_t* out, uint32_t stride);
int32_t jxr_get_color_context(const uint8_t* bytes, size_t count, uint8_t* buffer, uint32_t* size);

#ifdef __cplusplus
}
#endif
