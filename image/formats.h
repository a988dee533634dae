// Image formats: the format number, the extension table and detection by
// magic bytes and file extension.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

enum class ImageFormat : uint8_t {
  Jpeg = 0,
  Png = 1,
  Gif = 2,
  WebP = 3,
  Bmp = 4,
  Avif = 5,
  Heic = 6,
  JpegXl = 7,
  Qoi = 8,
  Pnm = 9,
  Pcx = 10,
  Ico = 11,
  Tiff = 12,
  Psd = 13,
  Dds = 14,
  RadianceHdr = 15,
  Pfm = 16,
  OpenExr = 17,
  Bpg = 18,
  Svg = 19,
  Wmf = 20,
  Emf = 21,
  Jpeg2000 = 22,
  JpegXr = 23,
  CameraRaw = 24,
  Tga = 25,
  Sgi = 26,
  Xbm = 27,
  Xpm = 28,
  IffIlbm = 29,
  PhotoCd = 30,
  Dpx = 31,
  Cineon = 32,
  Ktx = 33,
  Ktx2 = 34,
  Pvr = 35,
  Astc = 36,
  MacPaint = 37,
  SystemDecoded = 38,  // only another platform's system decoder opens it; never detected here
  None = 255,          // detection's raw answer for "no format"
};

inline constexpr int kImageFormatCount = 39;  // values 0 to 38

// The name shown for a format ("JPEG", "Radiance HDR"). Camera RAW and the
// system-decoded image have none here: the program names them from its own
// catalogue, in the UI language.
std::optional<std::string_view> image_format_name(ImageFormat format);

enum class ExtensionClass : uint8_t { Common = 0, Other = 1, CameraRaw = 2 };

struct ExtensionRow {
  std::string_view extension;  // lower-case ASCII, no dot
  ExtensionClass cls;
  // 0 ordinary; 1 left out of every extension list (it still counts for the
  // camera-RAW extension test); 2 a mark that behaves like 0 here.
  uint8_t sub_class;
};

inline constexpr size_t kExtensionTableSize = 109;
extern const std::array<ExtensionRow, kExtensionTableSize> EXTENSION_TABLE;

// What a caller hands to every decode and probe.
struct DecodeOptions {
  std::optional<uint64_t> page;      // the sub-image; absent means the first
  std::array<char, 8> extension{};   // lower-case ASCII, zero-padded; all zero: none

  // The bytes before the first zero byte (0 to 8 of them).
  std::string_view extension_text() const;
};

// The options for a file or archive entry name: its extension (1 to 8 ASCII
// bytes after the last dot, lower-cased) and the page copied unchanged.
DecodeOptions decode_options_for_path(std::optional<uint64_t> page, std::string_view path);

// An explicit list of extensions, or a class of the table.
using ExtensionSelector = std::variant<std::vector<std::string>, ExtensionClass>;

// The extensions of a selector, sorted byte-wise; a class gives its rows whose
// sub-class is not 1.
std::vector<std::string> extensions_of_class(const ExtensionSelector& selector);

// Every table row whose sub-class is not 1, sorted byte-wise; built once.
const std::vector<std::string>& image_file_extensions();

// The format the leading bytes show, or ImageFormat::None. Never fails.
ImageFormat detect_image_format(std::span<const uint8_t> bytes);

// Whether a file of `file_size` bytes that begins with `head` may be a
// picture, judged before the rest is read: detection on the head (its magic
// tests need at most the first 4096 bytes), and an icon whose directory points
// past it. With the whole file it is detection's own answer.
bool may_hold_image(std::span<const uint8_t> head, uint64_t file_size);

// The format to decode with: detection refined by the extension (camera RAW
// by extension, MacPaint without a MacBinary wrapper); none is
// decode-unsupported-format.
Result<ImageFormat, ImageError> detect_with_extension(std::span<const uint8_t> bytes,
                                                       std::optional<std::string_view> extension);

// detect_with_extension on the first bytes of a file of `file_size` bytes,
// so that a caller can tell an entry is no picture before reading it whole.
// The head should be at least 64 KiB where the file is longer.
Result<ImageFormat, ImageError> detect_head_with_extension(std::span<const uint8_t> head, uint64_t file_size,
                                                            std::optional<std::string_view> extension);

// An ISO base-media ftyp box whose major or a compatible brand is one of the
// HEVC brands.
bool ftyp_has_hevc_brand(std::span<const uint8_t> bytes);

}  // namespace velk::image
