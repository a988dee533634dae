// passwords.dat: the remembered passwords between runs, sealed for the
// current user. The plaintext is lines of "p" TAB password and "o" TAB
// archive key TAB password, each ended by LF, fields escaped. Sealing goes
// through a `PasswordSealer` the program installs (DPAPI on Windows); with
// none, nothing is remembered. Every plaintext buffer is a wiped secret.
//
// Loads and saves may run on any thread. Saves, switching the setting and
// clearing take one writer lock: a snapshot older than the one last written
// is skipped, and once the switch is off or the store cleared no save that
// was already under way can bring the file back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/core/book/password_store.h"
#include "archive/secret.h"
#include "kit/core/result.h"

namespace velk::app {

// What the platform provides to seal and unseal the file's bytes; an error
// is the system's text.
struct PasswordSealer {
  Result<archive::SecretBytes, std::string> (*seal)(std::span<const uint8_t> plain) = nullptr;
  Result<archive::SecretBytes, std::string> (*unseal)(std::span<const uint8_t> sealed) = nullptr;
};

// Installs the sealer (null: none). Done once at start-up, or by a test
// around its cases; it must outlive its use.
void set_password_sealer(const PasswordSealer* sealer);

// Backslash doubled, then TAB, LF and CR as \t, \n and \r.
archive::Secret escape_password_field(std::string_view text);
// \n, \r and \t give LF, CR and TAB, a backslash before any other character
// gives that character, a backslash at the end is dropped.
archive::Secret unescape_password_field(std::string_view text);

// The plaintext of the file: the "p" lines, then the "o" lines.
archive::Secret password_lines(const PasswordLists& lists);
// Lines of other forms are ignored; the order of the text is kept.
PasswordLists parse_password_lines(std::string_view text);
// The unsealed bytes of the file read as UTF-8 (malformed sequences as
// U+FFFD, in a wiped buffer) and parsed.
PasswordLists parse_password_bytes(std::span<const uint8_t> plain);

// The configuration folder the file lives in (start-up, once).
void set_passwords_folder(std::string folder);
// The folder joined with "passwords.dat"; none before the folder is set.
std::optional<std::string> passwords_file_path();

// The remember switch alone, as start-up sets it from the setting.
void set_remember_passwords(bool on);
bool remember_passwords_on();

// The store's load operation: empty lists when the switch is off, without a
// sealer, when there is no file or it cannot be unsealed (logged). A file that exists but cannot
// be read is logged and left alone for the rest of the run: no save
// replaces it.
PasswordLists load_passwords();
// The store's save operation: seals and writes the file at once. Nothing
// while the switch is off, without a folder or a sealer, or for a snapshot
// older than the one last written.
void save_passwords(const PasswordLists& lists);

// The setting changed: on saves the store's snapshot, off deletes the file
// (a file already gone counts as deleted); the switch follows the setting
// either way, and the error is the deletion's.
Result<void, os::OsError> switch_remember_passwords(bool on);
// "Clear saved passwords": empties the store (not read again this run) and
// deletes the file; the deletion's error (a file already gone is success).
Result<void, os::OsError> clear_saved_passwords();

// Back to the state of a fresh process (tests).
void reset_password_file_state();

}  // namespace velk::app
