// Zip encryption: the traditional PKWARE cipher (ZipCrypto) and WinZip AES
// (AE-1, AE-2), and the search through candidate passwords.
#include <fmt/core.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <unicode/ucnv.h>

#include "archive/crc32.h"
#include "archive/internal/cp437.h"
#include "archive/internal/crypto_library.h"
#include "archive/internal/zip_internal.h"
#include "kit/core/utf.h"

namespace velk::archive::zip {

namespace {

// ZipCrypto proves a password on a whole entry up to this size; above it,
// on the smallest small entry of the archive, or on the whole entry.
constexpr uint64_t kConfirmLimit = 4'194'304;

uint32_t crc_step(uint32_t k, uint8_t b) { return crc32_register_step(k, b); }

// ---- ZipCrypto ----

class ZipCryptoReader final : public ReadStream {
 public:
  // The keys must already have run through the password and the 12 header bytes, and `start` is
  // the first byte after that header.
  ZipCryptoReader(std::shared_ptr<const SourceReader> source, uint64_t start, uint64_t end, ZipCryptoKeys keys)
      : source_(std::move(source)), pos_(start), end_(end), keys_(keys) {}
  ~ZipCryptoReader() override { keys_.wipe(); }

  // Decrypts in place. Each byte moves the keys on, so the data can only be read forwards, and
  // only the bytes actually received may be decrypted: a short read continues from the right key
  // state next time.
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty() || pos_ >= end_) return size_t{0};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), end_ - pos_));
    auto got = source_->read_at(out.first(n), pos_);
    if (!got) return got;
    // The source ran out before end_, which means a truncated file, not the end of the entry.
    if (*got == 0) return Err(IoError::unexpected_eof());
    pos_ += *got;
    for (size_t i = 0; i < *got; ++i) out[i] = keys_.decrypt(out[i]);
    return got;
  }

 private:
  std::shared_ptr<const SourceReader> source_;
  uint64_t pos_;
  uint64_t end_;
  ZipCryptoKeys keys_;
};

ZipCryptoKeys keys_for(std::span<const uint8_t> password) {
  ZipCryptoKeys k;
  for (uint8_t b : password) k.update(b);
  return k;
}

// Decodes the whole entry with these keys and compares the CRC-32.
bool confirm_by_crc(const ZipBackend& backend, const ZipEntryInfo& info, uint64_t data_pos,
                    const ZipCryptoKeys& keys) {
  // The packed size includes the 12 header bytes. The guard keeps a smaller, damaged size from
  // wrapping, and the range is then empty.
  const uint64_t end = data_pos + 12 + (info.packed_size > 12 ? info.packed_size - 12 : 0);
  auto raw = std::make_unique<ZipCryptoReader>(backend.reader(), data_pos + 12, end, keys);
  auto decoder = zip_method_reader(info, std::move(raw));
  if (!decoder) return false;
  std::vector<uint8_t> buf(65536);
  uint32_t crc = 0;
  uint64_t total = 0;
  while (total <= info.size) {
    // Asks for up to one byte more than the declared size, so excess output is noticed. With a
    // size of 10 the first request is 11 bytes; an eleventh byte makes the total 11 and the
    // comparison fails, without decoding the rest.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), info.size + 1 - total));
    auto got = (*decoder)->read(std::span<uint8_t>(buf).first(want));
    if (!got) return false;
    if (*got == 0) break;
    crc = crc32_fast(crc, std::span<const uint8_t>(buf).first(*got));
    total += *got;
  }
  secure_zero(buf.data(), buf.size());
  return total == info.size && crc == info.crc32;
}

// The keys after the 12 header bytes when the byte form passes the check byte.
std::optional<ZipCryptoKeys> pass_header(std::span<const uint8_t> form, std::span<const uint8_t, 12> header, uint8_t check) {
  ZipCryptoKeys k = keys_for(form);
  uint8_t last = 0;
  // Decrypting also updates the keys, so all 12 bytes must be run through even though only the
  // last is compared. One byte lets about 1 in 256 wrong passwords through, hence the CRC check
  // that follows.
  for (uint8_t c : header) last = k.decrypt(c);
  if (last != check) {
    k.wipe();
    return std::nullopt;
  }
  return k;
}

bool read_header_bytes(const SourceReader& reader, uint64_t data_pos, std::span<uint8_t, 12> out) {
  return read_exact_at(reader, out, data_pos).ok();
}

