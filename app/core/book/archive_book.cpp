/*
 * Turns an archive, a nested archive or a multi-page TIFF file into an ArchiveBook and reads its
 * pages. load_archive_book picks the route, and both archive routes end in make_archive_book,
 * which checks the password before it fills entries and pages. Threads share a one-slot cache
 * behind a mutex; it holds an outer archive, so nested books can be reached without opening that
 * file again. Page numbers lead through page_entries to entries and from there, by locator, to the
 * archive's own table.
 */
#include "app/core/book/archive_book.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "app/core/book/natural_order.h"
#include "app/core/book/password_store.h"
#include "archive/open.h"
#include "archive/read.h"
#include "archive/volume.h"
#include "image/formats.h"
#include "image/probe.h"
#include "image/tiff_pages.h"
#include "kit/core/fatal.h"

namespace velk::app {
namespace {

using archive::ArchiveError;

BookOpenError plain_error(std::string message) { return BookOpenError{std::move(message), false}; }

BookOpenError unsupported_format() {
  return plain_error(std::string(app_msg_text(AppMsg::ArchiveUnsupportedArchiveFormat)));
}

// FNV-1a, fed piece by piece.
struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(std::span<const uint8_t> data) {
    for (const uint8_t b : data) {
      h ^= b;
      h *= 0x100000001b3ull;
    }
  }
  void byte(uint8_t b) { bytes(std::span(&b, 1)); }
  // Lowest byte first whatever the machine's byte order: le(258, 4) feeds 2, 1, 0, 0. n may be at
  // most 8, since a shift by 64 bits is undefined.
  void le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) byte(uint8_t(v >> (8 * i)));
  }
};

// Covers the volumes' total size and the entries in table order, but no path, so a renamed or
// moved archive keeps its identity.
uint64_t archive_identity(const archive::Archive& a) {
  uint64_t total = 0;
  for (const std::string& v : a.volumes)
    if (const auto info = os::path_info(v)) total += info->size;
  Fnv f;
  f.le(total, 8);
  for (const archive::ArchiveEntry& e : a.entries) {
    // A tag letter precedes each optional field, so a size of 5 without a CRC feeds other bytes
    // than a CRC of 5 without a size. The name carries its length too, which marks where it ends.
    if (e.raw_name) {
      f.byte('n');
      f.le(e.raw_name->size(), 8);
      f.bytes(std::span(reinterpret_cast<const uint8_t*>(e.raw_name->data()), e.raw_name->size()));
    }
    if (e.size) {
      f.byte('s');
      f.le(*e.size, 8);
    }
    if (e.crc32) {
      f.byte('c');
      f.le(*e.crc32, 4);
    }
    if (e.digest) {
      f.byte('b');
      f.bytes(*e.digest);
    }
    f.byte(';');
  }
  return f.h;
}

// Hashes the length and up to 64 KiB from either end, so a large file isn't read through. Below
// 128 KiB the two runs overlap: a file of 100 bytes is fed twice.
uint64_t tiff_identity(std::span<const uint8_t> file) {
  constexpr size_t kRun = 65536;
  const size_t run = std::min(file.size(), kRun);
  Fnv f;
  f.le(file.size(), 8);
  f.bytes(file.first(run));
  f.bytes(file.last(run));
  return f.h;
}

// A nested name that stays inside its archive when joined onto its path.
bool is_inner_name(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.find(':') != std::string_view::npos) return false;
  for (const std::string_view part : path_components(name))
    if (part == "..") return false;
  return true;
}

// The lock guards the other three fields, which change together. A null book means the slot is
// empty.
struct ArchiveCache {
  std::mutex lock;
  std::string path;
  uint64_t modified = 0;
  std::shared_ptr<const ArchiveBook> book;
};

ArchiveCache& archive_cache() {
  static ArchiveCache cache;
  return cache;
}

// The book that leaves the slot is released after the mutex: releasing an
// archive joins its decoder threads.
void cache_store(std::string_view path, uint64_t modified, std::shared_ptr<const ArchiveBook> book) {
  // Declared before the lock guard and so destroyed after it, as locals go in reverse order; the
  // two lines must not be swapped.
  std::shared_ptr<const ArchiveBook> old;
  ArchiveCache& c = archive_cache();
  const std::lock_guard lock(c.lock);
  c.path = std::string(path);
  c.modified = modified;
  old = std::exchange(c.book, std::move(book));
}

