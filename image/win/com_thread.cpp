/*
 * Turns a failed HRESULT into readable UTF-8 text. The thread's COM error object is asked first,
 * its restricted description before its plain one; when that yields nothing, the code is looked up
 * in the message table of the system or of ntdll. Text from either source loses its trailing white
 * space. Fetching the error object also clears it from the thread, so windows_error_text has to
 * run on the thread that failed, before further COM calls there, and a second call may give
 * different text.
 */
#include "image/win/com_thread.h"

#include <oleauto.h>

#include <string_view>

#include "kit/core/utf.h"
#include "kit/win/com_compat.h"
#include "kit/win/com_ref.h"

namespace velk::image {
namespace {

using kit::win::ComRef;
constexpr HRESULT kNtFacilityBit = 0x10000000;

// Text of nothing but white space comes out empty, which sends the callers on to their next
// source.
std::string trimmed_utf8(const WCHAR* text, size_t length) {
  while (length > 0 && (text[length - 1] == L' ' || text[length - 1] == L'\t' || text[length - 1] == L'\r' ||
                        text[length - 1] == L'\n'))
    --length;
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

std::string bstr_text(BSTR s) { return s ? trimmed_utf8(s, SysStringLen(s)) : std::string(); }

// The thread's COM error information, the restricted description first.
std::string error_info_text() {
  IErrorInfo* raw = nullptr;
  if (GetErrorInfo(0, &raw) != S_OK || !raw) return {};
  ComRef<IErrorInfo> info(raw);
  std::string text;
  ComRef<IRestrictedErrorInfo> restricted;
  if (SUCCEEDED(info->QueryInterface(__uuidof(IRestrictedErrorInfo), reinterpret_cast<void**>(restricted.out()))) &&
      restricted) {
    BSTR description = nullptr, restricted_description = nullptr, sid = nullptr;
    HRESULT code = S_OK;
    if (SUCCEEDED(restricted->GetErrorDetails(&description, &code, &restricted_description, &sid))) {
      text = bstr_text(restricted_description);
      if (text.empty()) text = bstr_text(description);
    }
    // The strings belong to the caller and SysFreeString accepts null, so they are freed whether
    // or not the call succeeded.
    SysFreeString(description);
    SysFreeString(restricted_description);
    SysFreeString(sid);
  }
  if (text.empty()) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) text = bstr_text(description);
    SysFreeString(description);
  }
  return text;
}

std::string system_message_text(HRESULT hr) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  DWORD code = DWORD(hr);
  // This bit marks an HRESULT that wraps an NTSTATUS: 0xD0000005 stands for status 0xC0000005. The
  // bit is removed before the lookup, since ntdll's table is keyed by the plain status.
  if (hr & kNtFacilityBit) {
    module = GetModuleHandleW(L"ntdll.dll");
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
    code = DWORD(hr) & ~DWORD(kNtFacilityBit);
  } else {
    flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  }
  WCHAR* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of its own buffer through
  // this argument, hence the cast and the LocalFree below.
  const DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<WCHAR*>(&buffer), 0, nullptr);
  std::string text = n && buffer ? trimmed_utf8(buffer, n) : std::string();
  if (buffer) LocalFree(buffer);
  return text;
}

}  // namespace

std::string windows_error_text(HRESULT hr) {
  std::string text = error_info_text();
  if (text.empty()) text = system_message_text(hr);
  return text;
}

}  // namespace velk::image
