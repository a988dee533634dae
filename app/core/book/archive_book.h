// Archive books: an archive (or a multi-page TIFF file) whose image entries
// are the pages of one book, opened from a path that may lead into an archive
// nested in another; its identity, its pages' bytes, the program's texts for
// the archive library's errors and the size probe of its pages. Books are
// immutable once shared; any number of threads read pages of one book at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/core/book/page_source.h"
#include "archive/archive.h"
#include "kit/core/byte_buffer.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

enum class BookEntryKind : uint8_t { ArchiveEntry = 0, TiffPage = 1 };

struct BookEntry {
  BookEntryKind source_kind = BookEntryKind::ArchiveEntry;
  uint64_t locator = 0;  // the archive table index, or the TIFF directory number
  std::string name;      // the entry's name with its folders, or "Page {n}" ("{n}장") for a TIFF page
  uint64_t size = 0;     // declared size; 0 when not declared and for TIFF pages
};

struct ArchiveBook {
  std::string path;                    // the archive's (first volume's) path, or the whole nested path
  std::vector<std::string> files;      // its data on disk
  std::vector<BookEntry> entries;      // every regular file (archives), every page (TIFF)
  std::vector<uint64_t> page_entries;  // indexes into entries, in display order
  std::optional<std::string> outer_archive;
  std::variant<archive::Archive, os::MappedFile> content;
  uint64_t identity = 0;
  bool pages_cut = false;  // a TIFF file with more pages than its listing holds

  // The opened archive; none for a TIFF book.
  const archive::Archive* archive() const { return std::get_if<archive::Archive>(&content); }
  size_t page_count() const { return page_entries.size(); }
};

// The options the program opens archives with: its safety limits and a
// RememberedPasswords for `path`.
archive::ArchiveOptions program_archive_options(std::string_view path);

// Opens an archive, a nested archive or a multi-page TIFF file as a book.
Result<OpenedBook, BookOpenError> open_archive_book(std::string_view path);
Result<ArchiveBook, BookOpenError> load_archive_book(std::string_view path);
// Through the one-slot cache of the last outer archive.
Result<std::shared_ptr<const ArchiveBook>, BookOpenError> cached_archive_book(std::string_view path);
// Empties the cache's slot when it holds the archive at `path`, so nothing
// of this process keeps the file open through it.
void forget_cached_archive(std::string_view path);
// Proves the password, remembers a password that proved right, and takes the
// regular entries as the book's, its image entries as pages.
Result<ArchiveBook, BookOpenError> make_archive_book(archive::Archive archive, std::string_view book_path,
                                                     std::optional<std::string> outer_archive);

// The archive books inside the book (entries with an archive book name, in
// natural order), each as the book's path joined with the entry name. Names
// that would lead outside the archive (absolute, drive or UNC names, ".."
// components, ":") are left out.
std::vector<std::string> nested_archive_paths(const ArchiveBook& book);

// The program's text for an archive library error; every error but the two
// password ones is logged as a warning in the archive category.
BookOpenError archive_error_text(std::string_view path, const archive::ArchiveError& error);

// How much of an archive page is read before its format is known.
inline constexpr size_t kPageHead = 65'536;

// A page's bytes: read from the archive (owned), or a view of the mapped TIFF
// file that the book keeps alive. An entry whose first bytes are no picture
// is refused after them, with the image library's text.
struct PageBytes {
  ByteBuffer owned;
  std::span<const uint8_t> borrowed;
  std::span<const uint8_t> bytes() const { return owned.empty() ? borrowed : std::span<const uint8_t>(owned); }
};
Result<PageBytes, BookOpenError> read_archive_page(const ArchiveBook& book, uint64_t page);

// How many bytes of each entry the size probe reads.
inline constexpr uint64_t kSizeProbePrefix = 262'144;

// The step the low-priority worker hands to read_prefixes: probes each page's
// first bytes for its size and reports it; pages whose prefix was not enough
// are kept for a full decode later.
class ArchiveSizeProbe {
 public:
  using Report = std::function<bool(uint64_t page, uint32_t width, uint32_t height)>;
  ArchiveSizeProbe(std::shared_ptr<const ArchiveBook> book, std::unordered_map<uint64_t, uint64_t> page_of_index,
                   Report report)
      : book_(std::move(book)), page_of_index_(std::move(page_of_index)), report_(std::move(report)) {}

  bool operator()(uint64_t index, std::span<const uint8_t> prefix);
  const std::vector<uint64_t>& later() const { return later_; }

 private:
  std::shared_ptr<const ArchiveBook> book_;
  std::unordered_map<uint64_t, uint64_t> page_of_index_;
  Report report_;
  bool flag_ = true;
  std::vector<uint64_t> later_;
};

}  // namespace velk::app
