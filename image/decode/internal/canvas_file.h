// The file-system seam of the mapped canvas: a temporary file that nothing
// else can open, mapped read-write for the decoder and then turned read-only,
// gone from the disk once the mapping is released. The native one is the OS
// seam's scratch mapping (canvas_file.cpp); tests swap in their own to reach
// the failures the system rarely gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velk::image {

// A read-write mapping of a whole temporary file. Destroying it unmaps the
// view and closes what keeps the file alive; the file is deleted with it.
class CanvasMapping {
 public:
  virtual ~CanvasMapping() = default;
  virtual std::span<uint8_t> bytes() = 0;
  // Turns the view read-only; false when the system refuses.
  virtual bool make_read_only() = 0;
};

struct CanvasFileSystem {
  // Bytes free to this process on the folder's volume, or none when the
  // system cannot tell.
  std::optional<uint64_t> (*free_bytes)(const std::string& folder) = nullptr;
  // Creates `path` exclusively (never through a link), sets its length to
  // `size` (zero-filled) and maps it read-write; null on any failure, with
  // nothing left on the disk.
  std::unique_ptr<CanvasMapping> (*create_mapping)(const std::string& path, uint64_t size) = nullptr;
};

// The OS seam's implementation.
const CanvasFileSystem& native_canvas_file_system();

// The seam in use: the native one unless a test has set another. Setting
// null restores the native one. Not for use while canvases are being made.
const CanvasFileSystem& canvas_file_system();
void set_canvas_file_system(const CanvasFileSystem* fs);

}  // namespace velk::image
