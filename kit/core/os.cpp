// The parts of the OS seam that are built on its own calls, the same on
// every platform.
#include "kit/core/os.h"

namespace velk::os {

Result<std::vector<uint8_t>, OsError> read_file(std::string_view path) {
  auto file = File::open_read(path);
  if (!file) return Err(std::move(file).error());
  auto size = file->size();
  if (!size) return Err(std::move(size).error());
  // The buffer is fixed at the size reported now, so bytes appended to the file later are not
  // read.
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  auto n = file->read_at(0, bytes);
  if (!n) return Err(std::move(n).error());
  // The file may have shrunk since its size was taken; this cuts off the zeroes that were not
  // overwritten.
  bytes.resize(*n);
  return bytes;
}

std::optional<std::string> program_folder() {
  std::optional<std::string> path = executable_path();
  if (!path) return std::nullopt;
  const size_t slash = path->find_last_of("\\/");
  // A separator at position 0 leaves no folder text, so "/app" gives none, while "/opt/app" gives
  // "/opt".
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  path->resize(slash);
  return path;
}

ScratchMapping::ScratchMapping(ScratchMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, -1)) {}

ScratchMapping& ScratchMapping::operator=(ScratchMapping&& other) noexcept {
  if (this != &other) {
    // The mapping held so far must go before its fields are overwritten, or nothing would be left
    // to release it by. The self-check above keeps a self-move from destroying it.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ScratchMapping::~ScratchMapping() { release(); }

PrivateFileWriter::PrivateFileWriter(PrivateFileWriter&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
  // Ownership moves with the handle: without this reset, the destructor of `other` would discard
  // the file the new writer is still using.
  other.handle_ = kNoHandle;
}

PrivateFileWriter& PrivateFileWriter::operator=(PrivateFileWriter&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

PrivateFileWriter::~PrivateFileWriter() { discard(); }

Result<void, OsError> write_private_file(std::string_view path, std::span<const uint8_t> bytes) {
  auto file = PrivateFileWriter::create(path);
  if (!file) return Err(std::move(file).error());
  // When this returns early, `file` goes out of scope and its destructor discards the unfinished
  // file.
  VELK_TRY(file->write(bytes));
  return file->close();
}

void remove_stale_process_files(std::string_view folder, std::string_view prefix) {
  auto names = list_folder(folder);
  if (!names) return;
  const uint32_t self = process_id();
  for (const std::string& name : *names) {
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    uint64_t pid = 0;
    size_t i = 0;
    // Ten digits are enough for the largest 32-bit id, 4294967295, and cannot overflow the 64-bit
    // sum.
    for (; i < rest.size() && i < 10 && rest[i] >= '0' && rest[i] <= '9'; ++i) pid = pid * 10 + uint64_t(rest[i] - '0');
    // With prefix "tmp-", "tmp-4321-a" yields 4321; "tmp-4321" has no dash after the digits and is
    // kept. An eleventh digit also fails the dash test, so a longer number is never shortened to
    // another process's id.
    if (i == 0 || i >= rest.size() || rest[i] != '-' || pid > UINT32_MAX) continue;
    if (pid == self || process_running(static_cast<uint32_t>(pid))) continue;
    std::string path(folder);
    path.push_back('/');
    path.append(name);
    (void)remove_file(path);
  }
}

}  // namespace velk::os
