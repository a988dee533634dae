/*
 * Reports two things from a file's raw bytes: which kind of HDR it carries, if any, and how its
 * animation plays. The HDR functions either search for marker text or read the format's own
 * fields, and translate the answer to HdrKind. The animation functions walk the container, add up
 * frames and played time, and return nothing for fewer than two frames. A missing play count
 * stands for endless looping. Damage found partway through an animation usually ends the walk and
 * keeps the frames counted so far.
 */
#include "image/decode/info_facts.h"

#include <algorithm>
#include <string_view>

#include "image/decode/heif_meta.h"
#include "image/decode/heif_movie.h"
#include "image/decode/heif_sequence.h"
#include "image/decode/internal/png_chunks.h"
#include "image/decode/internal/riff_chunks.h"
#include "image/decode/jxl.h"
#include "image/decode/jxr.h"
#include "image/decode/png.h"
#include "image/decode/tiff_ifd.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

constexpr std::string_view kAdobeGainMap = "ns.adobe.com/hdr-gain-map/";
constexpr std::string_view kIsoGainMap = "urn:iso:std:iso:ts:21496:-1";
constexpr std::string_view kAppleGainMap = "urn:com:apple:photo:2020:aux:hdrgainmap";
constexpr std::string_view kGainMapItem = "Item:Semantic=\"GainMap\"";

// Where `text` first occurs at or after `from`, or npos.
size_t find_text(std::span<const uint8_t> bytes, std::string_view text, size_t from = 0) {
  if (from > bytes.size()) return std::string_view::npos;
  // Comparing as uint8_t keeps the match independent of whether char is signed.
  const auto it = std::search(bytes.begin() + from, bytes.end(), text.begin(), text.end(),
                              [](uint8_t a, char b) { return a == uint8_t(b); });
  return it == bytes.end() ? std::string_view::npos : size_t(it - bytes.begin());
}
bool contains(std::span<const uint8_t> bytes, std::string_view text) {
  return find_text(bytes, text) != std::string_view::npos;
}

std::optional<HdrKind> transfer_kind(uint32_t transfer) {
  // These are the code points for transfer characteristics shared by PNG's cICP chunk and HEIF
  // colour information, so both callers use this mapping.
  if (transfer == 16) return HdrKind::Pq;
  if (transfer == 18) return HdrKind::Hlg;
  return std::nullopt;
}

// Short frame delays play as 100 ms, as browsers do.
uint64_t played_delay(uint64_t ms) { return ms < 20 ? 100 : ms; }

std::optional<AnimationFigures> qualifying(std::optional<AnimationFigures> a) {
  // A single frame is a still picture, even in a file that declares an animation.
  if (!a || a->frames < 2) return std::nullopt;
  return a;
}

