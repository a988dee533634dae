/*
 * Keeps three process-wide records for a start through the shell's delegate: the waiting request,
 * the window state and the server's counted and released flags. Each sits in a function-local
 * static with its own mutex, and no function holds two of the locks at once. A request is put,
 * taken once and turned into a LaunchRequest. The window state leaves None once and then stays
 * until the reset. Parsing the parameter text uses no shared state.
 */
#include "app/core/process/delegate_state.h"

#include <charconv>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "kit/core/utf.h"

namespace velk::app {
namespace {

// The code points Unicode counts as white space; the zero-width space U+200B isn't one of them.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The tokens are views into text, which must outlive them. Runs of spaces give no empty tokens.
std::vector<std::string_view> split_at_spaces(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t pos = 0, start = 0;
  bool in_token = false;
  while (pos < text.size()) {
    // Remembers where the character begins, because next_code_point moves pos past it and a space
    // may take several bytes.
    const size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (is_space(c)) {
      if (in_token) tokens.push_back(text.substr(start, at - start));
      in_token = false;
    } else if (!in_token) {
      start = at;
      in_token = true;
    }
  }
  if (in_token) tokens.push_back(text.substr(start));
  return tokens;
}

std::optional<uint64_t> decimal(std::string_view token) {
  // std::from_chars takes no plus sign, so one is removed first: "+12" gives 12, while "++12",
  // "-1", "12x" and a number beyond 64 bits give none.
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

struct Pending {
  std::mutex mutex;
  std::optional<DelegateRequest> request;
};
Pending& pending() {
  static Pending p;
  return p;
}

struct Published {
  std::mutex mutex;
  DelegateWindow state = DelegateWindow::None;
  uintptr_t window = 0;
};
Published& published() {
  static Published p;
  return p;
}

struct ServerRefs {
  std::mutex mutex;
  std::condition_variable wake;
  bool counted = false;
  bool released = false;
};
ServerRefs& server_refs() {
  static ServerRefs r;
  return r;
}

}  // namespace

DelegateParameters parse_delegate_parameters(std::string_view text) {
  DelegateParameters out;
  const std::vector<std::string_view> tokens = split_at_spaces(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const bool has_next = i + 1 < tokens.size();
    if (tokens[i] == "--bench-start") {
      out.bench_start = has_next ? decimal(tokens[i + 1]) : std::nullopt;
      // The next token is used up even when it is no number: "--bench-start x --bench-out f" gives
      // no start and f as output.
      if (has_next) ++i;
    } else if (tokens[i] == "--bench-out" && has_next) {
      out.bench_out = std::string(tokens[++i]);
    }
  }
  return out;
}

void put_startup_delegate_request(DelegateRequest request) {
  std::lock_guard lock(pending().mutex);
  pending().request = std::move(request);
}

std::optional<DelegateRequest> take_startup_delegate_request() {
  std::lock_guard lock(pending().mutex);
  // The exchange empties the slot under the lock, so a request is handed out once; moving from the
  // optional alone would leave it engaged.
  return std::exchange(pending().request, std::nullopt);
}

std::optional<LaunchRequest> launch_from_delegate(DelegateRequest request, const LaunchPathMaker& make_path) {
  if (request.paths.empty()) return std::nullopt;
  LaunchRequest launch;
  for (const std::string& path : request.paths) launch.shell_items.push_back(make_path ? make_path(path) : path);
  launch.path = launch.shell_items.front();
  launch.bench_out = std::move(request.bench_out);
  launch.from_shell = true;
  return launch;
}

bool publish_delegate_window_state(uintptr_t window) {
  std::lock_guard lock(published().mutex);
  // The first caller wins; a later publish, or one after the hand-off, gets false and changes
  // nothing.
  if (published().state != DelegateWindow::None) return false;
  published().state = DelegateWindow::Published;
  published().window = window;
  return true;
}

void mark_delegate_handed_off() {
  std::lock_guard lock(published().mutex);
  if (published().state == DelegateWindow::None) published().state = DelegateWindow::HandedOff;
}

DelegateWindow delegate_window_state() {
  std::lock_guard lock(published().mutex);
  return published().state;
}

void note_delegate_server_counted() {
  std::lock_guard lock(server_refs().mutex);
  server_refs().counted = true;
}

void note_delegate_server_released() {
  {
    std::lock_guard lock(server_refs().mutex);
    server_refs().released = true;
  }
  // Notified after the lock is dropped, so a woken waiter needn't block on the mutex again.
  server_refs().wake.notify_all();
}

bool wait_delegate_release(std::chrono::milliseconds limit) {
  ServerRefs& r = server_refs();
  std::unique_lock lock(r.mutex);
  if (!r.counted) return true;
  // The predicate covers a release that came before the wait and wake-ups without one; false means
  // the limit passed first.
  return r.wake.wait_for(lock, limit, [&r] { return r.released; });
}

void reset_delegate_state() {
  (void)take_startup_delegate_request();
  {
    std::lock_guard lock(published().mutex);
    published().state = DelegateWindow::None;
    published().window = 0;
  }
  std::lock_guard lock(server_refs().mutex);
  server_refs().counted = false;
  server_refs().released = false;
}

}  // namespace velk::app
