// The movie of a HEIF or AVIF image sequence: the picture track and its
// alpha track read from the 'moov' box, each sample's place in the file and
// display time, and the loop count the edit list implies. Nothing here
// decodes pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/heif_items.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct MovieSample {
  uint64_t offset = 0;  // from the start of the file
  uint64_t size = 0;
  uint32_t duration_ms = 0;  // 0 when unknown
};

// A track's samples. A constant-size 'stsz' is kept as one size and a count,
// so a hostile count costs no memory; `samples` holds the rest.
struct MovieTrack {
  enum class Codec : uint8_t { Av1, Hevc };
  std::vector<MovieSample> samples;  // decoding order
  Codec codec = Codec::Av1;
  std::vector<uint8_t> config;  // the 'hvcC' payload (HEVC)
  uint32_t width = 0;
  uint32_t height = 0;
  ColorDescription color;  // range 2 without an nclx 'colr'
};

struct MovieTracks {
  MovieTrack picture;
  std::optional<MovieTrack> alpha;
  std::optional<uint32_t> loop_count;
};

// "HEIC: " errors: decode-moov-box-missing, decode-no-picture-track,
// decode-picture-track-has-no-samples and those of the box reader.
Result<MovieTracks, ImageError> read_movie_tracks(std::span<const uint8_t> file);

// The bytes of sample `index` (a view into the file), or decode-file-truncated
// when it reaches past the end. An index beyond the list is a broken invariant.
Result<std::span<const uint8_t>, ImageError> movie_sample_bytes(std::span<const MovieSample> samples, size_t index,
                                                                std::span<const uint8_t> file);

}  // namespace velk::image
