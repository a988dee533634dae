/*
 * Turns front-to-back decoding into a separate reader for each request. A request that misses the
 * cache leaves the sending end of a chunk channel with a pass; the format, driving PassSink on the
 * decoder thread, pushes bytes into it while the caller pulls them from a ChannelReader. Passes
 * also decode ahead into the shared cache, then wait for a request or for the idle time to run
 * out. Locks are taken in the order passes_lock, a pass's lock, the cache's lock, and blocking
 * sends are made without a pass lock. A whole-archive walk uses neither cache nor passes, but one
 * temporary thread with VisitSink.
 */
#include "archive/sequential.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <variant>

#include "archive/internal/channel.h"

namespace velk::archive {

// ---- the cache ----

std::shared_ptr<const ByteBuffer> EntryCache::find(uint64_t index) const {
  std::lock_guard guard(lock_);
  // A hit leaves order_ as it is, so eviction goes by time of insertion, not of last use.
  const auto it = by_index_.find(index);
  return it == by_index_.end() ? nullptr : it->second;
}

bool EntryCache::contains(uint64_t index) const {
  std::lock_guard guard(lock_);
  return by_index_.count(index) != 0;
}

uint64_t EntryCache::total() const {
  std::lock_guard guard(lock_);
  return total_;
}

size_t EntryCache::count() const {
  std::lock_guard guard(lock_);
  return by_index_.size();
}

// With a budget of 100 and entries of 60 and then 30 held, inserting 50 makes the total 140;
// dropping the 60 leaves 80 and the loop ends. The new entry is last in order_ and fits the budget
// alone, so its own insertion never evicts it.
void entry_cache_insert(EntryCache& cache, uint64_t index, ByteBuffer bytes) {
  std::vector<std::shared_ptr<const ByteBuffer>> evicted;  // released after the lock
  std::lock_guard guard(cache.lock_);
  if (cache.by_index_.count(index) != 0) return;
  const uint64_t size = bytes.size();
  if (size > cache.budget_) return;
  cache.total_ += size;
  cache.by_index_[index] = std::make_shared<const ByteBuffer>(std::move(bytes));
  cache.order_.push_back(index);
  while (cache.total_ > cache.budget_ && !cache.order_.empty()) {
    const uint64_t oldest = cache.order_.front();
    cache.order_.pop_front();
    const auto it = cache.by_index_.find(oldest);
    if (it == cache.by_index_.end()) continue;
    cache.total_ -= it->second->size();
    evicted.push_back(std::move(it->second));
    cache.by_index_.erase(it);
  }
}

namespace {

using Bytes = std::vector<uint8_t>;

struct End {};

// One message on an entry's chunk channel.
using ChunkMessage = std::variant<Bytes, End, ArchiveError>;
using ChunkSender = channel::Sender<ChunkMessage>;
using ChunkReceiver = channel::Receiver<ChunkMessage>;

// Bounds how far a decoder runs ahead of its reader: with chunks of at most 256 KiB, 8 queued
// messages hold up to 2 MiB. A joiner's first message, the whole buffer collected so far, can be
// larger.
constexpr size_t kChunkChannel = 8;
constexpr size_t kEntriesChannel = 1;
constexpr size_t kDrainPiece = 8192;

const char* const kNotInBlock = "the entry is not in its block";

IoError cancelled_io() { return wrap_archive_error(ArchiveError::cancelled()); }

ArchiveError spawn_failure(const os::OsError& e) {
  return ArchiveError::io(IoError{IoError::Kind::Other, fmt::format("spawning a decoder thread: {}", e.message), nullptr});
}

}  // namespace

void PassClock::sleep_until(std::unique_lock<std::mutex>& guard, std::condition_variable& woken,
                            uint64_t deadline_ms) const {
  const uint64_t now = now_ms();
  // The one-hour cap keeps a huge difference, as with a deadline of UINT64_MAX, from overflowing
  // the signed chrono count. The early return this causes is harmless because the waiting loop
  // checks the time again.
  if (now < deadline_ms) woken.wait_for(guard, std::chrono::milliseconds(std::min<uint64_t>(deadline_ms - now, 3'600'000)));
}

namespace {

class MonotonicClock final : public PassClock {
 public:
  uint64_t now_ms() const override { return os::monotonic_ns() / 1'000'000; }
};

std::shared_ptr<const PassClock> clock_of(const SequentialHooks& hooks) {
  static const auto real = std::make_shared<const MonotonicClock>();
  return hooks.clock ? hooks.clock : real;
}

Result<os::Thread, os::OsError> spawn(const SequentialHooks& hooks, std::string_view name,
                                      std::function<void()> body) {
  if (hooks.spawn) return hooks.spawn(name, kDecoderThreadStack, std::move(body));
  return os::Thread::start(name, kDecoderThreadStack, std::move(body));
}

// The reading end of one entry decoded on a decoder thread.
class ChannelReader final : public ReadStream {
 public:
  explicit ChannelReader(ChunkReceiver rx) : rx_(std::move(rx)) {}

