/*
 * Walks the box tree of an ISO media file and turns the sample tables of its tracks into flat
 * lists of byte ranges with durations. Each reader gets a cursor over one box's payload and fills
 * a TrackRecord or SampleTable; the lists are joined in build_samples once a track's media box is
 * fully read, because the boxes may come in varying order. read_movie_tracks then picks the
 * picture track, the alpha track that refers to it and the loop count. Offsets and sizes are not
 * checked against the file until movie_sample_bytes is asked for a sample.
 */
#include "image/decode/heif_movie.h"

#include <algorithm>
#include <limits>

#include "image/decode/heif_meta.h"
#include "image/messages.h"
#include "kit/core/fatal.h"

namespace velk::image {
namespace heif_movie_detail {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// Offsets and sizes come from the file and may sum past 64 bits. A clamped sum stays huge, so the
// end check in movie_sample_bytes still rejects it, where a wrapped one could look small and pass.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kU64Max - b ? kU64Max : a + b; }

// `count` samples in a row that each last `delta` ticks of the track's timescale.
struct TimeEntry {
  uint32_t count;
  uint32_t delta;
};
// Holds from chunk `first_chunk`, counted from 1, until another entry takes over; it has no end of
// its own.
struct ChunkRun {
  uint32_t first_chunk;
  uint32_t samples_per_chunk;
};

// What one 'stsz' says: a constant size for `count` samples, or each size.
struct SampleSizes {
  uint32_t constant = 0;
  uint64_t count = 0;
  std::vector<uint32_t> each;
  uint64_t size() const { return constant != 0 ? count : each.size(); }
  // The caller keeps `i` below size(); there is no check here.
  uint64_t at(uint64_t i) const { return constant != 0 ? constant : each[size_t(i)]; }
};

// The raw lists of one 'stbl', still unrelated to each other: times and sizes count samples, runs
// and offsets count chunks.
struct SampleTable {
  std::vector<TimeEntry> times;
  std::vector<ChunkRun> runs;
  SampleSizes sizes;
  std::vector<uint64_t> chunk_offsets;
  std::optional<MovieTrack> entry;  // the first sample entry, when it names a codec
};

// What read_movie_tracks needs to choose between tracks. `track` stays empty unless the sample
// table named a supported codec, and a non-empty `aux_for` marks the track as auxiliary to others.
struct TrackRecord {
  std::optional<uint64_t> repeat_duration;
  std::vector<uint32_t> aux_for;
  std::optional<MovieTrack> track;
  std::optional<uint64_t> duration;
  uint32_t id = 0;
  FourCC handler;
};

Result<void, ImageError> skip(BoxCursor& c, uint64_t n) {
  VELK_TRY(c.take(n));
  return {};
}

// Version and flags of a full box.
Result<uint8_t, ImageError> full_box_version(BoxCursor& c) {
  VELK_TRY_ASSIGN(uint8_t version, c.u8());
  VELK_TRY(skip(c, 3));
  return version;
}

Result<void, ImageError> read_tkhd(BoxCursor c, TrackRecord& t) {
  VELK_TRY_ASSIGN(uint8_t version, full_box_version(c));
  const bool wide = version == 1;
  // Creation and modification time come first: two 64-bit fields in version 1, two 32-bit fields
  // otherwise.
  VELK_TRY(skip(c, wide ? 16 : 8));
  VELK_TRY_ASSIGN(t.id, c.u32());
  VELK_TRY(skip(c, 4));
  uint64_t duration = 0;
  if (wide) {
    VELK_TRY_ASSIGN(duration, c.u64());
  } else {
    VELK_TRY_ASSIGN(uint32_t d, c.u32());
    duration = d;
  }
  // All ones in the 32-bit form, or anything from 2^63 - 1 up, stands for an unknown length. It is
  // stored as no duration, so no loop count is worked out from it.
  const bool indefinite = (!wide && duration == 0xFFFFFFFFu) || duration >= (uint64_t(1) << 63) - 1;
  t.duration = indefinite ? std::nullopt : std::optional<uint64_t>(duration);
  return {};
}

Result<void, ImageError> read_tref(BoxCursor c, TrackRecord& t) {
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(c));
    if (!b) return {};
    if (b->type != FourCC("auxl")) continue;
    // An 'auxl' payload is a plain run of 32-bit track ids; one to three bytes left at the end are
    // ignored.
    while (b->payload.remaining() >= 4) {
      VELK_TRY_ASSIGN(uint32_t id, b->payload.u32());
      t.aux_for.push_back(id);
    }
  }
}

