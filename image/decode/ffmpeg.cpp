/*
 * Decodes a compressed picture through a table of FFmpeg functions and describes the result as YUV
 * planes. Opening a decoder gives it a context, a packet and a frame; sending copies the input
 * into the packet, receiving fills the frame, and the frame's fields are then turned into a
 * picture. That picture points into the frame's memory, so it must be used before the frame is
 * unreferenced, received into again or freed with the decoder.
 */
#include "image/decode/ffmpeg.h"

#include <climits>
#include <cstring>

#include "image/messages.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

// FFmpeg's structs are only declared here, so their fields are read by byte offset. T must have
// the field's exact type, as nothing checks it; memcpy avoids alignment and aliasing trouble.
template <class T>
T field(const void* object, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(object) + offset, sizeof v);
  return v;
}

ImageError codec_message(ImageMsg id, const char* display) {
  return format_image_message(id, {{"codec", std::string(display)}});
}

}  // namespace

FfmpegDecoder& FfmpegDecoder::operator=(FfmpegDecoder&& o) noexcept {
  if (this != &o) {
    // The old handles must be freed while the old table is still held. The exchanges below then
    // leave the source with null pointers, so its destructor frees nothing.
    release();
    api_ = std::move(o.api_);
    context_ = std::exchange(o.context_, nullptr);
    packet_ = std::exchange(o.packet_, nullptr);
    frame_ = std::exchange(o.frame_, nullptr);
  }
  return *this;
}

void FfmpegDecoder::release() {
  if (!api_) return;
  if (frame_) api_->av_frame_free(&frame_);
  if (packet_) api_->av_packet_free(&packet_);
  if (context_) api_->avcodec_free_context(&context_);
  frame_ = nullptr;
  packet_ = nullptr;
  context_ = nullptr;
  // The table goes last, because the frees above are called through it.
  api_.reset();
}

void FfmpegDecoder::flush() {
  // Leaves the draining state, which a decoder must do before it accepts packets again after
  // decode_ffmpeg_picture.
  if (api_ && context_) api_->avcodec_flush_buffers(context_);
}

void FfmpegDecoder::unref_frame() {
  if (api_ && frame_) api_->av_frame_unref(frame_);
}

Result<FfmpegDecoder, ImageError> open_ffmpeg_decoder(std::shared_ptr<FfmpegApi> api, const char* name,
                                                      const char* display, int threads, uint64_t max_pixels) {
  if (!api) return Err(image_error(ImageMsg::DecodeFfmpegDllsNotFound));
  const AVCodec* codec = api->avcodec_find_decoder_by_name(name);
  if (!codec) return Err(codec_message(ImageMsg::DecodeFfmpegHasNoDecoder, display));
  // From here each early return destroys d, which frees whatever has been allocated so far.
  FfmpegDecoder d;
  d.api_ = std::move(api);
  d.context_ = d.api_->avcodec_alloc_context3(codec);
  if (!d.context_) return Err(image_error(ImageMsg::DecodeFfmpegRanOutMemory));
  // Options are set before avcodec_open2, which sets up the threads. The pixel limit below is cut
  // to INT_MAX: 5,000,000,000 becomes 2,147,483,647.
  d.api_->av_opt_set_int(d.context_, "threads", threads, 0);
  // FFmpeg has no size limit of its own: hold frames to the caller's.
  d.api_->av_opt_set_int(d.context_, "max_pixels", int64_t(std::min<uint64_t>(max_pixels, INT_MAX)), 0);
  d.packet_ = d.api_->av_packet_alloc();
  d.frame_ = d.api_->av_frame_alloc();
  if (!d.packet_ || !d.frame_) return Err(image_error(ImageMsg::DecodeFfmpegRanOutMemory));
  if (d.api_->avcodec_open2(d.context_, codec, nullptr) < 0)
    return Err(codec_message(ImageMsg::DecodeCannotOpenFfmpegDecoder, display));
  return d;
}

