// The RAR library's four calls over libarchive's RAR 1.5-4 and RAR 5
// readers. It behaves as the UnRAR library does towards its caller: volumes
// are followed by name and announced through the callback (a missing one is
// asked for, and the call fails), test-mode processing hands the decoded
// bytes to the callback, and headers carry the library's flags. What
// libarchive does not report (solid, volume and encryption flags of the
// archive, whether a volume is the last) is read from the headers here.
// libarchive cannot decrypt: encrypted headers and data fail with
// kRarNoDecryption, and no password is ever asked for.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/internal/rar_headers.h"
#include "archive/rar_library.h"
#include "archive/sfx.h"
#include "archive/volume.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "native/system_library.h"

namespace velk::archive {
namespace rar_libarchive_detail {

// libarchive is opened on the first RAR read without the UnRAR library:
// loading it and the libraries it needs costs every run's start otherwise.
// clang-format off
#define VELK_LIBARCHIVE_ENTRIES(X) \
  X(archive_entry_atime) X(archive_entry_atime_is_set) X(archive_entry_atime_nsec) X(archive_entry_ctime) \
  X(archive_entry_ctime_is_set) X(archive_entry_ctime_nsec) X(archive_entry_filetype) \
  X(archive_entry_hardlink_utf8) X(archive_entry_is_encrypted) X(archive_entry_mode) X(archive_entry_mtime) \
  X(archive_entry_mtime_is_set) X(archive_entry_mtime_nsec) X(archive_entry_pathname) \
  X(archive_entry_pathname_utf8) X(archive_entry_size) X(archive_entry_size_is_set) X(archive_entry_symlink) \
  X(archive_entry_symlink_utf8) X(archive_errno) X(archive_error_string) X(archive_read_append_callback_data) \
  X(archive_read_data_block) X(archive_read_data_skip) X(archive_read_free) X(archive_read_new) \
  X(archive_read_next_header) X(archive_read_open1) X(archive_read_set_callback_data) \
  X(archive_read_set_close_callback) X(archive_read_set_read_callback) X(archive_read_set_seek_callback) \
  X(archive_read_set_skip_callback) X(archive_read_set_switch_callback) X(archive_read_support_format_rar) \
  X(archive_read_support_format_rar5) X(archive_set_error)
// clang-format on
VELK_SYSTEM_API(LibarchiveApi, native::SystemLibrary::Libarchive, VELK_LIBARCHIVE_ENTRIES)

// Bound by the open before any other call.
const LibarchiveApi& libarchive() { return *LibarchiveApi::get(); }

constexpr size_t kReadBlock = 64 * 1024;
constexpr size_t kDataBlock = 256 * 1024;
constexpr size_t kTail = 64;
// libarchive re-reads around volume ends and seeks; more than this many
// times the archive's size read means it is going round in circles.
constexpr uint64_t kReadBudgetFactor = 64;
constexpr uint64_t kReadBudgetFloor = uint64_t(256) << 20;

struct Volume {
  std::string path;
  os::File file;
  uint64_t size = 0;
  uint64_t pos = 0;
  size_t index = 0;
  struct Handle* owner = nullptr;
};

struct Handle {
  struct archive* ar = nullptr;
  std::vector<std::unique_ptr<Volume>> volumes;
  std::vector<uint8_t> block = std::vector<uint8_t>(kReadBlock);
  std::optional<std::string> missing;  // the volume after the last one, when it should exist and does not
  bool asked_missing = false;
  size_t announced = 0;  // volumes announced through the callback
  UNRARCALLBACK callback = nullptr;
  intptr_t user_data = 0;
  uint32_t flags = 0;
  int version = 0;
  uint64_t read_total = 0;
  uint64_t read_budget = 0;
  bool over_budget = false;
  int sticky = 0;  // a fatal error repeats
  struct archive_entry* entry = nullptr;
  bool entry_encrypted = false;
  bool first_file = true;
  // The file headers as read here, paired in order with libarchive's entries
  // while their sizes agree.
  std::vector<rar_headers::FileHeader> files;
  size_t headers_read = 0;
  bool paired = true;
  bool cut = false;  // a volume ends inside a header or its data
};

constexpr size_t kMaxFileHeaders = 10'000'000;

// A piece of a file continued in this volume: its packed bytes count for the
// file, and the last piece carries the CRC of the whole file.
template <class Header>
void merge_piece(Header& file, uint64_t packed, uint32_t crc, uint32_t flags) {
  file.packed_size = file.packed_size + std::min(packed, UINT64_MAX - file.packed_size);
  if ((flags & RHDF_SPLITAFTER) == 0) {
    file.file_crc = crc;
    file.flags &= ~RHDF_SPLITAFTER;
  }
}

void walk_volumes(Handle& h, uint64_t start) {
  for (const auto& v : h.volumes) {
    const os::File& file = v->file;
    const rar_headers::ReadAt read = [&file](uint64_t at, size_t n) -> std::optional<std::vector<uint8_t>> {
      std::vector<uint8_t> out(n);
      auto got = file.read_at(at, out);
      if (!got) return std::nullopt;
      out.resize(*got);
      return out;
    };
    const uint64_t from = v->index == 0 ? start : 0;
    bool cut = false;
    const auto headers = rar_headers::walk_file_headers(read, from, v->size, h.version, kMaxFileHeaders, &cut);
    h.cut = h.cut || cut;
    for (const auto& f : headers) {
      if ((f.flags & RHDF_SPLITBEFORE) == 0) {
        if (h.files.size() < kMaxFileHeaders) h.files.push_back(f);
      } else if (!h.files.empty()) {
        merge_piece(h.files.back(), f.packed_size, f.file_crc, f.flags);
      }
    }
  }
}

int call(Handle& h, uint32_t msg, intptr_t p1, intptr_t p2) {
  return h.callback ? h.callback(msg, h.user_data, p1, p2) : -1;
}

void announce(Handle& h, size_t index) {
  while (h.announced <= index && h.announced < h.volumes.size()) {
    Volume& v = *h.volumes[h.announced++];
    if (v.index == 0) continue;  // the library was opened with it
    std::u16string wide = utf8_to_utf16(v.path);
    call(h, UCM_CHANGEVOLUMEW, reinterpret_cast<intptr_t>(wide.c_str()), RAR_VOL_NOTIFY);
  }
}

// The library reached the end of the last volume it has: ask for the next
// one, which does not exist, and fail as the UnRAR library does.
bool ask_missing(Handle& h) {
  if (!h.missing || h.volumes.back()->pos < h.volumes.back()->size) return false;
  if (!h.asked_missing) {
    h.asked_missing = true;
    std::u16string wide = utf8_to_utf16(*h.missing);
    call(h, UCM_CHANGEVOLUMEW, reinterpret_cast<intptr_t>(wide.c_str()), RAR_VOL_ASK);
  }
  return true;
}

la_ssize_t read_cb(struct archive* a, void* data, const void** out) {
  Volume& v = *static_cast<Volume*>(data);
  Handle& h = *v.owner;
  announce(h, v.index);
  if (v.pos >= v.size) return 0;
  const size_t want = size_t(std::min<uint64_t>(h.block.size(), v.size - v.pos));
  if (h.read_total + want > h.read_budget) {
    h.over_budget = true;
    libarchive().archive_set_error(a, EIO, "the RAR reader reads in circles");
    return -1;
  }
  auto n = v.file.read_at(v.pos, std::span(h.block.data(), want));
  if (!n) {
    libarchive().archive_set_error(a, EIO, "RAR read error");
    return -1;
  }
  v.pos += *n;
  h.read_total += *n;
  *out = h.block.data();
  return la_ssize_t(*n);
}

la_int64_t skip_cb(struct archive*, void* data, la_int64_t request) {
  Volume& v = *static_cast<Volume*>(data);
  if (request <= 0) return 0;
  const uint64_t step = std::min<uint64_t>(uint64_t(request), v.size - std::min(v.pos, v.size));
  v.pos += step;
  return la_int64_t(step);
}

la_int64_t seek_cb(struct archive*, void* data, la_int64_t offset, int whence) {
  Volume& v = *static_cast<Volume*>(data);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = int64_t(v.pos);
  else if (whence == SEEK_END) base = int64_t(v.size);
  if (offset > 0 && base > INT64_MAX - offset) return ARCHIVE_FATAL;
  const int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  v.pos = uint64_t(target);
  return target;
}

int switch_cb(struct archive*, void*, void* next) {
  if (next) {
    Volume& v = *static_cast<Volume*>(next);
    v.pos = 0;
    announce(*v.owner, v.index);
  }
  return ARCHIVE_OK;
}

int close_cb(struct archive*, void*) { return ARCHIVE_OK; }

std::optional<std::vector<uint8_t>> read_range(const os::File& file, uint64_t at, size_t n) {
  std::vector<uint8_t> out(n);
  auto got = file.read_at(at, out);
  if (!got) return std::nullopt;
  out.resize(*got);
  return out;
}

// Where the archive starts: at 0, or after a self-extracting stub.
std::optional<uint64_t> signature_offset(const std::string& path, std::span<const uint8_t> prefix) {
  if (prefix.size() >= 7 && std::memcmp(prefix.data(), "Rar!\x1A\x07", 6) == 0) return 0;
  if (prefix.size() < 2 || prefix[0] != 'M' || prefix[1] != 'Z') return std::nullopt;
  const std::string one[] = {path};
  auto parts = open_volume_parts(one);
  if (!parts) return std::nullopt;
  const SfxPayload payload = find_sfx_payload(*volume_source(std::move(*parts)), prefix);
  if (payload.kind != SfxKind::Rar) return std::nullopt;
  return payload.offset;
}

bool ends_with_end_header(const Handle& h) {
  const Volume& last = *h.volumes.back();
  auto tail = read_range(last.file, last.size > kTail ? last.size - kTail : 0, kTail);
  return tail && rar_headers::end_header_continues(*tail, h.version).has_value();
}

int code_of_archive_error(Handle& h, int fallback) {
  if (h.over_budget) return ERAR_BAD_ARCHIVE;
  if (libarchive().archive_errno(h.ar) == ENOMEM) return ERAR_NO_MEMORY;
  const char* text = libarchive().archive_error_string(h.ar);
  const std::string_view s = text ? text : "";
  if (s.find("ncrypt") != std::string_view::npos) return kRarNoDecryption;
  return fallback;
}

uint64_t file_time(int64_t seconds, long nanoseconds) {
  constexpr int64_t kEpochDelta = 11644473600;  // 1601 to 1970
  constexpr int64_t kMaxSeconds = INT64_MAX / 10'000'000 - kEpochDelta;
  if (seconds < -kEpochDelta || seconds > kMaxSeconds) return 0;
  const int64_t ticks = (seconds + kEpochDelta) * 10'000'000 + std::clamp<int64_t>(nanoseconds, 0, 999'999'999) / 100;
  return uint64_t(ticks);
}

void split(uint64_t v, uint32_t& low, uint32_t& high) {
  low = uint32_t(v & 0xFFFFFFFFu);
  high = uint32_t(v >> 32);
}

void copy_units(std::u16string_view text, char16_t* out, size_t capacity) {
  if (!out || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// libarchive ends the process when a text conversion fails while errno says
// ENOMEM, whoever left it there (a failed allocation it recovered from, or
// any earlier call). Text that doesn't convert is not fatal here: clear errno
// before every call that may convert, header and data reads included.
template <class Call>
auto clear_errno(Call call) {
  errno = 0;
  return call();
}

std::string entry_text(struct archive_entry* e, const char* (*utf8)(struct archive_entry*),
                       const char* (*raw)(struct archive_entry*)) {
  if (const char* s = clear_errno([&] { return utf8(e); })) return s;
  const char* r = clear_errno([&] { return raw(e); });
  return r ? r : "";
}

class LibarchiveRar final : public RarLibrary {
 public:
  RarHandle RAROpenArchiveEx(RAROpenArchiveDataEx* data) override {
    const os::ThreadUtf8Locale utf8;  // libarchive converts RAR 4 names through it
    data->OpenResult = ERAR_SUCCESS;
    data->Flags = 0;
    data->CmtSize = 0;
    data->CmtState = 0;
    if (!LibarchiveApi::get()) {
      data->OpenResult = kRarNoLibarchive;
      return nullptr;
    }
    std::string path;
    if (data->ArcNameW) path = utf16_to_utf8(data->ArcNameW);
    else if (data->ArcName) path = data->ArcName;

    auto h = std::make_unique<Handle>();
    h->callback = data->Callback;
    h->user_data = data->UserData;
    auto file = os::File::open_read(path);
    if (!file) {
      data->OpenResult = ERAR_EOPEN;
      return nullptr;
    }
    auto prefix = read_range(*file, 0, size_t(64) << 10);
    if (!prefix) {
      data->OpenResult = ERAR_EREAD;
      return nullptr;
    }
    const auto at = signature_offset(path, *prefix);
    std::optional<rar_headers::MainHeader> main;
    if (at) {
      auto head = read_range(*file, *at, 256);
      if (head) main = rar_headers::parse_main_header(*head);
    }
    if (!main) {
      data->OpenResult = ERAR_BAD_ARCHIVE;
      return nullptr;
    }
    if (main->flags & ROADF_ENCHEADERS) {
      data->OpenResult = kRarNoDecryption;
      return nullptr;
    }
    h->flags = main->flags;
    h->version = main->version;

    // The volumes, followed by name while each says another follows.
    auto first = std::make_unique<Volume>();
    first->path = path;
    first->file = std::move(*file);
    if (auto size = first->file.size()) first->size = *size;
    h->volumes.push_back(std::move(first));
    if (main->flags & ROADF_VOLUME) {
      const bool new_numbering = (main->flags & ROADF_NEWNUMBERING) != 0;
      while (h->volumes.size() < 100000) {
        const Volume& last = *h->volumes.back();
        auto tail = read_range(last.file, last.size > kTail ? last.size - kTail : 0, kTail);
        // 1: another volume follows, 0: this is the last, -1: no end header.
        int more = -1;
        if (tail)
          if (const auto says = rar_headers::end_header_continues(*tail, main->version)) more = *says ? 1 : 0;
        if (more == 0) break;
        const std::string next = rar_headers::next_volume_name(last.path, new_numbering);
        auto next_file = os::File::open_read(next);
        if (!os::is_regular_file(next) || !next_file) {
          // Without an end header the set simply ends with the last file.
          if (more == 1) h->missing = next;
          break;
        }
        auto v = std::make_unique<Volume>();
        v->path = next;
        v->file = std::move(*next_file);
        if (auto size = v->file.size()) v->size = *size;
        h->volumes.push_back(std::move(v));
      }
    }
    uint64_t total = 0;
    for (size_t i = 0; i < h->volumes.size(); ++i) {
      h->volumes[i]->index = i;
      h->volumes[i]->owner = h.get();
      total += std::min(h->volumes[i]->size, UINT64_MAX - total);
    }
    const uint64_t scaled = total > UINT64_MAX / kReadBudgetFactor ? UINT64_MAX : total * kReadBudgetFactor;
    h->read_budget = std::max(kReadBudgetFloor, scaled);
    walk_volumes(*h, *at);
    h->announced = 1;

    h->ar = libarchive().archive_read_new();
    if (!h->ar) {
      data->OpenResult = ERAR_NO_MEMORY;
      return nullptr;
    }
    libarchive().archive_read_support_format_rar(h->ar);
    libarchive().archive_read_support_format_rar5(h->ar);
    libarchive().archive_read_set_read_callback(h->ar, read_cb);
    libarchive().archive_read_set_skip_callback(h->ar, skip_cb);
    libarchive().archive_read_set_seek_callback(h->ar, seek_cb);
    libarchive().archive_read_set_switch_callback(h->ar, switch_cb);
    libarchive().archive_read_set_close_callback(h->ar, close_cb);
    libarchive().archive_read_set_callback_data(h->ar, h->volumes[0].get());
    for (size_t i = 1; i < h->volumes.size(); ++i)
      libarchive().archive_read_append_callback_data(h->ar, h->volumes[i].get());
    if (libarchive().archive_read_open1(h->ar) != ARCHIVE_OK) {
      data->OpenResult = code_of_archive_error(*h, ERAR_BAD_ARCHIVE);
      libarchive().archive_read_free(h->ar);
      return nullptr;
    }
    data->Flags = h->flags;
    return h.release();
  }

  int RARReadHeaderEx(RarHandle handle, RARHeaderDataEx* header) override {
    const os::ThreadUtf8Locale utf8;  // libarchive converts RAR 4 names through it
    Handle& h = *static_cast<Handle*>(handle);
    if (h.sticky) return h.sticky;
    h.entry = nullptr;
    struct archive_entry* e = nullptr;
    const int r = clear_errno([&] { return libarchive().archive_read_next_header(h.ar, &e); });
    if (r == ARCHIVE_EOF) {
      if (ask_missing(h)) return h.sticky = ERAR_EOPEN;
      // libarchive ends quietly where a cut archive stops; so does an
      // archive that lists nothing and has no end header.
      if (h.cut || (h.headers_read == 0 && !ends_with_end_header(h))) return h.sticky = ERAR_BAD_ARCHIVE;
      return ERAR_END_ARCHIVE;
    }
    if (r < ARCHIVE_WARN) {
      if (ask_missing(h)) return h.sticky = ERAR_EOPEN;
      return h.sticky = code_of_archive_error(h, ERAR_BAD_ARCHIVE);
    }
    h.entry = e;
    h.entry_encrypted = libarchive().archive_entry_is_encrypted(e) != 0;
    const mode_t type = libarchive().archive_entry_filetype(e);
    const uint64_t size = libarchive().archive_entry_size_is_set(e) && libarchive().archive_entry_size(e) > 0
                              ? uint64_t(libarchive().archive_entry_size(e))
                              : 0;
    const rar_headers::FileHeader* file = nullptr;
    if (h.paired && h.headers_read < h.files.size()) {
      const rar_headers::FileHeader& f = h.files[h.headers_read];
      const bool dir = (f.flags & RHDF_DIRECTORY) != 0;
      // A link's target is its data in the header, not in libarchive's size.
      if ((dir == (type == AE_IFDIR)) && (dir || type == AE_IFLNK || f.unpacked_size == size)) file = &f;
      else h.paired = false;
    }
    ++h.headers_read;
    if (file && (file->flags & RHDF_ENCRYPTED)) h.entry_encrypted = true;

    const std::string name =
        entry_text(e, libarchive().archive_entry_pathname_utf8, libarchive().archive_entry_pathname);
    const std::u16string wide = utf8_to_utf16(name);
    const size_t ansi = std::min(name.size(), size_t(kRarNameUnits - 1));
    std::memcpy(header->FileName, name.data(), ansi);
    header->FileName[ansi] = 0;
    copy_units(wide, header->FileNameW, kRarNameUnits);
    copy_units(wide, header->FileNameEx, header->FileNameExSize);
    const std::string arc = h.volumes.front()->path;
    copy_units(utf8_to_utf16(arc), header->ArcNameW, kRarNameUnits);

    uint32_t flags = 0;
    if (type == AE_IFDIR) flags |= RHDF_DIRECTORY;
    if (h.entry_encrypted) flags |= RHDF_ENCRYPTED;
    if ((h.flags & ROADF_SOLID) && !h.first_file) flags |= RHDF_SOLID;
    if (type != AE_IFDIR) h.first_file = false;
    header->Flags = flags;

    split(size, header->UnpSize, header->UnpSizeHigh);
    if (file) {
      split(file->packed_size, header->PackSize, header->PackSizeHigh);
      header->HostOS = file->host_os;
      header->FileAttr = file->file_attr;
      header->FileCRC = file->file_crc;
      header->FileTime = file->file_time;
      header->UnpVer = file->unp_ver;
      header->Method = file->method;
    } else {
      // Without a header of its own: a Unix host with libarchive's mode.
      header->PackSize = header->PackSizeHigh = 0;
      header->HostOS = kRarHostUnix;
      header->FileAttr = uint32_t(libarchive().archive_entry_mode(e));
      header->FileCRC = 0;
      header->FileTime = 0;
      header->UnpVer = h.version == 5 ? 50 : 29;
      header->Method = 0x33;
    }
    header->HashType = RAR_HASH_NONE;
    if (libarchive().archive_entry_mtime_is_set(e))
      split(file_time(libarchive().archive_entry_mtime(e), libarchive().archive_entry_mtime_nsec(e)), header->MtimeLow,
            header->MtimeHigh);
    if (libarchive().archive_entry_ctime_is_set(e))
      split(file_time(libarchive().archive_entry_ctime(e), libarchive().archive_entry_ctime_nsec(e)), header->CtimeLow,
            header->CtimeHigh);
    if (libarchive().archive_entry_atime_is_set(e))
      split(file_time(libarchive().archive_entry_atime(e), libarchive().archive_entry_atime_nsec(e)), header->AtimeLow,
            header->AtimeHigh);

    header->RedirType = REDIR_NONE;
    if (const char* link = clear_errno([&] { return libarchive().archive_entry_hardlink_utf8(e); }); link && *link) {
      header->RedirType = REDIR_HARDLINK;
      copy_units(utf8_to_utf16(link), header->RedirName, header->RedirNameSize);
    } else if (type == AE_IFLNK) {
      header->RedirType = REDIR_UNIXSYMLINK;
      copy_units(
          utf8_to_utf16(entry_text(e, libarchive().archive_entry_symlink_utf8, libarchive().archive_entry_symlink)),
          header->RedirName, header->RedirNameSize);
    }
    return ERAR_SUCCESS;
  }

  int RARProcessFileW(RarHandle handle, int operation) override {
    const os::ThreadUtf8Locale utf8;  // libarchive converts RAR 4 names through it
    Handle& h = *static_cast<Handle*>(handle);
    if (h.sticky) return h.sticky;
    if (!h.entry) return ERAR_UNKNOWN;
    struct archive_entry* e = h.entry;
    h.entry = nullptr;
    if (operation == RAR_SKIP) {
      if (clear_errno([&] { return libarchive().archive_read_data_skip(h.ar); }) < ARCHIVE_WARN) {
        if (ask_missing(h)) return h.sticky = ERAR_EOPEN;
        return h.sticky = code_of_archive_error(h, ERAR_BAD_DATA);
      }
      return ERAR_SUCCESS;
    }
    if (libarchive().archive_entry_filetype(e) != AE_IFREG) return ERAR_SUCCESS;
    if (h.entry_encrypted) return kRarNoDecryption;
    const bool sized = libarchive().archive_entry_size_is_set(e) != 0;
    const uint64_t declared =
        sized && libarchive().archive_entry_size(e) > 0 ? uint64_t(libarchive().archive_entry_size(e)) : 0;
    uint64_t delivered = 0;
    for (;;) {
      const void* block = nullptr;
      size_t n = 0;
      la_int64_t offset = 0;
      const int r = clear_errno([&] { return libarchive().archive_read_data_block(h.ar, &block, &n, &offset); });
      if (r == ARCHIVE_EOF) break;
      if (r < ARCHIVE_WARN) {
        if (ask_missing(h)) return h.sticky = ERAR_EOPEN;
        return h.sticky = code_of_archive_error(h, ERAR_BAD_DATA);
      }
      // RAR data is never sparse: every block follows the one before.
      if (offset < 0 || uint64_t(offset) != delivered) return h.sticky = ERAR_BAD_DATA;
      delivered += n;
      // The decoder must not produce more than the header declares.
      if (sized && delivered > declared) return h.sticky = ERAR_BAD_DATA;
      for (size_t done = 0; done < n;) {
        const size_t piece = std::min(n - done, kDataBlock);
        const auto* at = static_cast<const uint8_t*>(block) + done;
        if (call(h, UCM_PROCESSDATA, reinterpret_cast<intptr_t>(at), intptr_t(piece)) == -1) return ERAR_UNKNOWN;
        done += piece;
      }
    }
    if (sized && delivered != declared) return h.sticky = ERAR_BAD_DATA;
    return ERAR_SUCCESS;
  }

  int RARCloseArchive(RarHandle handle) override {
    const os::ThreadUtf8Locale utf8;  // libarchive converts RAR 4 names through it
    auto* h = static_cast<Handle*>(handle);
    if (!h) return ERAR_ECLOSE;
    if (h->ar) libarchive().archive_read_free(h->ar);
    delete h;
    return ERAR_SUCCESS;
  }

  bool decrypts() const override { return false; }
  std::string_view name() const override { return "libarchive"; }
};

}  // namespace rar_libarchive_detail

std::shared_ptr<RarLibrary> libarchive_rar_library() {
  static const std::shared_ptr<RarLibrary> library = std::make_shared<rar_libarchive_detail::LibarchiveRar>();
  return library;
}

}  // namespace velk::archive
