// The book layer over arbitrary bytes opened as an in-memory archive: the
// book's entries and pages, its nested book paths (which must stay inside
// the archive), every page read, the names and keys of its pages, and the
// size probe over the pages' prefixes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "archive/open.h"
#include "archive/read.h"

using namespace velk;

// Takes the input through the same chain a book goes through: list the archive, finish it, build
// the book, then use its pages. Each of the first three stages may refuse the bytes, which ends
// the run normally; only a broken rule about nested paths or page equality traps. The page loop
// also gathers the locators that the size probe at the end reads prefixes for.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  archive::ArchiveOptions options;
  options.max_entries = 10'000;
  options.max_entry_size = 1 << 20;
  options.ratio_floor = 1 << 20;
  options.max_nesting = 2;
  const std::string path = "/fuzz/book.cbz";
  auto source = std::make_shared<archive::ArchiveSource>(path, path, options, 0);
  auto reader = archive::SourceReader::memory(std::vector<uint8_t>(data, data + size));
  auto listing = archive::open_source(source, reader);
  if (!listing) return 0;
  auto opened = archive::finish_archive(source, std::move(*listing), {path}, std::nullopt, size);
  if (!opened) return 0;
  auto made = app::make_archive_book(std::move(opened).value(), path, std::nullopt);
  if (!made) return 0;
  const auto book = std::make_shared<const app::ArchiveBook>(std::move(made).value());

  for (const std::string& nested : app::nested_archive_paths(*book)) {
    // The path is 14 characters, so the first 15 of a nested path must be "/fuzz/book.cbz/". A
    // shorter one fails here too, which keeps the substr below in range.
    if (nested.compare(0, path.size() + 1, path + "/") != 0) __builtin_trap();
    for (const std::string_view part : app::path_components(std::string_view(nested).substr(path.size())))
      if (part == "..") __builtin_trap();
  }

  std::unordered_map<uint64_t, uint64_t> page_of_index;
  std::vector<uint64_t> wanted;
  for (uint64_t page = 0; page < book->page_count(); ++page) {
    const app::PageSource source_of_page = app::ArchivePage{book, page};
    if (!app::page_source_eq(source_of_page, source_of_page)) __builtin_trap();
    (void)app::page_display_name(source_of_page);
    (void)app::book_key(source_of_page);
    (void)app::read_archive_page(*book, page);
    const uint64_t index = book->entries[book->page_entries[page]].locator;
    // Pages that share a locator are wanted once, and the map keeps the first such page: if pages
    // 0 and 3 both had locator 7, 7 would map to 0.
    if (page_of_index.emplace(index, page).second) wanted.push_back(index);
  }
  app::ArchiveSizeProbe probe(book, page_of_index, [](uint64_t, uint32_t, uint32_t) { return true; });
  (void)archive::read_prefixes(*book->archive(), wanted, 4096, [] { return false; },
                               [&probe](uint64_t index, std::span<const uint8_t> prefix) { return probe(index, prefix); });
  return 0;
}