Result<void, ImageError> ffmpeg_send_packet(FfmpegDecoder& d, std::span<const uint8_t> access_unit,
                                            const char* display) {
  if (access_unit.size() > size_t(INT_MAX)) return Err(codec_message(ImageMsg::DecodeVideoStreamTooLarge, display));
  FfmpegApi& api = *d.api();
  // The packet gets its own buffer, which FFmpeg pads at the end because its bitstream readers may
  // run past the data; the caller's span promises no such padding.
  if (api.av_new_packet(d.packet(), int(access_unit.size())) < 0)
    return Err(image_error(ImageMsg::DecodeFfmpegRanOutMemory));
  auto* data = field<uint8_t*>(d.packet(), FfmpegLayout::packet_data);
  if (!data && !access_unit.empty()) {
    api.av_packet_unref(d.packet());
    return Err(image_error(ImageMsg::DecodeFfmpegRanOutMemory));
  }
  if (!access_unit.empty()) std::memcpy(data, access_unit.data(), access_unit.size());
  const int sent = api.avcodec_send_packet(d.context(), d.packet());
  // The decoder holds its own reference to what it accepted, so the packet is emptied before the
  // result is looked at, on success and failure alike.
  api.av_packet_unref(d.packet());
  if (sent < 0) return Err(format_image_message(ImageMsg::DecodeFfmpegRejectedPacket, {{"sent", double(sent)}}));
  return {};
}

namespace {

// Values that mean "unspecified" (2 for the matrix, 0 for the range) leave the optional empty, so
// the reader of the picture can choose a default. Range 2 is full and 1 is limited; chroma
// location 2 is centred.
FfmpegColor read_ffmpeg_color(FfmpegApi& api, AVCodecContext* context) {
  FfmpegColor c;
  int64_t v = 0;
  if (api.av_opt_get_int(context, "colorspace", 0, &v) >= 0 && v != 2) c.matrix = v;
  v = 0;
  if (api.av_opt_get_int(context, "color_range", 0, &v) >= 0 && v != 0) c.full_range = v == 2;
  v = 0;
  c.chroma_centered = api.av_opt_get_int(context, "chroma_sample_location", 0, &v) >= 0 && v == 2;
  return c;
}

}  // namespace

Result<FfmpegPicture, ImageError> decode_ffmpeg_picture(FfmpegDecoder& d, std::span<const uint8_t> access_unit,
                                                        const char* display) {
  VELK_TRY(ffmpeg_send_packet(d, access_unit, display));
  FfmpegApi& api = *d.api();
  // A null packet starts draining, so a decoder that holds frames back for reordering or threading
  // gives up this one now. No more packets are accepted until flush().
  api.avcodec_send_packet(d.context(), nullptr);
  const int got = api.avcodec_receive_frame(d.context(), d.frame());
  if (got == kFfmpegEof || got == kFfmpegTryAgain) return Err(image_error(ImageMsg::DecodeFfmpegReturnedNoFrame));
  if (got < 0) return Err(format_image_message(ImageMsg::DecodeFfmpegDecodingFailed, {{"e", double(got)}}));
  return ffmpeg_frame_picture(d);
}

FfmpegFrameFields ffmpeg_frame_fields(const FfmpegDecoder& d) {
  const AVFrame* f = d.frame();
  FfmpegFrameFields out;
  const char* raw_name = d.api()->av_get_pix_fmt_name(field<int>(f, FfmpegLayout::frame_format));
  out.name_found = raw_name != nullptr;
  // A name that is not UTF-8 leaves pixel_format empty while name_found stays true;
  // ffmpeg_yuv_layout then refuses it as an unsupported format.
  if (raw_name && is_valid_utf8(raw_name)) out.pixel_format = raw_name;
  out.width = uint64_t(std::max(field<int>(f, FfmpegLayout::frame_width), 0));
  out.height = uint64_t(std::max(field<int>(f, FfmpegLayout::frame_height), 0));
  for (size_t k = 0; k < 3; ++k) {
    // Pointers and strides are separate arrays in the frame: with 8-byte pointers, plane 2 has its
    // pointer at offset 16 and its stride at 72.
    out.planes[k].data = field<const uint8_t*>(f, FfmpegLayout::frame_data + k * sizeof(void*));
    out.planes[k].stride = field<int>(f, FfmpegLayout::frame_linesize + k * sizeof(int));
  }
  return out;
}

