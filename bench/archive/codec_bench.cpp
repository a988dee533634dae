// Decoding speed of the archive codecs that no system library offers, each
// next to `7z x -so` of the same archive (the tool a user would otherwise
// run; its time includes starting the process and reading the archive).
// The archives are made here with 7z from a few MiB of text with long-range
// repeats; VELK_BENCH_SMOKE=1 makes them small. The table at the end gives
// our time over 7z's.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/codec/deflate64.h"
#include "archive/codec/ppmd7.h"
#include "archive/codec/ppmd8.h"
#include "bench/common/compare.h"
#include "kit/core/byte_reader.h"

namespace {

using velk::bench::Bytes;

// Times three decoders on raw streams cut out of archives that 7z makes from one generated text.
// The first call of inputs() writes the text, runs 7z, extracts the streams and keeps the result
// in a static that the benchmarks share; `ok` stays false if a step fails, and they then skip.
// They call inputs() before their timing loops, so the preparation is not measured. Each decoder
// round builds a fresh source and decoder and drains it to the length of the text, while BM_7z
// runs the tool on the archives left in the scratch directory.
struct Inputs {
  velk::bench::Scratch dir;
  bool ok = false;
  size_t size = 0;
  Bytes deflate64, ppmd8, ppmd7;  // raw streams
};

// Text of a small vocabulary with numbers, as in a listing or a script; every
// fourth 40 KiB block repeats an earlier one with changes, for matches past 32 KiB.
Bytes sample_text(size_t size) {
  static const char* words[] = {"page",  "panel",  "frame", "ink",    "tone",   "speech", "bubble", "gutter",
                                "spread", "cover", "chapter", "volume", "the",  "a",      "of",     "and",
                                "night", "city",   "rain",  "door",   "said",   "looked", "back",   "never",
                                "she",   "he",     "they",  "was",    "into",   "light",  "dark",   "again"};
  // A fixed seed gives the same text on each run, so results of different runs stay comparable.
  uint32_t seed = 12345;
  // The comma operator steps the generator first and then yields its upper 16 bits; the low bits
  // of such a generator repeat with short periods.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  Bytes out;
  while (out.size() < size) {
    const size_t block = out.size() / 40960;
    if (block % 4 == 3) {
      // Cannot wrap below zero: a block number of 3 or more means at least 122880 bytes are there.
      // With 122885 bytes, after a word ran over the block's end, the copy starts at offset 5.
      const size_t from = out.size() - 3 * 40960;
      // A '#' at every 997th byte breaks the copy into runs of 996 equal bytes, so it is not one
      // single match.
      for (size_t i = 0; i < 40960; ++i) out.push_back(i % 997 == 0 ? uint8_t('#') : out[from + i]);
      continue;
    }
    std::string w = words[next() % 32];
    if (next() % 8 == 0) w += std::to_string(next() % 1000);
    w += next() % 12 == 0 ? ".\n" : " ";
    out.insert(out.end(), w.begin(), w.end());
  }
  // The last piece may run past the wanted size; callers compare decoded lengths with exactly this
  // size.
  out.resize(size);
  return out;
}

// Cuts the packed data of the first entry out of a zip by walking its local header: the packed
// size is at offset 18, the name and extra lengths at 26, the data after both. It relies on the
// size standing in that header; a zero there gives an empty stream, which inputs() rejects.
Bytes zip_stream(const Bytes& zip) {
  velk::ByteReader r(zip);
  if (r.u32le() != 0x04034B50) return {};
  r.skip(14);
  const uint32_t packed = r.u32le();
  r.skip(4);
  const uint16_t n = r.u16le(), e = r.u16le();
  r.skip(size_t(n) + e);
  auto data = r.take(packed);
  return data ? Bytes(data->begin(), data->end()) : Bytes{};
}

// The 64-bit value at offset 12 counts from the end of the 32-byte start header to the closing
// header. A value of 1000 thus selects bytes 32 to 1031. This is the bare PPMd stream only because
// inputs() turns header compression off; a packed header would otherwise lie in that range too.
Bytes seven_zip_stream(const Bytes& file) {
  const uint64_t next = velk::load_u32le(file, 12) | uint64_t(velk::load_u32le(file, 16)) << 32;
  if (file.size() < 32 || next > file.size() - 32) return {};
  return Bytes(file.begin() + 32, file.begin() + 32 + long(next));
}

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs x{velk::bench::Scratch("codec")};
    x.size = velk::bench::smoke() ? (size_t(256) << 10) : (size_t(4) << 20);
    const Bytes text = sample_text(x.size);
    if (!x.dir.ok() || !velk::os::write_file_atomic(x.dir.path("text.txt"), text)) return x;
    // The order and memory given for ppmd7.7z must match the constants in BM_Ppmd7, which does not
    // read them from the archive.
    if (!x.dir.make("7z a -tzip -mm=Deflate64 d64.zip text.txt && 7z a -tzip -mm=PPMd:o=6:mem=16m ppmd8.zip text.txt"
                    " && 7z a -t7z -m0=PPMd:o=6:mem=16m -mhc=off -ms=off ppmd7.7z text.txt"
                    " && printf x >one.txt && 7z a -tzip -mm=Copy one.zip one.txt"))
      return x;
    auto d64 = x.dir.read("d64.zip");
    auto p8 = x.dir.read("ppmd8.zip");
    auto p7 = x.dir.read("ppmd7.7z");
    if (!d64 || !p8 || !p7) return x;
    x.deflate64 = zip_stream(*d64);
    x.ppmd8 = zip_stream(*p8);
    x.ppmd7 = seven_zip_stream(*p7);
    // The PPMd zip stream begins with two parameter bytes, so it needs more than those to hold any
    // data.
    x.ok = !x.deflate64.empty() && x.ppmd8.size() > 2 && !x.ppmd7.empty();
    return x;
  }();
  return in;
}

