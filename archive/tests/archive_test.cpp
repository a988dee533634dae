#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive/archive.h"
#include "archive/formats.h"
#include "archive/tests/test_files.h"

namespace velk::archive {
namespace {

class EmptyStream : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// A backend that records what it is asked for.
class RecordingBackend : public ArchiveBackend {
 public:
  explicit RecordingBackend(std::function<void()> on_release = {}) : on_release_(std::move(on_release)) {}
  ~RecordingBackend() override {
    if (on_release_) on_release_();
  }
  Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) override {
    opened.push_back(entry.index);
    if (entry.name == "broken") return Err(ArchiveError::corrupt("broken entry"));
    return std::unique_ptr<ReadStream>(std::make_unique<EmptyStream>());
  }
  bool is_random_access() const override { return true; }
  std::vector<uint64_t> opened;

 private:
  std::function<void()> on_release_;
};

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
  EXPECT_EQ(visited, (std::vector<uint64_t>{0, 2, 5}));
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
  EXPECT_EQ(visits, 1);

  // The visitor's own error stops the walk as well.
  RecordingBackend second;
  r = second.read_entries(entries, all, [&](uint64_t, std::unique_ptr<ReadStream>) -> Result<void, ArchiveError> {
    return Err(ArchiveError::cancelled());
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ArchiveError::Kind::Cancelled);
  EXPECT_EQ(second.opened, std::vector<uint64_t>{0});
  EXPECT_TRUE(second.check_password(entries).ok());
  EXPECT_FALSE(second.comment().has_value());
}

TEST(Archive, ReleaseDeletesTheTemporaryFileAfterBackendAndSource) {
  test::ScratchDir dir;
  const std::string temp = dir.touch("velkarchive-1-0.cbr", {1, 2, 3});
  std::weak_ptr<ArchiveSource> source_seen;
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
    Archive moved = std::move(archive);  // only the new owner deletes the file
  }
  EXPECT_TRUE(file_there_at_backend_release);
  EXPECT_TRUE(source_alive_at_backend_release);
  EXPECT_TRUE(source_seen.expired());
  EXPECT_FALSE(os::file_exists(temp));

  // A file already gone is no error.
  Archive gone;
  gone.temp_file = dir / "never-made.cbr";
}

class Candidates : public PasswordSource {
 public:
  std::optional<Secret> password(const PasswordRequest& request) override {
    requests.push_back({std::string(request.archive), request.entry ? std::string(*request.entry) : "", request.attempt});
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
    std::lock_guard search(source.search_lock());
    auto from = source.password_source_get();
    for (uint32_t attempt = 1;; ++attempt) {
      auto candidate = from->password({source.path(), std::string_view("p1.jpg"), attempt});
      if (!candidate) break;
      if (candidate->view() == "second") source.store_password(std::move(*candidate));
    }
  }
  ASSERT_EQ(candidates->requests.size(), 3u);
  EXPECT_EQ(candidates->requests[2].attempt, 3u);
  EXPECT_EQ(candidates->requests[0].archive, "/books/a.cbz");
  EXPECT_EQ(candidates->requests[0].entry, "p1.jpg");
  ASSERT_TRUE(source.password_get().has_value());
  EXPECT_EQ(source.password_get()->view(), "second");

  source.store_password(Secret(std::string_view("third")));
  EXPECT_EQ(source.password_get()->view(), "third");
}

TEST(ArchiveSource, PasswordsAreReadWhileAnotherThreadStoresThem) {
  ArchiveSource source("a.zip", "a.zip", ArchiveOptions{}, 0);
  std::atomic<bool> bad{false};
  std::thread writer([&] {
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
  const FormatReader readers[] = {FormatReader::Zip,   FormatReader::SevenZip, FormatReader::Rar,
                                  FormatReader::Tar,   FormatReader::CompressedStream,
                                  FormatReader::Iso9660, FormatReader::Udf};
  ASSERT_EQ(format_readers().size(), std::size(readers));
  OpenRequest request;
  request.source = std::make_shared<ArchiveSource>("x", "x", ArchiveOptions{}, 0);
  request.bytes = SourceReader::memory(std::vector<uint8_t>(16));
  for (const FormatReader reader : readers) {
    int rows = 0;
    for (const FormatReaderRow& row : format_readers()) rows += row.reader == reader;
    EXPECT_EQ(rows, 1);
    auto listing = open_with_reader(reader, request);
    for (const FormatReaderRow& row : format_readers()) {
      if (row.reader != reader || row.open) continue;
      ASSERT_FALSE(listing.ok());
      EXPECT_EQ(listing.error().kind(), ArchiveError::Kind::Unsupported);
      EXPECT_EQ(listing.error().message(), "not supported: " + std::string(row.name));
    }
  }
}

}  // namespace
}  // namespace velk::archive
