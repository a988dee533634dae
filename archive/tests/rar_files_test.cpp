// Real RAR archives (libarchive's test suite) through open_archive_file and
// the libarchive layer: valid ones list as bsdtar lists them and read with
// their stored CRCs; multi-volume sets open from their first part; broken
// ones fail with an error, never a crash, a hang or silently wrong bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "kit/core/os.h"

#include "archive/crc32.h"
#include "archive/internal/rar_internal.h"
#include "archive/open.h"
#include "archive/read.h"

namespace velk::archive {
namespace rar_files_test {

// Returns an empty string when the variable is unset, since a std::string must not be built from
// null. Each test checks for that first and skips itself.
std::string testdata() {
  const char* dir = std::getenv("VELK_RAR_TESTDATA");
  return dir ? dir : "";
}

// Ends the process when one archive takes longer than any should.
class Watchdog {
 public:
  // The thread starts in the constructor body, when the lock, the condition and the flag it uses
  // already exist. It owns its copy of the name.
  explicit Watchdog(std::string what) {
    thread_ = std::thread([this, what = std::move(what)] {
      std::unique_lock hold(lock_);
      // The predicate form ignores spurious wake-ups and also returns at once if done_ was set
      // before the wait began. It yields false only when the time has run out with done_ still
      // unset.
      if (!ended_.wait_for(hold, std::chrono::seconds(270), [this] { return done_; })) {
        std::fprintf(stderr, "%s: no answer within 270 s\n", what.c_str());
        // A stuck test thread cannot be unwound, so the process ends without running destructors
        // or exit handlers, either of which might block too.
        std::_Exit(2);
      }
    });
  }
  ~Watchdog() {
    {
      // Setting the flag under the lock keeps the thread from testing it, finding it false and
      // then sleeping through the notification.
      const std::lock_guard hold(lock_);
      done_ = true;
    }
    ended_.notify_all();
    // The thread uses the other members, so it must be finished before they are destroyed.
    // Destroying a std::thread that is still joinable would also terminate the process.
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// bsdtar's listing of each file: "size name" entries.
std::map<std::string, std::vector<std::string>> reference_listing() {
  // Each line is a file name, a tab and the entries separated by "; ". For example "a.rar<TAB>20
  // x.txt; 0 l -> x.txt" gives a.rar the list "20 x.txt", "0 l". If the file cannot be opened the
  // map stays empty.
  std::map<std::string, std::vector<std::string>> out;
  std::ifstream in(testdata() + "/LISTING.tsv");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<std::string> entries;
    const std::string rest = line.substr(tab + 1);
    for (size_t at = 0; at < rest.size();) {
      // The last entry has no separator after it and runs to the end of the line; at then lands
      // beyond rest.size() and the loop stops.
      size_t end = rest.find("; ", at);
      if (end == std::string::npos) end = rest.size();
      std::string e = rest.substr(at, end - at);
      // Link targets are cut off because the listing they are compared with holds only sizes and
      // names.
      for (const char* cut : {" -> ", " link to "})
        if (const size_t p = e.find(cut); p != std::string::npos) e.resize(p);
      if (!e.empty()) entries.push_back(e);
      at = end + 2;
    }
    out[line.substr(0, tab)] = entries;
  }
  return out;
}

// Produces the same "size name" form as the reference. An entry without a size prints as 0, which
// is how directories and links appear in the expected lists.
std::vector<std::string> listed(const Archive& a) {
  std::vector<std::string> out;
  for (const ArchiveEntry& e : a.entries) out.push_back(std::to_string(e.size.value_or(0)) + " " + e.name);
  return out;
}

struct Valid {
  const char* file;
  // Empty: as bsdtar lists the file.
  std::vector<std::string> entries;
  // Entries libarchive's decoder gets wrong at their end (its CRC check
  // fails): listed, not read.
  std::vector<std::string> unreadable = {};
};

// Shared by two rows of the table below, because opening a set from part 1 or from part 5 must
// give the same listing. It has to be defined before kValid, which copies it during
// initialisation.
const std::vector<std::string> kMultiarchive = {"144608 home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test",
                                                "365672 home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test"};

// The order of the entries counts, since the lists are compared as sequences. Names in the third
// field are matched against the entry name alone, so they carry no size in front.
const Valid kValid[] = {
    {"test_read_format_rar.rar", {}},
    {"test_read_format_rar_compress_best.rar", {}},
    {"test_read_format_rar_compress_normal.rar", {}},
    {"test_read_format_rar_binary_data.rar", {}},
    {"test_read_format_rar_filter.rar", {}},
    {"test_read_format_rar_noeof.rar", {}},
    {"test_read_format_rar_subblock.rar", {}},
    {"test_read_format_rar_unicode.rar", {}},
    {"test_read_format_rar_windows.rar", {}},
    {"test_read_format_rar_sfx.exe", {}},
    {"test_read_format_rar_multi_lzss_blocks.rar", {}, {"multi_lzss_blocks_test.txt"}},
    {"test_read_format_rar_ppmd_lzss_conversion.rar", {}, {"ppmd_lzss_conversion_test.txt"}},
    {"test_read_format_rar5_arm.rar", {}},
    {"test_read_format_rar5_blake2.rar", {}},
    {"test_read_format_rar5_compressed.rar", {}},
    {"test_read_format_rar5_extra_field_version.rar", {}},
    {"test_read_format_rar5_fileattr.rar", {}},
    {"test_read_format_rar5_hardlink.rar", {}},
    {"test_read_format_rar5_invalid_hash_valid_htime_exfld.rar", {}},
    {"test_read_format_rar5_multiple_files.rar", {}},
    {"test_read_format_rar5_multiple_files_solid.rar", {}},
    {"test_read_format_rar5_owner.rar", {}},
    {"test_read_format_rar5_sfx.exe", {}},
    {"test_read_format_rar5_solid.rar", {}},
    {"test_read_format_rar5_stored.rar", {}},
    {"test_read_format_rar5_stored_manyfiles.rar", {}},
    {"test_read_format_rar5_symlink.rar", {}},
    {"test_read_format_rar5_unicode.rar", {}},
    {"test_read_format_rar5_unsupported_exfld.rar", {}},
    {"test_read_format_rar5_win32.rar", {}},
    {"test_read_format_rar5_zip_in_rar.rar",
     {"165 payload/inner.zip", "21 payload/real_after.txt", "0 payload"}},
    // Volume sets, opened from their first part and from a later one.
    {"test_rar_multivolume_multiple_files.part1.rar",
     {"20111 LibarchiveAddingTest2.html", "20111 LibarchiveAddingTest.html"}},
    {"test_rar_multivolume_multiple_files.part4.rar",
     {"20111 LibarchiveAddingTest2.html", "20111 LibarchiveAddingTest.html"}},
    {"test_rar_multivolume_single_file.part1.rar", {"20111 LibarchiveAddingTest.html"}},
    {"test_rar_multivolume_uncompressed_files.part01.rar",
     {"20111 testdir/LibarchiveAddingTest2.html", "20111 testdir/testsubdir/LibarchiveAddingTest2.html",
      "20111 LibarchiveAddingTest2.html", "20111 testdir/LibarchiveAddingTest.html",
      "20111 testdir/testsubdir/LibarchiveAddingTest.html", "20111 LibarchiveAddingTest.html",
      "0 testdir/testsymlink5", "0 testdir/testsymlink6", "0 testsymlink", "0 testsymlink2", "0 testsymlink3",
      "0 testsymlink4", "0 testdir/testemptysubdir", "0 testdir/testsubdir", "0 testdir", "0 testemptydir"}},
    {"test_read_format_rar5_multiarchive.part01.rar", kMultiarchive},
    {"test_read_format_rar5_multiarchive.part05.rar", kMultiarchive},
    {"test_read_format_rar5_multiarchive_solid.part01.rar",
     {"814 cebula.txt", "1200 test.bin", "4096 test1.bin", "4096 test2.bin", "4096 test3.bin", "4096 test4.bin",
      "4096 test5.bin", "4096 test6.bin", "90808 elf-Linux-ARMv7-ls"}},
    {"test_read_format_rar_multivolume.part0001.rar",
     {"241647978 ppmd_lzss_conversion_test.txt", "20111 LibarchiveAddingTest.html", "0 testlink",
      "20 testdir/test.txt", "20111 testdir/LibarchiveAddingTest.html", "0 testdir", "0 testemptydir"},
     {"ppmd_lzss_conversion_test.txt"}},
};

class RarValid : public ::testing::TestWithParam<Valid> {};

// Compares the listing first, then unpacks the plain files one after another and checks their
// length and, where one is stored, their CRC.
TEST_P(RarValid, ListsAndReads) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  // The library in use is set outside the archive objects, so the tests that go through
  // open_archive_file reset it first rather than depend on what an earlier test installed.
  set_rar_library(nullptr);
  const Valid& v = GetParam();
  // Has to be a named object: a temporary would be destroyed at the semicolon and guard nothing.
  // It also ends properly when a failed ASSERT returns early.
  const Watchdog watchdog(v.file);
  auto a = open_archive_file(testdata() + "/" + v.file, ArchiveOptions{});
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->kind, ArchiveKind::Rar);
  // A file absent from LISTING.tsv yields an empty list here, so the comparison fails as soon as
  // the archive lists an entry.
  const std::vector<std::string> expected = v.entries.empty() ? reference_listing()[v.file] : v.entries;
  EXPECT_EQ(listed(*a), expected);

