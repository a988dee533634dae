// What moving pages to the Recycle Bin or deleting them for good keeps
// between messages: the confirmation now open, the whole-archive operation
// waiting for its file to be released, and the undo record of the last
// move. Also the shell seam's outcomes
// and the restore of a file the shell moved. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/loading/recycle_restore.h"
#include "image/decoded_image.h"

namespace velk::app {

// The confirmation the viewer waits on (at most one; a newer one replaces it).
struct DeleteConfirmationRecord {
  std::string path;  // the page's file, or the whole archive
  uint64_t page = 0;
  bool permanent = false;
  bool whole_archive = false;
};

// What the confirmation window shows and which variant it is.
struct DeleteConfirmRequest {
  std::string name;
  std::string detail;
  std::shared_ptr<const image::DecodedImage> preview;  // fitted already; none without a decode
  bool dont_ask = false;
  bool permanent = false;
  bool no_recycle_bin = false;
  bool archive = false;
  // Where it opens: the page area's centre in the viewer's client pixels,
  // and the effective dpi of its scale.
  int32_t anchor_x = 0, anchor_y = 0;
  uint32_t dpi = 96;
};

// A whole-archive operation waiting for the archive file to be released.
struct PendingBookDelete {
  std::string archive_path;
  std::vector<std::string> files;  // every volume, in the book's order
  std::string page_name;           // the page shown, to reopen the book there
  uint64_t deadline_ns = 0;        // monotonic
  bool permanent = false;
  // Permanent: the files already deleted by earlier runs.
  std::vector<std::string> deleted;
};

// A file the shell moved: where it was and, when the shell told, the
// item it became in the Recycle Bin (a Windows path).
struct TrashedFile {
  std::string path;
  std::optional<std::string> recycled;
};

struct TrashedPage {
  TrashedFile file;
  uint64_t index = 0;  // its former index in the book
};

// The last move that can still be undone. Pages form: the moved pages in
// ascending order. Book form: the archive's files, its path and the page
// that was shown.
struct TrashUndo {
  std::vector<TrashedPage> pages;
  std::vector<TrashedFile> book_files;
  std::optional<std::string> archive_path;  // set for the book form
  std::string page_name;
  std::string text;  // what the undo bar names
  bool hovered = false;

  bool book_form() const { return archive_path.has_value(); }
};

// What the viewer keeps of trash and delete.
struct TrashState {
  std::optional<PendingBookDelete> pending_delete;
  std::optional<TrashUndo> undo;
};

// The shell's answer to a move.
struct RecycleMoved {
  std::vector<TrashedFile> files;  // in the order asked
};
struct RecycleRefused {};  // a file would be deleted for good
struct RecycleFailed {
  std::string text;
};
using RecycleOutcome = std::variant<RecycleMoved, RecycleRefused, RecycleFailed>;

// "Couldn't move the file to the Recycle Bin (0x...)" for an HRESULT the
// system has no text for.
std::string recycle_failure_text(uint32_t hresult);
// The same naming the system's text of the failure (its last full stop
// dropped).
std::string recycle_failure_text(std::string_view system_text);

// Puts a moved file back (`file.path` the Windows path its index file
// records): the recorded Recycle Bin item when it is still
// there, else the newest index file naming its path. The local path's
// target is never replaced.
RestoreOutcome restore_trashed_file(const TrashedFile& file, const RecycleBinSystem& system);

// The restore's failure as the notice's second line.
std::string restore_failure_text(const RestoreOutcome& outcome);

}  // namespace velk::app
