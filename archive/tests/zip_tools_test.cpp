// Archives made by zip and 7z (the zip_fixtures script).
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/internal/zip_internal.h"
#include "archive/tests/zip_test_writer.h"
#include "archive/volume.h"
#include "kit/core/os.h"

namespace velk::archive::testing {
namespace zip_tools_test {

// Exercises ZIP opening and reading against archives on disk, found under a directory named by an
// environment variable. The table test opens archives by path, checks the reported method and
// encryption flag, and compares what read_all returns with the source files kept beside them. The
// last test instead loads an archive into memory, damages one byte and opens it again through
// open_bytes.
std::string fixture(std::string_view name) {
  const char* dir = std::getenv("VELK_FIXTURES_ZIP_FIXTURES");
  // An unset variable becomes an empty string, because building a std::string from a null pointer
  // is undefined; fixture("aes.zip") then gives "/aes.zip".
  return std::string(dir ? dir : "") + "/" + std::string(name);
}

Bytes source_file(std::string_view name) { return *os::read_file(fixture("src/" + std::string(name))); }

ArchiveOptions with_password(std::string password) {
  ArchiveOptions o;
  o.password_source = std::make_shared<ListPasswords>(std::vector<std::string>{std::move(password)});
  return o;
}

// Every file entry of the archive reads back as the file it was made from.
void expect_matches_sources(const Archive& a, size_t files) {
  size_t seen = 0;
  for (const ArchiveEntry& e : a.entries) {
    if (e.kind != EntryKind::File) continue;
    ++seen;
    auto got = read_all(a, e.index);
    // ASSERT leaves this helper and not the calling test, so a failed read skips the count below
    // while the caller's loop goes on to its next archive.
    ASSERT_TRUE(got) << e.name << ": " << got.error().message();
    EXPECT_EQ(*got, source_file(e.name)) << e.name;
  }
  // Counting keeps an archive that lists too few files from passing merely because those present
  // match.
  EXPECT_EQ(seen, files);
}

TEST(ZipTools, ArchivesOfEveryMethodReadBack) {
  struct Case {
    const char* file;
    const char* method;  // of pages/notes.txt
    std::string password;
    size_t files;
  } cases[] = {
      {"store.cbz", "Store", "", 3},
      {"best.cbz", "Deflate", "", 3},
      {"deflate64.zip", "Deflate64", "", 3},
      {"bzip2.zip", "BZip2", "", 3},
      {"lzma.zip", "LZMA", "", 3},
      {"ppmd.zip", "PPMd", "", 3},
      {"zip64.zip", "Deflate", "", 3},
      {"stub.zip", "Deflate", "", 3},
      {"zipcrypto.zip", "Deflate ZipCrypto", "fixture-pass", 3},
      {"aes.zip", "Deflate AES-256", "aes-pass", 4},
      {"split.zip", "Deflate", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto a = open_zip_file(fixture(c.file), c.password.empty() ? ArchiveOptions{} : with_password(c.password));
    ASSERT_TRUE(a) << a.error().message();
    bool found = false;
    for (const ArchiveEntry& e : a->entries)
      if (e.name == "pages/notes.txt") {
        EXPECT_EQ(e.method, c.method);
        // The password column doubles as the expected encryption flag, so a row for an unencrypted
        // archive must leave it empty.
        EXPECT_EQ(e.encrypted, !c.password.empty());
        found = true;
      }
    EXPECT_TRUE(found);
    expect_matches_sources(*a, c.files);
  }
}

TEST(ZipTools, SplitSetOpenedFromTheZipAloneNamesTheMissingFirstVolume) {
  auto a = open_zip_file(fixture("lonely/split.zip"), {});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().kind(), ArchiveError::Kind::MissingVolume);
  EXPECT_EQ(a.error().message(), "missing volume: " + fixture("lonely/split.z01"));
  auto set = volume_set_paths(fixture("split.z02"));
  ASSERT_EQ(set.size(), 4u);
  EXPECT_EQ(set.back(), fixture("split.zip"));
}

TEST(ZipTools, SeventyThousandEmptyEntriesAreAllListed) {
  auto a = open_zip_file(fixture("many.zip"), {});
  ASSERT_TRUE(a) << a.error().message();
  // 70,000 is more than the 65,535 that the classic 16-bit entry count can hold, so the archive
  // needs ZIP64 records to state it.
  ASSERT_EQ(a->entries.size(), 70000u);
  EXPECT_EQ(a->entries.back().size, 0u);
  auto last = read_all(*a, 69999);
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->empty());
}

TEST(ZipTools, AesAuthenticationCodeCatchesOneFlippedDataByte) {
  Bytes bytes = *os::read_file(fixture("aes.zip"));
  auto a = open_bytes(bytes, with_password("aes-pass"));
  ASSERT_TRUE(a);
  const ArchiveEntry* page = nullptr;
  for (const ArchiveEntry& e : a->entries)
    if (e.name == "pages/001.jpg") page = &e;
  ASSERT_TRUE(page);
  const auto& backend = dynamic_cast<const zip::ZipBackend&>(*a->backend);
  // The index from the listing also selects the backend's own record, whose header offset leads to
  // where the entry's data begins.
  const zip::ZipEntryInfo& info = backend.infos()[page->index];
  auto data = zip::read_local_header(*backend.reader(), info.header_offset);
  ASSERT_TRUE(data);
  // Salt and verifier stay intact, so the password is still accepted and the failure has to come
  // from the authentication code.
  bytes[size_t(*data) + 18 + 1000] ^= 0x01;  // 16 bytes of salt, 2 of verifier, then the data

  auto damaged = open_bytes(bytes, with_password("aes-pass"));
  ASSERT_TRUE(damaged);
  auto got = read_all(*damaged, page->index);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "checksum mismatch: AES authentication code");
  EXPECT_TRUE(read_all(*damaged, a->entries.back().index)) << "the other entries still read";
}

}  // namespace zip_tools_test
}  // namespace velk::archive::testing
