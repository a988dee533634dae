// The sequential machinery over a fake format whose decoding the tests hold
// and release at chosen points.
#include "archive/sequential.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace velk::archive {
namespace sequential_test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

uint8_t content(uint64_t entry, uint64_t at) { return uint8_t(entry * 7 + at * 13 + (at >> 8)); }

Bytes expected(uint64_t entry, uint64_t size) {
  Bytes b(size);
  for (uint64_t j = 0; j < size; ++j) b[j] = content(entry, j);
  return b;
}

// Holds a decoding pass before chunk `chunk` of entry `entry` (chunk 0: before
// the entry is offered) until opened.
class Gate {
 public:
  void close_at(uint64_t entry, uint64_t chunk) {
    std::lock_guard g(m_);
    open_ = false;
    entry_ = entry;
    chunk_ = chunk;
    reached_ = false;
  }
  void open() {
    {
      std::lock_guard g(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool wait_reached() {
    std::unique_lock g(m_);
    return cv_.wait_for(g, 10s, [&] { return reached_; });
  }
  void pass(uint64_t entry, uint64_t chunk) {
    std::unique_lock g(m_);
    if (open_ || entry != entry_ || chunk != chunk_) return;
    reached_ = true;
    cv_.notify_all();
    cv_.wait(g, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = true;
  bool reached_ = false;
  uint64_t entry_ = 0;
  uint64_t chunk_ = 0;
};

struct FakeEntry {
  std::optional<uint64_t> block;
  uint64_t size = 0;
  std::optional<uint64_t> offered_in;  // the block that really holds it, when another
};

class FakeFormat final : public SequentialFormat {
 public:
  explicit FakeFormat(std::vector<FakeEntry> entries, size_t chunk = 1000) : entries_(std::move(entries)), chunk_(chunk) {}

  std::optional<uint64_t> block_of(uint64_t i) const override {
    if (i >= entries_.size() || entries_[i].size == 0) return std::nullopt;
    return entries_[i].block;
  }
  uint64_t entry_size(uint64_t i) const override { return i < entries_.size() ? entries_[i].size : 0; }
  bool skips_cheaply() const override { return false; }
  uint64_t pass_generation() const override { return generation.load(); }
  bool pass_serves(uint64_t g, uint64_t i) const override {
    return keyed.count(i) == 0 || int64_t(g) == key_generation.load();
  }

  Result<void, ArchiveError> decode_block(uint64_t block, EntrySink& sink) override {
    ++decodes;
    const uint64_t mine = generation.load();  // what this pass decodes with
    {
      std::lock_guard g(names_lock);
      thread_names.push_back(os::current_thread_name());
#ifdef __linux__
      pthread_attr_t attr;
      size_t stack = 0;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
      }
      stacks.push_back(stack);
#endif
    }
    for (uint64_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].offered_in.value_or(entries_[i].block.value_or(UINT64_MAX - 1)) != block) continue;
      if (fail_before == i) return Err(ArchiveError::corrupt("boom"));
      gate.pass(i, 0);
      const EntryDecision d = sink.begin_entry(i);
      if (d == EntryDecision::Stop) return {};
      if (d == EntryDecision::Deliver && keyed.count(i) != 0 && int64_t(mine) != key_generation.load()) {
        (void)sink.end_entry(Err(ArchiveError::password_required()));
        return Err(ArchiveError::wrong_password());
      }
      const uint64_t size = entries_[i].size;
      uint64_t chunk_no = 0;
      for (uint64_t at = 0; at < size; at += chunk_, ++chunk_no) {
        if (chunk_no > 0) gate.pass(i, chunk_no);
        const Bytes piece = [&] {
          Bytes b(std::min<uint64_t>(chunk_, size - at));
          for (size_t j = 0; j < b.size(); ++j) b[j] = content(i, at + j);
          return b;
        }();
        decoded_bytes += piece.size();
        if (d == EntryDecision::Skip) {
          if (sink.is_cancelled()) return {};
          continue;
        }
        if (fail_inside == i && chunk_no == 1) {
          (void)sink.end_entry(Err(ArchiveError::corrupt("bad entry")));
          return {};
        }
        if (auto w = sink.write_data(piece); !w) {
          (void)sink.end_entry(Err(ArchiveError::cancelled()));
          return Err(error_from_io(std::move(w).error()));
        }
      }
      if (d == EntryDecision::Deliver && !sink.end_entry({})) return {};
    }
    return {};
  }

  Gate gate;
  // Entries that only a pass made with the key can decode, as encrypted ones
  // whose password is proven while the archive is open.
  std::set<uint64_t> keyed;
  std::atomic<uint64_t> generation{0};
  std::atomic<int64_t> key_generation{-1};  // -1: no key yet
  std::optional<uint64_t> fail_before;
  std::optional<uint64_t> fail_inside;
  std::atomic<int> decodes{0};
  std::atomic<uint64_t> decoded_bytes{0};
  std::mutex names_lock;
  std::vector<std::string> thread_names;
  std::vector<size_t> stacks;

 private:
  std::vector<FakeEntry> entries_;
  size_t chunk_;
};

// Time that moves only when the test says. A waiting pass sleeps on its own
// condition until it is woken or the test moves the time on; the test waits
// for that sleep, not for a time.
class FakeClock final : public PassClock {
 public:
  uint64_t now_ms() const override { return now_.load(); }
  void sleep_until(std::unique_lock<std::mutex>& guard, std::condition_variable& woken,
                   uint64_t deadline_ms) const override {
    {
      std::lock_guard hold(lock_);
      sleepers_.push_back({&woken, guard.mutex()});
      ++sleeps_;
    }
    changed_.notify_all();
    // Time moved on before the sleeper was listed is seen here; after, the
    // move notifies `woken`, whose mutex it can take only once this waits.
    if (now_.load() < deadline_ms) woken.wait(guard);
    // Off the list without the pass's mutex: a move holds the list's lock
    // while it takes the mutexes of those listed.
    guard.unlock();
    {
      std::lock_guard hold(lock_);
      sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), Sleeper{&woken, guard.mutex()}));
    }
    changed_.notify_all();
    guard.lock();
  }
  // Moves the time on and wakes the sleeping passes to read it.
  void advance(uint64_t ms) {
    now_ += ms;
    std::unique_lock hold(lock_);
    moved_at_ = sleeps_;
    for (const Sleeper& s : sleepers_) {
      // A listed sleeper holds its mutex until it waits, and lets it go
      // before it leaves the list.
      std::lock_guard pass(*s.mutex);
      s.woken->notify_all();
    }
  }
  // Waits until a pass sleeps that began its sleep after the last advance.
  bool wait_for_waiter() const {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, 20s, [&] { return !sleepers_.empty() && sleeps_ > moved_at_; });
  }

 private:
  struct Sleeper {
    std::condition_variable* woken;
    std::mutex* mutex;
    bool operator==(const Sleeper&) const = default;
  };
  std::atomic<uint64_t> now_{1000};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable std::vector<Sleeper> sleepers_;
  mutable uint64_t sleeps_ = 0;
  uint64_t moved_at_ = 0;
};

