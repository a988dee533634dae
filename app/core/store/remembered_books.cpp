/*
 * Converts remembered book views between the map in memory and the rows of books.tsv. A save reads
 * the file, folds its newer records into the map and queues the whole text, so changes by other
 * instances survive; clearing layouts takes the same path with an edit between merge and write.
 * When the file cannot be read, both stop before changing the map or queueing anything. Unlike the
 * history, the map is not trimmed to a limit here.
 */
#include "app/core/store/remembered_books.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/core/base/paths.h"
#include "app/core/store/record_rows.h"
#include "app/core/store/stored_files.h"

namespace velk::app {
namespace remembered_books_detail {

constexpr char kBooksFile[] = "books.tsv";
// Must stay a single byte: split_solo steps over one character, and solo_name_field replaces only
// the first.
constexpr std::string_view kSoloSeparator = "\x1f";

struct ModeWord {
  BookMode mode;
  std::string_view word;
};
// Read in both directions, by word when parsing and by mode when writing. A mode without a row
// here would be written as "-" and come back as none.
constexpr ModeWord kModeWords[] = {
    {BookMode::TwoPagesLtr, "ltr"},
    {BookMode::TwoPagesRtl, "rtl"},
    {BookMode::Single, "single"},
    {BookMode::Webtoon, "webtoon"},
};

// An unknown word, like "-", gives none, so the rest of the row is still used.
std::optional<BookMode> mode_from_word(std::string_view word) {
  for (const ModeWord& row : kModeWords)
    if (row.word == word) return row.mode;
  return std::nullopt;
}

std::string_view mode_word(std::optional<BookMode> mode) {
  if (!mode) return "-";
  for (const ModeWord& row : kModeWords)
    if (row.mode == *mode) return row.word;
  return "-";
}

std::optional<bool> cover_from_word(std::string_view word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

std::string_view cover_word(std::optional<bool> cover) {
  if (!cover) return "-";
  return *cover ? "on" : "off";
}

std::vector<std::string> split_solo(std::string_view field) {
  std::vector<std::string> names;
  while (!field.empty()) {
    const size_t at = field.find(kSoloSeparator);
    const std::string_view piece = field.substr(0, at);
    if (!piece.empty()) names.emplace_back(piece);
    // Without this break, at + 1 would wrap to 0, nothing would be removed and the loop would not
    // end. Empty pieces were dropped above, so "a", two separators and "b" give just a and b.
    if (at == std::string_view::npos) break;
    field.remove_prefix(at + 1);
  }
  return names;
}

std::string solo_name_field(std::string_view name) {
  std::string out = record_text_field(name);
  // A separator inside a name would split it in two on the next read, so it becomes a blank like
  // TAB, CR and LF.
  std::replace(out.begin(), out.end(), kSoloSeparator[0], ' ');
  return out;
}

// Folds the file on disk into the map; false when it could not be read.
bool merge_books_file(const std::string& path, BooksMap& books) {
  const auto text = read_record_file_for_merge(path);
  if (!text) return false;
  // The file's record replaces the one in memory only with a later time; on a tie the one in
  // memory stays.
  for (auto& [key, record] : parse_books(*text)) insert_book_record(books, std::move(record));
  return true;
}

void queue_books(SaveChannel* sender, std::string path, const BooksMap& books) {
  const std::string text = serialize_books(books);
  queue_file_save(sender, std::move(path), std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace remembered_books_detail

std::optional<RememberedBook> make_book_record(const PageSource& page, const std::set<std::string>& solo,
                                               std::optional<bool> cover, std::optional<BookMode> mode,
                                               uint64_t time) {
  if (std::holds_alternative<MemorySource>(page)) return std::nullopt;
  RememberedBook record;
  record.key = book_key(page);
  record.time = time;
  record.path = page_container_path(page);
  record.solo.assign(solo.begin(), solo.end());  // std::set keeps byte order
  record.cover = cover;
  // A mode is kept only beside a known cover, so a mode given without a cover is dropped.
  record.mode = cover ? mode : std::nullopt;
  return record;
}

std::optional<RememberedBook> make_book_record(const PageSource& page, const std::set<std::string>& solo,
                                               std::optional<bool> cover, std::optional<BookMode> mode) {
  return make_book_record(page, solo, cover, mode, record_time_now());
}

void remember_book(BooksMap& books, RememberedBook record) {
  std::string key = record.key;
  // Replaces even a record with a later time, since this is the user's current view. The key is
  // copied first because the record is moved in the same call.
  books.insert_or_assign(std::move(key), std::move(record));
}

void insert_book_record(BooksMap& books, RememberedBook record) { insert_newer_record(books, std::move(record)); }

BooksMap parse_books(std::string_view text) {
  BooksMap books;
  for (const std::string_view line : record_lines(text)) {
    const auto fields = record_fields_at_most(line, 6);
    // Only key, time and path are required. A row of three fields loads with no solo pages, mode
    // or cover, and one of five lacks just the cover.
    if (!fields || fields->size() < 3) continue;
    const auto time = parse_record_number((*fields)[1]);
    if (!time) continue;
    RememberedBook record;
    record.key = std::string((*fields)[0]);
    record.time = *time;
    record.path = std::string((*fields)[2]);
    if (fields->size() > 3) record.solo = remembered_books_detail::split_solo((*fields)[3]);
    if (fields->size() > 4) record.mode = remembered_books_detail::mode_from_word((*fields)[4]);
    if (fields->size() > 5) record.cover = remembered_books_detail::cover_from_word((*fields)[5]);
    insert_book_record(books, std::move(record));
  }
  return books;
}

std::string serialize_books(const BooksMap& books) {
  const auto order = records_newest_first(books);
  // The column order must match the field indexes in parse_books, which goes by position and skips
  // this header.
  std::string out = record_header({"key", "time", "path", "solo", "mode", "cover"});
  for (const RememberedBook* record : order) {
    out += record->key;
    out += '\t';
    out += fmt::format("{}", record->time);
    out += '\t';
    out += record->path;
    out += '\t';
    for (size_t i = 0; i < record->solo.size(); ++i) {
      if (i > 0) out += remembered_books_detail::kSoloSeparator;
      out += remembered_books_detail::solo_name_field(record->solo[i]);
    }
    out += '\t';
    out += remembered_books_detail::mode_word(record->mode);
    out += '\t';
    out += remembered_books_detail::cover_word(record->cover);
    out += "\r\n";
  }
  return out;
}

void save_books_file(SaveChannel* sender, std::string_view config_dir, BooksMap& books) {
  std::string path = join_path(config_dir, remembered_books_detail::kBooksFile);
  if (!remembered_books_detail::merge_books_file(path, books)) return;
  remembered_books_detail::queue_books(sender, std::move(path), books);
}

bool clear_remembered_layouts(SaveChannel* sender, std::string_view config_dir, BooksMap& books, uint64_t time) {
  std::string path = join_path(config_dir, remembered_books_detail::kBooksFile);
  // Merging first also brings in layouts that only the file holds, so that they are cleared too.
  if (!remembered_books_detail::merge_books_file(path, books)) return false;
  for (auto& [key, record] : books) {
    if (!record.mode && !record.cover) continue;
    record.mode.reset();
    record.cover.reset();
    // The new time lets the cleared record win later merges: cleared at 500, it replaces another
    // instance's copy from 100. Records without a layout keep their time, so they do not displace
    // newer solo pages saved elsewhere.
    record.time = time;
  }
  remembered_books_detail::queue_books(sender, std::move(path), books);
  return true;
}

}  // namespace velk::app
