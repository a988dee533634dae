// The caller's cost of one log record (formatting, standard error, the
// console ring and the hand-over to the writer thread, which drains beside
// it), next to appending the same line synchronously: opening, appending to
// and closing velkview.log on the calling thread. Standard error goes to
// /dev/null; the writer is stopped (every line written) at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/core/base/log_file.h"
#include "kit/core/os.h"

namespace {

using namespace velk::app;

const std::string& log_path() {
  static const std::string path = [] {
    const std::string dir = velk::os::temp_dir() + "/velk-log-bench-" + std::to_string(velk::os::process_id());
    (void)velk::os::create_folders(dir);
    return dir + "/velkview.log";
  }();
  return path;
}

constexpr std::string_view kText = "Couldn't open C:\\Books\\volume 12.cbz: the archive's central directory is damaged";

void BM_log_event_caller(benchmark::State& state) {
  std::freopen("/dev/null", "w", stderr);
  set_log_file_path(log_path());
  const LogLine line{LogLevel::Warning, LogCategory::Book, std::string(kText)};
  for (auto _ : state) write_log_record(line);
  stop_log_writer();  // after the timed loop
}
BENCHMARK(BM_log_event_caller)->UseRealTime();

void BM_synchronous_append(benchmark::State& state) {
  const std::string line = format_log_line(LogLevel::Warning, LogCategory::Book, kText);
  for (auto _ : state) open_log_file(log_path(), line);
}
BENCHMARK(BM_synchronous_append)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::string& path = log_path();
  (void)velk::os::remove_file(path);
  (void)velk::os::remove_file(path.substr(0, path.rfind('/')) + "/velkview.1.log");
  std::remove(path.substr(0, path.rfind('/')).c_str());
  return 0;
}
