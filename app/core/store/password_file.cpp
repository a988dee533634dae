/*
 * Stores remembered passwords as escaped text lines, sealed by an installed `PasswordSealer`
 * before they reach the disk. Loading reads, unseals and parses the file; saving goes the other
 * way and replaces it atomically. Saves, switching off and clearing share one writer lock, so that
 * a late save can't bring back a file that was just removed. The sealer, the folder and the
 * remember switch must be set before loading or saving has any effect.
 */
#include "app/core/store/password_file.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/store/stored_files.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

using archive::Secret;
using archive::SecretBytes;

constexpr std::string_view kFileName = "passwords.dat";

// The sealer is kept as a bare pointer and not owned, so it must outlive each load and save.
std::atomic<const PasswordSealer*> g_sealer{nullptr};
std::atomic<bool> g_remember{false};

struct FolderSlot {
  std::mutex lock;
  std::optional<std::string> folder;
};
FolderSlot& folder_slot() {
  static FolderSlot slot;
  return slot;
}

// The one writer of the file: saves, the switch and clearing.
struct Writer {
  // Guards the fields below and is held for the whole of a save or removal, so these run one after
  // another.
  std::mutex lock;
  uint64_t written = 0;    // generation of the last snapshot written (or cleared)
  bool blocked = false;    // the file exists but could not be read this run
  bool warned_foreign = false;
};
Writer& writer() {
  static Writer w;
  return w;
}

// TAB and line ends separate fields and lines, so they are written as a backslash and a letter: a
// TAB inside a password becomes the two characters \t. The backslash is doubled to keep the text
// reversible.
void append_escaped(Secret& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default: out.push_back(c);
    }
  }
}

// The text with malformed sequences as U+FFFD, kept in a wiped buffer.
Secret valid_secret_text(std::string_view bytes) {
  Secret out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    const char32_t cp = next_code_point(bytes, pos);
    // The decoder returns U+FFFD both for malformed bytes and for a real U+FFFD in the text.
    // Comparing the bytes tells them apart; a malformed sequence is replaced and the rest is
    // copied as it stands.
    if (cp == U'\uFFFD' && bytes.substr(start, pos - start) != "\xEF\xBF\xBD")
      out.append("\xEF\xBF\xBD");
    else
      out.append(bytes.substr(start, pos - start));
  }
  return out;
}

}  // namespace

void set_password_sealer(const PasswordSealer* sealer) { g_sealer.store(sealer); }

Secret escape_password_field(std::string_view text) {
  Secret out;
  append_escaped(out, text);
  return out;
}

Secret unescape_password_field(std::string_view text) {
  Secret out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    // A single backslash at the very end has nothing to escape and is dropped.
    if (++i == text.size()) break;
    switch (text[i]) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      // This also turns a doubled backslash back into one. After an unknown letter the letter
      // itself is kept, so \x gives x.
      default: out.push_back(text[i]);
    }
  }
  return out;
}

Secret password_lines(const PasswordLists& lists) {
  Secret out;
  for (const Secret& pw : lists.recent) {
    out.append("p\t");
    append_escaped(out, pw.view());
    out.push_back('\n');
  }
  for (const auto& [key, pw] : lists.by_archive) {
    out.append("o\t");
    append_escaped(out, key);
    out.push_back('\t');
    append_escaped(out, pw.view());
    out.push_back('\n');
  }
  return out;
}

PasswordLists parse_password_lines(std::string_view text) {
  PasswordLists out;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    // `append_escaped` writes a '\r' of a password as \r, so a raw one before the '\n' belongs to
    // the line end.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // At most three fields count; a fourth makes the line unknown.
    std::string_view fields[4];
    size_t count = 0;
    for (;;) {
      const size_t tab = line.find('\t');
      // Fields past the fourth are counted but not stored, which keeps the write inside the array
      // while `count` still shows that the line is too long.
      if (count < 4) fields[count] = line.substr(0, tab);
      ++count;
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    // Both kind and field count must fit, otherwise the line is ignored. "p", TAB, "abc" adds a
    // recent password; "o", TAB, key, TAB, password adds one for that archive.
    if (count == 2 && fields[0] == "p") {
      out.recent.push_back(unescape_password_field(fields[1]));
    } else if (count == 3 && fields[0] == "o") {
      const Secret key = unescape_password_field(fields[1]);
      out.by_archive.emplace_back(std::string(key.view()), unescape_password_field(fields[2]));
    }
  }
  return out;
}

PasswordLists parse_password_bytes(std::span<const uint8_t> plain) {
  const std::string_view bytes(reinterpret_cast<const char*>(plain.data()), plain.size());
  // Valid text is parsed straight from the given bytes. Otherwise a repaired copy is made, which
  // lives until the parse in the same statement has finished.
  if (is_valid_utf8(bytes)) return parse_password_lines(bytes);
  return parse_password_lines(valid_secret_text(bytes).view());
}

void set_passwords_folder(std::string folder) {
  FolderSlot& slot = folder_slot();
  const std::lock_guard lock(slot.lock);
  slot.folder = std::move(folder);
}

