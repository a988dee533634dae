/*
 * Gives page sources their identity, names and book keys, and decides by extension which files
 * count as images. The page functions branch on the variant's three kinds: file, archive page and
 * memory page. The extension functions combine a built-in set with two user lists, hidden and
 * extra, which any thread may read under a shared lock. parse_extension_entry only checks typed
 * text; nothing takes effect until set_extension_settings replaces both lists.
 */
#include "app/core/book/page_source.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <shared_mutex>
#include <unordered_set>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/natural_order.h"
#include "image/formats.h"
#include "kit/core/utf.h"

namespace velk::app {

// Ids start at 1, which leaves 0 to book_key for a missing page. Relaxed order is enough because
// only uniqueness matters.
uint64_t next_memory_page_id() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Merges lambdas into one visitor for std::visit. A variant kind that no lambda accepts fails to
// compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Goes through two indexes, page to page_entries and from there to entries, and checks each. Null
// means no book or an index out of range. The pointer refers into the book's own entries, so it
// must not outlive them.
const BookEntry* entry_of(const ArchivePage& page) {
  if (!page.book || page.page_index >= page.book->page_entries.size()) return nullptr;
  const uint64_t e = page.book->page_entries[page.page_index];
  return e < page.book->entries.size() ? &page.book->entries[e] : nullptr;
}

// Built once, at the first call, and only read afterwards, so it needs no lock. Rows with
// sub_class 1 are left out, and "apng" is put in beside the table.
const std::unordered_set<std::string>& built_in_extensions() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> s{"apng"};
    for (const image::ExtensionRow& row : image::EXTENSION_TABLE)
      if (row.sub_class != 1) s.emplace(row.extension);
    return s;
  }();
  return set;
}

// The lookup is an exact comparison against an extension already in lower case, so entries must be
// stored in lower case and without a dot.
struct UserList {
  std::shared_mutex lock;
  std::vector<std::string> list;

  bool contains(std::string_view ext) {
    const std::shared_lock read(lock);
    return std::find(list.begin(), list.end(), ext) != list.end();
  }
};

UserList& hidden_list() {
  static UserList list;
  return list;
}
UserList& extra_list() {
  static UserList list;
  return list;
}

