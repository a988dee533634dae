// Reading RAR archives through the RAR reader (the libarchive layer where
// the UnRAR library is not installed) against bsdtar on the same files, in
// one run: a large stored file and a compressed executable with filters,
// every entry read. The ratios are printed at the end: our time over
// bsdtar's.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <string>
#include <vector>

#include "archive/open.h"
#include "bench/common/archive_read.h"
#include "bench/common/compare.h"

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

void BM_Read_Velk(benchmark::State& state, const Case* c) {
  if (kData.empty()) {
    state.SkipWithError("no RAR test data");
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    auto a = open_archive_file(path_of(*c), {});
    if (!a) {
      state.SkipWithError(a.error().message().c_str());
      return;
    }
    std::vector<uint8_t> buf(1 << 16);
    total = 0;
    auto r = a->backend->read_entries(
        a->entries, [](uint64_t) { return true; },
        [&](uint64_t, std::unique_ptr<ReadStream> data) -> velk::Result<void, ArchiveError> {
          auto got = velk::bench::read_to_end(*data, buf);
          if (!got) return velk::Err(std::move(got).error());
          total += *got;
          return {};
        });
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * total));
}

void BM_Read_Bsdtar(benchmark::State& state, const Case* c) {
  if (kData.empty()) {
    state.SkipWithError("no RAR test data");
    return;
  }
  velk::bench::command_loop(state, "bsdtar -xOf " + velk::bench::quoted(path_of(*c)), "bsdtar");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv,
      velk::bench::register_pairs<Case>(kCases, "BM_Read_Velk", BM_Read_Velk, "BM_Read_Bsdtar", BM_Read_Bsdtar));
}
