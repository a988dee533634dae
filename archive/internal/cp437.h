// The upper half of IBM code page 437 (bytes 0x80 to 0xFF), the fallback
// encoding of zip entry names and of ZipCrypto passwords.
#pragma once

namespace velk::archive {

extern const char16_t kCp437High[128];

}  // namespace velk::archive
