// Where pages come from and what opening produces: `PageSource` (a file, a
// page of an archive book, or an image held in memory), its identity, its
// names and the key of its book; `OpenedBook` and `BookOpenError`; and the
// image file names, with the user's extra and hidden extensions. Page
// sources are cheap to copy and shared freely between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk::app {

struct ArchiveBook;  // archive_book.h

// An image that comes from no file; immutable once shared.
struct MemoryPage {
  std::string name;
  std::vector<uint8_t> bytes;
  uint64_t id = 0;  // unique among the memory pages of the process
};

// A fresh id from the process's counter of memory pages; any thread.
uint64_t next_memory_page_id();

struct FilePage {
  std::string path;
};
struct ArchivePage {
  std::shared_ptr<const ArchiveBook> book;
  uint64_t page_index = 0;  // into the book's page_entries
};
struct MemorySource {
  std::shared_ptr<const MemoryPage> page;
};
using PageSource = std::variant<FilePage, ArchivePage, MemorySource>;

// Same kind, and: files equal as paths; archive pages of books whose paths
// are equal with the same page number; memory pages of the same id.
bool page_source_eq(const PageSource& a, const PageSource& b);

// A file's last component, an archive page's entry name (with its folders),
// a memory page's name.
std::string page_file_name(const PageSource& page);
// As page_file_name, but an archive page is "{archive file name} - {entry}".
std::string page_display_name(const PageSource& page);

// "dir:", "arc:" or "mem:" and 16 lower-case hexadecimal digits: the hash of
// the lower-cased parent folder, the book's identity, the memory page's id.
std::string book_key(const PageSource& page);

// The 64-bit FNV-1a hash of the bytes.
uint64_t fnv1a64_text(std::string_view bytes);

// Whether the page may hold an animation (by its name's extension).
bool page_may_be_animated(const PageSource& page);

struct OpenedBook {
  std::vector<PageSource> pages;  // in display order
  std::string container;          // where the sibling books are listed from
  uint64_t start_page = 0;
  bool complete = true;     // false: a single file whose folder is still to be listed
  bool given_files = false;  // exactly the files the user named
};

struct BookOpenError {
  std::string message;  // localized, ready for a notice
  bool password_problem = false;
};

// The extension of the path's last component (ASCII lower-cased): the text
// after its last "." when that "." is not its first character, the component
// is not "..", and the text is valid UTF-8.
std::optional<std::string> path_extension(std::string_view path);

// The extension is in the built-in set or the user's extra list, and not in
// the user's hidden list.
bool is_image_file_name(std::string_view path);
// The extension equals one of the texts, ASCII case-insensitively.
bool extension_in_list(std::string_view path, const std::vector<std::string_view>& list);

// One setting value split at white space, "," and ";": each piece without
// leading "*." and "." repetitions, lower-cased, accepted when it is 1 to 10
// ASCII letters, digits or "_"; (accepted, rejected as typed), no duplicates.
std::pair<std::vector<std::string>, std::vector<std::string>> parse_extension_entry(std::string_view text);

// Replaces the user's hidden list, then the extra list (normalised
// extensions: lower case, no dot).
void set_extension_settings(std::vector<std::string> hidden, std::vector<std::string> extra);

enum class ExtensionList : uint8_t { Hidden = 0, Extra = 1 };
std::vector<std::string> extension_list_snapshot(ExtensionList which);

}  // namespace velk::app
