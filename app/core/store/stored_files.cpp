/*
 * Reads stored text files leniently and writes files through a queue drained by a save thread.
 * Reading turns the bytes into UTF-8, leaves out lines that are not valid and counts them; for a
 * configuration file that count makes the next save move the original aside first. Queuing a save
 * records its content in a shared list before sending it, so a read that follows sees the new
 * bytes even if the disk does not have them yet. The thread takes requests in batches, merges
 * those for one path and writes each result through a temporary file. Separate mutexes guard the
 * pending list, the first save failure and the restart request.
 */
#include "app/core/store/stored_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

// Only a view: the bytes must outlive the text.
std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::mutex g_pending_mutex;
// Entries are replaced by later saves but not removed once written, so the list holds the last
// content queued for each path.
std::vector<SaveRequest> g_pending;  // at most one entry per path

std::mutex g_failure_mutex;
// Never reset, so only the first failure of a run is kept for telling, even after it has been
// taken. Later ones appear only in the log.
bool g_failure_seen = false;
std::optional<std::string> g_failure;  // waiting to be told

void note_save_failure(const std::string& path) {
  std::lock_guard lock(g_failure_mutex);
  if (std::exchange(g_failure_seen, true)) return;
  g_failure = path;
}

std::mutex g_restart_mutex;
std::optional<RestartRequest> g_restart;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string_view> save_path_components(std::string_view path) {
  std::vector<std::string_view> parts = path_components(path);
  // Dropping "." parts lets "a/./b" and "a/b" count as one file.
  std::erase(parts, std::string_view("."));
  return parts;
}

// UTF-16 as UTF-8, where a lone surrogate keeps its three-byte form and a
// last odd byte becomes FF: both are then not UTF-8, and their lines are
// left out as any other line that is not.
std::string utf16_as_utf8_lines(std::string_view bytes, bool big_endian) {
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> char16_t {
    const auto a = uint8_t(bytes[2 * i]), b = uint8_t(bytes[2 * i + 1]);
    return char16_t(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  std::string out;
  // Three bytes per unit is the most a unit can need, plus one for an odd byte: 5 bytes in reserve
  // 7.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is
      // then skipped, or it would be read again as a lone surrogate.
      append_utf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(unit(i + 1)) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Encoded by hand: D800 becomes ED A0 80.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      append_utf8(out, c);
    }
  }
  if (bytes.size() % 2) out += '\xFF';
  return out;
}

}  // namespace

StoredText stored_text_from_bytes(std::span<const uint8_t> bytes) {
  std::string_view text = as_text(bytes);
  // Declared out here because text may become a view of it and is used to the end of the function.
  std::string converted;
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    converted = utf16_as_utf8_lines(text.substr(2), text[0] == '\xFE');
    text = converted;
  } else if (text.starts_with("\xEF\xBB\xBF")) {
    // The byte order mark is dropped, so it can't end up as the first character of the text.
    text.remove_prefix(3);
  }
  StoredText out;
  // The usual case: a fully valid text is copied at once, without the walk over its lines.
  if (is_valid_utf8(text)) {
    out.text = std::string(text);
    return out;
  }
  out.text.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    // A line includes its newline, so leaving one out joins its neighbours cleanly: "a\n", a bad
    // line and "c" give "a\nc" with left_out 1. The last line may have no newline.
    const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(start, end - start);
    if (is_valid_utf8(line)) {
      out.text.append(line);
    } else {
      ++out.left_out;
    }
    start = end;
  }
  return out;
}

Result<StoredText, os::OsError> read_text_file(std::string_view path) { return read_text_file(path, UINT64_MAX); }

namespace {

struct HeadBytes {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;  // of the whole file
};

// The first `max_bytes` of a file and its size; a missing file is empty.
// With `whole_only` a longer file is an error, found before it is read.
Result<HeadBytes, os::OsError> read_head_bytes(std::string_view path, uint64_t max_bytes, bool whole_only) {
  // Success with no bytes and size 0 stands for both a missing and an empty file; callers can't
  // tell them apart.
  auto file = os::File::open_read(path);
  if (!file) {
    if (file.error().kind == os::OsError::Kind::NotFound) return HeadBytes{};
    return Err(std::move(file).error());
  }
  auto size = file->size();
  if (!size) return Err(std::move(size).error());
  // Checked before anything is allocated: the file is left as it is.
  if (whole_only && *size > max_bytes)
    return Err(os::OsError{os::OsError::Kind::Other, 0,
                           fmt::format("can't read {}: {} bytes, more than the {} read", valid_text(path), *size,
                                       max_bytes)});
  HeadBytes head{std::vector<uint8_t>(static_cast<size_t>(std::min(*size, max_bytes))), *size};
  auto n = file->read_at(0, head.bytes);
  if (!n) return Err(std::move(n).error());
  // The read may return fewer bytes than were asked for, and the unread tail would otherwise
  // remain as zeros.
  head.bytes.resize(*n);
  return head;
}

}  // namespace

