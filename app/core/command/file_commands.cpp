/*
 * Gives the page-file commands their data: path texts, PNG bytes, files written to a folder and a
 * quoted command-line argument. A decoded picture goes from premultiplied pixels through straight
 * RGBA to libpng, and the wallpaper path then names the PNG after its content and stores it. Page
 * bytes are read before a folder is made, so an unreadable page leaves nothing on disk. Failures
 * come back as an empty optional or an error text.
 */
#include "app/core/command/file_commands.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/loader.h"
#include "app/core/loading/page_decode.h"
#include "app/core/loading/page_removal.h"
#include "image/decode.h"
#include "image/decode/exif_orientation.h"
#include "image/formats.h"
#include "image/hash.h"
#include "image/switches.h"
#include "kit/core/os.h"

namespace velk::app {

bool command_needs_page_file(CommandId command) {
  switch (command) {
    case CommandId::RevealFile:
    case CommandId::CopyPath:
    case CommandId::CopyFile:
    case CommandId::Trash:
    case CommandId::Delete:
    case CommandId::Bookmark:
      return true;
    default:
      return false;
  }
}

bool is_memory_page(const PageSource& page) { return std::holds_alternative<MemorySource>(page); }

std::string page_copy_path(const PageSource& page) {
  if (const auto* file = std::get_if<FilePage>(&page)) return file->path;
  if (const auto* arc = std::get_if<ArchivePage>(&page)) {
    std::string out = arc->book->path;
    const std::string entry = page_file_name(page);
    size_t start = 0;
    // Runs one step past the end so that the last part is added too. Empty parts are skipped:
    // entry "a//b/c.png" in D:\x.zip gives D:\x.zip\a\b\c.png.
    for (size_t i = 0; i <= entry.size(); ++i) {
      if (i < entry.size() && entry[i] != '/' && entry[i] != '\\') continue;
      if (i > start) {
        out += '\\';
        out += entry.substr(start, i - start);
      }
      start = i + 1;
    }
    return out;
  }
  return page_file_name(page);
}

uint8_t unpremultiply(uint8_t colour, uint8_t alpha) {
  if (alpha == 0) return 0;
  // Adding half of alpha rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128.
  // The cap matters when a colour exceeds its alpha, which would otherwise wrap in the byte.
  return uint8_t(std::min<uint32_t>(255, (uint32_t(colour) * 255 + alpha / 2) / alpha));
}

std::vector<uint8_t> straight_rgba(const image::DecodedImage& picture) {
  const size_t count = size_t(picture.stored_width) * picture.stored_height;
  // The buffer starts zeroed, so fully transparent pixels need no write below and come out as 0,
  // 0, 0, 0.
  std::vector<uint8_t> out(count * 4);
  const uint8_t* src = picture.pixels.data();
  for (size_t i = 0; i < count; ++i, src += 4) {
    const uint8_t a = src[3];
    uint8_t* dst = out.data() + i * 4;
    if (a == 255) {
      // The source bytes are in B, G, R, A order, so red and blue change places. Opaque pixels
      // need no division.
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
    } else if (a != 0) {
      dst[0] = unpremultiply(src[2], a), dst[1] = unpremultiply(src[1], a), dst[2] = unpremultiply(src[0], a);
      dst[3] = a;
    }
  }
  return out;
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void png_flush(png_structp) {}
void png_quiet(png_structp, png_const_charp) {}
// libpng requires that an error handler does not return; this one jumps back to the setjmp in
// write_png.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Only plain data lives across the setjmp.
bool write_png(std::vector<uint8_t>* out, uint32_t width, uint32_t height, const uint8_t* rgba,
               std::vector<png_bytep>* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in any call below lands here a second time with a nonzero value. The jump runs
  // no destructors, which is why the output and row vectors belong to the caller and are passed in
  // as pointers.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, png_append, png_flush);
  png_set_compression_level(png, 1);
  // A single fixed filter spares libpng from trying several on each row, in keeping with the low
  // compression level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  // libpng takes non-const row pointers. The rows point into the caller's pixels, which must
  // outlive png_write_png.
  for (uint32_t y = 0; y < height; ++y) (*rows)[y] = const_cast<png_bytep>(rgba + size_t(y) * width * 4);
  png_set_rows(png, info, rows->data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // The row pointers cover width x height x 4 bytes, so a shorter buffer would be read past its
  // end. Extra bytes are ignored.
  if (width == 0 || height == 0 || rgba.size() < size_t(width) * height * 4) return std::nullopt;
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows(height);
  if (!write_png(&out, width, height, rgba.data(), &rows)) return std::nullopt;
  return out;
}

std::optional<std::vector<uint8_t>> picture_png(const image::DecodedImage& picture) {
  const std::vector<uint8_t> rgba = straight_rgba(picture);
  return encode_png_rgba(picture.stored_width, picture.stored_height, rgba);
}

std::string wallpaper_file_name(std::span<const uint8_t> png) {
  // Sixteen digits and the terminating zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(image::fnv1a64(png)));
  return std::string("wallpaper-") + hex + ".png";
}

namespace {

// The calling thread's standard-range switch, set for the scope.
class SdrOnly {
 public:
  // Keeps the earlier value instead of assuming false, so a scope inside another one does not
  // switch the outer one off.
  SdrOnly() : before_(image::sdr_only_decode()) { image::set_sdr_only_decode(true); }
  ~SdrOnly() { image::set_sdr_only_decode(before_); }
  SdrOnly(const SdrOnly&) = delete;
  SdrOnly& operator=(const SdrOnly&) = delete;

 private:
  bool before_;
};

}  // namespace

Result<std::string, std::string> prepare_wallpaper(const PageSource& page, std::string_view folder) {
  auto bytes = read_page_bytes(page);
  if (!bytes) return Err(std::move(bytes.error()));
  const std::span<const uint8_t> data = bytes->bytes();
  if (const auto* file = std::get_if<FilePage>(&page)) {
    const image::ImageFormat format = image::detect_image_format(data);
    const bool plain = format == image::ImageFormat::Jpeg || format == image::ImageFormat::Png ||
                       format == image::ImageFormat::Bmp;
    // Orientation 1 means that the stored pixels are already upright. The format comes from the
    // bytes, not the extension, and an archive page never gets here because it has no file of its
    // own to hand out.
    if (plain && image::read_exif_orientation(data, format) == 1) return file->path;
  }
  // The lambda limits the switch to the decode: the thread's setting is back before any later step
  // or early return.
  Result<image::DecodedImage, image::ImageError> picture = [&] {
    const SdrOnly sdr;
    return image::decode_oriented(data, page_extension_hint(page), image::DecodeTarget{});
  }();
  if (!picture) return Err(std::move(picture.error().text));
  std::optional<std::vector<uint8_t>> png = picture_png(*picture);
  if (!png) return Err(std::string("PNG"));
  if (auto made = os::create_folders(folder); !made) return Err(std::move(made.error().message));
  const std::string name = wallpaper_file_name(*png);
  const std::string path = join_path(folder, name);
  if (auto wrote = os::write_file(path, *png); !wrote) return Err(std::move(wrote.error().message));
  if (auto listed = os::list_folder(folder)) {
    // Runs after the new file is written, so a failed write leaves the older wallpaper in place.
    // The new file is skipped by name. A failed listing or deletion is ignored, since the returned
    // path is good without it.
    for (const std::string& other : *listed)
      if (other != name && other.size() >= 10 && other.starts_with("wallpaper-"))
        (void)os::remove_file(join_path(folder, other));
  }
  return path;
}

Result<std::string, std::string> write_page_copy(const PageSource& page, std::string_view folder,
                                                 std::string_view name) {
  auto bytes = read_page_bytes(page);
  if (!bytes) return Err(std::move(bytes.error()));
  if (auto made = os::create_folders(folder); !made) return Err(std::move(made.error().message));
  const std::string target = unique_target_path(folder, name);
  if (auto wrote = os::write_file(target, bytes->bytes()); !wrote) return Err(std::move(wrote.error().message));
  return target;
}

Result<std::vector<std::string>, std::string> export_pages(std::span<const PageSource> pages, std::string_view folder) {
  std::vector<std::string> names;
  for (const PageSource& page : pages) {
    std::string name = export_file_name(page);
    if (auto wrote = write_page_copy(page, folder, name); !wrote) return Err(std::move(wrote.error()));
    names.push_back(std::move(name));
  }
  return names;
}

std::string quote_command_argument(std::string_view argument) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // Backslashes are special only before a quote: each is doubled there and one more escapes
      // the quote itself, so a"b becomes "a\"b". Before other characters they are copied as they
      // are.
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace velk::app
