/*
 * Checks what an ArchiveError shows to a user and to a log, and how it converts from and to an
 * IoError. The conversion runs both ways: a plain IoError is sorted into a damaged archive or an
 * I/O failure, while an ArchiveError wrapped into an IoError has to come out with its kind and
 * text intact. The last test takes a real failure from the operating system through the same
 * steps. The tests share no state apart from the small io helper.
 */
#include "archive/error.h"

#include <gtest/gtest.h>

#include "kit/core/os.h"

namespace velk::archive {
namespace error_test {

// Builds a plain IoError with its pointer left null, so a test can choose kind and text without a
// real failure.
IoError io(IoError::Kind kind, std::string text) { return {kind, std::move(text), nullptr}; }

TEST(ArchiveError, EveryVariantShowsItsText) {
  const IoError disk = io(IoError::Kind::Other, "Input/output error");
  // Each row pairs a factory call with the kind and the full text expected from it. Kinds with a
  // detail put a fixed phrase before it, a file error puts its path there, and a bare I/O error
  // shows the system's text alone.
  const struct {
    ArchiveError error;
    ArchiveError::Kind kind;
    const char* text;
  } cases[] = {
      {ArchiveError::io(disk), ArchiveError::Kind::Io, "Input/output error"},
      {ArchiveError::file("/books/a.cbz", disk), ArchiveError::Kind::File, "/books/a.cbz: Input/output error"},
      {ArchiveError::unknown_format(), ArchiveError::Kind::UnknownFormat, "not a known archive format"},
      {ArchiveError::corrupt("a header ends early"), ArchiveError::Kind::Corrupt,
       "damaged archive: a header ends early"},
      {ArchiveError::unsupported("RAR held in memory"), ArchiveError::Kind::Unsupported,
       "not supported: RAR held in memory"},
      {ArchiveError::password_required(), ArchiveError::Kind::PasswordRequired, "a password is required"},
      {ArchiveError::wrong_password(), ArchiveError::Kind::WrongPassword, "wrong password"},
      {ArchiveError::cancelled(), ArchiveError::Kind::Cancelled, "cancelled"},
      {ArchiveError::limit("archives nested 9 deep"), ArchiveError::Kind::Limit,
       "safety limit: archives nested 9 deep"},
      {ArchiveError::unsafe_path("../x"), ArchiveError::Kind::UnsafePath, "unsafe path: ../x"},
      {ArchiveError::missing_volume("/books/a.z02"), ArchiveError::Kind::MissingVolume, "missing volume: /books/a.z02"},
      {ArchiveError::checksum("CRC-32"), ArchiveError::Kind::Checksum, "checksum mismatch: CRC-32"},
      {ArchiveError::not_found("entry 7"), ArchiveError::Kind::NotFound, "not found: entry 7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(ArchiveError, FileShowsPathsWithoutTheExtendedPrefix) {
  const IoError denied = io(IoError::Kind::PermissionDenied, "Access is denied.");
  EXPECT_EQ(ArchiveError::file("\\\\?\\C:\\Books\\a.cbz", denied).message(), "C:\\Books\\a.cbz: Access is denied.");
  EXPECT_EQ(ArchiveError::file("\\\\?\\UNC\\server\\share\\a.cbz", denied).message(),
            "\\\\server\\share\\a.cbz: Access is denied.");
  // An ordinary network path also starts with two backslashes but carries no prefix, so it stays
  // as it is.
  EXPECT_EQ(ArchiveError::file("\\\\server\\share\\a.cbz", denied).message(),
            "\\\\server\\share\\a.cbz: Access is denied.");
}

TEST(ArchiveError, DebugFormNamesTheVariant) {
  EXPECT_EQ(ArchiveError::corrupt("x").debug(), "Corrupt(\"x\")");
  // A variant without data shows its bare name, with no parentheses.
  EXPECT_EQ(ArchiveError::wrong_password().debug(), "WrongPassword");
  EXPECT_EQ(ArchiveError::file("/a", io(IoError::Kind::Other, "gone")).debug(),
            "File { path: \"/a\", source: \"gone\" }");
}

TEST(ArchiveError, IoErrorsMapToArchiveErrors) {
  // Data that ends early or does not decode is blamed on the archive, so both become Corrupt with
  // its prefix. Other kinds stay Io and keep their text unchanged.
  const ArchiveError eof = error_from_io(IoError::unexpected_eof());
  EXPECT_EQ(eof.kind(), ArchiveError::Kind::Corrupt);
  EXPECT_EQ(eof.message(), "damaged archive: unexpected end of data");

  const ArchiveError bad = error_from_io(IoError::invalid_data("corrupt deflate stream"));
  EXPECT_EQ(bad.message(), "damaged archive: corrupt deflate stream");

  const ArchiveError other = error_from_io(io(IoError::Kind::Other, "Input/output error"));
  EXPECT_EQ(other.kind(), ArchiveError::Kind::Io);
  EXPECT_EQ(other.message(), "Input/output error");
}

TEST(ArchiveError, WrappedErrorsComeBackUnchanged) {
  const ArchiveError cases[] = {
      ArchiveError::limit("an entry larger than 10 bytes"),
      ArchiveError::corrupt("an entry is longer than its header says"),
      ArchiveError::wrong_password(),
      ArchiveError::file("/a", io(IoError::Kind::NotFound, "No such file or directory")),
  };
  for (const ArchiveError& e : cases) {
    // The wrapped form must carry the error itself. From kind and text alone error_from_io gives
    // Corrupt or Io in the test above, which would lose Limit, WrongPassword and the path of a
    // File error.
    const IoError wrapped = wrap_archive_error(e);
    EXPECT_EQ(wrapped.text(), e.message());
    const ArchiveError back = error_from_io(wrapped);
    EXPECT_EQ(back.kind(), e.kind());
    EXPECT_EQ(back.message(), e.message());
  }
}

TEST(ArchiveError, SystemErrorsKeepTheSystemText) {
  // The directory does not exist either, so the open fails whatever rights the test runs with.
  auto r = os::File::open_read("/nonexistent-dir/none.zip");
  ASSERT_FALSE(r.ok());
  const IoError e = IoError::from_os(r.error());
  EXPECT_EQ(e.kind, IoError::Kind::NotFound);
  // The expected wording is the one POSIX systems commonly give for ENOENT.
  EXPECT_EQ(ArchiveError::file("/nonexistent-dir/none.zip", e).message(),
            "/nonexistent-dir/none.zip: No such file or directory");
}

}  // namespace error_test
}  // namespace velk::archive
