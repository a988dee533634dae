/*
 * Decides how a book was opened, which page it starts at and which page shares that first spread.
 * The kind from opened_as feeds choose_start_page, where it is weighed against the resume setting.
 * The partner search lays out the spread twice, before and after the partner's size is known.
 */
#include "app/core/process/start_page.h"

#include "app/core/book/book_listing.h"
#include "app/core/book/turning.h"

namespace velk::app {

OpenedAs opened_as(const OpenedBook& book, bool names_entry) {
  // The order decides: a given list wins even when the book is incomplete or an entry was named.
  if (book.given_files) return OpenedAs::GivenList;
  if (!book.complete || names_entry) return OpenedAs::NamedFile;
  // The first page stands for the whole book; a complete book without pages counts as a folder.
  if (!book.pages.empty() && std::holds_alternative<ArchivePage>(book.pages.front())) return OpenedAs::Archive;
  return OpenedAs::Folder;
}

uint64_t choose_start_page(const OpenedBook& book, OpenedAs how, uint8_t resume, const HistoryMap& history) {
  const bool resumes = (how == OpenedAs::Folder && (resume == 0 || resume == 2)) ||
                       (how == OpenedAs::Archive && (resume == 0 || resume == 1));
  if (!resumes || book.pages.empty()) return book.start_page;
  // Just this book's record is copied, found by its first page's key; without one the map stays
  // empty.
  BookHistory records;
  if (const auto it = history.find(book_key(book.pages.front())); it != history.end())
    records.emplace(it->first, BookHistoryRecord{it->second.page, it->second.finished});
  return resume_page_index(book.pages, records);
}

namespace {

// The spread holding `start` when the pages of `known` have those sizes.
Spread spread_of(const PartnerBook& book, uint64_t start, std::span<const IndexedPageSize> known) {
  return spreads_of_pages(book.page_count, known, book.cover, book.layout, start, [&](uint64_t page) {
    return !book.solo.empty() && book.page_file_name && book.solo.contains(book.page_file_name(page));
  });
}

}  // namespace

std::optional<uint64_t> find_start_partner(const PartnerBook& book, uint64_t start, PageSize start_size) {
  if (!layout_pairs_pages(book.layout) || start >= book.page_count) return std::nullopt;
  const IndexedPageSize start_known{start, start_size.width, start_size.height};
  const Spread first = spread_of(book, start, std::span(&start_known, 1));
  if (first.end - first.first != 2) return std::nullopt;
  // A spread of pages 4 and 5 has first 4 and end 6: start 4 gives 5, start 5 gives 4.
  const uint64_t other = first.first == start ? start + 1 : first.first;
  const std::optional<PageSize> size = book.probe ? book.probe(other) : std::nullopt;
  if (!size) return std::nullopt;
  const IndexedPageSize both[] = {start_known, {other, size->width, size->height}};
  const Spread again = spread_of(book, start, both);
  if (again.first != first.first || again.end != first.end) return std::nullopt;
  return other;
}

}  // namespace velk::app
