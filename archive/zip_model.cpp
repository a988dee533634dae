/*
 * Supplies what an archive reader stands on: error texts, wiped passwords, positioned reads, name
 * decoding, split sets and size-checked entry reading. volume_set_paths finds the files of a set,
 * open_volume_parts opens them in that order and gives each a start offset, and SourceReader
 * presents them as one run of bytes. read_entry takes a stream from the archive's backend and
 * wraps it in an EntryReader, which counts the bytes against the declared size and the limit;
 * read_entry_to_vec drains a stream into memory. ArchiveSource keeps the current password behind a
 * mutex and hands out copies.
 */
#include "archive/zip_model.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "kit/core/utf.h"

namespace velk::archive {

// ---- errors ----

std::string ArchiveError::message() const {
  switch (kind) {
    case Kind::Io: return text;
    case Kind::File: return fmt::format("{}: {}", text, io);
    case Kind::UnknownFormat: return "not a known archive format";
    case Kind::Corrupt: return fmt::format("damaged archive: {}", text);
    case Kind::Unsupported: return fmt::format("not supported: {}", text);
    case Kind::PasswordRequired: return "a password is required";
    case Kind::WrongPassword: return "wrong password";
    case Kind::Cancelled: return "cancelled";
    case Kind::Limit: return fmt::format("safety limit: {}", text);
    case Kind::UnsafePath: return fmt::format("unsafe path: {}", text);
    case Kind::MissingVolume: return fmt::format("missing volume: {}", text);
    case Kind::Checksum: return fmt::format("checksum mismatch: {}", text);
    case Kind::NotFound: return fmt::format("not found: {}", text);
  }
  // Reached only when kind holds a value outside the enumeration.
  return text;
}

// ---- secrets ----

void wipe_bytes(void* data, size_t size) {
  // Writes through a volatile pointer count as side effects. Plain writes to memory that is about
  // to be freed could be removed as useless.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size--) *p++ = 0;
}

void SecretString::wipe() {
  // Goes by capacity, since size() would miss characters left behind the end of a shorter text.
  if (s_.capacity() > 0) wipe_bytes(s_.data(), s_.capacity());
  s_.clear();
}

// The text must not point into this object, because the old content is wiped before the new one is
// copied.
void SecretString::assign(std::string_view text) {
  wipe();
  std::string fresh;
  // Reserving first avoids a reallocation during the copy, which could leave part of the secret in
  // freed memory.
  fresh.reserve(text.size());
  fresh.assign(text);
  s_.swap(fresh);
  // After the swap this local holds the former buffer, which is wiped once more before it is
  // freed.
  if (fresh.capacity() > 0) wipe_bytes(fresh.data(), fresh.capacity());
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    wipe();
    s_ = std::move(other.s_);
    // Short strings are stored inside the object, so a move may copy the characters and leave them
    // in the source; they are wiped there too.
    other.wipe();
  }
  return *this;
}

// ---- sources ----

std::shared_ptr<SourceReader> SourceReader::from_memory(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  auto r = std::make_shared<SourceReader>();
  // A null pointer makes an empty source: with a total of 0, read_at returns before it looks at
  // memory_.
  r->total_ = bytes ? bytes->size() : 0;
  r->memory_ = std::move(bytes);
  return r;
}

// The parent must not be null. The length is kept as given; if it reaches past the parent's end,
// reads there return 0 and read_exact fails.
std::shared_ptr<SourceReader> SourceReader::window(std::shared_ptr<SourceReader> parent, uint64_t offset,
                                                   uint64_t length) {
  auto r = std::make_shared<SourceReader>();
  r->paths_ = parent->paths_;
  r->total_ = length;
  r->window_offset_ = offset;
  r->parent_ = std::move(parent);
  return r;
}

// The parts must be in order, each starting where the one before ends, because read_at finds them
// by binary search.
std::shared_ptr<SourceReader> SourceReader::from_parts(std::vector<std::string> paths, std::vector<Part> parts) {
  auto r = std::make_shared<SourceReader>();
  r->paths_ = std::move(paths);
  for (const Part& p : parts) r->total_ += p.length;
  r->parts_ = std::move(parts);
  return r;
}

ArchiveResult<size_t> SourceReader::read_at(uint64_t offset, std::span<uint8_t> out) const {
  // Also keeps the subtraction in the next line from wrapping.
  if (out.empty() || offset >= total_) return size_t{0};
  const uint64_t want = std::min<uint64_t>(out.size(), total_ - offset);
  if (memory_) {
    std::memcpy(out.data(), memory_->data() + offset, static_cast<size_t>(want));
    return static_cast<size_t>(want);
  }
  if (parent_) return parent_->read_at(offset + window_offset_, out.first(static_cast<size_t>(want)));
  // The first part that ends after the offset.
  auto it = std::upper_bound(parts_.begin(), parts_.end(), offset,
                             [](uint64_t off, const Part& p) { return off < p.start + p.length; });
  if (it == parts_.end()) return size_t{0};
  // With parts of 100 and 50 bytes, a 64-byte read at 90 is first clamped to 60, then lands in the
  // first part at 90 and returns 10 bytes. Offset 100 already belongs to the second part.
  const uint64_t inside = offset - it->start;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(want, it->length - inside));
  auto got = it->file.read_at(inside, out.first(n));
  if (!got) return Err(ArchiveError::io_error(got.error().message));
  return *got;
}

