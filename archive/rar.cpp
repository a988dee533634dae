// The RAR backend: a SequentialBackend over the RAR format's passes, with the
// password search on the test entry and the opening with its search through
// candidate passwords.
#include "archive/rar.h"

#include <algorithm>

#include "archive/internal/rar_internal.h"
#include "archive/sequential.h"

namespace velk::archive {
namespace {

// Decides whether a failed listing rejects the password tried. A wrong key turns encrypted headers
// into noise, so Corrupt and Checksum count as a rejection here; any other kind ends the search.
bool counts_as_wrong_password(const ArchiveError& e) {
  switch (e.kind()) {
    case ArchiveError::Kind::Corrupt:
    case ArchiveError::Kind::PasswordRequired:
    case ArchiveError::Kind::WrongPassword:
    case ArchiveError::Kind::Checksum: return true;
    default: return false;
  }
}

// Presents RarState to the sequential machinery as a single block, numbered 0. It keeps no state
// of its own, so the answers follow the password and generation held in the shared RarState.
class RarFormat final : public SequentialFormat {
 public:
  explicit RarFormat(std::shared_ptr<RarState> state) : state_(std::move(state)) {}

  // Gives no block for an entry without data or an index past the table. read_entries relies on
  // this to find the empty files it must serve itself.
  std::optional<uint64_t> block_of(uint64_t index) const override {
    const auto& entries = state_->entries();
    if (index < entries.size() && entries[index].has_data) return 0;
    return std::nullopt;
  }
  uint64_t entry_size(uint64_t index) const override {
    const auto& entries = state_->entries();
    return index < entries.size() ? entries[index].size : 0;
  }
  Result<void, ArchiveError> decode_block(uint64_t, EntrySink& sink) override { return rar_decode_block(*state_, sink); }
  // In a solid archive an entry is decoded with the help of the data before it, so passing over
  // one still costs its decoding.
  bool skips_cheaply() const override { return !state_->solid(); }
  // A pass started before the data password was proven (for a plain entry,
  // or while a candidate was being tried) decodes with another password.
  uint64_t pass_generation() const override { return state_->generation(); }
  bool pass_serves(uint64_t generation, uint64_t index) const override { return state_->serves(generation, index); }

 private:
  std::shared_ptr<RarState> state_;
};

class RarBackend final : public SequentialBackend {
 public:
  // The base is initialised before the members, so RarFormat copies the shared pointer before
  // state_ moves from it. Both then hold the same RarState.
  RarBackend(std::shared_ptr<RarState> state, std::shared_ptr<ArchiveSource> source,
             std::shared_ptr<EntryCache> cache, uint64_t read_ahead_budget)
      : SequentialBackend(std::make_shared<RarFormat>(state), std::move(cache), read_ahead_budget),
        state_(std::move(state)),
        source_(std::move(source)) {}
  // Released in this body because state_ and source_ are destroyed only after it ends.
  ~RarBackend() override { release_sequential_backend(); }

  Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                          const EntryVisitor& visit) override {
    // The password is settled before the first visit, and only when the filter accepts an
    // encrypted entry. Reading just plain entries therefore never asks for one.
    const auto encrypted = std::find_if(entries.begin(), entries.end(),
                                        [&](const ArchiveEntry& e) { return e.encrypted && filter(e.index); });
    if (encrypted != entries.end()) VELK_TRY(ensure_rar_password(encrypted->name));
    // Files without data belong to no block, so they are visited here with an empty stream. They
    // come before all files with data, whatever their place in the archive.
    for (const ArchiveEntry& e : entries) {
      if (!filter(e.index) || e.kind != EntryKind::File || seq_format()->block_of(e.index)) continue;
      VELK_TRY(visit(e.index, empty_reader()));
    }
    const uint64_t block = 0;
    return visit_on_decoder_thread(seq_format(), std::span(&block, 1), filter, visit, hooks());
  }

