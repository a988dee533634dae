// 7z archives over the container reader: the password search for an
// encrypted header, the entry table, the proof of a data password, and the
// sequential format whose blocks are folders.
#include "archive/sevenzip.h"

#include <fmt/core.h>

#include <algorithm>

#include "archive/internal/sevenzip_internal.h"
#include "archive/internal/stream_codecs.h"
#include "archive/sequential.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace sevenzip {

// With a password in use, a CRC mismatch is reported as a wrong password: CBC decryption under a
// wrong key yields noise without failing, so the checksum is often the first thing to notice.
// Without a password the same mismatch stays a checksum error. Kind::Other leaves the switch and
// ends as corrupt.
ArchiveError map_error(const Error& e, bool password_in_use) {
  switch (e.kind) {
    case Error::Kind::Checksum:
      return password_in_use ? ArchiveError::wrong_password() : ArchiveError::checksum("7z CRC");
    case Error::Kind::BadPassword: return ArchiveError::wrong_password();
    case Error::Kind::Io: return error_from_io(e.io);
    case Error::Kind::Unsupported: return ArchiveError::unsupported(fmt::format("7z method {}", e.text));
    case Error::Kind::PasswordRequired: return ArchiveError::password_required();
    case Error::Kind::Other: break;
  }
  return ArchiveError::corrupt(fmt::format("7z: {}", e.text));
}

}  // namespace sevenzip

namespace sevenzip_detail {

using namespace sevenzip;

constexpr size_t kDrainChunk = 8192;

class EmptyStream final : public ReadStream {
 public:
  Result<size_t, IoError> read(std::span<uint8_t>) override { return size_t{0}; }
};

// One file's bytes of a folder's output, checked against its CRC at the end.
class FileStream final : public ReadStream {
 public:
  // Borrows the folder's stream, which must outlive this object. The files of a folder share that
  // one stream, and each FileStream takes its own size from it, so it must be read to its end
  // before the next file can start.
  FileStream(ReadStream& folder, uint64_t size, std::optional<uint32_t> crc, bool password_in_use)
      : folder_(folder), left_(size), crc_(crc), password_in_use_(password_in_use) {}

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (out.empty()) return size_t{0};
    // The CRC is compared on the read after the last byte, not with it. A caller that stops at
    // size bytes, without reading on until 0 comes back, gets no check.
    if (left_ == 0) {
      if (crc_ && !checked_ && *crc_ != sum_) {
        checked_ = true;
        return Err(wrap_archive_error(map_error(Error::checksum("file"), password_in_use_)));
      }
      checked_ = true;
      return size_t{0};
    }
    // Without the cut a large buffer would take in the head of the next file. With left_ at 100
    // and a buffer of 8192, the folder is asked for 100 bytes.
    if (out.size() > left_) out = out.first(size_t(left_));
    auto got = folder_.read(out);
    if (!got) return got;
    // The folder's stream has ended while this file still lacks left_ bytes. Handing the 0 on
    // would make a truncated file look complete.
    if (*got == 0) return Err(IoError::invalid_data("7z: a folder ends before its files"));
    sum_ = streams::crc32_fast(sum_, out.first(*got));
    left_ -= *got;
    return got;
  }

 private:
  ReadStream& folder_;
  uint64_t left_;
  std::optional<uint32_t> crc_;
  bool password_in_use_;
  uint32_t sum_ = 0;
  bool checked_ = false;
};

// A block number is an index into d_->folders. The description is shared and const, so it is read
// without a lock; password_ is the member that gets replaced after construction, and
// password_lock_ guards it.
class Format7z final : public SequentialFormat {
 public:
  Format7z(std::shared_ptr<const SourceReader> reader, std::shared_ptr<const Description> description,
           std::optional<Secret> password, uint32_t threads, Limits limits, std::shared_ptr<KeyCache> keys)
      : reader_(std::move(reader)),
        d_(std::move(description)),
        password_(std::move(password)),
        threads_(threads),
        limits_(limits),
        keys_(std::move(keys)) {}

