// OpenSSL's ciphers, digests and key derivation for encrypted zip and 7z
// entries, opened on first use: loading libcrypto costs every run's start
// otherwise, and most archives are not encrypted.
#pragma once

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "native/system_library.h"

namespace velk::archive {

// clang-format off
#define VELK_CRYPTO_ENTRIES(X) \
  X(CRYPTO_memcmp) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_set_padding) \
  X(EVP_DecryptInit_ex) X(EVP_DecryptUpdate) X(EVP_DigestFinal_ex) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) \
  X(EVP_EncryptInit_ex) X(EVP_EncryptUpdate) X(EVP_MAC_CTX_free) X(EVP_MAC_CTX_new) X(EVP_MAC_fetch) \
  X(EVP_MAC_final) X(EVP_MAC_free) X(EVP_MAC_init) X(EVP_MAC_update) X(EVP_MD_CTX_free) X(EVP_MD_CTX_new) \
  X(EVP_aes_128_ecb) X(EVP_aes_192_ecb) X(EVP_aes_256_cbc) X(EVP_aes_256_ecb) X(EVP_sha256) \
  X(OSSL_PARAM_construct_utf8_string) X(PKCS5_PBKDF2_HMAC_SHA1)
// clang-format on
VELK_SYSTEM_API(CryptoApi, native::SystemLibrary::Crypto, VELK_CRYPTO_ENTRIES)

// Bound: callers check CryptoApi::get() before the first call.
inline const CryptoApi& crypto() { return *CryptoApi::get(); }

}  // namespace velk::archive
