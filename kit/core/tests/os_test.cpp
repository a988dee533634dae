// Runs against the POSIX seam natively and the Win32 seam under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "kit/core/os.h"
#include "kit/core/os_wait.h"
#include "kit/core/utf.h"

namespace velk::os {
namespace os_test {

std::string temp_path(const char* name) {
  const std::string dir = temp_dir();
#ifdef _WIN32
  const char* sep = "\\";
#else
  const char* sep = "/";
#endif
  return dir + sep + "velk-os-test-" + std::to_string(process_id()) + "-" + name;
}

// Under winelib a std::thread is not a Wine thread and cannot call Win32, so
// the Windows build starts its readers with CreateThread.
#ifdef _WIN32
struct Job {
  const std::function<void(int)>* body;
  int index;
};
DWORD WINAPI run_job(void* p) {
  auto* job = static_cast<Job*>(p);
  (*job->body)(job->index);
  return 0;
}
#endif

void run_in_threads(int count, const std::function<void(int)>& body) {
#ifdef _WIN32
  std::vector<Job> jobs(count);
  std::vector<HANDLE> handles;
  for (int i = 0; i < count; ++i) {
    jobs[i] = {&body, i};
    handles.push_back(CreateThread(nullptr, 0, run_job, &jobs[i], 0, nullptr));
  }
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  for (HANDLE h : handles) CloseHandle(h);
#else
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(body, i);
  for (auto& t : threads) t.join();
#endif
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Os, AtomicWriteReplacesAndLeavesNoTemporary) {
  const std::string path = temp_path("atomic");
  ASSERT_TRUE(write_file_atomic(path, bytes_of("first version")).ok());
  ASSERT_TRUE(write_file_atomic(path, bytes_of("second")).ok());
  auto read = read_file(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "second");
  EXPECT_FALSE(file_exists(path + ".tmp"));
  EXPECT_TRUE(remove_file(path).ok());
  EXPECT_FALSE(file_exists(path));
}

TEST(Os, AtomicWriteThroughANamedTemporary) {
  const std::string path = temp_path("named.json");
  const std::string tmp = temp_path("named.tmp");
  ASSERT_TRUE(write_file_atomic(path, tmp, bytes_of("one")).ok());
  ASSERT_TRUE(write_file_atomic(path, tmp, bytes_of("two")).ok());
  auto read = read_file(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "two");
  EXPECT_FALSE(file_exists(tmp));
  EXPECT_TRUE(remove_file(path).ok());
}

void remove_folder(const std::string& path) {
#ifdef _WIN32
  RemoveDirectoryW(reinterpret_cast<const WCHAR*>(utf8_to_utf16(path).c_str()));
#else
  ::rmdir(path.c_str());
#endif
}

TEST(Os, CreateFoldersMakesEveryMissingParent) {
#ifdef _WIN32
  const char* sep = "\\";
#else
  const char* sep = "/";
#endif
  const std::string top = temp_path("folders");
  const std::string deep = top + sep + "a" + sep + "b";
  ASSERT_TRUE(create_folders(deep).ok());
  const auto info = path_info(deep);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->folder);
  EXPECT_TRUE(create_folders(deep).ok()) << "an existing folder is no error";
  EXPECT_TRUE(create_folders(deep + sep).ok());  // already there, with a trailing separator
  const std::string file = deep + sep + "file";
  ASSERT_TRUE(write_file(file, bytes_of("x")).ok());
  EXPECT_FALSE(create_folders(file).ok());
  EXPECT_FALSE(create_folders(file + sep + "below").ok());
  EXPECT_TRUE(remove_file(file).ok());
  remove_folder(deep);
  remove_folder(top + sep + "a");
  remove_folder(top);
}

TEST(Os, AtomicWriteRefusesAFolder) {
  const std::string folder = temp_path("folder-target");
  ASSERT_TRUE(create_folders(folder).ok());
  const auto written = write_file_atomic(folder, bytes_of("not a folder"));
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().message.find("folder"), std::string::npos) << written.error().message;
  const auto info = path_info(folder);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->folder);
  EXPECT_FALSE(file_exists(folder + ".tmp"));
  remove_folder(folder);
}

