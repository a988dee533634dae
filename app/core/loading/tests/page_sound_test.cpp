/*
 * Checks the page turn sound as raw bytes: the WAV header field by field, the loudness over time,
 * and that the shared copy equals a fresh synthesis.
 */
#include "app/core/loading/page_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "kit/core/byte_reader.h"

namespace velk::app {
namespace page_sound_test {

TEST(PageSound, HeaderTable) {
  const auto wav = page_turn_wav();
  // A 44-byte header and 4851 two-byte samples make 9746. The RIFF size leaves out the first 8
  // bytes, giving 9738, and the data size leaves out the header, giving 9702.
  ASSERT_EQ(wav.size(), 9746u);
  ByteReader in(wav);
  // Every read moves the reader forward, so the checks below must keep the order of the fields.
  const auto tag = [&] {
    const auto bytes = in.take(4);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  EXPECT_EQ(tag(), "RIFF");
  EXPECT_EQ(in.u32le(), 9738u);
  EXPECT_EQ(tag(), "WAVE");
  EXPECT_EQ(tag(), "fmt ");
  EXPECT_EQ(in.u32le(), 16u);
  EXPECT_EQ(in.u16le(), 1u);
  EXPECT_EQ(in.u16le(), 1u);
  EXPECT_EQ(in.u32le(), 44100u);
  EXPECT_EQ(in.u32le(), 88200u);
  EXPECT_EQ(in.u16le(), 2u);
  EXPECT_EQ(in.u16le(), 16u);
  EXPECT_EQ(tag(), "data");
  EXPECT_EQ(in.u32le(), 9702u);
  EXPECT_EQ(in.remaining(), 9702u);
}

// Joins two bytes, low one first, past the 44-byte header; the cast restores the sign. The caller
// keeps i within the sample count.
int16_t sample(std::span<const uint8_t> wav, size_t i) {
  return static_cast<int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
}

TEST(PageSound, SamplesStartSilentAndTheSecondTapAfter45Ms) {
  const auto wav = page_turn_wav();
  EXPECT_EQ(sample(wav, 0), 0);
  // The first sample past 45 ms in single precision.
  EXPECT_FALSE(1984.0f / 44100.0f > 0.045f);
  // 0.045 times 44100 is 1984.5, so 1985 is the first sample past the mark.
  EXPECT_TRUE(1985.0f / 44100.0f > 0.045f);
  // The click is audible but never clips, and fades out by the end.
  int peak = 0, tail_peak = 0;
  for (size_t i = 0; i < kPageTurnSamples; ++i) {
    peak = std::max(peak, std::abs(int(sample(wav, i))));
    if (i > kPageTurnSamples - 200) tail_peak = std::max(tail_peak, std::abs(int(sample(wav, i))));
  }
  EXPECT_GT(peak, 300);
  EXPECT_LT(peak, 32767);
  EXPECT_LT(tail_peak, peak / 8);
  // The second tap lifts the envelope again just after 45 ms.
  const auto energy = [&](size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(sample(wav, i)) * sample(wav, i);
    return sum;
  };
  // Compares 312 samples on each side, both starting 88 samples, about 2 ms, away from the tap.
  EXPECT_GT(energy(1985 + 88, 1985 + 400), 1.5 * energy(1985 - 400, 1985 - 88));
}

TEST(PageSound, TwoSynthesesAreEqual) {
  const auto a = synthesize_page_turn_wav(), b = synthesize_page_turn_wav();
  EXPECT_EQ(a, b);
  const auto shared = page_turn_wav();
  EXPECT_TRUE(std::equal(a.begin(), a.end(), shared.begin(), shared.end()));
  // The same address shows that the shared bytes are kept and not made anew on each call.
  EXPECT_EQ(page_turn_wav().data(), shared.data());
}

}  // namespace page_sound_test
}  // namespace velk::app
