// passwords.dat sealed with the data protection API for the current user.
#pragma once

namespace velk::app {

// Makes the password file seal with CryptProtectData and unseal with
// CryptUnprotectData. Called once at start-up.
void install_dpapi_password_sealer();

}  // namespace velk::app
