/*
 * Keeps the viewer's single folder watch in line with its setting and its first page.
 * start_folder_watch leaves a watch on the same folder running and otherwise stops it before
 * starting another. The viewer's record holds the state and is empty when nothing is watched.
 */
#include "app/core/loading/folder_watch.h"

#include "app/core/base/paths.h"

namespace velk::app {

std::optional<std::string> folder_to_watch(bool watch_setting, std::span<const PageSource> pages) {
  if (!watch_setting || pages.empty()) return std::nullopt;
  const auto* file = std::get_if<FilePage>(&pages.front());
  if (!file) return std::nullopt;
  return parent_or_dot(file->path);
}

void stop_folder_watch(FolderWatchViewer& viewer) {
  auto& record = viewer.folder_watch();
  if (!record) return;
  record->watch.reset();  // joins the watcher thread
  record.reset();
}

void start_folder_watch(FolderWatchViewer& viewer) {
  const std::optional<std::string> folder = folder_to_watch(viewer.watch_setting(), viewer.pages());
  auto& record = viewer.folder_watch();
  if (record) {
    if (folder && same_path(record->folder, *folder)) return;
    stop_folder_watch(viewer);
  }
  if (!folder) return;
  // A failed start leaves the record empty, so a later call tries again.
  if (auto watch = viewer.folder_watcher().start(*folder)) record = FolderWatchRecord{*folder, std::move(watch)};
}

}  // namespace velk::app
