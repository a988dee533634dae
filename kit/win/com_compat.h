// Interface ids that Wine's libuuid lacks and the Windows SDK's uuid.lib has.
// Weak definitions: the SDK's own win where it exists.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>
#include <weakreference.h>

#ifdef __WINE_MALLOC
extern "C" __attribute__((weak)) const GUID IID_IInspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
extern "C" __attribute__((weak)) const GUID IID_IWeakReferenceSource = {
    0x00000038, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
extern "C" __attribute__((weak)) const GUID IID_IWeakReference = {
    0x00000037, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
#endif
