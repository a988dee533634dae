/*
 * Names image formats from a file's bytes and keeps the table of file extensions. detect_format
 * runs a fixed sequence of signature tests in which the first match wins, and the public detection
 * functions are wrappers around it. An extension is consulted only afterwards, to separate camera
 * RAW from TIFF and to admit MacPaint, whose bytes prove little. Callers may pass just the head of
 * a file along with its full size. The extension lists and the per-path decode options are built
 * independently of the bytes.
 */
#include "image/formats.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "image/decode/ico_dir.h"
#include "image/decode/tiff_ifd.h"
#include "image/decode/x11_header.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

using Bytes = std::span<const uint8_t>;

// Indexed by the numeric value of ImageFormat, so the entries must stay in the enum's order.
constexpr std::string_view kFormatNames[kImageFormatCount] = {
    "JPEG", "PNG",     "GIF",    "WebP",    "BMP",     "AVIF",      "HEIC",     "JPEG XL",
    "QOI",  "PNM",     "PCX",    "ICO",     "TIFF",    "PSD",       "DDS",      "Radiance HDR",
    "PFM",  "OpenEXR", "BPG",    "SVG",     "WMF",     "EMF",       "JPEG 2000", "JPEG XR",
    "",     "TGA",     "SGI",    "XBM",     "XPM",     "IFF ILBM",  "Photo CD", "DPX",
    "Cineon", "KTX",   "KTX2",   "PVR",     "ASTC",    "MacPaint",  "",
};

// ---- small byte tests ----

bool has(Bytes b, size_t at, std::initializer_list<uint8_t> magic) {
  // Compared by subtraction, after checking `at`, so that a large offset can't overflow the sum.
  // An offset past the end simply fails to match, which lets callers skip a length check.
  if (at > b.size() || b.size() - at < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<ptrdiff_t>(at));
}

bool has(Bytes b, size_t at, std::string_view text) { return has_at(b, at, text); }

// Vertical tab is left out, unlike in the C library's isspace.
bool is_pnm_space(uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only, so the result doesn't depend on the locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_tiff_header(Bytes b) {
  // Accepts both byte orders, and both version numbers: 42 for classic TIFF and 43 for BigTIFF.
  return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && (b[2] == 0x2A || b[2] == 0x2B) && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 0x2A || b[3] == 0x2B)));
}

// ---- ISO base-media ftyp brands ----

bool ftyp_has_brand(Bytes b, std::initializer_list<std::string_view> brands) {
  // The box holds its size at 0, the major brand at 8, a minor version at 12 and compatible brands
  // from 16 on. The version is skipped, as it is not a brand.
  if (b.size() < 16 || !has(b, 4, "ftyp")) return false;
  auto matches = [&](size_t at) {
    for (auto brand : brands)
      if (has(b, at, brand)) return true;
    return false;
  };
  if (matches(8)) return true;
  // The box may claim more bytes than are present, so the smaller length counts. A size of 24
  // leaves brands at 16 and 20 to test; a size below 16 leaves only the major brand.
  const size_t end = std::min<uint64_t>(b.size(), load_u32be(b, 0));
  for (size_t at = 16; end >= 16 && at + 4 <= end; at += 4)
    if (matches(at)) return true;
  return false;
}

// ---- camera RAW by its TIFF directories ----

bool directory_shows_raw(const TiffLayout& layout, uint64_t offset) {
  bool raw = false;
  bool photometric_seen = false;
  tiff_visit_ifd(layout, offset, [&](const TiffEntry& e) {
    if (e.tag == tiff_tag::kDngVersion) raw = true;
    // Only the first photometric entry counts, so a repeated tag can't change the verdict. An
    // entry whose value can't be read counts as not RAW.
    if (e.tag == tiff_tag::kPhotometric && !photometric_seen) {
      photometric_seen = true;
      const auto v = tiff_first_value(layout, e);
      raw = v && (*v == 32803 || *v == 34892);
    }
    // The visitor's result says whether to go on, so the walk is meant to stop once RAW is
    // established.
    return !raw;
  });
  return raw;
}

