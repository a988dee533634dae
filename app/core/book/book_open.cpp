/*
 * Decides what a path is and opens it: a path into an archive, an archive or multi-page TIFF file,
 * a single image, or a folder of images. open_book_path asks these questions in that order and
 * hands the first two kinds to open_archive_book. Archives are told by their bytes, not their
 * names; TIFF files need the extension first, and the page check is remembered per path in a table
 * that threads share behind a mutex.
 */
#include "app/core/book/book_open.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/natural_order.h"
#include "archive/open.h"
#include "archive/sfx.h"
#include "archive/volume.h"
#include "image/tiff_pages.h"

namespace velk::app {
namespace {

constexpr uint64_t kHeadBytes = 65536;

// The system's own words: the message without the "can't read PATH: " the
// OS seam puts in front.
std::string system_text(std::string_view path, const os::OsError& error) {
  // With the path /a/b.cbz, "can't read /a/b.cbz: Access denied" becomes "Access denied". A
  // message without the path is returned whole.
  const std::string prefix = std::string(path) + ": ";
  const size_t at = error.message.find(prefix);
  if (at != std::string::npos) return error.message.substr(at + prefix.size());
  return error.message;
}

// A key that two paths share exactly when they are equal as paths.
std::string path_key(std::string_view path) {
  // The leading slash is kept as a mark of its own, so the rooted "/a" and the relative "a" get
  // different keys.
  std::string key = !path.empty() && (path[0] == '/' || path[0] == '\\') ? "/" : "";
  for (const std::string_view part : path_components(path)) {
    key.append(part);
    key.push_back('/');
  }
  return key;
}

struct TiffAnswer {
  uint64_t modified = 0;
  uint64_t size = 0;
  bool multipage = false;
};

struct TiffTable {
  std::mutex lock;
  std::map<std::string, TiffAnswer> answers;
};

TiffTable& tiff_table() {
  static TiffTable table;
  return table;
}

// The version is 42 for classic TIFF and 43 for BigTIFF. "II" files store the low byte first, so
// it is in b[2]; "MM" files store it last, in b[3].
bool tiff_header(std::span<const uint8_t> b) {
  if (b.size() < 4) return false;
  if (b[0] == 'I' && b[1] == 'I') return b[3] == 0 && (b[2] == 42 || b[2] == 43);
  if (b[0] == 'M' && b[1] == 'M') return b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return false;
}

bool compute_multipage_tiff(std::string_view path) {
  auto mapped = os::MappedFile::open(path);
  if (!mapped || !tiff_header(mapped->bytes())) return false;
  return image::tiff_list_pages(mapped->bytes()).size() > 1;
}

// A tar ends with two blocks of 512 zero bytes, so one without entries is zeros alone and has no
// signature. head must be the whole source: 10,240 zeros pass, 1,000 don't, and neither does
// anything above kHeadBytes.
bool is_empty_tar(std::span<const uint8_t> head, uint64_t size) {
  if (head.size() != size || size < 1024 || size > kHeadBytes || size % 512 != 0) return false;
  return std::all_of(head.begin(), head.end(), [](uint8_t b) { return b == 0; });
}

enum class HeadKind : uint8_t { Book, NotBook, Unknown };

// What the first bytes of a source of `size` bytes tell: zip, 7z, RAR, tar
// and an empty tar are books; compressed streams and disc images are not.
HeadKind head_archive_kind(std::span<const uint8_t> head, uint64_t size) {
  switch (archive::detect_archive_format(head)) {
    case archive::ArchiveFormat::Zip:
    case archive::ArchiveFormat::SevenZip:
    case archive::ArchiveFormat::Rar:
    case archive::ArchiveFormat::Tar: return HeadKind::Book;
    case archive::ArchiveFormat::Unknown: break;
    // A known format that is no book settles the question. Unknown instead lets the callers go on
    // to look for a program with an archive inside.
    default: return HeadKind::NotBook;
  }
  return is_empty_tar(head, size) ? HeadKind::Book : HeadKind::Unknown;
}

bool has_sfx_payload(std::string_view path, std::span<const uint8_t> head) {
  const std::string p(path);
  auto parts = archive::open_volume_parts(std::span(&p, 1));
  if (!parts) return false;
  const auto source = archive::volume_source(std::move(parts).value());
  const archive::SfxKind kind = archive::find_sfx_payload(*source, head).kind;
  return kind == archive::SfxKind::SevenZip || kind == archive::SfxKind::Rar;
}

std::vector<PageSource> sorted_file_pages(std::vector<std::string> paths) {
  std::vector<PageSource> pages;
  pages.reserve(paths.size());
  for (std::string& p : paths) pages.emplace_back(FilePage{std::move(p)});
  sort_pages_natural(pages);
  return pages;
}

}  // namespace

BookOpenError os_error_text(std::string_view path, const os::OsError& error) {
  return BookOpenError{fmt::format("{}: {}", path_display_text(path), system_text(path, error)), false};
}

Result<OpenedBook, BookOpenError> open_book_path(std::string_view path) {
  if (split_archive_inner_path(path)) return open_archive_book(path);
  const auto info = os::path_info(path);
  if (!info) return Err(os_error_text(path, info.error()));
  if (!info->folder) {
    if (is_archive_file(path) || is_multipage_tiff(path)) return open_archive_book(path);
    OpenedBook one;
    one.pages.emplace_back(FilePage{std::string(path)});
    one.container = parent_or_dot(path);
    // Marks a lone image rather than a whole book; list_sibling_books passes over such results.
    one.complete = false;
    return one;
  }
  auto files = list_folder_pages(path);
  if (!files) return Err(os_error_text(path, files.error()));
  OpenedBook book;
  book.pages = sorted_file_pages(std::move(files).value());
  if (book.pages.empty())
    return Err(BookOpenError{format_app_message(AppMsg::BookNoImages, {{"value", path_display_text(path)}}), false});
  book.container = std::string(path);
  return book;
}

std::optional<std::pair<std::string, std::string>> split_archive_inner_path(std::string_view path) {
  if (os::path_info(path)) return std::nullopt;
  // For /b/c.zip/x/y.zip the two longest paths don't exist, /b/c.zip does, and the result is the
  // pair "/b/c.zip" and "x/y.zip".
  for (std::string_view up = path_parent(path); !up.empty(); up = path_parent(up)) {
    const auto info = os::path_info(up);
    if (!info) {
      // The root is its own parent, so without this test the loop would never end.
      if (path_parent(up) == up) break;  // the root
      continue;
    }
    // The nearest ancestor that exists decides: if it is a folder or an ordinary file, the path is
    // simply missing and nothing higher is tried.
    if (info->folder || !is_archive_file(up)) return std::nullopt;
    std::string inner;
    for (const std::string_view part : path_components(path.substr(up.size()))) {
      if (!inner.empty()) inner.push_back('/');
      inner.append(valid_text(part));
    }
    return std::pair{std::string(up), std::move(inner)};
  }
  return std::nullopt;
}

bool is_archive_file(std::string_view path) {
  auto file = os::File::open_read(path);
  if (!file) return false;
  const auto size = file->size();
  if (!size) return false;
  std::vector<uint8_t> head(size_t(std::min<uint64_t>(*size, kHeadBytes)));
  size_t got = 0;
  // One read may give fewer bytes than asked for. A read of 0 means the file ends earlier than its
  // size said, and head is cut to what came.
  while (got < head.size()) {
    const auto n = file->read_at(got, std::span(head).subspan(got));
    if (!n) return false;
    if (*n == 0) break;
    got += *n;
  }
  head.resize(got);
  switch (head_archive_kind(head, *size)) {
    case HeadKind::Book: return true;
    case HeadKind::NotBook: return false;
    case HeadKind::Unknown: break;
  }
  // A later volume is known by its path, so this check has no counterpart in is_archive_bytes.
  if (archive::is_later_volume(path)) return true;
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return has_sfx_payload(path, head);
  return false;
}

bool is_archive_bytes(std::span<const uint8_t> bytes) {
  const std::span<const uint8_t> head = bytes.first(size_t(std::min<uint64_t>(bytes.size(), kHeadBytes)));
  switch (head_archive_kind(head, bytes.size())) {
    case HeadKind::Book: return true;
    case HeadKind::NotBook: return false;
    case HeadKind::Unknown: break;
  }
  if (head.size() < 2 || head[0] != 'M' || head[1] != 'Z') return false;
  // Copies all the bytes, which is why the cheap tests of the head and the "MZ" mark come first.
  const auto source = archive::SourceReader::memory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const archive::SfxKind kind = archive::find_sfx_payload(*source, head).kind;
  return kind == archive::SfxKind::SevenZip || kind == archive::SfxKind::Rar;
}

bool is_multipage_tiff(std::string_view path) {
  if (!extension_in_list(path, {"tif", "tiff"})) return false;
  const auto info = os::path_info(path);
  if (!info) return false;
  const std::string key = path_key(path);
  TiffTable& table = tiff_table();
  {
    const std::lock_guard lock(table.lock);
    const auto it = table.answers.find(key);
    if (it != table.answers.end() && it->second.modified == info->modified && it->second.size == info->size)
      return it->second.multipage;
  }
  // Worked out without the lock, since it maps and parses the file. Two threads may do the same
  // work; the later answer replaces the earlier one.
  const bool answer = !info->folder && compute_multipage_tiff(path);
  const std::lock_guard lock(table.lock);
  table.answers[key] = TiffAnswer{info->modified, info->size, answer};
  return answer;
}

Result<std::vector<std::string>, os::OsError> list_folder_pages(std::string_view folder) {
  auto entries = os::list_folder_entries(folder);
  if (!entries) return Err(std::move(entries).error());
  std::vector<std::string> out;
  for (const os::FolderEntry& e : *entries) {
    // Only regular files: a link may lead anywhere, and a pipe or device
    // named like an image would never finish reading.
    if (e.kind != os::EntryKind::File) continue;
    std::string path = join_path(folder, e.name);
    // A multi-page TIFF file is a book of its own, so list_folder_container lists it and it isn't
    // a page here.
    if (is_image_file_name(path) && !is_multipage_tiff(path)) out.push_back(std::move(path));
  }
  return out;
}

void sort_pages_natural(std::vector<PageSource>& pages) {
  // Each name is worked out once, not at every comparison, and the index beside it leads back to
  // its page.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto* f = std::get_if<FilePage>(&pages[i]);
    keys.emplace_back(f ? file_name_text(f->path) : page_file_name(pages[i]), i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return compare_natural(a.first, b.first) < 0; });
  std::vector<PageSource> sorted;
  sorted.reserve(pages.size());
  // Each index occurs once among the keys, so no page is moved from twice.
  for (const auto& k : keys) sorted.push_back(std::move(pages[k.second]));
  pages = std::move(sorted);
}

std::vector<std::string> paths_that_exist(std::vector<std::string> paths) {
  std::vector<std::string> existing;
  for (const std::string& p : paths)
    if (os::path_info(p)) existing.push_back(p);
  // When none of the paths exist they all come back, so the caller still has something to open and
  // report on.
  return existing.empty() ? paths : existing;
}

std::optional<OpenedBook> open_path_list(std::span<const std::string> paths) {
  if (paths.size() < 2) return std::nullopt;
  for (const std::string& p : paths) {
    const auto info = os::path_info(p);
    // One unsuitable path refuses the whole list; none is left out silently.
    if (!info || info->folder || !is_image_file_name(p) || is_multipage_tiff(p)) return std::nullopt;
  }
  OpenedBook book;
  book.pages = sorted_file_pages(std::vector<std::string>(paths.begin(), paths.end()));
  // The first page after sorting, not the first path given, decides the container when the files
  // come from several folders.
  book.container = parent_or_dot(std::get<FilePage>(book.pages.front()).path);
  book.given_files = true;
  return book;
}

}  // namespace velk::app
