#include "archive/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

#include "archive/formats.h"
#include "archive/internal/read_internal.h"
#include "archive/open.h"
#include "archive/sfx.h"
#include "kit/core/os.h"

namespace velk::archive {
namespace {

constexpr size_t kChunk = 65536;
// The most read_entry_to_vec reserves up front.
constexpr uint64_t kMaxReserve = uint64_t(256) << 20;

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

class NoBytes final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// One read, repeating those the system interrupted.
Result<size_t, IoError> read_some(ReadStream& reader, std::span<uint8_t> out) {
  for (;;) {
    auto n = reader.read(out);
    if (n || n.error().kind != IoError::Kind::Interrupted) return n;
  }
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

namespace nested {

std::string temp_extension(std::string_view entry_name) {
  const size_t slash = entry_name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "rar";
  const std::string_view ext = last.substr(dot + 1);
  if (ext.empty() || ext.size() > 8 || !std::all_of(ext.begin(), ext.end(), is_ascii_alnum)) return "rar";
  return std::string(ext);
}

Result<std::string, ArchiveError> write_temp_file(std::string_view entry_name, std::span<const uint8_t> bytes) {
  static std::atomic<uint64_t> counter{0};
  const std::string folder = os::temp_dir();
  const std::string ext = temp_extension(entry_name);
  std::random_device random;
  for (int attempt = 0;; ++attempt) {
    const uint64_t tag = uint64_t(random()) << 32 | random();
    const std::string path = fmt::format("{}/{}{}-{}-{:016x}.{}", folder, kTempPrefix, os::process_id(),
                                         counter.fetch_add(1), tag, ext);
    auto written = os::write_private_file(path, bytes);
    if (written) return path;
    // Someone holds the name: choose again, a few times.
    if (written.error().kind != os::OsError::Kind::Exists || attempt == 8)
      return Err(ArchiveError::file(path, IoError::from_os(written.error())));
  }
}

void remove_stale_files(std::string_view folder) {
  auto names = os::list_folder(folder);
  if (!names) return;
  const uint32_t self = os::process_id();
  for (const std::string& name : *names) {
    if (!name.starts_with(kTempPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kTempPrefix.size());
    uint64_t pid = 0;
    size_t i = 0;
    for (; i < rest.size() && i < 10 && rest[i] >= '0' && rest[i] <= '9'; ++i) pid = pid * 10 + uint64_t(rest[i] - '0');
    if (i == 0 || i >= rest.size() || rest[i] != '-' || pid > UINT32_MAX) continue;
    if (pid == self || os::process_running(static_cast<uint32_t>(pid))) continue;
    (void)os::remove_file(fmt::format("{}/{}", folder, name));
  }
}

}  // namespace nested

void remove_stale_nested_files() { nested::remove_stale_files(os::temp_dir()); }

Result<EntryReader, ArchiveError> read_entry(const Archive& archive, uint64_t index) {
  if (index >= archive.entries.size()) return Err(ArchiveError::not_found(fmt::format("entry {}", index)));
  const ArchiveEntry& entry = archive.entries[index];
  if (entry.kind == EntryKind::Directory || entry.kind == EntryKind::NoData)
    return EntryReader(uint64_t{0}, std::make_unique<NoBytes>(), 0);
  const uint64_t limit = archive.source->options().max_entry_size;
  if (entry.size && *entry.size > limit)
    return Err(ArchiveError::limit(fmt::format("{} is {} bytes", entry.name, *entry.size)));
  auto inner = archive.backend->open_entry(entry);
  if (!inner) return Err(std::move(inner).error());
  return EntryReader(entry.size, std::move(*inner), limit);
}

Result<std::vector<uint8_t>, ArchiveError> read_entry_to_vec(ReadStream& reader, std::optional<uint64_t> declared,
                                                             uint64_t limit) {
  std::vector<uint8_t> out;
  if (declared) out.reserve(static_cast<size_t>(std::min({*declared, limit, kMaxReserve})));
  const uint64_t cap = limit == UINT64_MAX ? UINT64_MAX : limit + 1;
  while (out.size() < cap) {
    const size_t old = out.size();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, cap - old));
    out.resize(old + want);
    auto n = read_some(reader, std::span(out).subspan(old, want));
    if (!n) return Err(error_from_io(std::move(n).error()));
    out.resize(old + *n);
    if (*n == 0) break;
  }
  if (out.size() > limit) return Err(ArchiveError::limit(fmt::format("entry larger than {} bytes", limit)));
  return out;
}

Result<Archive, ArchiveError> open_nested(const Archive& archive, uint64_t index) {
  const ArchiveSource& parent = *archive.source;
  const ArchiveOptions& options = parent.options();
  const uint64_t depth = uint64_t(parent.depth()) + 1;
  if (depth > options.max_nesting) return Err(ArchiveError::limit(fmt::format("archives nested {} deep", depth)));
  if (index >= archive.entries.size()) return Err(ArchiveError::not_found(fmt::format("entry {}", index)));
  const ArchiveEntry& entry = archive.entries[index];

  const uint64_t base = entry.packed_size && *entry.packed_size != 0 ? *entry.packed_size : archive.packed_size;
  const uint64_t limit =
      std::min(options.max_entry_size, std::max(saturating_mul(base, options.max_ratio), options.ratio_floor));
  if (entry.size && *entry.size > limit)
    return Err(ArchiveError::limit(fmt::format("{} expands past the ratio limit", entry.name)));

  auto reader = read_entry(archive, index);
  if (!reader) return Err(std::move(reader).error());
  auto read = read_entry_to_vec(*reader, entry.size, limit);
  if (!read) return Err(std::move(read).error());
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*read));
  const uint64_t length = bytes->size();

