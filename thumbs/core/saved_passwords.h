// The remembered passwords of the thumbnail DLL: read, never written, from
// passwords.dat in the configuration folder the DLL is installed under
// ("{config}/thumbs/{dll}"), and only while settings.json there says
// `remember_passwords` is on. Where the DLL lies and how the file is
// unsealed are the host's seams (the DLL fills them with its module path and
// DPAPI; tests with fakes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/core/book/password_store.h"
#include "archive/secret.h"
#include "kit/core/result.h"

namespace velk::thumbs {

struct ThumbnailHost {
  // The DLL's own file path as UTF-8; none when the system cannot tell.
  std::optional<std::string> (*module_path)() = nullptr;
  // The unsealed bytes of passwords.dat, or the system's text.
  Result<archive::SecretBytes, std::string> (*unprotect_data)(std::span<const uint8_t> sealed) = nullptr;
};

// Installs the host's seams (null: none, so no passwords). Done once before
// the first thumbnail, or by a test around its cases; it must outlive its use.
void set_thumbnail_host(const ThumbnailHost* host);

// The store's load operation: the passwords of passwords.dat, or none when
// the DLL's folder is not named exactly "thumbs", the setting is off, missing
// or unreadable, or the file is missing, unreadable or cannot be unsealed.
app::PasswordLists load_saved_passwords();

// Registers load_saved_passwords with the password store, with a save that
// does nothing; once per process, later calls do nothing.
void register_saved_passwords();

}  // namespace velk::thumbs
