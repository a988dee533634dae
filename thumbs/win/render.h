// What GetThumbnail computes: the stream's file by its path when the stream
// names one, else the stream's bytes; the fitted picture (with the format
// badge on covers) as a top-down 32-bit DIB section.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "thumbs/win/thumbs_compat.h"

namespace velk::thumbs::win {

// The provider's class id.
inline constexpr CLSID kThumbnailProviderClsid = {
    0xf0a0f679, 0xd4be, 0x403e, {0x92, 0xcf, 0xcc, 0x83, 0x50, 0xf0, 0x1f, 0xd8}};

// One Read call asks for this much; a stream is never copied past the cap.
inline constexpr ULONG kStreamChunk = 1 << 20;
inline constexpr uint64_t kStreamCap = uint64_t(1) << 30;

// The system calls a thumbnail makes that tests replace.
struct ThumbnailSystem {
  // CreateDIBSection on no device context; null on failure with the last error set.
  HBITMAP (*create_dib)(const BITMAPINFO& info, void** bits) = nullptr;
  // The portable path of a Windows path (Wine's mapping); none when unmapped.
  std::optional<std::string> (*portable_path)(std::string_view windows_path) = nullptr;
  // A stream longer than this is refused.
  uint64_t stream_cap = kStreamCap;
};
const ThumbnailSystem& system_calls();

// The process's one-time set-up: the password load registered, the host's
// seams and the system codecs installed, UnRAR from the DLL's own folder.
void prepare_process();

// The "Badge" value of the provider's class key does not switch it off.
bool badge_switched_on();

HRESULT get_thumbnail(IStream* stream, UINT edge, HBITMAP* bitmap, WTS_ALPHATYPE* alpha,
                      const ThumbnailSystem& system = system_calls());

}  // namespace velk::thumbs::win
