#include "image/decode/registry.h"

#include "image/messages.h"
#include "kit/core/fatal.h"

namespace velk::image {
namespace {

using F = ImageFormat;

// The formats whose decoders check sizes themselves.
constexpr bool checks_own_size(F f) {
  return f == F::Jpeg || f == F::Png || f == F::Bmp || f == F::Qoi || f == F::Pnm || f == F::Pcx ||
         f == F::Tiff || f == F::Psd || f == F::Jpeg2000 || f == F::Tga;
}

constexpr std::array<FormatRow, kImageFormatCount> make_rows() {
  std::array<FormatRow, kImageFormatCount> rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto f = static_cast<F>(i);
    rows[i] = FormatRow{f, checks_own_size(f), nullptr, nullptr};
  }
  // Decoders fill their rows here as they are built, e.g.
  //   rows[size_t(F::Bmp)].probe = probe_bmp; rows[size_t(F::Bmp)].decode = decode_bmp;
  return rows;
}

constexpr std::array<FormatRow, kImageFormatCount> kRows = make_rows();

const FormatRow* find_row(ImageFormat format) {
  const auto v = static_cast<size_t>(format);
  return v < kRows.size() ? &kRows[v] : nullptr;
}

}  // namespace

const FormatRow& format_row(ImageFormat format) {
  const FormatRow* row = find_row(format);
  if (!row) fatal("format_row: not a format 0..38");
  return *row;
}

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