  ArchiveOptions child_options = options;
  child_options.password_source = parent.password_source_get();  // no password: the child asks again
  const auto prefix = std::span(*bytes).first(static_cast<size_t>(std::min(length, kDetectPrefix)));
  bool rar = detect_archive_format(prefix) == ArchiveFormat::Rar;
  auto memory = SourceReader::memory(bytes);
  if (!rar && prefix.size() >= 2 && prefix[0] == 'M' && prefix[1] == 'Z')
    rar = find_sfx_payload(*memory, prefix).kind == SfxKind::Rar;

  if (!rar) {
    auto source = std::make_shared<ArchiveSource>(entry.name, entry.name, std::move(child_options), uint32_t(depth));
    auto listing = open_source(source, std::move(memory));
    if (!listing) return Err(std::move(listing).error());
    return finish_archive(std::move(source), std::move(*listing), {entry.name}, std::nullopt, length);
  }

  // The RAR library reads only files.
  auto temp = nested::write_temp_file(entry.name, *bytes);
  if (!temp) return Err(std::move(temp).error());
  auto source = std::make_shared<ArchiveSource>(entry.name, *temp, std::move(child_options), uint32_t(depth));
  OpenRequest request;
  request.source = source;
  request.format = ArchiveFormat::Rar;
  auto listing = open_with_reader(FormatReader::Rar, request);
  if (!listing) {
    request.source.reset();
    source.reset();
    (void)os::remove_file(*temp);
    return Err(std::move(listing).error());
  }
  return finish_archive(std::move(source), std::move(*listing), {entry.name}, *temp, length);
}

Result<void, ArchiveError> read_prefixes(const Archive& archive, std::span<const uint64_t> wanted,
                                         uint64_t prefix_length, const PrefixCancel& cancelled,
                                         const PrefixConsumer& consume) {
  const ArchiveOptions& options = archive.source->options();
  uint64_t budget = std::max(saturating_mul(archive.packed_size, options.max_ratio), options.ratio_floor);
  const auto over_budget = [] {
    return ArchiveError::limit("read_prefixes: the archive expands past the ratio limit (a zip bomb)");
  };
  std::set<uint64_t> want(wanted.begin(), wanted.end());
  // The first failure, returned once every other entry has been delivered.
  std::optional<ArchiveError> failure;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> scratch(kChunk);

  while (!want.empty()) {
    const std::set<uint64_t> walk = want;
    bool consumer_stopped = false;
    bool entry_failed = false;
    const auto filter = [&](uint64_t index) { return walk.count(index) != 0; };
    const auto visit = [&](uint64_t index, std::unique_ptr<ReadStream> data) -> Result<void, ArchiveError> {
      want.erase(index);
      buffer.clear();
      std::optional<ArchiveError> read_error;
      while (buffer.size() < prefix_length) {
        if (cancelled && cancelled()) return Err(ArchiveError::cancelled());
        const size_t old = buffer.size();
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kChunk, prefix_length - old));
        buffer.resize(old + chunk);
        auto n = read_some(*data, std::span(buffer).subspan(old, chunk));
        if (!n) {
          buffer.resize(old);
          read_error = error_from_io(std::move(n).error());
          break;
        }
        buffer.resize(old + *n);
        if (*n == 0) break;
        if (*n > budget) return Err(over_budget());
        budget -= *n;
      }
      if (!consume(index, buffer)) {
        consumer_stopped = true;
        return Err(ArchiveError::cancelled());
      }
      if (read_error) {
        entry_failed = true;
        if (!failure) failure = std::move(read_error);
        return Err(ArchiveError::corrupt("read_prefixes: entry failed"));
      }
      if (archive.solid && buffer.size() == prefix_length) {
        // The one decoding pass moves on only once the entry is read through.
        for (;;) {
          if (cancelled && cancelled()) return Err(ArchiveError::cancelled());
          auto n = read_some(*data, scratch);
          if (!n) {
            if (!failure) failure = error_from_io(std::move(n).error());
            break;
          }
          if (*n == 0) break;
          if (*n > budget) return Err(over_budget());
          budget -= *n;
        }
      }
      return {};
    };

    auto walked = archive.backend->read_entries(archive.entries, filter, visit);
    if (walked) break;
    const ArchiveError& error = walked.error();
    if (error.kind() == ArchiveError::Kind::Cancelled && consumer_stopped) return {};
    if (error.kind() == ArchiveError::Kind::Cancelled || error.kind() == ArchiveError::Kind::Limit) return walked;
    if (!entry_failed && !failure) failure = error;
    // A solid archive cannot go on past a broken entry.
    if (archive.solid) break;
    if (!entry_failed && !want.empty()) want.erase(want.begin());
  }
  if (failure) return Err(std::move(*failure));
  return {};
}

}  // namespace velk::archive
