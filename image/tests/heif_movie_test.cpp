// The movie of an image sequence: tracks, samples, durations and loops read
// from movies a test-side writer builds box by box.
#include "image/decode/heif_movie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "heif_box_writer.h"
#include "image/messages.h"

namespace velk::image {
namespace heif_movie_test {

using heif_test::box;
using heif_test::Bytes;
using heif_test::full_box;

// One track as the writer should lay it out. The defaults make a valid AV1 picture track of five
// samples, so a test changes just the field under study and hands the result to movie(). The
// tables are independent and nothing reconciles them: clearing sizes, for example, leaves times,
// runs and chunks still describing five samples, which several tests rely on.
struct Track {
  uint32_t id = 1;
  std::string handler = "pict";
  std::string entry = "av01";  // the sample entry's type
  std::vector<uint8_t> codec_box = box("av1C", Bytes{}.u32(0x81000C00).b);
  std::vector<uint8_t> colour;
  std::vector<uint32_t> aux_for;
  std::optional<uint32_t> tkhd_duration = 0;  // none: no tkhd
  std::optional<uint32_t> repeat;             // an elst with the repeat flag and this segment
  std::optional<uint32_t> timescale = 600;    // none: no mdhd
  std::vector<std::pair<uint32_t, uint32_t>> times = {{5, 20}};
  // Pairs of first chunk (counted from 1) and samples per chunk. A pair holds until the next
  // pair's first chunk, so {1, 3}, {2, 2} puts samples 0 to 2 in chunk 1 and samples 3 and 4 in
  // chunk 2.
  std::vector<std::pair<uint32_t, uint32_t>> runs = {{1, 3}, {2, 2}};
  uint32_t constant_size = 0;
  uint32_t count = 0;  // with a constant size
  std::vector<uint32_t> sizes = {10, 20, 30, 40, 50};
  std::vector<uint32_t> chunks = {100, 400};
};

std::vector<uint8_t> trak(const Track& t) {
  Bytes trak;
  // The track id is written nowhere but in the tkhd, so a track without one also loses the number
  // that another track's aux_for would name.
  if (t.tkhd_duration)
    trak.bytes(full_box("tkhd", 0, 3, Bytes{}.u32(0).u32(0).u32(t.id).u32(0).u32(*t.tkhd_duration).b));
  if (!t.aux_for.empty()) {
    Bytes ids;
    for (uint32_t id : t.aux_for) ids.u32(id);
    trak.bytes(box("tref", box("auxl", ids.b)));
  }
  // Flag 1 on the elst marks the edit as repeating. Its single entry holds the segment duration,
  // media time 0 and a rate of 1.0 in 16.16 fixed point (0x10000).
  if (t.repeat) trak.bytes(box("edts", full_box("elst", 0, 1, Bytes{}.u32(1).u32(*t.repeat).u32(0).u32(0x10000).b)));

  Bytes entry;
  // A visual sample entry has a fixed 78-byte head: 24 bytes, width and height as two 16-bit
  // numbers, then 50 more. The codec and colour boxes must start right after it, so the two zero
  // runs cannot change length.
  for (int i = 0; i < 24; ++i) entry.u8(0);
  entry.u16(64).u16(48);
  for (int i = 0; i < 50; ++i) entry.u8(0);
  entry.bytes(t.codec_box).bytes(t.colour);
  Bytes stbl;
  stbl.bytes(full_box("stsd", 0, 0, Bytes{}.u32(1).bytes(box(t.entry, entry.b)).b));
  Bytes stts;
  stts.u32(uint32_t(t.times.size()));
  for (auto [count, delta] : t.times) stts.u32(count).u32(delta);
  stbl.bytes(full_box("stts", 0, 0, stts.b));
  Bytes stsc;
  stsc.u32(uint32_t(t.runs.size()));
  for (auto [first, per] : t.runs) stsc.u32(first).u32(per).u32(1);
  stbl.bytes(full_box("stsc", 0, 0, stsc.b));
  Bytes stsz;
  // A non-zero constant size stands for the whole table, so just the count follows it and t.sizes
  // is ignored. A zero there announces one size per sample.
  if (t.constant_size != 0) {
    stsz.u32(t.constant_size).u32(t.count);
  } else {
    stsz.u32(0).u32(uint32_t(t.sizes.size()));
    for (uint32_t s : t.sizes) stsz.u32(s);
  }
  stbl.bytes(full_box("stsz", 0, 0, stsz.b));
  Bytes stco;
  stco.u32(uint32_t(t.chunks.size()));
  for (uint32_t c : t.chunks) stco.u32(c);
  stbl.bytes(full_box("stco", 0, 0, stco.b));

  Bytes mdia;
  mdia.bytes(full_box("hdlr", 0, 0, Bytes{}.u32(0).text(t.handler).u32(0).u32(0).u32(0).u8(0).b));
  if (t.timescale) mdia.bytes(full_box("mdhd", 0, 0, Bytes{}.u32(0).u32(0).u32(*t.timescale).u32(0).u32(0).b));
  mdia.bytes(box("minf", box("stbl", stbl.b)));
  trak.bytes(box("mdia", mdia.b));
  return box("trak", trak.b);
}

// A file of an ftyp, a moov of the tracks and `padding` bytes of media data.
std::vector<uint8_t> movie(const std::vector<Track>& tracks, size_t padding = 1000) {
  // Chunk offsets are written as the test gave them and count from the start of the file, not from
  // the mdat. Offset 100 therefore lands inside the moov, which does no harm where a test compares
  // positions and not media bytes.
  Bytes moov;
  for (const Track& t : tracks) moov.bytes(trak(t));
  Bytes file;
  file.bytes(box("ftyp", Bytes{}.text("avis").u32(0).text("avis").text("msf1").b));
  file.bytes(box("moov", moov.b));
  file.bytes(box("mdat", std::vector<uint8_t>(padding, 0xAB)));
  return file.b;
}

TEST(HeifMovie, SamplesFollowChunksSizesAndRoundedTimes) {
  const auto file = movie({Track{}});
  auto tracks = read_movie_tracks(file);
  ASSERT_TRUE(tracks) << tracks.error().text;
  const MovieTrack& p = tracks->picture;
  EXPECT_EQ(p.codec, MovieTrack::Codec::Av1);
  EXPECT_EQ(p.width, 64u);
  EXPECT_EQ(p.height, 48u);
  // The default track has no colr box, so the range must come back as unset and not as a guessed
  // value.
  EXPECT_EQ(p.color.range, kRangeUnset);
  ASSERT_EQ(p.samples.size(), 5u);
  // Chunk 1 holds three samples from 100, chunk 2 the other two from 400.
  const uint64_t offsets[] = {100, 110, 130, 400, 440};
  const uint32_t durations[] = {33, 34, 33, 33, 34};  // 20/600 s each, the running total rounded
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(p.samples[i].offset, offsets[i]) << i;
    // Sizes follow the stsz table: sample 0 has 10 bytes and sample 4 has 50. The offsets above
    // are the chunk start plus the sizes before it in that chunk, so sample 2 lies at 100 + 10 +
    // 20 = 130.
    EXPECT_EQ(p.samples[i].size, (i + 1) * 10) << i;
    EXPECT_EQ(p.samples[i].duration_ms, durations[i]) << i;
  }
  EXPECT_FALSE(tracks->alpha);
  EXPECT_FALSE(tracks->loop_count);
}

TEST(HeifMovie, LoopCountFromTheEditList) {
  struct Case {
    std::optional<uint32_t> repeat;
    std::optional<uint32_t> duration;
    std::optional<uint32_t> loops;
  };
  // The count is the track duration divided by the segment, rounded up: 9001 / 3000 gives 4 and
  // 9000 / 3000 exactly 3. A zero or absent segment gives no count, which also keeps the division
  // away from zero.
  const Case cases[] = {
      {3000, 9001, 4},
      {3000, 9000, 3},
      {3000, 100, 1},         // less than one segment still plays once
      {3000, 0xFFFFFFFF, {}},  // indefinite in a version-0 header
      {0, 9001, {}},
      {{}, 9001, {}},
  };
  for (const Case& c : cases) {
    Track t;
    t.repeat = c.repeat;
    t.tkhd_duration = c.duration;
    auto tracks = read_movie_tracks(movie({t}));
    ASSERT_TRUE(tracks) << tracks.error().text;
    EXPECT_EQ(tracks->loop_count, c.loops) << c.repeat.value_or(99) << " " << c.duration.value_or(99);
  }
}

TEST(HeifMovie, PictureTrackChoiceAndErrors) {
  Track sound;
  sound.handler = "soun";
  auto r = read_movie_tracks(movie({sound}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ImageMsg::DecodeNoPictureTrack));
  // rfind with start position 0 can match at the front alone, so this checks that the text begins
  // with the prefix.
  EXPECT_EQ(r.error().text.rfind("HEIC: ", 0), 0u);

  // An mp4v picture track is passed over for a later HEVC one.
  Track mp4v;
  mp4v.entry = "mp4v";
  mp4v.codec_box = box("esds", Bytes{}.u32(0).b);
  Track hevc;
  hevc.id = 2;
  hevc.handler = "vide";
  hevc.entry = "hvc1";
  hevc.codec_box = box("hvcC", Bytes{}.u8(1).u8(2).u8(3).b);
  hevc.colour = heif_test::nclx(1, 13, 6, true);
  auto chosen = read_movie_tracks(movie({mp4v, hevc}));
  ASSERT_TRUE(chosen) << chosen.error().text;
  EXPECT_EQ(chosen->picture.codec, MovieTrack::Codec::Hevc);
  // The configuration is the payload of the hvcC box without its 8-byte header.
  EXPECT_EQ(chosen->picture.config, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(chosen->picture.color.matrix, 6);
  EXPECT_EQ(chosen->picture.color.transfer, 13);
  EXPECT_EQ(chosen->picture.color.range, 1);

  Track empty;
  // The stsz decides how many samples there are. The other tables still describe five, yet the
  // track counts as empty.
  empty.sizes.clear();
  auto none = read_movie_tracks(movie({empty}));
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(ImageMsg::DecodePictureTrackHasNoSamples));

  const std::vector<uint8_t> no_moov = box("ftyp", Bytes{}.text("avif").u32(0).b);
  auto missing = read_movie_tracks(no_moov);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(ImageMsg::DecodeMoovBoxMissing));

