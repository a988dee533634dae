// Opening what the user names: a folder of images, a single image, an
// archive book, a multi-page TIFF file, a path that leads into an archive,
// or several files at once. The content tests never fail: any I/O error or
// unrecognised content answers false.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/book/page_source.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

Result<OpenedBook, BookOpenError> open_book_path(std::string_view path);

// For a path that does not exist: the archive file its first existing
// ancestor is, and the rest of the path ("/"-joined components).
std::optional<std::pair<std::string, std::string>> split_archive_inner_path(std::string_view path);

// Zip, 7z, RAR or tar by content, a later volume of a set, an empty tar, or
// an executable with a 7z or RAR payload.
bool is_archive_file(std::string_view path);
// The same test on a file's bytes in memory (a later volume cannot be told
// without its name).
bool is_archive_bytes(std::span<const uint8_t> bytes);

// A .tif or .tiff file with more than one full-resolution page. Answers are
// kept by path, last-write time and size.
bool is_multipage_tiff(std::string_view path);

// The folder's image files (not multi-page TIFF files), in listing order.
Result<std::vector<std::string>, os::OsError> list_folder_pages(std::string_view folder);

// Stable sort of file pages by the natural order of their file names.
void sort_pages_natural(std::vector<PageSource>& pages);

// Two or more image files named together as one book.
std::optional<OpenedBook> open_path_list(std::span<const std::string> paths);

// Of paths named together (a drop), those that exist, in their order; all
// of them when none does, so that the first one's problem is told.
std::vector<std::string> paths_that_exist(std::vector<std::string> paths);

// "{path}: {the system's text}".
BookOpenError os_error_text(std::string_view path, const os::OsError& error);

}  // namespace velk::app
