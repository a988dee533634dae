/*
 * Checks how settings_steps() turns the difference between two SettingsRecord values into an
 * ordered list of steps to apply. The tests cover the full order, the steps present without a
 * change, the choice of the closing step, and one setting that acts on a single transition.
 * Records start from their defaults, so each test changes only the fields it is about.
 */
#include "app/core/command/settings_steps.h"

#include <gtest/gtest.h>

namespace velk::app {
namespace settings_steps_test {

using S = SettingsStep;

// Each value must differ from its default, or its step would be missing. cache alone asks for
// ReplanCache, but with the other changes here only Redecode closes the list.
TEST(SettingsSteps, EveryFieldChangedGivesEveryStepInOrder) {
  const SettingsRecord old;
  SettingsRecord now;
  now.ui_scale = 125;
  now.bar_opacity = 10;
  now.remember_passwords = 1;
  now.watch = 1;
  now.title_bar_icon = 0;
  now.border = 0;
  now.single_window = 0;
  now.render = 1;
  now.hdr = 1;
  now.page_gap = 4;
  now.theme = 2;
  now.language = 1;
  now.file_name = 1;
  set_title_text(now.title, now.title_len, "{file}");
  now.fit_window = 1;
  now.transparency = 2;
  now.sdr_hdr = 0;
  now.cache = 2;
  const std::vector<S> want{S::UiScale,  S::BarOpacity,   S::RememberPasswords, S::Watch,    S::TitleBar,
                            S::TitleBarIcon, S::WindowFlags, S::SingleWindow,  S::Render,   S::ProcessSwitches,
                            S::Hdr,      S::PageGap,      S::Theme,             S::Language, S::BottomBar,
                            S::OverlayParts, S::Title,    S::FitWindow,         S::Background, S::Redecode};
  EXPECT_EQ(settings_steps(old, now), want);
}

TEST(SettingsSteps, OnlyTheStepsThatAlwaysRunForAnUnchangedRecord) {
  SettingsRecord old, now;
  now.layout = 4;
  now.cover = 0;
  now.resume = 1;  // read where it is used
  // These three steps come even for equal records, and the changed layout, cover and resume add
  // none of their own.
  EXPECT_EQ(settings_steps(old, now), (std::vector<S>{S::TitleBar, S::ProcessSwitches, S::BottomBar}));
}

TEST(SettingsSteps, TheLastStepRedecodesOrReplans) {
  // The change is a plain function pointer, which works because the lambdas capture nothing.
  struct Case {
    void (*change)(SettingsRecord&);
    std::optional<S> last;
  };
  const Case cases[] = {
      {[](SettingsRecord& r) { r.prefetch = 0; }, S::ReplanCache},
      {[](SettingsRecord& r) { r.cache = 1; }, S::ReplanCache},
      {[](SettingsRecord& r) { r.exif = 0; }, S::Redecode},
      {[](SettingsRecord& r) { r.raw = 2; }, S::Redecode},
      {[](SettingsRecord& r) { r.preview_first = 0; }, S::Redecode},
      {[](SettingsRecord& r) { r.image_profile = 0; }, S::Redecode},
      {[](SettingsRecord& r) { r.monitor_profile = 1; }, S::Redecode},
      {[](SettingsRecord& r) { r.exif = 0, r.prefetch = 0; }, S::Redecode},
      {[](SettingsRecord&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SettingsRecord now;
    c.change(now);
    const std::vector<S> steps = settings_steps(SettingsRecord{}, now);
    const bool redecodes = std::find(steps.begin(), steps.end(), S::Redecode) != steps.end();
    const bool replans = std::find(steps.begin(), steps.end(), S::ReplanCache) != steps.end();
    EXPECT_FALSE(redecodes && replans);
    // back() needs a non-empty list, which the three unconditional steps provide. A closing step
    // found anywhere but at the end counts as absent here, so this checks its position as well as
    // its presence.
    EXPECT_EQ(steps.back() == S::Redecode || steps.back() == S::ReplanCache ? std::optional<S>(steps.back())
                                                                             : std::nullopt,
              c.last);
  }
}

// Value 1 is "always". Arriving there from 0 or 2 gives the step, while leaving it, or going from
// 0 to 2, changes the setting without fitting the window.
TEST(SettingsSteps, FitWindowActsOnlyWhenBecomingAlways) {
  auto fits = [](uint8_t from, uint8_t to) {
    SettingsRecord old, now;
    old.fit_window = from;
    now.fit_window = to;
    const std::vector<S> steps = settings_steps(old, now);
    return std::find(steps.begin(), steps.end(), S::FitWindow) != steps.end();
  };
  EXPECT_TRUE(fits(0, 1));
  EXPECT_TRUE(fits(2, 1));
  EXPECT_FALSE(fits(1, 0));
  EXPECT_FALSE(fits(0, 2));
}

}  // namespace settings_steps_test
}  // namespace velk::app