Result<void, ImageError> read_edts(BoxCursor c, TrackRecord& t) {
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(c));
    if (!b) return {};
    if (b->type != FourCC("elst")) continue;
    BoxCursor e = b->payload;
    VELK_TRY_ASSIGN(uint8_t version, e.u8());
    VELK_TRY(e.take(2));
    // The flags are three big-endian bytes, so after two are dropped the last one holds bit 0,
    // which marks an edit list that repeats.
    VELK_TRY_ASSIGN(uint8_t flags, e.u8());
    if (flags & 1) {
      VELK_TRY_ASSIGN(uint32_t count, e.u32());
      // Only the first entry's duration is read: it is the length of one pass, which
      // read_movie_tracks divides into the track's duration.
      if (count != 0) {
        if (version == 1) {
          VELK_TRY_ASSIGN(uint64_t d, e.u64());
          t.repeat_duration = d;
        } else {
          VELK_TRY_ASSIGN(uint32_t d, e.u32());
          t.repeat_duration = d;
        }
      }
    }
    return {};  // only the first list
  }
}

// The nclx colour of a sample entry's 'colr'.
Result<ColorDescription, ImageError> read_nclx_colour(BoxCursor c) {
  VELK_TRY(c.take(4));  // "nclx"
  VELK_TRY(c.u16());    // colour primaries
  VELK_TRY_ASSIGN(uint16_t transfer, c.u16());
  VELK_TRY_ASSIGN(uint16_t matrix, c.u16());
  VELK_TRY_ASSIGN(uint8_t range, c.u8());
  // The full-range flag is the top bit of the byte, so 0x80 gives range 1 and 0x7F gives range 0.
  return ColorDescription{matrix, transfer, uint8_t((range & 0x80) ? 1 : 0)};
}

// The first entry of 'stsd': its size and codec, or none for another codec.
Result<std::optional<MovieTrack>, ImageError> read_sample_entry(const Box& entry) {
  BoxCursor c = entry.payload;
  // Skips the fixed fields of a visual sample entry: 24 bytes before the size and 50 after it,
  // which puts the cursor on the first child box.
  VELK_TRY(skip(c, 24));
  VELK_TRY_ASSIGN(uint16_t width, c.u16());
  VELK_TRY_ASSIGN(uint16_t height, c.u16());
  VELK_TRY(skip(c, 50));
  MovieTrack track;
  track.width = width;
  track.height = height;
  bool has_codec = false;
  const bool av1 = entry.type == FourCC("av01");
  const bool hevc = entry.type == FourCC("hvc1") || entry.type == FourCC("hev1");
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(c));
    if (!b) break;
    // A configuration box counts only inside an entry of its own codec; an 'hvcC' within 'av01' is
    // passed over. For AV1 its presence is enough, while the HEVC payload is kept for the decoder
    // to be set up from.
    if (b->type == FourCC("av1C") && av1) {
      track.codec = MovieTrack::Codec::Av1;
      track.config.clear();
      has_codec = true;
    } else if (b->type == FourCC("hvcC") && hevc) {
      track.codec = MovieTrack::Codec::Hevc;
      const auto payload = b->payload.rest();
      track.config.assign(payload.begin(), payload.end());
      has_codec = true;
    } else if (b->type == FourCC("colr")) {
      const auto payload = b->payload.rest();
      // The size test comes first because the colour type takes four bytes. Other colour types
      // leave the track's default colour in place.
      if (payload.size() > 3 && FourCC::of(payload) == FourCC("nclx")) {
        VELK_TRY_ASSIGN(track.color, read_nclx_colour(b->payload));
      }
    }
  }
  if (!has_codec) return std::optional<MovieTrack>{};
  return std::optional<MovieTrack>(std::move(track));
}