Result<FfmpegPicture, ImageError> ffmpeg_frame_picture(FfmpegDecoder& d) {
  FfmpegApi& api = *d.api();
  const FfmpegFrameFields fields = ffmpeg_frame_fields(d);
  if (!fields.name_found) {
    // Both failure paths give the frame back; on success it stays referenced, because the
    // picture's planes point into it.
    d.unref_frame();
    return Err(image_error(ImageMsg::DecodeUnknownFfmpegPixelFormat));
  }
  const std::string_view name = fields.pixel_format;
  const uint64_t width = fields.width, height = fields.height;
  const std::array<FfmpegPlane, 3>& planes = fields.planes;
  FfmpegPicture picture;
  picture.color = read_ffmpeg_color(api, d.context());
  auto image = ffmpeg_yuv_layout(name, planes, width, height, picture.color.chroma_centered);
  if (!image) {
    d.unref_frame();
    return Err(std::move(image).error());
  }
  picture.image = *image;
  return picture;
}

Result<YuvImage, ImageError> ffmpeg_yuv_layout(std::string_view name, std::span<const FfmpegPlane, 3> planes,
                                               uint64_t width, uint64_t height, bool chroma_centered) {
  auto unsupported = [&] {
    return format_image_message(ImageMsg::DecodeHeicPixelFormatNot, {{"format", std::string(name)}});
  };
  YuvImage img;
  img.width = width;
  img.height = height;
  img.chroma_centered = chroma_centered;
  // The two accepted depths are tested before the general endings: yuv420p10le gives 10, while
  // yuv420p16le and yuv420p10be are refused. A name without such an ending keeps YuvImage's own
  // depth.
  if (name.ends_with("10le")) img.bit_depth = 10;
  else if (name.ends_with("12le")) img.bit_depth = 12;
  else if (name.ends_with("le") || name.ends_with("be")) return Err(unsupported());
  const bool grey = name.size() >= 4 && name.starts_with("gray");
  if (!grey) {
    if (name.find("420") != std::string_view::npos) img.chroma = ChromaSubsampling{2, 2};
    else if (name.find("422") != std::string_view::npos) img.chroma = ChromaSubsampling{2, 1};
    else if (name.find("444") != std::string_view::npos) img.chroma = ChromaSubsampling{1, 1};
    else return Err(unsupported());
    // The digits alone are not enough: yuyv422 contains 422 but packs its samples into one plane,
    // and the prefix test refuses it.
    if (name.size() <= 2 || !name.starts_with("yuv")) return Err(unsupported());
  }
  // Halved rows round up, so a 4:2:0 picture 1081 rows high has 541 chroma rows.
  const uint64_t chroma_rows = name.find("420") != std::string_view::npos ? (height + 1) / 2 : height;
  auto plane = [](const FfmpegPlane& p, uint64_t rows) {
    // A missing plane, or a zero or negative stride, becomes an empty plane, not an error.
    // Otherwise the span covers whole strides, padding included: stride 2048 over 1080 rows is
    // 2,211,840 bytes.
    if (!p.data || p.stride <= 0) return YuvPlane{};
    return YuvPlane{{p.data, size_t(uint64_t(p.stride) * rows)}, uint64_t(p.stride)};
  };
  img.y = plane(planes[0], height);
  if (img.chroma) {
    img.u = plane(planes[1], chroma_rows);
    img.v = plane(planes[2], chroma_rows);
  }
  return img;
}

}  // namespace velk::image
