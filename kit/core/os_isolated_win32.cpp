// The isolated run on Windows: the program's own executable started again
// with the job's name, in a job object that caps its memory and dies with
// its handle. The child maps the parameters and data from one section and
// the shared memory from another, and answers through a pipe; the parent
// ends it at the deadline.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/os_isolated.h"
#include "kit/core/os_log.h"
#include "kit/core/utf.h"

namespace velk::os {

struct SharedMemoryAccess {
  static HANDLE mapping(const SharedMemory& m) { return reinterpret_cast<HANDLE>(m.mapping_); }
};

namespace {

constexpr char kChildFlag[] = "--velk-isolated-child";

constexpr DWORD kExitDone = 0;
constexpr DWORD kExitOutOfMemory = 86;
constexpr DWORD kExitThrew = 87;
constexpr DWORD kExitWriteFailed = 88;
constexpr DWORD kExitBadStart = 89;
constexpr DWORD kExitTimedOut = 90;

// What a fresh process takes before the job allocates anything: the program,
// its libraries and the C++ runtime. The cap counts from there.
constexpr uint64_t kChildBaseBytes = uint64_t(128) << 20;

// Handles are made inheritable only while one child is created, so no other
// child takes a copy of another's pipe and keeps it open.
std::mutex g_spawn_mutex;

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v == INVALID_HANDLE_VALUE ? nullptr : v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  explicit operator bool() const { return h != nullptr; }
};

IsolatedFailure not_started(const char* what) {
  return IsolatedFailure{IsolatedFailure::Kind::NotStarted, std::string(what) + " failed (" + std::to_string(GetLastError()) + ")"};
}

HANDLE make_section(uint64_t bytes) {
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, DWORD(bytes >> 32), DWORD(bytes),
                            nullptr);
}

bool write_all(HANDLE pipe, const uint8_t* p, size_t n) {
  while (n > 0) {
    DWORD wrote = 0;
    const DWORD piece = DWORD(std::min<size_t>(n, 1u << 20));
    if (!WriteFile(pipe, p, piece, &wrote, nullptr) || wrote == 0) return false;
    p += wrote;
    n -= wrote;
  }
  return true;
}

