/*
 * Turns the difference between two settings records into the list of steps the viewer has to run.
 * Each step is tested once in a fixed sequence, so the list keeps that sequence and holds no step
 * twice. Three steps are added without a test, so even two equal records give a list of three.
 */
#include "app/core/command/settings_steps.h"

#include <algorithm>

namespace velk::app {

namespace {

constexpr uint8_t kFitWindowAlways = 1;

// Bytes past title_len are ignored, so leftovers of a longer title do not count as a change.
bool same_title(const SettingsRecord& a, const SettingsRecord& b) {
  return a.title_len == b.title_len && std::equal(a.title.begin(), a.title.end(), b.title.begin());
}

}  // namespace

std::vector<SettingsStep> settings_steps(const SettingsRecord& old, const SettingsRecord& now) {
  using S = SettingsStep;
  std::vector<S> steps;
  auto when = [&](bool changed, S step) {
    if (changed) steps.push_back(step);
  };
  when(old.ui_scale != now.ui_scale, S::UiScale);
  when(old.bar_opacity != now.bar_opacity, S::BarOpacity);
  when(old.remember_passwords != now.remember_passwords, S::RememberPasswords);
  when(old.watch != now.watch, S::Watch);
  steps.push_back(S::TitleBar);
  when(old.title_bar_icon != now.title_bar_icon, S::TitleBarIcon);
  when(old.topmost != now.topmost || old.keep_awake != now.keep_awake || old.border != now.border, S::WindowFlags);
  when(old.single_window != now.single_window, S::SingleWindow);
  when(old.render != now.render, S::Render);
  steps.push_back(S::ProcessSwitches);
  when(old.hdr != now.hdr, S::Hdr);
  when(old.page_gap != now.page_gap, S::PageGap);
  when(old.theme != now.theme, S::Theme);
  when(old.language != now.language, S::Language);
  steps.push_back(S::BottomBar);
  when(old.scrollbars != now.scrollbars || old.file_name != now.file_name, S::OverlayParts);
  when(!same_title(old, now), S::Title);
  // Only the move to the always value counts: 0 to 1 adds the step, 1 to 0 does not.
  when(old.fit_window != kFitWindowAlways && now.fit_window == kFitWindowAlways, S::FitWindow);
  when(old.background != now.background || old.transparency != now.transparency, S::Background);
  const bool decoding = old.exif != now.exif || old.raw != now.raw || old.preview_first != now.preview_first ||
                        old.image_profile != now.image_profile || old.monitor_profile != now.monitor_profile ||
                        old.sdr_hdr != now.sdr_hdr;
  // A redecode takes the place of the cache step: with exif and cache both changed, only Redecode
  // is listed.
  if (decoding)
    steps.push_back(S::Redecode);
  else
    when(old.prefetch != now.prefetch || old.cache != now.cache, S::ReplanCache);
  return steps;
}

}  // namespace velk::app