  for (const ArchiveEntry& e : a->entries) {
    // Directories and links have no content of their own to compare.
    if (e.kind != EntryKind::File) continue;
    if (std::find(v.unreadable.begin(), v.unreadable.end(), e.name) != v.unreadable.end()) continue;
    auto reader = read_entry(*a, e.index);
    ASSERT_TRUE(reader) << e.name << ": " << reader.error().message();
    // The last argument is 64 MiB, or 67,108,864 bytes. The 241,647,978-byte text of the
    // multivolume set is larger, but it is on its row's unreadable list and was skipped above.
    auto bytes = read_entry_to_vec(*reader, e.size, uint64_t(64) << 20);
    ASSERT_TRUE(bytes) << e.name << ": " << bytes.error().message();
    EXPECT_EQ(bytes->size(), *e.size) << e.name;
    // The CRC is optional, so an entry that has none is checked by its length alone.
    if (e.crc32 && !e.encrypted) {
      EXPECT_EQ(crc32(*bytes), *e.crc32) << e.name;
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique. "test_read_format_rar_sfx.exe" becomes "test_read_format_rar_sfx_exe", and the part
// numbers keep rows of one volume set apart.
std::string name_of(const ::testing::TestParamInfo<Valid>& info) {
  std::string name = info.param.file;
  // Passing a negative char to isalnum is undefined, hence the cast to unsigned char.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Archives, RarValid, ::testing::ValuesIn(kValid), name_of);

// Damaged archives, data that libarchive cannot read, and volumes without
// their set.
const char* const kBroken[] = {
    "test_read_format_rar3_lowdist_reset.rar",
    "test_read_format_rar5_arm_filter_on_window_boundary.rar",
    "test_read_format_rar5_bad_tables.rar",
    "test_read_format_rar5_bad_window_sz_in_mltarc_file.rar",
    "test_read_format_rar5_block_size_is_too_small.rar",
    "test_read_format_rar5_bytes_remaining_underflow.rar",
    "test_read_format_rar5_data_ready_pointer_leak.rar",
    "test_read_format_rar5_decode_number_out_of_bounds_read.rar",
    "test_read_format_rar5_different_solid_window_size.rar",
    "test_read_format_rar5_different_window_size.rar",
    "test_read_format_rar5_different_winsize_on_merge.rar",
    "test_read_format_rar5_dirdata.rar",
    "test_read_format_rar5_distance_overflow.rar",
    "test_read_format_rar5_invalid_dict_reference.rar",
    "test_read_format_rar5_leftshift1.rar",
    "test_read_format_rar5_leftshift2.rar",
    "test_read_format_rar5_loop_bug.rar",
    "test_read_format_rar5_main_block_extra_bytes.rar",
    "test_read_format_rar5_nonempty_dir_stream.rar",
    "test_read_format_rar5_owner_name_toolong.rar",
    "test_read_format_rar5_readtables_overflow.rar",
    "test_read_format_rar5_skip_block_extra_bytes.rar",
    "test_read_format_rar5_truncated_huff.rar",
    "test_read_format_rar5_unpacked_size_exceeds_declared.rar",
    "test_read_format_rar5_window_buf_and_size_desync.rar",
    "test_read_format_rar_endarc_huge.rar",
    "test_read_format_rar_invalid1.rar",
    "test_read_format_rar_newsub_huge.rar",
    "test_read_format_rar_newsub_rr_over_1m.rar",
    "test_read_format_rar_overflow.rar",
    "test_read_format_rar_ppmd_use_after_free.rar",
    "test_read_format_rar_ppmd_use_after_free2.rar",
    "test_read_format_rar_seek_data_cursor0.rar",
    "test_read_format_rar_symlink_huge.rar",
    "test_read_format_rar_unbound_staticdata.rar",
    "test_read_large_splitted_rar_aa",
    "test_read_splitted_rar_aa",
    "test_splitted_rar_seek_support_aa",
    "test_read_large_splitted_rar_ab",
};

// The parameter is a bare pointer, which is enough because the names are string literals that live
// as long as the program.
class RarBroken : public ::testing::TestWithParam<const char*> {};

// Three results pass: the archive is refused with a message, an entry fails to open or to read, or
// its bytes agree with the stored size and CRC. Wrong bytes or an empty message fail the test, and
// the watchdog turns a hang into a failure.
TEST_P(RarBroken, RefusedOrReadWithoutWrongBytes) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  set_rar_library(nullptr);
  const Watchdog watchdog(GetParam());
  auto a = open_archive_file(testdata() + "/" + GetParam(), ArchiveOptions{});
  if (!a) {
    EXPECT_FALSE(a.error().message().empty());
    return;
  }
  for (const ArchiveEntry& e : a->entries) {
    // Unlike in ListsAndReads, directories and links are read too, since a damaged archive may
    // attach data to them.
    auto reader = read_entry(*a, e.index);
    // One failing entry does not end the walk, so the entries after it are still tried on the same
    // archive.
    if (!reader) continue;
    // With no declared size the bound below is 0, so such an entry passes only if it reads as
    // empty.
    auto bytes = read_entry_to_vec(*reader, e.size, uint64_t(64) << 20);
    if (!bytes) continue;
    // What reads through must be what the archive stored.
    EXPECT_LE(bytes->size(), e.size.value_or(0)) << e.name;
    if (e.crc32 && e.kind == EntryKind::File) {
      EXPECT_EQ(crc32(*bytes), *e.crc32) << e.name;
    }
  }
}

// Same replacement as name_of, for the other parameter type. A name without an extension, such as
// "test_read_splitted_rar_aa", stays unchanged.
std::string broken_name(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Archives, RarBroken, ::testing::ValuesIn(kBroken), broken_name);

TEST(RarFiles, EncryptedArchivesAreUnsupportedWithoutUnrar) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  set_rar_library(nullptr);
  // Both stages must report this same text: opening, when the headers are encrypted, and
  // read_entry, when only the data is.
  const std::string unsupported = "not supported: " + std::string(kRarNoDecryptionText);
  // Encrypted headers: the listing itself.
  for (const char* f : {"test_read_format_rar_encryption_header.rar", "test_read_format_rar4_encrypted_filenames.rar",
                        "test_read_format_rar5_encrypted_filenames.rar",
                        "test_read_format_rar5_solid_encrypted_filenames.rar"}) {
    auto a = open_archive_file(testdata() + "/" + f, ArchiveOptions{});
    ASSERT_FALSE(a) << f;
    EXPECT_EQ(a.error().message(), unsupported) << f;
  }
  // Encrypted data: the plain entries read, the encrypted ones are refused.
  struct PasswordCounter final : PasswordSource {
    // Gives a password instead of nothing, so a reader that did ask would go on with it; the
    // counter is what reveals the request.
    std::optional<Secret> password(const PasswordRequest&) override {
      ++asked;
      return Secret("anything");
    }
    int asked = 0;
  };
  // rar5_only_crypt_exfld's one file carries an encryption record: a password
  // would be asked for by the UnRAR library.
  for (const char* f : {"test_read_format_rar4_encrypted.rar", "test_read_format_rar5_encrypted.rar",
                        "test_read_format_rar_encryption_data.rar", "test_read_format_rar5_only_crypt_exfld.rar"}) {
    ArchiveOptions options;
    // Made anew for each file so that the count starts at 0. The options share ownership, which
    // lets the test read the count after the archive has been used.
    auto counter = std::make_shared<PasswordCounter>();
    options.password_source = counter;
    auto a = open_archive_file(testdata() + "/" + f, options);
    ASSERT_TRUE(a) << f << ": " << a.error().message();
    bool saw_encrypted = false;
    for (const ArchiveEntry& e : a->entries) {
      // The refusal is expected from read_entry itself, before any data is requested from a
      // reader.
      auto reader = read_entry(*a, e.index);
      if (e.encrypted) {
        saw_encrypted = true;
        ASSERT_FALSE(reader) << f << " " << e.name;
        EXPECT_EQ(reader.error().message(), unsupported);
        continue;
      }
      ASSERT_TRUE(reader) << f << " " << e.name;
      auto bytes = read_entry_to_vec(*reader, e.size, 1 << 20);
      ASSERT_TRUE(bytes) << f << " " << e.name << ": " << bytes.error().message();
      // An entry without a stored CRC is compared with 0, the CRC-32 of no bytes, so it must read
      // as empty, as a directory does.
      EXPECT_EQ(crc32(*bytes), e.crc32.value_or(0)) << f << " " << e.name;
    }
    // Without this the test would also pass if no entry were marked as encrypted and all of them
    // could be read.
    EXPECT_TRUE(saw_encrypted) << f;
    EXPECT_EQ(counter->asked, 0) << "no password is asked for that cannot be used";
  }
}

TEST(RarFiles, MissingVolumeIsNamed) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  set_rar_library(nullptr);
  // A copy of a set without its second part.
  const std::string dir = os::temp_dir() + "/velk-rar-missing-" + std::to_string(os::process_id());
  // Starts with a slash and stops before the part number, so it can follow either directory and
  // take "1.rar", "2.rar" or "3.rar".
  const std::string base = "/test_rar_multivolume_single_file.part";
  // The && makes the status 0 only if both the directory and the copies succeeded. The quotes keep
  // paths with spaces whole, and mkdir -p accepts a directory that already exists.
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "' && cp '" + testdata() + base + "1.rar' '" + testdata() + base +
                         "3.rar' '" + dir + "/'")
                            .c_str()),
            0);
  auto a = open_archive_file(dir + base + "1.rar", ArchiveOptions{});
  // The gap may show while listing or only when the data runs into the second part. Both are
  // accepted, as long as the message gives the full path of the absent volume.
  if (a) {
    auto reader = read_entry(*a, 0);
    ASSERT_TRUE(reader);
    auto bytes = read_entry_to_vec(*reader, a->entries[0].size, 1 << 20);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message(), "missing volume: " + dir + base + "2.rar");
  } else {
    EXPECT_EQ(a.error().message(), "missing volume: " + dir + base + "2.rar");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(RarFiles, VolumeListInOrder) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  set_rar_library(nullptr);
  // Opened from the middle of the set on purpose: the archive's path must become that of part 1,
  // not the one passed in, and the volumes must start there as well.
  auto a = open_archive_file(testdata() + "/test_rar_multivolume_single_file.part2.rar", ArchiveOptions{});
  ASSERT_TRUE(a) << a.error().message();
  const std::string base = testdata() + "/test_rar_multivolume_single_file.part";
  EXPECT_EQ(a->volumes, (std::vector<std::string>{base + "1.rar", base + "2.rar", base + "3.rar"}));
  EXPECT_EQ(a->path, base + "1.rar");
}

