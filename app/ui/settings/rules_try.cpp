/*
 * Turns a typed path into the book it stands for and works out which layout rule decides the page
 * layout, the reading direction and the cover for it. Text is cleaned by try_text_of,
 * examine_try_path builds a TryBook from the path, and evaluate_rule_try walks the rules against
 * that TryBook. RuleTryWorker moves the examination off the calling thread: request, run and take
 * share one waiting request, one answer and a generation counter, all guarded by mutex_. A caller
 * keeps the number request returns and hands it to take once the wake-up has come.
 */
#include "app/ui/settings/rules_try.h"

#include <utility>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "archive/open.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/ui/textbox/textbox.h"

namespace velk::app {
namespace {

// The text without Unicode white space at either end.
std::string_view trim_white(std::string_view text) {
  // A start equal to text.size() means that no visible character was found yet, and end follows
  // the last one seen. For two blanks, "a b" and one blank, start becomes 2 and end 5, which
  // yields "a b". Text of white space alone leaves end at 0, so the result is empty.
  size_t start = text.size(), end = 0, pos = 0;
  while (pos < text.size()) {
    const size_t at = pos;
    const char32_t c = next_code_point(text, pos);
    if (kit::is_white_space(c)) continue;
    if (start == text.size()) start = at;
    end = pos;
  }
  return start < end ? text.substr(start, end - start) : std::string_view{};
}

bool password_error(const archive::ArchiveError& error) {
  using Kind = archive::ArchiveError::Kind;
  return error.kind() == Kind::PasswordRequired || error.kind() == Kind::WrongPassword;
}

void list_book(TryBook& book) {
  book.listed = true;
  auto opened = archive::open_archive_file(book.path, try_archive_options());
  if (!opened.ok()) {
    // Any other failure leaves locked false and entries unset, which evaluate_rule_try reads as a
    // plain No for holds rules.
    book.locked = password_error(opened.error());
    return;
  }
  std::vector<std::string> names;
  names.reserve(opened->entries.size());
  for (const archive::ArchiveEntry& e : opened->entries)
    if (e.kind != archive::EntryKind::Directory) names.push_back(e.name);
  book.entries = std::move(names);
}

}  // namespace

TryText try_text_of(std::string_view text) {
  std::string_view t = trim_white(text);
  TryText out;
  // Decided before the quotes go, so a lone pair of quotes gives shown true with an empty path.
  // White space inside the quotes stays, because trimming is not repeated.
  out.shown = !t.empty();
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  out.path = std::string(t);
  return out;
}

bool is_share_path(std::string_view path) { return path.starts_with("\\\\") || path.starts_with("//"); }

archive::ArchiveOptions try_archive_options() {
  archive::ArchiveOptions o = program_archive_options("");
  o.password_source = nullptr;  // never asks, never reads a remembered password
  return o;
}

bool rules_need_listing(const std::vector<ViewRule>& rules) {
  for (const ViewRule& r : rules)
    if (r.on && r.kind == ViewRule::Holds && !trim_white(r.text).empty()) return true;
  return false;
}

TryBook unexamined_try_path(std::string_view path) {
  TryBook book;
  book.source = std::string(path);
  book.path = std::string(path);
  return book;
}

TryBook examine_try_path(std::string_view path, bool list) {
  TryBook book = unexamined_try_path(path);
  if (is_share_path(path)) return book;
  book.examined = true;
  const auto info = os::path_info(path);
  // A path that can't be looked up keeps kind Typed and the path as typed, yet counts as examined.
  if (!info.ok()) return book;
  if (info->folder) {
    book.kind = TryBook::Kind::Folder;
  } else if (is_archive_file(path) || is_multipage_tiff(path)) {
    book.kind = TryBook::Kind::File;
    if (list) list_book(book);
  } else {
    // A file that is neither an archive nor a multi-page TIFF stands for the folder it lies in.
    // source still holds the path asked for, so only path changes.
    const std::string_view parent = path_parent(path);
    book.kind = TryBook::Kind::Folder;
    if (!parent.empty()) book.path = std::string(parent);
  }
  return book;
}

RuleTryResult evaluate_rule_try(const std::vector<ViewRule>& rules, const TryBook& book) {
  RuleTryResult out;
  // Captures book by reference, so it must not outlive this call. CannotTell is kept for a locked
  // file list, since a No there would hide that the rule might have matched.
  const HoldsTest holds = [&book](std::string_view text) -> RuleMatch {
    if (!book.examined) return RuleMatch::No;
    if (book.kind != TryBook::Kind::File) return tested_path_holds_entry(book.path, false, std::nullopt, text);
    if (book.locked) return RuleMatch::CannotTell;
    if (!book.entries) return RuleMatch::No;
    return tested_path_holds_entry(book.path, true, book.entries, text);
  };
  for (size_t i = 0; i < rules.size(); ++i) {
    const ViewRule& rule = rules[i];
    // Each of the three settings is decided on its own by the first matching rule that sets it. If
    // rules 0 and 1 both match, rule 0 sets only the view and rule 1 sets view and direction, then
    // view_rule is 0 and direction_rule is 1.
    const bool view = !out.view_rule && rule.view != ViewRule::kViewUnset;
    const bool direction = !out.direction_rule && rule.direction != ViewRule::kDirectionUnset;
    const bool cover = !out.cover_rule && rule.cover != ViewRule::kCoverUnset;
    // Skipping a rule that can't decide anything more avoids a needless condition test, which may
    // read a folder, and keeps encrypted from being raised by a rule without influence.
    if (!view && !direction && !cover) continue;
    const RuleMatch match = rule_condition_matches(rule, book.path, holds);
    if (match == RuleMatch::CannotTell) out.encrypted = true;
    if (match != RuleMatch::Yes) continue;
    if (view) out.view = rule.view, out.view_rule = i;
    if (direction) out.direction = rule.direction, out.direction_rule = i;
    if (cover) out.cover = rule.cover, out.cover_rule = i;
    if (out.view_rule && out.direction_rule && out.cover_rule) break;
  }
  return out;
}

RuleTryWorker::RuleTryWorker(Wake wake, ThreadStarter starter) : wake_(std::move(wake)), starter_(starter) {}

RuleTryWorker::~RuleTryWorker() {
  {
    // stop_ is set under the mutex so that the worker can't miss the notification between testing
    // stop_ and starting to wait.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_) thread_->join();
}

uint64_t RuleTryWorker::request(std::string path, bool list, std::chrono::milliseconds delay) {
  uint64_t generation = 0;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    generation = ++generation_;
    // Overwrites a request that is still waiting. With a delay of 250 ms, requests at 0 and 100 ms
    // leave only the second, due at 350 ms.
    waiting_ = Request{generation, std::move(path), list, std::chrono::steady_clock::now() + delay};
    start = !started_;
    started_ = true;
  }
  if (start) {
    thread_ = starter_ ? starter_("rules-try", [this] { run(); }) : std::nullopt;
    if (!thread_) {
      // No thread to give: the examination runs here.
      std::optional<Request> r;
      {
        std::lock_guard lock(mutex_);
        // Clearing started_ lets the next request try to start a thread again. This path ignores
        // the delay, and wake_ runs on the calling thread before the generation is returned.
        started_ = false;
        r = std::exchange(waiting_, std::nullopt);
      }
      if (r) {
        TryBook book = examine_try_path(r->path, r->list);
        {
          std::lock_guard lock(mutex_);
          ++examined_;
          answer_ = std::make_pair(r->generation, std::move(book));
        }
        if (wake_) wake_();
      }
      return generation;
    }
  }
  changed_.notify_all();
  return generation;
}

std::optional<TryBook> RuleTryWorker::take(uint64_t generation) {
  std::lock_guard lock(mutex_);
  // The last test refuses even a stored answer once a newer request has been made.
  if (!answer_ || answer_->first != generation || generation != generation_) return std::nullopt;
  TryBook book = std::move(answer_->second);
  answer_.reset();
  return book;
}

uint64_t RuleTryWorker::examined() const {
  std::lock_guard lock(mutex_);
  return examined_;
}

void RuleTryWorker::run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!waiting_) {
      changed_.wait(lock);
      continue;
    }
    // The loop tests everything again after each wake-up, because the wait may end early or a
    // newer request with a later due time may have taken the place of this one.
    if (std::chrono::steady_clock::now() < waiting_->due) {
      changed_.wait_until(lock, waiting_->due);
      continue;
    }
    Request r = std::move(*waiting_);
    waiting_.reset();
    // The lock is released during the disk work so that request and take don't block behind a long
    // listing.
    lock.unlock();
    TryBook book = examine_try_path(r.path, r.list);
    lock.lock();
    ++examined_;
    if (r.generation != generation_) continue;  // a newer request is waiting
    answer_ = std::make_pair(r.generation, std::move(book));
    // wake_ is called without the lock, so a callback that calls take or request doesn't deadlock.
    lock.unlock();
    if (wake_) wake_();
    lock.lock();
  }
}

}  // namespace velk::app
