// Remembered passwords beside the DLL: encrypted covers (ZipCrypto, zip AES,
// 7z with encrypted names) open with the passwords of passwords.dat only
// while settings.json there has the setting on, under a folder named exactly
// "thumbs", with a test unsealer standing in for DPAPI. The file is never
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "app/core/book/password_store.h"
#include "thumbs/core/saved_passwords.h"
#include "thumbs/core/tests/thumb_test_support.h"
#include "thumbs/core/thumbnail.h"

namespace velk::thumbs {
namespace saved_passwords_test {

using test::fixture;
using test::fixture_bytes;

constexpr std::string_view kSeal = "sealed:";

// The DLL path the host reports, set by install() and emptied in TearDown(); empty stands for no
// known path. It is a global because test_module_path() takes no argument through which a fixture
// could be reached.
std::string g_module;

std::optional<std::string> test_module_path() {
  if (g_module.empty()) return std::nullopt;
  return g_module;
}

// "sealed:" and the plaintext; anything else cannot be unsealed.
Result<archive::SecretBytes, std::string> test_unseal(std::span<const uint8_t> sealed) {
  const std::string_view text(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  if (!text.starts_with(kSeal)) return Err(std::string("The data is invalid."));
  // The prefix check above keeps this subspan within the data; a file holding the prefix alone
  // gives an empty plaintext.
  const std::span<const uint8_t> plain = sealed.subspan(kSeal.size());
  return archive::SecretBytes(std::basic_string_view<uint8_t>(plain.data(), plain.size()));
}

// Has static lifetime because set_thumbnail_host() is given its address and later loads go through
// it.
const ThumbnailHost kHost{test_module_path, test_unseal};

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The defaults are a layout that opens the locked covers, so a test changes only the part it is
// about. Settings of nullopt mean that no settings.json is written at all.
struct Config {
  std::optional<std::string> settings = R"({"remember_passwords": true})";
  std::string folder = "thumbs";
  // A line is "p", a tab and a password to try on archives in general, or "o", a tab, an archive's
  // key, a tab and that archive's password.
  std::string plain = "p\tthumb-pass\n";
  bool sealed = true;
};

class SavedPasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    register_saved_passwords();
    set_thumbnail_host(&kHost);
  }
  // The host, the module path and the password store outlive a test, so each is reset here to keep
  // one test's passwords from reaching the next.
  void TearDown() override {
    set_thumbnail_host(nullptr);
    g_module.clear();
    app::clear_password_store();
  }

  // Lays out {config}/settings.json, passwords.dat and {config}/{folder}/,
  // and forgets what the store loaded before.
  void install(const Config& c) {
    // Without this, a password loaded under an earlier layout could still open a cover in a case
    // that must fail.
    app::clear_password_store();
    // Each call gets a new folder (config-1, config-2 and so on), so a case that writes no
    // settings.json cannot find one left by the call before.
    const std::string config = scratch_.file("config-" + std::to_string(++count_));
    ASSERT_TRUE(os::create_folders(config + "/" + c.folder));
    if (c.settings) ASSERT_TRUE(os::write_file_atomic(config + "/settings.json", bytes_of(*c.settings)));
    passwords_ = config + "/passwords.dat";
    ASSERT_TRUE(os::write_file_atomic(passwords_, bytes_of((c.sealed ? std::string(kSeal) : "") + c.plain)));
    // Only the path matters, and no DLL is created. The settings lie one level above its folder:
    // config-1/thumbs/velkview_thumbs.dll goes with config-1/settings.json.
    g_module = config + "/" + c.folder + "/velkview_thumbs.dll";
  }

