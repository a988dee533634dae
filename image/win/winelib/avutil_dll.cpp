// avutil-N.dll of the winelib build: the system's libavutil (SONAME number
// N) behind the Windows calling convention, beside avcodec-M.dll. Only the
// entries the program binds.
#include <windows.h>

#include <cstdint>

// The system library's own entries (its calling convention), by their C names.
extern "C" {
void* av_frame_alloc();
void av_frame_free(void** frame);
void av_frame_unref(void* frame);
const char* av_get_pix_fmt_name(int format);
int av_opt_set_int(void* object, const char* name, int64_t value, int flags);
int av_opt_get_int(void* object, const char* name, int flags, int64_t* value);
void av_log_set_level(int level);

void* CDECL velk_av_frame_alloc() { return av_frame_alloc(); }
void CDECL velk_av_frame_free(void** frame) { av_frame_free(frame); }
void CDECL velk_av_frame_unref(void* frame) { av_frame_unref(frame); }
const char* CDECL velk_av_get_pix_fmt_name(int format) { return av_get_pix_fmt_name(format); }
int CDECL velk_av_opt_set_int(void* object, const char* name, int64_t value, int flags) {
  return av_opt_set_int(object, name, value, flags);
}
int CDECL velk_av_opt_get_int(void* object, const char* name, int flags, int64_t* value) {
  return av_opt_get_int(object, name, flags, value);
}
void CDECL velk_av_log_set_level(int level) { av_log_set_level(level); }
}
