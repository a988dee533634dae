// Supercompressed KTX2 levels: a Zstandard frame or a zlib stream inflated
// to at most `limit` bytes, the level's known size, into one allocation of
// exactly that size. A stream too short to yield it (by the codec's largest
// ratio, or a Zstandard frame declaring less) reserves nothing. None on any
// stream error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace velk::image {

std::optional<std::vector<uint8_t>> inflate_zstd(std::span<const uint8_t> stream, uint64_t limit);
std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit);

// A supercompressed level read a piece at a time, for a level too large to
// be held whole: scheme 2 (Zstandard) or 3 (zlib).
class LevelStream {
 public:
  // None for another scheme, or a stream too short to yield `limit` bytes by
  // the codec's largest ratio.
  static std::optional<LevelStream> open(uint32_t scheme, std::span<const uint8_t> stream, uint64_t limit);
  LevelStream(LevelStream&&) noexcept;
  LevelStream& operator=(LevelStream&&) noexcept;
  ~LevelStream();

  // Fills `out` whole; false on a stream error or an early end.
  bool read(std::span<uint8_t> out);

 private:
  struct State;
  explicit LevelStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace velk::image
