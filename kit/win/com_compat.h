// Interface ids that Wine's and MinGW's libuuid lack and the Windows SDK's uuid.lib has,
// and the WinRT interfaces MinGW's headers lack.
// Weak definitions: the SDK's own win where it exists.
#pragma once

#include <windows.h>
#include <inspectable.h>
#include <objidl.h>

#ifdef __MINGW32__
// The vtable is the contract: Resolve must stay the fourth slot, right after IUnknown's three,
// because objects built elsewhere are called through this declaration.
MIDL_INTERFACE("00000037-0000-0000-C000-000000000046")
IWeakReference : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID iid, IInspectable** object) = 0;
};
MIDL_INTERFACE("00000038-0000-0000-C000-000000000046")
IWeakReferenceSource : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) = 0;
};
// GetErrorDetails and GetReference take slots four and five in this order. The BSTRs handed back
// are the caller's to free.
MIDL_INTERFACE("82BA7092-4C88-427D-A7BC-16DD93FEB67E")
IRestrictedErrorInfo : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};
// Gives __uuidof its answer under MinGW, which looks ids up in a template specialization; the
// numbers must repeat the strings above, digit for digit.
__CRT_UUID_DECL(IWeakReference, 0x00000037, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IWeakReferenceSource, 0x00000038, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46)
__CRT_UUID_DECL(IRestrictedErrorInfo, 0x82ba7092, 0x4c88, 0x427d, 0xa7, 0xbc, 0x16, 0xdd, 0x93, 0xfe, 0xb6, 0x7e)
#else
#include <restrictederrorinfo.h>
#include <weakreference.h>
#endif

#if defined(__MINGW32__)
#define VELK_MISSING_IID extern "C" __declspec(selectany) const GUID
#elif defined(__WINE_MALLOC)
#define VELK_MISSING_IID extern "C" __attribute__((weak)) const GUID
#endif
#ifdef VELK_MISSING_IID
VELK_MISSING_IID IID_IInspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
// selectany and weak let each source file that includes this header carry a definition while the
// linker keeps one; plain definitions would collide.
VELK_MISSING_IID IID_IWeakReferenceSource = {
    0x00000038, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
VELK_MISSING_IID IID_IWeakReference = {0x00000037, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
#undef VELK_MISSING_IID
#endif
