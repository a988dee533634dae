// Opening and reading RAR archives through the backend, against a scripted
// RAR library: the password searches for headers and for data, volumes,
// entries without data, and a library that cannot decrypt.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "archive/formats.h"
#include "archive/internal/rar_internal.h"
#include "archive/open.h"
#include "archive/rar.h"
#include "archive/read.h"
#include "archive/sequential.h"
#include "archive/tests/rar_fake.h"

namespace velk::archive {
namespace rar_open_test {

using test::FakeRar;
using test::FakeRarArchive;
using test::FakeRarEntry;

// Hands out its candidates in turn and records every request.
class ScriptedPasswords final : public PasswordSource {
 public:
  explicit ScriptedPasswords(std::vector<std::string> candidates) : candidates_(std::move(candidates)) {}
  std::optional<Secret> password(const PasswordRequest& request) override {
    // The lock guards the recording when passwords are asked for from another thread. The tests
    // read requests without it, so they do that only after the call that asked has returned.
    std::lock_guard lock(mutex_);
    requests.push_back({std::string(request.archive), request.entry ? std::string(*request.entry) : "", request.attempt});
    // Attempts count from 1, so the candidate index is attempt - 1. With candidates nope and
    // right, attempt 2 gives right and attempt 3 gives none, which tells the caller that the
    // candidates are used up.
    if (request.attempt > candidates_.size()) return std::nullopt;
    return Secret(candidates_[request.attempt - 1]);
  }
  struct Request {
    std::string archive;
    std::string entry;  // empty: none
    uint32_t attempt;
  };
  std::vector<Request> requests;

 private:
  std::mutex mutex_;
  std::vector<std::string> candidates_;
};

class RarOpen : public ::testing::Test {
 protected:
  // The library is set globally, not per archive, so the fake serves every open a test makes.
  // TearDown takes it out again so that a later test does not run against it.
  void SetUp() override { set_rar_library(fake); }
  void TearDown() override { set_rar_library(nullptr); }

  // Goes straight to the RAR reader instead of detecting the format, so no file has to exist on
  // disk. A failed listing is returned as it is; a good one is completed into an Archive that
  // shares the source, and with it the stored password.
  Result<Archive, ArchiveError> open(const std::string& path, std::shared_ptr<PasswordSource> passwords = nullptr) {
    ArchiveOptions options;
    options.password_source = std::move(passwords);
    auto source = std::make_shared<ArchiveSource>(path, path, options, 0);
    OpenRequest request;
    request.source = source;
    request.format = ArchiveFormat::Rar;
    auto listing = open_with_reader(FormatReader::Rar, request);
    if (!listing) return Err(std::move(listing).error());
    // Copied before the call below, because that call moves the whole listing and the order in
    // which arguments are evaluated is not fixed. Reading the volumes inside the call could find
    // them already moved away.
    std::vector<std::string> volumes = listing->volumes;
    return finish_archive(std::move(source), std::move(*listing), std::move(volumes), std::nullopt, 0);
  }

  // Folds both ways to fail, opening the entry and reading its bytes, into one string, so a test
  // compares either the data or the error text without caring at which step the error came up.
  static std::string read(const Archive& a, uint64_t index) {
    auto reader = read_entry(a, index);
    if (!reader) return "error: " + reader.error().message();
    auto bytes = read_entry_to_vec(*reader, a.entries[index].size, 1 << 20);
    if (!bytes) return "error: " + bytes.error().message();
    return std::string(bytes->begin(), bytes->end());
  }

  std::shared_ptr<FakeRar> fake = std::make_shared<FakeRar>();
};

// The entries carry no encryption flag of their own: the password is already needed to list them,
// so a search happens during open and not at the first read.
FakeRarArchive encrypted_headers() {
  FakeRarArchive a;
  a.headers_encrypted = true;
  a.password = "right";
  a.entries = {{.name = "p1.png", .data = "one"}, {.name = "p2.png", .data = "two"}};
  return a;
}

TEST_F(RarOpen, EncryptedHeadersSearchTheCandidates) {
  fake->archives["/h.rar"] = encrypted_headers();
  EXPECT_EQ(open("/h.rar").error().kind(), ArchiveError::Kind::PasswordRequired) << "no password source";

  auto none = std::make_shared<ScriptedPasswords>(std::vector<std::string>{});
  EXPECT_EQ(open("/h.rar", none).error().kind(), ArchiveError::Kind::PasswordRequired) << "source answers none at once";
  ASSERT_EQ(none->requests.size(), 1u);
  EXPECT_EQ(none->requests[0].entry, "") << "headers are asked for without an entry";

  // Attempt 1 gives nope, which the library refuses, and attempt 2 gives none. Having tried at
  // least one password turns the result from PasswordRequired into WrongPassword.
  auto wrong = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"nope"});
  EXPECT_EQ(open("/h.rar", wrong).error().kind(), ArchiveError::Kind::WrongPassword);
  ASSERT_EQ(wrong->requests.size(), 2u) << "attempt 2 answered none";
  EXPECT_EQ(wrong->requests[1].attempt, 2u);
  EXPECT_EQ(wrong->requests[1].archive, "/h.rar");

