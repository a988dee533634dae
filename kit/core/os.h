// The small OS seam of the portable libraries: files and positioned reads,
// mapping, atomic saves, the temporary folder, clocks and the machine's size.
// Paths are UTF-8. One implementation per platform (os_posix.cpp, os_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/result.h"

namespace velk::os {

struct OsError {
  enum class Kind : uint8_t { NotFound, AccessDenied, Exists, NoSpace, Other };
  Kind kind = Kind::Other;
  int code = 0;         // errno or GetLastError()
  std::string message;  // the system's text, with the path
};

// A file opened for reading. Reads are positioned, so one File serves
// several threads at once.
class File {
 public:
  static Result<File, OsError> open_read(std::string_view path);
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ != kNoHandle; }
  Result<uint64_t, OsError> size() const;
  // Reads up to out.size() bytes at `offset`; fewer only at the end of the file.
  Result<size_t, OsError> read_at(uint64_t offset, std::span<uint8_t> out) const;

 private:
  friend class MappedFile;
  static constexpr intptr_t kNoHandle = -1;
  explicit File(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kNoHandle;
};

// A whole file mapped read-only.
class MappedFile {
 public:
  static Result<MappedFile, OsError> open(std::string_view path);
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A new file mapped read-write that nothing else can open and that leaves
// the disk with its mapping: created exclusively (never through a link),
// readable and writable by the user alone, sized zero-filled. On POSIX the
// name is unlinked at once; on Windows the file is temporary and deleted on
// close, so its name stays taken while the mapping lives.
class ScratchMapping {
 public:
  // A failure leaves nothing on the disk.
  static Result<ScratchMapping, OsError> create(std::string_view path, uint64_t size);
  ScratchMapping() = default;
  ScratchMapping(ScratchMapping&& other) noexcept;
  ScratchMapping& operator=(ScratchMapping&& other) noexcept;
  ScratchMapping(const ScratchMapping&) = delete;
  ScratchMapping& operator=(const ScratchMapping&) = delete;
  ~ScratchMapping();

  std::span<uint8_t> bytes() const { return {data_, size_}; }
  // Turns the view read-only; false when the system refuses.
  bool make_read_only();

 private:
  ScratchMapping(uint8_t* data, size_t size, intptr_t handle) : data_(data), size_(size), handle_(handle) {}
  void release();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  intptr_t handle_ = -1;  // what keeps the file (the Win32 mapping object)
};

// Bytes free to this process on the volume of `folder`; none when the system
// cannot tell.
std::optional<uint64_t> free_disk_bytes(std::string_view folder);

// A thread started with a name and a stack reservation, joined by its owner
// (dropping a joinable Thread joins it). Starting fails with an error instead
// of ending the process when the system has no thread to give.
class Thread {
 public:
  struct State;  // the implementation's

