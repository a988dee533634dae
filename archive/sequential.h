// Archives that decode only front to back (7z, RAR, tar inside a compressed
// stream, a single compressed file) share one backend: `SequentialBackend`
// serves each request from the `EntryCache`, by attaching to a decoding pass
// that has not yet reached the entry, or by starting a new pass on a decoder
// thread of its own. A format plugs in through `SequentialFormat` and hands
// its decoded entries out through an `EntrySink`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "kit/core/byte_buffer.h"
#include "kit/core/os.h"

namespace velk::archive {

// The block number of a whole stream decoded from its start.
inline constexpr uint64_t kWholeStreamBlock = UINT64_MAX;
// The most a format hands to one write_data: the decoder thread's copy buffer.
inline constexpr size_t kSequentialChunk = size_t(256) << 10;
// The name of a pass's decoder thread, and its stack reservation.
inline constexpr std::string_view kDecoderThreadName = "velkarchive-seq";
inline constexpr size_t kDecoderThreadStack = size_t(2) << 20;

enum class EntryDecision : uint8_t {
  Skip = 0,     // go over the entry without delivering it
  Deliver = 1,  // decode it and hand its bytes to write_data
  Stop = 2,     // end the pass now, without error
};

// Where a decoding pass hands its entries. For each entry of a block in
// archive order a format calls begin_entry; on Deliver it passes the bytes in
// order to write_data (chunks of at most kSequentialChunk) and then calls
// end_entry; on Skip it decodes and discards the entry (or skips it where it
// can), asking is_cancelled after every read; on Stop it returns at once.
// When write_data fails the format calls end_entry(Cancelled) and returns the
// failure; when end_entry answers false the pass ends without error.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual EntryDecision begin_entry(uint64_t index) = 0;
  virtual Result<void, IoError> write_data(std::span<const uint8_t> bytes) = 0;
  // The current entry is complete (ok) or failed; true when it was ok.
  virtual bool end_entry(Result<void, ArchiveError> result) = 0;
  virtual bool is_cancelled() = 0;
  // Whether a format that can continue an earlier pass may start delivering
  // at `index` without offering the entries before it.
  virtual bool may_resume_at(uint64_t index) = 0;
};

// What a format tells the sequential machinery. One shared object per
// archive; any number of passes may call decode_block at once, each on its
// own decoder thread. Releasing the object closes what the format keeps open.
class SequentialFormat {
 public:
  virtual ~SequentialFormat() = default;
  // The block holding the entry's data; none when it has nothing to decode
  // (an empty file, a directory, an index past the table).
  virtual std::optional<uint64_t> block_of(uint64_t index) const = 0;
  // The entry's unpacked size as listed (0 past the table).
  virtual uint64_t entry_size(uint64_t index) const = 0;
  // Decodes the block from its start, offering each entry to the sink.
  virtual Result<void, ArchiveError> decode_block(uint64_t block, EntrySink& sink) = 0;
  // True when passing over an unwanted entry costs no decompression.
  virtual bool skips_cheaply() const = 0;

  // For a format whose passes decode with something that can change while
  // the archive is open (a data password proven after a pass has started):
  // the version current now, which each new pass is stamped with before its
  // thread starts. decode_block must take up what it decodes with no earlier
  // than the stamp was taken, so a stamp is never newer than the pass.
  virtual uint64_t pass_generation() const { return 0; }
  // Whether a pass stamped `generation` can decode the entry. Requests are
  // attached only to passes that can serve them, and a pass collects nothing
  // it cannot serve: it waits there, or skips it for a later wanted entry.
  virtual bool pass_serves(uint64_t generation, uint64_t index) const {
    (void)generation;
    (void)index;
    return true;
  }
};

// Decoded entries kept for later requests, within a byte budget, oldest
// evicted first. The bytes are shared: eviction never takes them from a
// reader that holds them. Guarded by its own lock, the last one taken.
class EntryCache {
 public:
  explicit EntryCache(uint64_t budget) : budget_(budget) {}
  EntryCache(const EntryCache&) = delete;
  EntryCache& operator=(const EntryCache&) = delete;

  std::shared_ptr<const ByteBuffer> find(uint64_t index) const;
  bool contains(uint64_t index) const;
  uint64_t budget() const { return budget_; }
  uint64_t total() const;
  size_t count() const;