  auto second = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"nope", "right"});
  auto a = open("/h.rar", second);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->source->password_get()->view(), "right");
  EXPECT_EQ(read(*a, 1), "two") << "the decoding pass opens with the remembered password";
  EXPECT_EQ(second->requests.size(), 2u) << "no further search";
}

// The stored password stale fails and does not use up an attempt: the source has a single
// candidate, so right can only be handed out if the first request is still attempt 1. The stored
// password is then replaced.
TEST_F(RarOpen, CurrentPasswordIsTriedFirst) {
  fake->archives["/h.rar"] = encrypted_headers();
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"right"});
  ArchiveOptions options;
  options.password_source = passwords;
  auto source = std::make_shared<ArchiveSource>("/h.rar", "/h.rar", options, 0);
  source->store_password(Secret("stale"));
  OpenRequest request;
  request.source = source;
  auto listing = open_with_reader(FormatReader::Rar, request);
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(source->password_get()->view(), "right");
  EXPECT_EQ(passwords->requests.size(), 1u);
}

// Entry 0 is plain, so it can be read before any password is known. Of the encrypted entries,
// p3.png is the smaller with 5 bytes against 23, which makes it the cheaper proof of a password
// when the archive is not solid.
FakeRarArchive encrypted_data(bool solid) {
  FakeRarArchive a;
  a.flags = solid ? ROADF_SOLID : 0;
  a.password = "key";
  a.entries = {{.name = "cover.png", .data = "plain cover"},
               {.name = "p2.png", .data = "a longer encrypted page", .flags = RHDF_ENCRYPTED},
               {.name = "p3.png", .data = "short", .flags = RHDF_ENCRYPTED}};
  return a;
}

TEST_F(RarOpen, EncryptedDataSearchesOnTheFirstRead) {
  fake->archives["/d.rar"] = encrypted_data(false);
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"bad", "key"});
  auto a = open("/d.rar", passwords);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_TRUE(passwords->requests.empty()) << "the headers are plain";
  EXPECT_EQ(fake->password_prompts, 0);
  EXPECT_EQ(read(*a, 0), "plain cover") << "a plain entry needs no password";
  EXPECT_TRUE(passwords->requests.empty());

  // Forgets the decoding of entry 0, so the list checked below holds only what the password search
  // and the read of entry 1 caused.
  fake->decoded.clear();
  EXPECT_EQ(read(*a, 1), "a longer encrypted page");
  ASSERT_EQ(passwords->requests.size(), 2u);
  EXPECT_EQ(passwords->requests[0].entry, "p2.png") << "the entry that needs it";
  EXPECT_EQ(a->source->password_get()->view(), "key");
  // Only the smallest encrypted entry was decoded to prove the password (the
  // wrong candidate failed at it); its bytes were cached.
  EXPECT_EQ(fake->decoded_entries(), (std::vector<size_t>{2, 1}));
  fake->decoded.clear();
  EXPECT_EQ(read(*a, 2), "short");
  EXPECT_TRUE(fake->decoded_entries().empty()) << "served from the cache";
  EXPECT_EQ(passwords->requests.size(), 2u);
}