// Starts decoder threads as the backend would and counts those whose body
// has returned, so a test waits for a pass to end instead of polling.
class PassEnds {
 public:
  SpawnDecoderThread hook() {
    return [this](std::string_view name, size_t stack, std::function<void()> body) {
      return os::Thread::start(name, stack, [this, body = std::move(body)] {
        body();
        ended_.fetch_add(1);
        ended_.notify_all();
      });
    };
  }
  void wait_for(uint64_t count) const {
    for (uint64_t seen = ended_.load(); seen < count; seen = ended_.load()) ended_.wait(seen);
  }

 private:
  std::atomic<uint64_t> ended_{0};
};

ArchiveEntry entry(uint64_t index) {
  ArchiveEntry e;
  e.index = index;
  return e;
}

Result<Bytes, ArchiveError> read_all(ReadStream& r, size_t piece = 4096) {
  Bytes out;
  Bytes buf(piece);
  for (;;) {
    auto n = r.read(buf);
    if (!n) return Err(error_from_io(std::move(n).error()));
    if (*n == 0) return out;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

std::vector<FakeEntry> one_block(std::initializer_list<uint64_t> sizes) {
  std::vector<FakeEntry> out;
  for (uint64_t s : sizes) out.push_back({0, s, std::nullopt});
  return out;
}

struct Rig {
  explicit Rig(std::vector<FakeEntry> entries, uint64_t cache_budget = 1 << 20, uint64_t read_ahead = 0,
               SequentialHooks hooks = {}, size_t chunk = 1000)
      : format(std::make_shared<FakeFormat>(std::move(entries), chunk)),
        cache(std::make_shared<EntryCache>(cache_budget)),
        backend(std::make_unique<SequentialBackend>(format, cache, read_ahead, std::move(hooks))) {}

  std::unique_ptr<ReadStream> open(uint64_t i) {
    auto r = backend->open_entry(entry(i));
    if (!r) ADD_FAILURE() << r.error().message();
    return r ? std::move(*r) : nullptr;
  }

  std::shared_ptr<FakeFormat> format;
  std::shared_ptr<EntryCache> cache;
  std::unique_ptr<SequentialBackend> backend;
};

TEST(EntryCache, KeepsEvictsAndShares) {
  EntryCache cache(100);
  entry_cache_insert(cache, 1, ByteBuffer(40, 1));
  entry_cache_insert(cache, 1, ByteBuffer(10, 9));  // already held: ignored
  EXPECT_EQ(cache.find(1)->size(), 40u);
  entry_cache_insert(cache, 2, ByteBuffer(101, 2));  // above the whole budget
  EXPECT_FALSE(cache.contains(2));
  const auto held = cache.find(1);
  entry_cache_insert(cache, 3, ByteBuffer(40, 3));
  entry_cache_insert(cache, 4, ByteBuffer(40, 4));  // 120 > 100: the oldest goes
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(3));
  EXPECT_TRUE(cache.contains(4));
  EXPECT_EQ(cache.total(), 80u);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->size(), 40u);  // a reader keeps evicted bytes
  EXPECT_EQ((*held)[0], 1);
}

