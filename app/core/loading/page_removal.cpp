/*
 * Takes a page out of the open book, picks the files behind chosen pages, and builds names for
 * exported pages. Removal edits the page list first, then either closes an emptied book or drops
 * the page's cache entries and shows a neighbour. The naming helpers build on each other: an
 * export name is put together from the page's base name or its bytes' format and then made valid
 * for Windows, and the target path adds a number while the name is taken.
 */
#include "app/core/loading/page_removal.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/page_cache.h"
#include "image/formats.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"

namespace velk::app {

void remove_page_from_book(PageRemovalViewer& viewer, uint64_t index) {
  auto& pages = viewer.page_list();
  if (index >= pages.size()) fatal("remove_page_from_book: page index past the end");
  // Moved out before the erase, because the caches below are still keyed by this page.
  PageSource removed = std::move(pages[index]);
  pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(index));

  auto& remembered = viewer.remembered_page();
  // With page 3 removed, a remembered 3 is forgotten, 5 becomes 4 and 2 stays.
  if (remembered) {
    if (*remembered == index)
      remembered.reset();
    else if (*remembered > index)
      --*remembered;
  }
  // Must come before the clamp below, where pages.size() - 1 would wrap on an empty list.
  if (pages.empty()) {
    viewer.viewer_close_book();
    return;
  }

  PageCache& cache = viewer.page_cache();
  cache.decoded_pages.erase(removed);
  cache.page_transforms.erase(removed);
  cache.known_page_sizes.erase(removed);
  // With the in-flight mark gone too, nothing here still counts the page as being loaded.
  cache.pages_in_flight.erase(removed);
  viewer.forget_thumbnail(removed);
  viewer.reset_shown_view();

  // The index now names the page that followed. When the last of ten pages goes, index 9 is
  // clamped to 8.
  viewer.set_current_page(std::min<uint64_t>(index, pages.size() - 1));
  viewer.viewer_restore_book_view();
  viewer.viewer_after_page_change();
}

// All or nothing: the first chosen page that is no plain file refuses the whole selection, and the
// order of the indices decides which reason is given. An index given twice yields its file twice.
PageFileList selected_page_paths(std::span<const PageSource> pages, std::span<const uint64_t> indices) {
  std::vector<PageFilePath> files;
  for (uint64_t index : indices) {
    if (index >= pages.size()) continue;
    const PageSource& page = pages[index];
    if (const auto* file = std::get_if<FilePage>(&page)) {
      files.push_back({index, file->path});
    } else if (const auto* entry = std::get_if<ArchivePage>(&page)) {
      // A page without a book counts as NotAFile.
      const bool plain_archive = entry->book && !entry->book->outer_archive;
      return Err(plain_archive ? PageFileRefusal::InArchive : PageFileRefusal::NotAFile);
    } else {
      return Err(PageFileRefusal::NotAFile);
    }
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const PageFilePath& a, const PageFilePath& b) { return a.page < b.page; });
  return files;
}

std::string page_base_name(const PageSource& page) {
  const std::string name = page_file_name(page);
  const size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Both parts are views into the argument, so its text must outlive them. "a.tar.gz" gives "a.tar"
// and "gz"; "page." gives an empty extension, which is not the same as none.
NameParts split_file_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

namespace {

std::string_view memory_page_extension(std::span<const uint8_t> bytes) {
  using image::ImageFormat;
  switch (image::detect_image_format(bytes)) {
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Gif: return "gif";
    case ImageFormat::WebP: return "webp";
    case ImageFormat::Bmp: return "bmp";
    case ImageFormat::Tiff: return "tiff";
    default: return "img";
  }
}

// Taken as unsigned so that UTF-8 bytes from 0x80 up do not compare as negative and pass
// unchanged.
bool refused_character(unsigned char c) {
  return c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
}

// Windows opens these as devices whatever extension follows.
bool is_device_name(std::string_view name) {
  // Cut at the first dot, not the last, and stripped of blanks: "nul.tar.gz" and "con .txt" both
  // count as devices.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"con", "prn", "aux", "nul"})
    if (ascii_iequal(base, device)) return true;
  if (base.size() == 4 && base[3] >= '1' && base[3] <= '9')
    return ascii_iequal(base.substr(0, 3), "com") || ascii_iequal(base.substr(0, 3), "lpt");
  return false;
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (refused_character(static_cast<unsigned char>(c))) c = '_';
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  // Tested after the trimming, which can use up the whole name, as with "...".
  if (out.empty()) return "_";
  if (is_device_name(out)) out.insert(out.begin(), '_');
  return out;
}

std::string export_file_name(const PageSource& page) {
  std::string name;
  if (const auto* entry = std::get_if<ArchivePage>(&page)) {
    const std::string archive_name = entry->book ? file_name_text(entry->book->path) : std::string();
    // The archive's stem keeps pages from different books apart: page "03.png" of "vol1.zip"
    // becomes "vol1 - 03.png".
    name = fmt::format("{} - {}", split_file_name(archive_name).stem, page_base_name(page));
  } else if (const auto* memory = std::get_if<MemorySource>(&page)) {
    name = memory->page ? fmt::format("{}.{}", memory->page->name, memory_page_extension(memory->page->bytes))
                        : std::string("img");
  } else {
    name = page_base_name(page);
  }
  return safe_file_name(name);
}

// Only looks and creates nothing, so a caller naming several files must write each one before
// asking for the next. With "a.png" and "a (2).png" present the result is "a (3).png".
std::string unique_target_path(std::string_view folder, std::string_view name) {
  std::string candidate = join_path(folder, name);
  if (!os::path_info(candidate)) return candidate;
  const NameParts parts = split_file_name(name);
  const std::string suffix = parts.extension ? fmt::format(".{}", *parts.extension) : std::string();
  for (uint64_t n = 2;; ++n) {
    candidate = join_path(folder, fmt::format("{} ({}){}", parts.stem, n, suffix));
    if (!os::path_info(candidate)) return candidate;
  }
}

}  // namespace velk::app
