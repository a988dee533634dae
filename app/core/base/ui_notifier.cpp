/*
 * Starts worker threads through a replaceable, process-wide starter, using an OS thread when none
 * is set; a failed OS start gives nullopt.
 */
#include "app/core/base/ui_notifier.h"

#include <atomic>

#include "kit/core/os.h"

namespace velk::app {
namespace {

std::optional<WorkerThread> start_os_thread(std::string_view name, std::function<void()> body) {
  auto started = os::Thread::start(name, size_t(1) << 20, std::move(body));
  if (!started) return std::nullopt;
  auto thread = std::make_shared<os::Thread>(std::move(started).value());
  return WorkerThread([thread] { thread->join(); });
}

std::atomic<ThreadStarter> g_starter{nullptr};

}  // namespace

void set_worker_thread_starter(ThreadStarter starter) { g_starter.store(starter); }

std::optional<WorkerThread> start_worker_thread(std::string_view name, std::function<void()> body) {
  // Loaded once, so the check and the call use the same starter even if another thread replaces
  // it.
  const ThreadStarter s = g_starter.load();
  return (s ? s : start_os_thread)(name, std::move(body));
}

}  // namespace velk::app
