// The bridges of a build without jxrlib and astcenc (the PE build): every
// entry answers that this build has no decoder for the format.
#include "native/astc_bridge.h"
#include "native/jxr_bridge.h"

extern "C" {

void set_jxr_alloc_cap(uint64_t) {}
uint64_t jxr_alloc_cap(void) { return 0; }
int32_t jxr_get_info(const uint8_t*, size_t, JxrInfo*) { return JXR_NOT_IN_BUILD; }
int32_t jxr_decode(const uint8_t*, size_t, uint8_t*, uint32_t) { return JXR_NOT_IN_BUILD; }
int32_t jxr_get_color_context(const uint8_t*, size_t, uint8_t*, uint32_t*) { return JXR_NOT_IN_BUILD; }

int32_t astc_decode(const uint8_t*, size_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t, void*) {
  return ASTC_BRIDGE_NOT_IN_BUILD;
}

AstcDecoder* astc_decoder_make(uint32_t, uint32_t, int32_t, int32_t* status) {
  *status = ASTC_BRIDGE_NOT_IN_BUILD;
  return nullptr;
}
int32_t astc_decoder_run(AstcDecoder*, const uint8_t*, size_t, uint32_t, uint32_t, void*) {
  return ASTC_BRIDGE_NOT_IN_BUILD;
}
void astc_decoder_free(AstcDecoder*) {}
}
