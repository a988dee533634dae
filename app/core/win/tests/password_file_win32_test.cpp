// passwords.dat sealed with DPAPI, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "app/core/base/app_log.h"
#include "app/core/book/password_store.h"
#include "app/core/store/password_file.h"
#include "app/core/tests/password_test_state.h"
#include "app/core/win/password_sealer_dpapi.h"
#include "kit/core/os.h"

namespace velk::app {
namespace password_file_win32_test {

using archive::Secret;

// The process id in the name keeps test programs running side by side out of each other's folders.
std::string scratch(const char* name) {
  const std::string dir = os::temp_dir() + "\\velk-passwords-" + name + "-" + std::to_string(os::process_id());
  EXPECT_TRUE(os::create_folders(dir).ok()) << dir;
  return dir;
}

// Counts matching lines, not matches: a line that holds the text twice adds one.
size_t log_count(std::string_view needle) {
  size_t n = 0;
  for (const LogLine& line : recent_log_lines())
    if (line.text.find(needle) != std::string::npos) ++n;
  return n;
}

// The password state belongs to the process, so it is reset on both sides of each test. The log is
// cleared last in the set-up, so the counts cover only what the test itself caused.
class DpapiPasswords : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_password_test_state();
    install_dpapi_password_sealer();
    set_remember_passwords(true);
    clear_recent_log_lines();
  }
  void TearDown() override { testing::reset_password_test_state(); }
};

TEST_F(DpapiPasswords, RoundTripThroughTheSealedFile) {
  const std::string dir = scratch("round");
  set_passwords_folder(dir);
  PasswordLists lists;
  // The tab, the backslash and the non-ASCII letter are what a text format could lose or split on;
  // both lists must bring them back unchanged.
  lists.recent.emplace_back("pass\tword\\한");
  lists.by_archive.emplace_back("c:\\books\\a.cbz|5", Secret("pass\tword\\한"));
  lists.generation = 1;
  save_passwords(lists);
  auto sealed = os::read_file(dir + "\\passwords.dat");
  ASSERT_TRUE(sealed.ok());
  const std::string raw(sealed->begin(), sealed->end());
  // Looks for the part before the tab only, since that part would read the same even if the
  // special characters had been escaped.
  EXPECT_EQ(raw.find("pass"), std::string::npos) << "the file holds the password in the clear";
  const PasswordLists back = load_passwords();
  ASSERT_EQ(back.recent.size(), 1u);
  EXPECT_EQ(back.recent[0].view(), "pass\tword\\한");
  ASSERT_EQ(back.by_archive.size(), 1u);
  EXPECT_EQ(back.by_archive[0].first, "c:\\books\\a.cbz|5");
  EXPECT_EQ(log_count("passwords.dat"), 0u);
}

TEST_F(DpapiPasswords, AForeignBlobIsWarnedOnceThenReplaced) {
  const std::string dir = scratch("foreign");
  set_passwords_folder(dir);
  const std::string junk = "not a DPAPI blob from this account";
  ASSERT_TRUE(os::write_file(dir + "\\passwords.dat", {reinterpret_cast<const uint8_t*>(junk.data()), junk.size()}).ok());
  // Connects the in-memory store to the file, so that the snapshots below read it and
  // remember_password writes it.
  set_password_store_callbacks(load_passwords, save_passwords);
  EXPECT_TRUE(password_store_snapshot().recent.empty());
  // The second look must stay empty without a second warning; the count below covers both.
  EXPECT_TRUE(password_store_snapshot().recent.empty());
  EXPECT_EQ(log_count("passwords.dat: can't be decrypted with this Windows account"), 1u);
  remember_password(dir + "\\b.cbz", Secret("mine"));
  // Acts as a new start of the program: the reset comes first, then sealer, setting and folder are
  // set again, so the password can only come from the file that replaced the foreign one.
  reset_password_file_state();
  install_dpapi_password_sealer();
  set_remember_passwords(true);
  set_passwords_folder(dir);
  const PasswordLists back = load_passwords();
  ASSERT_EQ(back.recent.size(), 1u);
  EXPECT_EQ(back.recent[0].view(), "mine");
}

}  // namespace password_file_win32_test
}  // namespace velk::app
