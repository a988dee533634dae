/*
 * Checks the order in which end_run finishes the program, with each step replaced by a fake. The
 * fakes append a word to one shared list, which each case compares whole, so a step that is
 * missing, repeated or moved fails the test. The restart request and its error are set on the fake
 * before the run, and the exit code is compared as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/process/app_exit.h"

namespace velk::app {
namespace app_exit_test {

// Seams that record the end of the run in order.
struct FakeExit {
  std::vector<std::string> calls;
  std::optional<RestartRequest> restart;
  std::optional<std::string> restart_error;
  // Read at the moment the log writer stops, so a line logged later wouldn't be counted.
  size_t lines_logged_at_stop = 0;

  ExitSeams seams() {
    ExitSeams s;
    s.release_viewer = [this] { calls.push_back("viewer"); };
    s.run_queued_tasks = [this] { calls.push_back("tasks"); };
    s.destroy_viewer_window = [this] { calls.push_back("destroy"); };
    s.remove_run_marker = [this] { calls.push_back("marker"); };
    s.stop_log_writer = [this] {
      calls.push_back("log");
      lines_logged_at_stop = recent_log_lines().size();
    };
    s.take_restart_request = [this] {
      calls.push_back("take-restart");
      // Hands the request over once; a second call would find none.
      return std::exchange(restart, std::nullopt);
    };
    s.start_again = [this](const RestartRequest& r) -> Result<void, std::string> {
      // A request without a page is recorded as a bare "start:".
      calls.push_back("start:" + r.page.value_or(""));
      if (restart_error) return Err(*restart_error);
      return {};
    };
    s.write_error_line = [this](std::string_view line) { calls.push_back("stderr:" + std::string(line)); };
    s.show_error = [this](const std::string& text) { calls.push_back("box:" + text); };
    return s;
  }
};

TEST(EndRun, TheTeardownRunsInOrderAndTheErrorBoxComesLast) {
  struct Case {
    const char* what;
    Result<void, std::string> status;
    std::optional<RestartRequest> restart;
    std::optional<std::string> restart_error;
    std::vector<std::string> calls;
    int code;
  };
  const std::vector<std::string> teardown{"viewer", "tasks", "destroy", "marker", "log", "take-restart"};
  // Puts the teardown between what a case expects before it and after it, so an error line comes
  // first and its box last.
  auto with = [&](std::vector<std::string> before, std::vector<std::string> after) {
    before.insert(before.end(), teardown.begin(), teardown.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const Case cases[] = {
      {"a run that succeeded", {}, std::nullopt, std::nullopt, teardown, 0},
      {"an error: the box once the log has stopped",
       Err(std::string("/x/missing.cbz: not found")),
       std::nullopt,
       std::nullopt,
       with({"stderr:VelkView: /x/missing.cbz: not found"}, {"box:/x/missing.cbz: not found"}),
       1},
      {"a restart at the page shown", {}, RestartRequest{"/b/3.png"}, std::nullopt, with({}, {"start:/b/3.png"}), 0},
      {"a restart that could not start",
       {},
       RestartRequest{},
       std::string("Access is denied."),
       with({}, {"start:", "stderr:VelkView couldn't start again: Access is denied."}),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recent lines outlive a run, so those of the case before would add to this count.
    clear_recent_log_lines();
    FakeExit fake;
    fake.restart = c.restart;
    fake.restart_error = c.restart_error;
    EXPECT_EQ(end_run(c.status, fake.seams()), c.code);
    EXPECT_EQ(fake.calls, c.calls);
    // The error is logged while the writer still runs.
    EXPECT_EQ(fake.lines_logged_at_stop, c.status ? 0u : 1u);
  }
}

}  // namespace app_exit_test
}  // namespace velk::app
