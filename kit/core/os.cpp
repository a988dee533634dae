// The parts of the OS seam that are built on its own calls, the same on
// every platform.
#include "kit/core/os.h"

namespace velk::os {

Result<std::vector<uint8_t>, OsError> read_file(std::string_view path) {
  auto file = File::open_read(path);
  if (!file) return Err(std::move(file).error());
  auto size = file->size();
  if (!size) return Err(std::move(size).error());
  std::vector<uint8_t> bytes(static_cast<size_t>(*size));
  auto n = file->read_at(0, bytes);
  if (!n) return Err(std::move(n).error());
  bytes.resize(*n);
  return bytes;
}

ScratchMapping::ScratchMapping(ScratchMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      handle_(std::exchange(other.handle_, -1)) {}

ScratchMapping& ScratchMapping::operator=(ScratchMapping&& other) noexcept {
  if (this != &other) {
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
  VELK_TRY(file->write(bytes));
  return file->close();
}

}  // namespace velk::os