  test::ScratchFolder scratch_;
  std::string passwords_;
  int count_ = 0;
};

constexpr const char* kLocked[] = {"zipcrypto.cbz", "aes.cbz", "headers.cb7"};

// The ASSERT returns before the image of a failed result is touched. The expected pixel is opaque
// green in B G R A order.
void expect_cover(const Result<Thumbnail, ThumbnailError>& t) {
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(test::pixel(t->image, 20, 15), (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST_F(SavedPasswords, RememberedPasswordOpensEncryptedCovers) {
  for (const char* name : kLocked) {
    SCOPED_TRACE(name);
    install({});
    const auto before = os::read_file(passwords_).value();
    expect_cover(decode_thumbnail_path(fixture(name), 256));
    // Proven passwords are remembered in memory only.
    EXPECT_EQ(os::read_file(passwords_).value(), before);
  }
}

TEST_F(SavedPasswords, FromBytesToo) {
  // The fixture's scratch folder was made before TMPDIR is redirected here, so the config files
  // lie elsewhere and the empty listing at the end shows that no temporary copy of the archive
  // stayed behind.
  const test::ScopedTempDir temp;
  install({});
  expect_cover(decode_thumbnail_bytes("headers.cb7", fixture_bytes("headers.cb7"), 256));
  EXPECT_EQ(temp.names(), std::vector<std::string>{});
}

TEST_F(SavedPasswords, ThePasswordOfTheArchiveItself) {
  const std::string path = fixture("aes.cbz");
  Config c;
  // The general password is wrong on purpose: only the "o" line, keyed by password_key() of the
  // same path that is decoded, can open the cover.
  c.plain = "p\tnot-this-one\no\t" + app::password_key(path) + "\tthumb-pass\n";
  install(c);
  expect_cover(decode_thumbnail_path(path, 256));
}

TEST_F(SavedPasswords, SettingsAsWritten) {
  Config c;
  // Line comments and a comma after the last member are not strict JSON, yet the setting has to be
  // read from such a file.
  c.settings = "// written by the program\n{\n  \"ui_scale\": 100,\n  \"remember_passwords\": true, // kept\n}\n";
  install(c);
  expect_cover(decode_thumbnail_path(fixture("zipcrypto.cbz"), 256));
}

TEST_F(SavedPasswords, NoPasswordsWhenTheyMayNotBeUsed) {
  struct Case {
    const char* what;
    Config config;
  };
  // Starts from the working defaults and applies one change, so a cover that stays locked does so
  // because of that change alone.
  const auto with = [](auto change) {
    Config c;
    change(c);
    return c;
  };
  const Case cases[] = {
      {"setting off", with([](Config& c) { c.settings = R"({"remember_passwords": false})"; })},
      {"no settings.json", with([](Config& c) { c.settings.reset(); })},
      {"settings.json unparsable", with([](Config& c) { c.settings = R"({"remember_passwords": tru)"; })},
      {"setting a string", with([](Config& c) { c.settings = R"({"remember_passwords": "true"})"; })},
      {"setting not at the top", with([](Config& c) { c.settings = R"({"x": {"remember_passwords": true}})"; })},
      {"settings not an object", with([](Config& c) { c.settings = "[true]"; })},
      {"folder Thumbs", with([](Config& c) { c.folder = "Thumbs"; })},
      {"folder thumbs2", with([](Config& c) { c.folder = "thumbs2"; })},
      {"wrong password", with([](Config& c) { c.plain = "p\twrong-pass\n"; })},
      {"cannot be unsealed", with([](Config& c) { c.sealed = false; })},
      {"no password lines", with([](Config& c) { c.plain = "x\tthumb-pass\n"; })},
  };
  for (const Case& c : cases) {
    for (const char* name : kLocked) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      install(c.config);
      auto t = decode_thumbnail_path(fixture(name), 256);
      ASSERT_FALSE(t);
      // decode_archive_cover() gives Book both when the archive does not open and when its first
      // page cannot be read, so one check serves all three kinds of encryption.
      EXPECT_EQ(t.error().kind, ThumbnailError::Kind::Book);
    }
  }
}

TEST_F(SavedPasswords, LoaderGivesNothingWithoutAHost) {
  install({});
  // Shows that the layout works, so the empty lists below come from what each step takes away: the
  // host, its module path, then the file.
  EXPECT_EQ(load_saved_passwords().recent.size(), 1u);
  set_thumbnail_host(nullptr);
  EXPECT_TRUE(load_saved_passwords().recent.empty());
  const ThumbnailHost no_path{[]() -> std::optional<std::string> { return std::nullopt; }, test_unseal};
  set_thumbnail_host(&no_path);
  EXPECT_TRUE(load_saved_passwords().recent.empty());
  std::remove(passwords_.c_str());
  // The working host is put back so that the deleted passwords.dat is the only thing lacking.
  set_thumbnail_host(&kHost);
  EXPECT_TRUE(load_saved_passwords().recent.empty());
}

TEST_F(SavedPasswords, PlaintextThatIsNotUtf8) {
  Config c;
  c.plain = "p\tthumb-pass\np\tbad\xFF\n";
  install(c);
  const app::PasswordLists lists = load_saved_passwords();
  ASSERT_EQ(lists.recent.size(), 2u);
  EXPECT_EQ(lists.recent[0].view(), "thumb-pass");
  // The byte FF cannot occur in UTF-8; it is replaced by U+FFFD (EF BF BD) and the line is kept,
  // and the valid line before it is unaffected.
  EXPECT_EQ(lists.recent[1].view(), "bad\xEF\xBF\xBD");
}

// The encrypted RAR archives of libarchive's test data: every one fails
// with an error (their entries are no images, or cannot be read).
TEST_F(SavedPasswords, EncryptedRarsFailCleanly) {
  const char* dir = std::getenv("VELK_RAR_TESTDATA");
  if (!dir || !*dir) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  install({});
  const auto names = os::list_folder(dir);
  ASSERT_TRUE(names);
  int seen = 0;
  for (const std::string& name : *names) {
    if (name.find("encrypt") == std::string::npos || !name.ends_with(".rar")) continue;
    SCOPED_TRACE(name);
    ++seen;
    EXPECT_FALSE(decode_thumbnail_path(std::string(dir) + "/" + name, 256));
  }
  // Keeps the test from passing on a wrong or empty folder, where the loop would check nothing.
  EXPECT_GE(seen, 8);
}

}  // namespace saved_passwords_test
}  // namespace velk::thumbs
