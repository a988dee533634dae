// Pages leaving the open book and pages written out as files: taking a
// removed page out of the book and out of every page-keyed cache, choosing
// which chosen pages are plain files, and naming exported files so that they
// are valid Windows names and overwrite nothing. Everything here runs on the
// UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/loading/loader_viewer.h"
#include "kit/core/result.h"

namespace velk::app {

// What removing a page reads and changes of the viewer's state, beyond the
// page cache.
class PageRemovalViewer : public virtual LoaderViewer {
 public:
  virtual std::vector<PageSource>& page_list() = 0;
  virtual uint64_t current_page() const = 0;
  virtual void set_current_page(uint64_t page) = 0;
  // The remembered page index, adjusted when a page before it goes.
  virtual std::optional<uint64_t>& remembered_page() = 0;
  // Drops the page's preview from the thumbnail cache.
  virtual void forget_thumbnail(const PageSource& page) = 0;
  // Forgets what is on screen, so the next view draws anew.
  virtual void reset_shown_view() = 0;
  virtual void viewer_close_book() = 0;
  virtual void viewer_restore_book_view() = 0;
  virtual void viewer_after_page_change() = 0;
};

// Called after the page's file was moved to the Recycle Bin or deleted. An
// index at or past the page count is a broken invariant.
void remove_page_from_book(PageRemovalViewer& viewer, uint64_t index);

struct PageFilePath {
  uint64_t page = 0;
  std::string path;
  friend bool operator==(const PageFilePath&, const PageFilePath&) = default;
};
// InArchive: a chosen page lies in an archive that is a file of its own;
// NotAFile: an in-memory page, or a page of an archive nested in another.
enum class PageFileRefusal : uint8_t { InArchive, NotAFile };
using PageFileList = Result<std::vector<PageFilePath>, PageFileRefusal>;

// The chosen pages' files, sorted by page index; indices past the end are
// skipped.
PageFileList selected_page_paths(std::span<const PageSource> pages, std::span<const uint64_t> indices);

// page_file_name without its folders.
std::string page_base_name(const PageSource& page);

// The name under which a page is written out: a file's own name, "{archive
// stem} - {page}" for an archive page, "{name}.{ext}" for a memory page by
// its bytes' format; always a valid Windows file name (safe_file_name).
std::string export_file_name(const PageSource& page);

// The name with what Windows refuses or misreads mended: the characters
// <>:"/\|?* and control characters become "_", trailing dots and blanks go,
// a device name (CON, NUL, COM1, ...) gets a leading "_", nothing gives "_".
// A valid name comes back unchanged.
std::string safe_file_name(std::string_view name);

// A name split at its last "." when that "." is not its first character
// (".." and ".hidden" have no extension).
struct NameParts {
  std::string_view stem;
  std::optional<std::string_view> extension;
};
NameParts split_file_name(std::string_view name);

// folder/name, or folder/"{stem} ({n}){.ext}" for the first n = 2, 3, ...
// that names nothing the file system can report on.
std::string unique_target_path(std::string_view folder, std::string_view name);

}  // namespace velk::app