 private:
  friend void entry_cache_insert(EntryCache& cache, uint64_t index, ByteBuffer bytes);
  mutable std::mutex lock_;
  std::deque<uint64_t> order_;
  std::unordered_map<uint64_t, std::shared_ptr<const ByteBuffer>> by_index_;
  uint64_t total_ = 0;
  const uint64_t budget_;
};

// Keeps the bytes of an entry unless it is held already or larger than the
// whole budget, then evicts the oldest entries until the total fits.
void entry_cache_insert(EntryCache& cache, uint64_t index, ByteBuffer bytes);

// How a waiting pass tells the time; tests drive the idle stop with their own.
class PassClock {
 public:
  virtual ~PassClock() = default;
  virtual uint64_t now_ms() const = 0;
  // Sleeps on `woken`, whose mutex `guard` holds, until it is notified or the
  // clock reaches `deadline_ms`; may return early. This one waits real time.
  virtual void sleep_until(std::unique_lock<std::mutex>& guard, std::condition_variable& woken,
                           uint64_t deadline_ms) const;
};

using SpawnDecoderThread =
    std::function<Result<os::Thread, os::OsError>(std::string_view name, size_t stack, std::function<void()> body)>;

// The parts of the outside world a sequential backend uses; empty members
// mean the real ones (the monotonic clock, os::Thread::start).
struct SequentialHooks {
  std::shared_ptr<const PassClock> clock;
  SpawnDecoderThread spawn;
  uint64_t idle_stop_ms = 30'000;  // a pass waiting this long with nothing wanted stops
};

// The pass protocol for one entry whose data `data` yields: true when the
// pass goes on, false when it is over; an error of a skipped entry's read or
// of a failing write_data.
Result<bool, ArchiveError> feed_entry_to_sink(EntrySink& sink, uint64_t index, ReadStream& data);

// Decodes `blocks` in order on a decoder thread that lives for this call,
// handing each entry the filter accepts to the visitor on the calling thread,
// at most one entry ahead. A visitor's error wins over the decoder's.
Result<void, ArchiveError> visit_on_decoder_thread(std::shared_ptr<SequentialFormat> format,
                                                   std::span<const uint64_t> blocks,
                                                   const ArchiveBackend::EntryFilter& filter,
                                                   const ArchiveBackend::EntryVisitor& visit,
                                                   const SequentialHooks& hooks = {});

// The ArchiveBackend of every sequential format. A format with more to do
// derives from it: open_prologue runs first in open_entry (a password proof,
// a refusal), read_entries prepares its walk, check_password proves a
// password. A derived destructor that holds what its prologue uses may call
// release_sequential_backend first; the base destructor calls it anyway.
class SequentialBackend : public ArchiveBackend {
 public:
  SequentialBackend(std::shared_ptr<SequentialFormat> format, std::shared_ptr<EntryCache> cache,
                    uint64_t read_ahead_budget, SequentialHooks hooks = {});
  ~SequentialBackend() override;
  SequentialBackend(const SequentialBackend&) = delete;
  SequentialBackend& operator=(const SequentialBackend&) = delete;

  Result<std::unique_ptr<ReadStream>, ArchiveError> open_entry(const ArchiveEntry& entry) final;
  // Entries whose block_of is none first (with empty readers), then the
  // blocks of the accepted entries in ascending order on a decoder thread.
  Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                          const EntryVisitor& visit) override;
  bool is_random_access() const override { return false; }

  const std::shared_ptr<SequentialFormat>& seq_format() const { return format_; }
  const std::shared_ptr<EntryCache>& cache() const { return cache_; }
  const SequentialHooks& hooks() const { return hooks_; }
  // Passes started so far, and those neither finished nor retired.
  uint64_t passes_started() const;
  size_t live_passes() const;

 protected:
  virtual Result<void, ArchiveError> open_prologue(const ArchiveEntry& entry);
  // Serves one entry: the cache, a live pass, or a new pass.
  Result<std::unique_ptr<ReadStream>, ArchiveError> seq_open_entry(const ArchiveEntry& entry);
  // Stops every pass and joins their threads; idempotent.
  void release_sequential_backend();

 private:
  struct State;
  std::shared_ptr<SequentialFormat> format_;
  std::shared_ptr<EntryCache> cache_;
  SequentialHooks hooks_;
  std::unique_ptr<State> state_;
};

}  // namespace velk::archive
