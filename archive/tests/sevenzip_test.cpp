/*
 * Checks reading of 7z archives at two levels: decode_all drives the container reader folder by
 * folder, while the other archive tests open a whole archive and read entries through its backend.
 * Decoded bytes are compared with the originals kept under src/ in the fixture directory. Archives
 * come from fixture files, from fixture bytes patched in memory, or from the test writer, which
 * covers damaged and odd headers. Password tests plug in a scripted source that records each
 * request, so they check how often and for what a password was asked, as well as the outcome.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "archive/crc32.h"
#include "archive/internal/sevenzip_internal.h"
#include "archive/open.h"
#include "archive/read.h"
#include "archive/sevenzip.h"
#include "archive/tests/sevenzip_test_writer.h"
#include "archive/tests/test_files.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace sevenzip_test {

using Bytes = std::vector<uint8_t>;

// The fallback name keeps a null pointer out of std::string when the variable is unset. The path
// then leads nowhere useful, and the tests fail where they read or open the file.
std::string fx(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_SEVENZIP_FIXTURES");
  return std::string(dir ? dir : "fixtures-not-made") + "/" + name;
}

std::shared_ptr<const SourceReader> source_of(const Bytes& bytes) { return SourceReader::memory(bytes); }

// Every file of every folder, decoded by the container reader alone.
std::map<std::string, Bytes> decode_all(const std::string& path, const std::string& password = "") {
  const Bytes bytes = test::read_all(path);
  EXPECT_FALSE(bytes.empty()) << path;
  auto source = source_of(bytes);
  sevenzip::KeyCache keys;
  auto d = sevenzip::read_header(source, Secret(password), {}, &keys);
  // The ASSERT macros need a function returning void, so this helper uses EXPECT and then leaves
  // or skips by hand. The ternary is needed because the error may be read only when the result
  // holds one.
  EXPECT_TRUE(d.ok()) << path << ": " << (d ? "" : d.error().text);
  std::map<std::string, Bytes> out;
  if (!d) return out;
  for (size_t f = 0; f < d->folders.size(); ++f) {
    auto stream = sevenzip::open_folder(source, *d, f, Secret(password), {}, 1, &keys);
    EXPECT_TRUE(stream.ok()) << path << " folder " << f << ": " << (stream ? "" : stream.error().text);
    if (!stream) continue;
    // The range is half open: end_file itself is not part of the folder. Files must be taken in
    // this order, since the folder is one continuous stream and each file starts where the
    // previous one ended.
    for (uint64_t i = d->folders[f].first_file; i < d->folders[f].end_file; ++i) {
      const auto& file = d->files[i];
      // Files without data, or of another folder, take no bytes from this stream. They are skipped
      // here and so never appear in the returned map.
      if (!file.has_data || file.folder != f) continue;
      Bytes data(file.size);
      size_t done = 0;
      // A read may return fewer bytes than asked for, so the loop goes on from where the last one
      // stopped. An error or an early end leaves done short of the size, which the check behind
      // the loop reports. For a file of size zero the loop does not run.
      while (done < data.size()) {
        auto got = (*stream)->read(std::span<uint8_t>(data).subspan(done));
        EXPECT_TRUE(got.ok()) << path << ": " << (got ? "" : got.error().text());
        if (!got || *got == 0) break;
        done += *got;
      }
      EXPECT_EQ(done, data.size());
      // The stored CRC is optional. Files without one are covered only by the caller's comparison
      // with the source file.
      if (file.crc) {
        EXPECT_EQ(crc32(data), *file.crc) << path << " " << utf16_to_utf8(file.name);
      }
      // Bytes go in even after a short read, with zeros for the rest. If a name occurs twice, the
      // later file replaces the earlier one.
      out[utf16_to_utf8(file.name)] = std::move(data);
    }
  }
  return out;
}

TEST(SevenZipContainer, EveryCoderDecodesToTheSourceFiles) {
  struct Case {
    const char* archive;
    const char* password;
    const char* file;  // a file it holds, under src/
  };
  const Case cases[] = {
      {"solid.7z", "", "book/notes.txt"},          {"nonsolid.7z", "", "book/pages/002.jpg"},
      {"data_pw.7z", "data-pass", "book/notes.txt"}, {"header_pw.7z", "head-pass", "book/pages/001.jpg"},
      {"ppmd.7z", "", "book/notes.txt"},           {"bcj2.7z", "", "program.exe"},
      {"bcj.7z", "", "program.exe"},               {"delta.7z", "", "samples.raw"},
      {"arm64.7z", "", "samples.raw"},             {"deflate.7z", "", "book/notes.txt"},
      {"bzip2.7z", "", "book/notes.txt"},          {"deflate64.7z", "", "book/notes.txt"},
      {"copy.7z", "", "book/pages/001.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const auto files = decode_all(fx(c.archive), c.password);
    // The count comes first because at() throws for a missing name, which would hide which file
    // was absent.
    ASSERT_TRUE(files.count(c.file)) << c.file;
    EXPECT_EQ(files.at(c.file), test::read_all(fx(std::string("src/") + c.file)));
  }
}

// Answers the given candidates in turn, then none, and keeps every request.
class ScriptedPasswords final : public PasswordSource {
 public:
  explicit ScriptedPasswords(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  std::optional<Secret> password(const PasswordRequest& r) override {
    std::lock_guard<std::mutex> hold(lock_);
    // The request is recorded before an answer is looked up, so one that gets no answer counts
    // too: two wrong answers lead to three requests. A request without an entry concerns the
    // archive as a whole and is listed as <archive>.
    requests.push_back({r.entry ? std::string(*r.entry) : "<archive>", r.attempt});
    if (next_ < answers_.size()) return Secret(answers_[next_++]);
    return std::nullopt;
  }
  // Tests read this without the lock, after the call that could ask for a password has returned.
  std::vector<std::pair<std::string, uint32_t>> requests;

 private:
  std::mutex lock_;
  std::vector<std::string> answers_;
  // Moves on with each answer given and never goes back, so an answer is handed out once.
  size_t next_ = 0;
};

ArchiveOptions with_passwords(std::shared_ptr<PasswordSource> p) {
  ArchiveOptions o;
  o.password_source = std::move(p);
  return o;
}

// Returns the first entry of that name, or null. The pointer leads into the archive's own table,
// so it is good only while the archive lives and its entries stay unchanged.
const ArchiveEntry* find_entry(const Archive& a, std::string_view name) {
  for (const auto& e : a.entries)
    if (e.name == name) return &e;
  return nullptr;
}

// Looks the entry up by name but reads it by its index. The listed size and the source's own entry
// limit both go into the read, so tests run under the limits of the options they opened with.
Result<Bytes, ArchiveError> read_named(const Archive& a, std::string_view name) {
  const ArchiveEntry* e = find_entry(a, name);
  if (!e) return Err(ArchiveError::not_found(std::string(name)));
  auto reader = read_entry(a, e->index);
  if (!reader) return Err(std::move(reader).error());
  return read_entry_to_vec(*reader, e->size, a.source->options().max_entry_size);
}

Bytes src(const std::string& name) { return test::read_all(fx("src/" + name)); }

// Opens bytes in memory through open_source and finish_archive, so a test can change or build an
// archive without writing a file. An error in the header comes back from here; damage in the data
// shows only when an entry is read.
Result<Archive, ArchiveError> open_bytes(const Bytes& bytes, ArchiveOptions options = {}) {
  auto source = std::make_shared<ArchiveSource>("mem.7z", "mem.7z", std::move(options), 0);
  auto listing = open_source(source, SourceReader::memory(bytes));
  if (!listing) return Err(std::move(listing).error());
  return finish_archive(source, std::move(*listing), {"mem.7z"}, std::nullopt, bytes.size());
}

TEST(SevenZip, SolidArchiveListsAndReadsEveryKindOfEntry) {
  auto a = open_archive_file(fx("solid.7z"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->kind, ArchiveKind::SevenZip);
  EXPECT_TRUE(a->solid);
  EXPECT_FALSE(a->backend->is_random_access());
  const ArchiveEntry* notes = find_entry(*a, "book/notes.txt");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->method, "LZMA2");
  EXPECT_TRUE(notes->solid);
  EXPECT_FALSE(notes->packed_size.has_value());  // shares its folder
  EXPECT_TRUE(notes->crc32.has_value());
  EXPECT_TRUE(notes->modified.has_value());
  EXPECT_FALSE(notes->encrypted);
  // The top four bits of a Unix mode give the file type, and 0x8000 is a regular file. A missing
  // mode becomes 0 and fails the comparison.
  EXPECT_EQ(notes->unix_mode.value_or(0) & 0xF000, 0x8000u);
  const ArchiveEntry* dir = find_entry(*a, "book/empty-folder");
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->kind, EntryKind::Directory);
  const ArchiveEntry* empty = find_entry(*a, "book/empty.txt");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->kind, EntryKind::File);
  EXPECT_EQ(empty->size, 0u);
  // An empty file belongs to no folder, so its packed size is a known zero rather than absent, and
  // there is no coder to name.
  EXPECT_EQ(empty->packed_size, 0u);
  EXPECT_EQ(empty->method, "");
  for (const char* name : {"book/notes.txt", "book/pages/001.jpg", "book/pages/002.jpg", "book/empty.txt"}) {
    auto bytes = read_named(*a, name);
    ASSERT_TRUE(bytes.ok()) << name << ": " << bytes.error().message();
    EXPECT_EQ(*bytes, src(name)) << name;
  }
  // Out of order: a later entry first, then an earlier one of the same folder.
  EXPECT_EQ(*read_named(*a, "book/pages/002.jpg"), src("book/pages/002.jpg"));
  // The stream of a solid folder only runs forwards, so reaching an earlier file means using bytes
  // kept from before or decoding the folder again. The result must not depend on which.
  EXPECT_EQ(*read_named(*a, "book/notes.txt"), src("book/notes.txt"));
}

// With a folder to itself, a file has a packed size of its own. In the solid archive the same
// field is empty, because several files share one packed stream.
TEST(SevenZip, NonSolidFilesKeepTheirPackedSize) {
  auto a = open_archive_file(fx("nonsolid.7z"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_FALSE(a->solid);
  const ArchiveEntry* page = find_entry(*a, "book/pages/001.jpg");
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->solid);
  ASSERT_TRUE(page->packed_size.has_value());
  EXPECT_GT(*page->packed_size, 0u);
  EXPECT_EQ(*read_named(*a, "book/pages/001.jpg"), src("book/pages/001.jpg"));
}

TEST(SevenZip, EachCoderReadsThroughTheArchive) {
  struct Case {
    const char* archive;
    const char* file;
    const char* method;
  };
  // Coder names are joined by spaces in the order in which decoding applies them: LZMA2 unpacks
  // first and the BCJ or delta filter runs on its output. A null method is not compared; BCJ2 is
  // checked by itself below the loop.
  const Case cases[] = {
      {"ppmd.7z", "book/notes.txt", "PPMD"},
      {"bcj2.7z", "program.exe", nullptr},
      {"bcj.7z", "program.exe", "LZMA2 BCJ_X86"},
      {"delta.7z", "samples.raw", "LZMA2 DELTA"},
      {"arm64.7z", "samples.raw", "LZMA2 BCJ_ARM64"},
      {"deflate.7z", "book/notes.txt", "DEFLATE"},
      {"bzip2.7z", "book/notes.txt", "BZIP2"},
      {"deflate64.7z", "book/notes.txt", "DEFLATE64"},
      {"copy.7z", "book/pages/002.jpg", "COPY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    auto a = open_archive_file(fx(c.archive), {});
    ASSERT_TRUE(a.ok()) << a.error().message();
    const ArchiveEntry* e = find_entry(*a, c.file);
    ASSERT_NE(e, nullptr);
    if (c.method) {
      EXPECT_EQ(e->method, c.method);
    }
    auto bytes = read_named(*a, c.file);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    EXPECT_EQ(*bytes, src(c.file));
  }
  // BCJ2's folder names its four coders, the converter among them.
  auto a = open_archive_file(fx("bcj2.7z"), {});
  ASSERT_TRUE(a.ok());
  EXPECT_NE(find_entry(*a, "program.exe")->method.find("BCJ2"), std::string::npos);
}

TEST(SevenZip, EncryptedDataAsksForThePasswordOnFirstRead) {
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"wrong", "data-pass"});
  auto a = open_archive_file(fx("data_pw.7z"), with_passwords(passwords));
  ASSERT_TRUE(a.ok()) << a.error().message();
  // Only the data is encrypted here, so the names can be listed and opening must not ask for
  // anything.
  EXPECT_TRUE(passwords->requests.empty());
  const ArchiveEntry* notes = find_entry(*a, "book/notes.txt");
  ASSERT_NE(notes, nullptr);
  EXPECT_TRUE(notes->encrypted);
  // Decryption comes before unpacking, so the cipher is named first.
  EXPECT_EQ(notes->method, "AES256_SHA256 LZMA2");
  auto bytes = read_named(*a, "book/notes.txt");
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, src("book/notes.txt"));
  ASSERT_EQ(passwords->requests.size(), 2u);
  // Attempts count from 1, and the request names the entry whose read needed the password.
  EXPECT_EQ(passwords->requests[0], (std::pair<std::string, uint32_t>{"book/notes.txt", 1}));
  EXPECT_EQ(passwords->requests[1].second, 2u);
  // The source keeps the answer that worked, not the one tried first.
  EXPECT_EQ(a->source->password_get()->view(), "data-pass");
  // Proven once: later entries ask nothing.
  EXPECT_EQ(*read_named(*a, "book/pages/001.jpg"), src("book/pages/001.jpg"));
  EXPECT_EQ(passwords->requests.size(), 2u);
}

TEST(SevenZip, DataPasswordFailures) {
  struct Case {
    std::vector<std::string> answers;
    ArchiveError::Kind kind;
  };
  // The kind depends on whether a candidate was tried: no answer at all means a password is
  // required, while answers that all fail mean a wrong password.
  const Case cases[] = {{{}, ArchiveError::Kind::PasswordRequired}, {{"nope", "also-no"}, ArchiveError::Kind::WrongPassword}};
  for (const Case& c : cases) {
    auto passwords = std::make_shared<ScriptedPasswords>(c.answers);
    auto a = open_archive_file(fx("data_pw_nonsolid.7z"), with_passwords(passwords));
    ASSERT_TRUE(a.ok()) << a.error().message();
    auto check = a->backend->check_password(a->entries);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(check.error().kind(), c.kind) << check.error().message();
    // One request more than there are answers, since asking ends only when the source has none
    // left: 1 for the empty script, 3 for two wrong answers.
    EXPECT_EQ(passwords->requests.size(), c.answers.size() + 1);
    // Not proven: the next read asks again, and the source has nothing left.
    auto bytes = read_named(*a, "book/notes.txt");
    ASSERT_FALSE(bytes.ok());
    // Both cases end the same way here. This read gets no candidate to try, so the earlier wrong
    // ones no longer decide the kind.
    EXPECT_EQ(bytes.error().kind(), ArchiveError::Kind::PasswordRequired);
    EXPECT_EQ(passwords->requests.size(), c.answers.size() + 2);
  }
}

TEST(SevenZip, EncryptedHeaderAsksThenReusesThePasswordForTheData) {
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"wrong", "head-pass"});
  auto a = open_archive_file(fx("header_pw.7z"), with_passwords(passwords));
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(passwords->requests.size(), 2u);
  // The entry names are inside the encrypted header, so no entry can be named yet and the request
  // is for the archive.
  EXPECT_EQ(passwords->requests[0], (std::pair<std::string, uint32_t>{"<archive>", 1}));
  EXPECT_EQ(passwords->requests[1], (std::pair<std::string, uint32_t>{"<archive>", 2}));
  EXPECT_EQ(a->source->password_get()->view(), "head-pass");
  // The password proven on the header is tried on the data without a new question, which is why
  // the count below stays at 2.
  EXPECT_TRUE(a->backend->check_password(a->entries).ok());
  EXPECT_EQ(*read_named(*a, "book/pages/002.jpg"), src("book/pages/002.jpg"));
  EXPECT_EQ(passwords->requests.size(), 2u);
}

TEST(SevenZip, EncryptedHeaderWithoutAWorkingPassword) {
  struct Case {
    std::vector<std::string> answers;
    ArchiveError::Kind kind;
  };
  const Case cases[] = {{{}, ArchiveError::Kind::PasswordRequired}, {{"wrong"}, ArchiveError::Kind::WrongPassword}};
  for (const Case& c : cases) {
    auto a = open_archive_file(fx("header_pw.7z"), with_passwords(std::make_shared<ScriptedPasswords>(c.answers)));
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind(), c.kind) << a.error().message();
  }
  // Having no password source at all gives the same kind as a source that answers nothing.
  auto none = open_archive_file(fx("header_pw.7z"), {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), ArchiveError::Kind::PasswordRequired);
}

TEST(SevenZip, ArchiveWithoutEncryptionPassesThePasswordCheck) {
  // With an empty script a needless question would still be recorded, so the empty request list
  // below proves that none was asked.
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{});
  auto a = open_archive_file(fx("nonsolid.7z"), with_passwords(passwords));
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->backend->check_password(a->entries).ok());
  EXPECT_TRUE(passwords->requests.empty());
}

// The offset of the first byte of a file's stored data in copy.7z.
size_t stored_offset(const Bytes& archive, const Bytes& file) {
  // Matches the first 64 bytes of the file, so the file must be at least that long and stored
  // uncompressed. Without a match the result is the archive's size, which the caller has to rule
  // out before using it.
  auto it = std::search(archive.begin(), archive.end(), file.begin(), file.begin() + 64);
  return size_t(it - archive.begin());
}

TEST(SevenZip, FlippedDataByteIsAChecksumErrorOrAWrongPassword) {
  const Bytes page = src("book/pages/002.jpg");
  Bytes plain = test::read_all(fx("copy.7z"));
  const size_t at = stored_offset(plain, page);
  ASSERT_LT(at, plain.size());
  // Changes a byte inside the page's data and leaves the header whole, so the archive still opens
  // and the error appears only on reading. The page must be longer than 1000 bytes for this to hit
  // it.
  plain[at + 1000] ^= 0x01;
  auto a = open_bytes(plain);
  ASSERT_TRUE(a.ok()) << a.error().message();
  auto bytes = read_named(*a, "book/pages/002.jpg");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error().kind(), ArchiveError::Kind::Checksum);
  EXPECT_EQ(bytes.error().message(), "checksum mismatch: 7z CRC");

  // The same with the data encrypted (one folder a file): the damaged file
  // reads as a wrong key, the others read whole.
  Bytes sealed = test::read_all(fx("copy_pw.7z"));
  // The signature header fills the first 32 bytes, so this byte lies 5000 into what follows it,
  // the packed data.
  sealed[32 + 5000] ^= 0x01;
  auto b = open_bytes(sealed, with_passwords(std::make_shared<ScriptedPasswords>(std::vector<std::string>{"data-pass"})));
  ASSERT_TRUE(b.ok()) << b.error().message();
  // Which file holds the changed byte depends on the order of the folders. The test therefore
  // counts failures and expects exactly one instead of naming the file.
  int wrong = 0;
  for (const char* name : {"book/notes.txt", "book/pages/001.jpg", "book/pages/002.jpg"}) {
    auto r = read_named(*b, name);
    if (r.ok()) {
      EXPECT_EQ(*r, src(name));
    } else {
      EXPECT_EQ(r.error().kind(), ArchiveError::Kind::WrongPassword) << r.error().message();
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 1);
}

TEST(SevenZip, FlippedHeaderByteIsAChecksumError) {
  Bytes bytes = test::read_all(fx("solid.7z"));
  // The 7z header sits at the end of the file, behind the packed data, and its CRC is kept at the
  // front. A change this close to the end therefore fails the opening itself, before any entry is
  // read.
  bytes[bytes.size() - 10] ^= 0x40;
  auto a = open_bytes(bytes);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind(), ArchiveError::Kind::Checksum);
}

TEST(SevenZip, SymbolicLinksComeOutAsLinks) {
  auto a = open_archive_file(fx("links.7z"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  const ArchiveEntry* link = find_entry(*a, "links/link.txt");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->kind, EntryKind::Symlink);
  // 0xA000 is the file type of a symbolic link. The link's data is the text of its target, as the
  // read below shows.
  EXPECT_EQ(link->unix_mode.value_or(0) & 0xF000, 0xA000u);
  auto target = read_named(*a, "links/link.txt");
  ASSERT_TRUE(target.ok());
  EXPECT_EQ(std::string(target->begin(), target->end()), "real.txt");
  EXPECT_EQ(find_entry(*a, "links/real.txt")->kind, EntryKind::File);
}

TEST(SevenZip, VolumesOpenFromTheFirstPart) {
  auto a = open_archive_file(fx("vol.7z.001"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  // Only the first part was named, so the count shows that the further volumes were found from it.
  EXPECT_GE(a->volumes.size(), 4u);
  EXPECT_EQ(*read_named(*a, "book/pages/002.jpg"), src("book/pages/002.jpg"));
  EXPECT_EQ(*read_named(*a, "book/notes.txt"), src("book/notes.txt"));
}

TEST(SevenZip, SelfExtractingStubInFront) {
  // A PE image whose one section ends at 0x400, the archive right behind it.
  Bytes exe(0x400, 0);
  exe[0] = 'M', exe[1] = 'Z';
  // The field at 0x3C of the DOS header holds the offset of the PE header, here 0x40.
  exe[0x3C] = 0x40;
  exe[0x40] = 'P', exe[0x41] = 'E';
  exe[0x46] = 1;  // one section
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size is left at zero, so it starts at 0x40 + 24 = 0x58. Values are little
  // endian: the bytes 00 02 read as 0x200. Offset 0x200 plus size 0x200 ends the section at 0x400,
  // where the archive is appended.
  exe[0x40 + 24 + 16] = 0x00, exe[0x40 + 24 + 17] = 0x02;  // SizeOfRawData 0x200
  exe[0x40 + 24 + 20] = 0x00, exe[0x40 + 24 + 21] = 0x02;  // PointerToRawData 0x200
  const Bytes archive = test::read_all(fx("solid.7z"));
  exe.insert(exe.end(), archive.begin(), archive.end());
  test::ScratchDir dir;
  const std::string path = dir.touch("setup.exe", exe);
  auto a = open_archive_file(path, {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->kind, ArchiveKind::SevenZip);
  EXPECT_EQ(*read_named(*a, "book/notes.txt"), src("book/notes.txt"));
}

TEST(SevenZip, WalkVisitsFilesOnlyInTableOrder) {
  auto a = open_archive_file(fx("nonsolid.7z"), {});
  ASSERT_TRUE(a.ok());
  std::vector<std::string> seen;
  auto r = a->backend->read_entries(
      a->entries, [](uint64_t) { return true; },
      [&](uint64_t index, std::unique_ptr<ReadStream> data) -> Result<void, ArchiveError> {
        // Uses the index as a position in the table, so the two must agree.
        const ArchiveEntry& e = a->entries[index];
        auto bytes = read_entry_to_vec(*data, e.size, UINT64_MAX);
        if (!bytes) return Err(std::move(bytes).error());
        EXPECT_EQ(*bytes, src(e.name)) << e.name;
        seen.push_back(e.name);
        return {};
      });
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Sorted, the list shows that each of the four files came exactly once, the empty one included.
  // Folders are absent although the filter accepts every index.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"book/empty.txt", "book/notes.txt", "book/pages/001.jpg",
                                            "book/pages/002.jpg"}));
}

TEST(SevenZip, HandBuiltEntries) {
  const Bytes text = {'h', 'i'};
  const std::vector<test::SevenZipItem> items = {
      {u"dir\\file.txt", text, false, false, std::nullopt},
      {u"unix-dir", std::nullopt, false, false, 0x8000u | (0x41EDu << 16)},  // an empty file by flags, a folder by mode
      {u"gone.txt", std::nullopt, false, true, std::nullopt},
      {u"hidden", std::nullopt, true, false, 0x12u},
  };
  auto a = open_bytes(test::seven_zip_archive(items));
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 4u);
  const ArchiveEntry& file = a->entries[0];
  EXPECT_EQ(file.name, "dir/file.txt");
  std::string raw;
  // Builds the UTF-16LE form by putting a zero byte behind each character, which is right for
  // ASCII only. The braces make a string of two characters, so the zero is kept: 12 characters
  // give 24 bytes.
  for (char c : std::string("dir\\file.txt")) raw += std::string{c, '\0'};
  EXPECT_EQ(file.raw_name, raw);  // as stored, backslash and all
  EXPECT_EQ(file.packed_size, 2u);
  auto data = read_named(*a, "dir/file.txt");
  ASSERT_TRUE(data.ok()) << data.error().message();
  EXPECT_EQ(*data, text);
  EXPECT_EQ(a->entries[1].kind, EntryKind::Directory);
  // The upper 16 bits of the attributes carry the Unix mode: 0x41ED8000 splits into mode 0x41ED
  // and the flag 0x8000. The flag is dropped from the attributes, leaving 0, and the directory
  // type in the mode decides the kind.
  EXPECT_EQ(a->entries[1].unix_mode, 0x41EDu);
  EXPECT_EQ(a->entries[1].attributes, 0u);
  EXPECT_EQ(a->entries[2].kind, EntryKind::File);  // an anti-item
  EXPECT_EQ(a->entries[2].size, 0u);
  EXPECT_EQ(a->entries[3].kind, EntryKind::Directory);
  // Without the 0x8000 flag the attributes are passed on unchanged.
  EXPECT_EQ(a->entries[3].attributes, 0x12u);
}

TEST(SevenZip, HostileHeadersFailCleanly) {
  const Bytes text = {'a', 'b', 'c'};
  const std::vector<test::SevenZipItem> items = {{u"a", text, false, false, std::nullopt}};
  Bytes header = test::seven_zip_header(items);
  // A file count far beyond what the header holds.
  Bytes many = {0x01, 0x05, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  // A folder of 200 coders.
  Bytes coders = {0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 0x03, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x81, 0x00};
  // The header cut short.
  Bytes cut(header.begin(), header.begin() + long(header.size() / 2));
  for (const Bytes& h : {many, coders, cut}) {
    auto a = open_bytes(test::seven_zip_archive(items, h));
    ASSERT_FALSE(a.ok());
    // The kind is Corrupt and not Checksum, so these headers must get past the CRC check and fail
    // while being parsed.
    EXPECT_EQ(a.error().kind(), ArchiveError::Kind::Corrupt) << a.error().message();
  }
  // A NUL inside the first name: three names for two files.
  const std::vector<test::SevenZipItem> two = {{std::u16string(u"one\0two", 7), text, false, false, std::nullopt},
                                               {u"three", text, false, false, std::nullopt}};
  // The explicit length of 7 keeps the zero and the text behind it, since a plain literal would
  // end at the zero. The reader then finds "one", "two" and "three" for two files, and must refuse
  // instead of giving a file its neighbour's name.
  auto shifted = open_bytes(test::seven_zip_archive(two));
  // The streamed name is evaluated only if the check fails, which is when there is a listing to
  // read it from.
  ASSERT_FALSE(shifted.ok()) << shifted->entries[1].name;
  EXPECT_EQ(shifted.error().message(), "damaged archive: 7z: names and files disagree");
  // An archive cut inside its packed data.
  Bytes whole = test::seven_zip_archive(items);
  // Leaves the 32 bytes of the signature header and one of the three data bytes, so the header
  // they point to is gone.
  whole.resize(33);
  auto b = open_bytes(whole);
  ASSERT_FALSE(b.ok());
}

TEST(SevenZip, EmptyArchiveHasNoEntries) {
  Bytes empty = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0x00, 0x04};
  empty.resize(32, 0);
  // The CRC at offset 8 covers the 20 bytes from offset 12, which give the place, size and CRC of
  // the main header. All are zero here, which stands for an archive without one. The loop below
  // stores the CRC lowest byte first.
  const uint32_t crc = crc32(std::span<const uint8_t>(empty).subspan(12, 20));
  for (int i = 0; i < 4; ++i) empty[8 + i] = uint8_t(crc >> (8 * i));
  auto a = open_bytes(empty);
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_TRUE(a->entries.empty());
  EXPECT_FALSE(a->solid);
}

// A first argument of zero gives way to the second, and if both are zero the count is 4. A larger
// request is cut to 256, while a small one is taken as it is.
TEST(SevenZip, ThreadCount) {
  EXPECT_EQ(sevenzip_thread_count(0, 12), 12u);
  EXPECT_EQ(sevenzip_thread_count(1000, 12), 256u);
  EXPECT_EQ(sevenzip_thread_count(3, 12), 3u);
  EXPECT_EQ(sevenzip_thread_count(0, 0), 4u);
}

TEST(SevenZip, ZipEntriesCompressedWithPpmd) {
  auto a = open_archive_file(fx("ppmd.zip"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->kind, ArchiveKind::Zip);
  const ArchiveEntry* notes = find_entry(*a, "book/notes.txt");
  ASSERT_NE(notes, nullptr);
  // The zip listing spells this method differently from the 7z one, where the same coder is
  // "PPMD".
  EXPECT_EQ(notes->method, "PPMd");
  auto bytes = read_named(*a, "book/notes.txt");
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, src("book/notes.txt"));
}

}  // namespace sevenzip_test
}  // namespace velk::archive
