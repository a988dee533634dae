// Gain-map metadata: the MPF index in APP2, the hdrgm XMP of the secondary
// image (searched as text, not parsed as XML) and its decoded picture.
#include "image/decode/gainmap.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "image/decode/internal/turbojpeg.h"
#include "image/decode/jpeg_segments.h"
#include "image/image_size.h"
#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace gainmap_detail {

// Locates the gain-map JPEG stored inside a larger JPEG, reads its parameters from XMP text and
// decodes its picture. parse_gain_map_xmp drives the chain: the MPF index yields a byte range, the
// first XMP packet in that range yields the prefix bound to the namespace, and the property
// readers look names up under that prefix. Parameters start at the GainMapParams defaults and are
// checked together before the decoder starts. The text helpers return views, not copies, so the
// bytes they search must outlive the results.
constexpr std::string_view kGainMapNamespace = "http://ns.adobe.com/hdr-gain-map/1.0/";
constexpr uint16_t kMpEntryTag = 0xB002;

// Length of the Unicode White_Space character that starts at i (0: none).
size_t space_at(std::string_view s, size_t i) {
  // Reads past the end give 0, which matches no continuation byte, so a sequence cut off by the
  // end of the text does not count as a space.
  const auto b = [&](size_t k) { return i + k < s.size() ? uint8_t(s[i + k]) : 0; };
  const uint8_t c = b(0);
  if ((c >= 9 && c <= 13) || c == 32) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF))
    return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// Length of the White_Space character that ends just before `end` (0: none).
size_t space_before(std::string_view s, size_t end) {
  // UTF-8 cannot be stepped backwards directly, so each start up to three bytes back is tried, and
  // the character found there must end exactly at `end`. For C2 A0, length 1 sees A0 alone and
  // fails, then length 2 matches.
  for (size_t len = 1; len <= 3 && len <= end; ++len)
    if (space_at(s, end - len) == len) return len;
  return 0;
}

std::string_view trim_end(std::string_view s) {
  while (size_t n = space_before(s, s.size())) s.remove_suffix(n);
  return s;
}

std::string_view trim(std::string_view s) {
  while (size_t n = space_at(s, 0)) s.remove_prefix(n);
  return trim_end(s);
}

bool has_space(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (space_at(s, i)) return true;
  return false;
}

