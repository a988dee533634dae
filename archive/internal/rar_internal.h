// The RAR reader's pieces below `open_rar_file`: the wrappers of the RAR
// library's calls, the callback and its state, the listing, the state shared
// by an archive's decoding passes, and the password test. Tests drive them
// with a scripted library.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/rar_library.h"
#include "archive/secret.h"
#include "archive/sequential.h"

namespace velk::archive {

// What the callback sees; the library's user data. Owned by its reader.
struct RarCallbackState {
  enum class Target : uint8_t { None, Forward, CancelProbe };

  std::vector<std::string> volumes;   // the opened path first, then each volume the library opened
  std::optional<Secret16> password;   // UTF-16 units and a terminating 0 unit
  std::optional<std::string> missing_volume;
  Target data_target = Target::None;
  EntrySink* sink = nullptr;          // of Forward and CancelProbe
  std::optional<IoError> pending_error;
  bool password_asked = false;
  // The library asks again only when it refused the password: one answer per
  // reader, so that it cannot ask for ever.
  uint32_t password_answers = 0;
};

int rar_callback(uint32_t msg, intptr_t user_data, intptr_t p1, intptr_t p2);

// An open handle of the library with its callback state. Closing it closes
// the handle; the state's password wipes itself.
class RarReader {
 public:
  RarReader(std::shared_ptr<RarLibrary> library, std::string path, std::unique_ptr<RarCallbackState> state,
            RarHandle handle, bool solid);
  ~RarReader();
  RarReader(const RarReader&) = delete;
  RarReader& operator=(const RarReader&) = delete;

  RarLibrary& library() const { return *library_; }
  RarHandle handle() const { return handle_; }
  RarCallbackState& state() const { return *state_; }
  const std::string& path() const { return path_; }
  bool solid() const { return solid_; }
  bool has_password() const { return state_->password.has_value(); }

  // The name buffers handed to the library with each header.
  std::vector<char16_t> name_buffer = std::vector<char16_t>(32768);
  std::vector<char16_t> redir_buffer = std::vector<char16_t>(4096);

 private:
  std::shared_ptr<RarLibrary> library_;
  std::string path_;
  std::unique_ptr<RarCallbackState> state_;
  RarHandle handle_;
  bool solid_;
};

struct RarHeader {
  std::string name;
  std::string link_target;
  uint64_t packed_size = 0;
  uint64_t unpacked_size = 0;
  uint64_t mtime = 0, ctime = 0, atime = 0;  // Windows file times, 0 = absent
  uint32_t flags = 0, host_os = 0, file_crc = 0, file_attr = 0, file_time = 0, unp_ver = 0, method = 0,
           redir_type = 0;
  std::optional<std::array<uint8_t, 32>> digest;
};

struct RarListing {
  std::vector<RarHeader> headers;  // pieces continued from a previous volume left out
  std::vector<std::string> volumes;
  bool solid = false;
};

enum class RarOpenMode : uint8_t { List, Extract };

Result<std::unique_ptr<RarReader>, ArchiveError> open_rar_reader(std::shared_ptr<RarLibrary> library,
                                                                 const std::string& path, RarOpenMode mode,
                                                                 const std::optional<Secret>& password);
// None at the end of the archive.
Result<std::optional<RarHeader>, ArchiveError> read_rar_header(RarReader& reader);
ArchiveError rar_error_from_code(int code, const RarCallbackState& state, bool has_password, const std::string& path);

Result<RarListing, ArchiveError> list_rar_entries(std::shared_ptr<RarLibrary> library, const std::string& path,
                                                  const std::optional<Secret>& password);

// The entry table of a listing.
std::vector<ArchiveEntry> rar_entry_table(const RarListing& listing);

// One per opened archive, shared by its backend and decoding passes.
class RarState {
 public:
  struct EntryInfo {
    bool has_data = false;
    uint64_t size = 0;
    bool encrypted = false;
  };
  struct Kept {
    std::unique_ptr<RarReader> reader;
    std::optional<Secret> password;
    uint64_t next = 0;  // the entry the reader stands before
  };

  RarState(std::shared_ptr<RarLibrary> library, std::string path, std::vector<EntryInfo> entries, bool solid,
           std::optional<Secret> password, uint64_t cache_budget);

  RarLibrary& library() const { return *library_; }
  const std::shared_ptr<RarLibrary>& library_ref() const { return library_; }
  const std::string& path() const { return path_; }
  const std::vector<EntryInfo>& entries() const { return entries_; }
  bool solid() const { return solid_; }
  uint64_t cache_budget() const { return cache_budget_; }

  std::optional<Secret> remembered() const;
  void remember(std::optional<Secret> password);
  // Remembers the password that opened the test entry: passes made from now
  // on may decode encrypted entries.
  void prove(std::optional<Secret> password);
  // Counts the changes of the remembered password. A pass stamped with the
  // count before it copies the password decodes with that version or a later one.
  uint64_t generation() const;
  // Whether a pass stamped `generation` can decode the entry: a plain one
  // always, an encrypted one only with the proven password.
  bool serves(uint64_t generation, uint64_t index) const;
  std::optional<Kept> take_kept();
  void put_kept(Kept kept);

  // The entry a password is proven on, when any entry with data is encrypted.
  std::optional<uint64_t> test_entry;

 private:
  std::shared_ptr<RarLibrary> library_;
  std::string path_;
  std::vector<EntryInfo> entries_;
  bool solid_;
  uint64_t cache_budget_;
  mutable std::mutex remembered_lock_;
  std::optional<Secret> remembered_;
  uint64_t generation_ = 0;
  std::optional<uint64_t> proven_;  // the generation of the proven password
  std::mutex kept_lock_;
  std::optional<Kept> kept_;
};

// Processes entries from `index` (the entry the reader stands before) into
// the sink; the index after the last entry handled.
Result<uint64_t, ArchiveError> process_rar_entries(RarReader& reader, const RarState& state, uint64_t index,
                                                   EntrySink& sink);

// One decoding pass of the whole archive (block 0).
Result<void, ArchiveError> rar_decode_block(RarState& state, EntrySink& sink);

// Where the test entry's bytes go when they are collected.
using RarCacheOffer = std::function<void(uint64_t index, ByteBuffer bytes)>;

// True when the password opens the test entry; the proving reader is kept.
Result<bool, ArchiveError> test_rar_password(RarState& state, const Secret& password, const RarCacheOffer& offer);

// The text of Unsupported for encrypted archives that the library in use
// cannot decrypt.
inline constexpr std::string_view kRarNoDecryptionText =
    "encrypted RAR archives without the UnRAR library (libarchive cannot decrypt)";
// The text of Unsupported when neither the UnRAR library nor libarchive loads.
inline constexpr std::string_view kRarNoLibarchiveText = "RAR archives without the UnRAR library or libarchive";

}  // namespace velk::archive