  // Entries without bytes, such as empty files, get no block, as decoding a folder would give them
  // nothing. The tests match those in holds and must stay so, or a file would be sought in a block
  // that never feeds it.
  std::optional<uint64_t> block_of(uint64_t index) const override {
    if (index >= d_->files.size()) return std::nullopt;
    const File& f = d_->files[index];
    if (!f.has_data || f.size == 0 || !f.folder) return std::nullopt;
    return *f.folder;
  }
  uint64_t entry_size(uint64_t index) const override { return index < d_->files.size() ? d_->files[index].size : 0; }
  bool skips_cheaply() const override { return false; }

  Result<void, ArchiveError> decode_block(uint64_t block, EntrySink& sink) override {
    // One copy serves the whole call, so a set_password on another thread cannot change the
    // password halfway.
    const Secret password = password_copy();
    const bool in_use = !password.empty();
    if (block >= d_->folders.size()) return Err(ArchiveError::corrupt("7z: no such folder"));
    auto stream = open_folder(reader_, *d_, size_t(block), password, limits_, threads_, keys_.get());
    if (!stream) return Err(map_error(stream.error(), in_use));
    const Folder& folder = d_->folders[block];
    // The last file with data is looked up first, so that the loop can stop there instead of
    // draining a stream nobody reads further. With files 4 to 6 in range and 6 empty, last is 5.
    std::optional<uint64_t> last;
    for (uint64_t i = folder.first_file; i < folder.end_file; ++i)
      if (holds(i, block)) last = i;
    for (uint64_t i = folder.first_file; i < folder.end_file; ++i) {
      if (!holds(i, block)) continue;
      const File& f = d_->files[i];
      FileStream file(**stream, f.size, f.crc, in_use);
      auto go_on = feed_entry_to_sink(sink, i, file);
      if (!go_on) return Err(std::move(go_on).error());
      if (!*go_on) return {};
      if (i == last) break;
      // The next file starts where this one ends.
      std::vector<uint8_t> scratch(kDrainChunk);
      // The sink may have left part of the file unread. Reading until 0 moves the folder's stream
      // to the next file's first byte and also makes FileStream compare this file's CRC.
      for (;;) {
        auto got = file.read(scratch);
        if (!got) return Err(in_use ? ArchiveError::wrong_password() : error_from_io(std::move(got).error()));
        if (*got == 0) break;
      }
    }
    return {};
  }

  // Decodes the whole folder with `password`: true when every file comes
  // out whole and matches its CRC, false when the password is wrong.
  Result<bool, ArchiveError> try_password(size_t folder, const Secret& password) const {
    // The kinds that a wrong key can cause, since noise may break a decoder or fail a CRC. A kind
    // outside this list is returned as an error, which ends the search in prove.
    auto wrong = [](const ArchiveError& e) {
      const auto k = e.kind();
      return k == ArchiveError::Kind::Corrupt || k == ArchiveError::Kind::WrongPassword ||
             k == ArchiveError::Kind::Checksum;
    };
    auto stream = open_folder(reader_, *d_, folder, password, limits_, threads_, keys_.get());
    if (!stream) {
      ArchiveError e = map_error(stream.error(), true);
      if (wrong(e)) return false;
      return Err(std::move(e));
    }
    std::vector<uint8_t> buf(kDrainChunk);
    const Folder& fo = d_->folders[folder];
    for (uint64_t i = fo.first_file; i < fo.end_file; ++i) {
      if (!holds(i, folder)) continue;
      const File& f = d_->files[i];
      FileStream file(**stream, f.size, f.crc, true);
      for (;;) {
        auto got = file.read(buf);
        if (!got) {
          ArchiveError e = password.empty() ? error_from_io(std::move(got).error()) : ArchiveError::wrong_password();
          if (wrong(e)) return false;
          return Err(std::move(e));
        }
        if (*got == 0) break;
      }
    }
    return true;
  }

  Secret password_copy() const {
    std::lock_guard<std::mutex> hold(password_lock_);
    return password_ ? *password_ : Secret();
  }
  void set_password(const Secret& password) {
    std::lock_guard<std::mutex> hold(password_lock_);
    password_ = password;  // the old one is wiped
  }

  const Description& description() const { return *d_; }

 private:
  bool holds(uint64_t i, uint64_t folder) const {
    const File& f = d_->files[i];
    return f.has_data && f.size != 0 && f.folder && *f.folder == folder;
  }

