// Self-extracting archives: a Windows executable with a 7z or RAR archive
// appended after its PE image. Zip payloads need no search: the zip reader
// finds its directory from the end whatever precedes it.
#pragma once

#include <cstdint>
#include <span>

#include "archive/io.h"

namespace velk::archive {

enum class SfxKind : uint8_t { SevenZip = 0, Rar = 1, None = 2 };

struct SfxPayload {
  SfxKind kind = SfxKind::None;
  uint64_t offset = 0;  // of the archive's signature in the source
};

// How far past the end of the image a payload is looked for.
inline constexpr uint64_t kSfxSearchWindow = 1 << 20;

// Looks for a 7z or RAR archive in the first MiB after the PE image.
// `prefix` is the start of the source as already read (up to 64 KiB). Read
// failures and short sources give SfxKind::None.
SfxPayload find_sfx_payload(const SourceReader& source, std::span<const uint8_t> prefix);

}  // namespace velk::archive