void cache_drop() { cache_store({}, 0, nullptr); }

Result<ArchiveBook, BookOpenError> load_tiff_book(std::string_view path) {
  auto mapped = os::MappedFile::open(path);
  if (!mapped) return Err(os_error_text(path, mapped.error()));
  const image::TiffPageList listed = image::tiff_read_page_list(mapped->bytes());
  const std::vector<image::TiffPageListing>& pages = listed.pages;
  if (pages.size() < 2) return Err(unsupported_format());
  ArchiveBook book;
  book.pages_cut = listed.cut;
  book.path = std::string(path);
  book.files = {book.path};
  for (size_t i = 0; i < pages.size(); ++i) {
    book.entries.push_back(BookEntry{BookEntryKind::TiffPage, pages[i].ifd_index, format_app_message(AppMsg::BookTiffPage, {{"number", double(i + 1)}}), 0});
    book.page_entries.push_back(i);
  }
  // The hash reads through the mapping, so it must come before the mapping is moved into the book.
  book.identity = tiff_identity(mapped->bytes());
  book.content = std::move(mapped).value();
  return book;
}

// The regular entry whose name is the longest leading part of `rest`, cut at
// a "/": an entry named with slashes wins over an archive of a shorter name.
struct InnerStep {
  uint64_t index = 0;
  size_t length = 0;  // of the name matched
};

std::optional<InnerStep> longest_entry_prefix(const archive::Archive& a, std::string_view rest) {
  // The keys are views of the entry names, good only while the archive's table stays unchanged.
  // Folders are left out and can't match.
  std::unordered_map<std::string_view, uint64_t> files;
  files.reserve(a.entries.size());
  for (size_t i = 0; i < a.entries.size(); ++i)
    if (a.entries[i].kind == archive::EntryKind::File) files.emplace(a.entries[i].name, i);  // the first of a name
  // Tries the whole of rest, then cuts one component at a time: "a/b.zip/c.zip" is looked up as it
  // is, then as "a/b.zip", then as "a".
  for (size_t length = rest.size(); length > 0;) {
    if (const auto it = files.find(rest.substr(0, length)); it != files.end()) return InnerStep{it->second, length};
    // Starting one character before the cut keeps the same slash from being found again; length is
    // above 0 here, so the subtraction can't wrap.
    const size_t slash = rest.rfind('/', length - 1);
    if (slash == std::string_view::npos) break;
    length = slash;
  }
  return std::nullopt;
}

BookOpenError damaged_path(std::string_view path) {
  return plain_error(fmt::format("{}: {}", path_display_text(path), app_msg_text(AppMsg::ArchiveDamaged)));
}

// Each level of `inner` is opened through the level above, so the archive
// layer's nesting limit applies to the whole chain.
Result<ArchiveBook, BookOpenError> load_nested_book(std::string_view path, const std::string& outer,
                                                    const std::string& inner) {
  // parent points into this book, so outer_book must stay in scope while the first level opens,
  // even if another thread replaces the cache slot.
  auto outer_book = cached_archive_book(outer);
  if (!outer_book) return Err(std::move(outer_book).error());
  const archive::Archive* parent = (*outer_book)->archive();
  if (!parent) return Err(unsupported_format());
  std::optional<archive::Archive> level;  // the level opened last, when below the outer archive
  std::string_view rest = inner;
  for (;;) {
    const auto step = longest_entry_prefix(*parent, rest);
    if (!step) return Err(damaged_path(path));
    auto nested = archive::open_nested(*parent, step->index);
    if (!nested) {
      BookOpenError error = archive_error_text(path, nested.error());
      // The next attempt opens the outer archive afresh, so its candidates
      // include a password typed since.
      if (error.password_problem) cache_drop();
      return Err(std::move(error));
    }
    if (step->length == rest.size()) {
      auto book = make_archive_book(std::move(nested).value(), path, outer);
      if (!book && book.error().password_problem) cache_drop();
      return book;
    }
    // Drops the matched name and its slash: for "a.zip/b.zip" the length is 5, six characters go
    // and "b.zip" is left.
    rest.remove_prefix(step->length + 1);
    // The nested archive holds its own bytes: the level above may go.
    level = std::move(nested).value();
    parent = &*level;
  }
}