  // Blocks until there is an unread byte, an end or an error. Once finished_ is set, later reads
  // return 0, even after a reported error, so drain ends at once when the visitor has already seen
  // the failure.
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    while (pos_ == chunk_.size()) {
      if (finished_) return size_t{0};
      std::optional<ChunkMessage> message = rx_.recv();
      // No message means the sender went away without an End or the hub was closed. The first is
      // reported as damage, so that a truncated entry does not pass for a complete one.
      if (!message) {
        finished_ = true;
        // A release ends every pass; what the reader was waiting for is cancelled.
        if (rx_.hub_closed()) return Err(cancelled_io());
        return Err(wrap_archive_error(ArchiveError::corrupt("the decoder stopped")));
      }
      if (auto* data = std::get_if<Bytes>(&*message)) {
        chunk_ = std::move(*data);
        pos_ = 0;
      } else if (std::holds_alternative<End>(*message)) {
        finished_ = true;
      } else {
        finished_ = true;
        ArchiveError& error = std::get<ArchiveError>(*message);
        if (error.kind() == ArchiveError::Kind::Io) return Err(error.io_error());
        return Err(wrap_archive_error(std::move(error)));
      }
    }
    if (out.empty()) return size_t{0};
    const size_t n = std::min(out.size(), chunk_.size() - pos_);
    std::memcpy(out.data(), chunk_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  ChunkReceiver rx_;
  Bytes chunk_;
  size_t pos_ = 0;
  bool finished_ = false;
};

// Cached bytes, shared with the cache.
class CachedEntryReader final : public ReadStream {
 public:
  explicit CachedEntryReader(std::shared_ptr<const ByteBuffer> bytes) : bytes_(std::move(bytes)) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    // pos_ never exceeds the size, so the subtraction cannot wrap; at the end n is 0 and nothing
    // is copied.
    const size_t n = std::min(out.size(), bytes_->size() - pos_);
    if (n != 0) std::memcpy(out.data(), bytes_->data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::shared_ptr<const ByteBuffer> bytes_;
  size_t pos_ = 0;
};

class EmptyReader final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// Sends an entry's failure: the first recipient gets the error itself, the
// others its text as damage, unless every one is to get the error itself (a
// cancellation stays a cancellation for all).
void send_failure(std::vector<ChunkSender>& recipients, const ArchiveError& error, bool under_lock,
                  bool same_for_all = false) {
  const bool cancelled = same_for_all || error.kind() == ArchiveError::Kind::Cancelled;
  const std::string text = error.message();
  bool first = true;
  for (ChunkSender& s : recipients) {
    ChunkMessage m = first || cancelled ? ChunkMessage(error) : ChunkMessage(ArchiveError::corrupt(text));
    first = false;
    // A blocking send under the pass lock would hold up new requests, so a caller holding that
    // lock uses try_send, on channels that have carried nothing yet.
    if (under_lock) (void)s.try_send(std::move(m));
    else (void)s.send(std::move(m));
  }
  recipients.clear();
}

// ---- decoding passes ----

struct DecodePass {
  DecodePass(uint64_t block_number, uint64_t stamp) : block(block_number), generation(stamp) {}

  // Guards the changing fields below; block and generation are const and are read without it.
  std::mutex lock;
  std::condition_variable woken;
  // Lets a waiter tell a real wake-up from a spurious or early return. Only a difference counts,
  // so wrapping to 0 still registers.
  uint32_t wake_counter = 0;