// Each list is cleared before it is filled, so a repeated box replaces the earlier one instead of
// adding to it. The declared counts are never used to reserve memory: lists grow one entry per
// successful read, so a count larger than the payload ends in a read error.
Result<void, ImageError> read_stbl(BoxCursor c, uint64_t file_size, SampleTable& table) {
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(c));
    if (!b) return {};
    BoxCursor p = b->payload;
    if (b->type == FourCC("stts")) {
      VELK_TRY(full_box_version(p));
      VELK_TRY_ASSIGN(uint32_t n, p.u32());
      table.times.clear();
      for (uint32_t i = 0; i < n; ++i) {
        VELK_TRY_ASSIGN(uint32_t count, p.u32());
        VELK_TRY_ASSIGN(uint32_t delta, p.u32());
        table.times.push_back({count, delta});
      }
    } else if (b->type == FourCC("stsc")) {
      VELK_TRY(full_box_version(p));
      VELK_TRY_ASSIGN(uint32_t n, p.u32());
      table.runs.clear();
      for (uint32_t i = 0; i < n; ++i) {
        VELK_TRY_ASSIGN(uint32_t first, p.u32());
        VELK_TRY_ASSIGN(uint32_t per_chunk, p.u32());
        VELK_TRY(p.u32());  // sample description index
        table.runs.push_back({first, per_chunk});
      }
    } else if (b->type == FourCC("stsz")) {
      VELK_TRY(full_box_version(p));
      VELK_TRY_ASSIGN(uint32_t constant, p.u32());
      VELK_TRY_ASSIGN(uint32_t n, p.u32());
      table.sizes = SampleSizes{};
      if (constant != 0) {
        // Each sample takes `constant` bytes of the file: no more fit in it.
        table.sizes.constant = constant;
        // With a constant of 100 and a file of 1000 bytes, a declared count of four billion
        // becomes 10.
        table.sizes.count = std::min<uint64_t>(n, file_size / constant);
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          VELK_TRY_ASSIGN(uint32_t size, p.u32());
          table.sizes.each.push_back(size);
        }
      }
    } else if (b->type == FourCC("stco") || b->type == FourCC("co64")) {
      const bool wide = b->type == FourCC("co64");
      VELK_TRY(full_box_version(p));
      VELK_TRY_ASSIGN(uint32_t n, p.u32());
      table.chunk_offsets.clear();
      for (uint32_t i = 0; i < n; ++i) {
        uint64_t offset = 0;
        if (wide) {
          VELK_TRY_ASSIGN(offset, p.u64());
        } else {
          VELK_TRY_ASSIGN(uint32_t o, p.u32());
          offset = o;
        }
        table.chunk_offsets.push_back(offset);
      }
    } else if (b->type == FourCC("stsd")) {
      VELK_TRY(full_box_version(p));
      VELK_TRY_ASSIGN(uint32_t n, p.u32());
      if (n != 0) {
        // Sample entries are boxes themselves, so the box reader is used again. Just the first is
        // looked at, and the sample description index in 'stsc' is dropped to match.
        VELK_TRY_ASSIGN(auto entry, next_box(p));
        if (entry) {
          VELK_TRY_ASSIGN(table.entry, read_sample_entry(*entry));
        }
      }
    }
  }
}

// 128-bit arithmetic (a GCC and Clang extension).
__extension__ using Wide = unsigned __int128;