  std::shared_ptr<const SourceReader> reader_;
  std::shared_ptr<const Description> d_;
  mutable std::mutex password_lock_;
  std::optional<Secret> password_;
  uint32_t threads_;
  Limits limits_;
  std::shared_ptr<KeyCache> keys_;
};

class SevenZipBackend final : public SequentialBackend {
 public:
  SevenZipBackend(std::shared_ptr<Format7z> format, std::shared_ptr<EntryCache> cache, uint64_t read_ahead,
                  std::shared_ptr<ArchiveSource> source)
      : SequentialBackend(format, std::move(cache), read_ahead), format_(std::move(format)), source_(std::move(source)) {}
  // Called here and not left to the base destructor, which runs when format_, source_ and this
  // class's overrides are already gone.
  ~SevenZipBackend() override { release_sequential_backend(); }

  Result<void, ArchiveError> read_entries(std::span<const ArchiveEntry> entries, const EntryFilter& filter,
                                          const EntryVisitor& visit) override {
    // One proof covers the archive, so the first wanted encrypted entry is enough, and its name
    // goes to the password source. If the filter picks no encrypted entry, no password is asked
    // for.
    for (const ArchiveEntry& e : entries) {
      if (!e.encrypted || !filter(e.index)) continue;
      VELK_TRY(prove(e.name));
      break;
    }
    // The folders of the wanted files, each once and in ascending order: entries in folders 2, 0
    // and 2 give 0 and 2. With duplicates left in, a folder would be listed for decoding once per
    // wanted file.
    std::vector<uint64_t> blocks;
    for (const ArchiveEntry& e : entries) {
      if (!filter(e.index)) continue;
      if (auto b = format_->block_of(e.index)) blocks.push_back(*b);
    }
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    // Files without bytes have no block, so no folder would bring them up. They are visited here,
    // ahead of the folders and therefore not in table order.
    for (const ArchiveEntry& e : entries) {
      if (!filter(e.index) || e.kind != EntryKind::File || format_->block_of(e.index)) continue;
      VELK_TRY(visit(e.index, std::make_unique<EmptyStream>()));
    }
    return visit_on_decoder_thread(format_, blocks, filter, visit, hooks());
  }

  Result<void, ArchiveError> check_password(std::span<const ArchiveEntry> entries) override {
    for (const ArchiveEntry& e : entries)
      if (e.encrypted) return prove(e.name);
    return {};
  }

 protected:
  Result<void, ArchiveError> open_prologue(const ArchiveEntry& entry) override {
    if (entry.encrypted) return prove(entry.name);
    return {};
  }

 private:
  // Proves the data password on the smallest encrypted folder, asking the
  // password source as needed; once proven, never again.
  Result<void, ArchiveError> prove(std::string_view entry_name) {
    // Held through the whole search: a second caller waits here and then finds proven_ set, so the
    // password source is not asked twice. It is taken before the source's search lock, and code
    // that took the two in the other order could deadlock.
    std::lock_guard<std::mutex> proof(proof_lock_);
    if (proven_) return {};
    const auto& folders = format_->description().folders;
    // Each candidate may decode the chosen folder in full, so the smallest keeps a try cheap: of
    // encrypted folders of 900 MB and 2 MB, the second is taken. On a tie the lower index stays.
    std::optional<size_t> chosen;
    for (size_t i = 0; i < folders.size(); ++i)
      if (folders[i].encrypted() && (!chosen || folders[i].unpack_size() < folders[*chosen].unpack_size())) chosen = i;
    if (!chosen) {
      proven_ = true;
      return {};
    }
    // The password already in the format, such as the one that opened the header, is tried first;
    // if it works, the source is not consulted.
    if (const Secret held = format_->password_copy(); !held.empty()) {
      auto works = format_->try_password(*chosen, held);
      if (!works) return Err(std::move(works).error());
      if (*works) {
        proven_ = true;
        return {};
      }
    }
    // search_header_password takes this lock too, so searches on one source run one after another.
    // password_get comes after it, to see what an earlier search left.
    std::lock_guard<std::mutex> search(source_->search_lock());
    // The answer when the search runs dry: PasswordRequired if the source offered nothing to try,
    // WrongPassword once one of its passwords has failed.
    ArchiveError to_give = ArchiveError::password_required();
    if (auto current = source_->password_get()) {
      auto works = format_->try_password(*chosen, *current);
      if (!works) return Err(std::move(works).error());
      if (*works) {
        format_->set_password(*current);
        proven_ = true;
        return {};
      }
      to_give = ArchiveError::wrong_password();
    }
    if (auto passwords = source_->password_source_get()) {
      // The attempt number starts at 1 and lets the password source tell a first question from a
      // repeat. The loop has no limit of its own: it ends when the source returns nothing, a
      // password works or a try returns an error.
      for (uint32_t attempt = 1;; ++attempt) {
        std::optional<Secret> candidate = passwords->password({source_->path(), entry_name, attempt});
        if (!candidate) break;
        auto works = format_->try_password(*chosen, *candidate);
        if (!works) return Err(std::move(works).error());
        if (*works) {
          // The format takes its copy before the next line moves the candidate away.
          format_->set_password(*candidate);
          source_->store_password(std::move(*candidate));
          proven_ = true;
          return {};
        }
        to_give = ArchiveError::wrong_password();
      }
    }
    return Err(std::move(to_give));
  }

