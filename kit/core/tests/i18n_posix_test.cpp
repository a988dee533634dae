// The POSIX seam of the system language: the locale environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kit/core/i18n.h"

namespace velk::kit {
namespace i18n_posix_test {

// Puts one environment variable back when it goes out of scope. A variable that was unset leaves
// value_ empty and is unset again, which differs from being set to an empty string. Only the
// name's pointer is kept, so the name must outlive the object, as a literal does.
class SavedEnv {
 public:
  explicit SavedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedEnv() {
    if (value_) setenv(name_, value_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

TEST(SystemLanguage, ReadsTheLocaleEnvironmentInOrder) {
  // Saved before anything is cleared, so the destructors bring back the values the process started
  // with.
  SavedEnv all("LC_ALL"), messages("LC_MESSAGES"), lang("LANG");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  EXPECT_EQ(system_ui_language_id(), 0x0409);
  setenv("LANG", "ko_KR.UTF-8", 1);
  EXPECT_EQ(system_ui_language_id(), 0x0412);
  setenv("LC_MESSAGES", "en_GB.UTF-8", 1);  // messages outrank LANG
  EXPECT_EQ(system_ui_language_id(), 0x0409);
  setenv("LC_ALL", "ko_KR.UTF-8", 1);
  EXPECT_EQ(system_ui_language_id(), 0x0412);
  setenv("LC_ALL", "", 1);  // empty counts as unset
  EXPECT_EQ(system_ui_language_id(), 0x0409);

  setenv("LC_ALL", "ko_KR.UTF-8", 1);
  // Setting 0 follows the environment; 2 gives English although LC_ALL still names Korean.
  set_ui_language(0);
  EXPECT_EQ(ui_language(), UiLanguage::Korean);
  set_ui_language(2);
  EXPECT_EQ(ui_language(), UiLanguage::English);
}

}  // namespace i18n_posix_test
}  // namespace velk::kit