// libarchive's text getters end the process when a conversion fails while
// errno says ENOMEM, whoever left it there. A symlink whose target is not
// UTF-8 fails the conversion; an earlier failed allocation leaves ENOMEM.
TEST(RarFiles, StaleOutOfMemoryErrnoDoesNotEndTheProcess) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  // The archive is patched in memory: find the link target, find the header around it, spoil one
  // letter and repair the header's CRC.
  auto bytes = os::read_file(testdata() + "/test_read_format_rar5_symlink.rar");
  ASSERT_TRUE(bytes);
  std::vector<uint8_t>& b = *bytes;
  // The redirection record of symlink.txt: Unix symlink to "file.txt".
  const std::string record = std::string("\x0c\x05\x01\x00\x08", 5) + "file.txt";
  const auto at = std::search(b.begin(), b.end(), record.begin(), record.end());
  ASSERT_NE(at, b.end());
  // The five record bytes come before the text, so this is the offset of the "f" in "file.txt".
  const size_t target = size_t(at - b.begin()) + 5;
  // The header holding it: a CRC32 over a one-byte size and that many bytes.
  auto header_crc = [&](size_t h) { return crc32(std::span<const uint8_t>(b).subspan(h + 4, 1 + b[h + 4])); };
  // The stored value has its low byte first.
  auto stored_crc = [&](size_t h) { return uint32_t(b[h]) | uint32_t(b[h + 1]) << 8 | uint32_t(b[h + 2]) << 16 | uint32_t(b[h + 3]) << 24; };
  size_t header = 0;
  // Walks back from the record until a position has a size that reaches past the target and a CRC
  // that matches. The range tests come first so that header_crc never runs beyond the buffer.
  // Offset 0 can mean "not found" because the search stays above 8, past the eight-byte RAR 5
  // signature.
  for (size_t h = target - 5; h > 8 && !header; --h)
    if (h + 5 + b[h + 4] > target && h + 5 + b[h + 4] <= b.size() && header_crc(h) == stored_crc(h)) header = h;
  ASSERT_NE(header, 0u);
  // The byte 0xff never occurs in UTF-8. Replacing a letter instead of inserting one keeps all
  // sizes in the header valid.
  b[target + 3] = 0xff;  // "fil\xff.txt"
  // With the old CRC the header would no longer match its checksum, and the reader could reject it
  // before it ever converted the target.
  const uint32_t crc = header_crc(header);
  for (int i = 0; i < 4; ++i) b[header + i] = uint8_t(crc >> (8 * i));
  const std::string path = os::temp_dir() + "/velk-rar-errno-" + std::to_string(os::process_id()) + ".rar";
  ASSERT_TRUE(os::write_file_atomic(path, b));

  // Uses the libarchive layer directly, so that errno can be set right before each header is read.
  auto reader = open_rar_reader(libarchive_rar_library(), path, RarOpenMode::List, std::nullopt);
  ASSERT_TRUE(reader) << reader.error().message();
  std::vector<std::string> names;
  for (;;) {
    // Set again in every round, because the calls in between may change errno.
    errno = ENOMEM;
    auto next = read_rar_header(**reader);
    ASSERT_TRUE(next) << next.error().message();
    // An empty result marks the end of the archive, whereas a failure would have stopped at the
    // ASSERT above.
    if (!*next) break;
    names.push_back((*next)->name);
  }
  // The link must still be listed under its own name although its target cannot be converted.
  EXPECT_NE(std::find(names.begin(), names.end(), "symlink.txt"), names.end());
  std::remove(path.c_str());
}

