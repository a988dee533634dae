#include "image/decode/registry.h"

#include "image/decode/bmp.h"
#include "image/decode/ico.h"
#include "image/decode/pcx.h"
#include "image/decode/pnm.h"
#include "image/decode/radiance_hdr.h"
#include "image/decode/sgi.h"
#include "image/decode/tga.h"
#include "image/decode/qoi.h"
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
  const auto set = [&rows](F f, ProbeFn probe, DecodeFn decode) {
    rows[size_t(f)].probe = probe;
    rows[size_t(f)].decode = decode;
  };
  set(F::Bmp, probe_bmp, decode_bmp);
  set(F::Ico, probe_ico_size, decode_ico);
  set(F::Qoi, probe_qoi, decode_qoi);
  set(F::Pnm, probe_pnm, decode_pnm);
  set(F::Pfm, probe_pfm, decode_pfm);
  set(F::Pcx, probe_pcx, decode_pcx);
  set(F::Tga, probe_tga, decode_tga);
  set(F::Sgi, probe_sgi, decode_sgi);
  set(F::RadianceHdr, probe_radiance, decode_radiance);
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
