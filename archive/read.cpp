/*
 * Reads entries of an opened archive and opens entries that are archives themselves, with every
 * path bounded by size or ratio limits. Single entries come from the backend wrapped in an
 * EntryReader, and one growing-buffer loop collects such readers into memory. Opening a nested
 * archive builds on that: its bytes go to memory or to a temporary file, their start decides the
 * format, and a child archive is built over them. Until the child is finished, the code here has
 * to delete that file when opening fails. Prefix reading instead lets the backend walk the entries
 * and restarts the walk after a broken one.
 */
#include "archive/read.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <set>

#include "archive/formats.h"
#include "archive/internal/read_internal.h"
#include "archive/open.h"
#include "archive/sfx.h"
#include "archive/volume.h"
#include "kit/core/os.h"

namespace velk::archive {
namespace {

// Size of one read, and the smallest step by which a collecting buffer grows.
constexpr size_t kChunk = 65536;
// The most read_entry_to_vec reserves up front.
constexpr uint64_t kMaxReserve = uint64_t(256) << 20;
// Nested archives larger than this go through a temporary file.
constexpr uint64_t kNestedInMemory = uint64_t(256) << 20;
constexpr size_t kSpillPiece = size_t(1) << 20;

// Sticks at UINT64_MAX instead of wrapping. A wrapped product would turn a huge ratio allowance
// into a tiny one: 2^40 times 2^30 would otherwise come out as 0.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// Reports the end on the first read, so entries without data need no call into the backend.
class NoBytes final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// One read, repeating those the system interrupted.
Result<size_t, IoError> read_some(ReadStream& reader, std::span<uint8_t> out) {
  for (;;) {
    auto n = reader.read(out);
    // A count of zero, meaning the end, is a success here and goes back to the caller like any
    // other count; only Interrupted loops.
    if (n || n.error().kind != IoError::Kind::Interrupted) return n;
  }
}

// Plain range checks rather than isalnum, whose answer depends on the locale and which is
// undefined for negative char values.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

namespace nested {

// Only a short alphanumeric suffix of the entry's name ever reaches the file system. "a/disk.r00"
// gives "r00"; "a/.hidden", "noext", "x." and "x.tar-old" all give "rar".
std::string temp_extension(std::string_view entry_name) {
  const size_t slash = entry_name.find_last_of('/');
  const std::string_view last = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "rar";
  const std::string_view ext = last.substr(dot + 1);
  if (ext.empty() || ext.size() > 8 || !std::all_of(ext.begin(), ext.end(), is_ascii_alnum)) return "rar";
  return std::string(ext);
}

// What a killed run left in a folder goes when this process first spills there.
void sweep_once(const std::string& folder) {
  static std::mutex lock;
  static std::set<std::string> swept;
  {
    const std::lock_guard hold(lock);
    // The folder is marked before it is swept and the lock is released first, so a slow deletion
    // does not block other threads. One of them may therefore create its file while the sweep is
    // still running.
    if (!swept.insert(folder).second) return;
  }
  remove_stale_files(folder);
}

Result<std::pair<std::string, os::PrivateFileWriter>, ArchiveError> create_temp_file(std::string_view entry_name) {
  static std::atomic<uint64_t> counter{0};
  const std::string folder = os::temp_dir();
  sweep_once(folder);
  const std::string ext = temp_extension(entry_name);
  std::random_device random;
  // Attempts count from 0 to 8, so at most nine names are tried, each with a new counter value.
  // Errors other than Exists end the loop at once.
  for (int attempt = 0;; ++attempt) {
    // random_device yields 32 bits per call, so two calls fill the 64-bit tag.
    const uint64_t tag = uint64_t(random()) << 32 | random();
    std::string path = fmt::format("{}/{}{}-{}-{:016x}.{}", folder, kTempPrefix, os::process_id(),
                                   counter.fetch_add(1), tag, ext);
    auto created = os::PrivateFileWriter::create(path);
    if (created) return std::pair(std::move(path), std::move(*created));
    // Someone holds the name: choose again, a few times.
    if (created.error().kind != os::OsError::Kind::Exists || attempt == 8)
      return Err(ArchiveError::file(path, IoError::from_os(created.error())));
  }
}

// On success the file is closed and the caller has to remove it.
Result<std::string, ArchiveError> write_temp_file(std::string_view entry_name, std::span<const uint8_t> bytes) {
  auto created = create_temp_file(entry_name);
  if (!created) return Err(std::move(created).error());
  auto& [path, file] = *created;
  if (auto w = file.write(bytes); !w) return Err(ArchiveError::file(path, IoError::from_os(w.error())));
  if (auto c = file.close(); !c) return Err(ArchiveError::file(path, IoError::from_os(c.error())));
  // path is a structured binding into created, which a plain return would copy; the move has to be
  // spelled out.
  return std::move(path);
}

void remove_stale_files(std::string_view folder) { os::remove_stale_process_files(folder, kTempPrefix); }

}  // namespace nested

// Sweeps on every call, regardless of which folders sweep_once has already marked.
void remove_stale_nested_files() { nested::remove_stale_files(os::temp_dir()); }

Result<EntryReader, ArchiveError> read_entry(const Archive& archive, uint64_t index) {
  if (index >= archive.entries.size()) return Err(ArchiveError::not_found(fmt::format("entry {}", index)));
  const ArchiveEntry& entry = archive.entries[index];
  if (entry.kind == EntryKind::Directory || entry.kind == EntryKind::NoData)
    return EntryReader(uint64_t{0}, std::make_unique<NoBytes>(), 0);
  const uint64_t limit = archive.source->options().max_entry_size;
  // A declared size over the limit is refused before the backend opens anything. The limit also
  // goes to the EntryReader, which matters for entries that declare no size.
  if (entry.size && *entry.size > limit)
    return Err(ArchiveError::limit(fmt::format("{} is {} bytes", entry.name, *entry.size)));
  auto inner = archive.backend->open_entry(entry);
  if (!inner) return Err(std::move(inner).error());
  return EntryReader(entry.size, std::move(*inner), limit);
}

Result<std::vector<uint8_t>, ArchiveError> read_head(ReadStream& reader, size_t length) {
  std::vector<uint8_t> out(length);
  size_t got = 0;
  // One read may return less than asked, so the loop goes on until the length is reached or the
  // reader ends. A result shorter than `length` thus means the end was seen.
  while (got < length) {
    auto n = read_some(reader, std::span(out).subspan(got));
    if (!n) return Err(error_from_io(std::move(n).error()));
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

namespace {

// The declared size is reserved exactly (up to a bound, as it may lie); past
// it, or with none, the buffer grows by doubling. A full buffer is only grown
// once a read shows more bytes, so an entry of exactly its declared size, or
// of the limit, is never copied into a larger one.
template <class Bytes>
Result<Bytes, ArchiveError> read_all(ReadStream& reader, std::optional<uint64_t> declared, uint64_t limit,
                                     std::span<const uint8_t> head, Bytes out) {
  // Zero stands for no declared size, which sends the growth step below straight to doubling.
  const uint64_t expected = declared ? std::min(*declared, limit) : 0;
  out.reserve(static_cast<size_t>(std::max<uint64_t>(std::min(expected, kMaxReserve), head.size())));
  out.insert(out.end(), head.begin(), head.end());
  std::vector<uint8_t> spill;
  for (;;) {
    const size_t old = out.size();
    // With no spare room the next read goes to a side buffer. If that read finds the end, out is
    // returned without having grown.
    if (old == out.capacity()) {
      spill.resize(kChunk);
      auto n = read_some(reader, spill);
      if (!n) return Err(error_from_io(std::move(n).error()));
      if (*n == 0) break;
      // The inner min keeps the subtraction from wrapping when the head alone is already longer
      // than the limit; the allowance is then zero and one more byte fails.
      if (*n > limit - std::min<uint64_t>(old, limit))
        return Err(ArchiveError::limit(fmt::format("entry larger than {} bytes", limit)));
      // A declared 1 GiB, within the limit, reserves 256 MiB at first and jumps to the full 1 GiB
      // only after those bytes have really arrived. With no declared size, growth starts at 64 KiB
      // and doubles.
      const uint64_t grown = old < expected ? expected : std::max<uint64_t>(uint64_t(old) * 2, kChunk);
      out.reserve(static_cast<size_t>(std::min(grown, limit)));
      out.insert(out.end(), spill.begin(), spill.begin() + static_cast<std::ptrdiff_t>(*n));
      continue;
    }
    // Never more than the spare capacity, so the resize below cannot reallocate.
    const size_t want = std::min(kChunk, out.capacity() - old);
    out.resize(old + want);
    auto n = read_some(reader, std::span(out).subspan(old, want));
    if (!n) return Err(error_from_io(std::move(n).error()));
    out.resize(old + *n);
    if (*n == 0) break;
  }
  return out;
}

}  // namespace

Result<std::vector<uint8_t>, ArchiveError> read_entry_to_vec(ReadStream& reader, std::optional<uint64_t> declared,
                                                             uint64_t limit) {
  return read_all(reader, declared, limit, {}, std::vector<uint8_t>{});
}

// The head vector itself becomes the output buffer, so its bytes need no separate copy. They count
// towards both `declared` and `limit`.
Result<std::vector<uint8_t>, ArchiveError> read_entry_to_vec(ReadStream& reader, std::optional<uint64_t> declared,
                                                             uint64_t limit, std::vector<uint8_t> head) {
  return read_all(reader, declared, limit, {}, std::move(head));
}

Result<ByteBuffer, ArchiveError> read_entry_bytes(ReadStream& reader, std::optional<uint64_t> declared, uint64_t limit,
                                                  std::span<const uint8_t> head) {
  return read_all(reader, declared, limit, head, ByteBuffer{});
}

namespace {

// A nested archive's bytes: in memory while small, else in a private
// temporary file that the child archive reads and removes when it closes.
struct NestedBytes {
  // take_nested_bytes sets either memory or file, never both; open_nested tells the two cases
  // apart by that.
  std::shared_ptr<const std::vector<uint8_t>> memory;
  std::optional<std::string> file;
  uint64_t length = 0;
};

Result<NestedBytes, ArchiveError> take_nested_bytes(ReadStream& reader, const ArchiveEntry& entry, uint64_t limit) {
  if (entry.size && *entry.size <= kNestedInMemory) {
    // The second bound matters when an entry yields more than it declared: the buffer still may
    // not pass 256 MiB.
    auto bytes = read_entry_to_vec(reader, entry.size, std::min(limit, kNestedInMemory));
    if (!bytes) return Err(std::move(bytes).error());
    NestedBytes out;
    out.length = bytes->size();
    out.memory = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    return out;
  }
  // Large or of unknown size: streamed to a file, never held whole.
  std::vector<uint8_t> piece(kSpillPiece);
  std::optional<os::PrivateFileWriter> file;
  std::string path;
  uint64_t total = 0;
  for (;;) {
    auto n = read_some(reader, piece);
    if (!n) return Err(error_from_io(std::move(n).error()));
    if (*n == 0) break;
    // total never exceeds limit, so the subtraction cannot wrap. Checking before the write keeps
    // bytes over the limit off the disk.
    if (*n > limit - total) return Err(ArchiveError::limit(fmt::format("entry larger than {} bytes", limit)));
    total += *n;
    // Created only when the first bytes arrive, so an empty entry of unknown size leaves no file
    // and ends up as empty memory.
    if (!file) {
      auto created = nested::create_temp_file(entry.name);
      if (!created) return Err(std::move(created).error());
      path = std::move(created->first);
      file = std::move(created->second);
    }
    if (auto w = file->write(std::span(piece).first(*n)); !w)
      return Err(ArchiveError::file(path, IoError::from_os(w.error())));
  }
  NestedBytes out;
  out.length = total;
  if (!file) {
    out.memory = std::make_shared<const std::vector<uint8_t>>();
    return out;
  }
  // Closed before the path is handed on, because open_nested opens the file again by name.
  if (auto closed = file->close(); !closed) return Err(ArchiveError::file(path, IoError::from_os(closed.error())));
  out.file = std::move(path);
  return out;
}

}  // namespace

Result<Archive, ArchiveError> open_nested(const Archive& archive, uint64_t index) {
  const ArchiveSource& parent = *archive.source;
  const ArchiveOptions& options = parent.options();
  // Widened before the addition so that it cannot wrap. With max_nesting 2, a parent at depth 2
  // would get a child at 3, which is refused.
  const uint64_t depth = uint64_t(parent.depth()) + 1;
  if (depth > options.max_nesting) return Err(ArchiveError::nesting_limit(fmt::format("archives nested {} deep", depth)));
  if (index >= archive.entries.size()) return Err(ArchiveError::not_found(fmt::format("entry {}", index)));
  const ArchiveEntry& entry = archive.entries[index];

  // Without a usable packed size for the entry, the whole archive's packed size is the base. For a
  // base of 1,000, a ratio of 100 and a floor of 1,000,000, the limit is 1,000,000, unless
  // max_entry_size is lower.
  const uint64_t base = entry.packed_size && *entry.packed_size != 0 ? *entry.packed_size : archive.packed_size;
  const uint64_t limit =
      std::min(options.max_entry_size, std::max(saturating_mul(base, options.max_ratio), options.ratio_floor));
  // Catches an honest oversize early; an entry with no declared size is stopped by the same limit
  // while its bytes are taken.
  if (entry.size && *entry.size > limit)
    return Err(ArchiveError::limit(fmt::format("{} expands past the ratio limit", entry.name)));

  auto reader = read_entry(archive, index);
  if (!reader) return Err(std::move(reader).error());
  auto taken = take_nested_bytes(*reader, entry, limit);
  if (!taken) return Err(std::move(taken).error());
  NestedBytes nested_bytes = std::move(*taken);
  const uint64_t length = nested_bytes.length;

  ArchiveOptions child_options = options;
  child_options.password_source = parent.password_source_get();  // no password: the child asks again

  std::shared_ptr<const SourceReader> bytes;
  if (nested_bytes.memory) {
    bytes = SourceReader::memory(nested_bytes.memory);
  } else {
    // The spilled file is opened as a volume set of one part.
    const std::string one[] = {*nested_bytes.file};
    auto parts = open_volume_parts(one);
    if (!parts) {
      (void)os::remove_file(*nested_bytes.file);
      return Err(std::move(parts).error());
    }
    bytes = volume_source(std::move(*parts));
  }
  // Cut to the real length, since the exact read below would otherwise ask for bytes a short
  // archive does not have.
  std::vector<uint8_t> prefix(static_cast<size_t>(std::min(length, kDetectPrefix)));
  if (auto read = read_exact_at(*bytes, prefix, 0); !read) {
    if (nested_bytes.file) (void)os::remove_file(*nested_bytes.file);
    return Err(error_from_io(std::move(read).error()));
  }
  bool rar = detect_archive_format(prefix) == ArchiveFormat::Rar;
  // Windows executables start with MZ and may carry a RAR archive behind their stub, which the
  // format check on the first bytes did not report as RAR.
  if (!rar && prefix.size() >= 2 && prefix[0] == 'M' && prefix[1] == 'Z')
    rar = find_sfx_payload(*bytes, prefix).kind == SfxKind::Rar;

  if (!rar) {
    auto source = std::make_shared<ArchiveSource>(entry.name, entry.name, std::move(child_options), uint32_t(depth));
    auto listing = open_source(source, std::move(bytes));
    if (!listing) {
      if (nested_bytes.file) (void)os::remove_file(*nested_bytes.file);
      return Err(std::move(listing).error());
    }
    // From here the child is responsible for the temporary file; for an archive held in memory the
    // path is empty.
    return finish_archive(std::move(source), std::move(*listing), {entry.name}, nested_bytes.file, length);
  }

  // The RAR library reads only files.
  std::string temp;
  if (nested_bytes.file) {
    temp = *nested_bytes.file;
  } else {
    auto written = nested::write_temp_file(entry.name, *nested_bytes.memory);
    if (!written) return Err(std::move(written).error());
    temp = std::move(*written);
  }
  // Lets go of this function's reader over the temporary file before the library opens the same
  // file.
  bytes.reset();
  auto source = std::make_shared<ArchiveSource>(entry.name, temp, std::move(child_options), uint32_t(depth));
  OpenRequest request;
  request.source = source;
  request.format = ArchiveFormat::Rar;
  auto listing = open_with_reader(FormatReader::Rar, request);
  if (!listing) {
    // Both references to the source are dropped before the file is deleted, as some systems refuse
    // to delete a file that is still open.
    request.source.reset();
    source.reset();
    (void)os::remove_file(temp);
    return Err(std::move(listing).error());
  }
  return finish_archive(std::move(source), std::move(*listing), {entry.name}, temp, length);
}

Result<void, ArchiveError> read_prefixes(const Archive& archive, std::span<const uint64_t> wanted,
                                         uint64_t prefix_length, const PrefixCancel& cancelled,
                                         const PrefixConsumer& consume) {
  const ArchiveOptions& options = archive.source->options();
  // One allowance for the whole call, shared by all entries and carried across restarted walks.
  // Bytes read only to be thrown away are charged too.
  uint64_t budget = std::max(saturating_mul(archive.packed_size, options.max_ratio), options.ratio_floor);
  const auto over_budget = [] {
    return ArchiveError::limit("read_prefixes: the archive expands past the ratio limit (a zip bomb)");
  };
  // Duplicates in `wanted` collapse, so an index asked for twice is delivered once.
  std::set<uint64_t> want(wanted.begin(), wanted.end());
  // The first failure, returned once every other entry has been delivered.
  std::optional<ArchiveError> failure;
  std::vector<uint8_t> buffer;
  std::vector<uint8_t> scratch(kChunk);

  while (!want.empty()) {
    // The filter answers from this copy, because visit removes indices from want while the walk is
    // still running.
    const std::set<uint64_t> walk = want;
    bool consumer_stopped = false;
    bool entry_failed = false;
    const auto filter = [&](uint64_t index) { return walk.count(index) != 0; };
    const auto visit = [&](uint64_t index, std::unique_ptr<ReadStream> data) -> Result<void, ArchiveError> {
      // Removed before reading, so an entry that breaks is not tried again in the next walk.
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
          // Drops the unfilled tail; the consumer still gets what was decoded before the error.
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
        // This error only makes the backend stop the walk. The real cause is kept in failure, and
        // entry_failed tells the code after the walk that the index is already gone from want.
        return Err(ArchiveError::corrupt("read_prefixes: entry failed"));
      }
      // A shorter buffer means the reader has already ended or failed. With a prefix of 4 KiB and
      // an entry of 1 MiB, the other 1020 KiB are decoded and discarded here.
      if (archive.solid && buffer.size() == prefix_length) {
        // The one decoding pass moves on only once the entry is read through.
        for (;;) {
          if (cancelled && cancelled()) return Err(ArchiveError::cancelled());
          auto n = read_some(*data, scratch);
          if (!n) {
            // The prefix was already delivered, so a failure in the rest is recorded without
            // ending the walk from here.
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
    // A stopping consumer and the cancel callback both surface as Cancelled; the flag tells them
    // apart. A consumer's stop counts as success even if an earlier entry had failed.
    if (error.kind() == ArchiveError::Kind::Cancelled && consumer_stopped) return {};
    if (error.kind() == ArchiveError::Kind::Cancelled || error.kind() == ArchiveError::Kind::Limit) return walked;
    // An error that did not come from reading an entry's data in visit; an earlier failure takes
    // precedence.
    if (!entry_failed && !failure) failure = error;
    // A solid archive cannot go on past a broken entry.
    if (archive.solid) break;
    // No entry was blamed, so the lowest index left is given up, which makes want shrink and the
    // loop end. With {2, 5, 9}, if 2 is delivered and opening 5 fails, 5 is dropped and the next
    // walk asks for 9 alone.
    if (!entry_failed && !want.empty()) want.erase(want.begin());
  }
  if (failure) return Err(std::move(*failure));
  return {};
}

}  // namespace velk::archive
