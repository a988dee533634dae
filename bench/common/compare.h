// What the benchmarks that race our code against a command-line tool share:
// a scratch folder whose input files a Debian tool makes, the timed loops
// (a decoder of ours, or the tool's whole process per iteration) and a
// reporter that shows our time over the tool's, on the tool's row and in a
// table at the end. Every time is real (wall) time: register with UseRealTime.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/os.h"

namespace velk::bench {

using Bytes = std::vector<uint8_t>;

// VELK_BENCH_SMOKE=1 (as CTest runs them) asks for small inputs.
inline bool smoke() { return std::getenv("VELK_BENCH_SMOKE") != nullptr; }

// A path or word in single quotes for the shell. Called as bench::quoted:
// a std::string argument would find std::quoted where <iomanip> is in.
inline std::string quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; true when it exits with 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs a shell command the benchmark cannot go on without; ends the process when it fails.
inline void must_run(const std::string& command) {
  if (!run(command)) {
    std::fprintf(stderr, "benchmark: failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A fresh folder for one benchmark's files under the temporary folder
// (velk-<name>-bench-<process id>), removed with its files when it goes.
class Scratch {
 public:
  Scratch() = default;
  explicit Scratch(std::string_view name)
      : dir_(os::temp_dir() + "/velk-" + std::string(name) + "-bench-" + std::to_string(os::process_id())) {
    made_ = run("rm -rf " + bench::quoted(dir_) + " && mkdir -p " + bench::quoted(dir_));
  }
  Scratch(Scratch&& other) noexcept : dir_(std::exchange(other.dir_, {})), made_(std::exchange(other.made_, false)) {}
  Scratch& operator=(Scratch&& other) noexcept {
    if (this != &other) {
      remove();
      dir_ = std::exchange(other.dir_, {});
      made_ = std::exchange(other.made_, false);
    }
    return *this;
  }
  ~Scratch() { remove(); }

  bool ok() const { return made_; }
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view file) const { return dir_ + "/" + std::string(file); }
  // The path of a file in the folder, quoted for the shell.
  std::string arg(std::string_view file) const { return bench::quoted(path(file)); }

  // Runs shell commands inside the folder, their output discarded; true when all succeed.
  bool make(const std::string& commands) const {
    return made_ && run("cd " + bench::quoted(dir_) + " && (" + commands + ") >/dev/null 2>&1");
  }
  // The named files of the folder; nothing when one cannot be read.
  std::optional<std::map<std::string, Bytes>> read(std::span<const std::string> files) const {
    std::map<std::string, Bytes> out;
    for (const std::string& f : files) {
      auto data = os::read_file(path(f));
      if (!data) return std::nullopt;
      out[f] = std::move(*data);
    }
    return out;
  }
  // The file of each case (a struct with a `file`), by file name.
  template <class Case>
  std::optional<std::map<std::string, Bytes>> read_each(std::span<const Case> cases) const {
    std::vector<std::string> files;
    for (const Case& c : cases) files.push_back(c.file);
    return read(files);
  }
  std::optional<Bytes> read(std::string_view file) const {
    auto data = os::read_file(path(file));
    if (!data) return std::nullopt;
    return std::move(*data);
  }

 private:
  void remove() {
    if (!dir_.empty()) run("rm -rf " + bench::quoted(dir_));
    dir_.clear();
    made_ = false;
  }
  std::string dir_;
  bool made_ = false;
};

// The size of the test pictures: 4000 x 3000, 200 x 150 in a smoke run.
struct PictureSize {
  uint32_t width, height;
  std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};
inline PictureSize picture_size() { return smoke() ? PictureSize{200, 150} : PictureSize{4000, 3000}; }

// convert commands that draw the test picture into base.png (a plasma
// enlarged four times, 8-bit RGB) and, with a left-to-right gradient as its
// alpha, into rgba.png (8-bit RGBA).
inline std::string picture_commands(PictureSize size = picture_size()) {
  const std::string s = size.text();
  const std::string seed = std::to_string(size.width / 4) + "x" + std::to_string((size.height + 3) / 4);
  return "convert -seed 5 -size " + seed + " plasma: -resize " + s + "! -depth 8 PNG24:base.png && convert -size " + s +
         " gradient:white-black -rotate 90 -resize " + s +
         "! alpha.png && convert base.png alpha.png -alpha off -compose CopyOpacity -composite -depth 8 "
         "PNG32:rgba.png";
}

// Pages of a comic book that compress to about half (runs of text between
// random bytes), written as p000.png, p001.png, ... into `folder`.
inline bool write_pages(const std::string& folder, int pages, size_t page_size) {
  for (int n = 0; n < pages; ++n) {
    Bytes page(page_size);
    uint32_t x = uint32_t(n) * 2654435761u + 1;
    for (size_t i = 0; i < page_size; ++i) {
      x = x * 1103515245u + 12345u;
      page[i] = (i / 64) % 2 ? uint8_t(x >> 16) : uint8_t("comic page "[i % 11]);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/p%03d.png", n);
    if (!os::write_file_atomic(folder + name, page)) return false;
  }
  return true;
}

// The folder "book" in `dir` with `pages` pages of 2 MB (write_pages), 4 of
// 500 kB in a smoke run; their total size. Ends the process when they
// cannot be written.
inline uint64_t make_book(const Scratch& dir, int pages) {
  if (smoke()) pages = 4;
  const size_t page_size = smoke() ? 500'000 : 2'000'000;
  must_run("mkdir -p " + dir.arg("book"));
  if (!write_pages(dir.path("book"), pages, page_size)) {
    std::fprintf(stderr, "benchmark: cannot write the pages in %s\n", dir.dir().c_str());
    std::exit(1);
  }
  return uint64_t(pages) * page_size;
}

// A scratch folder and the files that a tool made in it, read into memory.
struct MadeFiles {
  Scratch dir;
  std::map<std::string, Bytes> files;
  bool ok = false;
};

// Runs `commands` in a fresh folder `name` (see Scratch) and reads the file of
// each case (a struct with a `file`); not ok when a command or a read fails.
template <class Case>
MadeFiles make_files(std::string_view name, const std::string& commands, std::span<const Case> cases) {
  MadeFiles out{Scratch(name)};
  if (!out.dir.make(commands)) return out;
  auto files = out.dir.read_each(cases);
  if (!files) return out;
  out.files = std::move(*files);
  out.ok = true;
  return out;
}

// Times one of our decoders: `decode()` returns a Result of a picture with
// RGBA `pixels`; its error stops the benchmark. Counts megapixels per second.
template <class Decode>
void decode_loop(benchmark::State& state, Decode&& decode) {
  size_t pixels = 0;
  for (auto _ : state) {
    auto img = decode();
    if (!img) return state.SkipWithError(img.error().text.c_str());
    pixels = img->pixels.size() / 4;
    benchmark::DoNotOptimize(img->pixels.data());
  }
  state.counters["Mpix/s"] =
      benchmark::Counter(double(pixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Times a tool's whole process, once per iteration, its output discarded;
// a run that fails stops the benchmark with `tool` failed.
inline void command_loop(benchmark::State& state, const std::string& command, std::string_view tool) {
  const std::string line = command + " >/dev/null 2>&1";
  for (auto _ : state)
    if (!run(line)) return state.SkipWithError((std::string(tool) + " failed").c_str());
}

// Two benchmarks to set side by side, by their names (without "/real_time").
struct Pair {
  std::string ours, theirs;
};

// The console table, with each tool row labelled by our time over the tool's
// (below 1: ours is faster), then a table of every pair that ran on both sides.
class CompareReporter : public benchmark::ConsoleReporter {
 public:
  explicit CompareReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown = runs;
    for (Run& r : shown) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = plain_name(r);
      seconds_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      for (const Pair& p : pairs_) {
        if (p.theirs != name) continue;
        if (const auto ratio = this->ratio(p)) {
          char text[64];
          std::snprintf(text, sizeof text, "%s%.3g", r.report_label.empty() ? "ours/tool " : ", ", *ratio);
          r.report_label += text;
        }
      }
    }
    ConsoleReporter::ReportRuns(shown);
  }

  std::optional<double> seconds(const std::string& name) const {
    const auto it = seconds_.find(name);
    if (it == seconds_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<double> ratio(const Pair& p) const {
    const auto a = seconds(p.ours), b = seconds(p.theirs);
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
  }

  void print_table() const {
    size_t width = 4;
    for (const Pair& p : pairs_) width = std::max({width, p.ours.size(), p.theirs.size()});
    const int w = int(width);
    std::printf("\n%-*s %11s  %-*s %11s %10s\n", w, "ours", "time", w, "tool", "time", "ours/tool");
    for (const Pair& p : pairs_) {
      const auto ratio = this->ratio(p);
      if (!ratio) continue;
      std::printf("%-*s %11s  %-*s %11s %10.3g\n", w, p.ours.c_str(), shown_time(*seconds(p.ours)).c_str(), w,
                  p.theirs.c_str(), shown_time(*seconds(p.theirs)).c_str(), *ratio);
    }
  }

 private:
  static std::string plain_name(const Run& r) {
    std::string name = r.benchmark_name();
    if (const size_t at = name.find("/real_time"); at != std::string::npos) name.resize(at);
    return name;
  }
  static std::string shown_time(double s) {
    char text[32];
    if (s >= 1)
      std::snprintf(text, sizeof text, "%.2f s", s);
    else if (s >= 1e-3)
      std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
    else
      std::snprintf(text, sizeof text, "%.1f us", s * 1e6);
    return text;
  }

  std::vector<Pair> pairs_;
  std::map<std::string, double> seconds_;
};

// main() of a comparing benchmark: runs the benchmarks the command line
// picks and prints the table of `pairs`.
inline int run_compared(int argc, char** argv, std::vector<Pair> pairs) {
  benchmark::Initialize(&argc, argv);
  CompareReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table();
  benchmark::Shutdown();
  return 0;
}

// Registers "<ours>/<name>" and "<theirs>/<name>" for each case (a struct
// with a `name`), in milliseconds of real time, and returns them as pairs.
template <class Case>
std::vector<Pair> register_pairs(std::span<const Case> cases, const std::string& ours,
                                 void (*ours_fn)(benchmark::State&, const Case*), const std::string& theirs,
                                 void (*theirs_fn)(benchmark::State&, const Case*)) {
  std::vector<Pair> out;
  for (const Case& c : cases) {
    out.push_back({ours + "/" + c.name, theirs + "/" + c.name});
    benchmark::RegisterBenchmark(out.back().ours.c_str(), ours_fn, &c)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(out.back().theirs.c_str(), theirs_fn, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return out;
}

}  // namespace velk::bench