#ifdef _WIN32
TEST(Os, AtomicWriteGoesThroughTheNulDevice) {
  const std::string folder = temp_path("nul-device");
  ASSERT_TRUE(create_folders(folder).ok());
  ASSERT_TRUE(write_file_atomic(folder + "\\NUL", bytes_of("into nothing")).ok());
  auto entries = list_folder_entries(folder);
  ASSERT_TRUE(entries.ok());
  EXPECT_TRUE(entries->empty()) << "neither a file nor a temporary took the device's name";
  remove_folder(folder);
}
#else
// A fresh folder of the test's own, removed with what it holds.
struct ScratchFolder {
  std::string path = temp_path("special");
  ScratchFolder() { EXPECT_EQ(std::system(("rm -rf '" + path + "' && mkdir -p '" + path + "'").c_str()), 0); }
  ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string operator/(const char* name) const { return path + "/" + name; }
};

mode_t file_type_of(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST(Os, AtomicWriteGoesThroughAFifoAndNeverReplacesIt) {
  ScratchFolder dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No reader: an error at once, not a wait.
  const auto unread = write_file_atomic(fifo, bytes_of("lost"));
  EXPECT_FALSE(unread.ok());
  EXPECT_EQ(file_type_of(fifo), mode_t(S_IFIFO));

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(write_file_atomic(fifo, bytes_of("through")).ok());
  char got[16] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "through");
  ::close(reader);
  EXPECT_EQ(file_type_of(fifo), mode_t(S_IFIFO));
  EXPECT_EQ(file_type_of(fifo + ".tmp"), mode_t(0));
}

TEST(Os, AtomicWriteGoesThroughACharacterDeviceAndALinkToIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  ScratchFolder dir;
  const std::string device = dir / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here";
  const std::string link = dir / "link";
  ASSERT_EQ(::symlink(device.c_str(), link.c_str()), 0);
  for (const std::string& target : {device, link}) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(write_file_atomic(target, bytes_of("into nothing")).ok());
    EXPECT_EQ(file_type_of(device), mode_t(S_IFCHR));
    EXPECT_EQ(file_type_of(link), mode_t(S_IFLNK));
    EXPECT_EQ(file_type_of(target + ".tmp"), mode_t(0));
  }
  struct stat st {};
  ASSERT_EQ(::stat(device.c_str(), &st), 0);
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
}
#endif

TEST(Os, ExecutablePathNamesThisProgram) {
  const auto path = executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(is_regular_file(*path)) << *path;
}

TEST(Os, ProgramFolderIsTheProgramsParent) {
  const auto path = executable_path();
  const auto folder = program_folder();
  ASSERT_TRUE(path && folder);
  ASSERT_FALSE(folder->empty());
  ASSERT_GT(path->size(), folder->size() + 1);
  EXPECT_NE(folder->back(), '/');
  EXPECT_NE(folder->back(), '\\');
  EXPECT_EQ(path->substr(0, folder->size()), *folder);
  const char separator = (*path)[folder->size()];
  EXPECT_TRUE(separator == '/' || separator == '\\');
  EXPECT_EQ(path->find_first_of("/\\", folder->size() + 1), std::string::npos);
}

TEST(Os, PlainWriteTruncates) {
  const std::string path = temp_path("plain");
  ASSERT_TRUE(write_file(path, bytes_of("a longer first text")).ok());
  ASSERT_TRUE(write_file(path, bytes_of("short")).ok());
  auto read = read_file(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "short");
  EXPECT_TRUE(remove_file(path).ok());
  EXPECT_EQ(write_file(temp_path("no-such-folder") + "/file", bytes_of("x")).error().kind, OsError::Kind::NotFound);
}

TEST(Os, RenameReplacesTheTarget) {
  const std::string from = temp_path("rename-from"), to = temp_path("rename-to");
  ASSERT_TRUE(write_file_atomic(from, bytes_of("new")).ok());
  ASSERT_TRUE(write_file_atomic(to, bytes_of("old")).ok());
  ASSERT_TRUE(rename_file(from, to).ok());
  EXPECT_FALSE(file_exists(from));
  auto read = read_file(to);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "new");
  EXPECT_TRUE(remove_file(to).ok());
  const auto missing = rename_file(from, to);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, OsError::Kind::NotFound);
}

TEST(Os, RenameWithoutReplaceRefusesATakenName) {
  const std::string from = temp_path("noreplace-from"), to = temp_path("noreplace-to");
  ASSERT_TRUE(write_file_atomic(from, bytes_of("moved")).ok());
  ASSERT_TRUE(write_file_atomic(to, bytes_of("kept")).ok());
  const auto taken = rename_file_no_replace(from, to);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().kind, OsError::Kind::Exists);
  auto read = read_file(to);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "kept");
  EXPECT_TRUE(file_exists(from));

  EXPECT_TRUE(remove_file(to).ok());
  ASSERT_TRUE(rename_file_no_replace(from, to).ok());
  EXPECT_FALSE(file_exists(from));
  read = read_file(to);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "moved");
  EXPECT_TRUE(remove_file(to).ok());
}

