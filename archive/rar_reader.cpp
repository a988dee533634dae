// The RAR reader over the RAR library's calls: the wrappers, the callback,
// the listing and entry table, decoding passes with a kept reader, and the
// password test.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "archive/internal/rar_internal.h"
#include "archive/volume.h"
#include "archive/zip.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace {

// Reads up to the first 0 unit or to capacity, whichever comes first, so a buffer filled to its
// end without a terminator is not overrun. Backslashes become slashes, which gives names and link
// targets one separator: the units of dir\a.txt come back as dir/a.txt.
std::string text_of_units(const char16_t* units, size_t capacity) {
  size_t n = 0;
  while (n < capacity && units[n] != 0) ++n;
  std::string text = utf16_to_utf8(std::u16string_view(units, n));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Puts the two 32-bit halves of a header field together; low 5 and high 1 give 0x100000005. The
// cast comes before the shift because shifting a 32-bit value by 32 is undefined.
uint64_t join(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

// No password and an empty password count as different; two absent ones are equal.
// rar_decode_block uses this to decide whether a kept reader fits.
bool same_password(const std::optional<Secret>& a, const std::optional<Secret>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || a->view() == b->view();
}

// The result of one RARProcessFileW call.
Result<void, ArchiveError> process_file(RarReader& reader, int operation) {
  RarCallbackState& s = reader.state();
  // An error left by an earlier call must not be taken for the cause of this one.
  s.pending_error.reset();
  const int code = reader.library().RARProcessFileW(reader.handle(), operation);
  if (code == ERAR_SUCCESS) return {};
  // When the callback aborted, the library's code only says that the call failed. The error the
  // callback stored is the real cause, so it goes before the code.
  if (s.pending_error) {
    IoError e = std::move(*s.pending_error);
    s.pending_error.reset();
    return Err(error_from_io(std::move(e)));
  }
  return Err(rar_error_from_code(code, s, reader.has_password(), reader.path()));
}

bool is_password_error(const ArchiveError& e) {
  return e.kind() == ArchiveError::Kind::WrongPassword || e.kind() == ArchiveError::Kind::PasswordRequired;
}

// Guards g_library. Callers get their own shared pointer, so replacing the library does not
// destroy one that an open reader still holds.
std::mutex g_library_lock;
std::shared_ptr<RarLibrary> g_library;

}  // namespace

std::shared_ptr<RarLibrary> rar_library() {
  std::lock_guard lock(g_library_lock);
  return g_library ? g_library : libarchive_rar_library();
}

void set_rar_library(std::shared_ptr<RarLibrary> library) {
  std::lock_guard lock(g_library_lock);
  g_library = std::move(library);
}

// The library passes back the UserData given at open, which is the reader's RarCallbackState. The
// callback cannot return an error itself, so it notes what happened in that state and answers -1;
// process_file and rar_error_from_code turn the notes into an ArchiveError.
int rar_callback(uint32_t msg, intptr_t user_data, intptr_t p1, intptr_t p2) {
  auto& s = *reinterpret_cast<RarCallbackState*>(user_data);
  switch (msg) {
    // The narrow form follows the same rule as the wide one, going on for a notice and aborting
    // for a request, but records no path.
    case UCM_CHANGEVOLUME: return p2 != RAR_VOL_ASK ? 1 : -1;
    case UCM_PROCESSDATA: {
      // With no target set, as while headers are read or entries skipped, the data is dropped and
      // the library goes on.
      if (s.data_target == RarCallbackState::Target::None || !s.sink) return 1;
      if (p2 < 0) return -1;
      // The bytes of a skipped entry are not delivered; each block only serves as a moment to
      // notice a cancel.
      if (s.data_target == RarCallbackState::Target::CancelProbe) {
        if (!s.sink->is_cancelled()) return 1;
        s.pending_error = wrap_archive_error(ArchiveError::cancelled());
        return -1;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(p1);
      auto written = s.sink->write_data(std::span(bytes, size_t(p2)));
      if (written) return 1;
      // The sink's own error is kept so that process_file returns it instead of a general library
      // code.
      s.pending_error = std::move(written).error();
      return -1;
    }
    case UCM_NEEDPASSWORD: return -1;
    case UCM_CHANGEVOLUMEW: {
      const auto* units = reinterpret_cast<const char16_t*>(p1);
      if (!units) return -1;
      std::u16string_view wide(units);
      std::string path = utf16_to_utf8(wide);
      // A non-zero p2 is a notice that a volume was opened; 0 is a request for one that was not
      // found. The first adds the path to the volume list, once even if the volume is opened
      // again. The second records the path as missing and aborts.
      if (p2 != 0) {
        const bool known = std::any_of(s.volumes.begin(), s.volumes.end(),
                                       [&](const std::string& v) { return same_path_components(v, path); });
        if (!known) s.volumes.push_back(std::move(path));
        return 1;
      }
      s.missing_volume = std::move(path);
      return -1;
    }
    case UCM_NEEDPASSWORDW: {
      s.password_asked = true;
      // The password is given out once. Being asked again after an answer means that it did not
      // serve, and repeating it could go on without end. The p2 check also keeps room - 1 below
      // from wrapping around.
      if (!s.password || p2 <= 0 || !p1 || s.password_answers > 0) return -1;
      ++s.password_answers;
      auto* out = reinterpret_cast<char16_t*>(p1);
      const size_t room = size_t(p2);
      const std::u16string_view units = s.password->view();  // with its 0 unit
      const size_t copied = std::min(room, units.size());
      std::copy_n(units.data(), copied, out);
      // Keeps the text terminated when it had to be cut. "abc" is 4 units with its 0: a room of
      // 128 takes all 4 and gets one more 0 at index 4, while a room of 3 takes a, b, c and then
      // has index 2 overwritten, leaving "ab".
      out[std::min(room - 1, copied)] = 0;
      return 1;
    }
    default: return -1;  // a dictionary above the library's limit among them
  }
}

RarReader::RarReader(std::shared_ptr<RarLibrary> library, std::string path, std::unique_ptr<RarCallbackState> state,
                     RarHandle handle, bool solid)
    : library_(std::move(library)), path_(std::move(path)), state_(std::move(state)), handle_(handle), solid_(solid) {}

// The handle is closed in the body, before the members are destroyed, so the library object and
// the callback state that the handle points to still exist during the close.
RarReader::~RarReader() {
  if (handle_) library_->RARCloseArchive(handle_);
}

// A volume noted by the callback wins over any code, since the code that follows an aborted volume
// request does not name the file.
ArchiveError rar_error_from_code(int code, const RarCallbackState& state, bool has_password, const std::string& path) {
  if (state.missing_volume) return ArchiveError::missing_volume(*state.missing_volume);
  switch (code) {
    case ERAR_NO_MEMORY: return ArchiveError::io(IoError{IoError::Kind::Other, "out of memory", nullptr});
    // Damaged data and a wrong key look alike in this code. If a password was given it is taken to
    // be the wrong one; without a password it is a checksum failure.
    case ERAR_BAD_DATA:
      return has_password ? ArchiveError::wrong_password() : ArchiveError::checksum("RAR data");
    case ERAR_BAD_ARCHIVE:
    case ERAR_UNKNOWN_FORMAT: return ArchiveError::corrupt("not a valid RAR archive");
    case ERAR_EOPEN: return ArchiveError::file(path, IoError{IoError::Kind::NotFound, "not found", nullptr});
    case ERAR_EREAD: return ArchiveError::io(IoError{IoError::Kind::Other, "RAR read error", nullptr});
    case ERAR_MISSING_PASSWORD: return ArchiveError::password_required();
    case ERAR_BAD_PASSWORD: return ArchiveError::wrong_password();
    case kRarNoDecryption: return ArchiveError::unsupported(std::string(kRarNoDecryptionText));
    case kRarNoLibarchive: return ArchiveError::unsupported(std::string(kRarNoLibarchiveText));
    default: return ArchiveError::corrupt(fmt::format("UnRAR error {}", code));
  }
}

Result<std::unique_ptr<RarReader>, ArchiveError> open_rar_reader(std::shared_ptr<RarLibrary> library,
                                                                 const std::string& path, RarOpenMode mode,
                                                                 const std::optional<Secret>& password) {
  auto state = std::make_unique<RarCallbackState>();
  // The list starts with the path being opened; volumes reached later are added by the callback.
  state->volumes.push_back(path);
  if (password) {
    Secret16 units = secret_utf16(*password);
    // The terminator becomes part of the stored secret, so the callback copies it along with the
    // text.
    units.push_back(0);
    state->password = std::move(units);
  }
  const std::u16string wide = utf8_to_utf16(path);
  RAROpenArchiveDataEx data;
  data.ArcNameW = wide.c_str();
  data.OpenMode = mode == RarOpenMode::List ? RAR_OM_LIST : RAR_OM_EXTRACT;
  data.Callback = rar_callback;
  // The library keeps this raw address for the life of the handle. The state is on the heap and
  // owned through a unique_ptr, so the address stays the same when ownership moves into the
  // RarReader.
  data.UserData = reinterpret_cast<intptr_t>(state.get());
  RarHandle handle = library->RAROpenArchiveEx(&data);
  if (handle && data.OpenResult == ERAR_SUCCESS)
    return std::make_unique<RarReader>(std::move(library), path, std::move(state), handle,
                                       (data.Flags & ROADF_SOLID) != 0);
  if (handle) library->RARCloseArchive(handle);
  // A null handle with OpenResult still at 0 must not pass for success, so it becomes
  // ERAR_UNKNOWN.
  const int code = data.OpenResult == ERAR_SUCCESS ? ERAR_UNKNOWN : int(data.OpenResult);
  return Err(rar_error_from_code(code, *state, password.has_value(), path));
}

// Returns an empty optional at the end of the archive. After a header has been read, process_file
// has to be called on that entry before the next header is read.
Result<std::optional<RarHeader>, ArchiveError> read_rar_header(RarReader& reader) {
  auto data = std::make_unique<RARHeaderDataEx>();
  // The buffers are reused from header to header. Without clearing them, a name or link target
  // from the previous entry would show through where the library writes none.
  std::fill(reader.name_buffer.begin(), reader.name_buffer.end(), char16_t(0));
  std::fill(reader.redir_buffer.begin(), reader.redir_buffer.end(), char16_t(0));
  data->FileNameEx = reader.name_buffer.data();
  data->FileNameExSize = uint32_t(reader.name_buffer.size());
  data->RedirName = reader.redir_buffer.data();
  data->RedirNameSize = uint32_t(reader.redir_buffer.size());
  const int code = reader.library().RARReadHeaderEx(reader.handle(), data.get());
  const RarCallbackState& s = reader.state();
  if (code == ERAR_END_ARCHIVE) {
    // An end reached after a volume request failed is not the real end, so it is reported as an
    // error and not as a complete archive.
    if (s.missing_volume) return Err(ArchiveError::missing_volume(*s.missing_volume));
    return std::optional<RarHeader>();
  }
  if (code != ERAR_SUCCESS) return Err(rar_error_from_code(code, s, reader.has_password(), reader.path()));

  RarHeader h;
  // The long name buffer is preferred. If it was left empty, the name comes from FileNameW, which
  // holds at most kRarNameUnits units.
  h.name = reader.name_buffer[0] != 0 ? text_of_units(reader.name_buffer.data(), reader.name_buffer.size())
                                      : text_of_units(data->FileNameW, kRarNameUnits);
  h.link_target = text_of_units(reader.redir_buffer.data(), reader.redir_buffer.size());
  h.packed_size = join(data->PackSize, data->PackSizeHigh);
  h.unpacked_size = join(data->UnpSize, data->UnpSizeHigh);
  h.mtime = join(data->MtimeLow, data->MtimeHigh);
  h.ctime = join(data->CtimeLow, data->CtimeHigh);
  h.atime = join(data->AtimeLow, data->AtimeHigh);
  h.flags = data->Flags;
  h.host_os = data->HostOS;
  h.file_crc = data->FileCRC;
  h.file_attr = data->FileAttr;
  h.file_time = data->FileTime;
  h.unp_ver = data->UnpVer;
  h.method = data->Method;
  h.redir_type = data->RedirType;
  if (data->HashType == RAR_HASH_BLAKE2) {
    std::array<uint8_t, 32> digest;
    std::memcpy(digest.data(), data->Hash, digest.size());
    h.digest = digest;
  }
  return std::optional<RarHeader>(std::move(h));
}

// Walks all headers in list mode and folds the pieces of a file split over volumes into one
// header. Any error drops the whole listing.
Result<RarListing, ArchiveError> list_rar_entries(std::shared_ptr<RarLibrary> library, const std::string& path,
                                                  const std::optional<Secret>& password) {
  auto reader = open_rar_reader(std::move(library), path, RarOpenMode::List, password);
  if (!reader) return Err(std::move(reader).error());
  RarListing listing;
  listing.solid = (*reader)->solid();
  for (;;) {
    auto header = read_rar_header(**reader);
    if (!header) return Err(std::move(header).error());
    if (!*header) break;
    VELK_TRY(process_file(**reader, RAR_SKIP));
    RarHeader& h = **header;
    // Only a header that does not continue an earlier piece starts an entry. process_rar_entries
    // counts in the same way, which keeps its indexes in step with this list. A continued piece
    // with no entry before it is left out.
    if ((h.flags & RHDF_SPLITBEFORE) == 0) {
      listing.headers.push_back(std::move(h));
    } else if (!listing.headers.empty()) {
      // A piece continued from the previous volume: its packed bytes count
      // for the file, and the last piece holds the whole file's CRC.
      RarHeader& file = listing.headers.back();
      // The sum stops at UINT64_MAX instead of wrapping. Pieces of 100 and 50 bytes give 150.
      file.packed_size += std::min(h.packed_size, UINT64_MAX - file.packed_size);
      if ((h.flags & RHDF_SPLITAFTER) == 0) {
        file.file_crc = h.file_crc;
        // With the last piece seen the file is whole. A flag that is still set afterwards means
        // that no last piece was found.
        file.flags &= ~RHDF_SPLITAFTER;
      }
    }
  }
  listing.volumes = (*reader)->state().volumes;
  return listing;
}

namespace {

// The directory flag is tested first, then the redirection type, and the Unix mode last. The
// mode's type bits are needed for links and directories that carry neither a flag nor a
// redirection: mode 0xA1FF has type 0xA000 and is a symlink.
EntryKind kind_of(const RarHeader& h) {
  if (h.flags & RHDF_DIRECTORY) return EntryKind::Directory;
  if (h.redir_type == REDIR_HARDLINK || h.redir_type == REDIR_FILECOPY) return EntryKind::NoData;
  if (h.redir_type != REDIR_NONE) return EntryKind::Symlink;
  if (h.host_os == kRarHostUnix) {
    if ((h.file_attr & 0xF000) == 0xA000) return EntryKind::Symlink;
    if ((h.file_attr & 0xF000) == 0x4000) return EntryKind::Directory;
  }
  return EntryKind::File;
}

std::string method_of(const RarHeader& h) {
  if (h.method == 0x30) return "Store";
  if (h.unp_ver < 50) return "RAR4";
  if (h.unp_ver < 70) return "RAR5";
  return "RAR7";
}

}  // namespace

std::vector<ArchiveEntry> rar_entry_table(const RarListing& listing) {
  std::vector<ArchiveEntry> table;
  table.reserve(listing.headers.size());
  for (const RarHeader& h : listing.headers) {
    ArchiveEntry e;
    e.size = h.unpacked_size;
    // In a solid archive the entries are compressed as one stream, so a packed size per entry is
    // left unset.
    if (!listing.solid) e.packed_size = h.packed_size;
    e.name = h.name;
    e.method = method_of(h);
    if (h.redir_type != REDIR_NONE && !h.link_target.empty()) e.link_target = h.link_target;
    // A CRC of 0 on an entry with data is read as no CRC present. For an empty entry 0 is the true
    // CRC-32 and is kept.
    if (h.file_crc != 0 || h.unpacked_size == 0) e.crc32 = h.file_crc;
    const bool unix_host = h.host_os == kRarHostUnix;
    if (unix_host) e.unix_mode = h.file_attr;
    e.index = table.size();
    // The 64-bit time is preferred, with the DOS time as fallback. A file_time of 0x58A16000
    // splits into date 0x58A1 and time 0x6000, which is 1 May 2024, 12:00.
    e.modified = h.mtime != 0 ? std::optional<uint64_t>(h.mtime)
                              : dos_datetime_to_filetime(uint16_t(h.file_time >> 16), uint16_t(h.file_time & 0xFFFF));
    if (h.ctime != 0) e.created = h.ctime;
    if (h.atime != 0) e.accessed = h.atime;
    // For Unix hosts file_attr is a mode, kept in unix_mode above, so only the directory attribute
    // is derived here. For other hosts the low 16 bits are taken as attributes.
    e.attributes = unix_host ? ((h.flags & RHDF_DIRECTORY) ? kAttributeDirectory : 0) : (h.file_attr & 0xFFFF);
    e.digest = h.digest;
    e.encrypted = (h.flags & RHDF_ENCRYPTED) != 0;
    e.solid = listing.solid;
    e.kind = kind_of(h);
    table.push_back(std::move(e));
  }
  return table;
}

// ---- the shared state ----

RarState::RarState(std::shared_ptr<RarLibrary> library, std::string path, std::vector<EntryInfo> entries, bool solid,
                   std::optional<Secret> password, uint64_t cache_budget)
    : library_(std::move(library)),
      path_(std::move(path)),
      entries_(std::move(entries)),
      solid_(solid),
      cache_budget_(cache_budget),
      remembered_(std::move(password)) {}

std::optional<Secret> RarState::remembered() const {
  std::lock_guard lock(remembered_lock_);
  return remembered_;
}

// Raises the generation but leaves proven_ alone, so the new password counts as not proven until
// prove is called.
void RarState::remember(std::optional<Secret> password) {
  std::lock_guard lock(remembered_lock_);
  remembered_ = std::move(password);  // the old one wipes itself
  ++generation_;
}

void RarState::prove(std::optional<Secret> password) {
  std::lock_guard lock(remembered_lock_);
  remembered_ = std::move(password);
  // Makes the new generation the proven one in a single step under the lock. From generation 4,
  // prove sets both numbers to 5; a later remember moves generation_ to 6 while proven_ stays 5.
  proven_ = ++generation_;
}

uint64_t RarState::generation() const {
  std::lock_guard lock(remembered_lock_);
  return generation_;
}

// Entries that are not encrypted, and indexes outside the table, do not depend on a password and
// always pass. An encrypted entry passes only for the generation that was proven.
bool RarState::serves(uint64_t generation, uint64_t index) const {
  if (index >= entries_.size() || !entries_[index].encrypted) return true;
  std::lock_guard lock(remembered_lock_);
  return proven_ == generation;
}

// Hands the kept reader over and leaves the slot empty, so two passes can never hold the same
// handle. The reset is needed because a moved-from optional still counts as holding a value.
std::optional<RarState::Kept> RarState::take_kept() {
  std::lock_guard lock(kept_lock_);
  std::optional<Kept> out = std::move(kept_);
  kept_.reset();
  return out;
}

void RarState::put_kept(Kept kept) {
  std::optional<Kept> old;
  {
    std::lock_guard lock(kept_lock_);
    old = std::move(kept_);
    kept_ = std::move(kept);
  }
  // A reader that was there closes outside the lock.
}

// ---- processing ----

Result<uint64_t, ArchiveError> process_rar_entries(RarReader& reader, const RarState& state, uint64_t index,
                                                   EntrySink& sink) {
  RarCallbackState& s = reader.state();
  const auto set_target = [&](RarCallbackState::Target target) {
    s.data_target = target;
    s.sink = target == RarCallbackState::Target::None ? nullptr : &sink;
  };
  // The reader must stand just before the header of entry index. The value returned is the index
  // at which a later pass on the same reader can be numbered.
  for (uint64_t i = index;; ++i) {
    for (;;) {
      auto header = read_rar_header(reader);
      if (!header) return Err(std::move(header).error());
      if (!*header) return i;
      if (((*header)->flags & RHDF_SPLITBEFORE) == 0) break;
      VELK_TRY(process_file(reader, RAR_SKIP));  // a piece continued from the previous volume
    }
    // Entries without data are passed over without asking the sink, so it sees gaps in the
    // indexes.
    const bool has_data = i < state.entries().size() && state.entries()[i].has_data;
    if (!has_data) {
      VELK_TRY(process_file(reader, RAR_SKIP));
      continue;
    }
    const EntryDecision decision = sink.begin_entry(i);
    if (decision == EntryDecision::Deliver) {
      set_target(RarCallbackState::Target::Forward);
      auto result = process_file(reader, RAR_TEST);
      set_target(RarCallbackState::Target::None);
      const bool failed = !result;
      // Read before the result is moved into end_entry, after which it can no longer be examined.
      const bool password_failed = failed && is_password_error(result.error());
      const bool go_on = sink.end_entry(std::move(result));
      // A password failure ends the pass whatever the sink answered and comes back as
      // WrongPassword, even if the library reported a missing password. Other failures go to the
      // sink alone, and the pass ends normally at i + 1.
      if (password_failed) return Err(ArchiveError::wrong_password());
      if (failed || !go_on) return i + 1;
    } else if (decision == EntryDecision::Skip) {
      // Later entries of a solid archive need the data of earlier ones, so a skipped entry is
      // decoded all the same. That can take long, and the CancelProbe target lets the sink stop
      // it.
      if (reader.solid()) {
        set_target(RarCallbackState::Target::CancelProbe);
        auto result = process_file(reader, RAR_TEST);
        set_target(RarCallbackState::Target::None);
        // Asked before the result is looked at, so that a cancel ends the pass quietly instead of
        // returning the error the callback stored for it.
        if (sink.is_cancelled()) return i + 1;
        if (!result) return Err(std::move(result).error());
      } else {
        VELK_TRY(process_file(reader, RAR_SKIP));
      }
    } else {
      return i;
    }
  }
}

Result<void, ArchiveError> rar_decode_block(RarState& state, EntrySink& sink) {
  std::optional<Secret> password = state.remembered();
  // The reader is taken out of the shared slot first; a pass running at the same time finds the
  // slot empty and opens its own.
  std::optional<RarState::Kept> kept = state.take_kept();
  std::unique_ptr<RarReader> reader;
  uint64_t start = 0;
  if (kept && same_password(kept->password, password)) {
    // Resuming saves decoding the entries before next again. If the sink needs something earlier,
    // the reader goes back into the slot and this pass starts at entry 0 with a new one.
    if (sink.may_resume_at(kept->next)) {
      reader = std::move(kept->reader);
      start = kept->next;
    } else {
      state.put_kept(std::move(*kept));
    }
  }
  kept.reset();  // a kept reader of another password closes here
  if (!reader) {
    auto opened = open_rar_reader(state.library_ref(), state.path(), RarOpenMode::Extract, password);
    if (!opened) return Err(std::move(opened).error());
    reader = std::move(*opened);
  }
  auto done = process_rar_entries(*reader, state, start, sink);
  if (!done) return Err(std::move(done).error());
  return {};
}

namespace {

// Skips to the test entry, delivers it and stops after it.
class RarTestSink final : public EntrySink {
 public:
  RarTestSink(uint64_t test, bool collect) : test_(test), collect_(collect) {}

  EntryDecision begin_entry(uint64_t index) override {
    if (index < test_) return EntryDecision::Skip;
    if (index == test_) {
      // Stays false if the archive ends early or the test entry has no data, in which case
      // test_rar_password answers false.
      reached_ = true;
      return EntryDecision::Deliver;
    }
    return EntryDecision::Stop;
  }
  Result<void, IoError> write_data(std::span<const uint8_t> bytes) override {
    if (collect_) bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  bool end_entry(Result<void, ArchiveError> result) override {
    if (!result) {
      error_ = std::move(result).error();
      // Bytes of a failed entry are partial or wrong and must not be offered to the cache.
      bytes_.clear();
      collect_ = false;
    }
    // Ends the pass at test + 1, which leaves the reader placed for the entry that follows.
    return false;
  }
  bool is_cancelled() override { return false; }
  bool may_resume_at(uint64_t) override { return false; }

  bool reached_ = false;
  std::optional<ArchiveError> error_;
  ByteBuffer bytes_;

 private:
  uint64_t test_;
  bool collect_;
};

}  // namespace

// Returns true if the password opens the test entry, false if it does not, and an error when
// something else went wrong. With no test entry there is nothing to try: the password is
// remembered and the answer is true.
Result<bool, ArchiveError> test_rar_password(RarState& state, const Secret& password, const RarCacheOffer& offer) {
  state.remember(password);
  if (!state.test_entry) return true;
  const uint64_t test = *state.test_entry;
  const uint64_t size = test < state.entries().size() ? state.entries()[test].size : 0;
  const uint64_t quarter = state.cache_budget() >> 2;
  // The test entry is collected only if its listed size is at most a quarter of the cache budget;
  // with a budget of 64 MiB, that is 16 MiB. An empty entry or one of unknown index has size 0 and
  // is not collected.
  const bool collect = size != 0 && size <= quarter;

  auto opened = open_rar_reader(state.library_ref(), state.path(), RarOpenMode::Extract, password);
  if (!opened) return Err(std::move(opened).error());
  std::unique_ptr<RarReader> reader = std::move(*opened);
  RarTestSink sink(test, collect);
  auto pass = process_rar_entries(*reader, state, 0, sink);
  // A password failure of the test entry also ends the pass; the entry's own
  // result decides.
  if (!pass && !sink.error_) return Err(std::move(pass).error());
  if (!sink.reached_) return false;
  if (sink.error_) {
    // Data decrypted with a wrong password may show up only as a checksum mismatch, so that counts
    // as a wrong password here too.
    const auto k = sink.error_->kind();
    if (k == ArchiveError::Kind::PasswordRequired || k == ArchiveError::Kind::WrongPassword ||
        k == ArchiveError::Kind::Checksum)
      return false;
    return Err(std::move(*sink.error_));
  }
  // The work done to reach the test entry is kept: rar_decode_block can go on from test + 1 with
  // this reader if the remembered password is still the same.
  state.put_kept(RarState::Kept{std::move(reader), password, test + 1});
  // The size is checked again because the bytes decoded may differ from the size in the listing.
  if (collect && offer && sink.bytes_.size() <= quarter) offer(test, std::move(sink.bytes_));
  return true;
}

}  // namespace velk::archive