  // True while the entry in `current` is being collected; only then can a late request still get
  // it from its first byte.
  bool buffering = false;
  uint64_t current = 0;
  // Late requests for the current entry. The decoder thread takes them at its next write_data or
  // end_entry and sends them the collected bytes first.
  std::vector<ChunkSender> joiners;
  // The lowest index that may still be put in wanted. Once entry 5 is being delivered this is 6: a
  // request for 5 can only join the buffer, while one for 6 is queued.
  uint64_t cursor = 0;
  std::map<uint64_t, std::vector<ChunkSender>> wanted;
  // Listed sizes of the entries decoded ahead with nothing wanted; it returns to 0 when a
  // requested entry begins.
  uint64_t read_ahead_total = 0;
  bool stopped = false;
  // Set once decode_block has returned; seq_open_entry then drops the pass from its list.
  bool finished = false;
  const uint64_t block;
  const uint64_t generation;  // the format's pass_generation when the pass was made

  // Called with the lock held.
  void wake() {
    ++wake_counter;
    woken.notify_all();
  }
};

struct PassContext {
  // The context is copied into the thread's body, so these pointers keep the format, pass and
  // cache alive while the decoder runs, even after the backend has dropped the pass.
  std::shared_ptr<SequentialFormat> format;
  std::shared_ptr<DecodePass> pass;
  std::shared_ptr<EntryCache> cache;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<const PassClock> clock;
  uint64_t read_ahead_budget = 0;
  uint64_t idle_stop_ms = 0;
};

// The sink a pass's decoder thread hands to decode_block.
class PassSink final : public EntrySink {
 public:
  explicit PassSink(const PassContext& c) : c_(c), pass_(*c.pass) {}

  EntryDecision begin_entry(uint64_t index) override {
    // An entry is collected only up to a quarter of the cache budget: with a budget of 100, size
    // 25 qualifies and 26 does not. Cache and format are asked before the pass lock is taken.
    const uint64_t size = c_.format->entry_size(index);
    // An entry this pass cannot decode is never collected; a request for it
    // is never attached here either.
    const bool cacheable = size > 0 && size <= (c_.cache->budget() >> 2) && !c_.cache->contains(index) &&
                           c_.format->pass_serves(pass_.generation, index);
    std::unique_lock guard(pass_.lock);
    if (pass_.stopped) return EntryDecision::Stop;
    // Each turn looks at the requests afresh, because waiting releases the lock and new ones may
    // have come in.
    for (;;) {
      // While the pass waits here the cursor stays on this entry, so a request for it can still be
      // queued and served without a new pass.
      pass_.cursor = index;
      if (pass_.stopped) return EntryDecision::Stop;
      if (auto it = pass_.wanted.find(index); it != pass_.wanted.end()) {
        std::vector<ChunkSender> senders = std::move(it->second);
        pass_.wanted.erase(it);
        pass_.cursor = index + 1;
        pass_.read_ahead_total = 0;
        readers_ = std::move(senders);
        if (cacheable) start_buffer(size);
        else buffer_.reset();
        // Without a buffer there is no backlog to give a late reader, so joining is open only when
        // the entry is collected.
        pass_.buffering = cacheable;
        pass_.current = index;
        return EntryDecision::Deliver;
      }
      readers_.clear();
      if (!pass_.wanted.empty()) {
        // Later entries are wanted: collect this one on the way when it costs nothing extra.
        pass_.cursor = index + 1;
        if (cacheable && !c_.format->skips_cheaply()) {
          start_buffer(size);
          pass_.buffering = true;
          pass_.current = index;
          return EntryDecision::Deliver;
        }
        buffer_.reset();
        return EntryDecision::Skip;
      }
      // The first comparison keeps the subtraction from wrapping. With a budget of 100 and 70
      // used, an entry of 30 is decoded ahead, while one of 31 makes the pass wait.
      if (cacheable && pass_.read_ahead_total <= c_.read_ahead_budget &&
          size <= c_.read_ahead_budget - pass_.read_ahead_total) {
        pass_.cursor = index + 1;
        pass_.read_ahead_total += size;
        start_buffer(size);
        pass_.buffering = true;
        pass_.current = index;
        return EntryDecision::Deliver;
      }
      // After an idle timeout with nothing wanted, setting stopped makes the next turn return
      // Stop, and seq_open_entry attaches nothing more to this pass.
      if (wait(guard) && pass_.wanted.empty()) pass_.stopped = true;
    }
  }