  // Proves the password through the state's test entry; the first encrypted entry only lends its
  // name to the request. A table without encrypted entries succeeds without asking.
  Result<void, ArchiveError> check_password(std::span<const ArchiveEntry> entries) override {
    const auto encrypted =
        std::find_if(entries.begin(), entries.end(), [](const ArchiveEntry& e) { return e.encrypted; });
    if (encrypted == entries.end()) return {};
    return ensure_rar_password(encrypted->name);
  }

 protected:
  Result<void, ArchiveError> open_prologue(const ArchiveEntry& entry) override {
    if (entry.encrypted) return ensure_rar_password(entry.name);
    return {};
  }

 private:
  static std::unique_ptr<ReadStream> empty_reader() {
    struct Empty final : ReadStream {
      Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
    };
    return std::make_unique<Empty>();
  }

  // False when the candidate fails; other errors end the search.
  Result<bool, ArchiveError> try_candidate(const Secret& candidate) {
    // Bytes offered by the password test are cached when they take at most a quarter of the
    // budget: with a budget of 64 MiB, an entry of up to 16 MiB is kept.
    const RarCacheOffer offer = [this](uint64_t index, ByteBuffer bytes) {
      if (bytes.size() <= (cache()->budget() >> 2)) entry_cache_insert(*cache(), index, std::move(bytes));
    };
    auto r = test_rar_password(*state_, candidate, offer);
    if (r) return *r;
    // Narrower than counts_as_wrong_password: a Corrupt or Checksum error that reaches this point
    // is returned and stops the search.
    const auto kind = r.error().kind();
    if (kind == ArchiveError::Kind::PasswordRequired || kind == ArchiveError::Kind::WrongPassword) return false;
    return Err(std::move(r).error());
  }

  // Tries the password remembered by the state, then the source's current one, then asks for
  // candidates. The lock makes concurrent callers wait and then find proven_ set. A failure leaves
  // proven_ false, so the next call searches again.
  Result<void, ArchiveError> ensure_rar_password(std::string_view entry_name) {
    std::lock_guard lock(password_lock_);
    if (proven_) return {};
    // No encrypted entry has data, so there is nothing to test a password on and nothing that
    // needs one.
    if (!state_->test_entry) {
      proven_ = true;
      return {};
    }
    // A library that cannot decrypt is never handed a password to try.
    if (!state_->library().decrypts()) return Err(ArchiveError::unsupported(std::string(kRarNoDecryptionText)));

    const std::optional<Secret> before = state_->remembered();
    // Restores the password held before the search, so that a failed search leaves no rejected
    // candidate remembered.
    const auto fail = [&](ArchiveError e) -> Result<void, ArchiveError> {
      state_->remember(before);
      return Err(std::move(e));
    };
    std::optional<Secret> working;
    if (before) {
      auto r = try_candidate(*before);
      if (!r) return fail(std::move(r).error());
      if (*r) working = before;
    }
    if (!working) {
      // The same lock guards the search in open_rar. The current password is read after taking it,
      // so one stored by a search that has just ended is tried before asking again.
      std::lock_guard search(source_->search_lock());
      ArchiveError outcome = ArchiveError::password_required();
      if (auto current = source_->password_get()) {
        auto r = try_candidate(*current);
        if (!r) return fail(std::move(r).error());
        if (*r) working = std::move(current);
        else outcome = ArchiveError::wrong_password();
      }
      if (!working) {
        if (auto candidates = source_->password_source_get()) {
          // The loop has no limit of its own; the password source ends it by returning nothing.
          // Doing so at attempt 1 keeps the earlier outcome, while at attempt 3, after two
          // failures, the result is a wrong password.
          for (uint32_t attempt = 1;; ++attempt) {
            std::optional<Secret> candidate =
                candidates->password(PasswordRequest{source_->path(), entry_name, attempt});
            if (!candidate) {
              if (attempt > 1) outcome = ArchiveError::wrong_password();
              break;
            }
            auto r = try_candidate(*candidate);
            if (!r) return fail(std::move(r).error());
            if (*r) {
              source_->store_password(*candidate);
              working = std::move(candidate);
              break;
            }
          }
        }
      }
      if (!working) return fail(std::move(outcome));
    }
    // Recorded in the state before proven_ is set. From then on the early return above skips the
    // test.
    state_->prove(std::move(working));
    proven_ = true;
    return {};
  }

