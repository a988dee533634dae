// The page-file commands' own rules: which refuse a page that is no file,
// the path text of a page, the clipboard's PNG of a picture, the wallpaper
// file, the pages written into a folder and the editor's command line. The
// viewer runs them on the UI thread; the Windows program does the shell's
// part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/book/page_source.h"
#include "image/decoded_image.h"
#include "kit/core/result.h"

namespace velk::app {

// RevealFile, CopyPath, CopyFile, Trash, Delete and Bookmark: commands on a
// page's file, which a pasted image has not.
bool command_needs_page_file(CommandId command);
bool is_memory_page(const PageSource& page);

// A file's path; an archive page's archive path and entry name, the entry's
// parts between "/" or "\" joined with "\"; a memory page's name.
std::string page_copy_path(const PageSource& page);

// One premultiplied colour byte as straight alpha: 0 for alpha 0, else
// min(255, (c x 255 + a / 2) / a).
uint8_t unpremultiply(uint8_t colour, uint8_t alpha);
// The picture's pixels as straight R G B A rows.
std::vector<uint8_t> straight_rgba(const image::DecodedImage& picture);
// An 8-bit RGBA PNG (colour type 6, no interlace) at a fast level; none when
// libpng fails.
std::optional<std::vector<uint8_t>> encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// The clipboard's and the wallpaper's PNG of a picture.
std::optional<std::vector<uint8_t>> picture_png(const image::DecodedImage& picture);

// "wallpaper-" and the 16 hex digits of the bytes' FNV-1a 64, ".png".
std::string wallpaper_file_name(std::span<const uint8_t> png);
// The file the desktop shows for a page: an upright JPEG, PNG or BMP file as
// it is; else the page decoded upright for a standard-range display, as a
// PNG in `folder`, the older wallpaper files there deleted. The error is the
// text to show.
Result<std::string, std::string> prepare_wallpaper(const PageSource& page, std::string_view folder);

// Writes each page, in order, under its export name into `folder` (made
// with its parents) without overwriting anything; the names written, or the
// first failure's text (what was written stays).
Result<std::vector<std::string>, std::string> export_pages(std::span<const PageSource> pages, std::string_view folder);
// A page's bytes written as `name` into `folder` (made with its parents) at
// a free name; the path written.
Result<std::string, std::string> write_page_copy(const PageSource& page, std::string_view folder,
                                                 std::string_view name);

// One argument as the C runtime and CommandLineToArgvW read it back: as it
// is when it needs no quotes, else quoted with its backslashes and quotes
// escaped.
std::string quote_command_argument(std::string_view argument);

}  // namespace velk::app