// The payload of the first top-level "meta" box; none when there is none or
// the walk meets a damaged box first.
std::optional<std::span<const uint8_t>> first_meta_payload(std::span<const uint8_t> file) {
  ByteReader r(file);
  while (r.remaining() >= 8) {
    const size_t start = r.position();
    uint64_t size = r.u32be();
    const auto type = *r.take(4);
    size_t header = 8;
    // A 32-bit size of 1 means that a 64-bit size follows the type, and 0 means that the box runs
    // to the end of the file.
    if (size == 1) {
      if (r.remaining() < 8) return std::nullopt;
      size = r.u64be();
      header = 16;
    } else if (size == 0) {
      size = file.size() - start;
    }
    // A size smaller than its own header would make the payload length wrap below, and a size of 0
    // from the 64-bit field would stop the walk from advancing.
    if (size < header) return std::nullopt;
    // A box that claims more than the file holds is clipped. The test that follows rejects a
    // 64-bit size whose sum with start wraps, before end is used.
    const uint64_t end = std::min<uint64_t>(uint64_t(start) + size, file.size());
    if (uint64_t(start) + size < uint64_t(start)) return std::nullopt;
    if (has_at(type, 0, "meta")) return file.subspan(start + header, size_t(end) - start - header);
    if (!r.seek(size_t(end))) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<HdrKind> jpeg_hdr_kind(std::span<const uint8_t> file) {
  // The whole file is searched as text, without parsing JPEG segments. Several markers can occur
  // together, so the order decides: with Adobe's namespace present, the GainMap item wins, then
  // the ISO marker, then Apple's, and Adobe's own kind is the fallback.
  if (contains(file, kAdobeGainMap)) {
    if (contains(file, kGainMapItem)) return HdrKind::UltraHdr;
    if (contains(file, kIsoGainMap)) return HdrKind::IsoGainMap;
    if (contains(file, kAppleGainMap)) return HdrKind::AppleGainMap;
    return HdrKind::AdobeGainMap;
  }
  if (contains(file, kIsoGainMap)) return HdrKind::IsoGainMap;
  if (contains(file, kAppleGainMap)) return HdrKind::AppleGainMap;
  return std::nullopt;
}

std::optional<HdrKind> png_hdr_kind(std::span<const uint8_t> file) {
  const auto cicp = png_find_cicp(file);
  return cicp ? transfer_kind(cicp->transfer) : std::nullopt;
}

std::optional<HdrKind> heif_hdr_kind(std::span<const uint8_t> file) {
  const auto meta = first_meta_payload(file);
  if (!meta) return std::nullopt;
  // An item type is written inside an infe box, so tmap counts only when it appears after the
  // first infe. A gain map takes precedence over the transfer function: a PQ picture with a tmap
  // item is reported as IsoGainMap.
  const size_t infe = find_text(*meta, "infe");
  if (infe != std::string_view::npos && find_text(*meta, "tmap", infe) != std::string_view::npos)
    return HdrKind::IsoGainMap;
  if (contains(*meta, kAppleGainMap)) return HdrKind::AppleGainMap;
  const auto transfer = heif_transfer_characteristics(file);
  return transfer ? transfer_kind(*transfer) : std::nullopt;
}

std::optional<HdrKind> jxl_hdr_kind(std::span<const uint8_t> file) {
  auto decoder = open_jxl_decoder(file);
  if (!decoder) return std::nullopt;
  const auto signal = jxl_hdr_signal(**decoder);
  if (!signal) return std::nullopt;
  return signal->transfer == HdrTransfer::Pq ? HdrKind::Pq : HdrKind::Hlg;
}

std::optional<HdrKind> tiff_hdr_kind(std::span<const uint8_t> file) {
  // Only the first page is examined, so an HDR page later in the file does not count.
  const auto page = tiff_open_page(file, 0);
  if (!page) return std::nullopt;
  const TiffEntry* photometric = page->find(tiff_tag::kPhotometric);
  if (!photometric) return std::nullopt;
  const auto values = tiff_entry_values(page->layout, *photometric);
  if (values.empty()) return std::nullopt;
  if (values.front() == 32844 || values.front() == 32845) return HdrKind::Linear;
  return std::nullopt;
}

std::optional<HdrKind> jxr_hdr_kind(std::span<const uint8_t> file) {
  JxrInfo info{};
  if (jxr_get_info(file.data(), file.size(), &info) != 0) return std::nullopt;
  const auto layout = jxr_sample_layout(info);
  if (!layout) return std::nullopt;
  // RGBE shares an exponent between its channels, so it is linear HDR whatever its sample type.
  // Otherwise only floating-point and fixed-point samples qualify.
  if (layout->kind == JxrSampleLayout::Kind::Rgbe) return HdrKind::Linear;
  switch (layout->type) {
    case JxrSampleType::Half:
    case JxrSampleType::Float:
    case JxrSampleType::Fixed16:
    case JxrSampleType::Fixed32: return HdrKind::Linear;
    default: return std::nullopt;
  }
}

// The bytes are ignored: the answer is the same for any file passed here, and the parameter keeps
// the signature in line with the other functions.
std::optional<HdrKind> linear_hdr_kind(std::span<const uint8_t>) { return HdrKind::Linear; }

std::optional<AnimationFigures> apng_animation_figures(std::span<const uint8_t> file) {
  if (file.size() < 12) return std::nullopt;
  std::optional<AnimationFigures> a;
  detail::PngChunks chunks(file);
  while (const auto c = chunks.next()) {
    // A chunk cut off by the end of the file stops the walk. Past this test data has the full
    // declared length, so the length checks below also protect the loads.
    if (c->is("IEND") || c->data.size() != c->length) break;
    if (c->is("acTL")) {
      if (c->length < 8) break;
      const uint32_t plays = load_u32be(c->data, 4);
      // Frames are counted from the fcTL chunks, not taken from the number that acTL declares. An
      // fcTL before any acTL means the file is not treated as animated.
      a = AnimationFigures{plays == 0 ? std::nullopt : std::optional<uint32_t>(plays), 0, 0};
    } else if (c->is("fcTL")) {
      if (!a) return std::nullopt;
      if (c->length < 24) break;
      const uint64_t num = load_u16be(c->data, 20);
      uint64_t den = load_u16be(c->data, 22);
      // The delay is num / den seconds, and PNG defines a zero denominator as 100. So 1/30 gives
      // 33 ms, while 1/0 gives 10 ms, which plays as 100.
      if (den == 0) den = 100;
      a->frames += 1;
      a->total_ms += played_delay(num * 1000 / den);
    }
  }
  return qualifying(a);
}

std::optional<AnimationFigures> gif_animation_figures(std::span<const uint8_t> file) {
  ByteReader r(file);
  if (!r.skip(13)) return std::nullopt;
  const uint8_t flags = file[10];
  // The low three bits give the colour table's size: 7 means 2 << 7 = 256 colours, or 768 bytes.
  if (flags & 0x80) r.skip(3 * (size_t(2) << (flags & 7)));
  // A GIF without a loop extension plays once.
  AnimationFigures a{1, 0, 0};
  uint64_t delay = 0;
  // Skips data sub-blocks up to and including the terminator.
  const auto skip_sub_blocks = [&r] {
    while (r) {
      const uint8_t n = r.u8();
      if (!r || n == 0) return;
      r.skip(n);
    }
  };
  while (r) {
    const uint8_t block = r.u8();
    if (!r) break;
    if (block == 0x2C) {
      r.skip(8);
      const uint8_t local = r.u8();
      if (local & 0x80) r.skip(3 * (size_t(2) << (local & 7)));
      r.skip(1);  // LZW minimum code size
      skip_sub_blocks();
      // An image whose data is cut short is not counted.
      if (!r) break;
      a.frames += 1;
      a.total_ms += played_delay(delay);
      // A control extension's delay applies to the next image only. An image without one has delay
      // 0 and plays for 100 ms.
      delay = 0;
    } else if (block == 0x21) {
      const uint8_t label = r.u8();
      const uint8_t size = r.u8();
      const auto body = r.take(size);
      if (!body) break;
      // GIF delays are in hundredths of a second: 5 becomes 50 ms.
      if (label == 0xF9 && size >= 4) delay = uint64_t(load_u16le(*body, 1)) * 10;
      if (label == 0xFF && size == 11 && has_at(*body, 0, "NETSCAPE2.0")) {
        const size_t at = r.position();
        // The loop sub-block is 3, 1 and a 16-bit count. It is read from the file without moving
        // the reader, so that skip_sub_blocks still starts on a length byte.
        if (at + 4 <= file.size() && file[at] == 3 && file[at + 1] == 1) {
          const uint16_t count = load_u16le(file, at + 2);
          a.plays = count == 0 ? std::nullopt : std::optional<uint32_t>(count);
        }
      }
      skip_sub_blocks();
    } else {
      break;
    }
  }
  return qualifying(a);
}

std::optional<AnimationFigures> webp_animation_figures(std::span<const uint8_t> file) {
  if (file.size() < 20) return std::nullopt;
  std::optional<AnimationFigures> a;
  detail::RiffChunks chunks(file);
  while (const auto c = chunks.next()) {
    if (c->is("ANIM")) {
      if (c->data.size() < 6) break;
      const uint16_t loops = load_u16le(c->data, 4);
      a = AnimationFigures{loops == 0 ? std::nullopt : std::optional<uint32_t>(loops), 0, 0};
    } else if (c->is("ANMF")) {
      if (!a) return std::nullopt;
      if (c->data.size() < 15) break;
      // The duration is a 24-bit little-endian number of milliseconds after four 3-byte fields for
      // position and size.
      const uint32_t duration = uint32_t(c->data[12]) | uint32_t(c->data[13]) << 8 | uint32_t(c->data[14]) << 16;
      a->frames += 1;
      a->total_ms += played_delay(duration);
    }
  }
  return qualifying(a);
}

std::optional<AnimationFigures> heif_animation_figures(std::span<const uint8_t> file) {
  if (!is_heif_sequence(file)) return std::nullopt;
  const auto movie = read_movie_tracks(file);
  if (!movie || movie->picture.samples.size() < 2) return std::nullopt;
  // The loop count comes from the movie as it stands, and the sample count is already known to be
  // at least two, so qualifying is not needed.
  AnimationFigures a{movie->loop_count, movie->picture.samples.size(), 0};
  for (const MovieSample& s : movie->picture.samples) a.total_ms += played_delay(s.duration_ms);
  return a;
}

}  // namespace velk::image
