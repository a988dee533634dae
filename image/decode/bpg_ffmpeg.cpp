/*
 * Decodes BPG pictures with one FFmpeg HEVC decoder, stream by stream. A stream is joined into one
 * packet, sent and drained, and its frame is turned into planes that the picture then owns. The
 * decoder is flushed before it takes the next stream, and the first failure ends the call without
 * returning earlier pictures.
 */
#include "image/decode/bpg_ffmpeg.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "image/decode/ffmpeg.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace {

// The planes' bytes copied into storage the picture owns.
void own_planes(BpgDecodedPicture& picture) {
  auto copies = std::make_shared<std::vector<std::vector<uint8_t>>>();
  for (SamplePlane& p : picture.planes.planes) copies->emplace_back(p.data.begin(), p.data.end());
  // The views are set after the copying is done, and the shared storage keeps the bytes alive when
  // the picture is moved.
  for (size_t i = 0; i < picture.planes.planes.size(); ++i) picture.planes.planes[i].data = (*copies)[i];
  picture.storage = std::move(copies);
}

}  // namespace

Result<std::vector<BpgDecodedPicture>, ImageError> decode_bpg_pictures_ffmpeg(const BpgHeader& header,
                                                                              std::span<const BpgHevcStream> streams) {
  auto api = ffmpeg_api();
  if (!api) return Err(format_image_message(ImageMsg::DecodeBpgInstallHevc, {image_app_arg()}));
  VELK_TRY_ASSIGN(FfmpegDecoder decoder, open_ffmpeg_decoder(api, "hevc", "HEVC", 0, kMaxImagePixels));
  std::vector<BpgDecodedPicture> pictures;
  for (const BpgHevcStream& stream : streams) {
    VELK_TRY(ffmpeg_send_packet(decoder, join_annexb(stream.nal_units), "HEVC"));
    // A null packet starts draining, so the decoder hands out its frame instead of waiting for
    // more input.
    api->avcodec_send_packet(decoder.context(), nullptr);
    const int got = api->avcodec_receive_frame(decoder.context(), decoder.frame());
    if (got == kFfmpegTryAgain || got == kFfmpegEof) return Err(image_error(ImageMsg::DecodeFfmpegReturnedNoFrame));
    if (got < 0) return Err(format_image_message(ImageMsg::DecodeFfmpegDecodingFailed, {{"e", double(got)}}));
    const FfmpegFrameFields fields = ffmpeg_frame_fields(decoder);
    BpgFfmpegFrame described;
    described.pixel_format = fields.pixel_format;
    // Clamped, since a plain cast of a wider value would wrap to a small size.
    described.width = uint32_t(std::min<uint64_t>(fields.width, UINT32_MAX));
    described.height = uint32_t(std::min<uint64_t>(fields.height, UINT32_MAX));
    for (size_t k = 0; k < 3; ++k) described.planes[k] = {fields.planes[k].data, fields.planes[k].stride};
    auto picture = bpg_planes_from_ffmpeg(header, described, stream.chroma_format == 0);
    // The copy must come before unref_frame, which releases the frame's buffers.
    if (picture) own_planes(*picture);
    decoder.unref_frame();
    decoder.flush();  // the next stream starts a new sequence
    if (!picture) return Err(std::move(picture).error());
    pictures.push_back(std::move(*picture));
  }
  return pictures;
}

}  // namespace velk::image
