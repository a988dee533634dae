// The book layer's system pieces under Wine: the folder watcher's burst
// and stop, a restore from the prefix's Recycle Bin, and the page-turn
// sound as winmm's RIFF reader sees it.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>

#include <string>
#include <vector>

#include "app/core/loading/page_sound.h"
#include "app/core/loading/recycle_restore.h"
#include "app/core/win/folder_watch_win32.h"
#include "app/core/win/recycle_bin_win32.h"
#include "app/core/win/system_paths_win32.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace book_edit_win32_test {

// The pointer belongs to the string: a temporary may be passed straight into a call, but the
// result must not be kept past that statement.
const WCHAR* w(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

bool write_win32_file(const std::u16string& path, std::string_view bytes) {
  HANDLE file = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too, and the handle is closed on either path. The file is
  // opened without sharing, so it has to be closed before anything else can open it.
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

// The times (ms) at which the window got the folder message within `ms`.
std::vector<uint64_t> pump_folder_messages(HWND window, DWORD ms) {
  std::vector<uint64_t> times;
  const uint64_t end = GetTickCount64() + ms;
  // Runs for the whole time instead of stopping at the first message, so that a second one would
  // be counted. Other messages of the window are taken out and dropped without being dispatched.
  while (GetTickCount64() < end) {
    MSG msg;
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE))
      if (msg.message == kMsgFolderChanged) times.push_back(GetTickCount64());
    // Sleeps until a message comes or 10 ms pass, which keeps the noted times close to the real
    // arrival and lets the loop end on time.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return times;
}

TEST(FolderWatchWin32, ABurstGivesOneMessageAfterTheLastChangeAndNoneAfterStop) {
  // A message-only window is never shown, yet it has a queue that the watcher can post to.
  HWND window = CreateWindowExW(0, L"STATIC", L"watch", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  const std::string folder = os::temp_dir() + "/velk-watch-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(os::create_folders(folder));
  const std::u16string windows_folder = windows_path_of(folder);

  Win32FolderWatcher watcher(window);
  auto watch = watcher.start(folder);
  ASSERT_TRUE(watch);
  Sleep(100);

  // 20 files back to back: one message, not before the quiet time after
  // the last. (The burst's order of waits is checked on a script below.)
  uint64_t last_write = 0;
  // Nothing is pumped while the files are written, so a message posted too early waits in the
  // queue and is still counted below.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(write_win32_file(windows_folder + u"\\" + utf8_to_utf16(std::to_string(i) + ".png"), "page"));
    last_write = GetTickCount64();
  }
  const auto times = pump_folder_messages(window, 5000);
  ASSERT_EQ(times.size(), 1u);
  // The time is taken when the message is pulled from the queue. One posted during the burst would
  // be pulled at once, giving a difference near 0 and failing here. The 50 ms of slack cover the
  // coarse steps of GetTickCount64, usually 10 to 16 ms.
  EXPECT_GE(times[0] - last_write, kFolderQuietMs - 50);

  // Dropping the watch is what stops it; the watcher itself lives on and is asked for another
  // folder below.
  watch.reset();
  ASSERT_TRUE(write_win32_file(windows_folder + u"\\late.png", "page"));
  EXPECT_TRUE(pump_folder_messages(window, 1000).empty());

  EXPECT_FALSE(watcher.start(folder + "/missing")) << "a missing folder gives no watch";
  DestroyWindow(window);
}

// A scripted system: each wait answers the next entry and notes its timeout.
struct ScriptedWaits {
  std::vector<DWORD> answers;
  size_t next = 0;
  std::vector<DWORD> timeouts;
  int rearms = 0;
  bool rearm_fails = false;
  // Both functions capture this script by pointer, so it must stay in place for as long as the
  // returned waits are used.
  ChangeWaits waits() {
    return {[this](DWORD timeout) {
              timeouts.push_back(timeout);
              // Past the end of the script the answer is WAIT_FAILED, so a loop that waits once
              // too often ends instead of hanging. Its extra timeout is still noted.
              return next < answers.size() ? answers[next++] : WAIT_FAILED;
            },
            [this] {
              ++rearms;
              return !rearm_fails;
            }};
  }
};

TEST(FolderWatchQuiet, ABurstEndsAtTheFirstQuietWaitAndEachChangeRearms) {
  // The values have the form of a wait on two handles, with stop at index 0 and the change at
  // index 1.
  constexpr DWORD kChange = WAIT_OBJECT_0 + 1, kStop = WAIT_OBJECT_0;
  struct Case {
    const char* name;
    std::vector<DWORD> answers;
    bool rearm_fails;
    bool changed;
    std::vector<DWORD> timeouts;
    int rearms;
  };
  // In the burst of four, the first wait has no limit, each change re-arms and is followed by a
  // wait of kFolderQuietMs, and the fifth wait times out: five timeouts, four re-arms, true. A
  // stop or a failure gives false even after changes were seen, so a burst cut short is not
  // reported.
  const Case cases[] = {
      {"one change", {kChange, WAIT_TIMEOUT}, false, true, {INFINITE, kFolderQuietMs}, 1},
      {"a burst of four",
       {kChange, kChange, kChange, kChange, WAIT_TIMEOUT},
       false,
       true,
       {INFINITE, kFolderQuietMs, kFolderQuietMs, kFolderQuietMs, kFolderQuietMs},
       4},
      {"stopped while idle", {kStop}, false, false, {INFINITE}, 0},
      {"stopped inside a burst", {kChange, kChange, kStop}, false, false, {INFINITE, kFolderQuietMs, kFolderQuietMs}, 2},
      {"a failed first wait", {WAIT_FAILED}, false, false, {INFINITE}, 0},
      {"a failed quiet wait", {kChange, WAIT_FAILED}, false, false, {INFINITE, kFolderQuietMs}, 1},
      {"a failed re-arm", {kChange}, true, false, {INFINITE}, 1},
  };
  for (const Case& c : cases) {
    // Only the answers are filled in here; the other members keep their defaults, so each case
    // starts with no timeouts and no re-arms.
    ScriptedWaits script{c.answers};
    script.rearm_fails = c.rearm_fails;
    EXPECT_EQ(wait_for_quiet_change(script.waits()), c.changed) << c.name;
    EXPECT_EQ(script.timeouts, c.timeouts) << c.name;
    EXPECT_EQ(script.rearms, c.rearms) << c.name;
    // The index cannot pass the end of the script. A return that comes too early shows here, a
    // wait too many in the timeouts above.
    EXPECT_EQ(script.next, c.answers.size()) << c.name << ": every answer read, none beyond";
  }
}

TEST(RecycleBinWin32, RestoresFromTheCurrentUsersFolderInThePrefix) {
  const auto sid = current_user_sid();
  ASSERT_TRUE(sid);
  EXPECT_TRUE(sid->starts_with("S-1-5-")) << *sid;
  const RecycleBinSystem system = win32_recycle_bin_system();
  // The bin's folder is named by its Windows path, while the os functions take a portable one;
  // local_path translates and may have no answer.
  const auto folder = system.local_path("C:\\$Recycle.Bin\\" + *sid);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(os::create_folders(*folder));

  // Unique per run: the prefix outlives a run, and Wine reuses process ids.
  const std::string id = "VELK" + std::to_string(GetCurrentProcessId()) + "T" + std::to_string(GetTickCount64());
  // Neither this folder nor its sub folder is made by the test, so the restore has to create both
  // before it can put the file back.
  const std::u16string recorded = u"C:\\velk-restore-" + utf8_to_utf16(id) + u"\\sub\\Page.jpg";
  // Builds the index file by hand: eight bytes starting with 2, zeros up to offset 24, the path's
  // length in four bytes, and the path itself from offset 28.
  std::vector<uint8_t> index = {2, 0, 0, 0, 0, 0, 0, 0};
  index.resize(24, 0);
  // The length counts UTF-16 units and includes the closing zero, which the loop below appends to
  // the path as well; the two must agree. It is stored low byte first, so a length of 44 becomes
  // 2C 00 00 00.
  const uint32_t units = uint32_t(recorded.size() + 1);
  for (int i = 0; i < 4; ++i) index.push_back(uint8_t(units >> (8 * i)));
  for (char16_t c : recorded + u'\0') {
    index.push_back(uint8_t(c));
    index.push_back(uint8_t(c >> 8));
  }
  ASSERT_TRUE(os::write_file(*folder + "/$I" + id + ".jpg", index));
  ASSERT_TRUE(os::write_file(*folder + "/$R" + id + ".jpg", std::vector<uint8_t>{'j', 'p', 'g'}));

  // Asks in other letter case than the record has, c: for C: and page.jpg for Page.jpg, so the
  // match must ignore case.
  const std::string asked = "c:\\velk-restore-" + id + "\\sub\\page.jpg";
  const RestoreOutcome outcome = restore_from_recycle_bin(asked, system);
  ASSERT_TRUE(std::holds_alternative<Restored>(outcome))
      << (std::holds_alternative<RestoreError>(outcome) ? std::get<RestoreError>(outcome).text : "");
  const std::u16string restored = utf8_to_utf16(asked);
  const DWORD attributes = GetFileAttributesW(w(restored));
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  // A restore takes the index file away too; left behind, it would still name an item whose
  // content has gone, and the second request below is expected to find nothing.
  EXPECT_FALSE(os::file_exists(*folder + "/$I" + id + ".jpg"));
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_from_recycle_bin(asked, system)));
}