std::optional<std::string> passwords_file_path() {
  FolderSlot& slot = folder_slot();
  std::optional<std::string> folder;
  {
    const std::lock_guard lock(slot.lock);
    // The folder is copied under the lock and joined after it is released, so a concurrent
    // `set_passwords_folder` can't change the text in use.
    folder = slot.folder;
  }
  if (!folder) return std::nullopt;
  return join_path(*folder, kFileName);
}

void set_remember_passwords(bool on) { g_remember.store(on); }
bool remember_passwords_on() { return g_remember.load(); }

PasswordLists load_passwords() {
  const PasswordSealer* sealer = g_sealer.load();
  // Without the switch or a sealer the file isn't even opened, and the result is the same empty
  // list as for a missing file.
  if (!remember_passwords_on() || !sealer || !sealer->unseal) return {};
  const auto path = passwords_file_path();
  if (!path) return {};
  auto sealed = os::read_file(*path);
  if (!sealed) {
    if (sealed.error().kind == os::OsError::Kind::NotFound) return {};
    // Counting it as empty would let the next save replace every password in it.
    {
      Writer& w = writer();
      const std::lock_guard lock(w.lock);
      // From here on `save_passwords` returns early, until `reset_password_file_state` clears the
      // flag.
      w.blocked = true;
    }
    log_event(LogLevel::Warning, LogCategory::Archive,
              fmt::format("passwords.dat: couldn't be read ({}), leaving it as it is for this run",
                          sealed.error().message));
    return {};
  }
  auto plain = sealer->unseal(*sealed);
  if (!plain) {
    Writer& w = writer();
    bool warn = false;
    {
      const std::lock_guard lock(w.lock);
      // `exchange` returns the old value, so the first failure warns and later ones stay quiet.
      // The log call comes after the lock is released.
      warn = !std::exchange(w.warned_foreign, true);
    }
    if (warn)
      log_event(LogLevel::Warning, LogCategory::Archive,
                "passwords.dat: can't be decrypted with this Windows account, opening without remembered "
                "passwords");
    return {};
  }
  return parse_password_bytes(plain->bytes());
}

void save_passwords(const PasswordLists& lists) {
  Writer& w = writer();
  const std::lock_guard lock(w.lock);
  // These tests run under the lock, so a save that waited for a switch-off or a clearing sees its
  // outcome. After generation 7 was written, a snapshot of generation 5 is dropped, while another
  // 7 is written again.
  if (!remember_passwords_on() || w.blocked || lists.generation < w.written) return;
  const auto path = passwords_file_path();
  const PasswordSealer* sealer = g_sealer.load();
  if (!path || !sealer || !sealer->seal) return;
  auto sealed = sealer->seal(password_lines(lists).bytes());
  if (!sealed) return;
  if (auto saved = save_file_atomically(*path, sealed->bytes()); !saved) {
    log_event(LogLevel::Warning, LogCategory::Archive,
              fmt::format("passwords.dat: couldn't save ({})", saved.error().message));
    return;
  }
  // Set after a successful write, so a failed save doesn't stop the same generation from being
  // tried again.
  w.written = lists.generation;
}

Result<void, os::OsError> switch_remember_passwords(bool on) {
  if (on) {
    // The switch must be on first, since `save_passwords` does nothing while it is off. No lock is
    // held here because `save_passwords` takes the writer lock itself, and that lock isn't
    // recursive.
    set_remember_passwords(true);
    save_passwords(password_store_snapshot());
    return {};
  }
  Writer& w = writer();
  const std::lock_guard lock(w.lock);
  // Turned off under the lock and before the removal: a save that is waiting then finds the switch
  // off and doesn't write the file anew.
  set_remember_passwords(false);
  const std::optional<std::string> path = passwords_file_path();
  if (!path) return {};
  Result<void, os::OsError> removed = os::remove_file(*path);
  // A file that isn't there already meets the goal, so it counts as success. Other failures reach
  // the caller, with the switch staying off.
  if (!removed && removed.error().kind == os::OsError::Kind::NotFound) return {};
  return removed;
}

Result<void, os::OsError> clear_saved_passwords() {
  Writer& w = writer();
  const std::lock_guard lock(w.lock);
  // Passwords are forgotten in memory before the file goes. The returned generation becomes the
  // lowest one that `save_passwords` accepts, so a snapshot with a lower one can't restore what
  // was cleared.
  w.written = forget_remembered_passwords();
  const std::optional<std::string> path = passwords_file_path();
  if (!path) return {};
  Result<void, os::OsError> removed = os::remove_file(*path);
  if (!removed && removed.error().kind == os::OsError::Kind::NotFound) return {};
  return removed;
}

void reset_password_file_state() {
  Writer& w = writer();
  const std::lock_guard lock(w.lock);
  w.written = 0;
  w.blocked = false;
  w.warned_foreign = false;
  set_remember_passwords(false);
  FolderSlot& slot = folder_slot();
  // The folder lock is taken inside the writer lock, the same order as in `save_passwords`. Taking
  // them the other way round elsewhere could deadlock.
  const std::lock_guard slot_lock(slot.lock);
  slot.folder.reset();
}

}  // namespace velk::app