Result<StoredText, os::OsError> read_text_file(std::string_view path, uint64_t max_bytes) {
  auto head = read_head_bytes(path, max_bytes, true);
  if (!head) return Err(std::move(head).error());
  return stored_text_from_bytes(head->bytes);
}

Result<StoredHead, os::OsError> read_text_file_head(std::string_view path, uint64_t max_bytes) {
  auto head = read_head_bytes(path, max_bytes, false);
  if (!head) return Err(std::move(head).error());
  std::vector<uint8_t>& bytes = head->bytes;
  // Only a file longer than the limit is cut, since its last line is probably incomplete. For
  // "ab\ncd" the reverse search finds the newline and keeps 3 bytes. If there is no newline at
  // all, nothing is kept.
  if (head->size > max_bytes) {
    const auto lf = std::find(bytes.rbegin(), bytes.rend(), uint8_t('\n'));
    bytes.resize(size_t(bytes.rend() - lf));
  }
  return StoredHead{stored_text_from_bytes(bytes), head->size};
}

void log_left_out_lines(std::string_view path, size_t count) {
  if (count == 0) return;
  log_event(LogLevel::Warning, LogCategory::Settings,
            fmt::format("{}: left out {} lines that weren't UTF-8", valid_text(path), count));
}

// The count of left-out lines goes only to the log, so a caller that may save the file again
// should use a reading that returns it.
Result<std::string, os::OsError> read_text_file_logged(std::string_view path, uint64_t max_bytes) {
  auto stored = read_text_file(path, max_bytes);
  if (!stored) return Err(std::move(stored).error());
  log_left_out_lines(path, stored->left_out);
  return std::move(stored->text);
}

ConfigDocument read_config_document(std::string_view path, std::string_view display_name,
                                    std::string_view consequence, std::string_view not_object) {
  // Removing the leftover assumes that no save of this path is under way, since
  // save_file_atomically uses the same temporary name.
  ConfigDocument out;
  // A save killed between its write and its rename leaves this behind.
  if (const std::string stale = temporary_save_path(path); os::file_exists(stale)) (void)os::remove_file(stale);
  auto stored = read_text_file(path, kMaxConfigBytes);
  if (!stored) {
    // The mark makes queue_config_save ignore the document, so a file that was too long,
    // unreadable or not parsed isn't overwritten with defaults.
    out.broken = true;
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("{}: {} - {}", display_name, stored.error().message, consequence));
    return out;
  }
  log_left_out_lines(path, stored->left_out);
  // The document now lacks those lines, so the first save has to keep the original.
  out.keep_stored = stored->left_out > 0;
  auto parsed = kit::jsonc_parse(stored->text);
  if (!parsed) {
    out.broken = true;
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("{}: {} - not JSONC: {}", display_name, parsed.error().text(), consequence));
    return out;
  }
  out.doc = std::move(parsed).value();
  if (!not_object.empty() && out.doc.root && out.doc.root->kind() != kit::JsonKind::Object)
    log_event(LogLevel::Warning, LogCategory::Settings, fmt::format("{}: not an object - {}", display_name, not_object));
  return out;
}

void queue_config_save(SaveChannel* sender, std::string path, ConfigDocument& doc) {
  if (doc.broken) return;
  const std::string& text = doc.doc.text;
  // The flag is cleared as it is handed over. Otherwise each later save would set aside the file
  // that the one before it had just written.
  queue_file_save(sender, std::move(path), std::vector<uint8_t>(text.begin(), text.end()),
                  std::exchange(doc.keep_stored, false));
}

// Tries "settings.json.bad", then "settings.json.2.bad", "settings.json.3.bad" and so on, so
// earlier copies survive.
std::string kept_aside_path(std::string_view path) {
  std::string candidate = fmt::format("{}.bad", path);
  for (int n = 2; os::file_exists(candidate); ++n) candidate = fmt::format("{}.{}.bad", path, n);
  return candidate;
}

std::string temporary_save_path(std::string_view path) {
  size_t name_start = path.size();
  while (name_start > 0 && !is_separator(path[name_start - 1])) --name_start;
  // Only the file name is searched, so a dot in a folder name is not taken for an extension:
  // "x.y/notes" gives "x.y/notes.tmp".
  const std::string_view name = path.substr(name_start);
  const size_t dot = name.rfind('.');
  // A name that only starts with a dot keeps all of it: ".env" gives ".env.tmp". Otherwise the
  // extension is replaced, so a.json and a.txt share a.tmp and must not be saved at the same time.
  if (dot == std::string_view::npos || dot == 0) return std::string(path) + ".tmp";
  return std::string(path.substr(0, name_start + dot)) + ".tmp";
}

bool same_save_path(std::string_view a, std::string_view b) {
  const bool a_rooted = !a.empty() && is_separator(a.front());
  const bool b_rooted = !b.empty() && is_separator(b.front());
  // The leading separator is compared on its own so that "/a" and "a" stay different. Letter case
  // counts.
  return a_rooted == b_rooted && save_path_components(a) == save_path_components(b);
}

// False means the channel was closed and the request dropped.
bool SaveChannel::send(SaveRequest request) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(request));
  }
  // Signalled after the lock is released, so the woken thread doesn't have to wait for it.
  ready_.notify_one();
  return true;
}