// A password that passed the check byte of a large entry: prove it on the
// smallest small ZipCrypto entry of the archive, else on this entry itself.
bool prove_large(const ZipBackend& backend, const ZipEntryInfo& info, uint64_t data_pos, std::span<const uint8_t> form,
                 const ZipCryptoKeys& keys) {
  // Decoding a small entry is far cheaper than decoding this one. The choice falls on the smallest
  // ZipCrypto entry of at most 4,194,304 bytes.
  const ZipEntryInfo* best = nullptr;
  for (const ZipEntryInfo& other : backend.infos())
    if (other.encryption == kZipCrypto && other.size <= kConfirmLimit && (!best || other.size < best->size))
      best = &other;
  if (best) {
    auto pos = read_local_header(*backend.reader(), best->header_offset);
    std::array<uint8_t, 12> header{};
    if (pos && read_header_bytes(*backend.reader(), *pos, header)) {
      // The other entry has its own header and check byte, so its keys are derived afresh from the
      // same password form.
      auto k = pass_header(form, header, best->check);
      if (k) {
        const bool fits = confirm_by_crc(backend, *best, *pos, *k);
        k->wipe();
        if (fits) return true;
      }
    }
  }
  // A mismatch on the small entry does not reject the password, because entries of one zip may
  // have different passwords. The large entry itself then decides.
  return confirm_by_crc(backend, info, data_pos, keys);
}

std::optional<ZipCryptoKeys> try_zipcrypto_password(const ZipBackend& backend, const ZipEntryInfo& info,
                                                    uint64_t data_pos, std::span<const uint8_t, 12> header,
                                                    std::string_view password) {
  // One typed password can stand for several byte strings, depending on the encoding the archiver
  // used. Each is tried in turn, and the check byte filters out most of them before anything is
  // decompressed.
  auto forms = zipcrypto_password_forms(password, backend.password_encodings());
  for (const SecretBytes& form : forms) {
    auto keys = pass_header(form.bytes(), header, info.check);
    if (!keys) continue;
    const bool fits = info.size > kConfirmLimit ? prove_large(backend, info, data_pos, form.bytes(), *keys)
                                                : confirm_by_crc(backend, info, data_pos, *keys);
    // The returned keys already stand after the header, so the caller can start decrypting at
    // data_pos + 12.
    if (fits) return keys;
    keys->wipe();
  }
  return std::nullopt;
}

// ---- WinZip AES ----

struct AesLayout {
  size_t key_len;
  size_t salt_len;
};

// Key and salt lengths in bytes. The salt is half as long as the key, and any strength other than
// 1 or 2 is treated as AES-256.
AesLayout aes_layout(uint8_t strength) {
  if (strength == 1) return {16, 8};
  if (strength == 2) return {24, 12};
  return {32, 16};
}

const EVP_CIPHER* aes_ecb(size_t key_len) {
  if (key_len == 16) return crypto().EVP_aes_128_ecb();
  if (key_len == 24) return crypto().EVP_aes_192_ecb();
  return crypto().EVP_aes_256_ecb();
}

