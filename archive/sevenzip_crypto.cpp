// The 7z AES coder: AES-256 in CBC mode under a key that SHA-256 derives
// from the password over many rounds, and the cache of derived keys.
#include <fmt/core.h>

#include <algorithm>
#include <cstring>

#include "archive/internal/crypto_library.h"
#include "archive/internal/sevenzip_internal.h"

namespace velk::archive::sevenzip {
namespace {

using WipedBytes = std::vector<uint8_t, WipingAllocator<uint8_t>>;

constexpr size_t kBuffer = size_t(256) << 10;
// Key derivation rounds: 2^24 is the most 7-Zip itself accepts.
constexpr uint32_t kMaxKeyPower = 24;
constexpr uint32_t kRawKeyPower = 0x3F;

// AES-256 in CBC mode; the output is cut to size above it.
class AesStream final : public ReadStream {
 public:
  // EVP_DecryptUpdate can write up to a block more than it is given, as it may add bytes held back
  // from the call before; the 32 extra bytes leave room for that.
  explicit AesStream(std::unique_ptr<ReadStream> in) : in_(std::move(in)), in_buf_(kBuffer), out_(kBuffer + 32) {}
  ~AesStream() override { crypto().EVP_CIPHER_CTX_free(ctx_); }
  AesStream(const AesStream&) = delete;
  AesStream& operator=(const AesStream&) = delete;

