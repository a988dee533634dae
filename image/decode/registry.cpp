#include "image/decode/registry.h"

#include <atomic>

#include "image/decode/ilbm.h"
#include "image/decode/jxr.h"
#include "image/decode/jpeg.h"
#include "image/decode/bmp.h"
#include "image/decode/camera_raw.h"
#include "image/decode/dds.h"
#include "image/decode/gif.h"
#include "image/decode/ico.h"
#include "image/decode/j2k.h"
#include "image/decode/jpeg.h"
#include "image/decode/jxl.h"
#include "image/decode/metafile.h"
#include "image/decode/pcx.h"
#include "image/decode/png.h"
#include "image/decode/pnm.h"
#include "image/decode/probe.h"
#include "image/decode/radiance_hdr.h"
#include "image/decode/sgi.h"
#include "image/decode/svg.h"
#include "image/decode/tga.h"
#include "image/decode/texture_decode.h"
#include "image/decode/tiff_decode.h"
#include "image/decode/qoi.h"
#include "image/decode/x11.h"
#include "image/decode/webp.h"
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
    rows[i] = FormatRow{f, checks_own_size(f), nullptr, nullptr, nullptr, RegionRoute::None};
  }
  const auto set = [&rows](F f, ProbeFn probe, DecodeFn decode) {
    rows[size_t(f)].probe = probe;
    rows[size_t(f)].decode = decode;
  };
  const auto region = [&rows](F f, RegionRoute route) { rows[size_t(f)].region = route; };
  const auto animate = [&rows](F f, OpenAnimationFn open) { rows[size_t(f)].open_animation = open; };
  // A row whose probe or decoder comes on its own.
  const auto set_probe = [&rows](F f, ProbeFn probe) { rows[size_t(f)].probe = probe; };
  [[maybe_unused]] const auto set_decode = [&rows](F f, DecodeFn decode) { rows[size_t(f)].decode = decode; };
  set_probe(F::Gif, probe_gif_screen);
  set(F::Tiff, probe_tiff_size, decode_tiff);
  set_probe(F::Psd, probe_psd);
  set(F::Dds, probe_dds, decode_dds);
  for (F f : {F::Ktx, F::Ktx2, F::Pvr, F::Astc}) set(f, probe_texture, decode_texture);
  set_probe(F::OpenExr, probe_exr);
  set_probe(F::Bpg, probe_bpg);
  set_probe(F::PhotoCd, probe_photo_cd);
  set_probe(F::Dpx, probe_film_scan);
  set_probe(F::Cineon, probe_film_scan);
  set(F::Jpeg, probe_jpeg, decode_jpeg);
  set(F::Bmp, probe_bmp, decode_bmp);
  set(F::Ico, probe_ico_size, decode_ico);
  set(F::Qoi, probe_qoi, decode_qoi);
  set(F::Pnm, probe_pnm, decode_pnm);
  set(F::Pfm, probe_pfm, decode_pfm);
  set(F::Pcx, probe_pcx, decode_pcx);
  set(F::Tga, probe_tga, decode_tga);
  set(F::Sgi, probe_sgi, decode_sgi);
  set(F::RadianceHdr, probe_radiance, decode_radiance);
  set(F::Xbm, probe_xbm, decode_xbm);
  set(F::Xpm, probe_xpm, decode_xpm);
  set(F::IffIlbm, probe_ilbm, decode_ilbm);
  set(F::MacPaint, probe_macpaint, decode_macpaint);
  set(F::Svg, probe_svg, decode_svg);
  set(F::Wmf, probe_metafile, decode_metafile);
  set(F::Emf, probe_metafile, decode_metafile);
  set(F::JpegXr, probe_jxr, decode_jxr);
  set(F::Png, probe_png, decode_png);
  set_decode(F::Gif, decode_gif);
  animate(F::Png, open_apng_source);
  animate(F::Gif, open_gif_source);
  set(F::WebP, probe_webp, decode_webp);
  rows[size_t(F::WebP)].open_animation = open_webp_frames;
  set(F::Jpeg2000, probe_jpeg2000, decode_jpeg2000);
  set(F::JpegXl, probe_jxl, decode_jxl);
  set_probe(F::CameraRaw, probe_camera_raw);
  set_decode(F::CameraRaw, decode_camera_raw);
  rows[size_t(F::JpegXl)].open_animation = open_jxl_frames;
  region(F::Jpeg, RegionRoute::Jpeg);
  region(F::Png, RegionRoute::Canvas);
  region(F::Bmp, RegionRoute::Canvas);
  region(F::Qoi, RegionRoute::Canvas);
  region(F::Pnm, RegionRoute::Canvas);
  region(F::Pcx, RegionRoute::Canvas);
  region(F::Tiff, RegionRoute::Tiff);
  region(F::Psd, RegionRoute::Canvas);
  region(F::Jpeg2000, RegionRoute::Jpeg2000);
  region(F::Tga, RegionRoute::Canvas);
  region(F::Svg, RegionRoute::Svg);
  region(F::Wmf, RegionRoute::Metafile);
  region(F::Emf, RegionRoute::Metafile);
  return rows;
}

constexpr std::array<FormatRow, kImageFormatCount> kRows = make_rows();

std::array<std::atomic<const FormatRow*>, kImageFormatCount> overrides{};

const FormatRow* find_row(ImageFormat format) {
  const auto v = static_cast<size_t>(format);
  if (v >= kRows.size()) return nullptr;
  const FormatRow* o = overrides[v].load(std::memory_order_acquire);
  return o ? o : &kRows[v];
}

}  // namespace

ScopedFormatOverride::ScopedFormatOverride(ImageFormat format, ProbeFn probe, DecodeFn decode)
    : row_{format, format_row(format).checks_own_size, probe, decode, nullptr, format_row(format).region},
      previous_(overrides[size_t(format)].exchange(&row_)) {}

ScopedFormatOverride::~ScopedFormatOverride() { overrides[size_t(row_.format)].store(previous_); }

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