// Handle values travel as hexadecimal numbers on the child's command line.
std::string hex(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

LONG WINAPI end_on_exception(EXCEPTION_POINTERS* info) {
  // No error report and no debugger: the parent reads the exception code.
  TerminateProcess(GetCurrentProcess(), info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

// The child's arguments after the flag: job, section, params and data
// lengths, shared section and size, answer pipe.
struct ChildArgs {
  std::string job;
  uint64_t input = 0, params_size = 0, data_size = 0, shared = 0, shared_size = 0, pipe = 0;
};

std::optional<ChildArgs> child_args() {
  const WCHAR* line = GetCommandLineW();
  if (!line) return std::nullopt;
  // Only as the parent writes it: the quoted executable, then the flag. A
  // path given to the program comes quoted and never matches.
  const std::string text = utf16_to_utf8(reinterpret_cast<const char16_t*>(line));
  if (text.empty() || text[0] != '"') return std::nullopt;
  const size_t quote = text.find('"', 1);
  const std::string flag = std::string("\" ") + kChildFlag + " ";
  if (quote == std::string::npos || text.compare(quote, flag.size(), flag) != 0) return std::nullopt;
  std::vector<std::string> words;
  size_t i = quote + flag.size();
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  if (words.size() != 7) return std::nullopt;
  ChildArgs a;
  a.job = words[0];
  uint64_t* fields[] = {&a.input, &a.params_size, &a.data_size, &a.shared, &a.shared_size, &a.pipe};
  for (size_t k = 0; k < 6; ++k) {
    char* end = nullptr;
    *fields[k] = std::strtoull(words[k + 1].c_str(), &end, 16);
    if (!end || *end != '\0') return std::nullopt;
  }
  return a;
}

struct AnswerReader {
  HANDLE pipe;
  std::vector<uint8_t> bytes;
};

DWORD WINAPI read_answer(void* arg) {
  auto* r = static_cast<AnswerReader*>(arg);
  uint8_t piece[65536];
  DWORD got = 0;
  while (ReadFile(r->pipe, piece, sizeof piece, &got, nullptr) && got > 0) r->bytes.insert(r->bytes.end(), piece, piece + got);
  return 0;
}

[[noreturn]] void end_child(DWORD code) {
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);
}

// The executable the child runs: this program's own. Under Wine a winelib
// program's module is an ELF file ("name.exe.so", or the script "name.exe"
// beside it), which CreateProcess would start as a Unix binary with no handle
// to wait on; Wine starts it as a Windows process when it is named as a
// program of system32 and a folder on WINEDLLPATH holds its .so (the launch
// scripts make one).
std::mutex g_program_mutex;
std::u16string g_child_program;  // set_isolated_child_program's, or empty

std::optional<std::u16string> child_executable() {
  {
    std::lock_guard lock(g_program_mutex);
    if (!g_child_program.empty()) return g_child_program;
  }
  const std::optional<std::string> path = startable_program_path();
  if (!path) return std::nullopt;
  return utf8_to_utf16(*path);
}

}  // namespace

Result<SharedMemory, OsError> SharedMemory::create(size_t bytes) {
  SharedMemory m;
  if (bytes == 0) return m;
  HANDLE section = make_section(bytes);
  if (!section) return Err(OsError{OsError::Kind::Other, int(GetLastError()), "can't make shared memory"});
  void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
  if (!view) {
    const int code = int(GetLastError());
    CloseHandle(section);
    return Err(OsError{OsError::Kind::Other, code, "can't map shared memory"});
  }
  m.data_ = static_cast<uint8_t*>(view);
  m.size_ = bytes;
  m.mapping_ = reinterpret_cast<uintptr_t>(section);
  return m;
}

void SharedMemory::release() {
  if (data_) UnmapViewOfFile(data_);
  if (mapping_) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
}

bool isolated_memory_capped() { return true; }

Result<std::vector<uint8_t>, IsolatedFailure> run_isolated_job(const IsolatedJob& job, std::span<const uint8_t> params,
                                                              std::span<const uint8_t> data, SharedMemory* shared,
                                                              const IsolatedLimits& limits) {
  if (isolated_jobs_in_process())
    return job.run(IsolatedInput{params, data, shared ? shared->bytes() : std::span<uint8_t>{}});
  // Parameters and data in one section the child maps read-only.
  const uint64_t input_size = std::max<uint64_t>(params.size() + data.size(), 1);
  Handle input(make_section(input_size));
  if (!input) return Err(not_started("CreateFileMapping"));
  {
    void* view = MapViewOfFile(input.h, FILE_MAP_WRITE, 0, 0, size_t(input_size));
    if (!view) return Err(not_started("MapViewOfFile"));
    auto* p = static_cast<uint8_t*>(view);
    if (!params.empty()) std::memcpy(p, params.data(), params.size());
    if (!data.empty()) std::memcpy(p + params.size(), data.data(), data.size());
    UnmapViewOfFile(view);
  }
  HANDLE shared_section = shared ? SharedMemoryAccess::mapping(*shared) : nullptr;
  const uint64_t shared_size = shared_section ? shared->bytes().size() : 0;

  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return Err(not_started("CreatePipe"));
  Handle answer_in(read_end), answer_out(write_end);

  const std::optional<std::u16string> found = child_executable();
  if (!found) return Err(not_started("GetModuleFileName"));
  const std::u16string& exe = *found;

  Handle job_object(CreateJobObjectW(nullptr, nullptr));
  if (!job_object) return Err(not_started("CreateJobObject"));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION li{};
  li.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (limits.memory_bytes != 0) {
    li.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    li.ProcessMemoryLimit = SIZE_T(limits.memory_bytes + kChildBaseBytes);
  }
  if (!SetInformationJobObject(job_object.h, JobObjectExtendedLimitInformation, &li, sizeof li))
    return Err(not_started("SetInformationJobObject"));

  const std::string args = std::string(" ") + kChildFlag + " " + std::string(job.name) + " " +
                           hex(reinterpret_cast<uintptr_t>(input.h)) + " " + hex(params.size()) + " " +
                           hex(data.size()) + " " + hex(reinterpret_cast<uintptr_t>(shared_section)) + " " +
                           hex(shared_size) + " " + hex(reinterpret_cast<uintptr_t>(answer_out.h));
  std::u16string line = u"\"" + exe + u"\"" + utf8_to_utf16(args);

  PROCESS_INFORMATION pi{};
  {
    std::lock_guard lock(g_spawn_mutex);
    HANDLE passed[] = {input.h, shared_section, answer_out.h};
    for (HANDLE h : passed)
      if (h) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    const BOOL started =
        CreateProcessW(reinterpret_cast<const WCHAR*>(exe.c_str()), reinterpret_cast<WCHAR*>(line.data()), nullptr,
                       nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    const DWORD code = GetLastError();
    for (HANDLE h : passed)
      if (h) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!started) {
      SetLastError(code);
      return Err(not_started("CreateProcess"));
    }
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  if (!AssignProcessToJobObject(job_object.h, process.h)) {
    TerminateProcess(process.h, kExitBadStart);
    return Err(not_started("AssignProcessToJobObject"));
  }
  ResumeThread(thread.h);
  answer_out.reset();  // the child holds the only write end: its end is the pipe's

  // The answer is read while the child runs, so a long one never blocks it.
  // A Win32 thread: winelib threads made by the C++ library can't call Win32.
  AnswerReader reading{answer_in.h, {}};
  Handle reader(CreateThread(nullptr, 0, read_answer, &reading, 0, nullptr));
  if (!reader) {
    TerminateProcess(process.h, kExitBadStart);
    return Err(not_started("CreateThread"));
  }
  const bool timed_out = WaitForSingleObject(process.h, limits.deadline_ms) == WAIT_TIMEOUT;
  if (timed_out) {
    TerminateProcess(process.h, kExitTimedOut);
    WaitForSingleObject(process.h, INFINITE);
  }
  WaitForSingleObject(reader.h, INFINITE);
  std::vector<uint8_t>& answer = reading.bytes;
  DWORD status = 0;
  GetExitCodeProcess(process.h, &status);

  if (timed_out)
    return Err(IsolatedFailure{IsolatedFailure::Kind::TimedOut, std::to_string(limits.deadline_ms / 1000) + " s"});
  switch (status) {
    case kExitDone: return answer;
    case kExitOutOfMemory: return Err(IsolatedFailure{IsolatedFailure::Kind::OutOfMemory, "out of memory"});
    case kExitBadStart: return Err(IsolatedFailure{IsolatedFailure::Kind::NotStarted, "the child found no such job"});
    default: {
      char detail[40];
      std::snprintf(detail, sizeof detail, status >= 0xC0000000u ? "exception 0x%08lX" : "exit code %lu",
                    static_cast<unsigned long>(status));
      return Err(IsolatedFailure{IsolatedFailure::Kind::Crashed, detail});
    }
  }
}

void set_isolated_child_program(std::string_view path) {
  std::lock_guard lock(g_program_mutex);
  g_child_program = utf8_to_utf16(path);
}

void serve_isolated_child(std::span<const IsolatedJob> jobs) {
  const std::optional<ChildArgs> args = child_args();
  if (!args) return;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(end_on_exception);

  const IsolatedJob* job = nullptr;
  for (const IsolatedJob& j : jobs)
    if (j.name == args->job) job = &j;
  const HANDLE pipe = reinterpret_cast<HANDLE>(uintptr_t(args->pipe));
  if (!job) end_child(kExitBadStart);

  const uint64_t input_size = args->params_size + args->data_size;
  const uint8_t* in = nullptr;
  if (input_size > 0) {
    in = static_cast<const uint8_t*>(
        MapViewOfFile(reinterpret_cast<HANDLE>(uintptr_t(args->input)), FILE_MAP_READ, 0, 0, size_t(input_size)));
    if (!in) end_child(kExitBadStart);
  }
  uint8_t* out = nullptr;
  if (args->shared_size > 0) {
    out = static_cast<uint8_t*>(MapViewOfFile(reinterpret_cast<HANDLE>(uintptr_t(args->shared)), FILE_MAP_WRITE, 0,
                                              0, size_t(args->shared_size)));
    if (!out) end_child(kExitBadStart);
  }
  const IsolatedInput input{{in, size_t(args->params_size)},
                            {in ? in + args->params_size : nullptr, size_t(args->data_size)},
                            {out, size_t(args->shared_size)}};
  DWORD code = kExitDone;
  try {
    const std::vector<uint8_t> answer = job->run(input);
    if (!write_all(pipe, answer.data(), answer.size())) code = kExitWriteFailed;
  } catch (const std::bad_alloc&) {
    code = kExitOutOfMemory;
  } catch (...) {
    code = kExitThrew;
  }
  if (out) FlushViewOfFile(out, 0);
  end_child(code);
}

}  // namespace velk::os
