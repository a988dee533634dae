/*
 * Leaves a marker file in the config folder for the current run and finds the markers of earlier
 * runs that are no longer alive. The scan runs on its own thread: it pairs each dead run with the
 * last panic logged in its time, deletes that run's marker and only then writes this run's own.
 * The list waits in one mutex-guarded slot until it is collected by joining the thread, and can
 * then be turned into notice lines. The path of the written marker sits in a second guarded slot,
 * from which the removal at the end of the run takes it.
 */
#include "app/core/process/run_markers.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "app/core/base/app_messages.h"
#include "app/core/base/log_file.h"
#include "app/core/process/panic_log.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

constexpr std::string_view kMarkerPrefix = "velkview-";
constexpr std::string_view kMarkerSuffix = ".running";
constexpr size_t kNoticePanicChars = 90;

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/' && out.back() != '\\') out += '/';
  out += name;
  return out;
}

// An unreadable file counts as empty: a marker then has an empty start time, which sorts before
// all others, and a log gives no panic lines.
std::string read_text(const std::string& path) {
  auto bytes = os::read_file(path);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  return is_valid_utf8(text) ? std::string(text) : utf16_to_utf8(utf8_to_utf16(text));
}

// The first `max_chars` code points.
std::string first_chars(std::string_view text, size_t max_chars) {
  size_t pos = 0;
  for (size_t n = 0; n < max_chars && pos < text.size(); ++n) next_code_point(text, pos);
  return std::string(text.substr(0, pos));
}

std::optional<uint32_t> marker_pid(std::string_view name) {
  // At least one character must stand between prefix and suffix, which also keeps the length below
  // from wrapping. "velkview-12.running" gives 12.
  if (name.size() <= kMarkerPrefix.size() + kMarkerSuffix.size()) return std::nullopt;
  if (!name.starts_with(kMarkerPrefix) || !name.ends_with(kMarkerSuffix)) return std::nullopt;
  return parse_decimal_u32(name.substr(kMarkerPrefix.size(), name.size() - kMarkerPrefix.size() - kMarkerSuffix.size()));
}

// A marker's content: the start time, then a tab and the creation time when
// the run knew it (markers of older builds hold the time alone).
struct MarkerText {
  std::string started;
  uint64_t created = 0;
};

MarkerText parse_marker(std::string text) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return {std::move(text), 0};
  uint64_t created = 0;
  const std::string_view digits = std::string_view(text).substr(tab + 1);
  for (const char c : digits) {
    // The bound is tested before multiplying, so the value cannot overflow. Any other character,
    // even a trailing line break, makes the whole creation time 0, meaning unknown.
    if (c < '0' || c > '9' || created > (UINT64_MAX - 9) / 10) {
      created = 0;
      break;
    }
    created = created * 10 + uint64_t(c - '0');
  }
  // Cut only now, because `digits` is a view into `text`.
  text.resize(tab);
  return {std::move(text), created};
}

std::string marker_text(std::string_view now, uint64_t created) {
  std::string out(now);
  // An unknown creation time is left out with its tab, and parse_marker reads that back as 0.
  if (created) out += '\t' + std::to_string(created);
  return out;
}

struct PanicLine {
  std::string time;
  std::string text;
};

// The panic lines of both log files, old generation first.
std::vector<PanicLine> panic_lines(std::string_view config_dir) {
  std::vector<PanicLine> out;
  for (const std::string_view name : {kOldLogFileName, kLogFileName}) {
    const std::string text = read_text(join(config_dir, name));
    std::string_view rest = text;
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      const size_t a = line.find('\t');
      // A missing tab carries npos through to `c`, so one test drops every line with fewer than
      // three tabs. The fields are time, level, source and text, and the text may hold further
      // tabs.
      const size_t b = a == std::string_view::npos ? a : line.find('\t', a + 1);
      const size_t c = b == std::string_view::npos ? b : line.find('\t', b + 1);
      if (c == std::string_view::npos) continue;
      if (line.substr(a + 1, b - a - 1) != "error" || line.substr(b + 1, c - b - 1) != "app") continue;
      const std::string_view body = line.substr(c + 1);
      if (body.size() < 5 || !body.starts_with("panic")) continue;
      out.push_back(PanicLine{std::string(line.substr(0, a)), std::string(body)});
    }
  }
  return out;
}

struct MarkerSlot {
  std::mutex lock;
  std::optional<std::string> path;
};
MarkerSlot& marker_slot() {
  // Never destroyed, so a call made while the process is exiting still finds a live mutex.
  static MarkerSlot* slot = new MarkerSlot;
  return *slot;
}

struct ScanSlot {
  std::mutex lock;
  std::optional<os::Thread> thread;
  std::shared_ptr<std::vector<DeadRun>> result;
};
ScanSlot& scan_slot() {
  static ScanSlot* slot = new ScanSlot;
  return *slot;
}

}  // namespace

// Accepts one leading plus sign: "+7" gives 7, while "+" alone and "4294967296" give none. The
// range test after each digit keeps the 64-bit sum far from overflow.
std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return uint32_t(value);
}

// A process id can be reused, so the creation times must agree as well. Where either one is
// unknown, the run counts as alive and its marker is kept.
bool run_alive(const RunId& run) {
  if (!os::process_running(run.pid)) return false;
  if (!run.created) return true;
  const uint64_t created = os::process_creation_time(run.pid);
  return !created || created == run.created;
}