  std::shared_ptr<RarState> state_;
  std::shared_ptr<ArchiveSource> source_;
  std::mutex password_lock_;
  bool proven_ = false;
};

// A missing size counts as zero. A symlink has data only while its target is unknown: one of 12
// bytes without a target must be decoded, one whose target was listed need not be.
bool entry_has_data(const ArchiveEntry& e) {
  const bool data_kind = e.kind == EntryKind::File || (e.kind == EntryKind::Symlink && !e.link_target);
  return data_kind && e.size.value_or(0) != 0;
}

}  // namespace

// Lists without a password first, and only PasswordRequired starts the search. That password, if
// one was needed, goes into the RarState; the data password is proven later by RarBackend.
Result<Listing, ArchiveError> open_rar(const OpenRequest& request) {
  const std::shared_ptr<ArchiveSource>& source = request.source;
  std::shared_ptr<RarLibrary> library = rar_library();
  const std::string& path = source->file_path();

  std::optional<Secret> password;
  auto listing = list_rar_entries(library, path, std::nullopt);
  if (!listing && listing.error().kind() != ArchiveError::Kind::PasswordRequired) return Err(std::move(listing).error());
  if (!listing) {
    std::lock_guard search(source->search_lock());
    ArchiveError outcome = ArchiveError::password_required();
    if (auto current = source->password_get()) {
      auto with = list_rar_entries(library, path, current);
      if (with) {
        listing = std::move(with);
        password = std::move(current);
      } else if (counts_as_wrong_password(with.error())) {
        outcome = ArchiveError::wrong_password();
      } else {
        return Err(std::move(with).error());
      }
    }
    if (!listing) {
      auto candidates = source->password_source_get();
      if (!candidates) return Err(std::move(outcome));
      for (uint32_t attempt = 1;; ++attempt) {
        // The request names no entry, because the names lie in the headers that cannot be read
        // yet.
        std::optional<Secret> candidate = candidates->password(PasswordRequest{source->path(), std::nullopt, attempt});
        if (!candidate) {
          if (attempt > 1) outcome = ArchiveError::wrong_password();
          return Err(std::move(outcome));
        }
        auto with = list_rar_entries(library, path, candidate);
        if (with) {
          // Stored while candidate still holds the password; it is moved from below.
          source->store_password(*candidate);
          listing = std::move(with);
          password = std::move(candidate);
          break;
        }
        if (!counts_as_wrong_password(with.error())) return Err(std::move(with).error());
      }
    }
  }

  Listing out;
  out.entries = rar_entry_table(*listing);
  out.solid = listing->solid;
  out.kind = ArchiveKind::Rar;
  out.volumes = std::move(listing->volumes);

  // One record per entry in table order, since RarFormat looks them up by entry index.
  std::vector<RarState::EntryInfo> infos;
  infos.reserve(out.entries.size());
  std::optional<uint64_t> test;
  for (const ArchiveEntry& e : out.entries) {
    const bool data = entry_has_data(e);
    infos.push_back({data, e.size.value_or(0), e.encrypted});
    if (!data || !e.encrypted) continue;
    // Picks the entry passwords are tested on. With encrypted sizes 500, 20 and 90, a plain
    // archive takes the 20 as the cheapest to decode; a solid one keeps the first, which has the
    // least data before it. The size is present, as entry_has_data requires a nonzero one.
    if (!test) test = e.index;
    else if (!out.solid && *e.size < *out.entries[*test].size) test = e.index;
  }
  const ArchiveOptions& options = source->options();
  auto state = std::make_shared<RarState>(library, path, std::move(infos), out.solid, std::move(password),
                                          options.cache_budget);
  state->test_entry = test;
  auto cache = std::make_shared<EntryCache>(options.cache_budget);
  out.backend = std::make_unique<RarBackend>(std::move(state), source, std::move(cache), options.read_ahead_budget);
  return out;
}

}  // namespace velk::archive
