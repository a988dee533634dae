// The layout rules' try-out: which book a typed path stands for, its file
// list when a holds rule needs one, and which rule decides each of the page
// layout, the reading direction and the cover. Examining a path touches the
// disk (and may list a large archive), so it runs on a worker after the
// typing pauses; share paths are never examined. The worker's answers carry
// a generation number so that a stale one is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/store/view_rules.h"
#include "archive/archive.h"

namespace velk::app {

// What the try-out knows of the book a path stands for.
struct TryBook {
  enum class Kind : uint8_t {
    Typed,   // not examined (a share), or it does not exist: the path as typed
    Folder,  // a folder (a link to one included)
    File,    // an archive or a multi-page TIFF: the book is the file
  };
  std::string source;  // the path the examination was asked for
  std::string path;    // the book's path
  Kind kind = Kind::Typed;
  bool examined = false;  // false for a share path
  bool listed = false;    // a file list was asked for (File only)
  std::optional<std::vector<std::string>> entries;  // the names of the file entries
  bool locked = false;    // listing failed for want of a password
};

// The typed text as the try-out reads it: trimmed, then without the double
// quotes at either end. `shown` is whether the block shows (the trimmed text
// before the quotes go is not empty).
struct TryText {
  std::string path;
  bool shown = false;
};
TryText try_text_of(std::string_view text);

// "\\server\share" and "//server/share" are not examined.
bool is_share_path(std::string_view path);

// The viewer's archive limits without any password: the try-out's listing.
archive::ArchiveOptions try_archive_options();

// Whether some rule is on, holds and has a text: only then is an archive listed.
bool rules_need_listing(const std::vector<ViewRule>& rules);

// Finds the book a path stands for and, when `list` and the book is a file,
// its file list. Any thread.
TryBook examine_try_path(std::string_view path, bool list);
// The book of a share path: itself, not examined.
TryBook unexamined_try_path(std::string_view path);

struct RuleTryResult {
  uint8_t view = ViewRule::kViewUnset;
  uint8_t direction = ViewRule::kDirectionUnset;
  uint8_t cover = ViewRule::kCoverUnset;
  std::optional<size_t> view_rule, direction_rule, cover_rule;  // the deciding rule
  bool encrypted = false;  // a holds test met a file list behind a password
  friend bool operator==(const RuleTryResult&, const RuleTryResult&) = default;
};

// Walks the rules from the top for the book. Folder books are looked into
// on the calling thread; nothing else touches the disk.
RuleTryResult evaluate_rule_try(const std::vector<ViewRule>& rules, const TryBook& book);

// One worker thread that examines the latest requested path once its delay
// has passed; a newer request replaces a waiting one. `wake` is called from
// the worker after an answer is stored. Dropping the worker stops and joins
// it (a listing under way finishes first).
class RuleTryWorker {
 public:
  using Wake = std::function<void()>;
  RuleTryWorker(Wake wake, ThreadStarter starter = start_worker_thread);
  ~RuleTryWorker();
  RuleTryWorker(const RuleTryWorker&) = delete;
  RuleTryWorker& operator=(const RuleTryWorker&) = delete;

  // The request's generation number.
  uint64_t request(std::string path, bool list, std::chrono::milliseconds delay);
  // The answer to request `generation`, once; none while it is pending or
  // when a later request replaced it.
  std::optional<TryBook> take(uint64_t generation);
  // Requests examined so far (tests).
  uint64_t examined() const;

 private:
  struct Request {
    uint64_t generation = 0;
    std::string path;
    bool list = false;
    std::chrono::steady_clock::time_point due;
  };
  void run();

  Wake wake_;
  ThreadStarter starter_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Request> waiting_;
  std::optional<std::pair<uint64_t, TryBook>> answer_;
  uint64_t generation_ = 0;
  uint64_t examined_ = 0;
  bool stop_ = false;
  bool started_ = false;
  std::optional<WorkerThread> thread_;
};

}  // namespace velk::app
