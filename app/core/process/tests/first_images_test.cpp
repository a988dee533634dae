/*
 * Runs the thread bodies that decode the first images and build a colour transform, called
 * directly on the test's own thread. Pages go in as shared bytes; what comes back is checked by
 * stored size, orientation and error text, or by what arrives in a channel and how often a message
 * is posted. The image switches are global to the process, so the fixture turns both on again
 * after each test.
 */
#include <gtest/gtest.h>

#include "app/core/process/first_images.h"
#include "app/core/tests/book_fixtures.h"
#include "image/switches.h"

namespace velk::app {
namespace first_images_test {

// A failed read is reported but still gives a non-null ref, to empty bytes, so the calling test
// goes on.
PageBytesRef bytes_of(const std::string& path) {
  auto read = os::read_file(path);
  EXPECT_TRUE(read) << path;
  SharedPageBytes shared;
  if (read) shared.bytes.owned.assign(read->begin(), read->end());
  return std::make_shared<const SharedPageBytes>(std::move(shared));
}

image::DecodeOptions jpeg() {
  image::DecodeOptions options;
  options.extension = {'j', 'p', 'g'};
  return options;
}

class FirstImages : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, so a switch turned off cannot reach the next
  // test.
  void TearDown() override {
    image::image_switches().decode_at_target_size = true;
    image::image_switches().color_management = true;
  }
};

TEST_F(FirstImages, WithoutPreviewFirstOnlyThePreparedCopyIsScaled) {
  const PageBytesRef tall = bytes_of(testing::loader_fixture("tall.jpg"));  // 1400 x 2000
  // With the switch off the decode keeps the full 1400 x 2000, and only the prepared copy is
  // reduced, to a tenth of each side.
  image::image_switches().decode_at_target_size = false;
  const uint64_t origin = os::precise_file_time();
  const FirstPageResult full = first_page_decode_thread_main(tall, jpeg(), 140, 200, origin);
  ASSERT_TRUE(std::holds_alternative<FirstPageDecoded>(full));
  const auto& f = std::get<FirstPageDecoded>(full);
  EXPECT_EQ(f.image.decoded.stored_width, 1400u);
  EXPECT_EQ(f.image.decoded.stored_height, 2000u);
  EXPECT_EQ(f.image.prepared.stored_width, 140u);
  EXPECT_EQ(f.image.prepared.stored_height, 200u);
  EXPECT_GE(f.decode_ms, 0.0);
  EXPECT_GE(f.shrink_ms, f.decode_ms);

  image::image_switches().decode_at_target_size = true;
  const FirstPageResult fitted = first_page_decode_thread_main(tall, jpeg(), 140, 200, origin);
  ASSERT_TRUE(std::holds_alternative<FirstPageDecoded>(fitted));
  // Only an upper bound, which leaves the decoder free to choose its reduced size; the prepared
  // copy must still be exactly 140 wide.
  EXPECT_LT(std::get<FirstPageDecoded>(fitted).image.decoded.stored_width, 1400u);
  EXPECT_EQ(std::get<FirstPageDecoded>(fitted).image.prepared.stored_width, 140u);
}

TEST_F(FirstImages, TheOrientationIsAppliedToThePreparedCopyOnly) {
  // Stored 30 x 20, shown 20 x 30.
  const auto partner = first_decode_thread_main(bytes_of(testing::loader_fixture("turned6.jpg")), jpeg(), 20, 30);
  ASSERT_TRUE(partner);
  // Orientation 6 is a quarter turn, so the sides swap. The decoded image keeps 30 x 20 with the
  // turn pending; the prepared copy is already turned and carries 1, so that it is not turned a
  // second time.
  EXPECT_EQ(partner->decoded.pending_orientation, 6);
  EXPECT_EQ(partner->decoded.stored_width, 30u);
  EXPECT_EQ(partner->prepared.pending_orientation, 1);
  EXPECT_EQ(partner->prepared.stored_width, 20u);
  EXPECT_EQ(partner->prepared.stored_height, 30u);
}

TEST_F(FirstImages, ABrokenPageIsAnErrorTextOrNone) {
  auto bytes = os::read_file(testing::loader_fixture("tall.jpg"));
  ASSERT_TRUE(bytes);
  // Keeps the start of the file but cuts off the picture data.
  bytes->resize(200);
  SharedPageBytes cut;
  cut.bytes.owned.assign(bytes->begin(), bytes->end());
  const auto ref = std::make_shared<const SharedPageBytes>(std::move(cut));
  const FirstPageResult result = first_page_decode_thread_main(ref, jpeg(), 140, 200, 0);
  ASSERT_TRUE(std::holds_alternative<std::string>(result));
  EXPECT_FALSE(std::get<std::string>(result).empty());
  // The same failure has no text here: this entry point gives just an empty result.
  EXPECT_FALSE(first_decode_thread_main(ref, jpeg(), 140, 200));
}

// count_post is a plain function without captures, so its count lives in a global that each run
// sets back to 0.
std::atomic<int> g_posts{0};
bool count_post(uintptr_t, uint32_t message) {
  if (message == kMsgColourConverted) ++g_posts;
  return true;
}

TEST_F(FirstImages, TheColourThreadSendsNoneWhileColourManagementIsOff) {
  testing::ScratchFolder dir("first-colour");
  const std::string icc = testing::fixture_in("VELK_FIXTURES_IMAGE_ICC", "p3.icc");
  // Needs the external convert command; the embedded profile gives the colour thread something to
  // convert from.
  ASSERT_TRUE(dir.run_here("convert -size 8x8 xc:'#c03020' -profile '" + icc + "' p3.jpg"));
  const PageBytesRef page = bytes_of(dir.path("p3.jpg"));

  for (const bool managed : {true, false}) {
    image::image_switches().color_management = managed;
    UiNotifier<image::ColorTransformRef> sender{std::make_shared<Channel<image::ColorTransformRef>>(), 1,
                                                kMsgColourConverted, count_post};
    g_posts = 0;
    colour_convert_thread_main(jpeg(), sender, page, ColourTarget{});
    const auto sent = sender.channel->try_receive();
    ASSERT_TRUE(sent);
    // With management off a null transform is still sent and posted once, so a receiver gets an
    // answer in both cases.
    EXPECT_EQ(*sent != nullptr, managed);
    EXPECT_EQ(g_posts.load(), 1);
  }

  // A dropped job posts nothing.
  UiNotifier<image::ColorTransformRef> dropped{std::make_shared<Channel<image::ColorTransformRef>>(), 1,
                                               kMsgColourConverted, count_post};
  // Closed before the run, so the result has no receiver and no message may announce it.
  dropped.channel->close_receiver();
  g_posts = 0;
  colour_convert_thread_main(jpeg(), dropped, page, ColourTarget{});
  EXPECT_EQ(g_posts.load(), 0);
}

}  // namespace first_images_test
}  // namespace velk::app