TEST(PageSoundWin32, WinmmReadsTheWave) {
  const auto wav = page_turn_wav();
  // The memory reader takes a pointer to non-const char, hence the copy. It reads straight from
  // this buffer, which must therefore live until mmioClose.
  std::vector<char> buffer(wav.begin(), wav.end());
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = buffer.data();
  info.cchBuffer = LONG(buffer.size());
  HMMIO mmio = mmioOpenW(nullptr, &info, MMIO_READ);
  ASSERT_TRUE(mmio);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  // The order of the calls matters: first into the RIFF chunk, which then bounds the searches for
  // the chunks inside it. Each search runs forward from the current position.
  ASSERT_EQ(mmioDescend(mmio, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  MMCKINFO format{};
  format.ckid = mmioFOURCC('f', 'm', 't', ' ');
  ASSERT_EQ(mmioDescend(mmio, &format, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  PCMWAVEFORMAT pcm{};
  ASSERT_EQ(mmioRead(mmio, reinterpret_cast<HPSTR>(&pcm), sizeof pcm), LONG(sizeof pcm));
  EXPECT_EQ(pcm.wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(pcm.wf.nChannels, 1);
  EXPECT_EQ(pcm.wf.nSamplesPerSec, 44100u);
  EXPECT_EQ(pcm.wBitsPerSample, 16);
  // Leaves the format chunk by its recorded size, so the search for the data starts at the next
  // chunk's header even if the format chunk is longer than what was read.
  ASSERT_EQ(mmioAscend(mmio, &format, 0), MMSYSERR_NOERROR);
  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(mmio, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  // One channel of 16 bits takes 2 bytes a sample, so 9702 bytes are 4851 samples, or 0.11 seconds
  // at 44100 a second.
  EXPECT_EQ(data.cksize, 9702u);
  mmioClose(mmio, 0);
}

}  // namespace book_edit_win32_test
}  // namespace velk::app
