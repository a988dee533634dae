// The system video decoder's side of a picture, kept apart from the COM
// code that drives it: the output layouts it may give, their unpacking into
// planes, its colour attributes, and the bounded loop that asks it for the
// picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "image/decode/heif_items.h"
#include "image/decode/yuv.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The system decoder's output subtypes that are accepted.
enum class MfPixelLayout : uint8_t { Nv12, P010, Yuy2, Y210, Ayuv, Y410, L8 };

struct MfPicture {
  std::vector<uint8_t> bytes;  // contiguous, rows without gaps
  uint64_t width = 0;
  uint64_t height = 0;
  std::optional<uint16_t> matrix;
  uint8_t range = kRangeUnset;  // 0 limited, 1 full, 2 unknown
  MfPixelLayout layout = MfPixelLayout::Nv12;
};
struct MfUnavailable {};
using MfDecodeResult = std::variant<MfPicture, MfUnavailable, ImageError>;

// One access unit into one picture; width and height already rounded up to
// whole coding blocks; codec 0 HEVC, 1 H.264.
using MfPictureDecoder = MfDecodeResult (*)(std::span<const uint8_t> access_unit, uint32_t width, uint32_t height,
                                            uint8_t codec);
// Installed by the Windows program; while none is, the system decoder is
// Unavailable.
void set_mf_picture_decoder(MfPictureDecoder decoder);
MfPictureDecoder mf_picture_decoder();

// A picture split into separate planes (10-bit layouts as 16-bit words).
struct UnpackedPicture {
  std::vector<uint8_t> y, u, v;
  YuvImage image;  // borrows the vectors above
  UnpackedPicture() = default;
  UnpackedPicture(const UnpackedPicture&) = delete;
  UnpackedPicture& operator=(const UnpackedPicture&) = delete;
};
// Bytes the layout needs for w x h.
uint64_t mf_picture_bytes(MfPixelLayout layout, uint64_t w, uint64_t h);
Result<std::unique_ptr<UnpackedPicture>, ImageError> unpack_mf_picture(const MfPicture& picture, uint8_t codec);

// A subtype GUID's parts; accepted only on the FourCC base.
struct MfGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  std::array<uint8_t, 8> data4{};
};
std::optional<MfPixelLayout> classify_mf_subtype(const MfGuid& subtype);
// The smallest buffer the copy-out accepts for the layout.
uint64_t mf_minimum_bytes(MfPixelLayout layout, uint64_t w, uint64_t h);
// MF_MT_YUV_MATRIX as an H.273 code; none for a missing or other value.
std::optional<uint16_t> mf_matrix_code(std::optional<uint32_t> yuv_matrix);
// MF_MT_VIDEO_NOMINAL_RANGE as 1 full, 0 limited, 2 unknown.
uint8_t mf_range_code(std::optional<uint32_t> nominal_range);

// One ProcessOutput call and its outcome, for run_mf_output_loop.
enum class MfOutputStatus : uint8_t { Picture, NoPicture, StreamChange };
class MfOutputSource {
 public:
  virtual ~MfOutputSource() = default;
  // Offers a sample of the current output type when there is one and
  // calls ProcessOutput; a failure other than a stream change is an error.
  virtual Result<MfOutputStatus, ImageError> process_output() = 0;
  // After a stream change: the first available output type, set; false
  // when none is available.
  virtual Result<bool, ImageError> renegotiate() = 0;
};
// At most four ProcessOutput calls; success leaves the picture in the source.
Result<void, ImageError> run_mf_output_loop(MfOutputSource& source, uint8_t codec);
ImageError mf_codec_message(ImageMsg id, uint8_t codec);

}  // namespace velk::image
