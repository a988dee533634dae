// The start-up timeline: named millisecond marks from an origin (the
// process's creation time as a FILETIME count), written to the --bench-out
// file as "name<TAB>ms.mmm<LF>" lines. Marks are appended on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

struct TimelineMark {
  std::string name;
  double ms = 0;
};

struct StartupTimeline {
  std::vector<TimelineMark> marks;
  uint64_t origin = 0;  // 100-ns units since 1601
};

// What the viewer is handed for a --bench-out run.
struct BenchRecord {
  StartupTimeline timeline;
  std::string path;
};

// (now - origin) / 10,000, the difference taken as an unsigned number.
double timeline_ms(uint64_t origin, uint64_t now);
void record_timeline_mark(StartupTimeline& timeline, std::string_view name);
// A mark whose value was measured elsewhere (a worker's own clock reading).
void add_timeline_mark(StartupTimeline& timeline, std::string_view name, double ms);

std::string bench_results_text(const StartupTimeline& timeline);
// The whole bench file, created or truncated. The path is named by another
// process's command line: only an absolute path naming a regular file or
// nothing is written; a folder, a device or a relative path is refused.
Result<void, os::OsError> write_bench_results(const BenchRecord& record);
// As above; a failure is logged as a warning (app) with the path and the
// error, and the run goes on.
void write_bench_results_logged(const BenchRecord& record);

// The variable that makes a running viewer take the bench file path of a
// hand-off; without it any program of the session could have the viewer
// write where it names.
inline constexpr std::string_view kHandoffBenchVariable = "VELKVIEW_BENCH";
bool handoff_bench_honoured();
// A hand-off's bench file: an absolute path, created as a new file only
// (anything already there, a link included, is refused and left as it is).
Result<void, os::OsError> write_handoff_bench_results(const BenchRecord& record);

}  // namespace velk::app
