// An HEVC back end for BPG over libavcodec, for tests and benchmarks: one
// decoder context for the pictures of a file, each frame kept alive by the
// picture that borrows its planes.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/decode/bpg_picture.h"
#include "image/messages.h"

namespace velk::image::bpg_test {

inline ImageError libavcodec_error(const char* what) {
  ImageError e = image_error(ImageMsg::DecodeBpgHeaderCorrupt);
  e.text = std::string("libavcodec: ") + what;
  return e;
}

// One HEVC decoder context and its packet, reused for the streams of a file.
class LibavcodecHevc {
 public:
  LibavcodecHevc() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
    if (!codec) return;
    ctx_.reset(avcodec_alloc_context3(codec));
    ctx_->thread_count = 0;
    if (avcodec_open2(ctx_.get(), codec, nullptr) < 0) ctx_.reset();
  }
  bool ok() const { return ctx_ != nullptr; }

  // One Annex B stream into its one frame; null when none comes out.
  std::shared_ptr<AVFrame> decode(std::span<const uint8_t> bytes) {
    if (!ok() || av_new_packet(packet_.get(), static_cast<int>(bytes.size())) < 0) return nullptr;
    std::memcpy(packet_->data, bytes.data(), bytes.size());
    const int sent = avcodec_send_packet(ctx_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0 || avcodec_send_packet(ctx_.get(), nullptr) < 0) return nullptr;
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    const int got = avcodec_receive_frame(ctx_.get(), frame.get());
    avcodec_flush_buffers(ctx_.get());
    return got < 0 ? nullptr : frame;
  }

 private:
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx_{nullptr,
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); }};
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet_{av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); }};
};

inline Result<std::vector<BpgDecodedPicture>, ImageError> libavcodec_decode(const BpgHeader& header,
                                                                            std::span<const BpgHevcStream> streams) {
  LibavcodecHevc hevc;
  if (!hevc.ok()) return Err(libavcodec_error("no HEVC decoder"));
  std::vector<BpgDecodedPicture> pictures;
  for (const BpgHevcStream& stream : streams) {
    std::shared_ptr<AVFrame> frame = hevc.decode(join_annexb(stream.nal_units));
    if (!frame) return Err(libavcodec_error("no frame"));
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
    BpgFfmpegFrame described{.pixel_format = name ? name : "",
                             .width = static_cast<uint32_t>(frame->width),
                             .height = static_cast<uint32_t>(frame->height),
                             .planes = {}};
    for (int i = 0; i < 3; ++i) described.planes[i] = {frame->data[i], frame->linesize[i]};
    VELK_TRY_ASSIGN(BpgDecodedPicture picture, bpg_planes_from_ffmpeg(header, described, stream.chroma_format == 0));
    picture.storage = frame;
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

}  // namespace velk::image::bpg_test
