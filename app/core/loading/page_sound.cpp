/*
 * Builds a 0.11 s WAV in memory: a 44-byte header, then 4,851 samples of filtered noise shaped by
 * two decaying envelopes. The small writers append in order, so the sequence of calls is the file
 * layout. A function-local static then holds one copy for the whole process.
 */
#include "app/core/loading/page_sound.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace velk::app {

namespace {

constexpr uint32_t kRate = 44100;

void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_tag(std::vector<uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

}  // namespace

std::vector<uint8_t> synthesize_page_turn_wav() {
  std::vector<uint8_t> out;
  out.reserve(kPageTurnWavBytes);
  const uint32_t data_bytes = 2 * kPageTurnSamples;
  put_tag(out, "RIFF");
  put_le(out, static_cast<uint32_t>(kPageTurnWavBytes - 8), 4);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, kRate, 4);
  put_le(out, kRate * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  put_tag(out, "data");
  put_le(out, data_bytes, 4);

  // Single precision throughout: the same samples on every build.
  uint64_t x = 0x2545F4914F6CDD1Dull;
  float p = 0.0f, h = 0.0f;
  for (uint32_t i = 0; i < kPageTurnSamples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kRate);
    const float body = (1.0f - std::exp(t / -0.004f)) * std::exp(t / -0.022f);
    float tap = 0.0f;
    // The second, softer burst starts 45 ms in, at sample 1985.
    if (t > 0.045f) {
      const float u = t - 0.045f;
      tap = 0.55f * (1.0f - std::exp(u / -0.002f)) * std::exp(u / -0.012f);
    }
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The top 24 bits fit a float exactly, so r lies in [-1, 1).
    const float r = static_cast<float>(x >> 40) * (1.0f / 16777216.0f) * 2.0f - 1.0f;
    const float s = p + 0.45f * (r - p);
    // High-pass over the low-passed noise; it needs the previous p, so p may change only after
    // this line.
    h = 0.96f * (h + s - p);
    p = s;
    const float v = std::clamp((body + tap) * h * 0.5f, -1.0f, 1.0f) * 32767.0f;
    const auto sample = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    put_le(out, static_cast<uint16_t>(sample), 2);
  }
  return out;
}

std::span<const uint8_t> page_turn_wav() {
  static const std::vector<uint8_t> wav = synthesize_page_turn_wav();
  return wav;
}

}  // namespace velk::app
