// FFmpeg's libavcodec and libavutil, found beside the program at run time
// and never linked: the 18 entry points the picture decoder needs, bound all
// together or not at all, and the decoder built on them. A decoder belongs to
// the thread that opened it; the bound table is read by any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/decode/yuv.h"
#include "image/error.h"
#include "kit/core/result.h"

struct AVCodec;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVDictionary;

namespace velk::image {

// The entry points, in the order they are looked up: 1 to 11 in libavcodec,
// 12 to 18 in libavutil.
class FfmpegApi {
 public:
  virtual ~FfmpegApi() = default;
  virtual const AVCodec* avcodec_find_decoder_by_name(const char* name) = 0;
  virtual AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) = 0;
  virtual int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) = 0;
  virtual int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) = 0;
  virtual int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) = 0;
  virtual void avcodec_flush_buffers(AVCodecContext* context) = 0;
  virtual void avcodec_free_context(AVCodecContext** context) = 0;
  virtual AVPacket* av_packet_alloc() = 0;
  virtual void av_packet_free(AVPacket** packet) = 0;
  virtual void av_packet_unref(AVPacket* packet) = 0;
  virtual int av_new_packet(AVPacket* packet, int size) = 0;
  virtual AVFrame* av_frame_alloc() = 0;
  virtual void av_frame_free(AVFrame** frame) = 0;
  virtual void av_frame_unref(AVFrame* frame) = 0;
  virtual const char* av_get_pix_fmt_name(int format) = 0;
  virtual int av_opt_set_int(void* object, const char* name, int64_t value, int search_flags) = 0;
  virtual int av_opt_get_int(void* object, const char* name, int search_flags, int64_t* value) = 0;
};

inline constexpr size_t kFfmpegEntryCount = 18;
inline constexpr size_t kFfmpegAvcodecEntries = 11;
extern const std::array<const char*, kFfmpegEntryCount> kFfmpegEntryNames;
using FfmpegSymbols = std::array<void*, kFfmpegEntryCount>;

// What the folder search loads through: the OS seam, or a test's fake.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Null when the path is no existing file or fails to load.
  virtual void* load(const std::string& path) = 0;
  virtual void* symbol(void* library, const char* name) = 0;
};

// The file names of one platform: "avcodec-61.dll" and "avutil-59.dll", or
// "libavcodec.so.59" and "libavutil.so.57".
struct FfmpegFileNames {
  std::string (*avcodec)(int major);
  std::string (*avutil)(int major);
  char separator;
};
extern const FfmpegFileNames kWindowsFfmpegNames;
extern const FfmpegFileNames kPosixFfmpegNames;

// libavcodec N from 63 down to 58 in `folder` (the first that loads), then
// libavutil N - 2 from the same folder, both by full path; all 18 symbols
// or none.
std::optional<FfmpegSymbols> find_ffmpeg(LibraryLoader& loader, std::string_view folder, const FfmpegFileNames& names);

// The process-wide table: the first reader runs the binder (once, never
// retried), concurrent first readers wait for it. Null: unbound.
std::shared_ptr<FfmpegApi> ffmpeg_api();
// Who binds: the native search of the system's library folder by default;
// the Windows program installs its folder search, the thumbnail DLL none.
// Takes effect only before the first ffmpeg_api().
using FfmpegBinder = std::shared_ptr<FfmpegApi> (*)();
void set_ffmpeg_binder(FfmpegBinder binder);
// The native binder: the system's libavcodec and libavutil through the OS seam.
std::shared_ptr<FfmpegApi> bind_system_ffmpeg();

// What the codec context says of the picture's colour.
struct FfmpegColor {
  std::optional<int64_t> matrix;   // H.273 code, never 2
  std::optional<bool> full_range;  // unknown when unspecified
  bool chroma_centered = false;
};

// One decoder, its packet and frame; released frame, packet, context.
class FfmpegDecoder {
 public:
  FfmpegDecoder() = default;
  FfmpegDecoder(FfmpegDecoder&& o) noexcept { *this = std::move(o); }
  FfmpegDecoder& operator=(FfmpegDecoder&& o) noexcept;
  ~FfmpegDecoder() { release(); }

  FfmpegApi* api() const { return api_.get(); }
  AVCodecContext* context() const { return context_; }
  AVPacket* packet() const { return packet_; }
  AVFrame* frame() const { return frame_; }
  void flush();
  void unref_frame();

 private:
  friend Result<FfmpegDecoder, ImageError> open_ffmpeg_decoder(std::shared_ptr<FfmpegApi>, const char*,
                                                                const char*, int, uint64_t);
  void release();
  std::shared_ptr<FfmpegApi> api_;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
};

// `name` is FFmpeg's ("hevc", "h264"), `display` fills $codec ("HEVC",
// "H.264"); threads 0 lets FFmpeg choose. Frames above `max_pixels` are
// refused by FFmpeg before it allocates them.
Result<FfmpegDecoder, ImageError> open_ffmpeg_decoder(std::shared_ptr<FfmpegApi> api, const char* name,
                                                      const char* display, int threads, uint64_t max_pixels);

// One access unit in; larger than av_new_packet's 32-bit size is refused.
Result<void, ImageError> ffmpeg_send_packet(FfmpegDecoder& decoder, std::span<const uint8_t> access_unit,
                                            const char* display);

struct FfmpegPicture {
  YuvImage image;  // borrows the decoder's frame until it is unreferenced
  FfmpegColor color;
};
// avcodec_receive_frame's answers that mean "no frame now".
inline constexpr int kFfmpegTryAgain = -11;
inline constexpr int kFfmpegEof = -541478725;

struct FfmpegPlane {
  const uint8_t* data = nullptr;
  int stride = 0;
};

// What the decoder's frame says of itself, read at the layout's offsets: its
// pixel format's name (name_found false when FFmpeg gave none; empty when it
// is not UTF-8), size and first three planes.
struct FfmpegFrameFields {
  bool name_found = false;
  std::string_view pixel_format;
  uint64_t width = 0;
  uint64_t height = 0;
  std::array<FfmpegPlane, 3> planes;
};
FfmpegFrameFields ffmpeg_frame_fields(const FfmpegDecoder& decoder);

// The frame a receive just gave, as a picture; on failure the frame is
// unreferenced and the error is decode-unknown-ffmpeg-pixel-format or the
// layout's.
Result<FfmpegPicture, ImageError> ffmpeg_frame_picture(FfmpegDecoder& decoder);

// Send, drain, receive one frame.
Result<FfmpegPicture, ImageError> decode_ffmpeg_picture(FfmpegDecoder& decoder, std::span<const uint8_t> access_unit,
                                                        const char* display);

// Chroma factors and bit depth from the pixel format's name.
Result<YuvImage, ImageError> ffmpeg_yuv_layout(std::string_view name, std::span<const FfmpegPlane, 3> planes,
                                               uint64_t width, uint64_t height, bool chroma_centered);

// The fields of FFmpeg's public frame and packet layout that are read.
struct FfmpegLayout {
  static constexpr size_t frame_data = 0;        // uint8_t* data[8]
  static constexpr size_t frame_linesize = 64;   // int linesize[8]
  static constexpr size_t frame_width = 104;     // int
  static constexpr size_t frame_height = 108;    // int
  static constexpr size_t frame_format = 116;    // int
  static constexpr size_t packet_data = 24;      // uint8_t*
  static constexpr size_t packet_size = 32;      // int
};

}  // namespace velk::image