TEST(SequentialBackend, EntriesWithoutDataOrCachedStartNoThread) {
  Rig rig(one_block({500, 0, 700}));
  const Bytes two = expected(2, 700);
  entry_cache_insert(*rig.cache, 2, ByteBuffer(two.begin(), two.end()));
  auto empty = rig.open(1);
  auto past = rig.open(99);
  auto cached = rig.open(2);
  EXPECT_EQ(read_all(*empty)->size(), 0u);
  EXPECT_EQ(read_all(*past)->size(), 0u);
  EXPECT_EQ(*read_all(*cached), expected(2, 700));
  EXPECT_EQ(rig.backend->passes_started(), 0u);
}

TEST(SequentialBackend, TwoReadersOfOneEntryBothGetEverything) {
  Rig rig(one_block({3000, 5000, 25000}), 1 << 20);
  rig.format->gate.close_at(0, 0);
  auto a = rig.open(2);
  ASSERT_TRUE(rig.format->gate.wait_reached());
  auto b = rig.open(2);
  rig.format->gate.open();
  auto got_b = std::async(std::launch::async, [&] { return read_all(*b); });
  auto got_a = read_all(*a);
  ASSERT_TRUE(got_a.ok());
  EXPECT_EQ(*got_a, expected(2, 25000));
  auto bb = got_b.get();
  ASSERT_TRUE(bb.ok());
  EXPECT_EQ(*bb, expected(2, 25000));
  EXPECT_EQ(rig.backend->passes_started(), 1u);
  EXPECT_EQ(rig.format->decodes.load(), 1);
}

TEST(SequentialBackend, JoinerGetsTheCollectedPrefixAsOneChunk) {
  Rig rig(one_block({2000, 10000}), 1 << 20);
  rig.format->gate.close_at(1, 3);  // after three chunks of 1000
  auto first = rig.open(1);
  ASSERT_TRUE(rig.format->gate.wait_reached());
  auto joiner = rig.open(1);
  rig.format->gate.open();
  auto got_first = std::async(std::launch::async, [&] { return read_all(*first); });
  Bytes buf(1 << 16);
  auto n = joiner->read(buf);
  ASSERT_TRUE(n.ok());
  // Three chunks were collected when it joined; the next one is added first.
  EXPECT_EQ(*n, 4000u);
  Bytes rest = *read_all(*joiner);
  Bytes whole(buf.begin(), buf.begin() + 4000);
  whole.insert(whole.end(), rest.begin(), rest.end());
  EXPECT_EQ(whole, expected(1, 10000));
  EXPECT_EQ(*got_first.get(), expected(1, 10000));
  EXPECT_EQ(rig.backend->passes_started(), 1u);
  EXPECT_TRUE(rig.cache->contains(1));
}