  std::shared_ptr<Format7z> format_;
  std::shared_ptr<ArchiveSource> source_;
  std::mutex proof_lock_;
  bool proven_ = false;
};

// Reads the header with one password: the description, nothing when the
// password does not open it, or an I/O failure.
Result<std::optional<Description>, ArchiveError> read_with(const std::shared_ptr<const SourceReader>& reader,
                                                           const Secret& password, const Limits& limits,
                                                           KeyCache& keys) {
  // A header decrypted with the wrong key is noise and can fail in many ways, so the kinds besides
  // Io become an empty optional and the search goes on to the next candidate.
  auto d = read_header(reader, password, limits, &keys);
  if (d) return std::optional<Description>(std::move(*d));
  if (d.error().kind == Error::Kind::Io) return Err(error_from_io(d.error().io));
  return std::optional<Description>();
}

// The header of an archive whose header is encrypted: the current password,
// then the password source's candidates, attempt by attempt.
Result<std::pair<Description, Secret>, ArchiveError> search_header_password(
    ArchiveSource& source, const std::shared_ptr<const SourceReader>& reader, const Limits& limits, KeyCache& keys) {
  std::lock_guard<std::mutex> search(source.search_lock());
  ArchiveError to_give = ArchiveError::password_required();
  if (auto current = source.password_get()) {
    auto d = read_with(reader, *current, limits, keys);
    if (!d) return Err(std::move(d).error());
    if (*d) return std::pair<Description, Secret>(std::move(**d), std::move(*current));
    to_give = ArchiveError::wrong_password();
  }
  if (auto passwords = source.password_source_get()) {
    for (uint32_t attempt = 1;; ++attempt) {
      // No entry name is given, because the names are inside the header that cannot be read yet.
      std::optional<Secret> candidate = passwords->password({source.path(), std::nullopt, attempt});
      if (!candidate) break;
      auto d = read_with(reader, *candidate, limits, keys);
      if (!d) return Err(std::move(d).error());
      if (*d) {
        source.store_password(*candidate);
        return std::pair<Description, Secret>(std::move(**d), std::move(*candidate));
      }
      to_give = ArchiveError::wrong_password();
    }
  }
  return Err(std::move(to_give));
}

