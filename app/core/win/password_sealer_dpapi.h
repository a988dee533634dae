// passwords.dat sealed with the data protection API for the current user.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/secret.h"
#include "kit/core/result.h"

namespace velk::app {

// CryptUnprotectData for the current user, without a prompt; the plaintext
// in a wiped buffer, or the system's text.
Result<archive::SecretBytes, std::string> dpapi_unseal(std::span<const uint8_t> sealed);

// Makes the password file seal with CryptProtectData and unseal with
// CryptUnprotectData. Called once at start-up.
void install_dpapi_password_sealer();

}  // namespace velk::app
