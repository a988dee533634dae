/*
 * Keeps one colour table for each theme and picks between them at every call from a flag, so a
 * changed flag shows up the next time colours are fetched. A thread can override the shared flag
 * for a while through a scoped object, which leaves the other threads' answer alone. The icon
 * functions are pure arithmetic and do not touch the theme.
 */
#include "kit/ui/theme.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace velk::kit {
namespace {

// Position is meaning: an entry's index is its ThemeRole value, so the fourth entry of the second
// row, index 7, is Accent. kLight must keep the same order. A missing entry would still compile
// and leave opaque black at the end.
constexpr ThemeColors kDark{{{
    {0x141417, 1.00f}, {0x1b1b1f, 1.00f}, {0x202025, 1.00f}, {0x2e2e35, 1.00f},
    {0x17171a, 1.00f}, {0xececf1, 1.00f}, {0xa3a3ae, 1.00f}, {0x86b2ff, 1.00f},
    {0x0c1426, 1.00f}, {0x2a2a31, 1.00f}, {0xf0c45c, 1.00f}, {0x2b2f3a, 1.00f},
    {0x34343b, 1.00f}, {0x4a4a55, 1.00f}, {0xa3a3ae, 1.00f}, {0x3a3115, 1.00f},
    {0xf3cf72, 1.00f}, {0xff99a4, 1.00f}, {0x442726, 1.00f}, {0xfce100, 1.00f},
    {0x433519, 1.00f}, {0x6ccb5f, 1.00f}, {0x393d1b, 1.00f}, {0x1c1c1c, 1.00f},
    {0xc42b1c, 1.00f}, {0x2a2a31, 1.00f}, {0xb4b4be, 1.00f}, {0x08080a, 0.55f},
    {0x2b2b30, 1.00f}, {0x3d3d46, 1.00f}, {0x34343b, 1.00f}, {0xececf1, 0.36f},
    {0xffffff, 0.04f}, {0xffffff, 0.07f}, {0xffffff, 0.16f}, {0xffffff, 0.16f},
    {0xffffff, 0.53f}, {0x66666b, 1.00f},
}}};

constexpr ThemeColors kLight{{{
    {0xf4f4f6, 1.00f}, {0xfafafb, 1.00f}, {0xffffff, 1.00f}, {0xe1e1e7, 1.00f},
    {0xffffff, 1.00f}, {0x18181c, 1.00f}, {0x5a5a66, 1.00f}, {0x2563d9, 1.00f},
    {0xffffff, 1.00f}, {0xe6e6ec, 1.00f}, {0xc79115, 1.00f}, {0xe8effc, 1.00f},
    {0xf3f3f6, 1.00f}, {0xd4d4dc, 1.00f}, {0x6b6b78, 1.00f}, {0xfbf0d0, 1.00f},
    {0x6e5100, 1.00f}, {0xc42b1c, 1.00f}, {0xfde7e9, 1.00f}, {0x9d5d00, 1.00f},
    {0xfff4ce, 1.00f}, {0x0f7b0f, 1.00f}, {0xdff6dd, 1.00f}, {0xffffff, 1.00f},
    {0xc42b1c, 1.00f}, {0xececf1, 1.00f}, {0x4f4f5a, 1.00f}, {0x14141e, 0.28f},
    {0xfbfbfc, 1.00f}, {0xe1e1e7, 1.00f}, {0xececf1, 1.00f}, {0x18181c, 0.36f},
    {0xf9f9f9, 0.30f}, {0x000000, 0.06f}, {0x000000, 0.22f}, {0x000000, 0.22f},
    {0xffffff, 1.00f}, {0xa9a9ad, 1.00f},
}}};

std::atomic<uint8_t> g_theme_flag{0};
// Wider than the flag itself, so that -1 lies outside every uint8_t value and an override of 0
// (dark) still counts as one.
thread_local int16_t t_scoped_flag = -1;  // none

}  // namespace

const ThemeColors& dark_theme_colors() { return kDark; }
const ThemeColors& light_theme_colors() { return kLight; }

void set_theme_flag(uint8_t flag) { g_theme_flag.store(flag, std::memory_order_relaxed); }
uint8_t theme_flag() {
  if (t_scoped_flag >= 0) return static_cast<uint8_t>(t_scoped_flag);
  return g_theme_flag.load(std::memory_order_relaxed);
}

// Saves the outer override before replacing it, so scopes nest; they must end in reverse order on
// the thread that opened them.
ScopedThemeFlag::ScopedThemeFlag(uint8_t flag) : previous_(t_scoped_flag) { t_scoped_flag = flag; }
ScopedThemeFlag::~ScopedThemeFlag() { t_scoped_flag = previous_; }

const ThemeColors& theme_colors() { return theme_flag() == 1 ? kLight : kDark; }

// Nominal 14 at scale 1.5 is 21 pixels: (21 - 2) / 4 = 4.75 rounds to 5, giving 22.
float snapped_icon_pixels(float nominal, float scale) {
  return 4 * std::max(std::round((nominal * scale - 2) / 4), 0.0f) + 2;
}

float snapped_icon_size(float nominal, float scale) {
  return scale > 0 ? snapped_icon_pixels(nominal, scale) / scale : 0.0f;
}

}  // namespace velk::kit