// Reads until `limit` bytes are out, the decoder fails or it gives nothing more. Failure shows
// only as a short count, so callers must compare the result with the expected size. No read asks
// for more than what is left of the limit.
template <class Decoder>
size_t drain(Decoder& d, size_t limit) {
  static Bytes buf(1 << 16);
  size_t total = 0;
  while (total < limit) {
    auto n = d.read(std::span(buf).first(std::min(buf.size(), limit - total)));
    if (!n || *n == 0) break;
    total += *n;
  }
  return total;
}

void finish(benchmark::State& state, size_t size) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Deflate64(benchmark::State& state) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("7z could not make the archives");
  for (auto _ : state) {
    velk::archive::SpanSource src(in.deflate64);
    velk::archive::Deflate64Decoder d(src);
    if (drain(d, in.size) != in.size) return state.SkipWithError("decoding failed");
  }
  finish(state, in.size);
}
BENCHMARK(BM_Deflate64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ppmd8(benchmark::State& state) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("7z could not make the archives");
  // The parameters are a little-endian 16-bit word: bytes F5 00 give 0x00F5. The decoder's own
  // input starts after them, hence the subspan(2) below.
  auto params = velk::archive::zip_ppmd_params(uint16_t(in.ppmd8[0] | in.ppmd8[1] << 8));
  if (!params) return state.SkipWithError("bad PPMd header");
  for (auto _ : state) {
    velk::archive::SpanSource src(std::span(in.ppmd8).subspan(2));
    auto d = velk::archive::Ppmd8Decoder::create(src, *params);
    if (!d || drain(**d, in.size) != in.size) return state.SkipWithError("decoding failed");
  }
  finish(state, in.size);
}
BENCHMARK(BM_Ppmd8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Ppmd7(benchmark::State& state) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("7z could not make the archives");
  for (auto _ : state) {
    velk::archive::SpanSource src(in.ppmd7);
    // Order 6 and 16 MiB, as in the 7z command; a different model would decode the stream to other
    // bytes.
    auto d = velk::archive::Ppmd7Decoder::create(src, 6, 16 << 20);
    if (!d || drain(**d, in.size) != in.size) return state.SkipWithError("decoding failed");
  }
  finish(state, in.size);
}
BENCHMARK(BM_Ppmd7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_7z(benchmark::State& state, const char* archive) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("7z could not make the archives");
  velk::bench::command_loop(state, "7z x -so " + in.dir.arg(archive), "7z x");
  finish(state, in.size);
}
BENCHMARK_CAPTURE(BM_7z, deflate64_zip, "d64.zip")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_7z, ppmd8_zip, "ppmd8.zip")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_7z, ppmd7_7z, "ppmd7.7z")->Unit(benchmark::kMillisecond)->UseRealTime();
// What starting 7z costs: one stored byte.
BENCHMARK_CAPTURE(BM_7z, startup_one_byte, "one.zip")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Each pair names our benchmark first and the tool's second, by registered name: a captured case
  // is function/case. Renaming a benchmark means changing it here too.
  return velk::bench::run_compared(
      argc, argv,
      {{"BM_Deflate64", "BM_7z/deflate64_zip"}, {"BM_Ppmd8", "BM_7z/ppmd8_zip"}, {"BM_Ppmd7", "BM_7z/ppmd7_7z"}});
}
