// The stored files of the configuration folder: reading a stored text file,
// saving in the background through the save thread, saving at once, reading
// a file as it will be once the queued saves are written, and the restart
// request the Restart command leaves for the end of the run.
// `PendingSaves` and the restart slot are process-wide, each behind its own
// lock; a `SaveChannel` takes requests from any thread, one thread receives.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/jsonc.h"
#include "kit/core/os.h"
#include "kit/core/result.h"

namespace velk::app {

class SaveChannel;

struct StoredText {
  std::string text;
  size_t left_out = 0;  // lines dropped because they were not UTF-8
};

// The bytes as stored text: a leading byte-order mark dropped (UTF-16 after
// an FF FE or FE FF mark is read as the text it is), and when the rest is
// not UTF-8, every line (split after each LF) that is not left out. A line
// of UTF-16 with a lone surrogate, or a last odd byte, counts as left out.
StoredText stored_text_from_bytes(std::span<const uint8_t> bytes);

// A missing file reads as an empty text; any other failure (a folder, a
// locked file, an I/O error) is an error, so that callers never mistake an
// unreadable file for an empty one.
Result<StoredText, os::OsError> read_text_file(std::string_view path);
// The same for a file of at most `max_bytes`; a longer one is an error,
// found before it is read.
Result<StoredText, os::OsError> read_text_file(std::string_view path, uint64_t max_bytes);
// The lines within the first `max_bytes` of a file, however long it is (the
// last line cut off at its end left out); `whole_size` is the file's size.
struct StoredHead {
  StoredText stored;
  uint64_t whole_size = 0;
};
Result<StoredHead, os::OsError> read_text_file_head(std::string_view path, uint64_t max_bytes);
// Logs "{path}: left out {n} lines that weren't UTF-8" when n is above 0.
void log_left_out_lines(std::string_view path, size_t count);
// read_text_file, with the left-out lines logged.
Result<std::string, os::OsError> read_text_file_logged(std::string_view path, uint64_t max_bytes = UINT64_MAX);

// The most a configuration document (settings, state, key and mouse
// bindings) may hold; a longer one is left unread and untouched.
inline constexpr uint64_t kMaxConfigBytes = uint64_t(4) << 20;

// A configuration document and whether it may be written back: one that
// could not be read or did not parse is kept as the user left it. One read
// with lines left out is written back only after the stored file is kept
// aside (`kept_aside_path`), so no byte of the user's is lost.
struct ConfigDocument {
  kit::JsoncDocument doc;
  bool broken = false;
  bool keep_stored = false;
};
// Reads and parses a JSONC file of the configuration folder. A missing or
// empty file is a document without a value. A file that cannot be read, is
// longer than kMaxConfigBytes or
// parsed gives an empty, broken document and the warning
// "{display name}: {problem} - {consequence}". A root that is not an object
// logs "{display name}: not an object - {consequence}" when a consequence
// for it is given. A temporary sibling left by an interrupted save is removed.
ConfigDocument read_config_document(std::string_view path, std::string_view display_name,
                                    std::string_view consequence, std::string_view not_object = {});
// Queues the document's text for `path` unless it is broken; the first save
// of a document read with lines left out keeps the stored file aside first.
void queue_config_save(SaveChannel* sender, std::string path, ConfigDocument& doc);
// Where a stored file that was not read in full is kept: "<path>.bad", or
// "<path>.<n>.bad" with the first n from 2 whose name is not taken.
std::string kept_aside_path(std::string_view path);

// The target with its extension replaced by "tmp" ("settings.json" gives
// "settings.tmp"; a name without an extension gets ".tmp").
std::string temporary_save_path(std::string_view path);
// Equal component by component: either separator, repeated separators and
// "." components make no difference; letter case does.
bool same_save_path(std::string_view a, std::string_view b);

struct SaveRequest {
  std::string path;
  std::vector<uint8_t> bytes;
  // The file now at `path` is moved to `kept_aside_path` before the write;
  // when it cannot be, nothing is written.
  bool keep_stored = false;
};

// The save channel: unbounded, any number of senders, one receiver.
class SaveChannel {
 public:
  // False once the channel is closed; the request is then dropped.
  bool send(SaveRequest request);
  // No more sends; the receiver still gets what was sent before.
  void close();
  // Waits for a request, then takes every request already waiting. Empty
  // only when the channel is closed and drained.
  std::vector<SaveRequest> receive_batch();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<SaveRequest> queue_;
  bool closed_ = false;
};

// Records the content in `PendingSaves` (replacing an earlier one for the
// same path) and sends it to the save thread; without a sender, or once the
// channel is closed, the content stays only in `PendingSaves`.
void queue_file_save(SaveChannel* sender, std::string path, std::vector<uint8_t> bytes, bool keep_stored = false);
// One request as the save thread writes it: the stored file kept aside
// first when asked (logged with both names), then the atomic save.
Result<void, os::OsError> write_save_request(const SaveRequest& request);
// The bytes the file will hold once the queued saves are written.
Result<std::vector<uint8_t>, os::OsError> read_file_or_pending(std::string_view path);
// Creates the parent folders, writes the temporary sibling and moves it over
// the target; the first error.
Result<void, os::OsError> save_file_atomically(std::string_view path, std::span<const uint8_t> bytes);

// A temporary name beside a path the user chose: "<name>.<pid>-<n>.tmp" with
// the first n from 0 whose name is not taken, so no file of the user's (a
// "backup.tmp", the chosen "x.tmp" itself) is ever written over.
std::string fresh_temporary_sibling(std::string_view path);
// `save_file_atomically` for a path the user chose: the parent folders made,
// the bytes written to a fresh temporary sibling that then replaces the path.
Result<void, os::OsError> save_chosen_file_atomically(std::string_view path, std::span<const uint8_t> bytes);

// Receives until the channel is closed and drained; of the requests waiting
// together only the latest per path is written. A failed save is logged
// (the content stays in `PendingSaves` for this run); the first of the run
// is kept for `take_unreported_save_failure`.
void save_thread_main(SaveChannel& channel);

// The path of the run's first failed background save, once: the viewer
// tells the user, later failures only reach the log.
std::optional<std::string> take_unreported_save_failure();

// The restart request: without a page, or with the page path to open.
struct RestartRequest {
  std::optional<std::string> page;
};
// Replaces the slot's value (the Restart command).
void set_restart_request(RestartRequest request);
// The slot's value, leaving it empty.
std::optional<RestartRequest> take_restart_request();

}  // namespace velk::app
