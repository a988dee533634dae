// Passwords and key material: the kit's wiped secrets (kit/core/secret.h)
// under the archive library's names, and their UTF-16 form.
#pragma once

#include "kit/core/secret.h"

namespace velk::archive {

using velk::BasicSecret;
using velk::secure_zero;
using velk::WipingAllocator;
using Secret = velk::Secret;
using SecretBytes = velk::SecretBytes;
using Secret16 = velk::Secret16;

// The UTF-16 form of a UTF-8 secret, itself a secret; malformed input
// becomes U+FFFD.
Secret16 secret_utf16(const Secret& text);

}  // namespace velk::archive
