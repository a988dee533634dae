/*
 * Turns an ImageFormat value into its row and calls the probe or decoder that the row holds. The
 * enum value is the index into both the static row table and the table of atomic override
 * pointers, so the two stay in step with the enum's order. Each lookup goes through one finder,
 * which prefers an override to the static row. ScopedFormatOverride puts a pointer to its own
 * member into the override table and restores the earlier pointer when it dies, so guards of one
 * format must end in reverse order of their creation.
 */
#include "image/decode/registry.h"

#include <atomic>
#include <iterator>

#include "image/decode/bmp.h"
#include "image/decode/bpg.h"
#include "image/decode/camera_raw.h"
#include "image/decode/dds.h"
#include "image/decode/dispatch.h"
#include "image/decode/exr.h"
#include "image/decode/film_scan.h"
#include "image/decode/gif.h"
#include "image/decode/heif.h"
#include "image/decode/ico.h"
#include "image/decode/ilbm.h"
#include "image/decode/jpeg.h"
#include "image/decode/jpeg2000.h"
#include "image/decode/jxl.h"
#include "image/decode/jxr.h"
#include "image/decode/metafile.h"
#include "image/decode/pcd.h"
#include "image/decode/pcx.h"
#include "image/decode/png.h"
#include "image/decode/pnm.h"
#include "image/decode/psd.h"
#include "image/decode/qoi.h"
#include "image/decode/radiance_hdr.h"
#include "image/decode/sgi.h"
#include "image/decode/svg.h"
#include "image/decode/texture_decode.h"
#include "image/decode/tga.h"
#include "image/decode/tiff.h"
#include "image/decode/webp.h"
#include "image/decode/x11.h"
#include "image/messages.h"
#include "image/probe.h"
#include "kit/core/fatal.h"

namespace velk::image {
namespace {

using F = ImageFormat;

// Formats whose files are still to come: what is known of them so far.
constexpr FormatRow kSystemDecodedRow{.format = F::SystemDecoded};

// In ImageFormat order (the records test checks each row's format).
// clang-format off
constexpr const FormatRow* kRows[] = {
    &kJpegRow,
    &kPngRow,
    &kGifRow,
    &kWebPRow,
    &kBmpRow,
    &kAvifRow,
    &kHeicRow,
    &kJpegXlRow,
    &kQoiRow,
    &kPnmRow,
    &kPcxRow,
    &kIcoRow,
    &kTiffRow,
    &kPsdRow,
    &kDdsRow,
    &kRadianceHdrRow,
    &kPfmRow,
    &kOpenExrRow,
    &kBpgRow,
    &kSvgRow,
    &kWmfRow,
    &kEmfRow,
    &kJpeg2000Row,
    &kJpegXrRow,
    &kCameraRawRow,
    &kTgaRow,
    &kSgiRow,
    &kXbmRow,
    &kXpmRow,
    &kIffIlbmRow,
    &kPhotoCdRow,
    &kDpxRow,
    &kCineonRow,
    &kKtxRow,
    &kKtx2Row,
    &kPvrRow,
    &kAstcRow,
    &kMacPaintRow,
    &kSystemDecodedRow,
};
// clang-format on
static_assert(std::size(kRows) == kImageFormatCount);

// A null entry means no override, and all entries start null.
std::array<std::atomic<const FormatRow*>, kImageFormatCount> overrides{};

const FormatRow* find_row(ImageFormat format) {
  const auto v = static_cast<size_t>(format);
  if (v >= std::size(kRows)) return nullptr;
  // Acquire pairs with the exchange in the ScopedFormatOverride constructor: a thread that sees
  // the pointer also sees the finished row behind it.
  const FormatRow* o = overrides[v].load(std::memory_order_acquire);
  return o ? o : kRows[v];
}

}  // namespace

namespace {

FormatRow stand_in(ImageFormat format, ProbeFn probe, DecodeFn decode) {
  FormatRow row = format_row(format);
  row.probe = probe;
  row.decode = decode;
  row.open_animation = nullptr;
  return row;
}

}  // namespace

// row_ is declared before previous_, so it is complete before the exchange publishes its address.
// A value out of range stops in format_row, before it can index overrides.
ScopedFormatOverride::ScopedFormatOverride(ImageFormat format, ProbeFn probe, DecodeFn decode)
    : row_(stand_in(format, probe, decode)), previous_(overrides[size_t(format)].exchange(&row_)) {}

// With no outer guard previous_ is null, which brings the static row back.
ScopedFormatOverride::~ScopedFormatOverride() { overrides[size_t(row_.format)].store(previous_); }

// While a guard is in force the reference points into that guard, so don't keep it past the
// guard's life.
const FormatRow& format_row(ImageFormat format) {
  const FormatRow* row = find_row(format);
  if (!row) fatal("format_row: not a format 0..38");
  return *row;
}

// Unlike format_row, an unknown format is an ordinary error here, as is a row without a decoder,
// such as kSystemDecodedRow.
Result<DecodedImage, ImageError> run_format_decoder(ImageFormat format, std::span<const uint8_t> bytes,
                                                    const DecodeCall& call) {
  const FormatRow* row = find_row(format);
  if (!row || !row->decode) return Err(image_error(ImageMsg::DecodeUnsupportedFormat));
  return row->decode(bytes, call);
}

Result<StoredSize, ImageError> run_format_probe(ImageFormat format, std::span<const uint8_t> bytes,
                                                uint64_t page_index) {
  const FormatRow* row = find_row(format);
  if (!row || !row->probe) return Err(image_error(ImageMsg::DecodeUnsupportedFormat));
  return row->probe(bytes, page_index);
}

}  // namespace velk::image
