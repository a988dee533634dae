// bookmarks.tsv: one page of one book per bookmark, newest first, at most
// 500. There is no copy in memory: every reader reads the file again and
// every change rewrites it at once, on the calling (UI) thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/book/page_source.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

struct Bookmark {
  std::string key;
  std::string page;     // page_file_name
  uint64_t number = 0;  // the page's position when added, from 1; shown only
  uint64_t time = 0;    // Unix milliseconds
  std::string path;     // the container path
  bool operator==(const Bookmark&) const = default;
};

inline constexpr size_t kBookmarkLimit = 500;

// The messages the bookmark changes show.
inline constexpr std::string_view kBookmarkAdded = "bookmark-added";
inline constexpr std::string_view kBookmarkRemoved = "bookmark-removed";
inline constexpr std::string_view kBookmarkCouldNotSave = "bookmark-could-not-save-bookmark";
inline constexpr std::string_view kBookmarkCouldNotCopy = "bookmark-could-not-copy-bookmarks";

// The folder named by the bookmarks_dir setting when not empty, else the
// configuration folder, joined with "bookmarks.tsv".
std::string bookmarks_file_path(std::string_view bookmarks_dir, std::string_view config_dir);

// The rows of a text, one valid row at a time.
struct BookmarkRowCursor {
  std::string_view rest;
};
std::optional<Bookmark> read_tsv_row(BookmarkRowCursor& cursor);

// Newest first (a stable sort: equal times keep their order), one per key
// and page, at most 500.
std::vector<Bookmark> parse_bookmark_lines(std::string_view text);
std::string serialize_bookmarks(std::span<const Bookmark> bookmarks);

// The list for the menu and the palette: a missing or unreadable file is
// an empty list.
std::vector<Bookmark> read_bookmarks(std::string_view file);

// A page of the open book to bookmark, with its index in the book.
struct BookmarkTarget {
  PageSource page;
  uint64_t index = 0;
};
// What a toggle did to one page: kBookmarkAdded or kBookmarkRemoved, and the
// page number the message shows.
struct BookmarkChange {
  std::string_view message;
  uint64_t number = 0;
};
// Adds a bookmark to each page that has none and removes those of a page
// that has one, then rewrites the file through its temporary sibling. A
// file that exists but cannot be read, or a failed write, changes nothing
// and gives an error (shown as kBookmarkCouldNotSave).
Result<std::vector<BookmarkChange>, os::OsError> toggle_bookmarks(std::string_view file,
                                                                  std::span<const BookmarkTarget> pages,
                                                                  uint64_t time);

// Makes the bookmarks of `current_file` available in `new_folder`: nothing
// to do when the new folder already holds a bookmarks file, when there is
// no current file, or when both are the same; else the bytes are copied
// through a temporary file and a rename, so that an interrupted copy is
// never taken for the bookmarks. The current file stays where it is.
Result<void, os::OsError> move_bookmarks_file(std::string_view current_file, std::string_view new_folder);

}  // namespace velk::app
