// The remembered view of each book the user changed: its layout, whether the
// first page stands alone as a cover, and the pages made to stand alone
// ("solo") in the two-page layout. The books map belongs to the viewer
// window on the UI thread; books.tsv is shared with other running instances
// through the merge on save (the newest record of each book wins).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/book/page_source.h"

namespace velk::app {

class SaveChannel;  // stored_files.h

enum class BookMode : uint8_t { TwoPagesLtr, TwoPagesRtl, Single, Webtoon };

struct RememberedBook {
  std::string key;
  uint64_t time = 0;  // Unix milliseconds
  std::string path;   // the container path
  std::vector<std::string> solo;
  std::optional<BookMode> mode;
  std::optional<bool> cover;  // on, off, or none
  bool operator==(const RememberedBook&) const = default;
};

using BooksMap = std::unordered_map<std::string, RememberedBook>;

// The record of the page's book at `time`, none for a page held in memory;
// a cover of none makes the mode none as well.
std::optional<RememberedBook> make_book_record(const PageSource& page, const std::set<std::string>& solo,
                                               std::optional<bool> cover, std::optional<BookMode> mode,
                                               uint64_t time);
// As above, now.
std::optional<RememberedBook> make_book_record(const PageSource& page, const std::set<std::string>& solo,
                                               std::optional<bool> cover, std::optional<BookMode> mode);

// Stores the record under its key whatever is there.
void remember_book(BooksMap& books, RememberedBook record);
// Stores the record unless one with its key and an equal or later time is there.
void insert_book_record(BooksMap& books, RememberedBook record);

BooksMap parse_books(std::string_view text);
// The whole file: the header, then the records newest first (equal times
// by key bytes).
std::string serialize_books(const BooksMap& books);

// Merges books.tsv into the map and queues the new text. A books.tsv that
// exists but cannot be read leaves the file alone (logged; the next save
// tries again).
void save_books_file(SaveChannel* sender, std::string_view config_dir, BooksMap& books);

// "Clear remembered layouts": merges books.tsv as a save does, then every
// record with a mode or a cover loses both and takes `time` (its solo pages
// stay), and queues the text. False, with nothing changed, when books.tsv
// cannot be read.
bool clear_remembered_layouts(SaveChannel* sender, std::string_view config_dir, BooksMap& books, uint64_t time);

}  // namespace velk::app
