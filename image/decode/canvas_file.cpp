// The mapped canvas's files through the OS seam's scratch mappings.
#include "image/decode/internal/canvas_file.h"

#include "kit/core/os.h"

namespace velk::image {
namespace {

// Owns the scratch mapping, so destroying this object through CanvasMapping releases it.
class ScratchCanvasMapping final : public CanvasMapping {
 public:
  explicit ScratchCanvasMapping(os::ScratchMapping mapping) : mapping_(std::move(mapping)) {}

  std::span<uint8_t> bytes() override { return mapping_.bytes(); }
  bool make_read_only() override { return mapping_.make_read_only(); }

 private:
  os::ScratchMapping mapping_;
};

std::optional<uint64_t> system_free_bytes(const std::string& folder) { return os::free_disk_bytes(folder); }

std::unique_ptr<CanvasMapping> system_create_mapping(const std::string& path, uint64_t size) {
  auto mapping = os::ScratchMapping::create(path, size);
  // The reason for the failure is dropped; allocate_canvas turns the null into its too-large
  // error.
  if (!mapping) return nullptr;
  return std::make_unique<ScratchCanvasMapping>(std::move(mapping).value());
}

}  // namespace

const CanvasFileSystem& native_canvas_file_system() {
  // Built once on first call, thread-safely, and kept until the program exits, so callers may hold
  // the reference.
  static const CanvasFileSystem fs{system_free_bytes, system_create_mapping};
  return fs;
}

}  // namespace velk::image