// The entries of the book with an archive book name that stay inside it, in
// natural order.
std::vector<const BookEntry*> nested_archive_entries(const ArchiveBook& book) {
  if (!book.archive()) return {};
  std::vector<const BookEntry*> found;
  for (const BookEntry& e : book.entries)
    if (archive::is_book_archive_name(e.name) && is_inner_name(e.name)) found.push_back(&e);
  std::stable_sort(found.begin(), found.end(),
                   [](const BookEntry* a, const BookEntry* b) { return compare_natural(a->name, b->name) < 0; });
  return found;
}

}  // namespace

archive::ArchiveOptions program_archive_options(std::string_view path) {
  archive::ArchiveOptions o;
  o.password_source = std::make_shared<RememberedPasswords>(std::string(path));
  // 4 GiB. The casts make these shifts 64 bits wide; 4 << 30 doesn't fit a 32-bit int.
  o.max_entry_size = uint64_t(4) << 30;
  o.max_total_size = uint64_t(4) << 40;
  o.max_entries = 10'000'000;
  o.max_ratio = 10'000;
  o.ratio_floor = uint64_t(1) << 30;
  o.max_name_bytes = 32'768;
  o.max_nesting = 8;
  o.cache_budget = uint64_t(256) << 20;
  o.read_ahead_budget = uint64_t(32) << 20;
  o.decoder_threads = 0;
  o.name_encoding = archive::NameEncoding::Detect;
  return o;
}

Result<ArchiveBook, BookOpenError> load_archive_book(std::string_view path) {
  if (const auto split = split_archive_inner_path(path)) return load_nested_book(path, split->first, split->second);
  if (is_archive_file(path)) {
    auto opened = archive::open_archive_file(path, program_archive_options(path));
    if (!opened) return Err(archive_error_text(path, opened.error()));
    return make_archive_book(std::move(opened).value(), path, std::nullopt);
  }
  return load_tiff_book(path);
}

Result<std::shared_ptr<const ArchiveBook>, BookOpenError> cached_archive_book(std::string_view path) {
  // Read before the load: if the file changes while it is being loaded, the slot keeps the older
  // time and the next call loads again.
  const auto info = os::path_info(path);
  if (!info) return Err(os_error_text(path, info.error()));
  {
    ArchiveCache& c = archive_cache();
    const std::lock_guard lock(c.lock);
    if (c.book && c.modified == info->modified && same_path(c.path, path)) return c.book;
  }
  // Loaded without the mutex, so a slow archive doesn't block other callers. Two threads may load
  // the same one at once; the later store keeps the slot.
  auto loaded = load_archive_book(path);
  if (!loaded) return Err(std::move(loaded).error());
  auto book = std::make_shared<const ArchiveBook>(std::move(loaded).value());
  cache_store(path, info->modified, book);
  return book;
}

// Comparison and clearing share one lock, so a book just stored for another path isn't thrown out.
// A caller that still holds the old book keeps it alive.
void forget_cached_archive(std::string_view path) {
  std::shared_ptr<const ArchiveBook> old;
  {
    ArchiveCache& c = archive_cache();
    const std::lock_guard lock(c.lock);
    if (!c.book || !same_path(c.path, path)) return;
    c.path.clear();
    c.modified = 0;
    old = std::exchange(c.book, nullptr);
  }
}

Result<ArchiveBook, BookOpenError> make_archive_book(archive::Archive archive, std::string_view book_path,
                                                     std::optional<std::string> outer_archive) {
  if (auto checked = archive.backend->check_password(archive.entries); !checked)
    return Err(archive_error_text(book_path, checked.error()));
  if (archive.source)
    if (const auto proven = archive.source->password_get()) remember_password(book_path, *proven);

  ArchiveBook book;
  for (size_t i = 0; i < archive.entries.size(); ++i) {
    const archive::ArchiveEntry& e = archive.entries[i];
    // Skipped entries make the two numberings part: with a folder at table index 0 and a file at
    // 1, the file is book entry 0 with locator 1.
    if (e.kind != archive::EntryKind::File) continue;
    book.entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, i, e.name, e.size.value_or(0)});
  }
  for (size_t i = 0; i < book.entries.size(); ++i)
    if (is_image_file_name(book.entries[i].name)) book.page_entries.push_back(i);
  std::stable_sort(book.page_entries.begin(), book.page_entries.end(), [&](uint64_t a, uint64_t b) {
    return compare_natural(book.entries[a].name, book.entries[b].name) < 0;
  });
  book.files = archive.volumes;
  book.identity = archive_identity(archive);
  // Volumes, identity and path are read before the archive is moved away, and outer_archive is
  // tested before the next line moves it.
  book.path = outer_archive ? std::string(book_path) : archive.path;
  book.outer_archive = std::move(outer_archive);
  book.content = std::move(archive);
  return book;
}

