// Interface ids that Wine's and MinGW's libuuid lack and the Windows SDK's uuid.lib has.
// Weak definitions: the SDK's own win where it exists.
#pragma once

#include <windows.h>
#include <propsys.h>
#include <thumbcache.h>

#include "kit/win/com_compat.h"

#if defined(__MINGW32__)
extern "C" __declspec(selectany) const GUID IID_IThumbnailProvider = {
    0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};
#elif defined(__WINE_MALLOC)
extern "C" __attribute__((weak)) const GUID IID_IThumbnailProvider = {
    0xe357fccd, 0xa995, 0x4576, {0xb0, 0x1f, 0x23, 0x46, 0x30, 0x15, 0x4e, 0x96}};
#endif