// A decimal number with optional sign, point and exponent, and nothing else.
// Magnitudes beyond float become infinity, which the checks then refuse.
std::optional<float> parse_number(std::string_view s) {
  // from_chars accepts a leading minus but no plus, so the plus is removed here. A second sign is
  // refused, otherwise "+-1" would read as -1.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // Trailing text makes the whole number invalid: "1.5x" gives nullopt, not 1.5. Callers therefore
  // trim white space first.
  if (end != s.data() + s.size()) return std::nullopt;
  // On this error from_chars leaves v untouched, so the result is rebuilt from the text: "1e-400"
  // becomes 0 and "-1e400" becomes minus infinity.
  if (ec == std::errc::result_out_of_range) {
    const bool tiny = s.find("e-") != std::string_view::npos || s.find("E-") != std::string_view::npos;
    const bool negative = s.front() == '-';
    if (tiny) return negative ? -0.0f : 0.0f;
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  // Converting a double beyond float's range is undefined in C++, so a value such as 1e39 is
  // mapped to infinity before the cast.
  if (std::fabs(v) > double(std::numeric_limits<float>::max()))
    return v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return float(v);
}

// The first APP1 XMP packet of a JPEG, as UTF-8 text.
std::optional<std::string_view> first_xmp(std::span<const uint8_t> jpeg) {
  // Only the first matching segment is considered; if it is not valid UTF-8, no later one is
  // tried.
  const auto segments = jpeg_find_segments(jpeg, kJpegApp1, kJpegXmpId);
  if (segments.empty()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(segments[0].data()), segments[0].size());
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// One value for each channel: none keeps the default, three or more give
// red, green and blue, one or two give the first to all.
void read_channels(std::string_view xmp, std::string_view prefix, std::string_view name, std::array<float, 3>& out) {
  // xmp_property_floats never returns an empty vector, so index 0 exists whenever there is a
  // value. A property that is absent or unreadable leaves `out` as the caller set it.
  const auto values = xmp_property_floats(xmp, prefix, name);
  if (!values) return;
  if (values->size() >= 3)
    out = {(*values)[0], (*values)[1], (*values)[2]};
  else
    out = {(*values)[0], (*values)[0], (*values)[0]};
}

void read_single(std::string_view xmp, std::string_view prefix, std::string_view name, float& out) {
  if (const auto values = xmp_property_floats(xmp, prefix, name)) out = values->front();
}

// Guards the arithmetic done later with these values. Gamma is used as 1 / gamma and so must be
// positive, and the capacity range is a divisor and so must not be empty. The limit of 16 on the
// log2 gains keeps a gain between 1/65536 and 65536. Infinities and NaN that parse_number lets
// through are refused here.
bool params_valid(const GainMapParams& p) {
  for (int c = 0; c < 3; ++c) {
    const float values[] = {p.gain_map_min[c], p.gain_map_max[c], p.gamma[c], p.offset_sdr[c], p.offset_hdr[c]};
    for (float v : values)
      if (!std::isfinite(v)) return false;
    if (!(p.gamma[c] > 0) || std::fabs(p.gain_map_min[c]) > 16 || std::fabs(p.gain_map_max[c]) > 16 ||
        p.gain_map_max[c] < p.gain_map_min[c] || p.offset_sdr[c] < 0 || p.offset_hdr[c] < 0)
      return false;
  }
  return std::isfinite(p.hdr_capacity_min) && std::isfinite(p.hdr_capacity_max) && p.hdr_capacity_min >= 0 &&
         p.hdr_capacity_max > p.hdr_capacity_min;
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace gainmap_detail

std::optional<ByteInterval> find_mpf_gain_map(std::span<const uint8_t> file) {
  const auto segments = jpeg_find_segments(file, kJpegApp2, kJpegMpfId);
  if (segments.empty()) return std::nullopt;
  const std::span<const uint8_t> block = segments[0];
  // MPF offsets count from the byte-order mark at the start of this block, so its position in the
  // file is needed to turn them into file offsets. The subtraction relies on the segment being a
  // view into `file`.
  const uint64_t block_pos = uint64_t(block.data() - file.data());
  if (block.size() < 2) return std::nullopt;
  bool big_endian = false;
  if (block[0] == 'M' && block[1] == 'M')
    big_endian = true;
  else if (!(block[0] == 'I' && block[1] == 'I'))
    return std::nullopt;
  if (block.size() < 8) return std::nullopt;
  ByteReader r(block);
  const auto u16_at = [&](uint64_t at) { return r.seek(size_t(at)) ? r.u16(big_endian) : 0; };
  const auto u32_at = [&](uint64_t at) { return r.seek(size_t(at)) ? r.u32(big_endian) : 0; };
  // Written as a subtraction after the first comparison so that `at + len` is never formed and
  // cannot wrap.
  const auto inside = [&](uint64_t at, uint64_t len) { return at <= block.size() && block.size() - at >= len; };

  const uint64_t ifd = u32_at(4);
  if (!inside(ifd, 2)) return std::nullopt;
  const uint16_t entry_count = u16_at(ifd);
  std::optional<std::pair<uint32_t, uint32_t>> mp_entry;  // list size, list offset
  for (uint32_t i = 0; i < entry_count && !mp_entry; ++i) {
    // Directory entries follow the two-byte count and take 12 bytes each: tag, type, a count at +4
    // and a value or offset at +8. Positions are 64-bit so that large offsets from the file cannot
    // wrap.
    const uint64_t e = ifd + 2 + uint64_t(12) * i;
    if (!inside(e, 12)) break;
    if (u16_at(e) == gainmap_detail::kMpEntryTag) mp_entry = std::pair{u32_at(e + 4), u32_at(e + 8)};
  }
  if (!mp_entry) return std::nullopt;
  // Each image record takes 16 bytes, so a list of 32 bytes describes two images.
  const uint64_t images = mp_entry->first / 16;
  const uint64_t list = mp_entry->second;
  // Record 0 describes the primary picture, so the search starts at 1. Within a record the size is
  // at +4 and the offset at +8.
  for (uint64_t index = 1; index < images; ++index) {
    const uint64_t e = list + 16 * index;
    if (!inside(e + 4, 8)) break;  // later entries lie further out still
    const uint64_t size = u32_at(e + 4);
    const uint64_t start = block_pos + u32_at(e + 8);
    // A size reaching past the end is cut to the file, so a truncated secondary image is still
    // considered. At least two bytes must remain for the start-of-image marker tested next.
    const uint64_t end = std::min<uint64_t>(start + size, file.size());
    if (start > file.size() || end < start || end - start < 2) continue;
    if (file[start] != 0xFF || file[start + 1] != 0xD8) continue;
    const auto xmp = gainmap_detail::first_xmp(file.subspan(size_t(start), size_t(end - start)));
    if (!xmp || !find_gain_map_prefix(*xmp)) continue;
    return ByteInterval{size_t(start), size_t(end)};
  }
  return std::nullopt;
}

std::optional<std::string_view> find_gain_map_prefix(std::string_view xmp) {
  // The namespace counts only as the quoted value of an xmlns declaration, so the code walks
  // backwards from each hit. For xmlns:hdrgm = "http..." it steps over the quote, spaces and
  // equals sign, then takes what follows the last "xmlns:", giving hdrgm.
  for (size_t pos = xmp.find(gainmap_detail::kGainMapNamespace); pos != std::string_view::npos;
       pos = xmp.find(gainmap_detail::kGainMapNamespace, pos + 1)) {
    if (pos == 0) continue;
    const char quote = xmp[pos - 1];
    if (quote != '"' && quote != '\'') continue;
    std::string_view before = gainmap_detail::trim_end(xmp.substr(0, pos - 1));
    if (before.empty() || before.back() != '=') continue;
    before = gainmap_detail::trim_end(before.substr(0, before.size() - 1));
    const size_t decl = before.rfind("xmlns:");
    if (decl == std::string_view::npos) continue;
    const std::string_view prefix = before.substr(decl + 6);
    // A space or equals sign here means that the "xmlns:" found belongs to an earlier attribute,
    // not to this value.
    if (prefix.empty() || gainmap_detail::has_space(prefix) || prefix.find('=') != std::string_view::npos) continue;
    return prefix;
  }
  return std::nullopt;
}

std::optional<std::string_view> xmp_property_text(std::string_view xmp, std::string_view prefix,
                                                  std::string_view name) {
  std::string key;
  key.append(prefix).append(":").append(name);
  for (size_t pos = xmp.find(key); pos != std::string_view::npos; pos = xmp.find(key, pos + 1)) {
    // White space must precede the key, so that a longer name ending in the same characters does
    // not match. The equals sign required below likewise rejects names that merely begin with the
    // key.
    if (pos == 0 || gainmap_detail::space_before(xmp, pos) == 0) continue;
    size_t i = pos + key.size();
    while (size_t n = gainmap_detail::space_at(xmp, i)) i += n;
    if (i >= xmp.size() || xmp[i] != '=') continue;
    ++i;
    while (size_t n = gainmap_detail::space_at(xmp, i)) i += n;
    if (i >= xmp.size() || (xmp[i] != '"' && xmp[i] != '\'')) continue;
    // The value ends at the same kind of quote that opened it, so the other kind may appear
    // inside.
    const size_t close = xmp.find(xmp[i], i + 1);
    if (close == std::string_view::npos) continue;
    return gainmap_detail::trim(xmp.substr(i + 1, close - i - 1));
  }
  // The element form is tried only when no attribute matched. The opening tag must be exactly the
  // key, without attributes. An empty value still returns an empty view, which differs from
  // nullopt.
  const std::string open = "<" + key + ">", end_tag = "</" + key + ">";
  const size_t a = xmp.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const size_t from = a + open.size();
  const size_t b = xmp.find(end_tag, from);
  if (b == std::string_view::npos) return std::nullopt;
  return gainmap_detail::trim(xmp.substr(from, b - from));
}

std::optional<std::vector<float>> xmp_property_floats(std::string_view xmp, std::string_view prefix,
                                                      std::string_view name) {
  const auto text = xmp_property_text(xmp, prefix, name);
  if (!text) return std::nullopt;
  constexpr std::string_view kItem = "<rdf:li", kItemEnd = "</rdf:li>";
  std::vector<float> values;
  size_t pos = text->find(kItem);
  while (pos != std::string_view::npos) {
    // Each item's text is bounded by the start of the next item, so a missing end tag cannot pull
    // in a neighbour's number. `pos` advances before the checks, which lets `continue` move on.
    const size_t next = text->find(kItem, pos + kItem.size());
    std::string_view part = text->substr(pos + kItem.size(), next == std::string_view::npos ? std::string_view::npos
                                                                                            : next - pos - kItem.size());
    pos = next;
    const size_t gt = part.find('>');
    if (gt == std::string_view::npos) continue;
    // Drops the rest of the opening tag, including its attributes. If the end tag is absent, find
    // gives npos and substr keeps the remainder.
    part.remove_prefix(gt + 1);
    part = part.substr(0, part.find(kItemEnd));
    if (const auto v = gainmap_detail::parse_number(gainmap_detail::trim(part))) values.push_back(*v);
  }
  if (!values.empty()) return values;
  // Reached when no list item gave a number, as with a plain value such as "1.0".
  if (const auto v = gainmap_detail::parse_number(*text)) return std::vector<float>{*v};
  return std::nullopt;
}

std::optional<GainMapImage> parse_gain_map_xmp(std::span<const uint8_t> file) {
  const auto range = find_mpf_gain_map(file);
  if (!range) return std::nullopt;
  const std::span<const uint8_t> jpeg = file.subspan(range->start, range->end - range->start);
  const auto xmp = gainmap_detail::first_xmp(jpeg);
  if (!xmp) return std::nullopt;
  const auto prefix = find_gain_map_prefix(*xmp);
  if (!prefix) return std::nullopt;
  // The version only has to be present; its value is not examined.
  if (!xmp_property_text(*xmp, *prefix, "Version")) return std::nullopt;
  // An absent flag counts as false. Only maps that go from an SDR base to HDR are accepted.
  if (const auto base_hdr = xmp_property_text(*xmp, *prefix, "BaseRenditionIsHDR");
      base_hdr && gainmap_detail::ascii_equal_ignoring_case(*base_hdr, "true"))
    return std::nullopt;

  GainMapImage out;
  GainMapParams& p = out.params;
  gainmap_detail::read_channels(*xmp, *prefix, "GainMapMin", p.gain_map_min);
  gainmap_detail::read_channels(*xmp, *prefix, "GainMapMax", p.gain_map_max);
  gainmap_detail::read_channels(*xmp, *prefix, "Gamma", p.gamma);
  gainmap_detail::read_channels(*xmp, *prefix, "OffsetSDR", p.offset_sdr);
  gainmap_detail::read_channels(*xmp, *prefix, "OffsetHDR", p.offset_hdr);
  gainmap_detail::read_single(*xmp, *prefix, "HDRCapacityMin", p.hdr_capacity_min);
  gainmap_detail::read_single(*xmp, *prefix, "HDRCapacityMax", p.hdr_capacity_max);
  // Checked before any pixels are decoded, so bad parameters cost no decoding work.
  if (!gainmap_detail::params_valid(p)) return std::nullopt;

  if (jpeg.size() >= (uint64_t(1) << 32)) return std::nullopt;
  const auto tj = tj::Decompressor::init();
  if (!tj || !tj->decompress_header(jpeg)) return std::nullopt;
  const int w = tj->get(tj::Param::JpegWidth), h = tj->get(tj::Param::JpegHeight);
  // The sizes are signed, so negatives are excluded before the casts, and the size check comes
  // before the pixel buffer is allocated.
  if (w < 0 || h < 0 || !check_image_size(uint32_t(w), uint32_t(h))) return std::nullopt;
  const bool grey = tj->get(tj::Param::Colorspace) == tj::kCsGray;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.channels = grey ? 1 : 3;
  // Rows are packed without padding; apply_gain_map computes its stride from width and channels
  // and depends on this.
  const size_t pitch = size_t(out.width) * out.channels;
  out.pixels.assign(pitch * out.height, 0);
  if (!tj->decompress8(jpeg, out.pixels, pitch, grey ? tj::PixelFormat::Gray : tj::PixelFormat::Rgb))
    return std::nullopt;
  return out;
}

}  // namespace velk::image
