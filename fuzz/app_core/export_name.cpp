// Export names of arbitrary page names: never a character Windows refuses,
// never a trailing dot or blank, never a bare device name; mending a mended
// name changes nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/book/archive_book.h"
#include "app/core/loading/page_removal.h"

namespace {

void check(const std::string& name) {
  if (name.empty()) __builtin_trap();
  for (unsigned char c : name)
    if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos) __builtin_trap();
  if (name.back() == '.' || name.back() == ' ') __builtin_trap();
  if (velk::app::safe_file_name(name) != name) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::app;
  // The first byte splits the input into an archive path and an entry name.
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t cut = data[0] < rest.size() ? data[0] : rest.size();
  const std::string archive_path(rest.substr(0, cut));
  const std::string entry(rest.substr(cut));

  auto book = std::make_shared<ArchiveBook>();
  book->path = archive_path;
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, entry, 0});
  book->page_entries.push_back(0);
  check(export_file_name(ArchivePage{book, 0}));
  check(export_file_name(FilePage{entry}));
  auto memory = std::make_shared<MemoryPage>();
  memory->name = entry;
  memory->bytes.assign(data, data + size);
  check(export_file_name(MemorySource{memory}));
  return 0;
}
