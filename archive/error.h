// The archive library's errors. `IoError` is what byte-level reads fail with;
// `ArchiveError` is the one error type every operation of the library returns.
// An ArchiveError can ride inside an IoError through code that only knows
// reads (wrap_archive_error) and comes back out unchanged (error_from_io).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velk::os {
struct OsError;
}

namespace velk::archive {

class ArchiveError;

struct IoError {
  enum class Kind : uint8_t {
    NotFound,
    PermissionDenied,
    InvalidData,
    InvalidInput,
    UnexpectedEof,
    Interrupted,
    Other
  };

  Kind kind = Kind::Other;
  std::string message;
  // Set by wrap_archive_error only.
  std::shared_ptr<const ArchiveError> carried;

  static IoError from_os(const os::OsError& e);
  static IoError invalid_data(std::string text) { return {Kind::InvalidData, std::move(text), nullptr}; }
  static IoError unexpected_eof() { return {Kind::UnexpectedEof, "unexpected end of file", nullptr}; }

  // The display text: the message, or the carried error's text.
  std::string text() const;
};

class ArchiveError {
 public:
  // In this order; the codes are stable.
  enum class Kind : uint8_t {
    Io,
    File,
    UnknownFormat,
    Corrupt,
    Unsupported,
    PasswordRequired,
    WrongPassword,
    Cancelled,
    Limit,
    UnsafePath,
    MissingVolume,
    Checksum,
    NotFound,
  };

  ArchiveError() = default;

  static ArchiveError io(IoError source) { return ArchiveError(Kind::Io, {}, std::move(source)); }
  static ArchiveError file(std::string path, IoError source) {
    return ArchiveError(Kind::File, std::move(path), std::move(source));
  }
  static ArchiveError unknown_format() { return ArchiveError(Kind::UnknownFormat); }
  static ArchiveError corrupt(std::string text) { return ArchiveError(Kind::Corrupt, std::move(text)); }
  static ArchiveError unsupported(std::string text) { return ArchiveError(Kind::Unsupported, std::move(text)); }
  static ArchiveError password_required() { return ArchiveError(Kind::PasswordRequired); }
  static ArchiveError wrong_password() { return ArchiveError(Kind::WrongPassword); }
  static ArchiveError cancelled() { return ArchiveError(Kind::Cancelled); }
  static ArchiveError limit(std::string text) { return ArchiveError(Kind::Limit, std::move(text)); }
  // A Limit error for archives nested past the nesting depth.
  static ArchiveError nesting_limit(std::string text) {
    ArchiveError e(Kind::Limit, std::move(text));
    e.nesting_ = true;
    return e;
  }
  static ArchiveError unsafe_path(std::string text) { return ArchiveError(Kind::UnsafePath, std::move(text)); }
  static ArchiveError missing_volume(std::string path) { return ArchiveError(Kind::MissingVolume, std::move(path)); }
  static ArchiveError checksum(std::string text) { return ArchiveError(Kind::Checksum, std::move(text)); }
  static ArchiveError not_found(std::string text) { return ArchiveError(Kind::NotFound, std::move(text)); }

  Kind kind() const { return kind_; }
  bool is_nesting_limit() const { return nesting_; }
  // The text of Corrupt, Unsupported, Limit, UnsafePath, Checksum and
  // NotFound; the path of File and MissingVolume; empty otherwise.
  const std::string& detail() const { return detail_; }
  // The I/O error of Io and File.
  const IoError& io_error() const { return io_; }

  // The display text, e.g. "damaged archive: a header ends early".
  std::string message() const;
  // The variant and its fields, e.g. Corrupt("a header ends early").
  std::string debug() const;

 private:
  explicit ArchiveError(Kind kind, std::string detail = {}, IoError io = {})
      : kind_(kind), detail_(std::move(detail)), io_(std::move(io)) {}

  Kind kind_ = Kind::Io;
  std::string detail_;
  IoError io_;
  bool nesting_ = false;  // a Limit of the nesting depth
};

std::string_view kind_name(ArchiveError::Kind kind);

// A path as shown to people: without the extended-length prefix \\?\ (and
// \\?\UNC\ shown as \\).
std::string display_path(std::string_view path);

IoError wrap_archive_error(ArchiveError error);
// A carried ArchiveError unchanged; invalid data and an unexpected end become
// Corrupt; anything else Io.
ArchiveError error_from_io(IoError error);

}  // namespace velk::archive
