// Work that needs a COM apartment of its own runs on a short-lived Win32
// thread (a std::thread is no Wine thread), and a failed HRESULT becomes the
// text the failing component or the system gives for it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "kit/core/fatal.h"

namespace velk::image {

// The description the failing component left in the thread's error
// information, else the system's message for the code.
std::string windows_error_text(HRESULT hr);

namespace detail {
struct ComJob {
  virtual ~ComJob() = default;
  virtual void run() = 0;
  bool panicked = false;
};
inline DWORD CALLBACK com_job_thread(LPVOID parameter) {
  ComJob* job = static_cast<ComJob*>(parameter);
  try {
    job->run();
  } catch (...) {
    job->panicked = true;
  }
  return 0;
}
}  // namespace detail

// Runs `step` on a new thread and waits for it; none when the system cannot
// start one. A step that throws is a broken invariant: `what` is raised.
template <class R, class Step>
std::optional<R> run_on_com_thread(Step step, const char* what) {
  struct StepJob final : detail::ComJob {
    explicit StepJob(Step& s) : step(s) {}
    void run() override { result.emplace(step()); }
    Step& step;
    std::optional<R> result;
  } job(step);
  const HANDLE thread = CreateThread(nullptr, 0, detail::com_job_thread, static_cast<detail::ComJob*>(&job), 0, nullptr);
  if (!thread) return std::nullopt;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (job.panicked || !job.result) fatal(what);
  return std::move(job.result);
}

}  // namespace velk::image