  static Result<Thread, OsError> start(std::string_view name, size_t stack_bytes, std::function<void()> body);
  Thread() = default;
  Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}
  // Joins the thread this one held first.
  Thread& operator=(Thread&& other) noexcept {
    if (this != &other) {
      join();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { join(); }

  bool joinable() const { return state_ != nullptr; }
  // Whether the body has returned (the thread may still be ending).
  bool finished() const;
  void join();

 private:
  std::shared_ptr<State> state_;
};

// The calling thread's name as the system shows it (empty when unknown).
std::string current_thread_name();

Result<std::vector<uint8_t>, OsError> read_file(std::string_view path);

// Creates or truncates `path` and writes `bytes`, without flushing to disk:
// for files whose loss in a crash costs nothing (diagnostics).
Result<void, OsError> write_file(std::string_view path, std::span<const uint8_t> bytes);

// Writes `bytes` to a ".tmp" sibling, flushes it and then replaces `path`, so
// a failure never leaves a half-written file in its place. Only a regular
// file is replaced: a device, FIFO or pipe that `path` names is written in
// place (a FIFO without a reader fails at once), a folder is refused.
Result<void, OsError> write_file_atomic(std::string_view path, std::span<const uint8_t> bytes);
// The same with the temporary file named by the caller; it must lie in the
// folder of `path` (on Windows the move is MoveFileExW with
// MOVEFILE_REPLACE_EXISTING).
Result<void, OsError> write_file_atomic(std::string_view path, std::string_view tmp_path,
                                        std::span<const uint8_t> bytes);

// Creates the folder with any missing parents; a folder already there is
// success, anything else in its place an error.
Result<void, OsError> create_folders(std::string_view path);

// The running program's file as a full path (GetModuleFileNameW on Windows);
// none when the system cannot tell.
std::optional<std::string> executable_path();

// The folder holding the running program's file, without a trailing
// separator; none when the system cannot tell or the path has no parent.
std::optional<std::string> program_folder();

// The last-write time of a file as a Windows file time (100 ns since
// 1601-01-01 UTC); none when it cannot be read.
std::optional<uint64_t> file_modified_time(std::string_view path);

bool file_exists(std::string_view path);
// True when the path names a regular file itself: not a directory, not a
// symbolic link (on Windows a name-surrogate reparse point). Errors count as no.
bool is_regular_file(std::string_view path);
Result<void, OsError> remove_file(std::string_view path);
// Moves a file to `to` in the same folder, replacing a file of that name.
Result<void, OsError> rename_file(std::string_view from, std::string_view to);
// Moves a file to `to` on the same volume only when nothing is there: a file
// or folder of that name makes it fail with Exists and moves nothing.
Result<void, OsError> rename_file_no_replace(std::string_view from, std::string_view to);

// Creates `path` exclusively (anything already there, a link included, makes
// it fail with Exists), readable and writable by the user alone, and writes
// `bytes` to it. A failure leaves no file behind.
Result<void, OsError> write_private_file(std::string_view path, std::span<const uint8_t> bytes);

// A file created as write_private_file creates it, written piece by piece.
// One that is dropped before close() succeeded, or whose write failed, is
// removed.
class PrivateFileWriter {
 public:
  static Result<PrivateFileWriter, OsError> create(std::string_view path);
  PrivateFileWriter() = default;
  PrivateFileWriter(PrivateFileWriter&& other) noexcept;
  PrivateFileWriter& operator=(PrivateFileWriter&& other) noexcept;
  PrivateFileWriter(const PrivateFileWriter&) = delete;
  PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;
  ~PrivateFileWriter();

  Result<void, OsError> write(std::span<const uint8_t> bytes);
  Result<void, OsError> close();

 private:
  PrivateFileWriter(std::string path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void discard();
  static constexpr intptr_t kNoHandle = -1;
  std::string path_;
  intptr_t handle_ = kNoHandle;
};

// The names of a folder's entries, without "." and "..".
Result<std::vector<std::string>, OsError> list_folder(std::string_view path);

// Deletes the files of `folder` named `prefix`, a process id in decimal and
// "-" (temporary files a process keeps while it runs) whose process is no
// longer running; those of this process are kept. Failures are skipped.
void remove_stale_process_files(std::string_view folder, std::string_view prefix);

// An environment variable of the process as UTF-8; none when it is not set.
std::optional<std::string> environment_variable(std::string_view name);
// What a folder entry is, as the listing record tells it (links are not
// followed). `Link` is a symbolic link or, on Windows, a reparse point whose
// tag is a name surrogate (junctions included); `Error` an entry whose record
// could not be read.
enum class EntryKind : uint8_t { File, Folder, Link, Other, Error };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Other;
};

// The folder's entries with their kinds, in the order the system lists them.
Result<std::vector<FolderEntry>, OsError> list_folder_entries(std::string_view path);

// What a path names, links followed.
struct PathInfo {
  bool folder = false;
  uint64_t size = 0;
  uint64_t modified = 0;  // Windows file time
};
Result<PathInfo, OsError> path_info(std::string_view path);

// The user's temporary folder, without a trailing separator.
std::string temp_dir();

// Clocks: monotonic nanoseconds for intervals, Unix milliseconds for stamps.
uint64_t monotonic_ns();
int64_t unix_time_ms();
// The calendar fields of a Unix time in the local time zone and in UTC, by
// the C library's rules; false when it refuses the time.
bool calendar_fields(int64_t unix_seconds, std::tm& local, std::tm& utc);

// While it lives, the calling thread's C library converts multibyte text as
// UTF-8 (POSIX: C.UTF-8 as the thread's locale). On Windows it changes
// nothing: the libraries convert names through wide text there.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale();
  ~ThreadUtf8Locale();
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  void* previous_ = nullptr;
};

// The system time at its finest resolution, in 100 ns units since 1601-01-01
// UTC (GetSystemTimePreciseAsFileTime on Windows).
uint64_t precise_file_time();

uint32_t process_id();
// Whether a process with this id is running (unknown counts as running).
bool process_running(uint32_t pid);
// The creation time of the process with this id (a FILETIME count), 0 when
// unknown: with the id, it names one run of a process.
uint64_t process_creation_time(uint32_t pid);
// The system's ANSI code page (GetACP on Windows; elsewhere the one Windows
// would pick for the locale in LC_ALL, LC_CTYPE or LANG, 1252 by default).
uint32_t ansi_code_page();
// Asks the system to back the pages of [data, data + bytes) with large
// pages where it offers them without a privilege (Linux's transparent huge
// pages), before they are first touched: far fewer page faults for a large
// picture. Does nothing elsewhere, and on failure.
void advise_huge_pages(void* data, size_t bytes);

// A shared library loaded by its full path, its own dependencies resolved
// from its folder and the system's only (LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32; dlopen
// elsewhere). Null when the path is not an existing file (a folder is not)
// or it fails to load. Loaded libraries stay for the life of the process.
void* load_library(std::string_view path);
// An exported function of a loaded library; null when it has none.
void* library_symbol(void* library, const char* name);

// Logical processors available to this process (at least 1).
unsigned processor_count();
// Installed physical memory in bytes (0 when unknown).
uint64_t physical_memory();

}  // namespace velk::os
