// The books next to the open one and where a book reopens: the listing of a
// container (a folder, or an archive holding archive books) in natural
// order, cached for one container, and the walk to the next or previous
// book that opens.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/book/page_source.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

// What the history remembers of a book (by book_key).
struct BookHistoryRecord {
  std::string page;  // page_file_name of the page last shown
  bool finished = false;
};
using BookHistory = std::unordered_map<std::string, BookHistoryRecord>;

uint64_t resume_page_index(std::span<const PageSource> pages, const BookHistory& history);

// The container first (a folder always, an archive when it has pages of its
// own), then its books in natural order.
Result<std::vector<std::string>, os::OsError> list_folder_books(std::string_view container);

struct NeighbourBook {
  std::string path;
  std::optional<std::vector<PageSource>> pages;  // none: it needs a password
  bool needs_password() const { return !pages; }
};

// The next (+1) or previous (-1) book after `current` that opens; one that
// needs a password stops the walk.
std::optional<NeighbourBook> list_sibling_books(std::string_view container, std::string_view current, int64_t step);

}  // namespace velk::app
