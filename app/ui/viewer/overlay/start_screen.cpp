/*
 * Keeps the start screen's model in step with the viewer. build_start_screen drops the model when
 * a book has pages or text cannot be measured yet; otherwise it gathers the buttons, measures
 * them, derives a scale and theme roles, and replaces the stored model if an input differs.
 * Storing or dropping a model marks the view as changed and lays out the overlay again.
 */
#include "app/ui/viewer/overlay/start_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "kit/ui/theme.h"

namespace velk::app {

std::vector<StartScreenButton> start_screen_buttons() {
  std::vector<StartScreenButton> buttons;
  for (const CommandId id : kStartScreenCommands) {
    StartScreenButton b;
    b.command = id;
    b.shortcuts = command_shortcut_texts(id);
    b.label = std::string(app_msg_text(command_info(id).label));
    buttons.push_back(std::move(b));
  }
  return buttons;
}

// For example, at 96 dpi and 100 percent, buttons 736 x 200 in an area of 400 x 300 allow factors
// of 0.5 and 1.34; the smaller one gives a scale of 48 instead of 96.
uint32_t start_screen_scale(uint32_t dpi, uint32_t ui_scale, PageSize area, double w, double h) {
  const uint32_t d = std::max<uint32_t>(96, dpi);
  const uint64_t s = uint64_t(d) * ui_scale / 100;
  const double m = 32.0 * d / 96.0;
  const double qw = (double(area.width) - m) / w, qh = (double(area.height) - m) / h;
  // Zero divided by zero gives NaN, which std::min would not handle reliably, so the other axis
  // decides.
  double c = std::isnan(qw) ? qh : std::isnan(qh) ? qw : std::min(qw, qh);
  c *= 96.0;
  constexpr double kMax = double(std::numeric_limits<uint32_t>::max());
  // Written as a negated comparison so that NaN also ends up with the unreduced scale.
  if (!(c < double(s))) return uint32_t(std::min<uint64_t>(s, uint64_t(kMax)));
  // Rounding down keeps the buttons inside the area. An area smaller than the margin gives a
  // negative factor, which the clamp raises to 1.
  return uint32_t(std::clamp(std::floor(c), 1.0, kMax));
}

std::pair<float, float> measure_start_screen_view(const std::vector<StartScreenButton>& buttons,
                                                  kit::TextMeasure& measure) {
  if (buttons.empty()) return {0, 0};
  const StartScreenPanelWindow panel = build_start_screen_panel(buttons, buttons.size(), measure);
  return {panel.size.width, panel.size.height};
}

void build_start_screen(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  std::optional<StartScreenModel>& stored = m.view.start_screen;
  kit::TextMeasure* measure = viewer.host().text_measure();
  // The measure pointer is tested here because it is dereferenced below.
  if (!m.book.pages.empty() || !viewer.host().text_warmed_up() || !measure) {
    if (stored) {
      stored.reset();
      m.frame.view_changed = true;
      layout_viewer_overlay(viewer);
    }
    return;
  }
  std::vector<StartScreenButton> buttons = start_screen_buttons();
  const auto [w, h] = measure_start_screen_view(buttons, *measure);
  const uint32_t scale =
      start_screen_scale(viewer.host().dpi(), m.settings().ui_scale, viewer.viewer_view_size(), w, h);
  const bool light_roles = light_roles_for_background(m.settings().background);
  // An unchanged model returns early, which avoids a needless overlay layout and repaint mark.
  if (stored && stored->buttons == buttons && stored->light_theme == m.view.light_theme &&
      stored->light_roles == light_roles && stored->scale == scale)
    return;
  const auto [mw, mh] = measure_start_screen_view(buttons, *measure);
  stored = StartScreenModel{std::move(buttons), m.view.light_theme, scale, mw, mh, light_roles};
  m.frame.view_changed = true;
  layout_viewer_overlay(viewer);
}

// Compares contrast ratios computed from sRGB relative luminance. The 0.05 terms keep the divisor
// above zero for black, so black against white gives 1.05 / 0.05 = 21. A tie yields false, the
// dark theme's roles.
bool light_roles_for_background(uint32_t rgb) {
  const auto luminance = [](uint32_t c) {
    const auto linear = [](uint32_t v) {
      const double s = double(v & 0xFF) / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c >> 16) + 0.7152 * linear(c >> 8) + 0.0722 * linear(c);
  };
  const auto contrast = [&](uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  const uint32_t light_text = kit::light_theme_colors()[kit::ThemeRole::TextSecondary].color;
  const uint32_t dark_text = kit::dark_theme_colors()[kit::ThemeRole::TextSecondary].color;
  return contrast(light_text, rgb) > contrast(dark_text, rgb);
}

// With a book open in strip layout, the batched strip refresh is enough; otherwise, including with
// no book, the normal refresh after a turn runs.
void viewer_on_text_warm(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.book.pages.empty()) {
    m.frame.view_changed = true;
    if (viewer.strip_layout()) {
      viewer.refresh_strip_batched();
      return;
    }
  }
  viewer.refresh_after_turn();
}

}  // namespace velk::app
