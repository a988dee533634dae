// avcodec-N.dll of the winelib build: the system's libavcodec (SONAME number
// N) behind the Windows calling convention, so that the program finds FFmpeg
// beside itself as it does on Windows. Only the entries the program binds.
#include <windows.h>

// The system library's own entries (its calling convention), by their C names.
extern "C" {
const void* avcodec_find_decoder_by_name(const char* name);
void* avcodec_alloc_context3(const void* codec);
int avcodec_open2(void* context, const void* codec, void** options);
int avcodec_send_packet(void* context, const void* packet);
int avcodec_receive_frame(void* context, void* frame);
void avcodec_flush_buffers(void* context);
void avcodec_free_context(void** context);
void* av_packet_alloc();
void av_packet_free(void** packet);
void av_packet_unref(void* packet);
int av_new_packet(void* packet, int size);

const void* CDECL velk_avcodec_find_decoder_by_name(const char* name) { return avcodec_find_decoder_by_name(name); }
void* CDECL velk_avcodec_alloc_context3(const void* codec) { return avcodec_alloc_context3(codec); }
int CDECL velk_avcodec_open2(void* context, const void* codec, void** options) {
  return avcodec_open2(context, codec, options);
}
int CDECL velk_avcodec_send_packet(void* context, const void* packet) { return avcodec_send_packet(context, packet); }
int CDECL velk_avcodec_receive_frame(void* context, void* frame) { return avcodec_receive_frame(context, frame); }
void CDECL velk_avcodec_flush_buffers(void* context) { avcodec_flush_buffers(context); }
void CDECL velk_avcodec_free_context(void** context) { avcodec_free_context(context); }
void* CDECL velk_av_packet_alloc() { return av_packet_alloc(); }
void CDECL velk_av_packet_free(void** packet) { av_packet_free(packet); }
void CDECL velk_av_packet_unref(void* packet) { av_packet_unref(packet); }
int CDECL velk_av_new_packet(void* packet, int size) { return av_new_packet(packet, size); }
}
