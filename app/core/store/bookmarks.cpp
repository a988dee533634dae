/*
 * Keeps bookmarks as tab-separated rows in a file. Text goes through a cursor that yields one
 * valid row at a time, then through sorting, removal of duplicates and the limit. A toggle reads
 * the file, edits the list in memory and writes the whole list back, so the file is the one shared
 * state. Two bookmarks are the same when book key and page name match; number, time and path play
 * no part in that.
 */
#include "app/core/store/bookmarks.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "app/core/base/paths.h"
#include "app/core/store/record_rows.h"
#include "app/core/store/stored_files.h"

namespace velk::app {
namespace {

constexpr char kBookmarksFile[] = "bookmarks.tsv";

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

bool same_page(const Bookmark& a, const Bookmark& b) { return a.key == b.key && a.page == b.page; }

}  // namespace

std::string bookmarks_file_path(std::string_view bookmarks_dir, std::string_view config_dir) {
  return join_path(bookmarks_dir.empty() ? config_dir : bookmarks_dir, kBookmarksFile);
}

std::optional<Bookmark> read_tsv_row(BookmarkRowCursor& cursor) {
  while (!cursor.rest.empty()) {
    const size_t lf = cursor.rest.find('\n');
    std::string_view line = cursor.rest.substr(0, lf);
    // The cursor moves on before the line is checked, so a bad row is skipped once and can't be
    // met again.
    cursor.rest = lf == std::string_view::npos ? std::string_view() : cursor.rest.substr(lf + 1);
    // A '\r' is taken off only as part of a line end. On a last line without '\n' it stays in the
    // path field.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const auto fields = record_fields(line, 5);
    if (!fields) continue;
    const auto number = parse_record_number((*fields)[2]);
    const auto time = parse_record_number((*fields)[3]);
    // A row with an unreadable number or time is left out, and reading goes on with the next line.
    if (!number || !time) continue;
    return Bookmark{std::string((*fields)[0]), std::string((*fields)[1]), *number, *time, std::string((*fields)[4])};
  }
  return std::nullopt;
}

std::vector<Bookmark> parse_bookmark_lines(std::string_view text) {
  std::vector<Bookmark> rows;
  BookmarkRowCursor cursor{text};
  while (auto row = read_tsv_row(cursor)) rows.push_back(std::move(*row));
  // Sorting comes before the duplicate check and the limit, so the newest bookmark of a page
  // survives and the oldest rows fall off.
  std::stable_sort(rows.begin(), rows.end(), [](const Bookmark& a, const Bookmark& b) { return a.time > b.time; });
  std::vector<Bookmark> kept;
  std::unordered_set<std::string> seen;  // key TAB page: neither holds a TAB
  for (Bookmark& row : rows) {
    // Counts kept rows, not rows read: 510 rows with 10 duplicates among them still give 500
    // bookmarks.
    if (kept.size() == kBookmarkLimit) break;
    row.page = record_text_field(row.page);  // as the writer stores it, so duplicates meet here
    if (!seen.insert(row.key + '\t' + row.page).second) continue;
    kept.push_back(std::move(row));
  }
  return kept;
}

std::string serialize_bookmarks(std::span<const Bookmark> bookmarks) {
  std::string out = record_header({"key", "page", "number", "time", "path"});
  for (const Bookmark& b : bookmarks)
    out += fmt::format("{}\t{}\t{}\t{}\t{}\r\n", b.key, record_text_field(b.page), b.number, b.time, b.path);
  return out;
}

std::vector<Bookmark> read_bookmarks(std::string_view file) {
  auto text = read_text_file_logged(file);
  return text ? parse_bookmark_lines(*text) : std::vector<Bookmark>{};
}

Result<std::vector<BookmarkChange>, os::OsError> toggle_bookmarks(std::string_view file,
                                                                  std::span<const BookmarkTarget> pages,
                                                                  uint64_t time) {
  // Only a missing file is an empty list: rewriting one that could not be
  // read would replace every bookmark in it.
  auto text = read_text_file_logged(file);
  if (!text) return Err(std::move(text).error());
  std::vector<Bookmark> list = parse_bookmark_lines(*text);
  std::vector<BookmarkChange> changes;
  for (const BookmarkTarget& target : pages) {
    // A page held in memory can't be bookmarked. It is passed over without a change entry, so the
    // result may be shorter than `pages`.
    if (std::holds_alternative<MemorySource>(target.page)) continue;
    // The index counts from 0 and the stored number from 1, so index 0 is saved as page 1.
    Bookmark mark{book_key(target.page), page_file_name(target.page), target.index + 1, time,
                  page_container_path(target.page)};
    const auto before = list.size();
    std::erase_if(list, [&](const Bookmark& b) { return same_page(b, mark); });
    // A smaller list means that the page had a bookmark. The number reported is the page's present
    // one, which may differ from the number in the removed row.
    if (list.size() != before) {
      changes.push_back({kBookmarkRemoved, mark.number});
      continue;
    }
    changes.push_back({kBookmarkAdded, mark.number});
    // Pages of one call share the same time. Pages 3 and 4 land in the file as 4, 3, and the
    // stable sort keeps that order on the next read.
    list.insert(list.begin(), std::move(mark));
    // New marks go to the front, so shrinking drops the last row, the oldest one.
    if (list.size() > kBookmarkLimit) list.resize(kBookmarkLimit);
  }
  // With nothing changed the file isn't rewritten.
  if (changes.empty()) return changes;
  // A failed write returns from here, so the caller never gets changes that aren't on disk.
  VELK_TRY(save_file_atomically(file, bytes_of(serialize_bookmarks(list))));
  return changes;
}

Result<void, os::OsError> move_bookmarks_file(std::string_view current_file, std::string_view new_folder) {
  const std::string target = join_path(new_folder, kBookmarksFile);
  if (os::file_exists(target)) return {};
  if (!os::file_exists(current_file)) return {};
  if (same_save_path(current_file, target)) return {};
  // The bytes are copied without parsing, so rows that `read_tsv_row` would skip are carried over
  // too.
  auto bytes = os::read_file(current_file);
  if (!bytes) return Err(std::move(bytes).error());
  return save_file_atomically(target, *bytes);
}

}  // namespace velk::app
