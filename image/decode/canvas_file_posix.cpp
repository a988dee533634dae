// The mapped canvas's files on POSIX systems: created exclusively with mode
// 0600 without following a link, unlinked at once so nothing outlives the
// mapping, sized with ftruncate (sparse, zero-filled) and mapped shared.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "image/decode/internal/canvas_file.h"

namespace velk::image {
namespace {

class PosixMapping final : public CanvasMapping {
 public:
  PosixMapping(uint8_t* data, size_t size) : data_(data), size_(size) {}
  ~PosixMapping() override { munmap(data_, size_); }
  PosixMapping(const PosixMapping&) = delete;
  PosixMapping& operator=(const PosixMapping&) = delete;

  std::span<uint8_t> bytes() override { return {data_, size_}; }
  bool make_read_only() override { return mprotect(data_, size_, PROT_READ) == 0; }

 private:
  uint8_t* data_;
  size_t size_;
};

std::optional<uint64_t> posix_free_bytes(const std::string& folder) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  const uint64_t blocks = st.f_bavail;
  const uint64_t block_size = st.f_frsize;
  if (block_size != 0 && blocks > UINT64_MAX / block_size) return UINT64_MAX;
  return blocks * block_size;
}

std::unique_ptr<CanvasMapping> posix_create_mapping(const std::string& path, uint64_t size) {
  if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX) || size > static_cast<uint64_t>(INT64_MAX)) return nullptr;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  unlink(path.c_str());
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) return nullptr;
  return std::make_unique<PosixMapping>(static_cast<uint8_t*>(data), static_cast<size_t>(size));
}

}  // namespace

const CanvasFileSystem& native_canvas_file_system() {
  static const CanvasFileSystem fs{posix_free_bytes, posix_create_mapping};
  return fs;
}

}  // namespace velk::image
