// The folder watch: a book that is a folder of image files follows that
// folder. The choice of what to watch is made here; the watching itself is
// the system's (a change-notification thread that posts WM_APP+18 after a
// burst of changes), behind the FolderWatcher seam. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/book/page_source.h"
#include "app/core/loading/loader_viewer.h"

namespace velk::app {

inline constexpr uint32_t kMsgFolderChanged = 0x8012;  // WM_APP+18

// A running watch; dropping it stops it (signal, join, close), after which
// it posts nothing more.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  // Null when the folder cannot be watched (it is gone, or the system
  // refused); that is no error.
  virtual std::unique_ptr<FolderWatch> start(std::string_view folder) = 0;
};

struct FolderWatchRecord {
  std::string folder;
  std::unique_ptr<FolderWatch> watch;
};

class FolderWatchViewer : public virtual LoaderViewer {
 public:
  // The `watch` setting.
  virtual bool watch_setting() const = 0;
  virtual std::optional<FolderWatchRecord>& folder_watch() = 0;
  virtual FolderWatcher& folder_watcher() = 0;
};

// The parent folder of the first page when the setting is on and that page
// is a plain file; else none.
std::optional<std::string> folder_to_watch(bool watch_setting, std::span<const PageSource> pages);

// After a book's source was opened and after the settings changed: keeps a
// watch of the same folder, replaces one of another folder, stops one no
// longer wanted.
void start_folder_watch(FolderWatchViewer& viewer);

// Stops the watch, if any, before anything else of the record goes.
void stop_folder_watch(FolderWatchViewer& viewer);

}  // namespace velk::app