std::vector<std::string> nested_archive_paths(const ArchiveBook& book) {
  std::vector<std::string> out;
  for (const BookEntry* e : nested_archive_entries(book)) out.push_back(join_path(book.path, e->name));
  return out;
}

Result<OpenedBook, BookOpenError> open_archive_book(std::string_view path) {
  auto loaded = load_archive_book(path);
  if (!loaded) return Err(std::move(loaded).error());
  auto book = std::make_shared<const ArchiveBook>(std::move(loaded).value());
  std::string book_path(path);
  // Points into *book, so it must be filled anew after book is replaced and before the loop tests
  // it again.
  std::vector<const BookEntry*> nested = nested_archive_entries(*book);
  // A book without pages opens its first nested book, through itself: no
  // walk from the disk again, one level at a time, within the nesting limit.
  while (book->page_count() == 0 && !nested.empty()) {
    // Only the outermost book goes into the slot, since a nested path has no file on disk to take
    // a modification time from.
    if (!book->outer_archive)
      if (const auto info = os::path_info(book_path)) cache_store(book_path, info->modified, book);
    const std::string next_path = join_path(book->path, nested.front()->name);
    // The first level passes its own path and deeper ones hand it on: in a chain c.zip, a.zip,
    // b.zip the outer archive stays c.zip.
    const std::string outer = book->outer_archive.value_or(book_path);
    auto opened = archive::open_nested(*book->archive(), nested.front()->locator);
    auto next = opened ? make_archive_book(std::move(opened).value(), next_path, outer)
                       : Result<ArchiveBook, BookOpenError>(Err(archive_error_text(next_path, opened.error())));
    if (!next) {
      if (next.error().password_problem) cache_drop();
      return Err(std::move(next).error());
    }
    book = std::make_shared<const ArchiveBook>(std::move(next).value());
    book_path = next_path;
    nested = nested_archive_entries(*book);
  }

  OpenedBook opened;
  // A book that holds further books is its own container, so its neighbours are the books inside
  // it; otherwise the container is the parent, c.zip for c.zip/a.zip.
  opened.container = nested.empty() ? parent_or_dot(book_path) : book_path;
  if (book->page_count() == 0)
    return Err(plain_error(format_app_message(AppMsg::BookNoImages, {{"value", path_display_text(book_path)}})));
  // Each page shares ownership of the book, so the archive stays open while one of its pages is
  // held.
  for (uint64_t n = 0; n < book->page_count(); ++n) opened.pages.push_back(ArchivePage{book, n});
  return opened;
}

// Callers steer by password_problem: it makes them empty the cache here, and it stops the walk in
// list_sibling_books.
BookOpenError archive_error_text(std::string_view path, const ArchiveError& error) {
  using K = ArchiveError::Kind;
  BookOpenError out;
  switch (error.kind()) {
    case K::Io:
    case K::File: out.message = fmt::format("{}: {}", path_display_text(path), error.message()); break;
    case K::UnknownFormat: out.message = app_msg_text(AppMsg::ArchiveUnsupportedArchiveFormat); break;
    case K::Unsupported:
      out.message = format_app_message(AppMsg::ArchiveUnsupportedMethod, {{"what", error.detail()}});
      break;
    case K::PasswordRequired:
      out.message = app_msg_text(AppMsg::ArchivePasswordProtected);
      out.password_problem = true;
      break;
    case K::WrongPassword:
      out.message = app_msg_text(AppMsg::ArchiveWrongPassword);
      out.password_problem = true;
      break;
    case K::Limit:
      out.message = app_msg_text(error.is_nesting_limit() ? AppMsg::ArchiveNestedTooDeep : AppMsg::ArchiveTooLarge);
      break;
    case K::MissingVolume:
      out.message = format_app_message(AppMsg::ArchiveMissingVolume, {{"name", file_name_text(error.detail())}});
      break;
    case K::Checksum: out.message = app_msg_text(AppMsg::ArchiveChecksumMismatch); break;
    case K::Corrupt:
    case K::Cancelled:
    case K::UnsafePath:
    case K::NotFound: out.message = app_msg_text(AppMsg::ArchiveDamaged); break;
  }
  if (!out.password_problem)
    log_event(LogLevel::Warning, LogCategory::Archive, fmt::format("{}: {}", path_display_text(path), error.message()));
  return out;
}