std::vector<DeadRun> start_log(std::string_view config_dir, const RunId& own, const ProcessProbe& running,
                               std::string_view now) {
  struct Found {
    std::string path;
    DeadRun run;
  };
  std::vector<Found> dead;
  std::vector<std::string> starts{std::string(now)};  // every run's start, dead, live and this one
  if (auto names = os::list_folder(config_dir)) {
    for (const std::string& name : *names) {
      const std::optional<uint32_t> pid = marker_pid(name);
      if (!pid) continue;
      const std::string path = join(config_dir, name);
      MarkerText marker = parse_marker(read_text(path));
      if (*pid == own.pid) {
        // This run's own, or one of an earlier run given the same id (which
        // has ended, as the id is ours now). Without creation times the two
        // cannot be told apart, and the marker is taken for this run's.
        if (!own.created || !marker.created || marker.created == own.created) continue;
      } else if (running(RunId{*pid, marker.created})) {
        // A live run's start still matters: it ends the time span in which panics are put down to
        // an earlier run.
        starts.push_back(marker.started);
        continue;
      }
      starts.push_back(marker.started);
      dead.push_back(Found{path, DeadRun{std::move(marker.started), std::nullopt}});
    }
  }
  if (!dead.empty()) {
    // upper_bound below needs sorted starts. Times are compared as text throughout.
    std::sort(starts.begin(), starts.end());
    std::stable_sort(dead.begin(), dead.end(), [](const Found& a, const Found& b) { return a.run.started < b.run.started; });
    const std::vector<PanicLine> panics = panic_lines(config_dir);
    for (Found& f : dead) {
      // With starts 10:00, 11:00 and 12:00, the run of 10:00 gets panics from 10:00 up to but not
      // including 11:00. Runs with equal starts share one span, and the latest run's span has no
      // end.
      const auto next = std::upper_bound(starts.begin(), starts.end(), f.run.started);
      for (const PanicLine& p : panics) {
        if (p.time < f.run.started) continue;
        if (next != starts.end() && p.time >= *next) continue;
        // Later matches overwrite earlier ones, so the last in log order stays, the old log file
        // being read first.
        f.run.last_panic = p.text;
      }
      (void)os::remove_file(f.path);
    }
  }

  // Written after the dead markers are removed, since one of them may bear this same process id
  // and path.
  const std::string own_path =
      join(config_dir, std::string(kMarkerPrefix) + std::to_string(own.pid) + std::string(kMarkerSuffix));
  const std::string text = marker_text(now, own.created);
  (void)os::create_folders(config_dir);
  // The path is recorded only when the write succeeded, so remove_run_marker has nothing to delete
  // otherwise.
  if (os::write_file(own_path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()))) {
    MarkerSlot& slot = marker_slot();
    const std::lock_guard guard(slot.lock);
    slot.path = own_path;
  }
  std::vector<DeadRun> out;
  out.reserve(dead.size());
  for (Found& f : dead) out.push_back(std::move(f.run));
  return out;
}

std::vector<DeadRun> start_log(std::string_view config_dir) {
  const uint32_t pid = os::process_id();
  return start_log(config_dir, RunId{pid, os::process_creation_time(pid)}, run_alive, format_log_time(os::local_time()));
}

void start_program_log(const std::string& config_dir) {
  install_program_log(join(config_dir, kLogFileName));
  install_panic_hook();
  start_log_thread(config_dir);
}

// Finds a path only once start_log has written the marker. Taking it out of the slot makes a
// second call do nothing.
void remove_run_marker() {
  std::optional<std::string> path;
  {
    MarkerSlot& slot = marker_slot();
    if (!slot.lock.try_lock()) return;  // held by a thread that failed with it
    path = std::exchange(slot.path, std::nullopt);
    slot.lock.unlock();
  }
  if (path) (void)os::remove_file(*path);
}

void start_log_thread(std::string config_dir) {
  // Shared between the thread and the slot, so the vector outlives whichever lets go first.
  auto result = std::make_shared<std::vector<DeadRun>>();
  auto thread = os::Thread::start("", 256 * 1024, [result, dir = std::move(config_dir)] { *result = start_log(dir); });
  ScanSlot& slot = scan_slot();
  const std::lock_guard guard(slot.lock);
  // An earlier scan that nobody collected is waited for, and its result is dropped.
  if (slot.thread) slot.thread->join();
  slot.thread.reset();
  slot.result = result;
  if (thread) slot.thread = std::move(thread).value();
}

std::vector<DeadRun> join_start_log_thread() {
  std::optional<os::Thread> thread;
  std::shared_ptr<std::vector<DeadRun>> result;
  {
    ScanSlot& slot = scan_slot();
    const std::lock_guard guard(slot.lock);
    // Moved out under the lock but joined outside it, so the wait blocks no other caller. A second
    // call finds no thread and returns an empty list.
    thread = std::move(slot.thread);
    slot.thread.reset();
    result = std::move(slot.result);
  }
  if (!thread) return {};
  // The thread fills the vector without a lock, so it may be read only after this join.
  thread->join();
  return result ? std::move(*result) : std::vector<DeadRun>{};
}

std::optional<std::vector<std::string>> last_run_notice(const std::vector<DeadRun>& runs) {
  if (runs.empty()) return std::nullopt;
  std::vector<std::string> lines{std::string(app_msg_text(AppMsg::NoticeLastRunEnded))};
  // start_log returns the runs oldest first, so the back is the latest one to have died.
  if (const std::optional<std::string>& panic = runs.back().last_panic) {
    std::string_view head = *panic;
    // Looks for a backslash followed by the letter n, not a real line break, as the panic text is
    // a single log line. Only the part before it is shown, cut to 90 code points.
    if (const size_t cut = head.find("\\n"); cut != std::string_view::npos) head = head.substr(0, cut);
    lines.push_back(first_chars(head, kNoticePanicChars));
  }
  lines.push_back(std::string(app_msg_text(AppMsg::NoticeLastRunInLog)));
  return lines;
}

}  // namespace velk::app