// `timescale` must not be 0; build_samples checks that before calling. A 64-bit `t` times 1000 may
// need more than 64 bits, hence the wide type.
uint32_t rounded_ms(uint64_t t, uint32_t timescale) {
  // (t * 1000 + ts / 2) / ts in 128 bits, capped at 32 bits.
  const Wide v = (static_cast<Wide>(t) * 1000 + timescale / 2) / timescale;
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

// Goes through the chunks in order and lays each chunk's samples end to end from its offset,
// taking sizes and times from their lists as it goes. It stops when the chunks or the sizes run
// out. If the times run out first, the remaining samples keep duration 0.
std::vector<MovieSample> build_samples(const SampleTable& t, uint32_t timescale) {
  std::vector<MovieSample> samples;
  uint64_t next_size = 0;
  size_t time_entry = 0;
  uint32_t used_of_entry = 0;
  uint64_t total = 0;
  // The entry for chunk k is the last in list order whose first chunk is at
  // most k: sweep the entries by first chunk, keeping the latest position.
  std::vector<size_t> by_first(t.runs.size());
  for (size_t i = 0; i < by_first.size(); ++i) by_first[i] = i;
  // For first chunks 1, 5, 3 at positions 0, 1, 2 the sweep order is 0, 2, 1. Chunk 3 moves on to
  // position 2, and chunk 5 stays there because position 1 is earlier in the list. In a list
  // already in order this is simply the newest entry.
  std::stable_sort(by_first.begin(), by_first.end(),
                   [&](size_t a, size_t b) { return t.runs[a].first_chunk < t.runs[b].first_chunk; });
  size_t swept = 0;
  std::optional<size_t> latest;
  for (size_t k = 0; k < t.chunk_offsets.size(); ++k) {
    const uint64_t chunk = k + 1;
    while (swept < by_first.size() && t.runs[by_first[swept]].first_chunk <= chunk) {
      latest = latest ? std::max(*latest, by_first[swept]) : by_first[swept];
      ++swept;
    }
    // No entry covers this chunk, so its sample count is unknown. `latest` is never reset, so this
    // can happen at the first chunk only.
    if (!latest) break;
    const ChunkRun* run = &t.runs[*latest];
    uint64_t offset = t.chunk_offsets[k];
    for (uint32_t s = 0; s < run->samples_per_chunk; ++s) {
      // This also bounds a huge samples_per_chunk: the loop cannot make more samples than there
      // are sizes.
      if (next_size >= t.sizes.size()) return samples;
      const uint64_t size = t.sizes.at(next_size++);
      MovieSample sample{offset, size, 0};
      offset = saturating_add(offset, size);
      // A loop and not a single test, so that entries with a count of 0 are stepped over too.
      while (time_entry < t.times.size() && used_of_entry >= t.times[time_entry].count) {
        ++time_entry;
        used_of_entry = 0;
      }
      if (time_entry < t.times.size()) {
        const uint64_t delta = t.times[time_entry].delta;
        const uint64_t after = saturating_add(total, delta);
        // The difference of two rounded positions, not a rounded delta, keeps errors from adding
        // up. With timescale 3 and delta 1 the samples last 333, 334 and 333 ms, exactly 1000
        // together. Once the position reaches the 32-bit cap, later durations are 0.
        if (timescale != 0) sample.duration_ms = rounded_ms(after, timescale) - rounded_ms(total, timescale);
        total = after;
        ++used_of_entry;
      }
      samples.push_back(sample);
    }
  }
  return samples;
}

Result<void, ImageError> read_mdia(BoxCursor c, uint64_t file_size, TrackRecord& t) {
  uint32_t timescale = 0;
  std::optional<SampleTable> table;
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(c));
    if (!b) break;
    BoxCursor p = b->payload;
    if (b->type == FourCC("hdlr")) {
      // Version, flags and one unused field, four bytes each half, stand before the handler type.
      VELK_TRY(skip(p, 8));
      VELK_TRY_ASSIGN(auto type, p.take(4));
      t.handler = FourCC::of(type);
    } else if (b->type == FourCC("mdhd")) {
      VELK_TRY_ASSIGN(uint8_t version, full_box_version(p));
      VELK_TRY(skip(p, version == 1 ? 16 : 8));
      VELK_TRY_ASSIGN(timescale, p.u32());
    } else if (b->type == FourCC("minf")) {
      for (;;) {
        VELK_TRY_ASSIGN(auto m, next_box(p));
        if (!m) break;
        // The first sample table is kept and later ones are not even parsed.
        if (m->type != FourCC("stbl") || table) continue;
        SampleTable read;
        VELK_TRY(read_stbl(m->payload, file_size, read));
        table = std::move(read);
      }
    }
  }
  // Done after the loop because 'mdhd', which holds the timescale, may follow 'minf'. Moving the
  // entry out is harmless to build_samples, which reads only the other lists.
  if (table && table->entry) {
    MovieTrack track = std::move(*table->entry);
    track.samples = build_samples(*table, timescale);
    t.track = std::move(track);
  }
  return {};
}

