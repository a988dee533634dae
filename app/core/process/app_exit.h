// The end of every run, whatever run_app gave: the viewer torn down while
// the log and the run marker still live, then the marker and the log
// writer, a restart when one was asked for, and the error shown last, once
// everything is on disk. What it needs of the system comes through the
// seams, so the order is the same everywhere. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/process/run_app.h"
#include "app/core/store/stored_files.h"
#include "kit/core/result.h"

namespace velk::app {

struct ExitSeams {
  // The viewer's own teardown (drop target, record timer, pending reading
  // record, class object, device check) and the deferred work after it.
  std::function<void()> release_viewer;
  // The tasks still queued after the current message, until none is left.
  std::function<void()> run_queued_tasks;
  std::function<void()> destroy_viewer_window;
  std::function<void()> remove_run_marker;
  std::function<void()> stop_log_writer;
  std::function<std::optional<RestartRequest>()> take_restart_request;
  // Starts the program again; the system's text for a start that failed.
  std::function<Result<void, std::string>(const RestartRequest&)> start_again;
  std::function<void(std::string_view line)> write_error_line;  // standard error
  // The error box (which VELKVIEW_NO_DIALOG keeps closed).
  std::function<void(const std::string& text)> show_error;
};

// The exit code: 0 when the run succeeded, else 1 after the error box.
int end_run(const Result<void, std::string>& status, const ExitSeams& seams);

}  // namespace velk::app
