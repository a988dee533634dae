// Win32 implementation of the OS seam (the portable libraries' build for
// Windows; under Wine the POSIX one serves, with paths mapped beforehand).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <memory>
#include <string>

#include "kit/core/os.h"
#include "kit/core/os_wait.h"
#include "kit/core/os_log.h"
#include "kit/core/utf.h"
#include "kit/core/win/kernel_compat.h"
#include "kit/core/win/winelib.h"

namespace velk::os {
namespace {

// Backs the portable code's files, mappings, folders, clocks, processes and threads with Win32
// calls. Paths arrive as UTF-8 and go through wide and w to reach a wide-character call; names the
// system reports come back through utf16_to_utf8. Failures surface either as an OsError or as an
// empty optional, null, zero or false. An OsError built by last_error depends on the calling
// thread's last-error code, so it has to be made before another system call can overwrite that
// code. File, MappedFile, ScratchMapping and PrivateFileWriter keep their handle or view as plain
// members, and a Thread shares its State with the thread it runs.
std::u16string wide(std::string_view path) { return utf8_to_utf16(path); }
// The pointer is borrowed from `s`, so the string must outlive the call that uses it; hence the
// named `p` locals in the callers. The cast relies on WCHAR being 16 bits wide, like char16_t.
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

OsError last_error(std::string_view what, std::string_view path) {
  // Read before anything else here, since the conversions and FormatMessageW below may change the
  // thread's last-error code.
  const DWORD code = GetLastError();
  OsError e;
  e.code = static_cast<int>(code);
  // Folds several system codes into the few kinds callers branch on; the exact code stays in
  // e.code. A file that another process holds open without sharing counts as AccessDenied, just
  // like a permission failure.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: e.kind = OsError::Kind::NotFound; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: e.kind = OsError::Kind::AccessDenied; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: e.kind = OsError::Kind::Exists; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: e.kind = OsError::Kind::NoSpace; break;
    default: e.kind = OsError::Kind::Other; break;
  }
  WCHAR buffer[512];
  // IGNORE_INSERTS leaves placeholders such as %1 as they are, because no arguments are passed to
  // fill them. If no text is found n is 0, and the message ends after the path and colon.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                 512, nullptr);
  std::u16string text(reinterpret_cast<const char16_t*>(buffer), n);
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) text.pop_back();
  e.message = std::string(what) + " " + std::string(path) + ": " + utf16_to_utf8(text);
  return e;
}

HANDLE h(intptr_t v) { return reinterpret_cast<HANDLE>(v); }

