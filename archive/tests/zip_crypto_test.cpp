/*
 * Encrypted entries are built in memory with TestZip, opened through open_bytes and read back with
 * passwords from a ListPasswords. The tests follow one path: a candidate is asked for, tried
 * against the entry, then either remembered on the archive's source or rejected. They check the
 * decoded bytes, the error kind, the remembered password and the number of questions in `asked`.
 * AES entries appear once, for the field checks that come before a password is asked for.
 */
#include <gtest/gtest.h>

#include "archive/tests/zip_test_writer.h"

namespace velk::archive::testing {
namespace zip_crypto_test {

using Kind = ArchiveError::Kind;

// Fills `n` bytes from a linear congruential generator, so the same size and seed give the same
// content in every run. Bits 16 to 23 of the state are used because the low bits of such a
// generator repeat after very short cycles.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(x >> 16);
  }
  return b;
}

// The CRC is taken from the plain content by stored() before encryption, which needs it for the
// check byte. Encryption then grows `data` by 12 bytes while `size` stays the plain length.
TestEntry zipcrypto_entry(std::string_view name, const Bytes& content, std::string_view password) {
  TestEntry e = stored(name, content);
  encrypt_zipcrypto(e, password);
  return e;
}

// A password other than `right` that passes the entry's check byte.
std::string check_byte_impostor(const TestEntry& e, std::string_view right) {
  const uint8_t check = uint8_t(e.crc >> 24);
  // The loop has no upper bound: about one candidate in 256 matches a one-byte check, so it ends
  // after a few hundred tries as a rule.
  for (int i = 0;; ++i) {
    std::string candidate = "wrong" + std::to_string(i);
    if (candidate != right && zipcrypto_check_of(e, candidate) == check) return candidate;
  }
}

// A null `source` is passed through as it is; the case table below uses that for an archive that
// has nobody to ask.
ArchiveOptions with(std::shared_ptr<PasswordSource> source) {
  ArchiveOptions o;
  o.password_source = std::move(source);
  return o;
}

constexpr size_t kLarge = 4 * 1024 * 1024 + 1000;

// A wrong password that passes the check byte of an entry over 4 MiB used to be
// taken as right and remembered: every later read failed with no new question.
TEST(ZipCrypto, LargeEntryDoesNotAcceptAPasswordOnItsCheckByteAlone) {
  const Bytes big = pattern(kLarge, 1);
  // The second pass leaves the large entry as the sole one, so there is no smaller entry on which
  // the password could be proven instead.
  for (bool with_small_entry : {true, false}) {
    TestZip z;
    z.entries.push_back(zipcrypto_entry("big.png", big, "right"));
    if (with_small_entry) z.entries.push_back(zipcrypto_entry("small.png", pattern(3000, 2), "right"));
    const std::string impostor = check_byte_impostor(z.entries[0], "right");
    auto passwords = std::make_shared<ListPasswords>(std::vector<std::string>{impostor, "right"});
    auto a = open_bytes(z.build(), with(passwords));
    ASSERT_TRUE(a);
    auto got = read_all(*a, 0);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, big);
    EXPECT_EQ(passwords->asked, 2) << "the impostor was rejected and the next candidate asked for";
    ASSERT_TRUE(a->source->password_get());
    EXPECT_EQ(a->source->password_get()->view(), "right");
  }
}

// The list holds just the impostor, so the question after its rejection gets nullopt. The read
// must then end in WrongPassword and leave no password remembered.
TEST(ZipCrypto, SmallEntryRejectsACheckBytePassByItsCrc) {
  const Bytes content = pattern(5000, 3);
  TestZip z;
  z.entries.push_back(zipcrypto_entry("a.png", content, "right"));
  const std::string impostor = check_byte_impostor(z.entries[0], "right");
  auto passwords = std::make_shared<ListPasswords>(std::vector<std::string>{impostor});
  auto a = open_bytes(z.build(), with(passwords));
  ASSERT_TRUE(a);
  auto got = read_all(*a, 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Kind::WrongPassword);
  EXPECT_FALSE(a->source->password_get());
}