  // A count larger than its box runs out of data.
  Track lying;
  lying.times = {{5, 20}, {1, 1}};
  auto lying_file = movie({lying});
  // The stts count says 2 entries; make it 200.
  for (size_t i = 0; i + 8 < lying_file.size(); ++i)
    if (std::string(lying_file.begin() + i, lying_file.begin() + i + 4) == "stts") {
      // The big-endian count follows the 4-byte type and 4 bytes of version and flags, so its
      // lowest byte is at i + 11. 200 entries of 8 bytes would need 1,600 bytes where the box
      // holds 16.
      lying_file[i + 11] = 200;
      break;
    }
  auto truncated = read_movie_tracks(lying_file);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().is(ImageMsg::DecodeFileTruncated));
}

TEST(HeifMovie, AlphaTrackOnlyWithSamples) {
  Track alpha;
  alpha.id = 2;
  alpha.handler = "auxv";
  // The reference names track id 1, the default id of the picture track, and that ties the two
  // together.
  alpha.aux_for = {1};
  alpha.chunks = {700};
  alpha.runs = {{1, 5}};
  auto with = read_movie_tracks(movie({Track{}, alpha}));
  ASSERT_TRUE(with) << with.error().text;
  ASSERT_TRUE(with->alpha);
  EXPECT_EQ(with->alpha->samples.size(), 5u);
  // All five samples sit in the one chunk at 700, so the second starts after the first one's 10
  // bytes.
  EXPECT_EQ(with->alpha->samples[1].offset, 710u);

  // The first referring track decides, even without samples.
  Track hollow = alpha;
  hollow.sizes.clear();
  auto without = read_movie_tracks(movie({Track{}, hollow, alpha}));
  ASSERT_TRUE(without) << without.error().text;
  EXPECT_FALSE(without->alpha);
}