  // Fills the buffer, then serves the readers, then the joiners. A joiner's backlog therefore
  // includes this chunk, and as it enters readers_ only afterwards, it does not get the chunk
  // twice.
  Result<void, IoError> write_data(std::span<const uint8_t> bytes) override {
    if (c_.closed->load()) return Err(cancelled_io());
    if (buffer_) buffer_->insert(buffer_->end(), bytes.begin(), bytes.end());
    for (size_t i = 0; i < readers_.size();) {
      // Each reader gets its own copy, and a slow one holds back the whole pass, so no lock is
      // held during the send.
      const channel::SendResult sent = readers_[i].send(Bytes(bytes.begin(), bytes.end()));
      if (sent == channel::SendResult::Closed) return Err(cancelled_io());
      // This reader was dropped. The next one moves into slot i, so i is not advanced.
      if (sent == channel::SendResult::Gone) readers_.erase(readers_.begin() + static_cast<std::ptrdiff_t>(i));
      else ++i;
    }
    if (buffer_) {
      std::vector<ChunkSender> joiners;
      {
        std::lock_guard guard(pass_.lock);
        joiners.swap(pass_.joiners);
      }
      for (ChunkSender& j : joiners)
        if (j.send(Bytes(buffer_->begin(), buffer_->end())) == channel::SendResult::Sent) readers_.push_back(std::move(j));
    }
    // With neither reader nor buffer nobody receives these bytes, so a stopped pass can give up
    // here; otherwise decoding goes on towards later entries.
    if (!readers_.empty() || buffer_) return {};
    std::lock_guard guard(pass_.lock);
    if (pass_.stopped) return Err(cancelled_io());
    return {};
  }

  // Clearing buffering, taking the last joiners and filling the cache happen under one hold of the
  // pass lock. A request for this entry is thus either among the joiners or can find the bytes
  // when seq_open_entry looks in the cache again; a gap between the steps could start a needless
  // second decode.
  bool end_entry(Result<void, ArchiveError> result) override {
    std::vector<ChunkSender> joiners;
    std::unique_lock guard(pass_.lock);
    pass_.buffering = false;
    joiners.swap(pass_.joiners);
    if (!result) {
      guard.unlock();
      // Joiners that have had no bytes yet are told of the failure along with the readers, and the
      // partial buffer is discarded instead of cached.
      std::vector<ChunkSender> recipients = std::move(readers_);
      readers_.clear();
      for (ChunkSender& j : joiners) recipients.push_back(std::move(j));
      send_failure(recipients, result.error(), false);
      buffer_.reset();
      return false;
    }
    std::optional<ByteBuffer> collected = std::move(buffer_);
    buffer_.reset();
    if (collected) {
      // Joiners still need the bytes after the lock is released, so the buffer is moved into the
      // cache only when there are none, and copied otherwise.
      if (joiners.empty()) entry_cache_insert(*c_.cache, pass_.current, std::move(*collected));
      else entry_cache_insert(*c_.cache, pass_.current, *collected);
    }
    guard.unlock();
    for (ChunkSender& j : joiners) {
      // These joiners have received nothing so far: each gets the whole entry as one message and
      // then End, or End alone when the entry is empty.
      if (collected && !collected->empty() && j.send(Bytes(collected->begin(), collected->end())) != channel::SendResult::Sent) continue;
      (void)j.send(End{});
    }
    for (ChunkSender& r : readers_) (void)r.send(End{});
    readers_.clear();
    return true;
  }

  bool is_cancelled() override {
    if (c_.closed->load()) return true;
    // Asked before stopped, so that a pass told to stop still finishes an entry somebody is
    // reading. Closing the backend overrides this.
    if (!readers_.empty()) return false;
    std::lock_guard guard(pass_.lock);
    return pass_.stopped;
  }

  bool may_resume_at(uint64_t index) override {
    std::lock_guard guard(pass_.lock);
    if (pass_.stopped) return false;
    // wanted is sorted, so its first key is the lowest request. With 4 wanted, resuming at 7 is
    // refused because it would pass over 4; resuming at 4 is allowed.
    if (!pass_.wanted.empty() && pass_.wanted.begin()->first < index) return false;
    // Moved under the same lock as the check, so no request below index can be queued on this pass
    // afterwards.
    pass_.cursor = index;
    return true;
  }

 private:
  void start_buffer(uint64_t size) {
    buffer_.emplace();
    buffer_->reserve(static_cast<size_t>(size));
  }

