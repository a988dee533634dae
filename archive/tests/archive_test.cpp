/*
 * Checks the parts that the archive formats share: the size checks of EntryReader, the default
 * walk of ArchiveBackend, the release order of Archive, the password handling of ArchiveSource and
 * the table of format readers. Small fakes replace real archives: streams that produce a set
 * number of bytes, a backend that logs what it opens and a password source that logs what it is
 * asked. The tests compare those logs, or the error texts, with exact values.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "archive/formats.h"
#include "archive/tests/test_files.h"

namespace velk::archive {
namespace archive_test {

class EmptyStream : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// A backend that records what it is asked for.
class RecordingBackend : public ArchiveBackend {
 public:
  // The callback runs in the destructor, which lets a test look at the state of things at the
  // moment the backend is released.
  explicit RecordingBackend(std::function<void()> on_release = {}) : on_release_(std::move(on_release)) {}
  ~RecordingBackend() override {
    if (on_release_) on_release_();
  }
  Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) override {
    // Logged before the failure below, so an entry that fails to open appears in the list too.
    opened.push_back(entry.index);
    if (entry.name == "broken") return Err(ArchiveError::corrupt("broken entry"));
    return std::unique_ptr<ReadStream>(std::make_unique<EmptyStream>());
  }
  bool is_random_access() const override { return true; }
  std::vector<uint64_t> opened;

 private:
  std::function<void()> on_release_;
};

// Builds entries whose index is their row number, so the numbers expected in the tests can be read
// off the table.
std::vector<ArchiveEntry> table(std::initializer_list<std::pair<const char*, EntryKind>> rows) {
  std::vector<ArchiveEntry> out;
  for (const auto& [name, kind] : rows) {
    ArchiveEntry e;
    e.name = name;
    e.kind = kind;
    e.index = out.size();
    out.push_back(std::move(e));
  }
  return out;
}

// Hands out `size` bytes of 'x', `chunk` at a time.
class Bytes : public ReadStream {
 public:
  Bytes(uint64_t size, size_t chunk) : left_(size), chunk_(chunk) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    // The smallest of the three bounds. Once nothing is left this is 0, the end of the data; an
    // empty buffer gives 0 as well, without using up any bytes.
    const size_t n = size_t(std::min<uint64_t>({left_, out.size(), chunk_}));
    std::fill_n(out.begin(), n, 'x');
    left_ -= n;
    return n;
  }

 private:
  uint64_t left_;
  size_t chunk_;
};

// Reads to the end; the error text, or "" when all went well.
std::string drain(EntryReader& reader) {
  // Larger than the chunks of 3 that the size cases produce, so the reader has to cope with short
  // reads.
  std::vector<uint8_t> buffer(7);
  for (;;) {
    auto n = reader.read(buffer);
    // The reader reports an I/O error; turning it back into an archive error gives the text the
    // cases compare.
    if (!n) return error_from_io(std::move(n).error()).message();
    if (*n == 0) return "";
  }
}

// Each case sets what the stream produces against the declared size and the limit. The limit is
// inclusive: without a declared size, 10 bytes pass a limit of 10 and 11 do not.
TEST(EntryReader, ChecksTheDeclaredSizeAndTheLimit) {
  const struct {
    uint64_t produced;
    std::optional<uint64_t> declared;
    uint64_t limit;
    const char* error;
  } cases[] = {
      {10, 10, 100, ""},
      {11, 10, 100, "damaged archive: an entry is longer than its header says"},
      {9, 10, 100, "damaged archive: an entry is shorter than its header says"},
      {10, std::nullopt, 10, ""},
      {11, std::nullopt, 10, "safety limit: an entry larger than 10 bytes"},
      {0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    EntryReader reader(c.declared, std::make_unique<Bytes>(c.produced, 3), c.limit);
    EXPECT_EQ(drain(reader), c.error) << c.produced;
  }
  // An empty buffer at the start is no end of data.
  EntryReader reader(5, std::make_unique<Bytes>(5, 5), 5);
  std::vector<uint8_t> none;
  // Nothing has arrived of the 5 declared bytes at this point, so a reader that took the empty
  // read for the end would report a short entry.
  EXPECT_TRUE(reader.read(none).ok());
  EXPECT_EQ(drain(reader), "");
  EXPECT_EQ(reader.bytes_read(), 5u);
}

// RecordingBackend does not override read_entries, so this runs the walk of the base class.
TEST(ArchiveBackend, WalkSkipsEntriesWithoutDataAndHonoursTheFilter) {
  RecordingBackend backend;
  const auto entries = table({{"a", EntryKind::File},
                              {"dir", EntryKind::Directory},
                              {"link", EntryKind::Symlink},
                              {"hard", EntryKind::NoData},
                              {"b", EntryKind::File},
                              {"c", EntryKind::File}});
  std::vector<uint64_t> visited;
  auto r = backend.read_entries(
      entries, [](uint64_t i) { return i != 4; },
      [&](uint64_t i, std::unique_ptr<ReadStream>) -> Result<void, ArchiveError> {
        visited.push_back(i);
        return {};
      });
  ASSERT_TRUE(r.ok());
  // Rows 1 (directory) and 3 (no data) are dropped by their kind and row 4 by the filter. The
  // symlink in row 2 is visited like a file.
  EXPECT_EQ(visited, (std::vector<uint64_t>{0, 2, 5}));
  // Entries left out of the walk are not even opened.
  EXPECT_EQ(backend.opened, visited);
}

TEST(ArchiveBackend, FirstErrorEndsTheWalk) {
  RecordingBackend backend;
  const auto entries = table({{"a", EntryKind::File}, {"broken", EntryKind::File}, {"c", EntryKind::File}});
  int visits = 0;
  auto all = [](uint64_t) { return true; };
  auto r = backend.read_entries(entries, all, [&](uint64_t, std::unique_ptr<ReadStream>) -> Result<void, ArchiveError> {
    ++visits;
    return {};
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "damaged archive: broken entry");
  // Only "a" was visited: "broken" failed on opening, before its visit, and "c" was not reached.
  EXPECT_EQ(visits, 1);

  // The visitor's own error stops the walk as well.
  RecordingBackend second;
  r = second.read_entries(entries, all, [&](uint64_t, std::unique_ptr<ReadStream>) -> Result<void, ArchiveError> {
    return Err(ArchiveError::cancelled());
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ArchiveError::Kind::Cancelled);
  // The visitor failed on the first entry, so the second was never opened.
  EXPECT_EQ(second.opened, std::vector<uint64_t>{0});
  // Neither method is overridden here: by default a backend accepts the password check and has no
  // comment.
  EXPECT_TRUE(second.check_password(entries).ok());
  EXPECT_FALSE(second.comment().has_value());
}

TEST(Archive, ReleaseDeletesTheTemporaryFileAfterBackendAndSource) {
  test::ScratchDir dir;
  const std::string temp = dir.touch("velkarchive-1-0.cbr", {1, 2, 3});
  // A weak pointer watches the source without keeping it alive, which a shared one would do.
  std::weak_ptr<ArchiveSource> source_seen;
  // The flags live outside the inner scope because the backend's callback writes to them while the
  // archive is being destroyed.
  bool file_there_at_backend_release = false;
  bool source_alive_at_backend_release = false;
  {
    Archive archive;
    archive.temp_file = temp;
    archive.source = std::make_shared<ArchiveSource>("c.cbr", temp, ArchiveOptions{}, 1);
    source_seen = archive.source;
    archive.backend = std::make_unique<RecordingBackend>([&] {
      file_there_at_backend_release = os::file_exists(temp);
      source_alive_at_backend_release = !source_seen.expired();
    });
    // Both objects are destroyed at the closing brace, the new owner first. The callback must
    // still find the file and the source at that time.
    Archive moved = std::move(archive);  // only the new owner deletes the file
  }
  EXPECT_TRUE(file_there_at_backend_release);
  EXPECT_TRUE(source_alive_at_backend_release);
  EXPECT_TRUE(source_seen.expired());
  EXPECT_FALSE(os::file_exists(temp));

  // A file already gone is no error.
  Archive gone;
  // Destroyed at the end of the test, when it tries to delete a file that never existed; reaching
  // the end is the check.
  gone.temp_file = dir / "never-made.cbr";
}

// Answers "first", then "second", then none from the third attempt on, and logs each request.
class Candidates : public PasswordSource {
 public:
  std::optional<Secret> password(const PasswordRequest& request) override {
    // The texts are copied, so the log stays valid after the request is gone.
    requests.push_back(
        {std::string(request.archive), request.entry ? std::string(*request.entry) : "", request.attempt});
    if (request.attempt > 2) return std::nullopt;
    return Secret(std::string_view(request.attempt == 1 ? "first" : "second"));
  }
  struct Seen {
    std::string archive, entry;
    uint32_t attempt;
  };
  std::vector<Seen> requests;
};

TEST(ArchiveSource, HoldsTheProvenPassword) {
  auto candidates = std::make_shared<Candidates>();
  ArchiveOptions options;
  options.password_source = candidates;
  ArchiveSource source("/books/a.cbz", "/books/a.cbz", options, 0);
  EXPECT_FALSE(source.password_get().has_value());
  ASSERT_EQ(source.password_source_get(), candidates);

  // A search asks attempt by attempt until the answer is none.
  {
    // The lock is held over the whole search, so fetching the source and storing a password have
    // to work while it is taken.
    std::lock_guard search(source.search_lock());
    auto from = source.password_source_get();
    // Has no upper bound of its own; only the answer none ends it.
    for (uint32_t attempt = 1;; ++attempt) {
      auto candidate = from->password({source.path(), std::string_view("p1.jpg"), attempt});
      if (!candidate) break;
      // Does not stop at the match, so the source is asked a third time, which the count of 3
      // below expects.
      if (candidate->view() == "second") source.store_password(std::move(*candidate));
    }
  }
  ASSERT_EQ(candidates->requests.size(), 3u);
  EXPECT_EQ(candidates->requests[2].attempt, 3u);
  EXPECT_EQ(candidates->requests[0].archive, "/books/a.cbz");
  EXPECT_EQ(candidates->requests[0].entry, "p1.jpg");
  ASSERT_TRUE(source.password_get().has_value());
  EXPECT_EQ(source.password_get()->view(), "second");

  // A later password replaces the stored one.
  source.store_password(Secret(std::string_view("third")));
  EXPECT_EQ(source.password_get()->view(), "third");
}

// One thread stores passwords while the other reads them. A reader may see either value, or none
// before the first store, but never a mixture.
TEST(ArchiveSource, PasswordsAreReadWhileAnotherThreadStoresThem) {
  ArchiveSource source("a.zip", "a.zip", ArchiveOptions{}, 0);
  std::atomic<bool> bad{false};
  std::thread writer([&] {
    // The two values differ in length and in content, so a half-replaced one would match neither.
    for (int i = 0; i < 5000; ++i) source.store_password(Secret(std::string_view(i % 2 ? "odd-one" : "even")));
  });
  for (int i = 0; i < 5000; ++i) {
    const auto p = source.password_get();
    if (p && p->view() != "odd-one" && p->view() != "even") bad = true;
  }
  writer.join();
  EXPECT_FALSE(bad.load());
}

TEST(FormatReaders, EveryReaderHasOneRowAndMissingReadersAreUnsupported) {
  const FormatReader readers[] = {FormatReader::Zip, FormatReader::SevenZip,         FormatReader::Rar,
                                  FormatReader::Tar, FormatReader::CompressedStream, FormatReader::Iso9660,
                                  FormatReader::Udf};
  // Equal counts, together with exactly one row per listed reader below, rule out duplicate and
  // extra rows.
  ASSERT_EQ(format_readers().size(), std::size(readers));
  OpenRequest request;
  request.source = std::make_shared<ArchiveSource>("x", "x", ArchiveOptions{}, 0);
  // Sixteen zero bytes are enough, because the result is checked only for rows without an open
  // function.
  request.bytes = SourceReader::memory(std::vector<uint8_t>(16));
  for (const FormatReader reader : readers) {
    int rows = 0;
    for (const FormatReaderRow& row : format_readers()) rows += row.reader == reader;
    EXPECT_EQ(rows, 1);
    auto listing = open_with_reader(reader, request);
    for (const FormatReaderRow& row : format_readers()) {
      // A row without an open function has no reader behind it, and opening must then fail with an
      // error that carries the row's name.
      if (row.reader != reader || row.open) continue;
      ASSERT_FALSE(listing.ok());
      EXPECT_EQ(listing.error().kind(), ArchiveError::Kind::Unsupported);
      EXPECT_EQ(listing.error().message(), "not supported: " + std::string(row.name));
    }
  }
}

}  // namespace archive_test
}  // namespace velk::archive