TEST(SequentialBackend, AnEntryTooLargeToCollectIsServedByANewPass) {
  // Budget 16000: a quarter is 4000, entry 1 is larger.
  Rig rig(one_block({2000, 10000}), 16000);
  rig.format->gate.close_at(1, 3);
  auto first = rig.open(1);
  ASSERT_TRUE(rig.format->gate.wait_reached());
  auto second = rig.open(1);
  EXPECT_EQ(rig.backend->passes_started(), 2u);
  rig.format->gate.open();
  auto got_first = std::async(std::launch::async, [&] { return read_all(*first); });
  EXPECT_EQ(*read_all(*second), expected(1, 10000));
  EXPECT_EQ(*got_first.get(), expected(1, 10000));
  EXPECT_FALSE(rig.cache->contains(1));
}

TEST(SequentialBackend, OutOfOrderRequestsStartFurtherPassesAndRetireIdleOnes) {
  // Entries larger than a quarter of the cache: never collected, so a pass
  // that went beyond one cannot serve it.
  Rig rig(one_block({9000, 9000, 9000, 9000, 9000, 9000, 9000, 9000}), 16000);
  auto five = rig.open(5);
  EXPECT_EQ(*read_all(*five), expected(5, 9000));
  auto two = rig.open(2);
  EXPECT_EQ(*read_all(*two), expected(2, 9000));
  EXPECT_EQ(rig.backend->passes_started(), 2u);
  // Both passes now wait with nothing wanted; a third retires one of them.
  auto one = rig.open(1);
  EXPECT_EQ(*read_all(*one), expected(1, 9000));
  EXPECT_EQ(rig.backend->passes_started(), 3u);
  EXPECT_EQ(rig.backend->live_passes(), 2u);
  // Entry 6 lies ahead of a live pass: no new pass.
  auto six = rig.open(6);
  EXPECT_EQ(*read_all(*six), expected(6, 9000));
  EXPECT_EQ(rig.backend->passes_started(), 3u);
}

TEST(SequentialBackend, APassWithWantedEntriesIsNotRetired) {
  Rig rig(one_block({9000, 9000, 9000, 9000, 9000, 9000}), 16000);
  rig.format->gate.close_at(3, 0);
  auto five = rig.open(5);  // the first pass holds before 3, 5 still wanted
  ASSERT_TRUE(rig.format->gate.wait_reached());
  auto two = rig.open(2);  // behind it: a second pass, idle once 2 is out
  EXPECT_EQ(*read_all(*two), expected(2, 9000));
  auto one = rig.open(1);  // behind both: the idle one is retired, not the first
  EXPECT_EQ(rig.backend->passes_started(), 3u);
  EXPECT_EQ(rig.backend->live_passes(), 2u);
  rig.format->gate.open();
  EXPECT_EQ(*read_all(*one), expected(1, 9000));
  EXPECT_EQ(*read_all(*five), expected(5, 9000));
}

TEST(SequentialBackend, ReadAheadStopsAtItsBudgetAndWaits) {
  auto clock = std::make_shared<FakeClock>();
  SequentialHooks hooks;
  hooks.clock = clock;
  // Read-ahead 10000 bytes: entries 1 to 3 (3000 each) fit, entry 4 would not.
  Rig rig(one_block({3000, 3000, 3000, 3000, 3000, 0, 3000, 3000, 9000, 3000}), 1 << 20, 10000, hooks);
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 3000));
  ASSERT_TRUE(clock->wait_for_waiter());
  EXPECT_TRUE(rig.cache->contains(1));
  EXPECT_TRUE(rig.cache->contains(2));
  EXPECT_TRUE(rig.cache->contains(3));
  EXPECT_FALSE(rig.cache->contains(4));
  EXPECT_EQ(rig.format->decoded_bytes.load(), 12000u);
  // A request further on wakes it; the budget counts afresh from there.
  EXPECT_EQ(*read_all(*rig.open(6)), expected(6, 3000));
  EXPECT_EQ(rig.backend->passes_started(), 1u);
  ASSERT_TRUE(clock->wait_for_waiter());
  EXPECT_TRUE(rig.cache->contains(7));
  EXPECT_TRUE(rig.cache->contains(4));  // collected on the way, as 6 was wanted
  EXPECT_FALSE(rig.cache->contains(8));
}