TEST(ZipCrypto, PasswordErrorsSayWhetherAPasswordWasTried) {
  TestZip z;
  z.entries.push_back(zipcrypto_entry("a.png", pattern(100, 4), "right"));
  z.entries.push_back(stored("plain.txt", bytes_of("plain")));
  // `current` is a password stored on the source before the read. With neither a stored password
  // nor an answer the error is PasswordRequired; once one was tried and failed it is
  // WrongPassword.
  struct Case {
    std::shared_ptr<PasswordSource> source;
    std::optional<std::string> current;
    Kind kind;
  } cases[] = {
      {nullptr, std::nullopt, Kind::PasswordRequired},
      {std::make_shared<ListPasswords>(std::vector<std::string>{}), std::nullopt, Kind::PasswordRequired},
      {nullptr, "nope", Kind::WrongPassword},
      {std::make_shared<ListPasswords>(std::vector<std::string>{"a", "b"}), std::nullopt, Kind::WrongPassword},
  };
  for (const Case& c : cases) {
    auto a = open_bytes(z.build(), with(c.source));
    ASSERT_TRUE(a);
    if (c.current) a->source->store_password(Secret(*c.current));
    auto got = read_all(*a, 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), c.kind);
    EXPECT_EQ(*read_all(*a, 1), bytes_of("plain")) << "the archive stays usable";
  }
  // check_password proves the password on the smallest encrypted entry.
  auto passwords = std::make_shared<ListPasswords>(std::vector<std::string>{"a", "right"});
  auto a = open_bytes(z.build(), with(passwords));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->backend->check_password(a->entries));
  // Two questions: "a" fails and "right" passes. The count must still be 2 after the read below,
  // which shows that the proven password was reused.
  EXPECT_EQ(passwords->asked, 2);
  EXPECT_TRUE(read_all(*a, 0)) << "the proven password is remembered";
  EXPECT_EQ(passwords->asked, 2);
}

TEST(ZipCrypto, Cp437PasswordFitsWithoutASecondQuestion) {
  // "über" as an old DOS tool stored it: u-umlaut is 0x81 in code page 437.
  const Bytes content = pattern(2000, 5);
  TestEntry e = stored("", content);
  e.name = {'p', 0x81, '.', 'p', 'n', 'g'};
  // The literal is split because a hex escape takes every hex digit that follows, and both 'b' and
  // 'e' are hex digits.
  encrypt_zipcrypto(e, "\x81" "ber");
  TestZip z;
  z.entries.push_back(e);
  // The same password in UTF-8, where u-umlaut is C3 BC. These bytes give other keys than 0x81, so
  // one question suffices only if the CP437 form is tried as well.
  auto passwords = std::make_shared<ListPasswords>(std::vector<std::string>{"\xC3\xBC" "ber"});
  ArchiveOptions options = with(passwords);
  options.name_encoding = NameEncoding::Cp437;
  auto a = open_bytes(z.build(), options);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entries[0].name, "p\xC3\xBC.png");
  EXPECT_EQ(a->entries[0].method, "Store ZipCrypto");
  auto got = read_all(*a, 0);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, content);
  EXPECT_EQ(passwords->asked, 1);
}

TEST(ZipCrypto, AesFieldsAreCheckedBeforeAnyPassword) {
  // The 7-byte AES field: version 2 (AE-2), the vendor letters "AE", strength 3 (AES-256) and the
  // real compression method, 0 for stored.
  Bytes aes;
  put16(aes, 2);
  aes.push_back('A');
  aes.push_back('E');
  aes.push_back(3);
  put16(aes, 0);
  TestEntry e = stored("a.png", Bytes(20, 0));  // 16-byte salt + 2 + 10 would need 28
  e.method = 99;
  e.flags = 1;
  e.extra = extra_field(0x9901, aes);
  TestZip z;
  z.entries.push_back(e);
  auto passwords = std::make_shared<ListPasswords>(std::vector<std::string>{"x"});
  auto a = open_bytes(z.build(), with(passwords));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entries[0].method, "Store AES-256");
  EXPECT_FALSE(a->entries[0].crc32) << "AE-2 entries carry no CRC";
  auto got = read_all(*a, 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "damaged archive: AES entry too short");
  EXPECT_EQ(passwords->asked, 0);
}

}  // namespace zip_crypto_test
}  // namespace velk::archive::testing