TEST(HeifMovie, NoTimescaleAndTimesRunningOut) {
  Track t;
  // Without an mdhd there is no unit for the deltas. The track is still read, with zero durations
  // in place of an error.
  t.timescale.reset();
  auto r = read_movie_tracks(movie({t}));
  ASSERT_TRUE(r) << r.error().text;
  for (const MovieSample& s : r->picture.samples) EXPECT_EQ(s.duration_ms, 0u);

  Track short_times;
  short_times.times = {{0, 99}, {2, 300}};  // an empty entry is skipped; three samples get none
  auto s = read_movie_tracks(movie({short_times}));
  ASSERT_TRUE(s) << s.error().text;
  const uint32_t expected[] = {500, 500, 0, 0, 0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(s->picture.samples[i].duration_ms, expected[i]) << i;
}

TEST(HeifMovie, ConstantSizesAreBoundedByTheFile) {
  Track t;
  // Four billion samples of 100 bytes are claimed for a file of about two million. The reader must
  // stop at what the file could hold, or it would try to build a table of four billion entries.
  t.constant_size = 100;
  t.count = 4'000'000'000u;
  t.runs = {{1, 4'000'000'000u}};
  t.chunks = {0};
  const auto file = movie({t}, 2'000'000);
  auto r = read_movie_tracks(file);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->picture.samples.size(), file.size() / 100);
  // The one chunk starts at 0 and samples lie 100 bytes apart, so sample n - 1 starts at (n - 1) *
  // 100.
  EXPECT_EQ(r->picture.samples.back().offset, (file.size() / 100 - 1) * 100);
}

TEST(HeifMovie, ASamplePastTheEndFailsAlone) {
  Track t;
  t.chunks = {100, 990};  // the last two samples reach past the 1,000-byte data
  const auto file = movie({t}, 100);
  auto r = read_movie_tracks(file);
  // Building the table does not fail on a sample that lies outside the file. The range is checked
  // when movie_sample_bytes is asked for that sample, so the good ones before it stay playable.
  ASSERT_TRUE(r) << r.error().text;
  const auto& samples = r->picture.samples;
  auto first = movie_sample_bytes(samples, 0, file);
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->size(), 10u);
  // The result is a view into the file and not a copy, so the file has to outlive it.
  EXPECT_EQ(first->data(), file.data() + 100);
  auto last = movie_sample_bytes(samples, 4, file);
  ASSERT_FALSE(last);
  EXPECT_TRUE(last.error().is(ImageMsg::DecodeFileTruncated));
}

}  // namespace heif_movie_test
}  // namespace velk::image
