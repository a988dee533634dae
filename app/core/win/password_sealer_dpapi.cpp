/*
 * Seals and unseals bytes with the Windows data protection API and registers both calls as the
 * password file's sealer. Each call wraps the caller's bytes without copying them, and moves the
 * system's answer into a SecretBytes while wiping the system's buffer.
 */
#include "app/core/win/password_sealer_dpapi.h"

#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "app/core/store/password_file.h"
#include "app/core/win/system_text_win32.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

using archive::SecretBytes;

// Copies the bytes the system returned, then wipes and frees its buffer.
SecretBytes take_blob(DATA_BLOB& blob) {
  SecretBytes out;
  out.append({blob.pbData, blob.cbData});
  // SecureZeroMemory is used because a plain memset just before the free could be optimised away.
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  blob = {};
  return out;
}

// The blob only points at the caller's bytes, which must outlive the call. The cast is needed
// because the API's input struct has no const pointer.
DATA_BLOB input_blob(std::span<const uint8_t> bytes) {
  DATA_BLOB in{};
  in.cbData = DWORD(bytes.size());
  in.pbData = const_cast<BYTE*>(bytes.data());
  return in;
}

Result<SecretBytes, std::string> dpapi_seal(std::span<const uint8_t> plain) {
  // Keeps the size within what the DWORD length field can hold.
  if (plain.size() > 0x7fffffff) return Err(std::string("too large"));
  DATA_BLOB in = input_blob(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"VelkView", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Err(system_error_text(GetLastError()));
  return take_blob(out);
}

}  // namespace

Result<archive::SecretBytes, std::string> dpapi_unseal(std::span<const uint8_t> sealed) {
  if (sealed.size() > 0x7fffffff) return Err(std::string("too large"));
  DATA_BLOB in = input_blob(sealed);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Err(system_error_text(GetLastError()));
  return take_blob(out);
}

void install_dpapi_password_sealer() {
  // Static because the address is handed over and must stay valid after this function returns.
  static const PasswordSealer sealer{dpapi_seal, dpapi_unseal};
  set_password_sealer(&sealer);
}

}  // namespace velk::app