TEST(SequentialBackend, AnEntryLargerThanAQuarterOfTheCacheStopsTheReadAhead) {
  auto clock = std::make_shared<FakeClock>();
  SequentialHooks hooks;
  hooks.clock = clock;
  Rig rig(one_block({1000, 1000, 5000, 1000}), 16000, 1 << 20, hooks);
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 1000));
  ASSERT_TRUE(clock->wait_for_waiter());
  EXPECT_TRUE(rig.cache->contains(1));
  EXPECT_FALSE(rig.cache->contains(2));
  EXPECT_FALSE(rig.cache->contains(3));
}

TEST(SequentialBackend, AKeyedEntryIsNotHandedToAPassMadeBeforeItsKey) {
  auto clock = std::make_shared<FakeClock>();
  SequentialHooks hooks;
  hooks.clock = clock;
  Rig rig(one_block({3000, 3000, 3000}), 1 << 20, 0, hooks);
  rig.format->keyed = {1};
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 3000));
  ASSERT_TRUE(clock->wait_for_waiter());  // the first pass waits before entry 1
  rig.format->generation = 1;
  rig.format->key_generation = 1;
  auto one = read_all(*rig.open(1));
  ASSERT_TRUE(one.ok()) << one.error().message();
  EXPECT_EQ(*one, expected(1, 3000));
  EXPECT_EQ(rig.backend->passes_started(), 2u);
  EXPECT_EQ(*read_all(*rig.open(2)), expected(2, 3000));
}

TEST(SequentialBackend, APassCollectsNoEntryItCannotDecodeAndGoesOnForLaterOnes) {
  auto clock = std::make_shared<FakeClock>();
  SequentialHooks hooks;
  hooks.clock = clock;
  Rig rig(one_block({3000, 3000, 3000, 3000}), 1 << 20, 1 << 20, hooks);
  rig.format->keyed = {1};
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 3000));
  // The read-ahead stops at the keyed entry instead of failing the pass there
  // (which would fail every request attached to it by then).
  ASSERT_TRUE(clock->wait_for_waiter());
  EXPECT_FALSE(rig.cache->contains(1));
  EXPECT_FALSE(rig.cache->contains(2));
  auto two = read_all(*rig.open(2));
  ASSERT_TRUE(two.ok()) << two.error().message();
  EXPECT_EQ(*two, expected(2, 3000));
  EXPECT_EQ(rig.backend->passes_started(), 1u) << "the pass that waited at the keyed entry went on for entry 2";
}

TEST(SequentialBackend, AnIdlePassStopsAfterItsTimeAndANewOneServesLaterRequests) {
  auto clock = std::make_shared<FakeClock>();
  PassEnds ends;
  SequentialHooks hooks;
  hooks.clock = clock;
  hooks.spawn = ends.hook();
  Rig rig(one_block({3000, 3000, 3000}), 1 << 20, 0, hooks);
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 3000));
  ASSERT_TRUE(clock->wait_for_waiter());
  clock->advance(29'999);
  ASSERT_TRUE(clock->wait_for_waiter());
  EXPECT_EQ(rig.backend->live_passes(), 1u);
  clock->advance(1);
  ends.wait_for(1);
  EXPECT_EQ(rig.backend->live_passes(), 0u);
  EXPECT_EQ(*read_all(*rig.open(1)), expected(1, 3000));
  EXPECT_EQ(rig.backend->passes_started(), 2u);
}

