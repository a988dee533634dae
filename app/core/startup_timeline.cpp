/*
 * Collects named time marks and turns them into tab-separated lines, one per mark in the order
 * added, which are then written to the file that the record names.
 */
#include "app/core/startup_timeline.h"

#include <fmt/format.h>

namespace velk::app {

// A difference of 25,000 gives 2.5 ms. The subtraction is unsigned, so `now` must not be earlier
// than `origin`, or the result wraps to a huge value.
double timeline_ms(uint64_t origin, uint64_t now) { return double(now - origin) / 10'000.0; }

void record_timeline_mark(StartupTimeline& timeline, std::string_view name) {
  add_timeline_mark(timeline, name, timeline_ms(timeline.origin, os::precise_file_time()));
}

void add_timeline_mark(StartupTimeline& timeline, std::string_view name, double ms) {
  timeline.marks.push_back(TimelineMark{std::string(name), ms});
}

std::string bench_results_text(const StartupTimeline& timeline) {
  std::string text;
  for (const TimelineMark& m : timeline.marks) text += fmt::format("{}\t{:.3f}\n", m.name, m.ms);
  return text;
}

Result<void, os::OsError> write_bench_results(const BenchRecord& record) {
  const std::string text = bench_results_text(record.timeline);
  return os::write_file(record.path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace velk::app
