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

inline Result<std::vector<BpgDecodedPicture>, ImageError> libavcodec_decode(const BpgHeader& header,
                                                                            std::span<const BpgHevcStream> streams) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (!codec) return Err(libavcodec_error("no HEVC decoder"));
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
  ctx->thread_count = 0;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return Err(libavcodec_error("cannot open"));
  std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
  std::vector<BpgDecodedPicture> pictures;
  for (const BpgHevcStream& stream : streams) {
    const std::vector<uint8_t> bytes = join_annexb(stream.nal_units);
    if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return Err(libavcodec_error("packet"));
    std::memcpy(packet->data, bytes.data(), bytes.size());
    const int sent = avcodec_send_packet(ctx.get(), packet.get());
    av_packet_unref(packet.get());
    if (sent < 0 || avcodec_send_packet(ctx.get(), nullptr) < 0) return Err(libavcodec_error("send"));
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    if (avcodec_receive_frame(ctx.get(), frame.get()) < 0) return Err(libavcodec_error("no frame"));
    avcodec_flush_buffers(ctx.get());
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