  // Waits for a wake-up; true when the idle time ran out first.
  bool wait(std::unique_lock<std::mutex>& guard) {
    // The lock is held from here until the sleep releases it, so no wake-up can slip in between.
    const uint32_t seen = pass_.wake_counter;
    const PassClock& clock = *c_.clock;
    const uint64_t start = clock.now_ms();
    // Saturates instead of wrapping: a start of 5,000 with 30,000 idle gives 35,000, while a sum
    // beyond UINT64_MAX stays at that value.
    const uint64_t deadline = start > UINT64_MAX - c_.idle_stop_ms ? UINT64_MAX : start + c_.idle_stop_ms;
    for (;;) {
      // Checked before the time, so a request arriving at the last moment still counts as a
      // wake-up.
      if (pass_.wake_counter != seen) return false;
      if (clock.now_ms() - start >= c_.idle_stop_ms) return true;
      clock.sleep_until(guard, pass_.woken, deadline);
    }
  }

  const PassContext& c_;
  DecodePass& pass_;
  // Touched by the decoder thread alone, as is buffer_, so neither needs the lock.
  std::vector<ChunkSender> readers_;
  std::optional<ByteBuffer> buffer_;
};

void run_decode_pass(const PassContext& c) {
  auto sink = std::make_unique<PassSink>(c);
  Result<void, ArchiveError> result = c.format->decode_block(c.pass->block, *sink);
  {
    // Setting finished and emptying wanted under one hold of the lock means that no request can be
    // attached after the last look at wanted and then go unanswered.
    std::lock_guard guard(c.pass->lock);
    c.pass->finished = true;
    std::vector<ChunkSender> waiting;
    for (auto& [index, senders] : c.pass->wanted)
      for (ChunkSender& s : senders) waiting.push_back(std::move(s));
    c.pass->wanted.clear();
    // These channels are empty: the sends cannot block.
    if (c.closed->load()) send_failure(waiting, ArchiveError::cancelled(), true);
    else if (result) send_failure(waiting, ArchiveError::corrupt(kNotInBlock), true, true);
    else send_failure(waiting, result.error(), true);
  }
  sink.reset();
}

// The sink of a whole-archive walk.
struct EntryOffer {
  uint64_t index = 0;
  ChunkReceiver rx;
};

class VisitSink final : public EntrySink {
 public:
  VisitSink(channel::Sender<EntryOffer> entries, std::shared_ptr<channel::Hub> hub,
            const ArchiveBackend::EntryFilter& filter)
      : entries_(std::move(entries)), hub_(std::move(hub)), filter_(filter) {}

  EntryDecision begin_entry(uint64_t index) override {
    if (!filter_(index)) return EntryDecision::Skip;
    auto [tx, rx] = channel::make<ChunkMessage>(kChunkChannel, hub_);
    // The offer goes out before any bytes, so the visitor can read while the entry is being
    // decoded. A failed send means the walk has ended.
    if (entries_.send(EntryOffer{index, std::move(rx)}) != channel::SendResult::Sent) return EntryDecision::Stop;
    current_ = std::move(tx);
    return EntryDecision::Deliver;
  }
  Result<void, IoError> write_data(std::span<const uint8_t> bytes) override {
    // The walk keeps the reader until it has drained it, so a failed send means the walk broke
    // off, not that a visitor dropped its reader early.
    if (!current_ || current_.send(Bytes(bytes.begin(), bytes.end())) != channel::SendResult::Sent)
      return Err(cancelled_io());
    return {};
  }
  bool end_entry(Result<void, ArchiveError> result) override {
    ChunkSender s = std::move(current_);
    current_ = ChunkSender();
    if (result) (void)s.send(End{});
    else (void)s.send(result.error());
    return result.ok();
  }
  bool is_cancelled() override { return false; }
  // Accepted entries have to be offered one by one, so a format may not jump ahead.
  bool may_resume_at(uint64_t) override { return false; }

 private:
  channel::Sender<EntryOffer> entries_;
  std::shared_ptr<channel::Hub> hub_;
  // Refers to the caller's filter, which outlives the sink because visit_on_decoder_thread joins
  // the thread before it returns.
  const ArchiveBackend::EntryFilter& filter_;
  ChunkSender current_;
};

// Lets the walk drain what a visitor left of an entry after the visitor has
// dropped its reader.
class SharedReader final : public ReadStream {
 public:
  explicit SharedReader(std::shared_ptr<ChannelReader> inner) : inner_(std::move(inner)) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override { return inner_->read(out); }