// A cut archive lists nothing past the cut: it is refused as damaged, not
// reported as an archive with fewer entries.
TEST(RarFiles, CutArchivesAreDamaged) {
  if (testdata().empty()) GTEST_SKIP() << "no RAR test data: VELK_RAR_TESTDATA is not set";
  set_rar_library(nullptr);
  const std::string path = os::temp_dir() + "/velk-rar-cut-" + std::to_string(os::process_id()) + ".rar";
  for (const char* file : {"test_read_format_rar5_compressed.rar", "test_read_format_rar5_multiple_files.rar",
                           "test_read_format_rar.rar"}) {
    auto bytes = os::read_file(testdata() + "/" + file);
    ASSERT_TRUE(bytes) << file;
    const size_t n = bytes->size();
    // Even the shortest cut keeps the signature, so the file is still taken for a RAR archive and
    // the error is about damage, not an unknown format. The last cut removes only three bytes from
    // the end. Files used here must have at least 64 bytes, since first(cut) may not exceed the
    // data.
    for (size_t cut : {size_t(20), size_t(31), size_t(40), size_t(64), n / 2, n - 3}) {
      // Each round replaces the same scratch file, so a single removal at the end is enough.
      ASSERT_TRUE(os::write_file_atomic(path, std::span<const uint8_t>(*bytes).first(cut)));
      auto a = open_archive_file(path, ArchiveOptions{});
      ASSERT_FALSE(a) << file << " cut to " << cut << " bytes lists " << a->entries.size() << " entries";
      // Cut in its headers: damaged; cut in the data it skips: a CRC error.
      const auto kind = a.error().kind();
      EXPECT_TRUE(kind == ArchiveError::Kind::Corrupt || kind == ArchiveError::Kind::Checksum)
          << file << " cut to " << cut << ": " << a.error().message();
    }
  }
  std::remove(path.c_str());
}

}  // namespace rar_files_test
}  // namespace velk::archive
