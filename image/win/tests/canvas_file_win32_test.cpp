// The Win32 canvas files: exclusive creation, zero-filled read-write mapping,
// the read-only switch and deletion with the mapping.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "image/decode/internal/canvas_file.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

bool exists(const std::string& path) {
  const std::u16string wide = utf8_to_utf16(path);
  return GetFileAttributesW(reinterpret_cast<const WCHAR*>(wide.c_str())) != INVALID_FILE_ATTRIBUTES;
}

TEST(CanvasFileWin32, MapsZeroFilledAndDeletesWithTheMapping) {
  const CanvasFileSystem& fs = native_canvas_file_system();
  const std::string folder = os::temp_dir();
  const auto free = fs.free_bytes(folder);
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);

  const std::string path = folder + "\\velkimage-test-" + std::to_string(os::process_id()) + ".tmp";
  auto mapping = fs.create_mapping(path, 1 << 20);
  ASSERT_TRUE(mapping);
  auto bytes = mapping->bytes();
  ASSERT_EQ(bytes.size(), size_t(1) << 20);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  bytes[12345] = 7;
  EXPECT_TRUE(mapping->make_read_only());
  EXPECT_EQ(mapping->bytes()[12345], 7);

  // The name is taken while the mapping lives: a second creation fails.
  EXPECT_FALSE(fs.create_mapping(path, 4096));
  mapping.reset();
  EXPECT_FALSE(exists(path));
}

}  // namespace
}  // namespace velk::image