// The first 8 directories of the chain and then at most 8 of their
// sub-directories (tag 330), in order.
std::vector<uint64_t> next_tiff_ifd_with_subifds(const TiffLayout& layout) {
  constexpr size_t kMax = 8;
  auto chain = tiff_ifd_offsets(layout, kMax);
  std::vector<uint64_t> subs;
  for (uint64_t offset : chain) {
    tiff_visit_ifd(layout, offset, [&](const TiffEntry& e) {
      if (e.tag == tiff_tag::kSubIfds) {
        TiffEntry first_eight = e;
        // The count is cut down before the values are read, so a huge count in the file causes no
        // huge read. With 5 offsets already collected, an entry of 6 contributes its first 3.
        first_eight.count = std::min<uint64_t>(e.count, kMax - subs.size());
        for (uint64_t sub : tiff_entry_values(layout, first_eight)) subs.push_back(sub);
      }
      return subs.size() < kMax;
    });
    if (subs.size() == kMax) break;
  }
  // Sub-directories come after the main chain, at most 16 offsets in all. They are not searched
  // for further sub-directories.
  chain.insert(chain.end(), subs.begin(), subs.end());
  return chain;
}

bool tiff_shows_camera_raw(Bytes b) {
  // One directory that shows RAW is enough; the preview pictures in the others don't matter.
  const auto layout = tiff_layout(b);
  if (!layout) return false;
  for (uint64_t offset : next_tiff_ifd_with_subifds(*layout))
    if (directory_shows_raw(*layout, offset)) return true;
  return false;
}

// Tries the fixed signatures first and walks the TIFF directories only if none fits. detect_format
// calls this before its plain TIFF test, which would otherwise claim RAW files that have a TIFF
// header.
bool is_camera_raw(Bytes b) {
  if (b.size() >= 11 && is_tiff_header(b) && has(b, 8, "CR")) return true;
  if (has(b, 4, "ftypcrx ")) return true;
  if (has(b, 0, "FUJIFILMCCD-RAW")) return true;
  if (has(b, 0, "MMOR") || has(b, 0, {0x49, 0x49, 0x55, 0x00}) || has(b, 0, "IIRO") || has(b, 0, "IIRS"))
    return true;
  return is_tiff_header(b) && tiff_shows_camera_raw(b);
}

// ---- the rest of the magic tests ----

bool is_pcx(Bytes b) {
  // The leading byte alone proves little, so version, encoding and bits per pixel must also hold
  // known values. The 128 bytes are the full header length.
  return b.size() >= 128 && b[0] == 0x0A && (b[1] <= 5 && b[1] != 1) && b[2] == 1 &&
         (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8);
}

