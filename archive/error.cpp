/*
 * Builds, converts and prints the library's errors. Operating system failures enter as an IoError
 * through from_os, and error_from_io turns an IoError into an ArchiveError. wrap_archive_error
 * goes the other way by hanging the ArchiveError on the IoError's carried pointer, which text()
 * and error_from_io both look at before the other fields. message() gives the wording for people,
 * debug() the kind with its quoted fields.
 */
#include "archive/error.h"

#include <fmt/format.h>

#include "kit/core/os.h"

namespace velk::archive {

IoError IoError::from_os(const os::OsError& e) {
  IoError out;
  switch (e.kind) {
    case os::OsError::Kind::NotFound: out.kind = Kind::NotFound; break;
    case os::OsError::Kind::AccessDenied: out.kind = Kind::PermissionDenied; break;
    default: out.kind = Kind::Other; break;
  }
  // The seam's message is "<what> <path>: <system text>"; the path travels
  // beside the error, so keep the system's own words.
  const size_t colon = e.message.rfind(": ");
  // The last separator counts, since the path may hold one too: "open a: b.zip: Access denied"
  // leaves "Access denied". Without a separator the whole message stays.
  out.message = colon == std::string::npos ? e.message : e.message.substr(colon + 2);
  return out;
}

std::string IoError::text() const { return carried ? carried->message() : message; }

std::string_view kind_name(ArchiveError::Kind kind) {
  using K = ArchiveError::Kind;
  switch (kind) {
    case K::Io: return "Io";
    case K::File: return "File";
    case K::UnknownFormat: return "UnknownFormat";
    case K::Corrupt: return "Corrupt";
    case K::Unsupported: return "Unsupported";
    case K::PasswordRequired: return "PasswordRequired";
    case K::WrongPassword: return "WrongPassword";
    case K::Cancelled: return "Cancelled";
    case K::Limit: return "Limit";
    case K::UnsafePath: return "UnsafePath";
    case K::MissingVolume: return "MissingVolume";
    case K::Checksum: return "Checksum";
    case K::NotFound: return "NotFound";
  }
  return "Unknown";
}

std::string display_path(std::string_view path) {
  constexpr std::string_view unc = "\\\\?\\UNC\\";
  constexpr std::string_view extended = "\\\\?\\";
  // Tested before the shorter prefix, which would match these paths too: \\?\UNC\srv\share becomes
  // \\srv\share, while \\?\C:\a becomes C:\a.
  if (path.starts_with(unc)) return fmt::format("\\\\{}", path.substr(unc.size()));
  if (path.starts_with(extended)) return std::string(path.substr(extended.size()));
  return std::string(path);
}

std::string ArchiveError::message() const {
  using K = Kind;
  switch (kind_) {
    case K::Io: return io_.text();
    case K::File: return fmt::format("{}: {}", display_path(detail_), io_.text());
    case K::UnknownFormat: return "not a known archive format";
    case K::Corrupt: return fmt::format("damaged archive: {}", detail_);
    case K::Unsupported: return fmt::format("not supported: {}", detail_);
    case K::PasswordRequired: return "a password is required";
    case K::WrongPassword: return "wrong password";
    case K::Cancelled: return "cancelled";
    case K::Limit: return fmt::format("safety limit: {}", detail_);
    case K::UnsafePath: return fmt::format("unsafe path: {}", detail_);
    case K::MissingVolume: return fmt::format("missing volume: {}", detail_);
    case K::Checksum: return fmt::format("checksum mismatch: {}", detail_);
    case K::NotFound: return fmt::format("not found: {}", detail_);
  }
  return {};
}

std::string ArchiveError::debug() const {
  const std::string_view name = kind_name(kind_);
  switch (kind_) {
    case Kind::Io: return fmt::format("Io({:?})", io_.text());
    // The path keeps its extended-length prefix here, unlike in message(), and {:?} quotes and
    // escapes it.
    case Kind::File: return fmt::format("File {{ path: {:?}, source: {:?} }}", detail_, io_.text());
    case Kind::UnknownFormat:
    case Kind::PasswordRequired:
    case Kind::WrongPassword:
    case Kind::Cancelled: return std::string(name);
    default: return fmt::format("{}({:?})", name, detail_);
  }
}

IoError wrap_archive_error(ArchiveError error) {
  IoError out;
  out.kind = IoError::Kind::Other;
  // The message stays empty because text() asks the carried error. The pointer is shared, so
  // copies of the IoError refer to one immutable ArchiveError.
  out.carried = std::make_shared<const ArchiveError>(std::move(error));
  return out;
}

ArchiveError error_from_io(IoError error) {
  // Comes before the switch: a wrapped error has kind Other, so a carried Cancelled or
  // WrongPassword would otherwise end up as Io.
  if (error.carried) return *error.carried;
  switch (error.kind) {
    case IoError::Kind::InvalidData: return ArchiveError::corrupt(error.text());
    case IoError::Kind::UnexpectedEof: return ArchiveError::corrupt("unexpected end of data");
    default: return ArchiveError::io(std::move(error));
  }
}

}  // namespace velk::archive
