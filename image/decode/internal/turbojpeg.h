// A JPEG decompressor shaped like TurboJPEG 3's instance calls (init, header,
// get, scaling factor, cropping region, decompress to 8 bits, error string),
// over the libjpeg API of libjpeg-turbo: it decodes in bands of rows, so a
// decode can be cancelled between them, and has the cropping region, the scan
// and coding flags and the subsampling levels TurboJPEG 2 lacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace velk::image {
struct CancelPoll;
}

namespace velk::image::tj {

// Header values, numbered as TurboJPEG 3 numbers them.
enum class Param { JpegWidth, JpegHeight, Subsamp, Colorspace, Lossless, Progressive, Arithmetic };

inline constexpr int kSampUnknown = -1;
inline constexpr int kSamp444 = 0;
inline constexpr int kSamp422 = 1;
inline constexpr int kSamp420 = 2;
inline constexpr int kSampGray = 3;
inline constexpr int kSamp440 = 4;
inline constexpr int kSamp411 = 5;
inline constexpr int kSamp441 = 6;

inline constexpr int kCsRgb = 0;
inline constexpr int kCsYCbCr = 1;
inline constexpr int kCsGray = 2;
inline constexpr int kCsCmyk = 3;
inline constexpr int kCsYcck = 4;

enum class PixelFormat { Rgb, Bgra, Gray, Cmyk };

inline constexpr size_t pixel_size(PixelFormat pf) {
  return pf == PixelFormat::Gray ? 1 : pf == PixelFormat::Rgb ? 3 : 4;
}

struct ScalingFactor {
  int num = 1;
  int denom = 1;
  bool operator==(const ScalingFactor&) const = default;
};

// ceil(side x num / denom).
inline constexpr uint32_t scaled(uint32_t side, ScalingFactor sf) {
  return uint32_t((uint64_t(side) * uint32_t(sf.num) + uint32_t(sf.denom) - 1) / uint32_t(sf.denom));
}

// The iMCU width in pixels of a subsampling level at 1/1; 8 for an unknown one.
int imcu_width(int subsamp);

// A rectangle of the scaled picture. Empty (w or h 0) means the whole picture.
struct CroppingRegion {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};

class Decompressor {
 public:
  // tj3Init for decompression: none when the library cannot make an instance.
  static std::unique_ptr<Decompressor> init();
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // tj3DecompressHeader: reads the header values of `jpeg`; resets the
  // scaling factor and the cropping region.
  bool decompress_header(std::span<const uint8_t> jpeg);
  // tj3Get: a header value of the last header read; -1 before one was read.
  int get(Param param) const;
  // tj3SetScalingFactor: one of the factors n/8 (n = 1 to 16), reduced.
  bool set_scaling_factor(ScalingFactor sf);
  // tj3SetCroppingRegion, after the scaling factor: a rectangle inside the
  // scaled picture. A left edge off the scaled iMCU grid is decoded from the
  // grid column before it and cut, so any rectangle inside the picture works.
  bool set_cropping_region(CroppingRegion region);
  // tj3Decompress8: the scaled (and cropped) picture into `dst`, rows `pitch`
  // bytes apart. Warnings of the library count as failures. A whole picture
  // asks `poll` (if any) with the rows put out so far between bands of rows
  // and while a multi-scan file's scans are read; a stop fails the call with
  // cancelled() set.
  bool decompress8(std::span<const uint8_t> jpeg, std::span<uint8_t> dst, size_t pitch, PixelFormat pf,
                   const CancelPoll* poll = nullptr);
  // tj3GetErrorStr: the text of the last failure.
  const std::string& error_str() const { return error_; }
  // The last decompress8 failed because its poll said stop.
  bool cancelled() const { return cancelled_; }
  // The rows the last failed decompress8 of a whole picture had put out
  // whole before the failure (a file cut short gives those it holds).
  uint32_t rows_done() const { return rows_done_; }

 private:
  Decompressor() = default;
  bool fail(std::string text);
  bool decompress_cropped(std::span<const uint8_t> jpeg, std::span<uint8_t> dst, size_t pitch, PixelFormat pf);

  bool have_header_ = false;
  bool cancelled_ = false;
  uint32_t rows_done_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int subsamp_ = kSampUnknown;
  int colorspace_ = -1;
  bool lossless_ = false;
  bool progressive_ = false;
  bool arithmetic_ = false;
  ScalingFactor scale_;
  CroppingRegion crop_;
  std::string error_;
};

// Files with more scans than this are refused, as TurboJPEG's scan limit
// does: each scan is a pass over the whole coefficient buffer.
inline constexpr int kMaxProgressiveScans = 500;

}  // namespace velk::image::tj