// Loops because read_at stops at the end of a part. On failure the front of the buffer may already
// be filled; an empty buffer succeeds at once.
ArchiveResult<void> SourceReader::read_exact(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    auto got = read_at(offset + done, out.subspan(done));
    if (!got) return Err(std::move(got).error());
    if (*got == 0) return Err(unexpected_end());
    done += *got;
  }
  return {};
}

uint64_t SourceReader::part_count() const {
  if (parent_) return parent_->part_count();
  if (!parts_.empty()) return parts_.size();
  return 1;
}

std::optional<uint64_t> SourceReader::volume_start(uint64_t disk) const {
  if (parent_) {
    auto s = parent_->volume_start(disk);
    if (!s) return std::nullopt;
    // Translates the parent's offset into the window's. For a window at 300, a volume starting at
    // 1000 is at 700, and one starting before the window is given as 0.
    return *s > window_offset_ ? *s - window_offset_ : 0;
  }
  // Memory counts as a single volume, so only disk 0 exists and it starts at 0.
  if (memory_ || parts_.empty()) return disk == 0 ? std::optional<uint64_t>(0) : std::nullopt;
  if (disk >= parts_.size()) return std::nullopt;
  return parts_[disk].start;
}

ArchiveResult<size_t> SourceRangeReader::read(std::span<uint8_t> out) {
  if (out.empty() || pos_ >= end_) return size_t{0};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), end_ - pos_));
  auto got = source_->read_at(pos_, out.first(n));
  if (!got) return got;
  // The range promised more bytes, so running dry is an error and not the end of the stream.
  if (*got == 0) return Err(unexpected_end());
  pos_ += *got;
  return got;
}

// ---- passwords ----

std::optional<SecretString> ArchiveSource::password_get() const {
  // The copy is made under the lock, so a password_set on another thread cannot change the text
  // halfway through.
  std::lock_guard lock(password_lock_);
  return password_;
}

std::shared_ptr<PasswordSource> ArchiveSource::password_source_get() const {
  std::lock_guard lock(source_lock_);
  return password_source_;
}

void ArchiveSource::password_set(SecretString password) {
  std::lock_guard lock(password_lock_);
  // If a password is already held, this runs SecretString's move assignment, which wipes the old
  // text first.
  password_ = std::move(password);
}

// ---- names ----

const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A non-zero option is returned as it is. With 0, no names give 1 and any names give 6;
// decode_name_bytes still tries UTF-8 before it uses that code.
NameEncoding detect_name_encoding(std::span<const std::vector<uint8_t>> names, NameEncoding option) {
  if (option != 0) return option;
  if (names.empty()) return 1;
  return 6;
}

std::string decode_name_bytes(std::span<const uint8_t> bytes, NameEncoding encoding) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Valid UTF-8 wins whatever the encoding says, which also covers plain ASCII names.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  if (encoding == 0 || encoding == 1) {
    for (size_t pos = 0; pos < text.size();) append_utf8(out, next_code_point(text, pos));
    return out;
  }
  out.reserve(bytes.size() * 2);
  // Bytes below 0x80 stand for themselves; 0x81 picks index 1 of the table, U+00FC.
  for (uint8_t b : bytes) append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(kCp437High[b - 0x80]));
  return out;
}

// ---- volumes ----