class AesCtrReader final : public ReadStream {
 public:
  // Takes ownership of both contexts and frees them in the destructor. The range from `start` to
  // `end` holds ciphertext only, without salt, verifier or authentication code.
  AesCtrReader(EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac, std::shared_ptr<const SourceReader> source, uint64_t start,
               uint64_t end, std::array<uint8_t, 10> code)
      : cipher_(cipher), mac_(mac), source_(std::move(source)), pos_(start), end_(end), code_(code) {}
  ~AesCtrReader() override {
    crypto().EVP_CIPHER_CTX_free(cipher_);
    crypto().EVP_MAC_CTX_free(mac_);
    secure_zero(stream_.data(), stream_.size());
  }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    // Has to come first: an empty request must not be mistaken for the end of the data, which
    // would finish the MAC too early.
    if (out.empty()) return size_t{0};
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), end_ - pos_));
    size_t got = 0;
    if (n > 0) {
      auto r = source_->read_at(out.first(n), pos_);
      if (!r) return r;
      if (*r == 0) return Err(IoError::unexpected_eof());
      got = *r;
      pos_ += got;
    }
    // WinZip AES authenticates the ciphertext, so the MAC has to see the bytes before they are
    // XORed below.
    if (mac_ && got > 0) crypto().EVP_MAC_update(mac_, out.data(), got);
    // Reached once the range is used up. The code is checked only here, so a caller has to read
    // until it gets 0 to know that the data is genuine. Freeing the MAC and clearing the pointer
    // keeps later reads from finishing it twice.
    if (got == 0 && mac_) {
      uint8_t digest[EVP_MAX_MD_SIZE];
      size_t len = 0;
      const bool done = crypto().EVP_MAC_final(mac_, digest, &len, sizeof digest) == 1;
      crypto().EVP_MAC_CTX_free(mac_);
      mac_ = nullptr;
      // The format stores only the first 10 bytes of the 20-byte HMAC-SHA1, so only those are
      // compared.
      if (!done || len < 10 || crypto().CRYPTO_memcmp(digest, code_.data(), 10) != 0)
        return Err(wrap_archive_error(ArchiveError::checksum("AES authentication code")));
      return size_t{0};
    }
    for (size_t i = 0; i < got; ++i) {
      // Keystream left over from one read serves the next, so the size of the reads does not
      // affect the result.
      if (stream_pos_ == stream_.size()) VELK_TRY(refill());
      out[i] ^= stream_[stream_pos_++];
    }
    return got;
  }

 private:
  // The next run of keystream: AES of the little-endian block counters.
  Result<void, IoError> refill() {
    std::array<uint8_t, 4096> counters;
    for (size_t b = 0; b < counters.size() / 16; ++b) {
      // Raised before use, so the first block is number 1, as WinZip AES requires. OpenSSL's own
      // CTR mode counts big-endian, so the counters are laid out by hand and encrypted with ECB,
      // 256 blocks per call.
      ++counter_;
      uint64_t c = counter_;
      for (int i = 0; i < 8; ++i) counters[b * 16 + i] = uint8_t(c >> (8 * i));
      std::memset(&counters[b * 16 + 8], 0, 8);
    }
    int len = 0;
    if (crypto().EVP_EncryptUpdate(cipher_, stream_.data(), &len, counters.data(), int(counters.size())) != 1 ||
        len != int(stream_.size()))
      return Err(IoError{IoError::Kind::Other, "AES: cipher failed", nullptr});
    stream_pos_ = 0;
    return {};
  }

  EVP_CIPHER_CTX* cipher_;
  EVP_MAC_CTX* mac_;
  std::shared_ptr<const SourceReader> source_;
  uint64_t pos_;
  uint64_t end_;
  std::array<uint8_t, 10> code_;
  std::array<uint8_t, 4096> stream_{};
  // Starts at the end of the buffer so that the first byte read triggers a refill.
  size_t stream_pos_ = 4096;
  uint64_t counter_ = 0;  // 2^64 blocks is past any entry
};

// What the entry itself supplies, read once and then shared by every password test.
struct AesFixed {
  std::vector<uint8_t> salt;
  uint16_t verify = 0;
  std::array<uint8_t, 10> code{};
  uint64_t start = 0;
  uint64_t end = 0;
};

std::unique_ptr<AesCtrReader> derive_aes_keys(const ZipBackend& backend, const AesFixed& fixed, uint8_t strength,
                                              std::string_view password) {
  const AesLayout layout = aes_layout(strength);
  // One derivation gives the cipher key, the MAC key and a two-byte verifier in that order. For
  // AES-256 that is 66 bytes: 0-31, 32-63 and 64-65.
  std::vector<uint8_t> material(2 * layout.key_len + 2);
  const bool derived =
      crypto().PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), fixed.salt.data(), int(fixed.salt.size()),
                                      1000, int(material.size()), material.data()) == 1;
  // Little-endian, like the stored value: bytes 0x34 and 0x12 give 0x1234. A mismatch rejects the
  // password before any cipher is set up.
  const uint16_t verify = uint16_t(material[2 * layout.key_len] | material[2 * layout.key_len + 1] << 8);
  std::unique_ptr<AesCtrReader> out;
  if (derived && verify == fixed.verify) {
    EVP_CIPHER_CTX* cipher = crypto().EVP_CIPHER_CTX_new();
    EVP_MAC* hmac = crypto().EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* mac = hmac ? crypto().EVP_MAC_CTX_new(hmac) : nullptr;
    // The MAC context holds its own reference to the algorithm, so this one can go at once. The
    // free calls accept null, which covers a failed fetch.
    crypto().EVP_MAC_free(hmac);
    // The parameter takes a non-const pointer, hence the local array; the length 0 passed with it
    // makes OpenSSL measure the string.
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {crypto().OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
    const bool ready =
        cipher && mac &&
        crypto().EVP_EncryptInit_ex(cipher, aes_ecb(layout.key_len), nullptr, material.data(), nullptr) == 1 &&
        crypto().EVP_CIPHER_CTX_set_padding(cipher, 0) == 1 &&
        crypto().EVP_MAC_init(mac, material.data() + layout.key_len, layout.key_len, params) == 1;
    if (ready) {
      // The reader now owns both contexts. If any setup step failed they are freed in the other
      // branch, and the caller gets null, just as for a wrong password.
      out = std::make_unique<AesCtrReader>(cipher, mac, backend.reader(), fixed.start, fixed.end, fixed.code);
    } else {
      crypto().EVP_CIPHER_CTX_free(cipher);
      crypto().EVP_MAC_CTX_free(mac);
    }
  }
  // The contexts keep their own copies of the keys, so the derived bytes can be erased on every
  // path.
  secure_zero(material.data(), material.size());
  return out;
}

}  // namespace