Result<PageBytes, BookOpenError> read_archive_page(const ArchiveBook& book, uint64_t page) {
  if (page >= book.page_entries.size()) fatal("read_archive_page: no such page");
  // Two steps: with page_entries {3, 1}, page 0 is entries[3], whose locator is the index in the
  // archive's table.
  const BookEntry& e = book.entries[book.page_entries[page]];
  const archive::Archive* a = book.archive();
  if (e.source_kind == BookEntryKind::ArchiveEntry && a) {
    if (e.locator >= a->entries.size())
      return Err(archive_error_text(book.path, ArchiveError::not_found(fmt::format("entry {}", e.locator))));
    auto reader = archive::read_entry(*a, e.locator);
    if (!reader) return Err(archive_error_text(book.path, reader.error()));
    const std::optional<uint64_t> declared = a->entries[e.locator].size;
    // A head shorter than kPageHead means the entry ended there, so its length is exact and wins
    // over the declared size: 1,200 bytes read of a declared 5,000 give 1,200. A full head falls
    // back to the declared size, or to UINT64_MAX when there is none.
    auto head = archive::read_head(*reader, kPageHead);
    if (!head) return Err(archive_error_text(book.path, head.error()));
    // An entry that shows no picture in its first bytes is never read whole
    // (gigabytes of zeros named 000.png).
    const uint64_t known = head->size() < kPageHead ? head->size() : declared.value_or(UINT64_MAX);
    const image::DecodeOptions hint = image::decode_options_for_path(std::nullopt, e.name);
    const std::string_view extension = hint.extension_text();
    auto format = image::detect_head_with_extension(
        *head, known, extension.empty() ? std::nullopt : std::optional<std::string_view>(extension));
    if (!format) return Err(plain_error(std::move(format).error().text));
    auto bytes = archive::read_entry_bytes(*reader, declared, a->source->options().max_entry_size, *head);
    if (!bytes) return Err(archive_error_text(book.path, bytes.error()));
    PageBytes out;
    out.owned = std::move(bytes).value();
    return out;
  }
  if (e.source_kind == BookEntryKind::TiffPage && !a) {
    PageBytes out;
    // The whole file, the same for each page; the entry's locator tells the pages apart. The view
    // is good only while the book lives.
    out.borrowed = std::get<os::MappedFile>(book.content).bytes();
    return out;
  }
  fatal("entry and archive format differ");
}

bool ArchiveSizeProbe::operator()(uint64_t index, std::span<const uint8_t> prefix) {
  const auto it = page_of_index_.find(index);
  if (it == page_of_index_.end()) fatal("size probe: an entry that is not a page");
  const uint64_t page = it->second;
  const BookEntry& e = book_->entries[book_->page_entries[page]];
  const auto probe = image::probe_image(prefix, image::decode_options_for_path(std::nullopt, e.name));
  if (probe) {
    // The latest answer is kept and also returned for pages that report nothing; before the first
    // report it is true.
    flag_ = report_(page, probe->width, probe->height);
  } else if (prefix.size() >= kSizeProbePrefix) {
    // A shorter prefix was the whole entry, so a full decode would see no more and the page isn't
    // kept. Solid entries aren't kept either: reaching one can mean unpacking the data before it.
    const archive::Archive* a = book_->archive();
    const bool solid = a && index < a->entries.size() && a->entries[index].solid;
    if (!solid) later_.push_back(page);
  }
  return flag_;
}

}  // namespace velk::app
