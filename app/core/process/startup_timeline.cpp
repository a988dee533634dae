/*
 * Collects start-up marks and writes them out as text. Each mark is appended in call order,
 * bench_results_text turns the list into lines, and the two writers put those in a file under
 * different rules: one may overwrite a regular file, the other creates a new one.
 */
#include "app/core/process/startup_timeline.h"

#include <fmt/format.h>

#include "app/core/base/app_log.h"

namespace velk::app {

// 25,000 units give 2.5 ms. A reading before the origin wraps to a huge value instead of going
// negative.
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

namespace {

bool is_absolute_path(std::string_view path) {
  if (path.starts_with('/')) return !path.starts_with("//./") && !path.starts_with("//?/");
  // Setting bit 0x20 folds the drive letter to lower case. A slash must follow the colon: "C:" and
  // "C:x" are relative to a drive's current folder and are refused.
  if (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':')
    return path[2] == '\\' || path[2] == '/';
  // A share; the device namespaces are not files.
  return path.starts_with("\\\\") && !path.starts_with("\\\\.\\") && !path.starts_with("\\\\?\\");
}

std::optional<std::string> bench_path_refusal(std::string_view path) {
  if (!is_absolute_path(path)) return "not an absolute path";
  // A path where nothing exists passes, since the write creates the file.
  if (os::file_exists(path) && !os::is_regular_file(path)) return "not a regular file";
  return std::nullopt;
}

}  // namespace

Result<void, os::OsError> write_bench_results(const BenchRecord& record) {
  if (const auto refusal = bench_path_refusal(record.path))
    return Err(os::OsError{os::OsError::Kind::Other, 0, fmt::format("{}: {}", record.path, *refusal)});
  const std::string text = bench_results_text(record.timeline);
  return os::write_file(record.path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Being set is what counts; the value isn't looked at.
bool handoff_bench_honoured() { return os::environment_variable(kHandoffBenchVariable).has_value(); }

Result<void, os::OsError> write_handoff_bench_results(const BenchRecord& record) {
  if (!is_absolute_path(record.path))
    return Err(os::OsError{os::OsError::Kind::Other, 0, fmt::format("{}: not an absolute path", record.path)});
  const std::string text = bench_results_text(record.timeline);
  // What already exists at the path is left to this call to refuse, with no separate check before
  // it.
  return os::write_private_file(record.path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void write_bench_results_logged(const BenchRecord& record) {
  const auto written = write_bench_results(record);
  if (!written)
    log_event(LogLevel::Warning, LogCategory::App,
              fmt::format("Couldn't write the bench file {}: {}", record.path, written.error().message));
}

}  // namespace velk::app
