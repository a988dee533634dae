// The RAR reader against a scripted RAR library: the callback, the error
// mapping, listing and the entry table, decoding passes, the kept reader and
// the password test.
#include <gtest/gtest.h>

#include "archive/internal/rar_internal.h"
#include "archive/tests/rar_fake.h"
#include "archive/zip.h"

namespace velk::archive {
namespace rar_test {

using test::FakeRar;
using test::FakeRarArchive;
using test::FakeRarEntry;

// A sink that answers begin_entry from a script and records what it got.
class ScriptSink final : public EntrySink {
 public:
  std::function<EntryDecision(uint64_t)> decide = [](uint64_t) { return EntryDecision::Deliver; };
  // Refuses to resume by default, so a test that does not set this gets a pass from the start of
  // the archive, even if a reader was kept.
  std::function<bool(uint64_t)> resume = [](uint64_t) { return false; };
  std::map<uint64_t, std::string> delivered;
  std::map<uint64_t, std::string> failed;
  std::vector<uint64_t> begun;
  bool cancelled = false;
  std::optional<IoError> write_error;

  // Keeps the index because write_data and end_entry do not get one. What they record belongs to
  // the entry begun last.
  EntryDecision begin_entry(uint64_t index) override {
    begun.push_back(index);
    current_ = index;
    return decide(index);
  }
  Result<void, IoError> write_data(std::span<const uint8_t> bytes) override {
    // Fails before appending, so delivered holds only bytes that were accepted.
    if (write_error) return Err(*write_error);
    // The key is created by the first write. An entry that was begun but got no bytes leaves no
    // key, which is what a count of 0 in delivered shows.
    delivered[current_].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  // Answers false after a failed entry, which asks the pass to go no further; the error is kept as
  // text for the test.
  bool end_entry(Result<void, ArchiveError> result) override {
    if (result) return true;
    failed[current_] = result.error().message();
    return false;
  }
  bool is_cancelled() override { return cancelled; }
  bool may_resume_at(uint64_t index) override { return resume(index); }

 private:
  uint64_t current_ = 0;
};

// Reduces the entry table to what RarState needs: whether an entry has data to decode, its size
// and its encryption. The order is kept, so an index means the same entry in both. Each entry must
// have a size, as it is read without a check.
std::vector<RarState::EntryInfo> infos_of(const std::vector<ArchiveEntry>& table) {
  std::vector<RarState::EntryInfo> out;
  for (const ArchiveEntry& e : table) {
    // A symlink counts as data only if its target is not already known from the header. A
    // directory, a hard link or an empty file gives false, a Unix link with a size of 3 and no
    // target gives true.
    const bool data = (e.kind == EntryKind::File || (e.kind == EntryKind::Symlink && !e.link_target)) && *e.size != 0;
    out.push_back({data, *e.size, e.encrypted});
  }
  return out;
}

// A listed archive over the fake, as the backend holds it.
std::unique_ptr<RarState> state_of(const std::shared_ptr<FakeRar>& fake, const std::string& path,
                                   std::optional<Secret> password = std::nullopt) {
  // Listing opens and closes the archive once, so fake->opens already stands at 1 before the first
  // pass.
  auto listing = list_rar_entries(fake, path, password);
  EXPECT_TRUE(listing) << (listing ? "" : listing.error().message());
  // The check above does not leave the function, since ASSERT needs a void return type. A caller
  // gets null here and has to test for it before using the state.
  if (!listing) return nullptr;
  const auto table = rar_entry_table(*listing);
  return std::make_unique<RarState>(fake, path, infos_of(table), listing->solid, std::move(password), 256 << 20);
}

// Entries 0, 2 and 4 have data. The directory at 1 and the empty file at 3 keep their index but
// are never offered to a sink, so a full pass begins 0, 2, 4.
FakeRarArchive three_files() {
  FakeRarArchive a;
  a.entries = {{.name = "a.png", .data = "first page bytes"},
               {.name = "dir", .flags = RHDF_DIRECTORY},
               {.name = "b.png", .data = "second"},
               {.name = "empty.txt"},
               {.name = "c.png", .data = "third page, a little longer"}};
  return a;
}

TEST(RarCallback, AnswersEachMessage) {
  RarCallbackState s;
  // Starts with the first volume already listed, so the check further down shows that notices
  // append to the list instead of replacing it.
  s.volumes = {"/books/Set.part1.rar"};
  // The library hands back one integer of user data, so the address of the state travels through
  // it and s has to outlive the calls.
  const auto cb = [&](uint32_t msg, const void* p1, intptr_t p2) {
    return rar_callback(msg, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(p1), p2);
  };
  // The narrow form is accepted but not recorded: x does not show up in the volume list checked
  // below. Names are taken from the wide form.
  EXPECT_EQ(cb(UCM_CHANGEVOLUME, "x", RAR_VOL_NOTIFY), 1);
  EXPECT_EQ(cb(UCM_CHANGEVOLUME, "x", RAR_VOL_ASK), -1);
  EXPECT_EQ(cb(UCM_NEEDPASSWORD, nullptr, 10), -1);
  EXPECT_EQ(cb(UCM_LARGEDICT, nullptr, 0), -1);
  EXPECT_EQ(cb(99, nullptr, 0), -1);

  // Volumes the library opened are added once, whatever the separators.
  const std::u16string p2 = u"/books/Set.part2.rar";
  const std::u16string p2again = u"/books//Set.part2.rar";
  EXPECT_EQ(cb(UCM_CHANGEVOLUMEW, p2.c_str(), RAR_VOL_NOTIFY), 1);
  EXPECT_EQ(cb(UCM_CHANGEVOLUMEW, p2again.c_str(), RAR_VOL_NOTIFY), 1);
  EXPECT_EQ(s.volumes, (std::vector<std::string>{"/books/Set.part1.rar", "/books/Set.part2.rar"}));
  EXPECT_FALSE(s.missing_volume);
  const std::u16string p3 = u"/books/Set.part3.rar";
  // Being asked for a volume means it was not found. The answer -1 stops the library, and the name
  // is kept because the error code alone would not tell which volume is missing.
  EXPECT_EQ(cb(UCM_CHANGEVOLUMEW, p3.c_str(), RAR_VOL_ASK), -1);
  EXPECT_EQ(s.missing_volume, "/books/Set.part3.rar");

  // Data without a target is dropped and accepted.
  EXPECT_EQ(cb(UCM_PROCESSDATA, "abc", 3), 1);
}

TEST(RarCallback, PasswordFitsTheBuffer) {
  RarCallbackState s;
  EXPECT_EQ(rar_callback(UCM_NEEDPASSWORDW, reinterpret_cast<intptr_t>(&s), 0, 8), -1) << "no password";
  EXPECT_TRUE(s.password_asked);
  // The stored password includes its terminating zero, so secret takes 7 units. It fits a room of
  // 7 exactly, while a room of 4 leaves space for sec and the zero.
  Secret16 units(std::u16string_view(u"secret"));
  units.push_back(0);
  s.password = units;
  struct Case {
    intptr_t room;
    std::u16string expected;
  };
  for (const Case& c : {Case{16, u"secret"}, Case{7, u"secret"}, Case{4, u"sec"}, Case{1, u""}}) {
    // The callback counts its answers and refuses a second one, so each case has to start again
    // from none.
    s.password_answers = 0;
    // Filled with a marker and longer than the largest room of 16, so the unit just past the room
    // exists and shows whether it was overwritten.
    std::u16string buffer(20, u'#');
    ASSERT_EQ(rar_callback(UCM_NEEDPASSWORDW, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(buffer.data()),
                           c.room),
              1);
    EXPECT_EQ(std::u16string(buffer.c_str()), c.expected) << "room " << c.room;
    EXPECT_EQ(buffer[size_t(c.room)], u'#') << "nothing written past the buffer, room " << c.room;
  }
  EXPECT_EQ(rar_callback(UCM_NEEDPASSWORDW, reinterpret_cast<intptr_t>(&s), 0, 0), -1) << "an empty buffer";
  // Asked again, the library has refused the password: no second answer.
  std::u16string buffer(20, u'#');
  // The count was not reset after the last case, so this is a second request for the same
  // password. Answering it again would only repeat a password the library has turned down.
  EXPECT_EQ(rar_callback(UCM_NEEDPASSWORDW, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(buffer.data()),
                         20),
            -1);
}

TEST(RarCallback, DataGoesToTheTarget) {
  RarCallbackState s;
  ScriptSink sink;
  s.data_target = RarCallbackState::Target::Forward;
  s.sink = &sink;
  const auto send = [&](std::string_view bytes) {
    return rar_callback(UCM_PROCESSDATA, reinterpret_cast<intptr_t>(&s), reinterpret_cast<intptr_t>(bytes.data()),
                        intptr_t(bytes.size()));
  };
  EXPECT_EQ(send("abc"), 1);
  EXPECT_EQ(sink.delivered[0], "abc");
  // The callback can answer only with a number, so it returns -1 to abort the library and leaves
  // the real error in pending_error for the code that made the library call.
  sink.write_error = IoError{IoError::Kind::Other, "reader gone", nullptr};
  EXPECT_EQ(send("def"), -1);
  ASSERT_TRUE(s.pending_error);
  EXPECT_EQ(s.pending_error->message, "reader gone");

  // The probe drops data until the sink is cancelled.
  s.pending_error.reset();
  s.data_target = RarCallbackState::Target::CancelProbe;
  EXPECT_EQ(send("ghi"), 1);
  EXPECT_EQ(sink.delivered[0], "abc");
  sink.cancelled = true;
  EXPECT_EQ(send("jkl"), -1);
  ASSERT_TRUE(s.pending_error);
  // The cancel travels as an IoError, like other sink errors, and error_from_io gives back the
  // original kind, so it is not taken for a read failure.
  EXPECT_EQ(error_from_io(*s.pending_error).kind(), ArchiveError::Kind::Cancelled);
}

TEST(RarErrors, EveryCodeMaps) {
  RarCallbackState s;
  // The password field tells the mapping whether a password may be at fault. ERAR_BAD_DATA is the
  // case that needs it: the same code is a checksum mismatch without it and a wrong password with
  // it.
  struct Case {
    int code;
    bool password;
    std::string text;
  };
  const Case cases[] = {
      {ERAR_NO_MEMORY, false, "out of memory"},
      {ERAR_BAD_DATA, false, "checksum mismatch: RAR data"},
      {ERAR_BAD_DATA, true, "wrong password"},
      {ERAR_BAD_ARCHIVE, false, "damaged archive: not a valid RAR archive"},
      {ERAR_UNKNOWN_FORMAT, false, "damaged archive: not a valid RAR archive"},
      {ERAR_EOPEN, false, "/a/b.rar: not found"},
      {ERAR_EREAD, false, "RAR read error"},
      {ERAR_MISSING_PASSWORD, false, "a password is required"},
      {ERAR_BAD_PASSWORD, false, "wrong password"},
      {ERAR_UNKNOWN, false, "damaged archive: UnRAR error 21"},
      {ERAR_LARGE_DICT, false, "damaged archive: UnRAR error 25"},
      {16, false, "damaged archive: UnRAR error 16"},
      {-3, false, "damaged archive: UnRAR error -3"},
      {kRarNoDecryption, false, "not supported: " + std::string(kRarNoDecryptionText)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rar_error_from_code(c.code, s, c.password, "/a/b.rar").message(), c.text) << "code " << c.code;
  // A recorded missing volume wins over the code, because the library may report its absence as
  // bad data, a failed open or an unknown error. All three give the same text, naming the volume
  // and not the archive.
  s.missing_volume = "/a/b.part2.rar";
  for (int code : {ERAR_BAD_DATA, ERAR_EOPEN, ERAR_UNKNOWN})
    EXPECT_EQ(rar_error_from_code(code, s, false, "/a/b.rar").message(), "missing volume: /a/b.part2.rar");
}

TEST(RarListing, FollowsVolumesAndDropsContinuedPieces) {
  // Four headers in three volumes become three entries. The two pieces of one are joined into its
  // first header, and two and three move up by one place.
  auto fake = std::make_shared<FakeRar>();
  FakeRarArchive a;
  a.flags = ROADF_VOLUME;
  a.volumes = {"/s/Set.part2.rar", "/s/Set.part3.rar"};
  a.entries = {{.name = "one", .data = "1111", .flags = RHDF_SPLITAFTER, .crc = 0x1111},
               {.name = "one", .data = "", .flags = RHDF_SPLITBEFORE, .crc = 0xF00D, .volume = 1},
               {.name = "two", .data = "22", .volume = 1},
               {.name = "three", .data = "333", .volume = 2}};
  fake->archives["/s/Set.part1.rar"] = a;
  auto listing = list_rar_entries(fake, "/s/Set.part1.rar", std::nullopt);
  ASSERT_TRUE(listing) << listing.error().message();
  ASSERT_EQ(listing->headers.size(), 3u);
  EXPECT_EQ(listing->headers[0].name, "one");
  EXPECT_EQ(listing->headers[1].name, "two");
  EXPECT_EQ(listing->headers[0].file_crc, 0xF00Du) << "the whole file's CRC is in its last piece";
  EXPECT_EQ(listing->headers[0].packed_size, 2u) << "packed bytes of both pieces";
  // The joined entry is whole, so the mark that it continues in another volume has to go.
  EXPECT_EQ(listing->headers[0].flags & RHDF_SPLITAFTER, 0u);
  EXPECT_EQ(listing->volumes,
            (std::vector<std::string>{"/s/Set.part1.rar", "/s/Set.part2.rar", "/s/Set.part3.rar"}));
  EXPECT_EQ(fake->closes, fake->opens) << "the listing reader is closed";

  fake->archives["/s/Set.part1.rar"].missing = {1};
  auto missing = list_rar_entries(fake, "/s/Set.part1.rar", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing volume: /s/Set.part2.rar");
  // The early return on an error must close the reader as well, so opens and closes still match.
  EXPECT_EQ(fake->closes, fake->opens);
}

TEST(RarListing, OpenFailuresAreMapped) {
  auto fake = std::make_shared<FakeRar>();
  // No archive is registered under this path, so the open itself fails. That is a File error,
  // unlike the damaged archive below, which is found but refused.
  auto absent = list_rar_entries(fake, "/nowhere.rar", std::nullopt);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind(), ArchiveError::Kind::File);
  FakeRarArchive bad;
  bad.open_error = ERAR_BAD_ARCHIVE;
  fake->archives["/bad.rar"] = bad;
  EXPECT_EQ(list_rar_entries(fake, "/bad.rar", std::nullopt).error().message(),
            "damaged archive: not a valid RAR archive");
}

TEST(RarEntryTable, FieldsFollowTheHeaders) {
  RarListing listing;
  // Sets only the name, so each header below shows just the fields that matter to its case and
  // leaves the rest at their defaults.
  const auto header = [](std::string name) {
    RarHeader h;
    h.name = std::move(name);
    return h;
  };
  RarHeader stored = header("stored.txt");
  // Method 0x30 alone gives Store. The next headers leave the method unset and are named by
  // unp_ver instead: 29 gives RAR4, 50 gives RAR5 and 70 gives RAR7.
  stored.method = 0x30;
  stored.unpacked_size = 5;
  stored.packed_size = 5;
  stored.file_crc = 0x12345678;
  stored.host_os = kRarHostWindows;
  // Has bit 16 set on purpose: cutting to the low 16 bits leaves 0x0021, and without the cut
  // 0x10021 would get through.
  stored.file_attr = 0x10021;
  // DOS format, with the date in the high half and the time in the low half. The date holds years
  // since 1980 from bit 9 up, the month from bit 5 and the day below; 0x6000 is 12 << 11, noon.
  stored.file_time = (uint32_t((45 << 9) | (3 << 5) | 2) << 16) | 0x6000;
  RarHeader rar4 = header("old.bin");
  rar4.unp_ver = 29;
  // Already in FILETIME units, so it reaches the table unchanged, whereas a header with only
  // file_time goes through the DOS conversion.
  rar4.mtime = 133'000'000'000'000'000;
  RarHeader rar7 = header("new.bin");
  rar7.unp_ver = 70;
  // Not empty and without a CRC, so the table must leave the CRC out. A 0 there would look like a
  // stored value that the data fails to match; only for an empty file such as old.bin is 0 the
  // true CRC.
  rar7.unpacked_size = 9;
  RarHeader dir = header("folder");
  dir.flags = RHDF_DIRECTORY;
  dir.host_os = kRarHostUnix;
  // The directory type 0x4000 with permissions 0755. From a Unix host this is a mode and not a set
  // of Windows attributes, so it goes to unix_mode, and attributes gets just the directory bit.
  dir.file_attr = 0x41ED;
  dir.unp_ver = 50;
  RarHeader link = header("link");
  link.redir_type = REDIR_UNIXSYMLINK;
  link.link_target = "a/b";
  link.unp_ver = 50;
  RarHeader hard = header("hard");
  hard.redir_type = REDIR_HARDLINK;
  hard.link_target = "stored.txt";
  RarHeader unix_link = header("ulink");
  unix_link.host_os = kRarHostUnix;
  // Has no redirection record: the link is recognised by the type 0xA000 in its mode, and its 3
  // bytes of data are the target, which the header cannot supply.
  unix_link.file_attr = 0xA1FF;
  unix_link.unpacked_size = 3;
  RarHeader secret = header("secret.png");
  secret.flags = RHDF_ENCRYPTED;
  secret.unpacked_size = 4;
  listing.headers = {stored, rar4, rar7, dir, link, hard, unix_link, secret};
  const auto table = rar_entry_table(listing);
  ASSERT_EQ(table.size(), 8u);

  EXPECT_EQ(table[0].method, "Store");
  EXPECT_EQ(table[1].method, "RAR4");
  EXPECT_EQ(table[2].method, "RAR7");
  EXPECT_EQ(table[3].method, "RAR5");
  EXPECT_EQ(table[0].crc32, 0x12345678u);
  EXPECT_EQ(table[1].crc32, 0u) << "an empty file's CRC is 0 and present";
  EXPECT_FALSE(table[2].crc32) << "no CRC stored for a non-empty file";
  EXPECT_EQ(table[0].attributes, 0x0021u) << "low 16 bits of a Windows host's attributes";
  EXPECT_FALSE(table[0].unix_mode);
  EXPECT_EQ(table[0].modified, dos_datetime_to_filetime(uint16_t((45 << 9) | (3 << 5) | 2), 0x6000));
  EXPECT_EQ(table[1].modified, 133'000'000'000'000'000u);
  EXPECT_EQ(table[0].packed_size, 5u);
  EXPECT_EQ(table[3].kind, EntryKind::Directory);
  EXPECT_EQ(table[3].attributes, kAttributeDirectory);
  EXPECT_EQ(table[3].unix_mode, 0x41EDu);
  EXPECT_EQ(table[4].kind, EntryKind::Symlink);
  EXPECT_EQ(table[4].link_target, "a/b");
  EXPECT_EQ(table[5].kind, EntryKind::NoData);
  EXPECT_EQ(table[6].kind, EntryKind::Symlink);
  EXPECT_FALSE(table[6].link_target) << "its target is its data";
  EXPECT_TRUE(table[7].encrypted);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].index, i);

  // The headers stay the same and only the flag changes, so the packed size of 5 seen above
  // disappears because of solidity alone.
  listing.solid = true;
  const auto solid = rar_entry_table(listing);
  EXPECT_FALSE(solid[0].packed_size) << "entries of a solid archive share one stream";
  EXPECT_TRUE(solid[0].solid);
}

TEST(RarHeaders, NamesComeFromTheLongBufferAndUseSlashes) {
  auto fake = std::make_shared<FakeRar>();
  FakeRarArchive a;
  // Longer than the 1,024 units of the short name field, so a name taken from there would come out
  // cut off.
  std::string long_name(2000, 'n');
  a.entries = {{.name = "dir\\sub\\page.png", .data = "x"},
               {.name = long_name, .data = "y"},
               {.name = "link", .redir_type = REDIR_WINSYMLINK, .redir = "..\\target"}};
  fake->archives["/n.rar"] = a;
  auto listing = list_rar_entries(fake, "/n.rar", std::nullopt);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->headers[0].name, "dir/sub/page.png");
  EXPECT_EQ(listing->headers[1].name, long_name) << "past the 1,024 units of FileNameW";
  EXPECT_EQ(listing->headers[2].link_target, "../target");
}

TEST(RarPass, DeliversSkipsAndStops) {
  for (const bool solid : {false, true}) {
    auto fake = std::make_shared<FakeRar>();
    FakeRarArchive a = three_files();
    if (solid) a.flags = ROADF_SOLID;
    fake->archives["/t.rar"] = a;
    auto state = state_of(fake, "/t.rar");
    ASSERT_TRUE(state);
    ScriptSink sink;
    // Wants only the last entry with data, so the two before it have to be passed over. That is
    // where solid and non-solid archives differ.
    sink.decide = [](uint64_t i) { return i == 4 ? EntryDecision::Deliver : EntryDecision::Skip; };
    ASSERT_TRUE(rar_decode_block(*state, sink));
    EXPECT_EQ(sink.begun, (std::vector<uint64_t>{0, 2, 4})) << "entries without data are not offered";
    EXPECT_EQ(sink.delivered[4], "third page, a little longer");
    EXPECT_EQ(sink.delivered.count(0), 0u);
    // A non-solid archive skips without decoding; a solid one decodes and drops.
    EXPECT_EQ(fake->decoded_entries(), solid ? (std::vector<size_t>{0, 2, 4}) : (std::vector<size_t>{4}))
        << "solid " << solid;
    // One open for the listing in state_of and one for the pass. Both are closed, so a finished
    // pass keeps no reader behind.
    EXPECT_EQ(fake->opens, 2);
    EXPECT_EQ(fake->closes, 2);

    ScriptSink stop;
    stop.decide = [](uint64_t i) { return i == 0 ? EntryDecision::Deliver : EntryDecision::Stop; };
    // Stop is a normal end and not an error. Entry 2 is in begun because it was offered and
    // answered with Stop; entry 4 is never reached.
    ASSERT_TRUE(rar_decode_block(*state, stop));
    EXPECT_EQ(stop.begun, (std::vector<uint64_t>{0, 2}));
    EXPECT_EQ(stop.delivered[0], "first page bytes");
  }
}

TEST(RarPass, EntryErrorsGoToTheSink) {
  auto fake = std::make_shared<FakeRar>();
  FakeRarArchive a = three_files();
  // The index counts all entries, so 2 is b.png, the second entry with data. Entry 0 decodes
  // normally before the failure.
  a.entries[2].test_error = ERAR_BAD_DATA;
  fake->archives["/t.rar"] = a;
  auto state = state_of(fake, "/t.rar");
  ScriptSink sink;
  ASSERT_TRUE(rar_decode_block(*state, sink)) << "the entry's reader gets the error; the pass ends normally";
  EXPECT_EQ(sink.failed[2], "checksum mismatch: RAR data");
  EXPECT_EQ(sink.begun, (std::vector<uint64_t>{0, 2}));

  // A reader that went away aborts the library call with the sink's error.
  ScriptSink gone;
  // Each write fails with this error, beginning with the first bytes of entry 0. The entry has to
  // report cancelled, not the code the aborted library call returns.
  gone.write_error = wrap_archive_error(ArchiveError::cancelled());
  ASSERT_TRUE(rar_decode_block(*state, gone));
  EXPECT_EQ(gone.failed[0], "cancelled");
}

TEST(RarPass, CancelledSolidSkipEndsThePass) {
  auto fake = std::make_shared<FakeRar>();
  FakeRarArchive a = three_files();
  a.flags = ROADF_SOLID;
  fake->archives["/t.rar"] = a;
  auto state = state_of(fake, "/t.rar");
  ScriptSink sink;
  sink.decide = [](uint64_t) { return EntryDecision::Skip; };
  // In a solid archive a skipped entry is still decoded, so the cancel can be noticed while entry
  // 0 is being dropped. The pass ends there without offering entry 2, and the call still succeeds.
  sink.cancelled = true;
  ASSERT_TRUE(rar_decode_block(*state, sink));
  EXPECT_EQ(sink.begun, (std::vector<uint64_t>{0}));
}

// The encrypted entries have 28, 4 and 20 bytes, so the smallest is not the first and the two ways
// to choose a test entry give different results. The last one lies after both choices, for a pass
// that resumes.
FakeRarArchive encrypted_data(bool solid) {
  FakeRarArchive a;
  a.flags = solid ? ROADF_SOLID : 0;
  a.password = "open sesame";
  a.entries = {{.name = "plain.png", .data = "plain bytes"},
               {.name = "big.png", .data = "a much longer encrypted page", .flags = RHDF_ENCRYPTED},
               {.name = "small.png", .data = "tiny", .flags = RHDF_ENCRYPTED},
               {.name = "later.png", .data = "after the test entry", .flags = RHDF_ENCRYPTED}};
  return a;
}

// Finds the cheapest entry that can prove a password. Here a solid archive gives 1, the first
// encrypted file, as reaching a later one means decoding that too. Otherwise the smallest wins: 28
// bytes at 1, then 4 at 2, and the 20 at 3 do not replace it. Without an encrypted file that has
// data, the result is none.
std::optional<uint64_t> pick_test_entry(const std::vector<ArchiveEntry>& table, bool solid) {
  std::optional<uint64_t> best;
  for (const ArchiveEntry& e : table) {
    if (!e.encrypted || e.kind != EntryKind::File || *e.size == 0) continue;
    // Looks the best entry up by its index, so each entry's index must equal its position in the
    // table. The strict comparison keeps the earlier of two equal sizes.
    if (!best || (!solid && *e.size < *table[*best].size)) best = e.index;
    if (solid) break;
  }
  return best;
}

TEST(RarPasswordTest, DecodesOnlyWhatTheTestNeeds) {
  for (const bool solid : {false, true}) {
    auto fake = std::make_shared<FakeRar>();
    fake->archives["/e.rar"] = encrypted_data(solid);
    auto listing = list_rar_entries(fake, "/e.rar", std::nullopt);
    ASSERT_TRUE(listing);
    const auto table = rar_entry_table(*listing);
    RarState state(fake, "/e.rar", infos_of(table), solid, std::nullopt, 256 << 20);
    state.test_entry = pick_test_entry(table, solid);
    ASSERT_EQ(state.test_entry, solid ? 1u : 2u);

    std::map<uint64_t, std::vector<uint8_t>> cached;
    const RarCacheOffer offer = [&](uint64_t i, ByteBuffer b) { cached[i] = std::vector<uint8_t>(b.begin(), b.end()); };
    fake->decoded.clear();
    // A refused password is an answer, not a failure: the result holds false, and an error is left
    // for the cases where nothing was learned about the password.
    auto wrong = test_rar_password(state, Secret("nope"), offer);
    ASSERT_TRUE(wrong) << wrong.error().message();
    EXPECT_FALSE(*wrong);
    EXPECT_TRUE(cached.empty());

    fake->decoded.clear();
    auto right = test_rar_password(state, Secret("open sesame"), offer);
    ASSERT_TRUE(right) << right.error().message();
    EXPECT_TRUE(*right);
    // In the solid archive the plain entry 0 has to be decoded on the way to 1. The other archive
    // goes straight to 2 and decodes nothing else.
    EXPECT_EQ(fake->decoded_entries(), solid ? (std::vector<size_t>{0, 1}) : (std::vector<size_t>{2}))
        << "solid " << solid;
    const std::string expected = solid ? "a much longer encrypted page" : "tiny";
    EXPECT_EQ(cached[*state.test_entry], std::vector<uint8_t>(expected.begin(), expected.end()));
    EXPECT_EQ(state.remembered()->view(), "open sesame");

    // The proving reader waits after the test entry; a pass wanting only
    // later entries continues it without opening the archive again.
    const int opens = fake->opens;
    fake->decoded.clear();
    ScriptSink later;
    // Agrees to resume only at the entry right after the test entry, 2 when solid and 3 otherwise,
    // so a reader standing anywhere else would not be taken.
    later.resume = [&](uint64_t i) { return i == *state.test_entry + 1; };
    later.decide = [](uint64_t i) { return i == 3 ? EntryDecision::Deliver : EntryDecision::Skip; };
    ASSERT_TRUE(rar_decode_block(state, later));
    EXPECT_EQ(fake->opens, opens) << "resumed, solid " << solid;
    EXPECT_EQ(later.delivered[3], "after the test entry");
    EXPECT_EQ(later.begun.front(), *state.test_entry + 1);
    // The resumed pass takes over the kept reader and closes it at its end, so no handle is left
    // open.
    EXPECT_EQ(fake->closes, fake->opens);
  }
}

TEST(RarState, OnlyPassesMadeWithTheProvenPasswordServeEncryptedEntries) {
  // Entry 0 plain, entry 1 encrypted.
  RarState state(std::make_shared<FakeRar>(), "/e.rar", {{true, 5, false}, {true, 5, true}}, false, std::nullopt,
                 256 << 20);
  const uint64_t before = state.generation();
  // Remembering moves the generation on without vouching for the password, so a pass opened from
  // now on still may not serve encrypted entries. Only prove() allows that.
  state.remember(Secret("candidate"));  // tried, not yet proven
  const uint64_t trying = state.generation();
  state.prove(Secret("key"));
  const uint64_t proven = state.generation();
  EXPECT_EQ(state.remembered()->view(), "key");
  struct Case {
    uint64_t generation;
    uint64_t index;
    bool serves;
  };
  // The plain entry 0 is served by a pass of any of these generations, the encrypted entry 1 only
  // by one opened since the proof. Index 7 lies past the two known entries and is not held back.
  for (const Case& c : {Case{before, 0, true}, Case{before, 1, false}, Case{trying, 1, false}, Case{proven, 1, true},
                        Case{proven, 0, true}, Case{before, 7, true}})
    EXPECT_EQ(state.serves(c.generation, c.index), c.serves) << "generation " << c.generation << ", entry " << c.index;
  EXPECT_LT(before, trying);
  EXPECT_LT(trying, proven);
}

TEST(RarPasswordTest, KeptReaderOfAnotherPasswordIsNotResumed) {
  auto fake = std::make_shared<FakeRar>();
  fake->archives["/e.rar"] = encrypted_data(false);
  auto listing = list_rar_entries(fake, "/e.rar", std::nullopt);
  const auto table = rar_entry_table(*listing);
  RarState state(fake, "/e.rar", infos_of(table), false, std::nullopt, 256 << 20);
  state.test_entry = 2;
  // Leaves a reader kept just after entry 2, opened with the proven password. No cache is wanted
  // here, so the offer is null.
  ASSERT_TRUE(*test_rar_password(state, Secret("open sesame"), nullptr));
  // The kept reader now belongs to a password that is no longer the current one.
  state.remember(Secret("other"));
  const int opens = fake->opens;
  ScriptSink sink;
  // Would accept a resume at any entry, so only the changed password can be the reason for
  // starting again.
  sink.resume = [](uint64_t) { return true; };
  // Asks for the plain entry alone. The encrypted ones are skipped without decoding, so the pass
  // does not fail although other is not the right password.
  sink.decide = [](uint64_t i) { return i == 0 ? EntryDecision::Deliver : EntryDecision::Skip; };
  ASSERT_TRUE(rar_decode_block(state, sink));
  EXPECT_EQ(fake->opens, opens + 1) << "a new reader from the start";
  EXPECT_EQ(sink.begun.front(), 0u);
  EXPECT_EQ(fake->closes, fake->opens) << "the kept reader was closed";

  // A sink that refuses the resume gets a new reader; the kept one stays.
  state.remember(Secret("open sesame"));
  ASSERT_TRUE(*test_rar_password(state, Secret("open sesame"), nullptr));
  ScriptSink refuse;
  ASSERT_TRUE(rar_decode_block(state, refuse));
  EXPECT_EQ(refuse.begun.front(), 0u);
  // Exactly one handle is open: the new pass has closed its own reader, and the refused one still
  // waits for a sink that accepts it.
  EXPECT_EQ(fake->closes, fake->opens - 1) << "still kept";
  auto kept = state.take_kept();
  ASSERT_TRUE(kept);
  // The next entry to read is the one after test entry 2, the same index a sink is asked about
  // through may_resume_at.
  EXPECT_EQ(kept->next, 3u);
}

TEST(RarPasswordTest, PassEndingBeforeTheTestEntryFails) {
  auto fake = std::make_shared<FakeRar>();
  FakeRarArchive a = encrypted_data(false);
  fake->archives["/e.rar"] = a;
  auto listing = list_rar_entries(fake, "/e.rar", std::nullopt);
  const auto table = rar_entry_table(*listing);
  RarState state(fake, "/e.rar", infos_of(table), false, std::nullopt, 256 << 20);
  // The archive has four entries, so the walk ends without reaching this one. Nothing was proven,
  // so the result must be false, as a true would store an untested password.
  state.test_entry = 9;  // past the archive's end
  auto r = test_rar_password(state, Secret("open sesame"), nullptr);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(fake->closes, fake->opens);

  // Errors other than password ones are returned.
  fake->archives["/e.rar"].entries[2].test_error = ERAR_EREAD;
  state.test_entry = 2;
  // A read error says nothing about the password, so it must come out as an error. Reported as
  // false, it would make a search reject a correct password.
  auto failed = test_rar_password(state, Secret("open sesame"), nullptr);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "RAR read error");
}

}  // namespace rar_test
}  // namespace velk::archive
