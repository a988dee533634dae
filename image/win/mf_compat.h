// Media Foundation subtypes built from the FourCC base here rather than
// taken from Wine's headers and uuid libraries, which lack some of them.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velk::image {

inline GUID mf_fourcc_subtype(uint32_t fourcc) {
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t kFourccHevc = 0x43564548;  // "HEVC"
constexpr uint32_t kFourccH264 = 0x34363248;  // "H264"

}  // namespace velk::image
