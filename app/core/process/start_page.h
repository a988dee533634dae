// Where the first book starts: the page the history resumes, or the book's
// own start, and the partner that page shares its first spread with.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/core/book/page_source.h"
#include "app/core/book/spread_layout.h"
#include "app/core/store/reading_history.h"

namespace velk::app {

enum class OpenedAs : uint8_t { Folder, Archive, NamedFile, GivenList };

// `names_entry`: the opened path named a page inside an archive.
OpenedAs opened_as(const OpenedBook& book, bool names_entry);

// `resume` is the setting (0 always, 1 archives, 2 folders, 3 off). Only a
// whole folder or archive resumes; a finished record starts at 0.
uint64_t choose_start_page(const OpenedBook& book, OpenedAs how, uint8_t resume, const HistoryMap& history);

// What the partner search reads of the book.
struct PartnerBook {
  uint64_t page_count = 0;
  uint8_t layout = 0;  // 0 and 1 pair pages
  bool cover = false;
  std::set<std::string> solo;                           // remembered solo page names
  std::function<std::string(uint64_t)> page_file_name;  // by page index
  // The page's stored size; none when it cannot be read or probed.
  std::function<std::optional<PageSize>(uint64_t)> probe;
};

// The other page of the start page's first spread: none for a single-page
// layout, a page shown alone, a partner that cannot be probed, or one whose
// real size pairs it elsewhere.
std::optional<uint64_t> find_start_partner(const PartnerBook& book, uint64_t start, PageSize start_size);

}  // namespace velk::app
