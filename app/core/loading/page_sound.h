// The page-turn sound: a short paper-like click, made once per process as a
// complete WAV file in memory (44.1 kHz mono 16-bit PCM) for the viewer to
// play from memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velk::app {

inline constexpr size_t kPageTurnSamples = 4851;
inline constexpr size_t kPageTurnWavBytes = 44 + 2 * kPageTurnSamples;  // 9,746

// A fresh synthesis; the same bytes every time.
std::vector<uint8_t> synthesize_page_turn_wav();

// The process-wide buffer, made on first use by whichever thread comes
// first and never changed after.
std::span<const uint8_t> page_turn_wav();

}  // namespace velk::app
