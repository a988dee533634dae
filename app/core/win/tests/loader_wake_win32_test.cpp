// The loader's wake-up under Wine: two CreateThread loader threads decode a
// zip book and post WM_APP+1 to a real window, whose procedure drains the
// result channel on that message.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "app/core/book/book_open.h"
#include "app/core/loading/loader.h"
#include "app/core/win/worker_thread_win32.h"

namespace velk::app {
namespace loader_wake_win32_test {

// The counters are plain ints because only the window procedure changes them, on the thread that
// runs the message loop. Results cross from the loader threads through the channel alone.
struct Drain {
  std::shared_ptr<Channel<LoaderResult>> channel;
  int expected = 0;
  int decoded = 0;
  int failed = 0;
  int messages = 0;
};
// Null outside the test's run. Messages sent while the window is being created find it null and go
// to the default handling.
Drain* g_drain = nullptr;

LRESULT CALLBACK drain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgLoaderResult && g_drain) {
    ++g_drain->messages;
    // Takes whatever is waiting, not one result per message. A later message may then find the
    // channel empty, which does no harm, and the test can only ask for at least one message.
    while (auto r = g_drain->channel->try_receive())
      (std::holds_alternative<DecodedPage>(r->outcome) ? g_drain->decoded : g_drain->failed)++;
    if (g_drain->decoded + g_drain->failed >= g_drain->expected) PostQuitMessage(0);
    return 0;
  }
  if (message == WM_TIMER) {
    // The exit code tells the two ends apart: 0 when all results are in, 1 when the timer ran out
    // first.
    PostQuitMessage(1);  // gave up waiting
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(LoaderWakeWin32, ResultsArePostedToTheWindowAndDrainedThere) {
  install_win32_worker_threads();
  const char* dir = std::getenv("VELK_FIXTURES_APP_LOADER");
  ASSERT_TRUE(dir);
  auto book = open_book_path(std::string(dir) + "/book.zip");
  ASSERT_TRUE(book) << book.error().message;

  WNDCLASSW wc{};
  wc.lpfnWndProc = drain_window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelkLoaderWakeTest";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND window = CreateWindowExW(0, L"VelkLoaderWakeTest", L"loader", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(window);

  Drain drain{std::make_shared<Channel<LoaderResult>>(), int(book->pages.size())};
  // Set before the loader threads start, so that the first result message already finds it.
  g_drain = &drain;
  auto queue = std::make_shared<LoaderQueue>();
  UiNotifier<LoaderResult> notifier{drain.channel, reinterpret_cast<uintptr_t>(window), kMsgLoaderResult,
                                    post_message_win32};
  auto threads = start_loader_threads(queue, notifier, std::make_shared<LoaderColorSettings>());
  ASSERT_EQ(threads.size(), 2u);
  std::vector<LoaderJob> jobs;
  for (const PageSource& p : book->pages) {
    LoaderJob job;
    job.source = p;
    job.view_width = job.view_height = 32;
    jobs.push_back(job);
  }
  queue->append(std::move(jobs));

  // Bounds the loop below to 20 seconds; without the timer, a lost wake-up would leave GetMessageW
  // waiting forever.
  SetTimer(window, 1, 20'000, nullptr);
  MSG msg;
  int quit = -1;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // GetMessageW returns 0 for WM_QUIT, and that message carries the code given to PostQuitMessage
  // in wParam.
  quit = int(msg.wParam);
  EXPECT_EQ(quit, 0) << "timed out";
  EXPECT_EQ(drain.decoded, 8);
  EXPECT_EQ(drain.failed, 0);
  EXPECT_GE(drain.messages, 1);

  // Closes the queue before letting go of the threads, and destroys the window last because the
  // notifier posts to its handle.
  queue->close();
  threads.clear();
  g_drain = nullptr;
  DestroyWindow(window);
}

}  // namespace loader_wake_win32_test
}  // namespace velk::app