 private:
  std::shared_ptr<ChannelReader> inner_;
};

// A decoder blocked on a full chunk channel cannot reach its next offer until the rest of the
// entry is read. Draining also brings out a failure that lies beyond the point where the visitor
// stopped reading.
Result<void, IoError> drain(ReadStream& reader) {
  uint8_t piece[kDrainPiece];
  for (;;) {
    auto n = reader.read(piece);
    if (!n) {
      if (n.error().kind == IoError::Kind::Interrupted) continue;
      return Err(std::move(n).error());
    }
    if (*n == 0) return {};
  }
}

}  // namespace

// Carries one entry through the sink. A read error in a delivered entry goes to end_entry, which
// passes it to the readers, and the result is false; a skipped entry has no readers, so its error
// is returned.
Result<bool, ArchiveError> feed_entry_to_sink(EntrySink& sink, uint64_t index, ReadStream& data) {
  const EntryDecision decision = sink.begin_entry(index);
  if (decision == EntryDecision::Stop) return false;
  // Asked before the first read as well, so a cancelled pass does not decode a piece of an entry
  // it would only discard.
  if (decision == EntryDecision::Skip && sink.is_cancelled()) return false;
  std::vector<uint8_t> chunk(kSequentialChunk);
  for (;;) {
    auto n = data.read(chunk);
    if (!n) {
      if (n.error().kind == IoError::Kind::Interrupted) continue;
      ArchiveError error = error_from_io(std::move(n).error());
      if (decision == EntryDecision::Skip) return Err(std::move(error));
      (void)sink.end_entry(Err(std::move(error)));
      return false;
    }
    if (*n == 0) break;
    if (decision == EntryDecision::Skip) {
      if (sink.is_cancelled()) return false;
      continue;
    }
    if (auto written = sink.write_data(std::span(chunk).first(*n)); !written) {
      (void)sink.end_entry(Err(ArchiveError::cancelled()));
      return Err(error_from_io(std::move(written).error()));
    }
  }
  if (decision == EntryDecision::Skip) return true;
  return sink.end_entry({});
}

Result<void, ArchiveError> visit_on_decoder_thread(std::shared_ptr<SequentialFormat> format,
                                                   std::span<const uint64_t> blocks,
                                                   const ArchiveBackend::EntryFilter& filter,
                                                   const ArchiveBackend::EntryVisitor& visit,
                                                   const SequentialHooks& hooks) {
  // A hub of its own lets the walk close its channels without disturbing the backend's passes.
  auto hub = std::make_shared<channel::Hub>();
  auto [entries_tx, entries_rx] = channel::make<EntryOffer>(kEntriesChannel, hub);
  struct Shared {
    std::shared_ptr<SequentialFormat> format;
    std::vector<uint64_t> blocks;
    channel::Sender<EntryOffer> entries;
    // Written by the decoder thread and read by the caller only after join, so it needs no lock.
    Result<void, ArchiveError> result;
  };
  auto shared = std::make_shared<Shared>();
  shared->format = std::move(format);
  shared->blocks.assign(blocks.begin(), blocks.end());
  shared->entries = std::move(entries_tx);
  const ArchiveBackend::EntryFilter* filter_ptr = &filter;

  auto thread = spawn(hooks, {}, [shared, hub, filter_ptr] {
    try {
      // Declared inside the try block, the sink is destroyed on success and on an exception alike.
      // That drops the offer sender and lets the receiving loop end.
      VisitSink sink(std::move(shared->entries), hub, *filter_ptr);
      for (uint64_t block : shared->blocks) {
        auto r = shared->format->decode_block(block, sink);
        if (!r) {
          shared->result = std::move(r);
          break;
        }
      }
    } catch (...) {
      shared->result = Err(ArchiveError::corrupt("decoder thread panicked"));
    }
  });
  if (!thread) return Err(spawn_failure(thread.error()));

  std::optional<ArchiveError> remembered;
  for (;;) {
    std::optional<EntryOffer> offer = entries_rx.recv();
    if (!offer) break;
    auto reader = std::make_shared<ChannelReader>(std::move(offer->rx));
    auto visited = visit(offer->index, std::make_unique<SharedReader>(reader));
    if (!visited) {
      remembered = std::move(visited).error();
      break;
    }
    if (auto drained = drain(*reader); !drained) {
      remembered = error_from_io(std::move(drained).error());
      break;
    }
  }
  // The decoder's next offer now fails, and it stops.
  { auto gone = std::move(entries_rx); }
  // Has to come before join: a decoder still blocked in a send is released by the closing, while
  // join alone could wait forever.
  hub->close();
  thread->join();
  // Breaking off the walk can itself make the decoder report a cancellation, so the error that
  // caused the break goes first.
  if (remembered) return Err(std::move(*remembered));
  return std::move(shared->result);
}

// ---- the backend ----

struct SequentialBackend::State {
  // Decoder threads poll this flag, while the hub releases those blocked in a channel; a release
  // needs both.
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<channel::Hub> hub = std::make_shared<channel::Hub>();
  uint64_t read_ahead_budget = 0;
  std::mutex passes_lock;
  // A pass retired by seq_open_entry leaves this list at once, but its thread stays in threads
  // until it is joined.
  std::vector<std::shared_ptr<DecodePass>> passes;
  std::mutex threads_lock;
  std::vector<os::Thread> threads;
  std::atomic<uint64_t> started{0};
  std::atomic<bool> released{false};
};

SequentialBackend::SequentialBackend(std::shared_ptr<SequentialFormat> format, std::shared_ptr<EntryCache> cache,
                                     uint64_t read_ahead_budget, SequentialHooks hooks)
    : format_(std::move(format)), cache_(std::move(cache)), hooks_(std::move(hooks)), state_(std::make_unique<State>()) {
  state_->read_ahead_budget = read_ahead_budget;
}

SequentialBackend::~SequentialBackend() { release_sequential_backend(); }

uint64_t SequentialBackend::passes_started() const { return state_->started.load(); }

size_t SequentialBackend::live_passes() const {
  std::lock_guard guard(state_->passes_lock);
  size_t live = 0;
  for (const auto& pass : state_->passes) {
    std::lock_guard pass_guard(pass->lock);
    if (!pass->finished && !pass->stopped) ++live;
  }
  return live;
}

Result<void, ArchiveError> SequentialBackend::open_prologue(const ArchiveEntry&) { return {}; }

Result<std::unique_ptr<ReadStream>, ArchiveError> SequentialBackend::open_entry(const ArchiveEntry& entry) {
  // A refusal here ends the request before even the cache is consulted.
  VELK_TRY(open_prologue(entry));
  return seq_open_entry(entry);
}

Result<std::unique_ptr<ReadStream>, ArchiveError> SequentialBackend::seq_open_entry(const ArchiveEntry& entry) {
  using Stream = std::unique_ptr<ReadStream>;
  const uint64_t index = entry.index;
  // Comes before the check of closed, so cached entries are still served after a release.
  if (auto cached = cache_->find(index)) return Stream(std::make_unique<CachedEntryReader>(std::move(cached)));
  const std::optional<uint64_t> block = format_->block_of(index);
  if (!block) return Stream(std::make_unique<EmptyReader>());
  if (state_->closed->load()) return Err(ArchiveError::cancelled());

  auto [tx, rx] = channel::make<ChunkMessage>(kChunkChannel, state_->hub);
  // Held until the function returns, so the second of two simultaneous requests searches a list
  // that already has the first one's pass in it.
  std::lock_guard passes_guard(state_->passes_lock);
  auto& passes = state_->passes;
  passes.erase(std::remove_if(passes.begin(), passes.end(),
                              [](const std::shared_ptr<DecodePass>& p) {
                                std::lock_guard guard(p->lock);
                                return p->finished;
                              }),
               passes.end());

  for (const auto& pass : passes) {
    if (pass->block != *block || !format_->pass_serves(pass->generation, index)) continue;
    std::lock_guard guard(pass->lock);
    if (pass->stopped || pass->finished) continue;
    if (pass->buffering && pass->current == index) {
      pass->joiners.push_back(std::move(tx));
      return Stream(std::make_unique<ChannelReader>(std::move(rx)));
    }
    if (index >= pass->cursor) {
      pass->wanted[index].push_back(std::move(tx));
      // Rouses a pass that is waiting; a busy one finds the request at its next begin_entry.
      pass->wake();
      return Stream(std::make_unique<ChannelReader>(std::move(rx)));
    }
  }

  // Cached while the lock was not yet held.
  if (auto cached = cache_->find(index)) return Stream(std::make_unique<CachedEntryReader>(std::move(cached)));

  // The limit of two is soft. The oldest pass without queued requests is stopped, though an entry
  // it is delivering still completes; if every pass has requests queued, a third starts beside
  // them.
  if (passes.size() >= 2) {
    for (auto it = passes.begin(); it != passes.end(); ++it) {
      std::unique_lock guard((*it)->lock);
      if (!(*it)->wanted.empty()) continue;
      (*it)->stopped = true;
      (*it)->wake();
      guard.unlock();
      passes.erase(it);
      break;
    }
  }

  // The stamp is taken and the request queued before the thread starts, so the first begin_entry
  // already knows what is wanted and does not start by reading ahead.
  auto pass = std::make_shared<DecodePass>(*block, format_->pass_generation());
  pass->wanted[index].push_back(std::move(tx));
  passes.push_back(pass);

  PassContext context{format_, pass, cache_, state_->closed, clock_of(hooks_), state_->read_ahead_budget,
                      hooks_.idle_stop_ms};
  auto thread = spawn(hooks_, kDecoderThreadName, [context] { run_decode_pass(context); });
  if (!thread) {
    // The pass never ran: forget it, and its reader with it.
    passes.pop_back();
    return Err(spawn_failure(thread.error()));
  }
  state_->started.fetch_add(1);
  {
    std::lock_guard threads_guard(state_->threads_lock);
    auto& threads = state_->threads;
    for (auto it = threads.begin(); it != threads.end();) {
      // Only threads that have ended are joined, so the list does not grow with each pass and this
      // request does not wait for a running decode.
      if (it->finished()) {
        it->join();
        it = threads.erase(it);
      } else {
        ++it;
      }
    }
    threads.push_back(std::move(*thread));
  }
  return Stream(std::make_unique<ChannelReader>(std::move(rx)));
}

Result<void, ArchiveError> SequentialBackend::read_entries(std::span<const ArchiveEntry> entries,
                                                           const EntryFilter& filter, const EntryVisitor& visit) {
  // The set sorts and removes duplicates: entries in blocks 2, 0 and 2 give a walk over 0 and then
  // 2, each decoded once.
  std::set<uint64_t> blocks;
  for (const ArchiveEntry& e : entries) {
    if (e.kind != EntryKind::File || !filter(e.index)) continue;
    if (const auto block = format_->block_of(e.index)) {
      blocks.insert(*block);
      continue;
    }
    VELK_TRY(visit(e.index, std::make_unique<EmptyReader>()));
  }
  if (blocks.empty()) return {};
  const std::vector<uint64_t> order(blocks.begin(), blocks.end());
  // Called on the decoder thread, so the caller's filter must bear calls from there. The lookup
  // takes entry i to be at position i of the span.
  const EntryFilter files = [&](uint64_t index) {
    return index < entries.size() && entries[index].kind == EntryKind::File && format_->block_of(index) &&
           filter(index);
  };
  return visit_on_decoder_thread(format_, order, files, visit, hooks_);
}

void SequentialBackend::release_sequential_backend() {
  // Lets one caller through, since a derived destructor and the base one may both call this.
  if (state_->released.exchange(true)) return;
  // Set before the hub is closed, so a pass that ends because its channels closed already sees the
  // flag and reports a cancellation.
  state_->closed->store(true);
  state_->hub->close();
  {
    std::lock_guard passes_guard(state_->passes_lock);
    for (const auto& pass : state_->passes) {
      std::lock_guard guard(pass->lock);
      // A waiting pass sleeps on its condition variable, not in a channel, so closing the hub does
      // not reach it.
      pass->stopped = true;
      pass->wake();
    }
  }
  std::vector<os::Thread> threads;
  {
    std::lock_guard threads_guard(state_->threads_lock);
    threads.swap(state_->threads);
  }
  // Joined with no lock held; each join waits until that decoder has noticed the stop and
  // returned.
  for (os::Thread& t : threads) t.join();
  std::lock_guard passes_guard(state_->passes_lock);
  state_->passes.clear();
}

}  // namespace velk::archive
