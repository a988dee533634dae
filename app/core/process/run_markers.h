// Runs that ended without their exit: each live process keeps a marker file
// velkview-<pid>.running in the configuration folder (its start time, then a
// tab and the process's creation time), which a clean exit deletes. The next
// start finds the markers of dead runs, takes the last panic line each of
// them logged, deletes the markers and writes its own. The creation time
// tells a run from a later one given the same id.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// An optional "+", then decimal digits only, at most 4,294,967,295.
std::optional<uint32_t> parse_decimal_u32(std::string_view text);

struct DeadRun {
  std::string started;                   // the marker's content, empty when unreadable
  std::optional<std::string> last_panic;  // the text field, still escaped
};

// One run of the program: its process id and the process's creation time
// (a FILETIME count, 0 when unknown).
struct RunId {
  uint32_t pid = 0;
  uint64_t created = 0;
};

// Whether a run is alive: a process with its id runs and, where both
// creation times are known, is that same process (the system's process
// table, or a fake in tests).
using ProcessProbe = std::function<bool(const RunId& run)>;
// The system's answer.
bool run_alive(const RunId& run);

// The dead runs, oldest start first. A dead run's panic lines are those
// logged from its start up to the start of the next run (live runs and this
// one, which starts at `now`, included), so a later run's panic is never
// blamed on it. Writes this run's marker, stamped `now`.
std::vector<DeadRun> start_log(std::string_view config_dir, const RunId& own, const ProcessProbe& running,
                               std::string_view now);
// The same with this process and the system's process table.
std::vector<DeadRun> start_log(std::string_view config_dir);

// Start-up's log step: velkview.log in the folder as the log (with what was
// logged before), the panic hook, and the dead-run scan on its own thread.
void start_program_log(const std::string& config_dir);

// Deletes this run's marker (once; nothing when none was written).
void remove_run_marker();

// Runs the scan on a thread of its own; the viewer takes the result once its
// device is ready. A second start replaces (and detaches) the first.
void start_log_thread(std::string config_dir);
// Waits for the scan; empty when none was started or it was taken already.
std::vector<DeadRun> join_start_log_thread();

// The notice about dead runs: none when the list is empty, else the lines
// "didn't close properly", the newest run's panic (before its first escaped
// line break, at most 90 characters) and "see velkview.log".
std::optional<std::vector<std::string>> last_run_notice(const std::vector<DeadRun>& runs);

}  // namespace velk::app