namespace {

// Only s is folded, and only its ASCII letters, so tail must be given in lower case.
bool ends_with_ci(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = s[s.size() - tail.size() + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  auto f = os::File::open_read(path);
  return f.ok() && f->size().ok();
}

}  // namespace

// For "dir/Name.z02" the stem is "dir/Name"; the search begins at .z01 whichever member was named.
// Without a .z01 or the closing .zip, the result is the given path alone.
std::vector<std::string> volume_set_paths(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const bool zip = ends_with_ci(name, ".zip");
  const bool zpart = name.size() > 4 && name[name.size() - 4] == '.' &&
                     (name[name.size() - 3] == 'z' || name[name.size() - 3] == 'Z') &&
                     name[name.size() - 2] >= '0' && name[name.size() - 2] <= '9' &&
                     name[name.size() - 1] >= '0' && name[name.size() - 1] <= '9';
  if (!zip && !zpart) return {std::string(path)};
  const std::string stem(path.substr(0, path.size() - 4));
  std::vector<std::string> out;
  for (int k = 1; k <= 99; ++k) {
    std::string p = fmt::format("{}.z{:02}", stem, k);
    // The first gap ends the search, so volumes after a missing one are not added.
    if (!is_regular_file(p)) break;
    out.push_back(std::move(p));
  }
  // A .zip path keeps its own spelling, such as ".ZIP", which matters where file names are
  // case-sensitive. It goes last, as the final volume of a split zip.
  std::string last = stem + (zip ? std::string(path.substr(path.size() - 4)) : std::string(".zip"));
  if (!out.empty() && is_regular_file(last)) {
    out.push_back(std::move(last));
    return out;
  }
  return {std::string(path)};
}

ArchiveResult<std::shared_ptr<SourceReader>> open_volume_parts(const std::vector<std::string>& paths) {
  std::vector<SourceReader::Part> parts;
  uint64_t offset = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto f = os::File::open_read(paths[i]);
    if (!f) {
      // Only a later file counts as a missing volume; a first file that is not found is an
      // ordinary file error.
      if (f.error().kind == os::OsError::Kind::NotFound && i > 0) return Err(ArchiveError::missing_volume(paths[i]));
      return Err(ArchiveError::file(paths[i], f.error().message));
    }
    auto size = f->size();
    if (!size) return Err(ArchiveError::file(paths[i], size.error().message));
    // The start is the sum of the sizes before it: files of 1000 and 400 bytes start at 0 and
    // 1000.
    parts.push_back({std::move(*f), offset, *size});
    offset += *size;
  }
  return SourceReader::from_parts(paths, std::move(parts));
}

// ---- entries ----

ArchiveResult<size_t> EntryReader::read(std::span<uint8_t> out) {
  auto got = inner_->read(out);
  if (!got) return got;
  count_ += *got;
  // Excess is caught in the read that crosses the declared size, while a shortfall shows only at
  // the end of the stream. The limit below also holds entries that declare no size.
  if (declared_ && count_ > *declared_) return Err(ArchiveError::corrupt("an entry is longer than its header says"));
  if (declared_ && *got == 0 && !out.empty() && count_ < *declared_)
    return Err(ArchiveError::corrupt("an entry is shorter than its header says"));
  if (count_ > limit_) return Err(ArchiveError::limit(fmt::format("an entry larger than {} bytes", limit_)));
  return got;
}

ArchiveResult<EntryReader> read_entry(const Archive& archive, uint64_t index) {
  if (index >= archive.entries.size()) return Err(ArchiveError::not_found(fmt::format("entry {}", index)));
  const ArchiveEntry& e = archive.entries[index];
  if (e.kind == 1 || e.kind == 3) return EntryReader(std::make_unique<EmptyStream>(), uint64_t{0}, 0);
  const uint64_t max = archive.source->options().max_entry_size;
  // Refuses by the declared size before the backend opens anything. Entries without a size are
  // held to the same maximum while being read.
  if (e.size && *e.size > max) return Err(ArchiveError::limit(fmt::format("{} is {} bytes", e.name, *e.size)));
  auto inner = archive.backend->open_entry(e);
  if (!inner) return Err(std::move(inner).error());
  return EntryReader(std::move(*inner), e.size, max);
}

ArchiveResult<std::vector<uint8_t>> read_entry_to_vec(ByteStream& reader, std::optional<uint64_t> declared,
                                                      uint64_t limit) {
  std::vector<uint8_t> out;
  // The reservation stops at 256 MiB, so a false declared size cannot claim huge memory up front.
  if (declared) out.reserve(static_cast<size_t>(std::min<uint64_t>({*declared, limit, 268'435'456ull})));
  // One byte beyond the limit is allowed in, to tell an entry of exactly the limit from a longer
  // one: with 100, reading 101 bytes fails. The largest value is kept as it is, since adding 1
  // would wrap to 0.
  const uint64_t cap = limit == std::numeric_limits<uint64_t>::max() ? limit : limit + 1;
  size_t chunk = 65536;
  while (out.size() < cap) {
    const size_t at = out.size();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, cap - at));
    out.resize(at + n);
    auto got = reader.read(std::span<uint8_t>(out).subspan(at, n));
    if (!got) return Err(std::move(got).error());
    // Cuts the buffer back to what arrived, so the next round appends directly after it.
    out.resize(at + *got);
    if (*got == 0) break;
    // Chunks grow from 64 KiB to 4 MiB, which keeps small entries cheap and large ones to fewer
    // reads.
    if (chunk < (1u << 22)) chunk *= 2;
  }
  if (out.size() > limit) return Err(ArchiveError::limit(fmt::format("entry larger than {} bytes", limit)));
  return out;
}

}  // namespace velk::archive