void ZipCryptoKeys::update(uint8_t plain) {
  // The order matters: key1 takes the low byte of the new key0, and key2 the top byte of the new
  // key1.
  key0 = crc_step(key0, plain);
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  key2 = crc_step(key2, uint8_t(key1 >> 24));
}


namespace {

// The ICU converter of a legacy encoding.
const char* converter_name(NameEncoding code) {
  switch (code) {
    case NameEncoding::EucKr: return "windows-949";
    case NameEncoding::ShiftJis: return "windows-31j";
    case NameEncoding::Gbk: return "GBK";
    case NameEncoding::Big5: return "Big5";
    case NameEncoding::Windows1252: return "windows-1252";
    case NameEncoding::Ibm866: return "ibm-866";
    default: return nullptr;
  }
}

// The password in a legacy encoding; false when a character has no code there.
bool encode_legacy(std::string_view password, NameEncoding code, SecretBytes& out) {
  const char* name = converter_name(code);
  if (!name) return false;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  if (U_FAILURE(status)) return false;
  // By default ICU replaces a character it cannot map, which would turn different passwords into
  // the same bytes. With the stop callback it reports an error and this encoding is skipped.
  ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  Secret16 wide = secret_utf16(Secret(password));
  BasicSecret<char> bytes;
  char chunk[64];
  const UChar* src = reinterpret_cast<const UChar*>(wide.view().data());
  const UChar* end = src + wide.size();
  bool ok = U_SUCCESS(status);
  while (ok) {
    char* dst = chunk;
    // ICU calls do nothing when the status already holds an error, so the overflow of the previous
    // round has to be cleared.
    status = U_ZERO_ERROR;
    ucnv_fromUnicode(conv, &dst, chunk + sizeof chunk, &src, end, nullptr, true, &status);
    bytes.append(std::string_view(chunk, size_t(dst - chunk)));
    // The chunk was full. `src` has moved on and the converter keeps any pending bytes, so the
    // next round continues where this one stopped.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    ok = U_SUCCESS(status);
    break;
  }
  secure_zero(chunk, sizeof chunk);
  ucnv_close(conv);
  if (!ok) return false;
  out =
      SecretBytes(std::basic_string_view<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.view().data()), bytes.size()));
  return true;
}

bool encode_cp437(std::string_view password, SecretBytes& out) {
  SecretBytes bytes;
  for (size_t pos = 0; pos < password.size();) {
    const char32_t cp = next_code_point(password, pos);
    if (cp < 0x80) {
      bytes.push_back(uint8_t(cp));
      continue;
    }
    // The index in the table plus 0x80 is the byte: a hit at index 2 gives 0x82. The cast drops
    // high bits, so U+100E9 would be found as U+00E9; the range test on the next line rejects such
    // characters.
    const char16_t* hit = std::find(std::begin(kCp437High), std::end(kCp437High), char16_t(cp));
    if (cp > 0xFFFF || hit == std::end(kCp437High)) return false;
    bytes.push_back(uint8_t(0x80 + (hit - kCp437High)));
  }
  out = std::move(bytes);
  return true;
}

}  // namespace

