// The mapped canvas's files on Windows: created new with the temporary
// attribute and delete-on-close, sized, mapped read-write; the mapping keeps
// the file, which the system deletes when the mapping is released.
#include <windows.h>

#include "image/decode/internal/canvas_file.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

// The pointer is good only while s lives, so callers keep the string in a local.
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

class Win32Mapping final : public CanvasMapping {
 public:
  Win32Mapping(HANDLE mapping, uint8_t* view, size_t size) : mapping_(mapping), view_(view), size_(size) {}
  // The view and the handle each keep the mapping alive, so both must go before the system can
  // delete the file.
  ~Win32Mapping() override {
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }
  // A copy would unmap the view and close the handle a second time.
  Win32Mapping(const Win32Mapping&) = delete;
  Win32Mapping& operator=(const Win32Mapping&) = delete;

  std::span<uint8_t> bytes() override { return {view_, size_}; }
  // Changes the protection of the whole view, and nothing here turns it back. bytes() still hands
  // out a writable span afterwards, but a write through it faults.
  bool make_read_only() override {
    DWORD old = 0;
    return VirtualProtect(view_, size_, PAGE_READONLY, &old) != 0;
  }

 private:
  HANDLE mapping_;
  uint8_t* view_;
  size_t size_;
};

std::optional<uint64_t> win32_free_bytes(const std::string& folder) {
  // A folder that is not valid UTF-8 asks about the current directory's volume.
  const std::u16string wide = is_valid_utf8(folder) ? utf8_to_utf16(folder) : std::u16string();
  ULARGE_INTEGER available{};
  // Asks for the space available to the calling user, which a quota can make smaller than the
  // volume's free space.
  if (!GetDiskFreeSpaceExW(wide.empty() ? nullptr : w(wide), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

std::unique_ptr<CanvasMapping> win32_create_mapping(const std::string& path, uint64_t size) {
  // An empty file cannot be mapped, a size above SIZE_MAX cannot be addressed, and one above
  // INT64_MAX would turn negative in EndOfFile.
  if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX) || size > static_cast<uint64_t>(INT64_MAX)) return nullptr;
  const std::u16string wide = utf8_to_utf16(path);
  // CREATE_NEW fails when the path exists, so no existing file is overwritten.
  HANDLE file = CreateFileW(w(wide), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
    CloseHandle(file);
    return nullptr;
  }
  // The size goes in as two halves: 5 GiB is 0x140000000, passed as 1 and 0x40000000.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                      static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr);
  if (!mapping) {
    CloseHandle(file);
    return nullptr;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  CloseHandle(file);  // the mapping keeps the file
  if (!view) {
    // The file handle is already closed, so this releases the file as well.
    CloseHandle(mapping);
    return nullptr;
  }
  return std::make_unique<Win32Mapping>(mapping, static_cast<uint8_t*>(view), static_cast<size_t>(size));
}

}  // namespace

const CanvasFileSystem& native_canvas_file_system() {
  static const CanvasFileSystem fs{win32_free_bytes, win32_create_mapping};
  return fs;
}

}  // namespace velk::image
