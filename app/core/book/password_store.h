// Remembered passwords: the process-wide store of the ten most recently used
// passwords and of the password that opened each archive, and the archive
// library's PasswordSource built on it. Every copy of a password is a Secret,
// wiped when released. The store's mutex is held only for lookups and
// changes; the load and save callbacks run with no lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/book/page_source.h"
#include "archive/archive.h"
#include "archive/secret.h"

namespace velk::app {

inline constexpr size_t kRecentPasswords = 10;
inline constexpr size_t kArchivePasswords = 500;

struct PasswordLists {
  std::vector<archive::Secret> recent;                              // newest first
  std::vector<std::pair<std::string, archive::Secret>> by_archive;  // (password_key, password), newest first
  // Goes up with every change of the store, so that of two snapshots saved
  // on different threads the older one can be told apart.
  uint64_t generation = 0;
};

using PasswordLoad = std::function<PasswordLists()>;
using PasswordSave = std::function<void(const PasswordLists&)>;

// "{lower-cased path}|{file size}" (size 0 when it cannot be read).
std::string password_key(std::string_view path);

// The candidates for one archive: its own remembered password, then the
// recent ones; built once, on the first request.
class RememberedPasswords : public archive::PasswordSource {
 public:
  explicit RememberedPasswords(std::string archive_path) : path_(std::move(archive_path)) {}
  std::optional<archive::Secret> password(const archive::PasswordRequest& request) override;

 private:
  std::string path_;
  std::once_flag built_;
  std::vector<archive::Secret> candidates_;
};

void set_password_store_callbacks(PasswordLoad load, PasswordSave save);
void ensure_passwords_loaded();
PasswordLists password_store_snapshot();

// A password that proved right for the book at `book_path` goes first in
// `recent` and is stored under the book's key; the lists are saved.
void remember_password(std::string_view book_path, const archive::Secret& password);

// Wipes the store's passwords and marks it not loaded.
void clear_password_store();
// Wipes the store's passwords and marks it loaded, so that the saved file is
// not read again this run; the store's new generation.
uint64_t forget_remembered_passwords();

struct PasswordOutcome {
  enum class Kind : uint8_t { Opened, Rejected, Failed };
  Kind kind = Kind::Failed;
  OpenedBook book;      // Opened
  std::string message;  // Failed
};

// Opens the book with a password the user typed, tried after the archive's
// own remembered one. A rejected password leaves `recent` as it was.
PasswordOutcome open_book_with_password(std::string_view path, const archive::Secret& password);

}  // namespace velk::app