std::vector<ArchiveEntry> build_entries(const Description& d) {
  std::vector<ArchiveEntry> entries;
  entries.reserve(d.files.size());
  for (size_t i = 0; i < d.files.size(); ++i) {
    const File& f = d.files[i];
    ArchiveEntry e;
    e.index = i;
    e.name = utf16_to_utf8(f.name);
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    // The stored UTF-16 units as bytes, low byte first, untouched by the UTF-8 conversion and the
    // slash change: U+0416 becomes 16 04.
    std::string raw;
    raw.reserve(f.name.size() * 2);
    for (char16_t c : f.name) {
      raw.push_back(char(c & 0xFF));
      raw.push_back(char(c >> 8));
    }
    e.raw_name = std::move(raw);
    e.size = f.anti ? 0 : f.size;
    const Folder* folder = f.folder ? &d.folders[*f.folder] : nullptr;
    if (f.has_data && folder) {
      // A folder's packed size can be credited to a file only when no other file shares the
      // folder.
      if (folder->files_with_data <= 1) e.packed_size = f.compressed;
      e.method = folder_methods(*folder);
    } else if (!folder) {
      e.packed_size = 0;
    }
    e.crc32 = f.crc;
    if (f.modified) e.modified = f.modified;
    if (f.created) e.created = f.created;
    if (f.accessed) e.accessed = f.accessed;
    const uint32_t attr = f.attributes.value_or(0);
    e.attributes = attr & 0x7FFF;
    // Bit 15 says that the high half holds a Unix mode. With attributes 0x81A48020, e.attributes
    // is 0x0020 and unix_mode is 0x81A4, a regular file with permissions 0644.
    const bool unix_ext = f.attributes && (attr & 0x8000) != 0;
    if (unix_ext) e.unix_mode = attr >> 16;
    if (f.anti) {
      e.kind = EntryKind::File;
    } else if (unix_ext) {
      // The top four bits of the mode are the file type: 0xA1FF gives 0xA000, a symbolic link. The
      // directory attribute and the directory flag are tested first, so either of them outranks a
      // link type.
      const uint32_t type = (attr >> 16) & 0xF000;
      if ((attr & kAttributeDirectory) || f.directory || type == 0x4000)
        e.kind = EntryKind::Directory;
      else if (type == 0xA000)
        e.kind = EntryKind::Symlink;
    } else if ((attr & kAttributeDirectory) || f.directory) {
      e.kind = EntryKind::Directory;
    }
    e.encrypted = folder && folder->encrypted();
    e.solid = folder && folder->files_with_data > 1;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace sevenzip_detail

// The cap is applied in 64 bits, before the cast: an option of 2^32 + 1 gives 256, where casting
// first would give 1.
uint32_t sevenzip_thread_count(uint64_t option, unsigned processors) {
  uint64_t n = option != 0 ? option : (processors != 0 ? processors : 4);
  return uint32_t(std::min<uint64_t>(n, 256));
}

Result<Listing, ArchiveError> open_7z(const OpenRequest& request) {
  if (!request.bytes) return Err(ArchiveError::corrupt("7z: no bytes to read"));
  const std::shared_ptr<ArchiveSource>& source = request.source;
  const std::shared_ptr<const SourceReader>& reader = request.bytes;
  const ArchiveOptions& options = source->options();
  const sevenzip::Limits limits{options.max_entries, options.max_entry_size};
  // One cache serves the header read, the password search and the format, so a key derived for the
  // header is not derived again for data with the same salt and rounds.
  auto keys = std::make_shared<sevenzip::KeyCache>();
  std::optional<Secret> header_password;
  // The first try goes without a password. Success means the header is readable, though file data
  // may still be encrypted and is proved later; PasswordRequired starts the search, and other
  // failures end the open.
  auto first = read_header(reader, Secret(), limits, keys.get());
  std::optional<sevenzip::Description> description;
  if (first) {
    description = std::move(*first);
  } else if (first.error().kind == sevenzip::Error::Kind::PasswordRequired) {
    auto found = sevenzip_detail::search_header_password(*source, reader, limits, *keys);
    if (!found) return Err(std::move(found).error());
    description = std::move(found->first);
    // Kept for the format, so that prove can try it on the data before asking anyone.
    header_password = std::move(found->second);
  } else {
    return Err(map_error(first.error(), false));
  }

  Listing listing;
  listing.entries = sevenzip_detail::build_entries(*description);
  listing.solid = std::any_of(listing.entries.begin(), listing.entries.end(), [](const auto& e) { return e.solid; });
  listing.kind = ArchiveKind::SevenZip;
  const uint32_t threads = sevenzip_thread_count(options.decoder_threads, os::processor_count());
  // This moves the description away, so build_entries has to run before it.
  auto format = std::make_shared<sevenzip_detail::Format7z>(
      std::move(reader), std::make_shared<const sevenzip::Description>(std::move(*description)),
      std::move(header_password), threads, limits, std::move(keys));
  auto cache = std::make_shared<EntryCache>(options.cache_budget);
  listing.backend = std::make_unique<sevenzip_detail::SevenZipBackend>(std::move(format), std::move(cache),
                                                                       options.read_ahead_budget, source);
  return listing;
}

}  // namespace velk::archive
