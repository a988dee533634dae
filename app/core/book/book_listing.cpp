/*
 * Lists the books of a folder or archive, finds the neighbour of the open book and picks the page
 * where a book resumes. list_sibling_books takes its paths from list_folder_books and tries them
 * one by one with open_book_path. The last listing is kept behind a mutex and serves again while
 * the container's path and modification time are unchanged.
 */
#include "app/core/book/book_listing.h"

#include <mutex>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "archive/volume.h"

namespace velk::app {
namespace {

struct ListingCache {
  std::mutex lock;
  bool filled = false;
  std::string container;
  uint64_t modified = 0;
  std::vector<std::string> listing;
};

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

Result<std::vector<std::string>, os::OsError> list_folder_container(std::string_view folder) {
  auto entries = os::list_folder_entries(folder);
  if (!entries) return Err(std::move(entries).error());
  std::vector<PageSource> kept;
  for (const os::FolderEntry& e : *entries) {
    std::string path = join_path(folder, e.name);
    const bool keep = e.kind == os::EntryKind::Folder ||
                      (e.kind == os::EntryKind::File &&
                       (archive::is_book_archive_name(path) || is_multipage_tiff(path)));
    if (keep) kept.emplace_back(FilePage{std::move(path)});
  }
  sort_pages_natural(kept);
  // The folder itself stands first, outside the sort, so a step back from its first book leads to
  // the folder's own pages.
  std::vector<std::string> listing{std::string(folder)};
  for (PageSource& p : kept) listing.push_back(std::move(std::get<FilePage>(p).path));
  return listing;
}

}  // namespace

uint64_t resume_page_index(std::span<const PageSource> pages, const BookHistory& history) {
  if (pages.empty()) return 0;
  // The first page stands for the whole book. No record, a finished book or a page name that is
  // gone all give page 0.
  const auto it = history.find(book_key(pages.front()));
  if (it == history.end() || it->second.finished) return 0;
  for (size_t i = 0; i < pages.size(); ++i)
    if (page_file_name(pages[i]) == it->second.page) return i;
  return 0;
}

Result<std::vector<std::string>, os::OsError> list_folder_books(std::string_view container) {
  // Taken before the listing, so a change made meanwhile leaves an older time in the cache and the
  // next call lists again.
  const auto info = os::path_info(container);
  if (!info) return Err(info.error());
  ListingCache& cache = listing_cache();
  {
    const std::lock_guard lock(cache.lock);
    if (cache.filled && cache.modified == info->modified && same_path(cache.container, container))
      return cache.listing;
  }
  std::vector<std::string> listing;
  if (info->folder) {
    auto listed = list_folder_container(container);
    if (!listed) return Err(std::move(listed).error());
    listing = std::move(listed).value();
  } else {
    // An archive that does not open (it may need a password not typed yet)
    // lists nothing and is not cached, so the next listing tries again.
    auto book = cached_archive_book(container);
    if (!book) return listing;
    if ((*book)->page_count() > 0) listing.emplace_back(container);
    for (std::string& nested : nested_archive_paths(**book)) listing.push_back(std::move(nested));
  }
  const std::lock_guard lock(cache.lock);
  cache.filled = true;
  cache.container = std::string(container);
  cache.modified = info->modified;
  cache.listing = listing;
  return listing;
}

std::optional<NeighbourBook> list_sibling_books(std::string_view container, std::string_view current, int64_t step) {
  auto listing = list_folder_books(container);
  if (!listing) return std::nullopt;
  const std::vector<std::string>& paths = *listing;
  size_t at = paths.size();
  for (size_t i = 0; i < paths.size(); ++i)
    if (same_path(paths[i], current)) {
      at = i;
      break;
    }
  // A step of 0 would stay on the same index and could keep the loop below from ending.
  if (at == paths.size() || step == 0) return std::nullopt;
  int64_t i = int64_t(at);
  while (true) {
    i += step;
    if (i < 0 || i >= int64_t(paths.size())) return std::nullopt;
    const std::string& path = paths[size_t(i)];
    auto opened = open_book_path(path);
    // Books that fail for reasons other than a password are stepped over, as is a path that opens
    // as a single image, which open_book_path marks incomplete.
    if (opened && opened->complete) return NeighbourBook{path, std::move(opened->pages)};
    if (!opened && opened.error().password_problem) return NeighbourBook{path, std::nullopt};
  }
}

}  // namespace velk::app
