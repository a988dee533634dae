// POSIX implementation of the OS seam.
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <stdio.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kit/core/os.h"
#include "kit/core/os_wait.h"
#include "kit/core/os_log.h"

namespace velk::os {
namespace {

// Carries out the portable file, folder, mapping, clock, locale, library and thread calls on Linux
// and POSIX system calls. Where a call returns a Result, the failing errno goes through one helper
// that sorts it into a kind and builds the message, so errno has to be read before a cleanup call
// can change it. Files, mappings, private writers and threads hold a handle or shared state that
// moves or resets to an empty value, which keeps a second release harmless. Whole-file writers
// share one write loop, and a started thread shares its state block with the object that started
// it.
OsError error_from_errno(int code, std::string_view what, std::string_view path) {
  OsError e;
  e.code = code;
  switch (code) {
    // ENOTDIR means that a parent in the path is no folder, so the target can't exist either and
    // both count as not found.
    case ENOENT:
    case ENOTDIR: e.kind = OsError::Kind::NotFound; break;
    case EACCES:
    case EPERM: e.kind = OsError::Kind::AccessDenied; break;
    case EEXIST: e.kind = OsError::Kind::Exists; break;
    case ENOSPC: e.kind = OsError::Kind::NoSpace; break;
    default: e.kind = OsError::Kind::Other; break;
  }
  e.message = std::string(what) + " " + std::string(path) + ": " + std::strerror(code);
  return e;
}

// A string_view need not end in a zero byte, which the system calls require. The copy made inside
// a call expression lives only until that expression ends, so its c_str() must not be kept.
std::string zstr(std::string_view s) { return std::string(s); }

// Writes every byte; 0, or the errno of the failed write.
int write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // One write may take only part of the bytes: if 4 of 10 are taken, the next turn starts at
    // offset 4 with 6 left.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal came before anything was written; the same piece is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

Result<File, OsError> File::open_read(std::string_view path) {
  const int fd = ::open(zstr(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err(error_from_errno(errno, "can't open", path));
  struct stat st {};
  // Opening a folder for reading succeeds on Linux and only the later read fails, so the folder is
  // turned away here with EISDIR.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Err(error_from_errno(EISDIR, "can't open", path));
  }
  return File(fd);
}

// The source gives up its handle, so only one of the two objects closes it.
File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old file is closed before its handle is overwritten, or it would stay open; the
    // self-assignment test above keeps the object from closing the handle it is about to keep.
    if (is_open()) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

File::~File() {
  if (is_open()) ::close(static_cast<int>(handle_));
}

Result<uint64_t, OsError> File::size() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Err(error_from_errno(errno, "can't stat", "file"));
  return static_cast<uint64_t>(st.st_size);
}

// Uses pread, which leaves the file's position alone, so reads at different offsets don't disturb
// each other. A count below out.size() means the file ended: 20 bytes asked at offset 90 of a
// 100-byte file return 10.
Result<size_t, OsError> File::read_at(uint64_t offset, std::span<uint8_t> out) const {
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(static_cast<int>(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err(error_from_errno(errno, "can't read", "file"));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// The descriptor closes when the local file object goes out of scope; the mapping stays valid
// without it.
Result<MappedFile, OsError> MappedFile::open(std::string_view path) {
  auto file = File::open_read(path);
  if (!file) return Err(std::move(file).error());
  auto size = file->size();
  if (!size) return Err(std::move(size).error());
  MappedFile m;
  // mmap refuses a length of zero, so an empty file gives an object with no mapping rather than an
  // error.
  if (*size == 0) return m;
  void* p = ::mmap(nullptr, *size, PROT_READ, MAP_PRIVATE, static_cast<int>(file->handle_), 0);
  if (p == MAP_FAILED) return Err(error_from_errno(errno, "can't map", path));
  m.data_ = static_cast<const uint8_t*>(p);
  m.size_ = *size;
  return m;
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

// Makes a shared writable mapping backed by a file that has no name: the path is unlinked right
// after it is created, so the disk space returns once the mapping is gone, even if the process is
// killed.
Result<ScratchMapping, OsError> ScratchMapping::create(std::string_view path, uint64_t size) {
  const std::string target(path);
  // The size must fit size_t for mmap and the signed off_t for ftruncate; zero can't be mapped.
  if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX) || size > static_cast<uint64_t>(INT64_MAX))
    return Err(error_from_errno(EINVAL, "can't map", target));
  // O_EXCL makes an existing file or link at the path an error, so the unlink below removes only
  // the file created here. The mode lets only the owner open it.
  const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Err(error_from_errno(errno, "can't create", target));
  ::unlink(target.c_str());
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    const int code = errno;
    ::close(fd);
    return Err(error_from_errno(code, "can't size", target));
  }
  void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before close can overwrite errno; it has a meaning only when mmap failed.
  const int code = errno;
  ::close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) return Err(error_from_errno(code, "can't map", target));
  return ScratchMapping(static_cast<uint8_t*>(data), static_cast<size_t>(size), -1);
}

// After success a write through the mapping faults. False when nothing is mapped or the system
// refuses.
bool ScratchMapping::make_read_only() { return data_ && ::mprotect(data_, size_, PROT_READ) == 0; }

// Clearing both fields makes a second call do nothing.
void ScratchMapping::release() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// Counts the blocks open to unprivileged users (f_bavail), not those reserved for root, in units
// of f_frsize.
std::optional<uint64_t> free_disk_bytes(std::string_view folder) {
  struct statvfs st {};
  if (::statvfs(std::string(folder).c_str(), &st) != 0) return std::nullopt;
  const uint64_t blocks = st.f_bavail;
  const uint64_t block_size = st.f_frsize;
  // The division tests for overflow before multiplying: 2^54 blocks of 4096 bytes would be 2^66,
  // so the answer stays at UINT64_MAX.
  if (block_size != 0 && blocks > UINT64_MAX / block_size) return UINT64_MAX;
  return blocks * block_size;
}

Result<void, OsError> append_file(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string target(path);
  // O_APPEND puts each write at the file's current end, even when another process has appended
  // since the open.
  const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Err(error_from_errno(errno, "can't open", target));
  const int code = write_all(fd, bytes);
  // Some file systems report a failed write only at close, so its result counts too; an earlier
  // write error takes precedence.
  if (::close(fd) != 0 && code == 0) return Err(error_from_errno(errno, "can't write", target));
  if (code != 0) return Err(error_from_errno(code, "can't write", target));
  return {};
}

Result<void, OsError> write_file(std::string_view path, std::span<const uint8_t> bytes) {
  const std::string target(path);
  // The old content is gone as soon as this succeeds, so a later failure leaves a partial file;
  // write_file_atomic keeps the old one instead. A link as the last part of the path is refused.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Err(error_from_errno(errno, "can't create", target));
  const int code = write_all(fd, bytes);
  if (::close(fd) != 0 && code == 0) return Err(error_from_errno(errno, "can't write", target));
  if (code != 0) return Err(error_from_errno(code, "can't write", target));
  return {};
}

// The temporary file sits beside the target, hence normally on the same file system, which rename
// requires.
Result<void, OsError> write_file_atomic(std::string_view path, std::span<const uint8_t> bytes) {
  return write_file_atomic(path, std::string(path) + ".tmp", bytes);
}

namespace {
// A device or FIFO keeps its place: the bytes go through it. A FIFO without a
// reader is an error rather than a wait.
Result<void, OsError> write_in_place(const std::string& target, std::span<const uint8_t> bytes) {
  // With O_NONBLOCK, opening a FIFO that has no reader fails with ENXIO at once. Without O_CREAT,
  // a target that vanished since the caller's stat is not replaced by a plain file.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Err(error_from_errno(errno, "can't write", target));
  const int flags = ::fcntl(fd, F_GETFL);
  // Blocking mode comes back before the bytes are written; otherwise a full pipe would answer
  // EAGAIN, which write_all treats as a failure.
  int code = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? errno : 0;
  if (code == 0) code = write_all(fd, bytes);
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) return Err(error_from_errno(code, "can't write", target));
  return {};
}
}  // namespace

// Readers of the path see the old content or the new, not a mixture: the bytes go to tmp_path, are
// flushed with fsync and only then renamed over the target. Flushing first keeps a system crash
// from leaving the new name on unwritten data. Both paths must be on one file system, since rename
// can't cross between two.
Result<void, OsError> write_file_atomic(std::string_view path, std::string_view tmp_path,
                                        std::span<const uint8_t> bytes) {
  const std::string target(path);
  const std::string tmp(tmp_path);
  // Only a regular file (or nothing) is replaced; what a link names counts.
  struct stat st {};
  // A stat that fails, as for a target that doesn't exist yet, also goes on to the temporary file.
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) return Err(error_from_errno(EISDIR, "can't replace the folder", target));
    return write_in_place(target, bytes);
  }
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Err(error_from_errno(errno, "can't create", tmp));
  // The target is still untouched here, so removing the temporary file undoes everything.
  if (const int code = write_all(fd, bytes); code != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Err(error_from_errno(code, "can't write", tmp));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return Err(error_from_errno(code, "can't write", tmp));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(tmp.c_str());
    return Err(error_from_errno(code, "can't replace", target));
  }
  return {};
}

