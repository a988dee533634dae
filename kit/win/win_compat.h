// Declarations that Wine's headers lack and the Windows SDK has; each one is
// guarded so that the SDK's own wins where it exists. Those the portable
// core's own Win32 seam needs are in kit/core/win/kernel_compat.h.
#pragma once

#include <windows.h>

#ifndef IsReparseTagNameSurrogate
#define IsReparseTagNameSurrogate(tag) (((tag) & 0x20000000) != 0)
#endif

#ifndef USER_DEFAULT_SCREEN_DPI
#define USER_DEFAULT_SCREEN_DPI 96
#endif

#ifndef DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT
#define DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT 64
#endif

// Wine's winuser.h declares the display-configuration buffer query but not
// the query itself (its user32 exports both).
#ifdef __WINE_MALLOC
extern "C" WINUSERAPI LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* path_count, DISPLAYCONFIG_PATH_INFO* paths,
                                                     UINT32* mode_count, DISPLAYCONFIG_MODE_INFO* modes,
                                                     DISPLAYCONFIG_TOPOLOGY_ID* topology);
#endif