// Requests already queued are still delivered; only new ones are refused.
void SaveChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// Takes everything queued at once. The batch is empty only when the channel is closed and drained,
// which save_thread_main uses as its signal to stop.
std::vector<SaveRequest> SaveChannel::receive_batch() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  std::vector<SaveRequest> batch(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
  queue_.clear();
  return batch;
}

void queue_file_save(SaveChannel* sender, std::string path, std::vector<uint8_t> bytes, bool keep_stored) {
  {
    std::lock_guard lock(g_pending_mutex);
    std::erase_if(g_pending, [&](const SaveRequest& r) { return same_save_path(r.path, path); });
    // The bytes are copied here because the request below takes the originals. The lock is
    // released before sending, so the two mutexes are never held together.
    g_pending.push_back({path, bytes});
  }
  // With no sender, or a closed one, nothing reaches the disk, but read_file_or_pending still
  // returns the new content.
  if (sender) sender->send({std::move(path), std::move(bytes), keep_stored});
}

Result<void, os::OsError> write_save_request(const SaveRequest& request) {
  if (request.keep_stored && os::file_exists(request.path)) {
    const std::string aside = kept_aside_path(request.path);
    // If the original can't be moved, the save stops here and the file stays as it was. The rename
    // refuses to replace, in case the name was taken after it was chosen.
    if (auto moved = os::rename_file_no_replace(request.path, aside); !moved) return moved;
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("{} wasn't read in full: kept as {}, and saved anew", valid_text(request.path),
                          valid_text(aside)));
  }
  return save_file_atomically(request.path, request.bytes);
}

// Returns a copy of the raw bytes, without the conversion that the text readers do.
Result<std::vector<uint8_t>, os::OsError> read_file_or_pending(std::string_view path) {
  {
    std::lock_guard lock(g_pending_mutex);
    for (const SaveRequest& r : g_pending)
      if (same_save_path(r.path, path)) return r.bytes;
  }
  return os::read_file(path);
}

Result<void, os::OsError> save_file_atomically(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string_view parent = path_parent(path);
  // A bare file name has no parent, so there is no folder to create.
  if (!parent.empty()) {
    if (auto made = os::create_folders(parent); !made) return made;
  }
  return os::write_file_atomic(path, temporary_save_path(path), bytes);
}

std::string fresh_temporary_sibling(std::string_view path) {
  // The full name and the process id keep it apart from other files and other running copies:
  // "photo.png" in process 1234 gives "photo.png.1234-0.tmp".
  const std::string stem = fmt::format("{}.{}-", path, os::process_id());
  for (uint64_t n = 0;; ++n) {
    std::string candidate = fmt::format("{}{}.tmp", stem, n);
    if (!os::file_exists(candidate)) return candidate;
  }
}

Result<void, os::OsError> save_chosen_file_atomically(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string_view parent = path_parent(path);
  if (!parent.empty()) {
    if (auto made = os::create_folders(parent); !made) return made;
  }
  // Differs from save_file_atomically in the temporary name alone: a file such as "photo.tmp"
  // lying beside "photo.png" is not overwritten.
  return os::write_file_atomic(path, fresh_temporary_sibling(path), bytes);
}

void save_thread_main(SaveChannel& channel) {
  for (;;) {
    std::vector<SaveRequest> batch = channel.receive_batch();
    if (batch.empty()) return;
    // The latest content per path, in the order the paths were first sent.
    std::vector<SaveRequest> latest;
    // Requests for A, B and then A again are written as A with its newer bytes, then B.
    for (SaveRequest& r : batch) {
      auto same = std::find_if(latest.begin(), latest.end(),
                               [&](const SaveRequest& l) { return same_save_path(l.path, r.path); });
      if (same != latest.end()) {
        same->bytes = std::move(r.bytes);
        // The flag must survive merging: the first save after a partial reading has it and the
        // next does not, so taking the later value would overwrite the original without a copy.
        same->keep_stored = same->keep_stored || r.keep_stored;
      } else {
        latest.push_back(std::move(r));
      }
    }
    for (const SaveRequest& r : latest) {
      // A failure doesn't stop the other files of the batch, and the request is not tried again.
      if (auto saved = write_save_request(r); !saved) {
        log_event(LogLevel::Warning, LogCategory::Settings,
                  fmt::format("Couldn't save {}: {}", valid_text(r.path), saved.error().message));
        note_save_failure(r.path);
      }
    }
  }
}

// Taking the path clears it, so it is told once.
std::optional<std::string> take_unreported_save_failure() {
  std::lock_guard lock(g_failure_mutex);
  return std::exchange(g_failure, std::nullopt);
}

void set_restart_request(RestartRequest request) {
  std::lock_guard lock(g_restart_mutex);
  // A second request replaces one that hasn't been taken yet.
  g_restart = std::move(request);
}

std::optional<RestartRequest> take_restart_request() {
  std::lock_guard lock(g_restart_mutex);
  return std::exchange(g_restart, std::nullopt);
}

}  // namespace velk::app
