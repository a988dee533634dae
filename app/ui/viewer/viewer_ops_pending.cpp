// Stand-ins for viewer operations whose own issue has not landed; each names
// itself so a route can be checked, and does the least that keeps the
// viewer sound.
#include "app/core/app_log.h"
#include "app/core/viewer_messages.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_ops.h"

namespace velk::app {

std::vector<std::string_view>& pending_viewer_ops() {
  thread_local std::vector<std::string_view> ops;
  return ops;
}

namespace {
void note(std::string_view name) { pending_viewer_ops().push_back(name); }
}  // namespace

std::function<void(ViewerCore&)>& delegate_server_registrar() {
  thread_local std::function<void(ViewerCore&)> registrar;
  return registrar;
}

void register_delegate_server(ViewerCore& viewer) {
  note("register_delegate_server");
  if (const auto& registrar = delegate_server_registrar()) registrar(viewer);
}

void recover_lost_device(ViewerCore& viewer) {
  Workers& w = viewer.model().workers;
  if (!w.renderer || !w.renderer->lost()) return;
  log_event(LogLevel::Warning, LogCategory::App,
            "The graphics device was lost (" + w.renderer->removal_text() + "); making a new one");
  w.renderer.reset();
  w.swap_chain_watch.reset();
  viewer.host().kill_timer(kSwapChainWatchTimer);
  viewer.host().restart_device_maker();
}

}  // namespace velk::app