void set_variable(const char* name, const char* value) {
#ifdef _WIN32
  const std::u16string n = utf8_to_utf16(name), v = value ? utf8_to_utf16(value) : std::u16string();
  SetEnvironmentVariableW(reinterpret_cast<const WCHAR*>(n.c_str()),
                          value ? reinterpret_cast<const WCHAR*>(v.c_str()) : nullptr);
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

TEST(Os, EnvironmentVariableSetEmptyAndMissing) {
  const char* name = "VELK_OS_TEST_VARIABLE";
  set_variable(name, "C:\\r\xc3\xa9" "cord");
  EXPECT_EQ(environment_variable(name), std::optional<std::string>("C:\\r\xc3\xa9" "cord"));
  set_variable(name, nullptr);
  EXPECT_EQ(environment_variable(name), std::nullopt);
}

// The canvas's scratch file: zero-filled, written through the view, turned
// read-only, refused where the name is taken, and gone with the mapping.
TEST(Os, ScratchMappingIsZeroFilledAndLeavesWithItsMapping) {
  const auto free = free_disk_bytes(temp_dir());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);

  const std::string path = temp_path("scratch.tmp");
  auto mapping = ScratchMapping::create(path, 1 << 20);
  ASSERT_TRUE(mapping) << mapping.error().message;
  const auto bytes = mapping->bytes();
  ASSERT_EQ(bytes.size(), size_t(1) << 20);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  bytes[12345] = 7;
  EXPECT_TRUE(mapping->make_read_only());
  EXPECT_EQ(mapping->bytes()[12345], 7);
#ifdef _WIN32
  EXPECT_FALSE(ScratchMapping::create(path, 4096));  // deleted on close: the name is taken meanwhile
#endif
  ScratchMapping moved = std::move(mapping).value();
  EXPECT_EQ(moved.bytes()[12345], 7);
  moved = ScratchMapping();
  EXPECT_FALSE(file_exists(path));

  // A file already there is never opened, nor a link followed.
  ASSERT_TRUE(write_file(path, bytes_of("taken")));
  const auto taken = ScratchMapping::create(path, 4096);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind, OsError::Kind::Exists);
  EXPECT_EQ(*read_file(path), std::vector<uint8_t>({'t', 'a', 'k', 'e', 'n'}));
  ASSERT_TRUE(remove_file(path));
  EXPECT_FALSE(ScratchMapping::create(path, 0));
  EXPECT_FALSE(file_exists(path));
}

TEST(Os, PositionedReadsFromSeveralThreads) {
  const std::string path = temp_path("pread");
  std::string content(1 << 16, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  ASSERT_TRUE(write_file_atomic(path, bytes_of(content)).ok());
  auto file = File::open_read(path);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*file->size(), content.size());
  std::vector<int> ok(4, 0);
  run_in_threads(4, [&](int t) {
      std::vector<uint8_t> buf(1000);
      bool good = true;
      for (uint64_t off = static_cast<uint64_t>(t) * 997; off < content.size(); off += 4099) {
        auto n = file->read_at(off, buf);
        const size_t want = std::min<size_t>(buf.size(), content.size() - off);
        good = good && n.ok() && *n == want && std::equal(buf.begin(), buf.begin() + want, content.begin() + off,
                                                          [](uint8_t a, char b) { return a == uint8_t(b); });
      }
      ok[t] = good;
  });
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
  std::vector<uint8_t> tail(10);
  auto n = file->read_at(content.size() - 3, tail);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(*file->read_at(content.size() + 5, tail), 0u);
  auto mapped = MappedFile::open(path);
  ASSERT_TRUE(mapped.ok());
  ASSERT_EQ(mapped->bytes().size(), content.size());
  EXPECT_EQ(mapped->bytes()[12345], uint8_t(content[12345]));
  (void)remove_file(path);
}

