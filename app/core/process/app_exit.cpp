/*
 * Walks the seams in a fixed order and turns the run's result into the exit code.
 */
#include "app/core/process/app_exit.h"

#include <fmt/format.h>

#include "app/core/base/app_log.h"

namespace velk::app {

int end_run(const Result<void, std::string>& status, const ExitSeams& seams) {
  // Calling an empty std::function throws, so an unset seam is skipped.
  const auto call = [](const std::function<void()>& step) {
    if (step) step();
  };
  // The error reaches the log while its writer runs.
  if (!status) {
    log_event(LogLevel::Error, LogCategory::App, status.error());
    if (seams.write_error_line) seams.write_error_line("VelkView: " + status.error());
  }
  call(seams.release_viewer);
  call(seams.run_queued_tasks);
  call(seams.destroy_viewer_window);
  call(seams.remove_run_marker);
  call(seams.stop_log_writer);
  // An unset seam counts as no request. The marker is gone and the log writer stopped by now, so a
  // failed restart is reported on standard error alone and leaves the exit code as it was.
  if (const std::optional<RestartRequest> restart =
          seams.take_restart_request ? seams.take_restart_request() : std::nullopt) {
    if (seams.start_again)
      if (const Result<void, std::string> started = seams.start_again(*restart); !started && seams.write_error_line)
        seams.write_error_line(fmt::format("VelkView couldn't start again: {}", started.error()));
  }
  if (status) return 0;
  if (seams.show_error) seams.show_error(status.error());
  return 1;
}

}  // namespace velk::app