// Writes every byte, in chunks WriteFile can take.
bool write_all(HANDLE f, std::span<const uint8_t> bytes) {
  // 0x40000000 is 1 GiB, which fits the DWORD count WriteFile takes. A span of 2.5 GiB goes out as
  // 1, 1 and 0.5 GiB if each call writes its whole chunk; after a short write the loop resumes
  // from `done`.
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    // A successful call that wrote nothing also ends the loop, which would otherwise never
    // advance.
    if (!WriteFile(f, bytes.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

Result<File, OsError> File::open_read(std::string_view path) {
  const auto p = wide(path);
  // Sharing read, write and delete lets others keep writing, renaming or deleting the file while
  // it is open here.
  HANDLE f = CreateFileW(w(p), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Err(last_error("can't open", path));
  return File(reinterpret_cast<intptr_t>(f));
}

// The source is left with kNoHandle, so only one of the two objects closes the handle.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the handle and then keep the dead value.
  if (this != &other) {
    if (is_open()) CloseHandle(h(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

File::~File() {
  if (is_open()) CloseHandle(h(handle_));
}

Result<uint64_t, OsError> File::size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h(handle_), &size)) return Err(last_error("can't stat", "file"));
  return static_cast<uint64_t>(size.QuadPart);
}

// Reads from `offset` until `out` is full or the file ends, and returns the bytes read. A count
// below out.size() therefore means the end was reached, not an error; an offset past the end gives
// 0.
Result<size_t, OsError> File::read_at(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    OVERLAPPED ov{};
    const uint64_t at = offset + done;
    // The OVERLAPPED carries the position even though the handle is synchronous, so no separate
    // seek is needed. The 64-bit position is split in two: 0x100000010 becomes Offset 0x10 and
    // OffsetHigh 1.
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(at >> 32);
    const size_t left = out.size() - done;
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(h(handle_), out.data() + done, chunk, &n, &ov)) {
      // With an explicit offset, reading at the end of the file fails with this code instead of
      // succeeding with zero bytes, so both forms end the loop.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return Err(last_error("can't read", "file"));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

// Maps the whole file read-only. The view alone keeps the mapping alive, so the mapping handle is
// closed here and the file handle when `file` goes out of scope; the destructor has only the view
// to undo.
Result<MappedFile, OsError> MappedFile::open(std::string_view path) {
  auto file = File::open_read(path);
  if (!file) return Err(std::move(file).error());
  auto size = file->size();
  if (!size) return Err(std::move(size).error());
  MappedFile m;
  // Windows refuses to map a file of zero length, so an empty file succeeds with a null data_ and
  // size_ 0. Null data is thus not a sign of failure.
  if (*size == 0) return m;
  HANDLE mapping = CreateFileMappingW(h(file->handle_), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return Err(last_error("can't map", path));
  void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  if (!p) return Err(last_error("can't map", path));
  m.data_ = static_cast<const uint8_t*>(p);
  m.size_ = static_cast<size_t>(*size);
  return m;
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  // Clearing data_ is what keeps the source's destructor from unmapping the view that now belongs
  // here.
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) UnmapViewOfFile(data_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

// Creates a new file of `size` bytes and maps it for reading and writing. The result owns both the
// view and the mapping handle, and release gives them back. The system deletes the file once its
// last handle is gone.
Result<ScratchMapping, OsError> ScratchMapping::create(std::string_view path, uint64_t size) {
  // The size has to fit SIZE_T for the view and the signed LONGLONG for the file length; on a
  // 32-bit build the first limit is the tighter one. Zero is refused because an empty file can't
  // be mapped.
  if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX) || size > static_cast<uint64_t>(INT64_MAX)) {
    // Sets the code by hand so that last_error can build this failure like one from the system.
    SetLastError(ERROR_INVALID_PARAMETER);
    return Err(last_error("can't map", path));
  }
  const auto p = wide(path);
  // CREATE_NEW fails if the path exists, so a file already there is never overwritten or marked
  // for deletion. FILE_ATTRIBUTE_TEMPORARY asks the cache to hold back from writing the data to
  // disk where memory allows.
  HANDLE file = CreateFileW(w(p), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Err(last_error("can't create", path));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
    // The error is captured before CloseHandle, which could replace the code; the later failure
    // paths keep the same order.
    OsError e = last_error("can't size", path);
    CloseHandle(file);
    return Err(std::move(e));
  }
  // The maximum size is passed as two halves: 5 GiB, 0x140000000, becomes 1 and 0x40000000.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size >> 32),
                                      static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr);
  if (!mapping) {
    OsError e = last_error("can't map", path);
    CloseHandle(file);
    return Err(std::move(e));
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  // Taken now because the file handle is closed next whether or not the view exists.
  OsError failed = view ? OsError{} : last_error("can't map", path);
  CloseHandle(file);  // the mapping keeps the file
  if (!view) {
    CloseHandle(mapping);
    return Err(std::move(failed));
  }
  return ScratchMapping(static_cast<uint8_t*>(view), static_cast<size_t>(size), reinterpret_cast<intptr_t>(mapping));
}

// Changes the protection of the whole view in place; any later write through it faults. Returns
// false when nothing is mapped.
bool ScratchMapping::make_read_only() {
  DWORD old = 0;
  return data_ && VirtualProtect(data_, size_, PAGE_READONLY, &old) != 0;
}

// Unmaps first, then closes the mapping, and resets each member to its empty value, so a second
// call does nothing.
void ScratchMapping::release() {
  if (data_) UnmapViewOfFile(data_);
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  data_ = nullptr;
  size_ = 0;
  handle_ = -1;
}

std::optional<uint64_t> free_disk_bytes(std::string_view folder) {
  // A folder that is not valid UTF-8 asks about the current directory's volume.
  const std::u16string p = is_valid_utf8(folder) ? wide(folder) : std::u16string();
  ULARGE_INTEGER available{};
  // The first output is the space available to the calling user, which quotas can make smaller
  // than the volume's free total. A null folder means the current directory's volume, so an empty
  // `folder` asks about that too.
  if (!GetDiskFreeSpaceExW(p.empty() ? nullptr : w(p), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

namespace {
// Writes every byte and closes the handle; an error names `path`.
Result<void, OsError> write_and_close(HANDLE f, std::span<const uint8_t> bytes, std::string_view path) {
  if (!write_all(f, bytes)) {
    OsError e = last_error("can't write", path);
    CloseHandle(f);
    return Err(std::move(e));
  }
  CloseHandle(f);
  return {};
}
}  // namespace

Result<void, OsError> append_file(std::string_view path, std::span<const uint8_t> bytes) {
  const auto p = wide(path);
  // With FILE_APPEND_DATA and no general write access, each write lands at the current end of the
  // file, even if another process has appended in between. OPEN_ALWAYS creates the file when it is
  // missing.
  HANDLE f = CreateFileW(w(p), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Err(last_error("can't open", path));
  return write_and_close(f, bytes, path);
}

Result<void, OsError> write_file(std::string_view path, std::span<const uint8_t> bytes) {
  const auto p = wide(path);
  // Existing content is cut off as the file opens, so a write that fails later leaves a partial
  // file; write_file_atomic avoids that. Share mode 0 keeps others from opening it meanwhile.
  HANDLE f = CreateFileW(w(p), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Err(last_error("can't create", path));
  return write_and_close(f, bytes, path);
}

Result<void, OsError> write_file_atomic(std::string_view path, std::span<const uint8_t> bytes) {
  // The temporary name sits beside the target, which normally puts both on one volume, as the
  // rename needs.
  return write_file_atomic(path, std::string(path) + ".tmp", bytes);
}

namespace {
// A device (NUL, CON, a port) or pipe the path names, open for writing in
// place; none for a file, a folder or nothing there.
HANDLE open_device(const std::u16string& target) {
  HANDLE f = CreateFileW(w(target), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Failure becomes null, not INVALID_HANDLE_VALUE, so the caller can test the result directly in
  // an `if`.
  if (f == INVALID_HANDLE_VALUE) return nullptr;
  // An ordinary file opens here too; it is closed untouched, since OPEN_EXISTING does not
  // truncate.
  if (GetFileType(f) == FILE_TYPE_DISK) {
    CloseHandle(f);
    return nullptr;
  }
  return f;
}
}  // namespace

// Writes all bytes to `tmp_path`, flushes them, then renames that file over `path`, so a reader
// opening `path` by name finds the old content or the new, not a half-written mix. Both paths must
// be on one volume: the rename is not allowed to fall back to copying. On failure the temporary
// file is deleted and the target stays as it was.
Result<void, OsError> write_file_atomic(std::string_view path, std::string_view tmp_path,
                                        std::span<const uint8_t> bytes) {
  const auto target = wide(path);
  const auto tmp = wide(tmp_path);
  // Only a file (or nothing) is replaced.
  const DWORD attributes = GetFileAttributesW(w(target));
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
    return Err(last_error("can't replace the folder", path));
  }
  // A device can't be replaced by a rename, so the bytes go straight to it and the temporary file
  // is never made.
  if (HANDLE device = open_device(target)) return write_and_close(device, bytes, path);
  // A leftover temporary file is overwritten. Share mode 0 makes a second writer using the same
  // temporary name fail here while this one is still writing.
  HANDLE f = CreateFileW(w(tmp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Err(last_error("can't create", tmp_path));
  // Flushing before the rename matters: otherwise the new name could reach the disk ahead of the
  // data, and a crash would leave a damaged file under `path`.
  if (!write_all(f, bytes) || !FlushFileBuffers(f)) {
    OsError e = last_error("can't write", tmp_path);
    CloseHandle(f);
    DeleteFileW(w(tmp));
    return Err(std::move(e));
  }
  // Opened without sharing, the file must be closed before it can be renamed.
  CloseHandle(f);
  if (!MoveFileExW(w(tmp), w(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    OsError e = last_error("can't replace", path);
    DeleteFileW(w(tmp));
    return Err(std::move(e));
  }
  return {};
}

// Walks the path left to right and creates each missing folder, parents first. For C:\a\b the
// prefixes tried are C:\a and then C:\a\b; "C:" is passed over because it ends in a colon. Doubled
// or trailing separators add no prefix, and an empty path succeeds without doing anything.
Result<void, OsError> create_folders(std::string_view path) {
  const std::string full(path);
  const auto is_sep = [](char c) { return c == '\\' || c == '/'; };
  // A UNC path's server and share are not folders to create.
  size_t skip = 0;
  if (full.size() >= 2 && is_sep(full[0]) && is_sep(full[1])) skip = 4;
  size_t separators = 0;
  for (size_t end = 1; end <= full.size(); ++end) {
    if (end != full.size() && !is_sep(full[end])) continue;
    if (end < full.size()) ++separators;
    if (is_sep(full[end - 1]) || full[end - 1] == ':' || separators < skip) continue;
    const std::string prefix = full.substr(0, end);
    const auto p = wide(prefix);
    const DWORD attributes = GetFileAttributesW(w(p));
    // Only an existing folder lets the walk go on. A file of that name falls through to
    // CreateDirectoryW, which fails and stops the walk.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (CreateDirectoryW(w(p), nullptr)) continue;
    return Err(last_error("can't create the folder", prefix));
  }
  return {};
}

std::optional<std::string> startable_program_path() {
  const std::optional<std::string> own = executable_path();
  if (!own) return std::nullopt;
  const std::u16string exe = utf8_to_utf16(*own);
  if (!kWinelibBuild) return own;
  const size_t slash = exe.rfind(u'\\');
  if (slash == std::u16string::npos) return own;
  std::u16string name = exe.substr(slash + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, u".so") == 0) name.resize(name.size() - 3);
  WCHAR system[MAX_PATH];
  const UINT len = GetSystemDirectoryW(system, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return own;
  const std::u16string system_dir(reinterpret_cast<const char16_t*>(system), len);
  // A program already directly inside the system directory keeps its own path, including any
  // ".so".
  if (exe.compare(0, slash, system_dir) == 0) return own;
  return utf16_to_utf8(system_dir + u"\\" + name);
}

std::optional<std::string> executable_path() {
  std::u16string buffer(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<WCHAR*>(buffer.data()), DWORD(buffer.size()));
    if (n == 0) return std::nullopt;
    // On truncation the call returns the full buffer size, so only a smaller n proves that the
    // path fitted. The buffer then doubles from 260 (MAX_PATH) up to 33280, past the longest path
    // Windows allows, before giving up.
    if (n < buffer.size()) {
      buffer.resize(n);
      return utf16_to_utf8(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

Result<PathInfo, OsError> path_info(std::string_view path) {
  // Opening the path follows links to what they name.
  const auto p = wide(path);
  // FILE_FLAG_BACKUP_SEMANTICS is required to open a folder at all. Asking only for attributes
  // lets this succeed even while another process holds the file without sharing.
  HANDLE f = CreateFileW(w(p), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Err(last_error("can't read", path));
  BY_HANDLE_FILE_INFORMATION data{};
  const BOOL got = GetFileInformationByHandle(f, &data);
  OsError e;
  if (!got) e = last_error("can't read", path);
  CloseHandle(f);
  if (!got) return Err(std::move(e));
  PathInfo info;
  info.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A folder reports size 0. The shift binds tighter than the |, so the high half is moved up
  // before the low half is joined to it.
  info.size = info.folder ? 0 : uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  info.modified = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  return info;
}

// Gives the time in 100 ns units since 1601, as PathInfo::modified does. No handle is opened, so
// for a symbolic link this is the link's own time, while path_info reports the target's.
std::optional<uint64_t> file_modified_time(std::string_view path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(w(wide(path)), GetFileExInfoStandard, &data)) return std::nullopt;
  return uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
}

bool file_exists(std::string_view path) {
  const auto p = wide(path);
  // Folders count as existing too; is_regular_file is the narrower test.
  return GetFileAttributesW(w(p)) != INVALID_FILE_ATTRIBUTES;
}

bool is_regular_file(std::string_view path) {
  const auto p = wide(path);
  WIN32_FIND_DATAW data;
  // The find call describes the entry itself without following a link, and it supplies the reparse
  // tag that plain attributes lack.
  HANDLE find = FindFirstFileW(w(p), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // A reparse point whose tag has the name-surrogate bit (symbolic links,
  // junctions) stands for another file.
  constexpr DWORD kNameSurrogate = 0x20000000;
  // dwReserved0 holds the tag only when the reparse attribute is set, so that is tested first.
  // Other reparse points, whose tag lacks the bit, still count as regular files.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (data.dwReserved0 & kNameSurrogate)) return false;
  return true;
}

Result<void, OsError> remove_file(std::string_view path) {
  const auto p = wide(path);
  if (!DeleteFileW(w(p))) return Err(last_error("can't remove", path));
  return {};
}

Result<void, OsError> rename_file(std::string_view from, std::string_view to) {
  const auto f = wide(from), t = wide(to);
  // No copying is allowed, so a move to another volume fails instead of turning into a copy and
  // delete.
  if (!MoveFileExW(w(f), w(t), MOVEFILE_REPLACE_EXISTING)) return Err(last_error("can't rename", from));
  return {};
}

Result<void, OsError> rename_file_no_replace(std::string_view from, std::string_view to) {
  const auto f = wide(from), t = wide(to);
  // Without the replace flag an existing `to` makes the call fail, and last_error reports it as
  // Kind::Exists.
  if (!MoveFileExW(w(f), w(t), 0)) return Err(last_error("can't rename", from));
  return {};
}

std::optional<std::string> environment_variable(std::string_view name) {
  const auto n = wide(name);
  // Clears any code left by an earlier call, so that a result of 0 can be told apart as missing or
  // empty.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(w(n), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set but empty
  }
  // `needed` counts the terminating null but `got` does not: for "abc" they are 4 and 3. A `got`
  // of `needed` or more therefore means the value grew and did not fit.
  std::u16string value(needed, u'\0');
  const DWORD got = GetEnvironmentVariableW(w(n), reinterpret_cast<WCHAR*>(value.data()), needed);
  if (got == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  if (got >= needed) return std::nullopt;  // changed between the two calls
  value.resize(got);
  return utf16_to_utf8(value);
}

// Creates a new file whose access list has a single entry, for the user the process runs as. If
// that user can't be determined the list stays empty, which grants access to nobody; the handle
// returned here can still write.
Result<PrivateFileWriter, OsError> PrivateFileWriter::create(std::string_view path) {
  const auto p = wide(path);
  // Owner only, not inherited from the folder.
  SECURITY_DESCRIPTOR sd;
  InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  alignas(ACL) BYTE acl_bytes[256];
  auto* acl = reinterpret_cast<ACL*>(acl_bytes);
  InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION);
  HANDLE token = nullptr;
  alignas(TOKEN_USER) BYTE user_bytes[256];
  DWORD user_size = 0;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    if (GetTokenInformation(token, TokenUser, user_bytes, sizeof user_bytes, &user_size))
      AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, reinterpret_cast<TOKEN_USER*>(user_bytes)->User.Sid);
    CloseHandle(token);
  }
  // TRUE marks the list as present. A missing list would instead give access by default rules, and
  // a null one would let everyone in.
  SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
  SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
  // CREATE_NEW matters for the permissions: opening an existing file would ignore the security
  // descriptor and keep the old access list.
  HANDLE f = CreateFileW(w(p), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (f == INVALID_HANDLE_VALUE) return Err(last_error("can't create", path));
  return PrivateFileWriter(std::string(path), reinterpret_cast<intptr_t>(f));
}

// Abandons the file: closes it and deletes it by name. The order counts, since the handle was
// opened without delete sharing. Does nothing once the writer is closed or already discarded.
void PrivateFileWriter::discard() {
  if (handle_ == kNoHandle) return;
  CloseHandle(h(handle_));
  DeleteFileW(w(wide(path_)));
  handle_ = kNoHandle;
}

Result<void, OsError> PrivateFileWriter::write(std::span<const uint8_t> bytes) {
  if (handle_ == kNoHandle) return Err(OsError{OsError::Kind::Other, 0, "can't write " + path_});
  if (!write_all(h(handle_), bytes)) {
    OsError e = last_error("can't write", path_);
    // A failed write ends the writer: the partial file is removed and later calls to write or
    // close return an error.
    discard();
    return Err(std::move(e));
  }
  return {};
}

Result<void, OsError> PrivateFileWriter::close() {
  if (handle_ == kNoHandle) return Err(OsError{OsError::Kind::Other, 0, "can't write " + path_});
  HANDLE f = h(handle_);
  // Cleared before closing, so the writer is finished whichever way CloseHandle turns out; a later
  // discard then leaves the completed file alone.
  handle_ = kNoHandle;
  if (!CloseHandle(f)) {
    OsError e = last_error("can't write", path_);
    DeleteFileW(w(wide(path_)));
    return Err(std::move(e));
  }
  return {};
}

Result<std::vector<std::string>, OsError> list_folder(std::string_view path) {
  const auto pattern = wide(std::string(path) + "\\*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(w(pattern), &data);
  if (find == INVALID_HANDLE_VALUE) return Err(last_error("can't list", path));
  std::vector<std::string> names;
  do {
    std::string name = utf16_to_utf8(reinterpret_cast<const char16_t*>(data.cFileName));
    // The listing includes the folder itself and its parent under these names; both are dropped.
    // Hidden files and subfolders stay in.
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Works like list_folder but also sorts each entry into file, folder or link from the data the
// search already returns, with no extra call per entry.
Result<std::vector<FolderEntry>, OsError> list_folder_entries(std::string_view path) {
  const auto pattern = wide(std::string(path) + "\\*");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(w(pattern), &data);
  if (find == INVALID_HANDLE_VALUE) return Err(last_error("can't list", path));
  constexpr DWORD kNameSurrogate = 0x20000000;
  std::vector<FolderEntry> entries;
  do {
    std::string name = utf16_to_utf8(reinterpret_cast<const char16_t*>(data.cFileName));
    // In a do-while, `continue` jumps to the condition, so the search still moves on to the next
    // entry.
    if (name == "." || name == "..") continue;
    FolderEntry entry{std::move(name), EntryKind::File};
    // Links are tested before folders, because a junction or a link to a folder carries the
    // directory attribute as well.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && (data.dwReserved0 & kNameSurrogate))
      entry.kind = EntryKind::Link;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      entry.kind = EntryKind::Folder;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

std::string temp_dir() {
  WCHAR buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  std::u16string dir(reinterpret_cast<const char16_t*>(buffer), n);
  while (dir.size() > 3 && (dir.back() == u'\\' || dir.back() == u'/')) dir.pop_back();
  return utf16_to_utf8(dir);
}

uint64_t monotonic_ns() {
  // The counter's frequency is fixed while the system runs, so it is queried once; initialization
  // of the static is thread-safe.
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  const uint64_t f = static_cast<uint64_t>(frequency);
  // Whole seconds and the remainder are converted separately, because ticks * 1000000000 would
  // overflow 64 bits after about half an hour at 10 MHz. With f = 10000000 and ticks = 25000003
  // this gives 2000000000 + 500000300 = 2500000300 ns.
  return ticks / f * 1000000000ull + ticks % f * 1000000000ull / f;
}

bool calendar_fields(int64_t unix_seconds, std::tm& local, std::tm& utc) {
  const std::time_t t = std::time_t(unix_seconds);
#if defined(_MSC_VER) || defined(__MINGW32__)
  // These variants take the result first and return 0 on success, the reverse of the _r functions
  // below. Either conversion failing makes the whole call false, and then neither output should be
  // used.
  return localtime_s(&local, &t) == 0 && gmtime_s(&utc, &t) == 0;
#else
  return localtime_r(&t, &local) && gmtime_r(&t, &utc);  // winelib: the C library is glibc
#endif
}

ThreadUtf8Locale::ThreadUtf8Locale() = default;
ThreadUtf8Locale::~ThreadUtf8Locale() = default;

int64_t unix_time_ms() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns units, so 10000 of them make a millisecond. For t = 116444736000000000
  // the quotient is 11644473600000 and the result 0, the start of 1970. The cast comes before the
  // subtraction so that earlier times turn negative instead of wrapping.
  return static_cast<int64_t>(t / 10000) - 11644473600000LL;  // 1601 to 1970
}

// UTC in 100 ns units since 1601, the same scale as file_modified_time and process_creation_time,
// so the values can be compared directly. It reads the system's high-resolution clock, where
// unix_time_ms takes the coarser tick-updated one.
uint64_t precise_file_time() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

LocalTime local_time() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, uint8_t(t.wMonth), uint8_t(t.wDay), uint8_t(t.wHour), uint8_t(t.wMinute),
                   uint8_t(t.wSecond), t.wMilliseconds};
}

// ntdll's; Wine's headers do not declare it.
extern "C" USHORT WINAPI RtlCaptureStackBackTrace(ULONG skip, ULONG count, PVOID* frames, PULONG hash);

// Gives one line per frame, innermost first, in the form "0: app.exe+0x1a2b", for at most 62
// frames. Offsets are relative to the module's load address, so they stay comparable between runs
// that load it elsewhere.
std::string stack_trace() {
  void* frames[62];
  const USHORT n = RtlCaptureStackBackTrace(0, 62, frames, nullptr);
  std::string out;
  for (USHORT i = 0; i < n; ++i) {
    HMODULE module = nullptr;
    std::string name = "?";
    // Finds the module containing the address without adding a reference, so there is nothing to
    // free afterwards.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(frames[i]), &module) && module) {
      WCHAR path[MAX_PATH];
      const DWORD len = GetModuleFileNameW(module, path, MAX_PATH);
      if (len > 0 && len < MAX_PATH) {
        const std::u16string full(reinterpret_cast<const char16_t*>(path), len);
        const size_t slash = full.find_last_of(u"\\/");
        name = utf16_to_utf8(slash == std::u16string::npos ? full : full.substr(slash + 1));
      }
    }
    // For an address in no module, `module` is null and the name stays "?", so the number printed
    // is the absolute address.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(frames[i]) - reinterpret_cast<uintptr_t>(module);
    char line[64];
    std::snprintf(line, sizeof line, "+0x%llx", static_cast<unsigned long long>(offset));
    if (!out.empty()) out += '\n';
    out += std::to_string(i) + ": " + name + line;
  }
  return out;
}

uint32_t process_id() { return GetCurrentProcessId(); }

bool process_running(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Access denied still proves that a process with this id exists; other failures are taken to
  // mean there is none.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

// Process ids are reused, so an id together with this time tells one process from a later one with
// the same id. 0 means the process could not be opened or queried.
uint64_t process_creation_time(uint32_t pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  return ok ? (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

uint32_t ansi_code_page() { return GetACP(); }

// Large pages need a privilege ordinary users lack.
void advise_huge_pages(void*, size_t) {}

void* load_library(std::string_view path) {
  const auto p = wide(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing file or a folder is turned away before the loader is involved.
  if (!GetFileAttributesExW(w(p), GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return nullptr;
  // Dependencies are searched for only in the library's own folder and in System32, not in the
  // current directory or PATH. The load-folder flag requires `path` to be fully qualified.
  return LoadLibraryExW(w(p), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* library_symbol(void* library, const char* name) {
  // Lets a failed load_library result be passed straight in.
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

#ifdef VELK_WINELIB
// winelib: glibc's C++ library waits on a futex, and a portable std::thread
// is no Wine thread that could call WaitOnAddress.
void wait_while_equal(const std::atomic<uint32_t>& value, uint32_t old) { value.wait(old, std::memory_order_acquire); }

void wake_waiters(std::atomic<uint32_t>& value) { value.notify_all(); }
#else
// WaitOnAddress compares raw memory, so the atomic must be exactly the four bytes of its value,
// with no lock or padding beside them.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// `old` is this call's own copy, so its address can serve as the comparison value for the whole
// wait. The acquire load means that a caller who sees a value stored with release order also sees
// the writes made before that store.
void wait_while_equal(const std::atomic<uint32_t>& value, uint32_t old) {
  // WaitOnAddress compares and sleeps as one step against WakeByAddressAll;
  // it may return spuriously, hence the loop.
  auto* address = const_cast<std::atomic<uint32_t>*>(&value);
  while (value.load(std::memory_order_acquire) == old) WaitOnAddress(address, &old, sizeof old, INFINITE);
}

void wake_waiters(std::atomic<uint32_t>& value) { WakeByAddressAll(&value); }
#endif

unsigned processor_count() {
  // The process's affinity mask when it lies in one processor group (a
  // process spanning groups reports no mask): the processors it may use.
  DWORD_PTR process = 0, system = 0;
  // Each set bit is one processor the process may run on: a mask of 0b1011 gives 3, even on a
  // machine with more.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return unsigned(std::popcount(uint64_t(process)));
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  // The count is at least 1, so callers can divide by it or size a pool with it.
  return n == 0 ? 1 : n;
}

uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  // The call fails unless the structure's size is filled in first. A result of 0 means the amount
  // is unknown.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

// Shared by the Thread object and the running thread through shared_ptr, so it lives until both
// have let go. The starter sets name, body and handle before the thread runs; after that
// `finished` is the member that signals across threads.
struct Thread::State {
  std::u16string name;
  std::function<void()> body;
  std::atomic<bool> finished{false};
  HANDLE handle = nullptr;
};

namespace {

DWORD WINAPI thread_main(void* raw) {
  // Takes ownership of the heap-allocated shared_ptr that start passed through the raw argument,
  // copies it to a local and frees the allocation at once.
  std::unique_ptr<std::shared_ptr<Thread::State>> keep(static_cast<std::shared_ptr<Thread::State>*>(raw));
  const std::shared_ptr<Thread::State> state = *keep;
  keep.reset();
  if (!state->name.empty()) (void)SetThreadDescription(GetCurrentThread(), w(state->name));
  state->body();
  // Destroys the body and its captures on this thread before `finished` is set, so whoever sees
  // finished() return true knows those captures are gone.
  state->body = nullptr;
  state->finished.store(true, std::memory_order_release);
  return 0;
}

}  // namespace

Result<Thread, OsError> Thread::start(std::string_view name, size_t stack_bytes, std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->name = wide(name);
  state->body = std::move(body);
  // CreateThread passes only a raw pointer, so the new thread's reference to the state travels in
  // a heap allocation that thread_main frees.
  auto* arg = new std::shared_ptr<State>(state);
  // Created suspended so that the handle is stored before the body runs.
  state->handle = CreateThread(nullptr, stack_bytes, thread_main, arg,
                               CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!state->handle) {
    // No thread exists to take over the argument, so it is freed here.
    delete arg;
    return Err(last_error("can't start thread", name));
  }
  ResumeThread(state->handle);
  Thread t;
  t.state_ = std::move(state);
  return t;
}

// An empty Thread, such as one already joined, counts as finished. The acquire load pairs with the
// release store in thread_main, making the body's writes visible once this returns true.
bool Thread::finished() const { return !state_ || state_->finished.load(std::memory_order_acquire); }

// Waits for the thread to exit, then closes the handle and drops this side's share of the state. A
// second call returns at once. It is still needed after finished() turns true, because here is
// where the handle is closed.
void Thread::join() {
  if (!state_) return;
  WaitForSingleObject(state_->handle, INFINITE);
  CloseHandle(state_->handle);
  state_.reset();
}

std::string current_thread_name() {
  PWSTR name = nullptr;
  if (FAILED(GetThreadDescription(GetCurrentThread(), &name)) || !name) return {};
  // Copied out before LocalFree, since the system allocated the buffer and the caller has to free
  // it.
  std::u16string text(reinterpret_cast<const char16_t*>(name));
  LocalFree(name);
  return utf16_to_utf8(text);
}

}  // namespace velk::os
