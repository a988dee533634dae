// The Windows seam of the system language, under Wine or Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/core/i18n.h"

namespace velk::kit {
namespace {

TEST(SystemLanguageWin32, FollowTheSystemMatchesTheUserDefaultUiLanguage) {
  const LANGID system = GetUserDefaultUILanguage();
  EXPECT_EQ(system_ui_language_id(), system);
  set_ui_language(0);
  EXPECT_EQ(ui_language(), PRIMARYLANGID(system) == LANG_KOREAN ? UiLanguage::Korean : UiLanguage::English);
  set_ui_language(2);
}

// Run by CTest with Wine started in a Korean and in an English locale.
TEST(SystemLanguageWin32, FollowTheSystemInTheLocaleWineRunsIn) {
  const char* expected = std::getenv("VELK_EXPECT_UI_LANGUAGE");
  if (!expected) GTEST_SKIP() << "run with VELK_EXPECT_UI_LANGUAGE=ko or en";
  set_ui_language(0);
  EXPECT_EQ(ui_language(), std::string(expected) == "ko" ? UiLanguage::Korean : UiLanguage::English);
  set_ui_language(2);
}

}  // namespace
}  // namespace velk::kit