std::vector<SecretBytes> zipcrypto_password_forms(std::string_view password,
                                                  std::span<const NameEncoding> encodings) {
  std::vector<SecretBytes> forms;
  for (NameEncoding code : encodings) {
    SecretBytes form;
    if (code == NameEncoding::Detect || code == NameEncoding::Utf8) {
      form = SecretBytes(
          std::basic_string_view<uint8_t>(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
    } else if (code == NameEncoding::Cp437) {
      if (!encode_cp437(password, form)) continue;
    } else if (!encode_legacy(password, code, form)) {
      continue;
    }
    // A plain ASCII password usually comes out the same in several encodings. Keeping one copy
    // avoids repeating the costly CRC check, and the order of `encodings` is preserved.
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  }
  return forms;
}

Result<std::unique_ptr<ReadStream>, ArchiveError> open_encrypted_entry(const ZipBackend& backend,
                                                                       std::string_view name,
                                                                       const ZipEntryInfo& info, uint64_t data_pos) {
  const SourceReader& reader = *backend.reader();
  const bool aes = info.encryption != kZipCrypto;
  std::array<uint8_t, 12> header{};
  AesFixed fixed;
  auto read = [&](std::span<uint8_t> out, uint64_t at) -> Result<void, ArchiveError> {
    if (auto r = read_exact_at(reader, out, at); !r) return Err(error_from_io(std::move(r).error()));
    return {};
  };
  if (!aes) {
    VELK_TRY(read(header, data_pos));
  } else {
    // The AES code calls crypto() without further checks, so this test has to come before any of
    // it.
    if (!CryptoApi::get()) return Err(ArchiveError::unsupported("WinZip AES entries without OpenSSL"));
    const AesLayout layout = aes_layout(info.check);
    // Salt, two verifier bytes and ten code bytes are the minimum, 28 bytes for AES-256. The
    // subtraction of 10 from the packed size further down relies on this.
    if (info.packed_size < layout.salt_len + 12) return Err(ArchiveError::corrupt("AES entry too short"));
    fixed.salt.resize(layout.salt_len);
    VELK_TRY(read(fixed.salt, data_pos));
    uint8_t verify[2];
    VELK_TRY(read(verify, saturating_add(data_pos, layout.salt_len)));
    fixed.verify = uint16_t(verify[0] | verify[1] << 8);
    VELK_TRY(read(fixed.code, saturating_add(data_pos, info.packed_size - 10)));
    // The ciphertext lies between the verifier and the code. With a 16-byte salt and a packed size
    // of 100 it runs from data_pos + 18 to data_pos + 90, which is 72 bytes.
    fixed.start = data_pos + layout.salt_len + 2;
    fixed.end = data_pos + info.packed_size - 10;
  }

  // One test of a password: the reader it opens, or none.
  auto test = [&](std::string_view password) -> std::unique_ptr<ReadStream> {
    // WinZip AES passwords are UTF-8.
    if (aes) return derive_aes_keys(backend, fixed, info.check, password);
    auto keys = try_zipcrypto_password(backend, info, data_pos, header, password);
    if (!keys) return nullptr;
    const uint64_t end = saturating_add(data_pos + 12, info.packed_size > 12 ? info.packed_size - 12 : 0);
    auto r = std::make_unique<ZipCryptoReader>(backend.reader(), data_pos + 12, end, *keys);
    // The reader has its own copy of the keys and wipes it when destroyed, so this copy is erased
    // now.
    keys->wipe();
    return r;
  };

  ArchiveSource& source = *backend.source();
  // Held for the whole search, including the requests for candidates. Entries opened in parallel
  // take turns, and a later one finds the password that an earlier one stored.
  std::lock_guard search(source.search_lock());
  // The error tells the two cases apart: it stays "required" as long as no password was tested and
  // becomes "wrong" after the first one fails.
  ArchiveError pending = ArchiveError::password_required();
  if (auto current = source.password_get()) {
    if (auto r = test(current->view())) return r;
    pending = ArchiveError::wrong_password();
  }
  auto candidates = source.password_source_get();
  if (!candidates) return Err(pending);
  // The attempt number lets the password source tell a first request from a repeated one. The
  // search ends when the source has no more to offer.
  for (uint32_t attempt = 1;; ++attempt) {
    auto candidate = candidates->password(PasswordRequest{source.path(), name, attempt});
    if (!candidate) return Err(pending);
    if (auto r = test(candidate->view())) {
      // Stored only after it has opened this entry, so the next entry tries it first without
      // asking again.
      source.store_password(std::move(*candidate));
      return r;
    }
    pending = ArchiveError::wrong_password();
    // Stops here because the counter would otherwise wrap to 0 and start over.
    if (attempt == UINT32_MAX) return Err(pending);
  }
}

void ZipCryptoKeys::wipe() {
  secure_zero(&key0, sizeof key0);
  secure_zero(&key1, sizeof key1);
  secure_zero(&key2, sizeof key2);
}

}  // namespace velk::archive::zip