TEST(Os, MissingFileIsNotFound) {
  auto r = File::open_read(temp_path("does-not-exist"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, OsError::Kind::NotFound);
  EXPECT_NE(r.error().message.find("does-not-exist"), std::string::npos);
}

TEST(Os, RegularFileIsNeitherFolderNorMissing) {
  const std::string path = temp_path("regular");
  const uint8_t byte = 1;
  ASSERT_TRUE(write_file_atomic(path, {&byte, 1}).ok());
  EXPECT_TRUE(is_regular_file(path));
  EXPECT_FALSE(is_regular_file(temp_dir()));
  EXPECT_FALSE(is_regular_file(temp_path("does-not-exist")));
  (void)remove_file(path);
}

#ifndef _WIN32
TEST(Os, CodePageFollowsTheLocale) {
  const char* saved = std::getenv("LC_ALL");
  const std::string keep = saved ? saved : "";
  const std::pair<const char*, uint32_t> cases[] = {
      {"ko_KR.UTF-8", 949}, {"ja_JP.UTF-8", 932}, {"zh_CN.GB18030", 936}, {"zh_TW.UTF-8", 950},
      {"ru_RU.UTF-8", 1251}, {"de_DE.UTF-8", 1252}, {"C", 1252},
  };
  for (const auto& [locale, code_page] : cases) {
    setenv("LC_ALL", locale, 1);
    EXPECT_EQ(ansi_code_page(), code_page) << locale;
  }
  if (saved) setenv("LC_ALL", keep.c_str(), 1);
  else unsetenv("LC_ALL");
}
#endif

TEST(Os, PrivateFileIsCreatedExclusivelyForTheUserAlone) {
  const std::string path = temp_path("private");
  (void)remove_file(path);
  ASSERT_TRUE(write_private_file(path, bytes_of("secret bytes")).ok());
  auto read = read_file(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "secret bytes");
  // A second creation never truncates or reuses what is there.
  auto again = write_private_file(path, bytes_of("other"));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, OsError::Kind::Exists);
  read = read_file(path);
  EXPECT_EQ(std::string(read->begin(), read->end()), "secret bytes");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nor does it follow a link planted under the name.
  const std::string link = temp_path("private-link");
  (void)remove_file(link);
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  EXPECT_FALSE(write_private_file(link, bytes_of("x")).ok());
  EXPECT_TRUE(remove_file(link).ok());
#endif
  EXPECT_TRUE(remove_file(path).ok());
}

// Written in pieces, the file holds them all once closed; dropped before
// close, it is gone.
TEST(Os, PrivateFileWriterKeepsOnlyWhatItClosed) {
  const std::string path = temp_path("private-pieces");
  (void)remove_file(path);
  {
    auto file = PrivateFileWriter::create(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write(bytes_of("one ")).ok());
    ASSERT_TRUE(file->write(bytes_of("two")).ok());
    EXPECT_FALSE(PrivateFileWriter::create(path).ok());
    ASSERT_TRUE(file->close().ok());
  }
  auto read = read_file(path);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(read->begin(), read->end()), "one two");
  EXPECT_TRUE(remove_file(path).ok());
  {
    auto file = PrivateFileWriter::create(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file->write(bytes_of("half")).ok());
  }
  EXPECT_FALSE(file_exists(path));
}

TEST(Os, FolderListingAndRunningProcesses) {
  const std::string path = temp_path("listed");
  ASSERT_TRUE(write_file_atomic(path, bytes_of("x")).ok());
  auto names = list_folder(temp_dir());
  ASSERT_TRUE(names.ok());
  const std::string name = path.substr(temp_dir().size() + 1);
  EXPECT_NE(std::find(names->begin(), names->end(), name), names->end());
  EXPECT_EQ(std::find(names->begin(), names->end(), std::string("..")), names->end());
  EXPECT_TRUE(remove_file(path).ok());
  EXPECT_FALSE(list_folder(path).ok());

  EXPECT_TRUE(process_running(process_id()));
  EXPECT_FALSE(process_running(0));
}

