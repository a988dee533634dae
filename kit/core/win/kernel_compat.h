// The kernel32 declarations kit/core's Win32 seam needs that Wine's or
// MinGW's headers lack and the Windows SDK has; each one is guarded so that
// the SDK's own wins where it exists.
#pragma once

#include <windows.h>

#ifndef ERROR_DIRECTORY_NOT_SUPPORTED
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#endif

// MinGW's import library has these kernel32 entries; its headers lack them.
#ifdef __MINGW32__
extern "C" WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);
extern "C" WINBASEAPI HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);
#endif