// An error in one of these boxes fails the track, and through read_movie_tracks the whole movie,
// even when the track would not have been chosen.
Result<TrackRecord, ImageError> read_trak(BoxCursor c, uint64_t file_size) {
  TrackRecord t;
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(c));
    if (!b) return t;
    if (b->type == FourCC("tkhd")) {
      VELK_TRY(read_tkhd(b->payload, t));
    } else if (b->type == FourCC("tref")) {
      VELK_TRY(read_tref(b->payload, t));
    } else if (b->type == FourCC("edts")) {
      VELK_TRY(read_edts(b->payload, t));
    } else if (b->type == FourCC("mdia")) {
      VELK_TRY(read_mdia(b->payload, file_size, t));
    }
  }
}

}  // namespace heif_movie_detail

Result<MovieTracks, ImageError> read_movie_tracks(std::span<const uint8_t> file) {
  BoxCursor top(file);
  std::optional<BoxCursor> moov;
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(top));
    if (!b) break;
    // The first 'moov' wins, but the scan goes on to the end of the file, so a box error behind it
    // still fails the read.
    if (b->type == FourCC("moov") && !moov) moov = b->payload;
  }
  if (!moov) return Err(heif_error(ImageMsg::DecodeMoovBoxMissing));

  std::vector<heif_movie_detail::TrackRecord> tracks;
  for (;;) {
    VELK_TRY_ASSIGN(auto b, next_box(*moov));
    if (!b) break;
    if (b->type != FourCC("trak")) continue;
    VELK_TRY_ASSIGN(heif_movie_detail::TrackRecord t, heif_movie_detail::read_trak(b->payload, file.size()));
    tracks.push_back(std::move(t));
  }

  const auto is_picture = [](const heif_movie_detail::TrackRecord& t) {
    return t.track && t.aux_for.empty() && (t.handler == FourCC("vide") || t.handler == FourCC("pict"));
  };
  // File order decides between several picture tracks.
  const auto picture = std::find_if(tracks.begin(), tracks.end(), is_picture);
  if (picture == tracks.end()) return Err(heif_error(ImageMsg::DecodeNoPictureTrack));

  MovieTracks out;
  const uint32_t picture_id = picture->id;
  for (heif_movie_detail::TrackRecord& t : tracks) {
    if (t.handler != FourCC("auxv") || std::find(t.aux_for.begin(), t.aux_for.end(), picture_id) == t.aux_for.end())
      continue;
    // An alpha track without a known codec or without samples leaves `alpha` empty; a later
    // candidate is not tried.
    if (t.track && !t.track->samples.empty()) out.alpha = std::move(*t.track);
    break;  // the first such track decides
  }
  if (picture->track->samples.empty()) return Err(heif_error(ImageMsg::DecodePictureTrackHasNoSamples));
  if (picture->repeat_duration && *picture->repeat_duration != 0 && picture->duration) {
    const uint64_t e = *picture->repeat_duration, d = *picture->duration;
    // Passes are rounded up: a duration of 2500 with an edit of 1000 gives 3. Adding the remainder
    // test to the quotient avoids the overflow that d + e - 1 could have. A zero duration counts
    // as one pass, and a result above 32 bits leaves the loop count unset.
    const uint64_t n = d / e + (d % e != 0 ? 1 : 0);
    if (n <= 0xFFFFFFFFu) out.loop_count = uint32_t(std::max<uint64_t>(n, 1));
  }
  // Moved out last, because the checks above still read the track through `picture`.
  out.picture = std::move(*picture->track);
  return out;
}

Result<std::span<const uint8_t>, ImageError> movie_sample_bytes(std::span<const MovieSample> samples, size_t index,
                                                                std::span<const uint8_t> file) {
  // A wrong index is the caller's mistake and stops the program, while a range outside the file is
  // bad input and comes back as an error.
  if (index >= samples.size()) velk::fatal("movie_sample_bytes: sample index out of range");
  const MovieSample& s = samples[index];
  const uint64_t end = heif_movie_detail::saturating_add(s.offset, s.size);
  if (end > file.size()) return Err(heif_error(ImageMsg::DecodeFileTruncated));
  // The narrowing casts lose nothing: the end, and so both values, are at most file.size().
  return file.subspan(size_t(s.offset), size_t(s.size));
}

}  // namespace velk::image