#ifndef _WIN32
TEST(Os, FolderEntriesHaveKindsAndLinksAreNotFollowed) {
  const std::string dir = temp_path("kinds");
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/sub' && printf abc >'" + dir +
                         "/file' && ln -s sub '" + dir + "/link'")
                            .c_str()),
            0);
  auto entries = list_folder_entries(dir);
  ASSERT_TRUE(entries.ok());
  std::map<std::string, EntryKind> kinds;
  for (const FolderEntry& e : *entries) kinds[e.name] = e.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{
                       {"file", EntryKind::File}, {"sub", EntryKind::Folder}, {"link", EntryKind::Link}}));

  auto file = path_info(dir + "/file");
  ASSERT_TRUE(file.ok());
  EXPECT_FALSE(file->folder);
  EXPECT_EQ(file->size, 3u);
  EXPECT_EQ(file->modified, file_modified_time(dir + "/file"));
  auto link = path_info(dir + "/link");  // followed to the folder
  ASSERT_TRUE(link.ok());
  EXPECT_TRUE(link->folder);
  auto missing = path_info(dir + "/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, OsError::Kind::NotFound);
  EXPECT_FALSE(list_folder_entries(dir + "/file").ok());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
#endif

TEST(Os, MachineFacts) {
  EXPECT_GE(processor_count(), 1u);
  EXPECT_GT(physical_memory(), uint64_t(64) << 20);
  const uint64_t a = monotonic_ns();
  const uint64_t b = monotonic_ns();
  EXPECT_LE(a, b);
  EXPECT_GT(unix_time_ms(), int64_t(1600000000000));  // after 2020
  // The precise clock agrees with the millisecond one, counted from 1601.
  const int64_t before = unix_time_ms();
  const uint64_t precise = precise_file_time();
  const int64_t after = unix_time_ms();
  const int64_t precise_ms = int64_t(precise / 10000) - 11644473600000LL;
  EXPECT_GE(precise_ms, before - 1);
  EXPECT_LE(precise_ms, after + 1);
  EXPECT_FALSE(temp_dir().empty());
}

// Pinned to one processor, the process counts one, whatever the machine has.
TEST(Os, ProcessorCountFollowsTheAffinityMask) {
#ifdef _WIN32
  DWORD_PTR before = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
  if (std::popcount(uint64_t(before)) < 2) GTEST_SKIP() << "one processor only";
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before & (~before + 1)));
  EXPECT_EQ(processor_count(), 1u);
  SetProcessAffinityMask(GetCurrentProcess(), before);
#else
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor only";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(processor_count(), 1u);
  sched_setaffinity(0, sizeof before, &before);
#endif
}

TEST(Os, FileModifiedTimeIsAWindowsFileTime) {
  const std::string path = temp_path("modified");
  ASSERT_TRUE(write_file_atomic(path, bytes_of("x")).ok());
  const auto t = file_modified_time(path);
  ASSERT_TRUE(t.has_value());
  // After 2020-09-13 (Unix 1,600,000,000 s) in 100 ns since 1601.
  EXPECT_GT(*t, uint64_t(1'600'000'000) * 10'000'000 + 116'444'736'000'000'000);
  EXPECT_TRUE(remove_file(path).ok());
  EXPECT_FALSE(file_modified_time(path).has_value());
}

TEST(Os, ThreadRunsNamedAndJoins) {
  std::string seen;
  uint64_t deep = 0;
  auto t = Thread::start("velk-os-test", size_t(2) << 20, [&] {
    seen = current_thread_name();
    // A megabyte on the stack fits the 2 MiB reservation.
    volatile uint8_t big[1 << 20];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    deep = big[0] + big[sizeof big - 1];
  });
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->joinable());
  t->join();
  EXPECT_FALSE(t->joinable());
  EXPECT_TRUE(t->finished());
  EXPECT_EQ(seen, "velk-os-test");
  EXPECT_EQ(deep, 3u);
}

TEST(Os, DroppingAThreadJoinsIt) {
  std::atomic<bool> ran{false};
  {
    auto t = Thread::start("velk-os-drop", 0, [&] { ran = true; });
    ASSERT_TRUE(t.ok());
  }
  EXPECT_TRUE(ran.load());
}

TEST(Os, WaitWhileEqualReturnsAtOnceForAnotherValue) {
  std::atomic<uint32_t> value{7};
  wait_while_equal(value, 6);
  EXPECT_EQ(value.load(), 7u);
}

TEST(Os, EveryWaiterWakesForItsStep) {
  // A producer publishes steps; each worker waits for the step its band
  // needs, the shape of a decoder's row bands. A lost wake-up leaves a worker
  // asleep and the test hung (std::atomic::wait under MinGW does within a
  // few rounds).
  constexpr uint32_t kSteps = 48, kWorkers = 4;
  for (int round = 0; round < 100; ++round) {
    std::atomic<uint32_t> ready{0}, next{0}, seen{0};
    auto work = [&] {
      for (uint32_t step; (step = next.fetch_add(1)) < kSteps;) {
        for (uint32_t r = ready.load(); r <= step; r = ready.load()) wait_while_equal(ready, r);
        seen.fetch_add(1);
      }
    };
    std::vector<std::thread> workers;
    for (uint32_t i = 0; i < kWorkers; ++i) workers.emplace_back(work);
    for (uint32_t step = 1; step <= kSteps; ++step) {
      ready.store(step);
      wake_waiters(ready);
    }
    work();
    for (auto& w : workers) w.join();
    ASSERT_EQ(seen.load(), kSteps);
  }
}

}  // namespace os_test
}  // namespace velk::os
