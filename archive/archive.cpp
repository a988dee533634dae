/*
 * Carries the parts of the archive model that do not depend on a format: the password shared
 * through the source, the size checks around an entry's stream, the default walk over entries, and
 * the hand-over and release of an opened archive. A temporary file has one owning Archive at a
 * time, so moving and releasing work together: a move takes the file away from the old owner, and
 * release deletes it last.
 */
#include "archive/archive.h"

#include <fmt/format.h>

#include "kit/core/os.h"

namespace velk::archive {

// The password source is copied from options_ because the parameter has been moved from by then.
// This relies on options_ being declared before password_source_.
ArchiveSource::ArchiveSource(std::string path, std::string file_path, ArchiveOptions options, uint32_t depth)
    : path_(std::move(path)),
      file_path_(std::move(file_path)),
      options_(std::move(options)),
      depth_(depth),
      password_source_(options_.password_source) {}

std::optional<Secret> ArchiveSource::password_get() const {
  std::lock_guard lock(password_lock_);
  return password_;
}

std::shared_ptr<PasswordSource> ArchiveSource::password_source_get() const {
  std::lock_guard lock(password_source_lock_);
  return password_source_;
}

void ArchiveSource::store_password(Secret password) {
  // Declared outside the block so that the old password is destroyed after the lock is released.
  std::optional<Secret> old;
  {
    std::lock_guard lock(password_lock_);
    old.swap(password_);
    password_ = std::move(password);
  }
  // `old` is wiped as it goes.
}

Result<size_t, IoError> EntryReader::read(std::span<uint8_t> out) {
  auto n = inner_->read(out);
  if (!n) return n;
  read_ += *n;
  if (declared_ && read_ > *declared_)
    return Err(wrap_archive_error(ArchiveError::corrupt("an entry is longer than its header says")));
  // Zero bytes mean the end only when the caller asked for some. With 10 bytes declared, reads of
  // 6 and then 0 end here.
  if (declared_ && *n == 0 && !out.empty() && read_ < *declared_)
    return Err(wrap_archive_error(ArchiveError::corrupt("an entry is shorter than its header says")));
  if (read_ > limit_)
    return Err(wrap_archive_error(ArchiveError::limit(fmt::format("an entry larger than {} bytes", limit_))));
  return n;
}

Result<void, ArchiveError> ArchiveBackend::read_entries(std::span<const ArchiveEntry> entries,
                                                        const EntryFilter& filter, const EntryVisitor& visit) {
  for (const ArchiveEntry& entry : entries) {
    if (!entry.has_data() || !filter(entry.index)) continue;
    auto data = open_entry(entry);
    if (!data) return Err(std::move(data).error());
    VELK_TRY(visit(entry.index, std::move(*data)));
  }
  return {};
}

Result<void, ArchiveError> ArchiveBackend::check_password(std::span<const ArchiveEntry>) { return {}; }

Archive::Archive(Archive&& other) noexcept
    : path(std::move(other.path)),
      volumes(std::move(other.volumes)),
      entries(std::move(other.entries)),
      temp_file(std::move(other.temp_file)),
      backend(std::move(other.backend)),
      source(std::move(other.source)),
      packed_size(other.packed_size),
      solid(other.solid),
      kind(other.kind) {
  // A moved-from optional still holds a value, so without this reset `other` would still try to
  // delete a file when it is released.
  other.temp_file.reset();
}

Archive& Archive::operator=(Archive&& other) noexcept {
  if (this != &other) {
    // The old contents go first, temporary file included; without the self check, assigning an
    // archive to itself would delete its own file.
    release();
    path = std::move(other.path);
    volumes = std::move(other.volumes);
    entries = std::move(other.entries);
    temp_file = std::move(other.temp_file);
    other.temp_file.reset();
    backend = std::move(other.backend);
    source = std::move(other.source);
    packed_size = other.packed_size;
    solid = other.solid;
    kind = other.kind;
  }
  return *this;
}

Archive::~Archive() { release(); }

void Archive::release() {
  path.clear();
  volumes.clear();
  entries.clear();
  // A sequential backend joins its decoder threads here, before the source
  // goes and before the file it may read is deleted.
  backend.reset();
  source.reset();
  if (temp_file) {
    (void)os::remove_file(*temp_file);  // already gone is fine
    temp_file.reset();
  }
}

}  // namespace velk::archive