// Upper-case letters are refused, so the text has to be lower-cased before this test.
bool is_extension_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// White space as Unicode counts it, and the two list separators.
bool is_entry_separator(char32_t c) {
  switch (c) {
    case ',': case ';': case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Keeps the first occurrence, and with it the order of typing.
void add_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

}  // namespace

// The kinds are compared first, so the std::get calls below cannot throw. Archive pages match by
// page index and archive path, so two separately opened copies of one archive give equal pages.
// Missing books or memory pages equal only each other.
bool page_source_eq(const PageSource& a, const PageSource& b) {
  if (a.index() != b.index()) return false;
  if (const auto* fa = std::get_if<FilePage>(&a)) return same_path(fa->path, std::get<FilePage>(b).path);
  if (const auto* pa = std::get_if<ArchivePage>(&a)) {
    const auto& pb = std::get<ArchivePage>(b);
    if (pa->page_index != pb.page_index) return false;
    if (!pa->book || !pb.book) return pa->book == pb.book;
    return same_path(pa->book->path, pb.book->path);
  }
  const auto& ma = std::get<MemorySource>(a).page;
  const auto& mb = std::get<MemorySource>(b).page;
  if (!ma || !mb) return ma == mb;
  return ma->id == mb->id;
}

std::string page_file_name(const PageSource& page) {
  return std::visit(Overloaded{
                        [](const FilePage& f) { return file_name_text(f.path); },
                        [](const ArchivePage& p) {
                          const BookEntry* e = entry_of(p);
                          return e ? e->name : std::string();
                        },
                        [](const MemorySource& m) { return m.page ? m.page->name : std::string(); },
                    },
                    page);
}

std::string page_display_name(const PageSource& page) {
  if (const auto* p = std::get_if<ArchivePage>(&page))
    return fmt::format("{} - {}", p->book ? file_name_text(p->book->path) : std::string(), page_file_name(page));
  return page_file_name(page);
}

// 64-bit FNV-1a: xor first, then multiply. The cast matters where char is signed: a byte of 0x80
// or more would be sign-extended and flip the upper bits of the hash.
uint64_t fnv1a64_text(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

// The prefix keeps the three kinds apart even when their numbers agree. Files in one folder share
// a key, and the folder's letter case does not count. Numbers are padded to 16 hex digits: memory
// page 10 gives "mem:000000000000000a".
std::string book_key(const PageSource& page) {
  return std::visit(Overloaded{
                        [](const FilePage& f) {
                          const std::string parent = valid_text(path_parent(f.path));
                          return fmt::format("dir:{:016x}", fnv1a64_text(lower_case_text(parent)));
                        },
                        [](const ArchivePage& p) {
                          return fmt::format("arc:{:016x}", p.book ? p.book->identity : uint64_t(0));
                        },
                        [](const MemorySource& m) {
                          return fmt::format("mem:{:016x}", m.page ? m.page->id : uint64_t(0));
                        },
                    },
                    page);
}

// Judges by the name alone, so true means possible, not certain. Unlike path_extension, a name
// that is all extension, such as ".gif", counts here.
bool page_may_be_animated(const PageSource& page) {
  const std::string name = lower_case_text(page_file_name(page));
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  static constexpr std::string_view kAnimated[] = {"gif",  "png",  "jxl",   "hif",   "apng",  "webp",
                                                   "avif", "heic", "heif", "avifs", "heics", "heifs"};
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return std::find(std::begin(kAnimated), std::end(kAnimated), ext) != std::end(kAnimated);
}

// "a.tar.gz" gives "gz" and "a." gives an empty extension, while ".png" gives none because its
// only dot is the first character. ".." is turned away early, as its second dot would otherwise
// yield an empty extension.
std::optional<std::string> path_extension(std::string_view path) {
  const std::string_view name = path_last_component(path);
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return ascii_lower(ext);
}

bool is_image_file_name(std::string_view path) {
  const auto ext = path_extension(path);
  if (!ext) return false;
  const bool listed = built_in_extensions().count(*ext) != 0 || extra_list().contains(*ext);
  // Hidden wins over both the built-in set and the extra list.
  return listed && !hidden_list().contains(*ext);
}

// List items may be in any letter case but must come without a dot.
bool extension_in_list(std::string_view path, const std::vector<std::string_view>& list) {
  const auto ext = path_extension(path);
  if (!ext) return false;
  return std::any_of(list.begin(), list.end(), [&](std::string_view item) { return ascii_lower(item) == *ext; });
}

// "*.PNG, .jpg;a-b" gives png and jpg as accepted and a-b as rejected. Neighbouring separators
// produce no empty pieces.
std::pair<std::vector<std::string>, std::vector<std::string>> parse_extension_entry(std::string_view text) {
  std::vector<std::string> pieces;
  std::string piece;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (is_entry_separator(c)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has unspecified content, so it is cleared before reuse.
      piece.clear();
    } else {
      // The original bytes are copied, not the decoded character, so a rejected piece is reported
      // as typed.
      piece.append(text.substr(start, i - start));
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));

  std::vector<std::string> accepted, rejected;
  for (std::string& typed : pieces) {
    std::string_view rest = typed;
    while (rest.starts_with("*.")) rest.remove_prefix(2);
    while (rest.starts_with(".")) rest.remove_prefix(1);
    const std::string ext = ascii_lower(rest);
    // An entry that was only dots or "*." is empty by now and is rejected. Accepted characters are
    // all ASCII, so the limit of 10 bytes is also 10 characters.
    const bool ok = !ext.empty() && ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), is_extension_char);
    if (ok) add_unique(accepted, ext);
    else add_unique(rejected, std::move(typed));
  }
  return {std::move(accepted), std::move(rejected)};
}

// Both lists are replaced whole and stored as given. The first lock is released before the second
// is taken, so the two are never held together and cannot deadlock through their order.
void set_extension_settings(std::vector<std::string> hidden, std::vector<std::string> extra) {
  {
    const std::unique_lock write(hidden_list().lock);
    hidden_list().list = std::move(hidden);
  }
  const std::unique_lock write(extra_list().lock);
  extra_list().list = std::move(extra);
}

std::vector<std::string> extension_list_snapshot(ExtensionList which) {
  UserList& list = which == ExtensionList::Hidden ? hidden_list() : extra_list();
  const std::shared_lock read(list.lock);
  // The copy is made while the lock is held, so the caller can use it without one.
  return list.list;
}

}  // namespace velk::app