TEST(SequentialBackend, AFailedPassTellsTheFirstWaiterItsErrorAndTheOthersItsText) {
  struct Case {
    std::optional<uint64_t> fail_before;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {4, "damaged archive: boom", "damaged archive: damaged archive: boom"},
      {std::nullopt, "damaged archive: the entry is not in its block",
       "damaged archive: the entry is not in its block"},
  };
  for (const Case& c : cases) {
    // Entries 7 and 9 claim block 0 but the pass ends before them (block 1).
    std::vector<FakeEntry> entries = one_block({100, 100, 100, 100, 100, 100, 100});
    entries.push_back({0, 100, 1});
    entries.push_back({1, 100, std::nullopt});
    entries.push_back({0, 100, 1});
    Rig rig(entries);
    rig.format->fail_before = c.fail_before;
    rig.format->gate.close_at(0, 0);
    auto seven = rig.open(7);
    ASSERT_TRUE(rig.format->gate.wait_reached());
    auto nine = rig.open(9);
    rig.format->gate.open();
    auto a = read_all(*seven);
    auto b = read_all(*nine);
    ASSERT_FALSE(a.ok());
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(a.error().message(), c.first);
    EXPECT_EQ(b.error().message(), c.second);
    EXPECT_EQ(rig.backend->passes_started(), 1u);
    // A later reader starts a pass of its own and is the first to hear.
    auto again = rig.open(7);
    auto r = read_all(*again);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.first);
    EXPECT_EQ(rig.backend->passes_started(), 2u);
  }
}

TEST(SequentialBackend, AnEntryFailingMidwayReachesItsReaderThenItsJoinerAndIsNotCached) {
  Rig rig(one_block({100, 5000}));
  rig.format->fail_inside = 1;
  rig.format->gate.close_at(1, 1);
  auto reader = rig.open(1);
  ASSERT_TRUE(rig.format->gate.wait_reached());
  auto joiner = rig.open(1);
  rig.format->gate.open();
  auto a = read_all(*reader);
  auto b = read_all(*joiner);
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(a.error().message(), "damaged archive: bad entry");
  EXPECT_EQ(b.error().message(), "damaged archive: damaged archive: bad entry");
  EXPECT_FALSE(rig.cache->contains(1));
}

TEST(SequentialBackend, DecoderThreadsAreNamedWithA2MiBStack) {
  Rig rig(one_block({100}));
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 100));
  rig.backend.reset();
  ASSERT_EQ(rig.format->thread_names.size(), 1u);
  EXPECT_EQ(rig.format->thread_names[0], "velkarchive-seq");
#ifdef __linux__
  EXPECT_EQ(rig.format->stacks[0], size_t(2) << 20);
#endif
}

TEST(SequentialBackend, AFailedSpawnIsAnArchiveError) {
  SequentialHooks hooks;
  hooks.spawn = [](std::string_view, size_t, std::function<void()>) -> Result<os::Thread, os::OsError> {
    return Err(os::OsError{os::OsError::Kind::Other, 11, "can't start thread: Resource temporarily unavailable"});
  };
  Rig rig(one_block({100, 100}), 1 << 20, 0, hooks);
  auto r = rig.backend->open_entry(entry(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ArchiveError::Kind::Io);
  EXPECT_EQ(r.error().message(), "spawning a decoder thread: can't start thread: Resource temporarily unavailable");
  EXPECT_EQ(rig.backend->live_passes(), 0u);
  std::vector<ArchiveEntry> table{entry(0), entry(1)};
  auto walk = rig.backend->read_entries(
      table, [](uint64_t) { return true; },
      [](uint64_t, std::unique_ptr<ReadStream>) -> Result<void, ArchiveError> { return {}; });
  ASSERT_FALSE(walk.ok());
  EXPECT_EQ(walk.error().kind(), ArchiveError::Kind::Io);
}

TEST(SequentialBackend, ReleaseWhileReadersWaitCancelsThemInsteadOfHanging) {
  // Entry 0 has 20 chunks: its reader, never read, fills its channel and
  // holds the decoder in a send; another thread waits for entry 2.
  Rig rig(one_block({20000, 100, 100}), 1000);
  // The channel holds 8 chunks: held before the ninth, the decoder has
  // filled it, and once let go it blocks in that send.
  rig.format->gate.close_at(0, 8);
  auto stuck = rig.open(0);
  auto waiting = rig.open(2);
  ASSERT_TRUE(rig.format->gate.wait_reached());
  rig.format->gate.open();
  std::promise<void> reading;
  auto waiter = std::async(std::launch::async, [&] {
    reading.set_value();
    return read_all(*waiting);
  });
  reading.get_future().wait();
  auto released = std::async(std::launch::async, [&] { rig.backend.reset(); });
  ASSERT_EQ(released.wait_for(20s), std::future_status::ready) << "release deadlocked";
  ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
  auto got = waiter.get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), ArchiveError::Kind::Cancelled);
  auto rest = read_all(*stuck);
  ASSERT_FALSE(rest.ok());
  EXPECT_EQ(rest.error().kind(), ArchiveError::Kind::Cancelled);
}