// An icon directory of a file of `file_size` bytes that begins with `b`: the
// directory's pictures only have to fit the file, and a small first picture
// that lies past `b` counts when it is long enough for a PNG signature.
bool is_ico(Bytes b, uint64_t file_size) {
  const auto dir = read_ico_directory(b, file_size);
  if (!dir) return false;
  const auto& first = dir->front();
  // A first picture of 40 bytes or more is accepted on its length alone; only shorter ones have to
  // prove to be PNG.
  if (first.length >= 40) return true;
  // The signature lies outside the bytes at hand, so the length has to be enough. This happens
  // when only the head of the file was read.
  if (first.start + first.length > b.size()) return first.length >= 8;
  return first.length >= 8 && has(b, static_cast<size_t>(first.start), {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
}

bool is_sgi(Bytes b) {
  // The two signature bytes are weak evidence, so the full 512-byte header must be present, with 1
  // or 2 bytes per channel and 1 to 3 dimensions.
  if (b.size() < 512 || !has(b, 0, {0x01, 0xDA})) return false;
  const uint16_t dimension = load_u16be(b, 4);
  return b[2] <= 1 && (b[3] == 1 || b[3] == 2) && dimension >= 1 && dimension <= 3;
}

bool is_macbinary_paint(Bytes b) {
  // 641 is the 128-byte wrapper plus the 513 bytes that passes_macpaint_check asks of a bare file.
  // Byte 1 is the length of the stored name, 1 to 63.
  return b.size() >= 641 && b[0] == 0 && b[1] >= 1 && b[1] <= 63 && has(b, 65, "PNTG") && b[74] == 0 &&
         b[82] == 0;
}

bool is_xpm(Bytes b) {
  size_t i = 0;
  while (i < b.size() && is_pnm_space(b[i])) ++i;
  // If the loop reached the end, `has` gets an offset equal to the size and returns false.
  return has(b, i, "/* XPM */") || has(b, i, "! XPM2");
}

bool is_xbm(Bytes b) {
  size_t i = 0;
  // Skips leading whitespace and C comments, however many there are. A comment that isn't closed
  // within the bytes given means the file is not recognised.
  for (;;) {
    while (i < b.size() && is_pnm_space(b[i])) ++i;
    if (!has(b, i, "/*")) break;
    const std::string_view rest(reinterpret_cast<const char*>(b.data()) + i + 2, b.size() - i - 2);
    const size_t close = rest.find("*/");
    if (close == std::string_view::npos) return false;
    i += 2 + close + 2;
  }
  if (!has(b, i, "#define")) return false;
  // Many C sources also begin with #define, so the header has to parse before the file counts as
  // XBM.
  return parse_xbm_header(b).has_value();
}

// At most `limit` bytes of a gzip stream; what came before any damage.
std::vector<uint8_t> gunzip_prefix(Bytes b, size_t limit) {
  // The output buffer is fixed at `limit`, so the memory used for output doesn't grow with what
  // the stream would expand to.
  std::vector<uint8_t> out(limit);
  z_stream z{};
  // 15 selects the largest window and the added 16 makes zlib expect a gzip wrapper instead of its
  // own.
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(b.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(b.size(), UINT32_MAX));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(limit);
  while (z.avail_out > 0) {
    const int rc = inflate(&z, Z_NO_FLUSH);
    // inflate reports Z_BUF_ERROR once the input runs dry, so a cut-off stream ends the loop as
    // well.
    if (rc != Z_OK) break;  // the end, damage, or no progress possible
  }
  // avail_out is the room left over, so this trims the buffer to the bytes really produced; it
  // must be read before the stream is ended.
  out.resize(limit - z.avail_out);
  inflateEnd(&z);
  return out;
}

bool is_gzip(Bytes b) { return has(b, 0, {0x1F, 0x8B}); }

// Needs 88 bytes, which is exactly how much detect_format inflates for a compressed metafile; the
// two numbers must change together.
bool is_emf(Bytes b) { return b.size() >= 88 && load_u32le(b, 0) == 1 && has(b, 40, " EMF"); }

bool is_wmf(Bytes b) {
  // A file with this leading signature is accepted at once. Without it, the plain header must show
  // a type of 1 or 2, a header size of 9 and one of two versions.
  if (has(b, 0, {0xD7, 0xCD, 0xC6, 0x9A})) return true;
  if (b.size() < 18) return false;
  const uint16_t type = load_u16le(b, 0);
  const uint16_t version = load_u16le(b, 4);
  return (type == 1 || type == 2) && load_u16le(b, 2) == 9 && (version == 0x0100 || version == 0x0300);
}

// The length of the Unicode whitespace character (White_Space) at `at`, in
// UTF-8, or 0.
size_t unicode_space_at(Bytes b, size_t at) {
  // `at` must lie inside `b`, since the first byte is read unchecked; the later bytes are
  // bounds-checked.
  const uint8_t c = b[at];
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (has(b, at, {0xC2, 0x85}) || has(b, at, {0xC2, 0xA0})) return 2;
  if (has(b, at, {0xE1, 0x9A, 0x80}) || has(b, at, {0xE2, 0x81, 0x9F}) || has(b, at, {0xE3, 0x80, 0x80})) return 3;
  // These characters share their first two bytes, so the third decides: 0xAF, for example, is
  // U+202F. A sequence cut off at the end counts as no space.
  if (has(b, at, {0xE2, 0x80}) && at + 2 < b.size()) {
    const uint8_t d = b[at + 2];
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  return 0;
}

// Text that begins, after byte-order marks and then whitespace, with "<" and
// holds "<svg" within its first 4096 bytes. Invalid UTF-8 would read as
// U+FFFD, which is neither, so the bytes are matched as they are.
bool is_svg(Bytes b) {
  constexpr size_t kWindow = 4096;
  // Declared outside the branch because `head` may point into it until the function returns.
  std::vector<uint8_t> inflated;
  Bytes head = b.first(std::min(b.size(), kWindow));
  if (is_gzip(b)) {
    inflated = gunzip_prefix(b, kWindow);
    // For compressed input the 4096-byte window counts inflated bytes. If nothing could be
    // inflated, `head` is empty and the test below fails.
    head = inflated;
  }
  size_t i = 0;
  while (has(head, i, {0xEF, 0xBB, 0xBF})) i += 3;
  while (i < head.size()) {
    const size_t n = unicode_space_at(head, i);
    if (n == 0) break;
    i += n;
  }
  if (i == head.size() || head[i] != '<') return false;
  const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
  // The search covers the window rather than just the first tag, so an XML declaration, comments
  // or a doctype may come before the element.
  return text.find("<svg") != std::string_view::npos;
}

bool is_tga(Bytes b) {
  // The format has no signature at its start, so the header's fields are checked against each
  // other. Such a test can match unrelated data, which is why detect_format runs it last.
  if (b.size() < 18) return false;
  const uint8_t map_type = b[1], type = b[2], map_entry = b[7], depth = b[16];
  if (map_type > 1) return false;
  if (map_type == 1 && map_entry != 15 && map_entry != 16 && map_entry != 24 && map_entry != 32) return false;
  bool ok = false;
  switch (type) {
    // Types 9 to 11 are the run-length coded forms of 1 to 3. Colour-mapped images must have a
    // map; the other types may carry one.
    case 1: case 9: ok = map_type == 1 && (depth == 8 || depth == 16); break;
    case 2: case 10: ok = depth == 15 || depth == 16 || depth == 24 || depth == 32; break;
    case 3: case 11: ok = depth == 8 || depth == 16; break;
    default: break;
  }
  // The two top bits of the descriptor byte must be clear, and neither width nor height may be
  // zero.
  return ok && b[17] < 64 && load_u16le(b, 12) != 0 && load_u16le(b, 14) != 0;
}

// A MacPaint file without a MacBinary wrapper, or with one, judged by its
// header's version word (0, 2 or 3).
bool passes_macpaint_check(Bytes b) {
  size_t header = 0;
  // With 641 bytes or more, a wrapper may be present and the version word is then read at 128;
  // otherwise it is read at 0. Files of 513 to 640 bytes are too short for a wrapper and are
  // judged as bare ones.
  if (b.size() >= 641) {
    if (b[0] != 0) return false;
    if (b[1] >= 1 && b[1] <= 63 && has(b, 65, "PNTG") && b[74] == 0) header = b[82] == 0 ? 128 : 0;
  } else if (b.size() < 513) {
    return false;
  }
  return b[header] == 0 && b[header + 1] == 0 && b[header + 2] == 0 &&
         (b[header + 3] == 0 || b[header + 3] == 2 || b[header + 3] == 3);
}

void sort_extensions(std::vector<std::string>& list) { std::sort(list.begin(), list.end()); }

}  // namespace

std::optional<std::string_view> image_format_name(ImageFormat format) {
  const auto v = static_cast<size_t>(format);
  // A value beyond the table and a format whose entry is blank both give nullopt, so callers need
  // not tell them apart.
  if (v >= kImageFormatCount || kFormatNames[v].empty()) return std::nullopt;
  return kFormatNames[v];
}

using EC = ExtensionClass;
// Rows with sub_class 1 are left out of the extension lists below, while those with 2 are
// included; the RAW lookup in detect_head_with_extension ignores sub_class. Change
// kExtensionTableSize along with the rows: one row too many fails to compile, but one too few
// leaves a default row at the end.
const std::array<ExtensionRow, kExtensionTableSize> EXTENSION_TABLE = {{
    {"apng", EC::Common, 0}, {"avci", EC::Common, 0}, {"avif", EC::Common, 0}, {"avifs", EC::Common, 0},
    {"bmp", EC::Common, 0},  {"dib", EC::Common, 0},  {"exif", EC::Common, 0}, {"gif", EC::Common, 0},
    {"hdp", EC::Common, 0},  {"heic", EC::Common, 0}, {"heics", EC::Common, 0}, {"heif", EC::Common, 0},
    {"heifs", EC::Common, 0}, {"hif", EC::Common, 0}, {"ico", EC::Common, 0},  {"icon", EC::Common, 0},
    {"jfif", EC::Common, 0}, {"jpe", EC::Common, 0},  {"jpeg", EC::Common, 0}, {"jpg", EC::Common, 0},
    {"jxl", EC::Common, 0},  {"jxr", EC::Common, 0},  {"png", EC::Common, 0},  {"rle", EC::Common, 0},
    {"svg", EC::Common, 0},  {"tif", EC::Common, 0},  {"tiff", EC::Common, 0}, {"wdp", EC::Common, 0},
    {"webp", EC::Common, 0},

    {"astc", EC::Other, 0}, {"bpg", EC::Other, 0},  {"cin", EC::Other, 0},  {"cur", EC::Other, 0},
    {"dds", EC::Other, 0},  {"dpx", EC::Other, 0},  {"exr", EC::Other, 0},  {"hdr", EC::Other, 0},
    {"icb", EC::Other, 0},  {"iff", EC::Other, 0},  {"ilbm", EC::Other, 0}, {"j2c", EC::Other, 0},
    {"j2k", EC::Other, 0},  {"jp2", EC::Other, 0},  {"jpc", EC::Other, 0},  {"jpf", EC::Other, 0},
    {"jps", EC::Other, 0},  {"jpx", EC::Other, 0},  {"ktx", EC::Other, 0},  {"ktx2", EC::Other, 0},
    {"lbm", EC::Other, 0},  {"mac", EC::Other, 0},  {"mpo", EC::Other, 0},  {"pam", EC::Other, 0},
    {"pbm", EC::Other, 0},  {"pcd", EC::Other, 0},  {"pcx", EC::Other, 0},  {"pfm", EC::Other, 0},
    {"pgm", EC::Other, 0},  {"pnm", EC::Other, 0},  {"pntg", EC::Other, 0}, {"ppm", EC::Other, 0},
    {"psb", EC::Other, 0},  {"psd", EC::Other, 0},  {"pvr", EC::Other, 0},  {"qoi", EC::Other, 0},
    {"sgi", EC::Other, 0},  {"svgz", EC::Other, 0}, {"tga", EC::Other, 0},  {"vda", EC::Other, 0},
    {"vst", EC::Other, 0},  {"xbm", EC::Other, 0},  {"xpm", EC::Other, 0},

    {"icns", EC::Other, 1}, {"pct", EC::Other, 1}, {"pic", EC::Other, 1}, {"pict", EC::Other, 1},

    {"emf", EC::Other, 2}, {"emz", EC::Other, 2}, {"wmf", EC::Other, 2}, {"wmz", EC::Other, 2},

    {"3fr", EC::CameraRaw, 0}, {"arw", EC::CameraRaw, 0}, {"cr2", EC::CameraRaw, 0}, {"cr3", EC::CameraRaw, 0},
    {"crw", EC::CameraRaw, 0}, {"dcr", EC::CameraRaw, 0}, {"dng", EC::CameraRaw, 0}, {"erf", EC::CameraRaw, 0},
    {"fff", EC::CameraRaw, 0}, {"iiq", EC::CameraRaw, 0}, {"kdc", EC::CameraRaw, 0}, {"mrw", EC::CameraRaw, 0},
    {"nef", EC::CameraRaw, 0}, {"nrw", EC::CameraRaw, 0}, {"orf", EC::CameraRaw, 0}, {"pef", EC::CameraRaw, 0},
    {"raf", EC::CameraRaw, 0}, {"raw", EC::CameraRaw, 0}, {"rw2", EC::CameraRaw, 0}, {"rwl", EC::CameraRaw, 0},
    {"sr2", EC::CameraRaw, 0}, {"srf", EC::CameraRaw, 0}, {"srw", EC::CameraRaw, 0}, {"x3f", EC::CameraRaw, 0},

    {"axr", EC::CameraRaw, 1}, {"dxo", EC::CameraRaw, 1}, {"mos", EC::CameraRaw, 1}, {"nefx", EC::CameraRaw, 1},

    {"ori", EC::CameraRaw, 2},
}};

std::string_view DecodeOptions::extension_text() const {
  // An extension that fills the array has no terminating zero, so the scan is bounded by the size.
  // The view points into this object and must not outlive it.
  size_t n = 0;
  while (n < extension.size() && extension[n] != 0) ++n;
  return {extension.data(), n};
}

DecodeOptions decode_options_for_path(std::optional<uint64_t> page, std::string_view path) {
  DecodeOptions options;
  options.page = page;
  // Both separators are accepted on every platform, and only the last path component is searched,
  // so a dot in a folder name is ignored.
  const size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return options;
  const size_t dot = name.rfind('.');
  // A name whose only dot comes first, such as ".png", is a hidden file without an extension.
  // "a/Photo.JPG" gives "jpg" and "x.tar.gz" gives "gz".
  if (dot == std::string_view::npos || dot == 0) return options;
  const std::string_view ext = name.substr(dot + 1);
  // An extension that is too long is dropped, not cut short, as a shortened one could match a
  // different format.
  if (ext.empty() || ext.size() > options.extension.size() || !is_valid_utf8(ext)) return options;
  for (char c : ext)
    if (static_cast<unsigned char>(c) >= 0x80) return options;
  for (size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    options.extension[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  return options;
}

std::vector<std::string> extensions_of_class(const ExtensionSelector& selector) {
  std::vector<std::string> out;
  if (const auto* list = std::get_if<std::vector<std::string>>(&selector)) {
    // An explicit list is returned sorted but otherwise as given: duplicates, unknown names and
    // sub_class 1 extensions stay in.
    out = *list;
  } else {
    const auto cls = std::get<ExtensionClass>(selector);
    for (const auto& row : EXTENSION_TABLE)
      if (row.cls == cls && row.sub_class != 1) out.emplace_back(row.extension);
  }
  sort_extensions(out);
  return out;
}

const std::vector<std::string>& image_file_extensions() {
  // Built on the first call, safely even from several threads, and kept for the program's life, so
  // callers may hold on to the reference.
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    for (const auto& row : EXTENSION_TABLE)
      if (row.sub_class != 1) out.emplace_back(row.extension);
    sort_extensions(out);
    return out;
  }();
  return list;
}

bool ftyp_has_hevc_brand(std::span<const uint8_t> bytes) {
  // "avci" is left out on purpose of this brand list: detect_format reports it as HEIC too, but
  // tests for it separately.
  return ftyp_has_brand(bytes, {"hevc", "hevx", "heic", "heim", "heis", "heix"});
}

namespace {

// The first match wins, so the order of the tests is part of the behaviour: specific signatures
// come early and loose field checks late. `b` may be only the head of the file; `file_size` is
// used solely by the icon test.
ImageFormat detect_format(Bytes b, uint64_t file_size) {
  using F = ImageFormat;
  const size_t n = b.size();
  if (has(b, 0, {0xFF, 0xD8, 0xFF})) return F::Jpeg;
  if (has(b, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) return F::Png;
  if (has(b, 0, "GIF87a") || has(b, 0, "GIF89a")) return F::Gif;
  if (n >= 12 && has(b, 0, "RIFF") && has(b, 8, "WEBP")) return F::WebP;
  if (has(b, 0, "BM")) return F::Bmp;
  // Must come before the ftyp and TIFF tests, because RAW files can use either container.
  if (is_camera_raw(b)) return F::CameraRaw;
  // Tested before the HEVC brands, so a file that lists both kinds is reported as AVIF.
  if (ftyp_has_brand(b, {"avif", "avis"})) return F::Avif;
  if (ftyp_has_hevc_brand(b)) return F::Heic;
  if (ftyp_has_brand(b, {"avci"})) return F::Heic;
  if (has(b, 0, {0xFF, 0x0A}) ||
      has(b, 0, {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A}))
    return F::JpegXl;
  if (has(b, 0, "qoif")) return F::Qoi;
  if (n >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7' && is_pnm_space(b[2])) return F::Pnm;
  if (is_pcx(b)) return F::Pcx;
  if (is_ico(b, file_size)) return F::Ico;
  if (is_tiff_header(b)) return F::Tiff;
  if (n >= 6 && has(b, 0, "8BPS") && b[4] == 0 && (b[5] == 1 || b[5] == 2)) return F::Psd;
  if (n >= 128 && has(b, 0, "DDS ")) return F::Dds;
  if (has(b, 0, "#?RADIANCE") || has(b, 0, "#?RGBE")) return F::RadianceHdr;
  if (n >= 3 && b[0] == 'P' && (b[1] == 'f' || b[1] == 'F') && is_pnm_space(b[2])) return F::Pfm;
  if (has(b, 0, {0x42, 0x50, 0x47, 0xFB})) return F::Bpg;
  if (has(b, 0, {0x76, 0x2F, 0x31, 0x01})) return F::OpenExr;
  if (has(b, 0, {0x49, 0x49, 0xBC})) return F::JpegXr;
  if (has(b, 0, {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}) ||
      has(b, 0, {0xFF, 0x4F, 0xFF, 0x51}))
    return F::Jpeg2000;
  if (n >= 64 && has(b, 0, {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A})) return F::Ktx;
  if (n >= 80 && has(b, 0, {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A}))
    return F::Ktx2;
  if (n >= 52 && has(b, 0, {'P', 'V', 'R', 0x03})) return F::Pvr;
  if (n >= 16 && has(b, 0, {0x13, 0xAB, 0xA1, 0x5C})) return F::Astc;
  // parse_dpx_header asks for the same minimum lengths, so files too short for the header reader
  // are not reported as DPX or Cineon.
  if (n >= 2048 && (has(b, 0, "SDPX") || has(b, 0, "XPDS"))) return F::Dpx;
  if (n >= 712 && (has(b, 0, {0x80, 0x2A, 0x5F, 0xD7}) || has(b, 0, {0xD7, 0x5F, 0x2A, 0x80}))) return F::Cineon;
  if (has(b, 2048, "PCD_IPI")) return F::PhotoCd;
  if (is_sgi(b)) return F::Sgi;
  if (n >= 12 && has(b, 0, "FORM") && (has(b, 8, "ILBM") || has(b, 8, "PBM "))) return F::IffIlbm;
  if (is_macbinary_paint(b)) return F::MacPaint;
  if (is_xpm(b)) return F::Xpm;
  if (is_xbm(b)) return F::Xbm;
  {
    // Metafiles may be gzip-compressed, so the tests run on the inflated start. The buffer has to
    // outlive `meta`, which may point into it.
    std::vector<uint8_t> inflated;
    Bytes meta = b;
    if (is_gzip(b)) {
      inflated = gunzip_prefix(b, 88);
      meta = inflated;
    }
    if (is_emf(meta)) return F::Emf;
    if (is_wmf(meta)) return F::Wmf;
  }
  // Inflates a compressed file again on its own, as it needs a larger window than the metafile
  // tests.
  if (is_svg(b)) return F::Svg;
  if (is_tga(b)) return F::Tga;
  return F::None;
}

}  // namespace

ImageFormat detect_image_format(std::span<const uint8_t> bytes) { return detect_format(bytes, bytes.size()); }

bool may_hold_image(std::span<const uint8_t> head, uint64_t file_size) {
  // The size is raised to at least the head's length, so a size given too small can't contradict
  // the bytes. Tests that look far into the file need a long enough head: the Photo CD marker ends
  // at byte 2055.
  return detect_format(head, std::max<uint64_t>(file_size, head.size())) != ImageFormat::None;
}

Result<ImageFormat, ImageError> detect_with_extension(std::span<const uint8_t> bytes,
                                                       std::optional<std::string_view> extension) {
  return detect_head_with_extension(bytes, bytes.size(), extension);
}

Result<ImageFormat, ImageError> detect_head_with_extension(std::span<const uint8_t> head, uint64_t file_size,
                                                            std::optional<std::string_view> extension) {
  ImageFormat format = detect_format(head, std::max<uint64_t>(file_size, head.size()));
  // The bytes alone showed plain TIFF, but a RAW extension overrules that: a TIFF-headed file
  // named "nef" becomes CameraRaw. Without a RAW extension it stays TIFF.
  if (format == ImageFormat::Tiff && extension) {
    for (const auto& row : EXTENSION_TABLE)
      if (row.cls == ExtensionClass::CameraRaw && ascii_iequal(row.extension, *extension))
        return ImageFormat::CameraRaw;
    return ImageFormat::Tiff;
  }
  // MacPaint data can pass the loose TGA test or match nothing, so the extension may correct both
  // results, but only if the header agrees. Stronger matches are left alone.
  if ((format == ImageFormat::Tga || format == ImageFormat::None) && extension &&
      (ascii_iequal(*extension, "pntg") || ascii_iequal(*extension, "mac")) && passes_macpaint_check(head))
    return ImageFormat::MacPaint;
  // Decided by the file size, not the head's length, so an empty file gets its own message while
  // an unread or unknown one is reported as unsupported.
  if (format == ImageFormat::None && file_size == 0) return Err(image_error(ImageMsg::DecodeFileEmpty));
  if (format == ImageFormat::None) return Err(image_error(ImageMsg::DecodeUnsupportedFormat));
  return format;
}

}  // namespace velk::image
