// The isolated decode's answer: bytes as the child gave them, and an error
// with its kind and catalogue id as well as its text.
#include "image/decode/internal/guarded_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/messages.h"

namespace velk::image {
namespace guarded_decode_test {

using Answer = Result<std::vector<uint8_t>, ImageError>;

// Answers with its parameters and then its data, and fills the shared memory.
Answer echo(const os::IsolatedInput& in) {
  // Parameters go first and data second, so the answer shows both that each input arrived and that
  // the two were not swapped.
  std::vector<uint8_t> out(in.params.begin(), in.params.end());
  out.insert(out.end(), in.data.begin(), in.data.end());
  std::memset(in.shared.data(), 0x5A, in.shared.size());
  return out;
}
Answer message(const os::IsolatedInput&) { return Err(image_error(ImageMsg::DecodePngImageTooLarge)); }
Answer codec(const os::IsolatedInput&) { return Err(codec_error("JPEG XR", "the file is damaged (-1)")); }
// This ends the process it runs in, so it may only be started through run_guarded_decode. A direct
// call would take the test program down.
Answer crash(const os::IsolatedInput&) { std::abort(); }

// The function is a template argument of guarded_job, so each job gets an entry function of its
// own.
const os::IsolatedJob kEcho{"test-echo", guarded_job<echo>};
const os::IsolatedJob kMessage{"test-message", guarded_job<message>};
const os::IsolatedJob kCodec{"test-codec", guarded_job<codec>};
const os::IsolatedJob kCrash{"test-crash", guarded_job<crash>};

TEST(GuardedDecode, TheChildsBytesAndErrorsComeBackWhole) {
  const uint8_t params[] = {1, 2}, data[] = {3, 4, 5};
  auto shared = os::SharedMemory::create(4096);
  ASSERT_TRUE(shared.ok());
  auto answered = run_guarded_decode("SVG", kEcho, params, data, &*shared);
  ASSERT_TRUE(answered) << answered.error().text;
  EXPECT_EQ(*answered, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // Reading the last of the 4096 bytes shows that the child saw the full size and that its writes
  // reach the parent's mapping.
  EXPECT_EQ(shared->bytes()[4095], 0x5A);

  auto sent = run_guarded_decode("SVG", kMessage, {}, {});
  ASSERT_FALSE(sent);
  // The id is checked apart from the text, because an error rebuilt from its text alone would
  // still read the same.
  EXPECT_TRUE(sent.error().is(ImageMsg::DecodePngImageTooLarge));
  EXPECT_EQ(sent.error().text, image_error(ImageMsg::DecodePngImageTooLarge).text);

  auto failed = run_guarded_decode("JPEG XR", kCodec, {}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ImageErrorKind::Codec);
  EXPECT_EQ(failed.error().text, "JPEG XR: the file is damaged (-1)");

  auto crashed = run_guarded_decode("SVG", kCrash, {}, {}, nullptr, GuardedDecodeLimits{5'000, 0});
  ASSERT_FALSE(crashed);
  // rfind with position 0 finds a match only at the start, so this is a prefix test and the rest
  // of the text is free.
  EXPECT_EQ(crashed.error().text.rfind("SVG: the decoder crashed", 0), 0u) << crashed.error().text;
}

TEST(GuardedDecode, EveryJobOfTheLibraryHasItsOwnName) {
  const auto jobs = guarded_decode_jobs();
  // A job added to the library must be counted here. The inner loop starts at i + 1, so three jobs
  // give the pairs 0-1, 0-2 and 1-2 and no job meets itself.
  ASSERT_EQ(jobs.size(), 3u);
  for (size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_NE(jobs[i].run, nullptr);
    for (size_t j = i + 1; j < jobs.size(); ++j) EXPECT_NE(jobs[i].name, jobs[j].name);
  }
}

}  // namespace guarded_decode_test
}  // namespace velk::image