  // Must succeed before the first read, which uses ctx_ unchecked. The key is passed as a bare
  // pointer, so it has to hold the 32 bytes that AES-256 reads.
  bool start(const SecretBytes& key, const uint8_t (&iv)[16]) {
    ctx_ = crypto().EVP_CIPHER_CTX_new();
    if (!ctx_ || crypto().EVP_DecryptInit_ex(ctx_, crypto().EVP_aes_256_cbc(), nullptr, key.bytes().data(), iv) != 1)
      return false;
    // With padding on, OpenSSL would hold back the last block until a final call, which is not
    // made here.
    crypto().EVP_CIPHER_CTX_set_padding(ctx_, 0);
    return true;
  }

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    while (pos_ == len_) {
      if (ended_) return size_t{0};
      auto got = in_->read(in_buf_);
      if (!got) return Err(std::move(got).error());
      if (*got == 0) {
        ended_ = true;  // a partial last block is left out
        continue;
      }
      // n can be 0 when fewer than 16 bytes have come in; pos_ and len_ are then equal and the
      // loop reads more.
      int n = 0;
      if (crypto().EVP_DecryptUpdate(ctx_, out_.data(), &n, in_buf_.data(), int(*got)) != 1)
        return Err(IoError::invalid_data("AES: decryption failed"));
      pos_ = 0;
      len_ = size_t(n);
    }
    const size_t n = std::min(out.size(), len_ - pos_);
    std::memcpy(out.data(), out_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::unique_ptr<ReadStream> in_;
  EVP_CIPHER_CTX* ctx_ = nullptr;
  std::vector<uint8_t> in_buf_;
  WipedBytes out_;
  size_t pos_ = 0;
  size_t len_ = 0;
  bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<ReadStream>, Error> aes_coder(std::span<const uint8_t> props, std::unique_ptr<ReadStream> in,
                                                     const Secret& password, KeyCache* keys) {
  if (props.empty()) return Err(Error::other("AES properties"));
  const uint8_t b0 = props[0];
  // The low six bits are the power, the top two add one to the salt and IV sizes, whose remainders
  // are the nibbles of the second byte. Bytes 53 07 give power 19, no salt and an IV of 1 + 7 = 8
  // bytes, so props must be 10 long. Neither size can exceed 16, which fits iv, and a shorter IV
  // is filled up with zeros.
  const uint32_t power = b0 & 0x3F;
  uint8_t iv[16] = {};
  std::span<const uint8_t> salt;
  if ((b0 & 0xC0) != 0) {
    if (props.size() < 2) return Err(Error::other("AES properties"));
    const size_t salt_size = ((b0 >> 7) & 1) + (props[1] >> 4);
    const size_t iv_size = ((b0 >> 6) & 1) + (props[1] & 0x0F);
    if (props.size() != 2 + salt_size + iv_size) return Err(Error::other("AES properties"));
    salt = props.subspan(2, salt_size);
    std::memcpy(iv, props.data() + 2 + salt_size, iv_size);
  }
  // Checked before any hashing, as a six-bit power could otherwise ask for up to 2^62 rounds. The
  // raw key value passes because it hashes nothing.
  if (power > kMaxKeyPower && power != kRawKeyPower)
    return Err(Error::other(fmt::format("a key derivation of 2^{} rounds is over the limit", power)));
  // Comes after the property checks, so damaged properties are not reported as a missing password.
  // open_7z starts its header password search on this kind of error.
  if (password.empty()) return Err(Error::password_required());
  if (!CryptoApi::get()) return Err(Error::unsupported("AES without OpenSSL"));
  const Secret16 pw16 = secret_utf16(password);
  std::optional<SecretBytes> key = keys ? keys->find(salt, power, pw16) : std::nullopt;
  if (!key) {
    key = derive_key(salt, power, pw16);
    if (keys) keys->add(salt, power, pw16, *key);
  }
  auto stream = std::make_unique<AesStream>(std::move(in));
  if (!stream->start(*key, iv)) return Err(Error::other("AES: cannot set up the cipher"));
  return std::unique_ptr<ReadStream>(std::move(stream));
}

SecretBytes derive_key(std::span<const uint8_t> salt, uint32_t power, const Secret16& password) {
  WipedBytes pw;
  for (char16_t c : password.view()) {
    pw.push_back(uint8_t(c));
    pw.push_back(uint8_t(c >> 8));
  }
  WipedBytes key(32);
  // No hashing in this case: salt, then password, cut at 32 bytes. A 4-byte salt and 3 characters
  // fill 10 bytes, and the other 22 stay zero.
  if (power == kRawKeyPower) {
    size_t n = 0;
    for (uint8_t b : salt)
      if (n < 32) key[n++] = b;
    for (uint8_t b : pw)
      if (n < 32) key[n++] = b;
  } else {
    // Many rounds per update: each is salt, password and the round number.
    const size_t unit = salt.size() + pw.size() + 8;
    const uint64_t rounds = uint64_t(1) << power;
    // An 8-character password without salt gives a unit of 24 bytes and a batch of 2730 rounds; at
    // power 19 that is 192 full updates and one of 128 rounds. The lower bound of 1 keeps the loop
    // moving when a unit is over 65536 bytes.
    const size_t batch = std::max<size_t>(1, 65536 / unit);
    WipedBytes buf(batch * unit);
    for (size_t k = 0; k < batch; ++k) {
      std::copy(salt.begin(), salt.end(), buf.begin() + long(k * unit));
      std::copy(pw.begin(), pw.end(), buf.begin() + long(k * unit + salt.size()));
    }
    EVP_MD_CTX* ctx = crypto().EVP_MD_CTX_new();
    if (!ctx || crypto().EVP_DigestInit_ex(ctx, crypto().EVP_sha256(), nullptr) != 1) fatal("SHA-256 is not available");
    for (uint64_t done = 0; done < rounds;) {
      const size_t k = size_t(std::min<uint64_t>(batch, rounds - done));
      for (size_t j = 0; j < k; ++j) {
        // Salt and password stay in place between batches, so just the counters are rewritten, low
        // byte first: round 258 is 02 01 and six zeros.
        uint8_t* counter = buf.data() + j * unit + salt.size() + pw.size();
        const uint64_t round = done + j;
        for (int b = 0; b < 8; ++b) counter[b] = uint8_t(round >> (8 * b));
      }
      crypto().EVP_DigestUpdate(ctx, buf.data(), k * unit);
      done += k;
    }
    unsigned len = 0;
    crypto().EVP_DigestFinal_ex(ctx, key.data(), &len);
    crypto().EVP_MD_CTX_free(ctx);
  }
  SecretBytes out;
  for (uint8_t b : key) out.push_back(b);
  return out;
}

// Returns a copy, as a later add may evict the item once the lock is released.
std::optional<SecretBytes> KeyCache::find(std::span<const uint8_t> salt, uint32_t power, const Secret16& password) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const Item& item : items_)
    if (item.power == power && item.password == password && std::equal(salt.begin(), salt.end(), item.salt.begin(), item.salt.end()))
      return item.key;
  return std::nullopt;
}

// At eight items the oldest goes. Two threads that both miss may add the same key twice, which
// does no harm, since find takes the first match.
void KeyCache::add(std::span<const uint8_t> salt, uint32_t power, const Secret16& password, const SecretBytes& key) {
  std::lock_guard<std::mutex> hold(lock_);
  // A few keys: archives use one salt, and candidates come one at a time.
  if (items_.size() >= 8) items_.erase(items_.begin());
  items_.push_back(Item{std::vector<uint8_t>(salt.begin(), salt.end()), power, password, key});
}

}  // namespace velk::archive::sevenzip
