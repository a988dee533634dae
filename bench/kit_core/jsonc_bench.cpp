// Reading a 1 MiB configuration text (settings, key bindings, history-like
// records, a nested layout) into a document, beside nlohmann::json reading
// the same text into its own tree. Plain JSON, so that both read it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kit/core/jsonc.h"

namespace {

// Only the presence of VELK_BENCH_SMOKE counts, so even an empty value selects the 16 KiB text
// instead of 1 MiB.
size_t target_size() { return std::getenv("VELK_BENCH_SMOKE") ? size_t{16} << 10 : size_t{1} << 20; }

// Grows the text up to the wanted size without passing it. The loop stops once fewer than 400
// bytes remain, which is more than one record and the closing lines take, so the result ends a
// little below the size.
std::string config_text(size_t size) {
  static const char* const kCommands[] = {"Next", "Prev", "NextBook", "PrevBook", "ZoomIn", "ZoomOut",
                                          "FitWidth", "RotateLeft", "CopyToFavorites2", "ToggleFullScreen"};
  static const char* const kChords[] = {"PageDown", "Ctrl+Shift+S", "Alt+\xE2\x86\x92", "Num +", "F11", "Ctrl+K, Ctrl+S"};
  std::string s = "{\n    \"language\": \"ko\",\n    \"cache\": 1073741824,\n    \"keep_awake\": true,\n"
                  "    \"favorites_dir\": \"C:\\\\Users\\\\reader\\\\Pictures\\\\\xEB\xA7\x8C\xED\x99\x94\",\n";
  s += "    \"keys\": {\n";
  // The number appended to the command keeps the 40 keys distinct although there are ten names: i
  // = 4 gives "ZoomIn4" and i = 14 "ZoomIn14". The two chords are three places apart in a table of
  // six, so they always differ: i = 4 binds "F11" and "Ctrl+Shift+S".
  for (int i = 0; i < 40; ++i) {
    s += fmt::format("        \"{}{}\": [\n            {{\"key\": \"{}\", \"when\": \"viewer\"}},\n            \"{}\"\n        ],\n",
                     kCommands[i % 10], i, kChords[i % 6], kChords[(i + 3) % 6]);
  }
  // Each entry of the loop ends in a comma, so this fixed one without a comma has to close the
  // object.
  s += "        \"Quit\": [\"Esc\"]\n    },\n    \"history\": [\n";
  uint32_t seed = 12345;
  for (int i = 0; s.size() + 400 < size; ++i) {
    // Unsigned arithmetic wraps at 32 bits, and the seed is fixed, so every run parses the same
    // text.
    seed = seed * 1664525u + 1013904223u;
    // Doubled braces are how fmt writes a literal one. The page stays below 300 and the page count
    // starts at 300; zoom runs from 0.250 to 4.246.
    s += fmt::format(
        "        {{\"path\": \"D:\\\\Comics\\\\\xEB\xB2\xA8\xED\x81\xAC\xEB\xB7\xB0 {:05}\\\\chapter_{:03}.cbz\", \"page\": {}, "
        "\"pages\": {}, \"zoom\": {:.3f}, \"opened\": {}, \"spread\": {}, \"layout\": {{\"x\": {}, \"y\": -{}, "
        "\"dock\": [\"info\", \"files\"]}}}},\n",
        i, seed % 200, seed % 300, 300 + seed % 50, 0.25 + (seed % 1000) / 250.0, 1700000000000ull + seed,
        seed & 1 ? "true" : "false", seed % 1920, seed % 1080);
  }
  // The null takes the place after the last record's comma, as plain JSON allows no trailing
  // comma.
  s += "        null\n    ]\n}\n";
  return s;
}

const std::string& text() {
  static const std::string t = config_text(target_size());
  return t;
}

void BM_JsoncParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    // The document is local to the pass, so its destruction is timed along with the parse.
    auto doc = velk::kit::jsonc_parse(t);
    if (!doc) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_JsoncParse)->Unit(benchmark::kMillisecond);

void BM_JsoncParseAndCopyValues(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto doc = velk::kit::jsonc_parse(t);
    if (!doc) state.SkipWithError("parse failed");
    // Times the parse as well, so the copy's share is the difference from BM_JsoncParse.
    benchmark::DoNotOptimize(velk::kit::clone_json_value(*doc->root));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_JsoncParseAndCopyValues)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(t));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// Keeps the members in the order of the text, as a document does.
void BM_NlohmannOrderedParse(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::ordered_json::parse(t));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannOrderedParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
