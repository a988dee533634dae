// Reading RAR archives through the RAR reader (the libarchive layer where
// the UnRAR library is not installed) against bsdtar on the same files, in
// one run: a large stored file and a compressed executable with filters,
// every entry read. The ratios are printed at the end: our time over
// bsdtar's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "archive/open.h"

namespace {

using namespace velk::archive;

const std::string kData = VELK_RAR_TESTDATA;

struct Case {
  const char* name;
  const char* file;
};
const Case kCases[] = {{"Stored", "test_read_format_rar_binary_data.rar"},
                       {"Filters", "test_read_format_rar_filter.rar"},
                       {"Rar5Solid", "test_read_format_rar5_solid.rar"}};

std::string path_of(const Case& c) { return kData + "/" + c.file; }

void BM_Read_Velk(benchmark::State& state, Case c) {
  if (kData.empty()) {
    state.SkipWithError("no RAR test data");
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    auto a = open_archive_file(path_of(c), {});
    if (!a) {
      state.SkipWithError(a.error().message().c_str());
      return;
    }
    std::vector<uint8_t> buf(1 << 16);
    total = 0;
    auto r = a->backend->read_entries(
        a->entries, [](uint64_t) { return true; },
        [&](uint64_t, std::unique_ptr<ReadStream> data) -> velk::Result<void, ArchiveError> {
          for (;;) {
            auto got = data->read(buf);
            if (!got) return velk::Err(error_from_io(std::move(got).error()));
            if (*got == 0) return {};
            total += *got;
          }
        });
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
}

void BM_Read_Bsdtar(benchmark::State& state, Case c) {
  if (kData.empty()) {
    state.SkipWithError("no RAR test data");
    return;
  }
  const std::string line = fmt::format("bsdtar -xOf '{}' >/dev/null", path_of(c));
  for (auto _ : state)
    if (std::system(line.c_str()) != 0) {
      state.SkipWithError("bsdtar failed");
      return;
    }
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred) {
        std::string name = r.benchmark_name();
        if (const size_t at = name.find("/real_time"); at != std::string::npos) name.resize(at);
        times[name] = r.GetAdjustedRealTime();
      }
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_Read_Velk/") + c.name).c_str(), BM_Read_Velk, c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_Read_Bsdtar/") + c.name).c_str(), BM_Read_Bsdtar, c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Case& c : kCases) {
    const auto a = reporter.times.find(std::string("BM_Read_Velk/") + c.name);
    const auto b = reporter.times.find(std::string("BM_Read_Bsdtar/") + c.name);
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
      fmt::print("ratio BM_Read_Velk/{0} / BM_Read_Bsdtar/{0}: {1:.3f}\n", c.name, a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
