/*
 * Rebuilds an executable from the four streams BCJ2 split it into and compares the result with the
 * unsplit file. bcj2_streams digs those streams out of a 7z folder, and decode wraps each in a
 * PieceSource and drains a Bcj2Decoder through read_all. The decoder is told its output size by
 * the caller, so the tests vary that size as well as the read sizes, and they shorten or damage
 * single streams to see how decoding ends.
 */
#include <gtest/gtest.h>

#include "archive/codec/bcj2.h"
#include "codec_test_util.h"

namespace velk::archive {
namespace codec_bcj2_test {

using namespace codec_test;
using codec_test::Bytes;

// The four BCJ2 inputs (main, call, jump, selector) of bcj2.7z, each stored raw.
std::vector<Bytes> bcj2_streams() {
  auto folder = read_7z_folder(read_fixture("bcj2.7z"));
  EXPECT_TRUE(folder.has_value());
  if (!folder) return {};
  const Bytes bcj2_id = {0x03, 0x03, 0x01, 0x1B};
  uint64_t first_input = 0;
  size_t b = 0;
  // Folder inputs are numbered through all coders in order, so the inputs of the coders before
  // BCJ2 add up to the index of its first one. With two one-input coders ahead of it, its inputs
  // would be 2 to 5.
  for (; b < folder->coders.size() && folder->coders[b].id != bcj2_id; ++b) first_input += folder->coders[b].inputs;
  EXPECT_LT(b, folder->coders.size());
  if (b == folder->coders.size() || folder->coders[b].inputs != 4) return {};
  auto pack_stream_of_input = [&](uint64_t input) -> const Bytes* {
    for (size_t p = 0; p < folder->packed_input.size(); ++p)
      if (folder->packed_input[p] == input) return &folder->packed[p];
    return nullptr;
  };
  std::vector<Bytes> streams;
  for (uint64_t k = 0; k < 4; ++k) {
    uint64_t input = first_input + k;
    for (auto [in, out] : folder->binds) {
      if (in != input) continue;
      // The Copy coder whose output feeds this input: follow it to its own input.
      uint64_t outs = 0, ins = 0;
      // `out` counts outputs over the whole folder. The coder owning it is the first whose running
      // total passes it, and by then `ins` is the index of that coder's first input.
      for (const auto& c : folder->coders) {
        if (out < outs + c.outputs) {
          EXPECT_EQ(c.id, Bytes{0x00});
          input = ins;
          break;
        }
        outs += c.outputs;
        ins += c.inputs;
      }
    }
    const Bytes* s = pack_stream_of_input(input);
    EXPECT_NE(s, nullptr);
    // An input without a pack stream still takes a slot, so positions keep matching main, call,
    // jump, selector.
    streams.push_back(s ? *s : Bytes{});
  }
  return streams;
}

Result<Bytes, CodecError> decode(const std::vector<Bytes>& s, uint64_t size, size_t step = 1 << 20,
                                 size_t chunk = 65536) {
  PieceSource main(s[0], step), call(s[1], step), jump(s[2], step), rc(s[3], step);
  Bcj2Decoder d(main, call, jump, rc, size);
  return read_all(d, chunk);
}

TEST(CodecBcj2, RestoresAnExecutable) {
  const auto streams = bcj2_streams();
  ASSERT_EQ(streams.size(), 4u);
  const Bytes original = read_fixture("program.exe");
  // The encoder did convert calls and jumps: main is shorter by four bytes a target.
  EXPECT_FALSE(streams[1].empty());
  EXPECT_FALSE(streams[2].empty());
  EXPECT_EQ(streams[0].size() + streams[1].size() + streams[2].size(), original.size());
  // With a step of 3 or 1, a four-byte target has to be put together from several source reads.
  for (auto [step, chunk] : {std::pair<size_t, size_t>{1 << 20, 65536}, {3, 5}, {1, 4093}}) {
    auto out = decode(streams, original.size(), step, chunk);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_TRUE(*out == original) << "step " << step << ", chunk " << chunk;
  }
}

TEST(CodecBcj2, StopsAtTheGivenSize) {
  const auto streams = bcj2_streams();
  ASSERT_EQ(streams.size(), 4u);
  const Bytes original = read_fixture("program.exe");
  // Size 0 must give success with no bytes, not an error, although all four inputs are full.
  for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(4097), uint64_t(original.size() / 2)}) {
    auto out = decode(streams, size);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_TRUE(std::equal(out->begin(), out->end(), original.begin()));
    EXPECT_EQ(out->size(), size);
  }
}

TEST(CodecBcj2, ShortInputsFail) {
  const auto streams = bcj2_streams();
  ASSERT_EQ(streams.size(), 4u);
  const uint64_t size = read_fixture("program.exe").size();
  for (size_t which = 0; which < 4; ++which) {
    // The selector's last bytes are the coder's flush, not all of them read.
    const size_t last = which == 3 ? streams[which].size() / 2 : streams[which].size() - 1;
    for (size_t keep : {size_t(0), size_t(3), streams[which].size() / 2, last}) {
      auto cut = streams;
      cut[which].resize(std::min(keep, cut[which].size()));
      auto out = decode(cut, size);
      ASSERT_FALSE(out.ok()) << "stream " << which << " cut to " << keep;
      EXPECT_EQ(out.error().text, "BCJ2 input ends early");
    }
  }
}

TEST(CodecBcj2, DamagedSelectorNeverRunsPastTheSize) {
  const auto streams = bcj2_streams();
  ASSERT_EQ(streams.size(), 4u);
  const uint64_t size = read_fixture("program.exe").size();
  for (const Bytes& bad : damaged_copies(streams[3])) {
    auto damaged = streams;
    damaged[3] = bad;
    auto out = decode(damaged, size);
    // A changed selector can still decode to wrong bytes, so success and failure are both
    // accepted; a success must only have the exact size.
    if (out.ok()) {
      EXPECT_EQ(out->size(), size);
    }
  }
}

}  // namespace codec_bcj2_test
}  // namespace velk::archive