// Makes each missing parent in turn, from the left. For "/a//b" it makes "/a" at the first
// separator, skips the second and makes "/a//b" at the end. The root is never attempted, and an
// empty path succeeds without doing anything.
Result<void, OsError> create_folders(std::string_view path) {
  const std::string full(path);
  for (size_t end = 1; end <= full.size(); ++end) {
    if (end != full.size() && full[end] != '/') continue;
    if (full[end - 1] == '/') continue;  // repeated separators
    const std::string prefix = full.substr(0, end);
    if (::mkdir(prefix.c_str(), 0755) == 0) continue;
    const int code = errno;
    struct stat st {};
    // A folder already there is fine, whether it is older, was just made by another process or is
    // reached through a link, which stat follows.
    if (code == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    // Something other than a folder holds the name; ENOTDIR replaces EEXIST, so the caller gets
    // NotFound rather than Exists.
    return Err(error_from_errno(code == EEXIST ? ENOTDIR : code, "can't create the folder", prefix));
  }
  return {};
}

std::optional<std::string> startable_program_path() { return executable_path(); }

std::optional<std::string> executable_path() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error and adds no zero byte, so a completely filled
  // buffer may hold a shortened path and counts as unknown.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

namespace {
// A stat time as a Windows file time; none before 1601 or past its range.
std::optional<uint64_t> windows_file_time(const timespec& ts) {
  constexpr int64_t kEpoch = 116'444'736'000'000'000;  // 1970 in 100 ns since 1601
  const int64_t seconds = ts.tv_sec;
  // Tested before the multiplication, because signed overflow is undefined. The lowest second let
  // through, -11'644'473'600, is the start of 1601 and gives 0; second 0 gives kEpoch itself.
  if (seconds > (INT64_MAX - kEpoch) / 10'000'000 || seconds < -kEpoch / 10'000'000) return std::nullopt;
  const int64_t t = seconds * 10'000'000 + kEpoch + ts.tv_nsec / 100;
  if (t < 0) return std::nullopt;
  return static_cast<uint64_t>(t);
}
}  // namespace

// None stands both for a path that can't be read and for a time outside the Windows range. A link
// gives the time of the file it names.
std::optional<uint64_t> file_modified_time(std::string_view path) {
  struct stat st {};
  if (::stat(zstr(path).c_str(), &st) != 0) return std::nullopt;
  return windows_file_time(st.st_mtim);
}

Result<PathInfo, OsError> path_info(std::string_view path) {
  struct stat st {};
  if (::stat(zstr(path).c_str(), &st) != 0) return Err(error_from_errno(errno, "can't read", path));
  PathInfo info;
  info.folder = S_ISDIR(st.st_mode);
  info.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  // A time that can't be expressed becomes 0 here, so the size and folder flag still reach the
  // caller.
  info.modified = windows_file_time(st.st_mtim).value_or(0);
  return info;
}

// Follows links, so a dangling link counts as missing; so does a path whose parent folders may not
// be searched.
bool file_exists(std::string_view path) {
  struct stat st {};
  return ::stat(zstr(path).c_str(), &st) == 0;
}

bool is_regular_file(std::string_view path) {
  struct stat st {};
  // lstat looks at the link itself, so a link to a regular file gives false.
  return ::lstat(zstr(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void, OsError> remove_file(std::string_view path) {
  if (::unlink(zstr(path).c_str()) != 0) return Err(error_from_errno(errno, "can't remove", path));
  return {};
}

// An existing file at the new name is replaced silently; rename_file_no_replace is the variant
// that refuses.
Result<void, OsError> rename_file(std::string_view from, std::string_view to) {
  if (::rename(zstr(from).c_str(), zstr(to).c_str()) != 0) return Err(error_from_errno(errno, "can't rename", from));
  return {};
}

Result<void, OsError> rename_file_no_replace(std::string_view from, std::string_view to) {
  const std::string f(from), t(to);
  // The kernel checks and renames in one step, so no file can appear at the new name between a
  // test and the rename.
  if (::renameat2(AT_FDCWD, f.c_str(), AT_FDCWD, t.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    // EEXIST concerns the new name, so the message names that path.
    return Err(error_from_errno(code, "can't rename", code == EEXIST ? to : from));
  }
  return {};
}

// A variable set to nothing gives an empty string, an unset one gives none. The value is copied
// because a later change to the environment may invalidate getenv's pointer.
std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(zstr(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

Result<PrivateFileWriter, OsError> PrivateFileWriter::create(std::string_view path) {
  std::string target(path);
  // Only a file that didn't exist is accepted, readable and writable by its owner alone, so
  // discard can't delete somebody's earlier file.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Err(error_from_errno(errno, "can't create", target));
  return PrivateFileWriter(std::move(target), fd);
}

// Closes and deletes the unfinished file. After a successful close() the handle is empty, so this
// does nothing and the finished file stays.
void PrivateFileWriter::discard() {
  if (handle_ == kNoHandle) return;
  ::close(static_cast<int>(handle_));
  ::unlink(path_.c_str());
  handle_ = kNoHandle;
}

Result<void, OsError> PrivateFileWriter::write(std::span<const uint8_t> bytes) {
  if (handle_ == kNoHandle) return Err(error_from_errno(EBADF, "can't write", path_));
  if (const int code = write_all(static_cast<int>(handle_), bytes); code != 0) {
    // A partly written file is not kept: it is deleted, and later calls to write or close report
    // EBADF.
    discard();
    return Err(error_from_errno(code, "can't write", path_));
  }
  return {};
}

Result<void, OsError> PrivateFileWriter::close() {
  if (handle_ == kNoHandle) return Err(error_from_errno(EBADF, "can't write", path_));
  const int fd = static_cast<int>(handle_);
  // Cleared before the close, because Linux frees the descriptor even when close reports an error;
  // a second close could hit a file opened since under the same number.
  handle_ = kNoHandle;
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(path_.c_str());
    return Err(error_from_errno(code, "can't write", path_));
  }
  return {};
}

// Names come in the order the file system gives them, unsorted and without the folder's path.
Result<std::vector<std::string>, OsError> list_folder(std::string_view path) {
  DIR* dir = ::opendir(zstr(path).c_str());
  if (!dir) return Err(error_from_errno(errno, "can't list", path));
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

Result<std::vector<FolderEntry>, OsError> list_folder_entries(std::string_view path) {
  const std::string folder(path);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return Err(error_from_errno(errno, "can't list", path));
  std::vector<FolderEntry> entries;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry{std::string(name), EntryKind::Other};
    unsigned char type = e->d_type;
    // Some file systems don't fill in the type, so the entry is examined separately; lstat keeps a
    // link a link, as d_type would.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      const std::string full = folder + "/" + entry.name;
      // 0xFF is no type the system uses. It marks an entry that couldn't be examined, for instance
      // one deleted meanwhile, so the listing goes on and shows it as Error.
      if (::lstat(full.c_str(), &st) != 0) type = 0xFF;
      else if (S_ISREG(st.st_mode)) type = DT_REG;
      else if (S_ISDIR(st.st_mode)) type = DT_DIR;
      else if (S_ISLNK(st.st_mode)) type = DT_LNK;
    }
    switch (type) {
      case DT_REG: entry.kind = EntryKind::File; break;
      case DT_DIR: entry.kind = EntryKind::Folder; break;
      case DT_LNK: entry.kind = EntryKind::Link; break;
      case 0xFF: entry.kind = EntryKind::Error; break;
      default: entry.kind = EntryKind::Other; break;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

std::string temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Trailing slashes go, so "/var/tmp//" becomes "/var/tmp", but
  // a lone "/" stays.
  std::string out = dir && *dir ? dir : "/tmp";
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// For measuring intervals: setting the system's clock doesn't move it, and its zero point has no
// calendar meaning.
uint64_t monotonic_ns() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

int64_t unix_time_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Breaks one instant down twice, as local time and as UTC. The _r functions write to the caller's
// structs rather than a static one shared by threads; false means a conversion failed, and the
// structs are then not to be used.
bool calendar_fields(int64_t unix_seconds, std::tm& local, std::tm& utc) {
  const std::time_t t = std::time_t(unix_seconds);
  return ::localtime_r(&t, &local) && ::gmtime_r(&t, &utc);
}

ThreadUtf8Locale::ThreadUtf8Locale() {
  // Made once, at first use, and kept for the life of the process, since any thread may have it in
  // use.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  // uselocale changes the calling thread only. Without a C.UTF-8 locale on the system, the thread
  // keeps the one it has.
  if (utf8) previous_ = ::uselocale(utf8);
}

// Must run on the thread that ran the constructor, as the earlier locale is put back on whichever
// thread calls it.
ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

LocalTime local_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm t{};
  ::localtime_r(&now.tv_sec, &t);
  // tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 become 2025 and 1.
  // Milliseconds are cut, not rounded.
  return LocalTime{uint16_t(t.tm_year + 1900), uint8_t(t.tm_mon + 1), uint8_t(t.tm_mday), uint8_t(t.tm_hour),
                   uint8_t(t.tm_min), uint8_t(t.tm_sec), uint16_t(now.tv_nsec / 1000000)};
}

std::string stack_trace() {
  void* frames[64];
  // At most 64 frames, counting this function's own; deeper callers are left out.
  const int n = ::backtrace(frames, 64);
  char** names = n > 0 ? ::backtrace_symbols(frames, n) : nullptr;
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (!out.empty()) out += '\n';
    out += std::to_string(i) + ": " + (names ? names[i] : "?");
  }
  // backtrace_symbols returns the table and its strings as one allocation, so this single free
  // covers both; a null table is allowed.
  std::free(names);
  return out;
}

uint64_t precise_file_time() {
  constexpr uint64_t kUnixEpoch = 116444736000000000ULL;  // 1970 in 100 ns units since 1601
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // A clock before 1601 does not occur; before 1970 the sum stays below the epoch.
  const int64_t ticks = int64_t(now.tv_sec) * 10000000 + now.tv_nsec / 100;
  // Added as signed numbers, so a time before 1970 subtracts: one second before it gives the epoch
  // less 10,000,000.
  return uint64_t(int64_t(kUnixEpoch) + ticks);
}

uint32_t process_id() { return static_cast<uint32_t>(::getpid()); }

bool process_running(uint32_t pid) {
  // kill reads 0 and negative numbers as process groups; 0 would always seem to be running, and a
  // value above INT32_MAX would turn negative.
  if (pid == 0 || pid > uint32_t(INT32_MAX)) return false;
  // Signal 0 delivers nothing and only checks. EPERM means the process exists but belongs to
  // someone else. One that has ended but wasn't yet waited for still counts.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Process start times here are boot-relative clock ticks, not FILETIMEs.
uint64_t process_creation_time(uint32_t) { return 0; }

// Derives a Windows code page from the locale variables, the first non-empty one deciding.
// "ja_JP.UTF-8" gives language "ja" and so 932; "C" or no locale at all falls through to 1252.
uint32_t ansi_code_page() {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string_view locale;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  const std::string_view lang = locale.substr(0, locale.find_first_of("_.@"));
  // Only an underscore straight after the language introduces a region; the size test keeps the
  // index inside the string.
  const std::string_view region = locale.size() > lang.size() && locale[lang.size()] == '_'
                                      ? locale.substr(lang.size() + 1, 2)
                                      : std::string_view();
  struct Row {
    const char* lang;
    uint32_t code_page;
  };
  static constexpr Row rows[] = {
      {"ja", 932}, {"ko", 949}, {"th", 874}, {"ru", 1251}, {"uk", 1251}, {"be", 1251}, {"bg", 1251},
      {"sr", 1251}, {"mk", 1251}, {"pl", 1250}, {"cs", 1250}, {"sk", 1250}, {"hu", 1250}, {"hr", 1250},
      {"sl", 1250}, {"ro", 1250}, {"el", 1253}, {"tr", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256},
      {"ur", 1256}, {"lt", 1257}, {"lv", 1257}, {"et", 1257}, {"vi", 1258},
  };
  // Chinese needs the region: "zh_CN" and "zh_SG" give 936, while "zh_TW" or a bare "zh" gives
  // 950.
  if (lang == "zh") return region == "CN" || region == "SG" ? 936 : 950;
  for (const Row& row : rows)
    if (lang == row.lang) return row.code_page;
  return 1252;
}

void advise_huge_pages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  // The start rounds up and the end down, so the advice covers only whole pages inside the block.
  // With 4096-byte pages, 0x3000 bytes at 0x1100 become 0x2000 to 0x4000. A block without a whole
  // page is skipped.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  // Only a hint: a refusal changes speed, not behaviour, so the result is ignored.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

void* load_library(std::string_view path) {
  struct stat st {};
  const std::string z = zstr(path);
  if (::stat(z.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // RTLD_NOW resolves every function at load, so a missing one fails here rather than at its first
  // call; RTLD_LOCAL keeps the library's symbols from being used to resolve those of others.
  return ::dlopen(z.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// glibc takes a null handle as a search through the whole program, which could find an unrelated
// symbol of that name; hence the test.
void* library_symbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

// Returns at once when the value already differs from old, so a change made just before the call
// isn't missed. The changing thread must store the new value first and call wake_waiters after.
void wait_while_equal(const std::atomic<uint32_t>& value, uint32_t old) { value.wait(old, std::memory_order_acquire); }

void wake_waiters(std::atomic<uint32_t>& value) { value.notify_all(); }

unsigned processor_count() {
  // The processors this process may run on, which an affinity mask (taskset,
  // a container's CPU set) makes fewer than the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails when the kernel's mask is larger than cpu_set_t; the library's count serves then, with 1
  // when that is unknown too.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int allowed = CPU_COUNT(&set);
    if (allowed > 0) return unsigned(allowed);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

uint64_t physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// Shared by the Thread object and the running thread, each through its own shared_ptr, so the
// block lasts until both have let go.
struct Thread::State {
  std::string name;
  std::function<void()> body;
  std::atomic<bool> finished{false};
  pthread_t handle{};
};

namespace {

void* thread_main(void* raw) {
  // Takes over the heap-allocated pointer that start() passed, so it is freed here; the copy below
  // then keeps the state alive while the body runs.
  std::unique_ptr<std::shared_ptr<Thread::State>> keep(static_cast<std::shared_ptr<Thread::State>*>(raw));
  const std::shared_ptr<Thread::State> state = *keep;
  keep.reset();
  // The system keeps 15 bytes of a name; an empty one clears the name the
  // thread took from its parent.
  (void)::pthread_setname_np(::pthread_self(), state->name.substr(0, 15).c_str());
  state->body();
  // Whatever the body captured is destroyed on this thread before finished turns true, so a caller
  // that sees true knows those objects have been released.
  state->body = nullptr;
  // Pairs with the acquire load in finished(): who reads true also sees everything the body wrote.
  state->finished.store(true, std::memory_order_release);
  return nullptr;
}

}  // namespace

Result<Thread, OsError> Thread::start(std::string_view name, size_t stack_bytes, std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->name = std::string(name);
  state->body = std::move(body);
  pthread_attr_t attr;
  if (const int rc = ::pthread_attr_init(&attr); rc != 0) return Err(error_from_errno(rc, "can't start", name));
  // The system rejects stacks below PTHREAD_STACK_MIN, so smaller requests are raised to it.
  const size_t stack = std::max<size_t>(stack_bytes, PTHREAD_STACK_MIN);
  int rc = ::pthread_attr_setstacksize(&attr, stack);
  auto* arg = new std::shared_ptr<State>(state);
  // The new thread may run before the handle is stored, which is why thread_main asks pthread_self
  // for its own. Pthread calls return their error code instead of setting errno.
  if (rc == 0) rc = ::pthread_create(&state->handle, &attr, thread_main, arg);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread was created to take over the pointer, so it is freed here.
    delete arg;
    return Err(error_from_errno(rc, "can't start thread", name));
  }
  Thread t;
  t.state_ = std::move(state);
  return t;
}

// An object without a thread, including one already joined, counts as finished.
bool Thread::finished() const { return !state_ || state_->finished.load(std::memory_order_acquire); }

void Thread::join() {
  if (!state_) return;
  ::pthread_join(state_->handle, nullptr);
  // Dropping the state makes a second join return at once; joining the same pthread twice is
  // undefined.
  state_.reset();
}

std::string current_thread_name() {
  char name[64] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace velk::os
