// The isolated decode inside a Windows program under Wine: the child is this
// program started again in a job object. A child that crashes, passes its
// deadline or its memory cap ends alone, and the program gets the format's
// error; a real SVG and the shared memory go through it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "image/decode.h"
#include "image/decode/internal/guarded_decode.h"
#include "image/decode/svg.h"

namespace velk::image {
namespace {

using Answer = Result<std::vector<uint8_t>, ImageError>;

// The jobs here misbehave or report back on purpose, and each test sends one through
// run_guarded_decode and checks the answer or error text that returns. They are reached through
// kTestJobs, which main joins with the library's own decode jobs and hands to serve_isolated_child
// before GoogleTest starts. The SVG test uses no job from here: it calls decode_svg and checks the
// pixels.
Answer abort_job(const os::IsolatedInput&) { std::abort(); }
Answer null_write_job(const os::IsolatedInput& in) {
  // volatile keeps the compiler from dropping the store. With the empty input the test passes, the
  // index is 0 and the write goes to address 0.
  volatile uint8_t* p = nullptr;
  p[in.data.size()] = 1;
  return std::vector<uint8_t>{};
}
Answer hang_job(const os::IsolatedInput&) {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
Answer greedy_job(const os::IsolatedInput&) {
  // Filling with 1 writes to the whole 1 GiB, so the memory is really used, sixteen times the 64
  // MiB cap the test sets.
  std::vector<uint8_t> huge(size_t(1) << 30, 1);
  return std::vector<uint8_t>{huge[12345]};
}
// Its own process id, and the shared memory filled.
Answer pid_job(const os::IsolatedInput& in) {
  const DWORD pid = GetCurrentProcessId();
  std::memset(in.shared.data(), 0xC3, in.shared.size());
  // The answer is the 4 bytes of the id followed by a copy of the input, so 300,000 bytes in give
  // 300,004 out.
  std::vector<uint8_t> out(sizeof pid);
  std::memcpy(out.data(), &pid, sizeof pid);
  out.insert(out.end(), in.data.begin(), in.data.end());
  return out;
}

// The tests pick jobs by index, so a new entry belongs at the end; inserting one earlier would
// make them run the wrong job.
const os::IsolatedJob kTestJobs[] = {{"test-abort", guarded_job<abort_job>},
                                     {"test-null-write", guarded_job<null_write_job>},
                                     {"test-hang", guarded_job<hang_job>},
                                     {"test-greedy", guarded_job<greedy_job>},
                                     {"test-pid", guarded_job<pid_job>}};

TEST(GuardedDecodeWin32, TheChildIsAnotherProcessAndFillsSharedMemory) {
  auto shared = os::SharedMemory::create(1 << 20);
  ASSERT_TRUE(shared.ok());
  const std::vector<uint8_t> data(300'000, 7);
  auto answered = run_guarded_decode("SVG", kTestJobs[4], {}, data, &*shared);
  ASSERT_TRUE(answered) << answered.error().text;
  ASSERT_EQ(answered->size(), sizeof(DWORD) + data.size());
  DWORD child = 0;
  std::memcpy(&child, answered->data(), sizeof child);
  EXPECT_NE(child, GetCurrentProcessId());
  // The last echoed byte, at index 300,003, shows that a large input and answer cross the process
  // boundary whole.
  EXPECT_EQ((*answered)[sizeof child + 299'999], 7);
  EXPECT_EQ(shared->bytes()[0], 0xC3);
  EXPECT_EQ(shared->bytes()[(1 << 20) - 1], 0xC3);
}

TEST(GuardedDecodeWin32, CrashAndDeadlineEndOnlyTheChild) {
  auto crashed = run_guarded_decode("SVG", kTestJobs[0], {}, {}, nullptr, GuardedDecodeLimits{10'000, 0});
  ASSERT_FALSE(crashed);
  // rfind with position 0 matches only at the start, so the text after this prefix may vary.
  EXPECT_EQ(crashed.error().text.rfind("SVG: the decoder crashed", 0), 0u) << crashed.error().text;

  auto faulted = run_guarded_decode("JPEG XR", kTestJobs[1], {}, {}, nullptr, GuardedDecodeLimits{10'000, 0});
  ASSERT_FALSE(faulted);
  EXPECT_EQ(faulted.error().text.rfind("JPEG XR: the decoder crashed", 0), 0u) << faulted.error().text;

  const auto start = std::chrono::steady_clock::now();
  auto hung = run_guarded_decode("JPEG XR", kTestJobs[2], {}, {}, nullptr, GuardedDecodeLimits{1'000, 0});
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().text, "JPEG XR: the decoder did not finish within 1 s");
  // hang_job never returns, so coming back at all proves the wait was cut; 8 s leaves slack over
  // the 1 s deadline for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(GuardedDecodeWin32, MemoryCapEndsARunawayChild) {
  // Wine's ntdll exports this function and the one in Windows does not, so finding it means the
  // cap cannot be tested.
  if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
    GTEST_SKIP() << "Wine keeps no job memory limit";
  auto greedy = run_guarded_decode("SVG", kTestJobs[3], {}, {}, nullptr, GuardedDecodeLimits{20'000, uint64_t(64) << 20});
  ASSERT_FALSE(greedy);
  EXPECT_EQ(greedy.error().text, "SVG: the decoder ran out of memory");
}

TEST(GuardedDecodeWin32, SvgDecodesThroughTheChild) {
  const std::string doc =
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='4'><rect width='8' height='4' fill='#00f'/></svg>";
  const std::vector<uint8_t> bytes(doc.begin(), doc.end());
  auto img = decode_svg(bytes, {});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->stored_width, 8u);
  ASSERT_EQ(img->pixels.size(), 8u * 4 * 4);
  EXPECT_EQ(img->pixels[0], 255);  // blue, B G R A
  EXPECT_EQ(img->pixels[3], 255);
}

}  // namespace
}  // namespace velk::image

int main(int argc, char** argv) {
  // The library's decodes and the tests' own jobs, for the child.
  std::vector<velk::os::IsolatedJob> jobs(std::begin(velk::image::kTestJobs), std::end(velk::image::kTestJobs));
  const auto library = velk::image::guarded_decode_jobs();
  jobs.insert(jobs.end(), library.begin(), library.end());
  // This must come before the tests start: the child runs this same main, and would otherwise run
  // the suite instead of its job.
  velk::os::serve_isolated_child(jobs);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
