#include "image/decode/icc.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include "image/decode/bmp.h"
#include "image/decode/bpg_header.h"
#include "image/decode/probe.h"
#include "image/decode/psd_resources.h"
#include "image/decode/tiff_ifd.h"
#include "image/exif_orientation.h"
#include "kit/core/byte_reader.h"
#include "native/jxr_bridge.h"

namespace velk::image {
namespace {

using Bytes = std::vector<uint8_t>;
using Span = std::span<const uint8_t>;

Bytes copy_of(Span s) { return Bytes(s.begin(), s.end()); }

bool same(Span s, size_t at, std::string_view tag) {
  if (at > s.size() || s.size() - at < tag.size()) return false;
  return std::equal(tag.begin(), tag.end(), s.begin() + at, [](char c, uint8_t b) { return uint8_t(c) == b; });
}

// JPEG: the APP2 "ICC_PROFILE" chunks in sequence-number order (a stable
// sort, so repeated numbers keep their file order), each less its two-byte
// chunk header.
std::optional<Bytes> jpeg_icc(Span file) {
  std::vector<Span> chunks;
  for (Span payload : jpeg_find_segments(file, kJpegApp2, kJpegIccId))
    if (payload.size() >= 3) chunks.push_back(payload);
  if (chunks.empty()) return std::nullopt;
  std::stable_sort(chunks.begin(), chunks.end(), [](Span a, Span b) { return a[0] < b[0]; });
  Bytes profile;
  for (Span c : chunks) profile.insert(profile.end(), c.begin() + 2, c.end());
  return profile;
}

// One PNG chunk as the walk sees it.
struct PngChunk {
  std::string_view type;
  Span data;
};

// Calls `visit` with each chunk from offset 8 until it returns false, the
// file ends, a chunk's data runs past the end, or IEND.
template <class Visit>
void walk_png_chunks(Span file, Visit&& visit) {
  if (file.size() < 16) return;
  ByteReader r(file);
  r.seek(8);
  while (r.remaining() >= 8) {
    const uint32_t length = r.u32be();
    const auto type = r.take(4);
    const auto data = r.take(length);
    if (!r) return;
    const std::string_view name(reinterpret_cast<const char*>(type->data()), 4);
    if (name == "IEND") return;
    if (!visit(PngChunk{name, *data})) return;
    if (!r.skip(std::min<size_t>(4, r.remaining()))) return;  // CRC, not checked
  }
}

// The transfer characteristics of the first cICP chunk.
std::optional<uint8_t> png_cicp_transfer(Span file) {
  std::optional<uint8_t> transfer;
  walk_png_chunks(file, [&](const PngChunk& c) {
    if (c.type != "cICP") return true;
    if (c.data.size() >= 4) transfer = c.data[1];
    return false;
  });
  return transfer;
}

// A whole zlib stream, or none when it is damaged, cut short or inflates past
// the profile limit.
std::optional<Bytes> inflate_zlib(Span in, size_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  Bytes out;
  std::array<uint8_t, 65536> buffer;
  constexpr size_t kInputStep = 32768;
  size_t fed = 0;
  int rc = Z_OK;
  bool failed = false;
  while (rc != Z_STREAM_END && !failed) {
    if (z.avail_in == 0) {
      if (fed == in.size()) break;  // cut short
      const size_t n = std::min(kInputStep, in.size() - fed);
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = buffer.size() - z.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) failed = true;
    else if (produced > limit - out.size()) failed = true;
    else out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  }
  inflateEnd(&z);
  if (failed || rc != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<Bytes> png_icc(Span file) {
  // PQ and HLG images are described by their cICP chunk instead.
  const auto transfer = png_cicp_transfer(file);
  if (transfer && (*transfer == 16 || *transfer == 18)) return std::nullopt;
  std::optional<Span> iccp;
  walk_png_chunks(file, [&](const PngChunk& c) {
    if (c.type != "iCCP") return true;
    iccp = c.data;
    return false;
  });
  if (!iccp) return std::nullopt;
  const auto name_end = std::find(iccp->begin(), iccp->end(), uint8_t(0));
  if (name_end == iccp->end() || iccp->end() - name_end < 2) return std::nullopt;  // name, NUL, method byte
  const size_t compressed_at = size_t(name_end - iccp->begin()) + 2;
  return inflate_zlib(iccp->subspan(compressed_at), kMaxInflatedIccProfile);
}

// WebP: the data of the first RIFF "ICCP" chunk.
std::optional<Bytes> webp_icc(Span file) {
  if (file.size() < 20) return std::nullopt;
  ByteReader r(file);
  r.seek(12);
  while (r.remaining() >= 8) {
    const auto fourcc = r.take(4);
    const uint32_t size = r.u32le();
    const auto data = r.take(size);
    if (!r) return std::nullopt;
    if (same(*fourcc, 0, "ICCP")) return copy_of(*data);
    if (size % 2 == 1 && !r.skip(std::min<size_t>(1, r.remaining()))) return std::nullopt;
  }
  return std::nullopt;
}

// BMP: the embedded JPEG or PNG stream's profile, or the version-5 header's
// embedded profile (little-endian fields).
std::optional<Bytes> bmp_icc(Span file) {
  const auto header = parse_bmp_header(file);
  if (!header) return std::nullopt;
  if (header->compression == BmpCompression::Jpeg || header->compression == BmpCompression::Png) {
    const auto inner = bmp_embedded_stream(file, *header);
    if (!inner) return std::nullopt;
    // Only a JPEG or PNG stream is searched: the bytes must say so, or a
    // bitmap pointing at itself would be searched again and again.
    const ImageFormat f = detect_image_format(*inner);
    if (f == ImageFormat::Jpeg) return jpeg_icc(*inner);
    if (f == ImageFormat::Png) return png_icc(*inner);
    return std::nullopt;
  }

  const uint32_t dib_size = load_u32le(file, 14);
  constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
  ByteReader v5(file);
  v5.seek(70);
  const uint32_t color_space = v5.u32le();
  v5.seek(126);
  const uint32_t profile_offset = v5.u32le();
  const uint32_t profile_size = v5.u32le();
  if (!v5 || dib_size < 124 || color_space != kEmbeddedProfile || profile_size == 0) return std::nullopt;
  const uint64_t start = 14 + uint64_t(profile_offset);
  if (start > file.size() || file.size() - start < profile_size) return std::nullopt;
  return copy_of(file.subspan(size_t(start), profile_size));
}

std::optional<Bytes> psd_icc(Span file) {
  const auto resources = psd_image_resources(file);
  if (!resources) return std::nullopt;
  const auto profile = psd_find_resource(*resources, psd_resource::kIccProfile);
  if (!profile) return std::nullopt;
  return copy_of(*profile);
}

std::optional<Bytes> bpg_icc(Span file) {
  const auto profile = bpg_find_extension(file, kBpgExtensionIcc);
  if (!profile) return std::nullopt;
  return copy_of(*profile);
}

}  // namespace

std::optional<Bytes> read_tiff_icc_profile(Span file, uint64_t directory_index) {
  const auto layout = tiff_layout(file);
  if (!layout) return std::nullopt;
  const auto chain = tiff_ifd_offsets(*layout);
  if (directory_index >= chain.size()) return std::nullopt;
  std::optional<TiffEntry> found;
  tiff_visit_ifd(*layout, chain[size_t(directory_index)], [&](const TiffEntry& e) {
    if (e.tag != kTiffIccProfileTag) return true;
    found = e;
    return false;
  });
  if (!found) return std::nullopt;
  const uint64_t size = file.size();
  if (found->value_offset > size || size - found->value_offset < found->count) return std::nullopt;
  return copy_of(file.subspan(size_t(found->value_offset), size_t(found->count)));
}

// The colour context jxrlib reports: its size first, then the bytes.
static std::optional<Bytes> jxr_icc(Span file) {
  uint32_t size = 0;
  if (jxr_get_color_context(file.data(), file.size(), nullptr, &size) != 0 || size == 0) return std::nullopt;
  Bytes profile(size, 0);
  uint32_t got = size;
  if (jxr_get_color_context(file.data(), file.size(), profile.data(), &got) != 0) return std::nullopt;
  profile.resize(std::min(got, size));
  return profile;
}

std::optional<Bytes> extract_icc_profile(Span file, const DecodeOptions& options) {
  auto format = detect_with_extension(file, decode_extension(options));
  if (!format) return std::nullopt;
  switch (*format) {
    case ImageFormat::Jpeg: return jpeg_icc(file);
    case ImageFormat::Png: return png_icc(file);
    case ImageFormat::WebP: return webp_icc(file);
    case ImageFormat::Bmp: return bmp_icc(file);
    case ImageFormat::Tiff: return read_tiff_icc_profile(file, options.page.value_or(0));
    case ImageFormat::Psd: return psd_icc(file);
    case ImageFormat::Bpg: return bpg_icc(file);
    case ImageFormat::JpegXr: return jxr_icc(file);
    // AVIF and HEIC keep theirs in the HEIF container's colr property: not
    // read until that container is.
    default: return std::nullopt;
  }
}

}  // namespace velk::image
