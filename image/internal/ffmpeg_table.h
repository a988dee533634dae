// The 18 bound FFmpeg symbols as an FfmpegApi; binding silences FFmpeg's
// own log, which would go to standard error. The including file chooses
// the calling convention of the library it loaded (VELK_FFMPEG_CC: nothing
// for the system's own, ms_abi for Windows DLLs under winelib).
#pragma once

#include "image/decode/ffmpeg.h"

#ifndef VELK_FFMPEG_CC
#define VELK_FFMPEG_CC
#endif

namespace velk::image::detail {

// File-local: the system's table and the Windows DLLs' differ in their
// calling convention, and one program links both; a class shared by name
// would let the linker keep one body for the two.
namespace {

class BoundFfmpeg final : public FfmpegApi {
 public:
  explicit BoundFfmpeg(const FfmpegSymbols& s)
      : find_(cast<decltype(find_)>(s[0])),
        alloc_context_(cast<decltype(alloc_context_)>(s[1])),
        open_(cast<decltype(open_)>(s[2])),
        send_(cast<decltype(send_)>(s[3])),
        receive_(cast<decltype(receive_)>(s[4])),
        flush_(cast<decltype(flush_)>(s[5])),
        free_context_(cast<decltype(free_context_)>(s[6])),
        packet_alloc_(cast<decltype(packet_alloc_)>(s[7])),
        packet_free_(cast<decltype(packet_free_)>(s[8])),
        packet_unref_(cast<decltype(packet_unref_)>(s[9])),
        new_packet_(cast<decltype(new_packet_)>(s[10])),
        frame_alloc_(cast<decltype(frame_alloc_)>(s[11])),
        frame_free_(cast<decltype(frame_free_)>(s[12])),
        frame_unref_(cast<decltype(frame_unref_)>(s[13])),
        pix_fmt_name_(cast<decltype(pix_fmt_name_)>(s[14])),
        opt_set_int_(cast<decltype(opt_set_int_)>(s[15])),
        opt_get_int_(cast<decltype(opt_get_int_)>(s[16])) {
    constexpr int kLogQuiet = -8;  // AV_LOG_QUIET
    cast<void(VELK_FFMPEG_CC*)(int)>(s[17])(kLogQuiet);
  }

  const AVCodec* avcodec_find_decoder_by_name(const char* n) override { return find_(n); }
  AVCodecContext* avcodec_alloc_context3(const AVCodec* c) override { return alloc_context_(c); }
  int avcodec_open2(AVCodecContext* x, const AVCodec* c, AVDictionary** o) override { return open_(x, c, o); }
  int avcodec_send_packet(AVCodecContext* x, const AVPacket* p) override { return send_(x, p); }
  int avcodec_receive_frame(AVCodecContext* x, AVFrame* f) override { return receive_(x, f); }
  void avcodec_flush_buffers(AVCodecContext* x) override { flush_(x); }
  void avcodec_free_context(AVCodecContext** x) override { free_context_(x); }
  AVPacket* av_packet_alloc() override { return packet_alloc_(); }
  void av_packet_free(AVPacket** p) override { packet_free_(p); }
  void av_packet_unref(AVPacket* p) override { packet_unref_(p); }
  int av_new_packet(AVPacket* p, int size) override { return new_packet_(p, size); }
  AVFrame* av_frame_alloc() override { return frame_alloc_(); }
  void av_frame_free(AVFrame** f) override { frame_free_(f); }
  void av_frame_unref(AVFrame* f) override { frame_unref_(f); }
  const char* av_get_pix_fmt_name(int format) override { return pix_fmt_name_(format); }
  int av_opt_set_int(void* o, const char* n, int64_t v, int flags) override { return opt_set_int_(o, n, v, flags); }
  int av_opt_get_int(void* o, const char* n, int flags, int64_t* v) override { return opt_get_int_(o, n, flags, v); }

 private:
  template <class F>
  static F cast(void* p) {
    return reinterpret_cast<F>(p);
  }
  const AVCodec*(VELK_FFMPEG_CC* find_)(const char*);
  AVCodecContext*(VELK_FFMPEG_CC* alloc_context_)(const AVCodec*);
  int(VELK_FFMPEG_CC* open_)(AVCodecContext*, const AVCodec*, AVDictionary**);
  int(VELK_FFMPEG_CC* send_)(AVCodecContext*, const AVPacket*);
  int(VELK_FFMPEG_CC* receive_)(AVCodecContext*, AVFrame*);
  void(VELK_FFMPEG_CC* flush_)(AVCodecContext*);
  void(VELK_FFMPEG_CC* free_context_)(AVCodecContext**);
  AVPacket*(VELK_FFMPEG_CC* packet_alloc_)();
  void(VELK_FFMPEG_CC* packet_free_)(AVPacket**);
  void(VELK_FFMPEG_CC* packet_unref_)(AVPacket*);
  int(VELK_FFMPEG_CC* new_packet_)(AVPacket*, int);
  AVFrame*(VELK_FFMPEG_CC* frame_alloc_)();
  void(VELK_FFMPEG_CC* frame_free_)(AVFrame**);
  void(VELK_FFMPEG_CC* frame_unref_)(AVFrame*);
  const char*(VELK_FFMPEG_CC* pix_fmt_name_)(int);
  int(VELK_FFMPEG_CC* opt_set_int_)(void*, const char*, int64_t, int);
  int(VELK_FFMPEG_CC* opt_get_int_)(void*, const char*, int, int64_t*);
};

}  // namespace

}  // namespace velk::image::detail
