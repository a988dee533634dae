/*
 * Decodes BPG streams with a system HEVC decoder passed in as a function and turns the results
 * into pictures the converter can read. Each stream is joined into one Annex B buffer and decoded,
 * its outcome is sorted into a picture or an error message, and the picture's buffer is then
 * described as planes that borrow from it. The entry point at the end chooses between this route
 * and FFmpeg anew on each call.
 */
#include "image/decode/bpg_mf.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "image/decode/bpg_ffmpeg.h"
#include "image/decode/ffmpeg.h"
#include "image/messages.h"

namespace velk::image {
namespace {

constexpr uint8_t kCodecHevc = 0;

// A size past 32 bits becomes UINT32_MAX instead of wrapping: 2^32 + 16 would otherwise reach the
// decoder as 16.
uint32_t side(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, UINT32_MAX)); }

}  // namespace

Result<MfPicture, ImageError> decode_bpg_picture_mf(MfPictureDecoder decoder, const BpgHevcStream& stream) {
  if (!decoder) return Err(format_image_message(ImageMsg::DecodeBpgInstallHevc, {image_app_arg()}));
  const std::vector<uint8_t> access_unit = join_annexb(stream.nal_units);
  MfDecodeResult result = decoder(access_unit, side(stream.coded_width), side(stream.coded_height), kCodecHevc);
  if (std::holds_alternative<MfUnavailable>(result))
    return Err(format_image_message(ImageMsg::DecodeBpgInstallHevc, {image_app_arg()}));
  if (auto* e = std::get_if<ImageError>(&result))
    return Err(format_image_message(ImageMsg::DecodeBpgWindowsDecoderFailed, {{"error", e->text}, image_app_arg()}));
  return std::move(std::get<MfPicture>(result));
}

Result<std::vector<BpgDecodedPicture>, ImageError> decode_bpg_pictures_mf(MfPictureDecoder decoder,
                                                                          const BpgHeader& header,
                                                                          std::span<const BpgHevcStream> streams) {
  std::vector<std::shared_ptr<const MfPicture>> decoded;
  for (const BpgHevcStream& stream : streams) {
    VELK_TRY_ASSIGN(MfPicture picture, decode_bpg_picture_mf(decoder, stream));
    decoded.push_back(std::make_shared<const MfPicture>(std::move(picture)));
  }
  std::vector<BpgDecodedPicture> pictures;
  for (size_t i = 0; i < streams.size(); ++i) {
    VELK_TRY_ASSIGN(BpgDecodedPicture picture,
                    bpg_planes_from_mf(header, *decoded[i], streams[i].chroma_format == 0));
    // The planes are spans into the MfPicture's bytes, so the result shares its ownership; without
    // this they would dangle once `decoded` is destroyed at the return.
    picture.storage = decoded[i];
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

Result<std::vector<BpgDecodedPicture>, ImageError> decode_bpg_pictures(const BpgHeader& header,
                                                                       std::span<const BpgHevcStream> streams) {
  if (ffmpeg_api()) return decode_bpg_pictures_ffmpeg(header, streams);
  return decode_bpg_pictures_mf(mf_picture_decoder(), header, streams);
}

}  // namespace velk::image
