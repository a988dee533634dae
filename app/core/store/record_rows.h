// What the record files (history.tsv, bookmarks.tsv, books.tsv) have in
// common: lines and TAB-separated fields, strict unsigned numbers, times in
// Unix milliseconds, text fields that cannot break a row, and the container
// path stored beside a book key (`book_key` is page_source.h's).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/book/page_source.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

// The lines of a record file: split at LF, a CR right before the LF dropped,
// a last line without LF kept, no empty line after a final LF.
std::vector<std::string_view> record_lines(std::string_view text);

// The first `count` fields of a row, the last ending at the next TAB; none
// for a comment line ("#..."), a row with fewer fields, or an empty first field.
std::optional<std::vector<std::string_view>> record_fields(std::string_view line, size_t count);

// At most `max` fields from the left, as many as the line has, the last
// ending at the next TAB; none for a comment line or an empty first field.
std::optional<std::vector<std::string_view>> record_fields_at_most(std::string_view line, size_t max);

// The rows of a text with at least `count` fields each, in order.
std::vector<std::vector<std::string_view>> record_rows(std::string_view text, size_t count);

// An optional "+" and one or more digits, at most 2^64 - 1; none for
// anything else (a sign "-", blanks, an overflow, an empty field).
std::optional<uint64_t> parse_record_number(std::string_view field);

// Milliseconds since 1970 of a Windows file time; 0 before 1970.
uint64_t file_time_to_unix_ms(uint64_t file_time);
// Now, as the record files store it.
uint64_t record_time_now();

// A name as written into a row: TAB, CR and LF each become a blank.
std::string record_text_field(std::string_view text);

// "# " and the column names joined by TAB, with CR LF.
std::string record_header(const std::vector<std::string_view>& columns);

// A record file's text for a save that merges it: a missing file is empty;
// a file that exists but cannot be read gives none and the warning
// "{path}: {problem} - not saved this time", so that the save is skipped
// (the next one tries again) instead of replacing what it could not read.
std::optional<std::string> read_record_file_for_merge(std::string_view path);

// The most of a record file that is read; its rows are newest first, and a
// full history or book list takes a small part of it.
inline constexpr uint64_t kMaxRecordFileBytes = uint64_t(8) << 20;
// The text of a record file: of a longer one only the lines within its first
// kMaxRecordFileBytes, with the warning "{path}: {size} bytes, more than the
// {cap} read - only its first rows are used". A missing file is empty.
Result<std::string, os::OsError> read_record_text(std::string_view path);

// Stores a keyed record (one with `key` and `time`) unless the map holds
// one of its key with an equal or later time; the loser is discarded.
template <class Map, class Record>
void insert_newer_record(Map& map, Record record) {
  const auto found = map.find(record.key);
  if (found != map.end()) {
    if (found->second.time >= record.time) return;
    found->second = std::move(record);
    return;
  }
  std::string key = record.key;
  map.emplace(std::move(key), std::move(record));
}

// The records of a map in file order: newest first, equal times by key bytes.
template <class Map>
std::vector<const typename Map::mapped_type*> records_newest_first(const Map& map) {
  std::vector<const typename Map::mapped_type*> order;
  order.reserve(map.size());
  for (const auto& entry : map) order.push_back(&entry.second);
  std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    if (a->time != b->time) return a->time > b->time;
    return a->key < b->key;
  });
  return order;
}

// Where the page's book lies: a file's folder, an archive's path, nothing
// for a page held in memory.
std::string page_container_path(const PageSource& page);

}  // namespace velk::app
