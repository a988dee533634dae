// The start screen's model: the five buttons (open a file, open a folder,
// the palette, help, settings) with their shortcuts and labels, the theme
// and the scale they were built for and their measured size. The overlay
// turns the model into widgets. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/core/book/turning.h"
#include "app/ui/viewer/core/frame_state.h"
#include "kit/core/text_measure.h"

namespace velk::app {

class ViewerCore;

inline constexpr std::array<CommandId, 5> kStartScreenCommands = {CommandId::OpenFile, CommandId::OpenFolder,
                                                                  CommandId::Palette, CommandId::Help,
                                                                  CommandId::Settings};

// The buttons by command, with the shortcut texts and labels now in force.
std::vector<StartScreenButton> start_screen_buttons();

// The scale (a dpi value) for buttons measuring w x h at 96 dpi in an area
// of `area` pixels: max(96, dpi) x ui_scale / 100, made smaller to fit with
// a margin of 32 DIP; at least 1.
uint32_t start_screen_scale(uint32_t dpi, uint32_t ui_scale, PageSize area, double w, double h);

// The buttons' panel size at scale 1, measured in a throw-away window.
std::pair<float, float> measure_start_screen_view(const std::vector<StartScreenButton>& buttons,
                                                  kit::TextMeasure& measure);

// Whether text over a background of this colour (0xRRGGBB) takes the light
// theme's roles: its text contrasts more with it than the dark theme's.
bool light_roles_for_background(uint32_t rgb);

}  // namespace velk::app