TEST(SequentialBackend, ReleaseEndsAnIdlePassAtOnce) {
  // The fake clock never runs out by itself: only the release ends the pass.
  auto clock = std::make_shared<FakeClock>();
  SequentialHooks hooks;
  hooks.clock = clock;
  Rig rig(one_block({100, 100}), 1 << 20, 0, hooks);
  EXPECT_EQ(*read_all(*rig.open(0)), expected(0, 100));
  ASSERT_TRUE(clock->wait_for_waiter());
  auto released = std::async(std::launch::async, [&] { rig.backend.reset(); });
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
}

TEST(ReadEntries, TheVisitorsErrorWinsAndHalfReadEntriesAreDrained) {
  Rig rig(one_block({5000, 5000, 5000, 5000, 5000}));
  rig.format->fail_before = 4;
  std::vector<ArchiveEntry> table;
  for (uint64_t i = 0; i < 5; ++i) table.push_back(entry(i));
  std::vector<uint64_t> seen;
  auto walk = rig.backend->read_entries(
      table, [](uint64_t i) { return i != 1; },
      [&](uint64_t i, std::unique_ptr<ReadStream> r) -> Result<void, ArchiveError> {
        seen.push_back(i);
        uint8_t b[10];
        auto n = r->read(b);  // read a little, leave the rest
        if (!n || *n == 0) return Err(ArchiveError::corrupt("no data"));
        if (seen.size() == 3) return Err(ArchiveError::not_found("the visitor's own"));
        return {};
      });
  ASSERT_FALSE(walk.ok());
  EXPECT_EQ(walk.error().message(), "not found: the visitor's own");
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 2, 3}));
}

TEST(ReadEntries, AVisitorFailingWhileTheNextEntryIsOfferedEndsTheWalk) {
  Rig rig(one_block({100, 100, 100}));
  std::vector<ArchiveEntry> table{entry(0), entry(1), entry(2)};
  // Held before entry 2: the decoder has offered entry 1 when the visitor
  // of entry 0 fails, and goes on to offer entry 2 while the walk ends.
  rig.format->gate.close_at(2, 0);
  auto walk = std::async(std::launch::async, [&] {
    return rig.backend->read_entries(
        table, [](uint64_t) { return true; },
        [&](uint64_t, std::unique_ptr<ReadStream> r) -> Result<void, ArchiveError> {
          (void)read_all(*r);
          EXPECT_TRUE(rig.format->gate.wait_reached());
          rig.format->gate.open();
          return Err(ArchiveError::corrupt("stop here"));
        });
  });
  ASSERT_EQ(walk.wait_for(20s), std::future_status::ready) << "the walk hung";
  auto r = walk.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "damaged archive: stop here");
}

TEST(ReadEntries, AllEntriesInOrderAndTheDecodersErrorAtTheEnd) {
  Rig rig(one_block({5000, 0, 300, 5000}));
  rig.format->fail_before = 3;
  std::vector<ArchiveEntry> table;
  for (uint64_t i = 0; i < 4; ++i) table.push_back(entry(i));
  std::vector<std::pair<uint64_t, Bytes>> seen;
  auto walk = rig.backend->read_entries(
      table, [](uint64_t) { return true; },
      [&](uint64_t i, std::unique_ptr<ReadStream> r) -> Result<void, ArchiveError> {
        auto bytes = read_all(*r);
        if (!bytes) return Err(bytes.error());
        seen.emplace_back(i, *bytes);
        return {};
      });
  ASSERT_FALSE(walk.ok());
  EXPECT_EQ(walk.error().message(), "damaged archive: boom");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, 1u);  // without data: first, empty
  EXPECT_TRUE(seen[0].second.empty());
  EXPECT_EQ(seen[1], std::make_pair(uint64_t{0}, expected(0, 5000)));
  EXPECT_EQ(seen[2], std::make_pair(uint64_t{2}, expected(2, 300)));
}

}  // namespace sequential_test
}  // namespace velk::archive