// Set once, waited for with a bound so that a broken order fails instead of hanging.
class Signal {
 public:
  // The flag is changed under the lock, so a waiter cannot miss the change between testing it and
  // going to sleep.
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  // Returns false when the bound runs out. The predicate makes a set() that came before the wait
  // return at once, and keeps a spurious wakeup from ending the wait early.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// The pass that read the plain entry, opened before any password was known,
// is held just before the encrypted entry while that entry is opened and its
// password proven: the entry must not be handed to it.
TEST_F(RarOpen, AnEncryptedEntryIsNotLeftToAPassStartedWithoutItsPassword) {
  fake->archives["/d.rar"] = encrypted_data(false);
  Signal held, go;
  // Handle 1 lists the archive; handle 2 is the pass that reads entry 0.
  fake->before_header = [&](int handle, size_t entry) {
    // Only the pass that read the plain entry is held. The handles opened later for the password
    // search must run through, or read_entry below could not finish while go is still unset.
    if (handle != 2 || entry != 1) return;
    held.set();
    go.wait();
  };
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"key"});
  auto a = open("/d.rar", passwords);
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(read(*a, 0), "plain cover");
  // Makes sure the pass really stands before entry 1. Without this wait, read_entry could run
  // before the pass got there, and the order under test would not occur.
  ASSERT_TRUE(held.wait());
  auto reader = read_entry(*a, 1);
  // Released before the assertion, since a failed ASSERT leaves the test at once and the pass
  // would then stay blocked until its wait times out.
  go.set();
  ASSERT_TRUE(reader) << reader.error().message();
  auto bytes = read_entry_to_vec(*reader, a->entries[1].size, 1 << 20);
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "a longer encrypted page");
  EXPECT_EQ(passwords->requests.size(), 1u);
}

TEST_F(RarOpen, EncryptedDataWithoutTheRightPassword) {
  fake->archives["/d.rar"] = encrypted_data(true);
  auto wrong = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"bad"});
  auto a = open("/d.rar", wrong);
  ASSERT_TRUE(a);
  EXPECT_EQ(read(*a, 2), "error: wrong password");
  EXPECT_EQ(read(*a, 2), "error: wrong password") << "the next read searches again";
  // Each of the two reads asks twice, bad at attempt 1 and none at attempt 2, which makes 4. The
  // count is taken before check_password, so requests made by that call are not in it.
  EXPECT_EQ(wrong->requests.size(), 4u);
  EXPECT_EQ(a->backend->check_password(a->entries).error().kind(), ArchiveError::Kind::WrongPassword);

  auto b = open("/d.rar");
  ASSERT_TRUE(b);
  EXPECT_EQ(read(*b, 1), "error: a password is required");
}

TEST_F(RarOpen, LibraryThatCannotDecryptNeverAsks) {
  // Forwards the archive calls to the fake unchanged and differs only in its name and in
  // decrypts(), so the refusal below has to come from that answer and not from a failed decoding.
  class NoCrypto final : public RarLibrary {
   public:
    explicit NoCrypto(std::shared_ptr<FakeRar> f) : f_(std::move(f)) {}
    RarHandle RAROpenArchiveEx(RAROpenArchiveDataEx* d) override { return f_->RAROpenArchiveEx(d); }
    int RARReadHeaderEx(RarHandle h, RARHeaderDataEx* d) override { return f_->RARReadHeaderEx(h, d); }
    int RARProcessFileW(RarHandle h, int op) override { return f_->RARProcessFileW(h, op); }
    int RARCloseArchive(RarHandle h) override { return f_->RARCloseArchive(h); }
    bool decrypts() const override { return false; }
    std::string_view name() const override { return "no crypto"; }

   private:
    std::shared_ptr<FakeRar> f_;
  };
  // Replaces the library of the fixture and has to come before open. The fake stays in use behind
  // the wrapper, so its archives and its prompt counter still apply.
  set_rar_library(std::make_shared<NoCrypto>(fake));
  fake->archives["/d.rar"] = encrypted_data(false);
  auto passwords = std::make_shared<ScriptedPasswords>(std::vector<std::string>{"key"});
  auto a = open("/d.rar", passwords);
  ASSERT_TRUE(a);
  EXPECT_EQ(read(*a, 1), "error: not supported: " + std::string(kRarNoDecryptionText));
  EXPECT_TRUE(passwords->requests.empty());
  EXPECT_EQ(fake->password_prompts, 0);
  EXPECT_EQ(read(*a, 0), "plain cover");
}

