// The RAR reader over arbitrary bytes through the libarchive layer: the file
// is listed, then every entry with data decoded in one pass. No crash, no
// hang; no entry yields more than its header declares.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/internal/rar_internal.h"
#include "kit/core/os.h"

using namespace velk::archive;

namespace {

class CountingSink final : public EntrySink {
 public:
  explicit CountingSink(const std::vector<RarState::EntryInfo>& entries) : entries_(entries) {}
  EntryDecision begin_entry(uint64_t index) override {
    if (index >= entries_.size() || !entries_[index].has_data) std::abort();
    current_ = index;
    got_ = 0;
    return EntryDecision::Deliver;
  }
  velk::Result<void, IoError> write_data(std::span<const uint8_t> bytes) override {
    got_ += bytes.size();
    if (got_ > entries_[current_].size) std::abort();
    return {};
  }
  bool end_entry(velk::Result<void, ArchiveError> result) override { return result.ok(); }
  bool is_cancelled() override { return false; }
  bool may_resume_at(uint64_t) override { return false; }

 private:
  const std::vector<RarState::EntryInfo>& entries_;
  uint64_t current_ = 0;
  uint64_t got_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The RAR library reads files by path.
  static const std::string path = velk::os::temp_dir() + "/velk-fuzz-rar-" + std::to_string(getpid()) + ".rar";
  // Unflushed: a flush per input would be most of the run.
  if (!velk::os::write_file(path, {data, size})) return 0;
  auto library = libarchive_rar_library();
  auto listing = list_rar_entries(library, path, std::nullopt);
  if (!listing) return 0;
  const auto table = rar_entry_table(*listing);
  std::vector<RarState::EntryInfo> entries;
  for (const ArchiveEntry& e : table) {
    const bool data_kind = e.kind == EntryKind::File || (e.kind == EntryKind::Symlink && !e.link_target);
    entries.push_back({data_kind && e.size.value_or(0) != 0, e.size.value_or(0)});
  }
  RarState state(library, path, entries, listing->solid, std::nullopt, 64 << 20);
  CountingSink sink(state.entries());
  (void)rar_decode_block(state, sink);
  return 0;
}