// Three headers give two entries: the second piece of a, in volume 1, is merged into the first.
// The dropped piece takes no index, so b, the third header, is read as entry 1.
TEST_F(RarOpen, VolumesAndAMissingOne) {
  FakeRarArchive a;
  a.flags = ROADF_VOLUME;
  a.volumes = {"/v/Set.part2.rar", "/v/Set.part3.rar"};
  a.entries = {{.name = "a", .data = "aaaa", .flags = RHDF_SPLITAFTER},
               {.name = "a", .flags = RHDF_SPLITBEFORE, .volume = 1},
               {.name = "b", .data = "bb", .volume = 2}};
  fake->archives["/v/Set.part1.rar"] = a;
  auto opened = open("/v/Set.part1.rar");
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->entries.size(), 2u) << "a file continued across volumes is listed once";
  EXPECT_EQ(opened->volumes, (std::vector<std::string>{"/v/Set.part1.rar", "/v/Set.part2.rar", "/v/Set.part3.rar"}));
  EXPECT_EQ(read(*opened, 1), "bb");

  // Volume numbers count from 0 here, so 1 is the second file of the set. The archive opened above
  // is left alone; the open on the next line lists the set afresh and fails on it.
  fake->archives["/v/Set.part1.rar"].missing = {1};
  EXPECT_EQ(open("/v/Set.part1.rar").error().message(), "missing volume: /v/Set.part2.rar");
}

TEST_F(RarOpen, ReadEntriesVisitsFilesAndDataLinksOnly) {
  // Indices 0, 3 and 4 are left out: a directory has no data, and the symlink and the hard link
  // keep their target in the header. Entry 5 has Unix mode 0xA1FF, symlink type 0xA000 with
  // permissions 0777, and its target is its data, so it is visited like a file.
  FakeRarArchive a;
  a.entries = {{.name = "dir", .flags = RHDF_DIRECTORY},
               {.name = "empty.txt"},
               {.name = "page.png", .data = "pixels"},
               {.name = "link", .redir_type = REDIR_UNIXSYMLINK, .redir = "page.png"},
               {.name = "hard", .redir_type = REDIR_HARDLINK, .redir = "page.png"},
               {.name = "ulink", .data = "page.png", .host_os = kRarHostUnix, .file_attr = 0xA1FF},
               {.name = "last.png", .data = "end"}};
  fake->archives["/r.rar"] = a;
  auto opened = open("/r.rar");
  ASSERT_TRUE(opened);
  std::vector<std::pair<uint64_t, std::string>> seen;
  auto r = opened->backend->read_entries(
      opened->entries, [](uint64_t) { return true; },
      [&](uint64_t index, std::unique_ptr<ReadStream> data) -> Result<void, ArchiveError> {
        std::string bytes;
        uint8_t buf[64];
        // A read of 0 bytes is the end of the entry, so an empty file leaves the loop in the first
        // round and is still recorded with an empty string.
        for (;;) {
          auto n = data->read(buf);
          if (!n) return Err(error_from_io(std::move(n).error()));
          if (*n == 0) break;
          bytes.append(reinterpret_cast<char*>(buf), *n);
        }
        seen.emplace_back(index, bytes);
        return {};
      });
  ASSERT_TRUE(r) << r.error().message();
  const std::vector<std::pair<uint64_t, std::string>> expected = {
      {1, ""}, {2, "pixels"}, {5, "page.png"}, {6, "end"}};
  EXPECT_EQ(seen, expected);

  // A zero-size file opens without a decoding pass.
  auto* seq = dynamic_cast<SequentialBackend*>(opened->backend.get());
  ASSERT_NE(seq, nullptr);
  // Taken after read_entries, whose own decoding must not count. Only a pass started by the read
  // of empty.txt could raise the number.
  const uint64_t before = seq->passes_started();
  EXPECT_EQ(read(*opened, 1), "");
  EXPECT_EQ(seq->passes_started(), before);
}

TEST_F(RarOpen, KindAndSolidOfTheArchive) {
  FakeRarArchive a = encrypted_data(true);
  fake->archives["/s.rar"] = a;
  // No password is given: only the data is encrypted, so kind, solidity and the entry table are
  // known without one.
  auto opened = open("/s.rar");
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->kind, ArchiveKind::Rar);
  EXPECT_TRUE(opened->solid);
  EXPECT_FALSE(opened->backend->is_random_access());
  // Solidity belongs to the archive, so the first entry has it too, although nothing comes before
  // it and it is not encrypted.
  EXPECT_TRUE(opened->entries[0].solid);
}

}  // namespace rar_open_test
}  // namespace velk::archive
