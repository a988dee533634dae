// A decode whose cancel flag is set stops with decode-cancelled in each of
// the slow decoders, and the same file decodes while the flag is clear.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "image/decode.h"
#include "image/decode_context.h"
#include "image/messages.h"
#include "image/tests/fixtures.h"
#include "image/tests/psd_builder.h"

namespace velk::image {
namespace decode_cancel_test {

using Bytes = std::vector<uint8_t>;

// A layered document without its merged image: only the compositor shows it.
Bytes layered_psd() {
  using namespace psd_test;
  PsdDoc d = layered_doc({solid(0, 64, 10, 20, 30, 255, 0, 64), solid(8, 40, 200, 100, 50, 128, 8, 40)}, 64, 64);
  d.image = Bytes{0, 0};
  return psd_file(d);
}

struct Case {
  const char* name;
  Bytes bytes;
  DecodeTarget target;
};

std::vector<Case> cases() {
  return {
      {"tiff strips", fixtures::read_fixture("VELK_FIXTURES_IMAGE_TIFF", "s7_lzw.tif")},
      // Wider than a canvas: reduced band by band.
      {"tiff reduced", fixtures::read_fixture("VELK_FIXTURES_IMAGE_TIFF", "wider_packbits.tif"), {true, 700, 1}},
      {"psd layers", layered_psd()},
      {"avif grid", fixtures::read_fixture("VELK_FIXTURES_IMAGE_HEIF", "grid-2x2.avif")},
      {"exr lines", fixtures::read_fixture("VELK_FIXTURES_IMAGE_EXR", "astc.exr")},
      {"exr tiles", fixtures::read_fixture("VELK_FIXTURES_IMAGE_EXR", "tiled-piz.exr")},
      {"jpeg", fixtures::read_fixture("VELK_FIXTURES_IMAGE_JPEG", "big-4000x3000.jpg"), {true, 500, 375}},
      {"jpeg 2000 tiles", fixtures::read_fixture("VELK_FIXTURES_IMAGE_CODECS", "tiled.jp2")},
  };
}

TEST(DecodeCancel, ASetFlagStopsTheSlowDecodersAndAClearOneDoesNot) {
  for (const Case& c : cases()) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    std::atomic<bool> cancel{false};
    {
      const ScopedDecodeCancel polled(&cancel);
      auto whole = decode_image(c.bytes, {}, c.target);
      ASSERT_TRUE(whole) << c.name << ": " << whole.error().text;
      EXPECT_GT(whole->stored_width, 0u) << c.name;
      cancel = true;
      auto stopped = decode_image(c.bytes, {}, c.target);
      ASSERT_FALSE(stopped) << c.name;
      EXPECT_TRUE(stopped.error().is(ImageMsg::DecodeCancelled)) << c.name << ": " << stopped.error().text;
    }
    // The scope ended: the flag no longer reaches a decode on this thread.
    EXPECT_TRUE(decode_image(c.bytes, {}, c.target)) << c.name;
  }
}

TEST(DecodeCancel, TheFlagIsThisThreadsOnly) {
  const Bytes psd = layered_psd();
  std::atomic<bool> cancel{true};
  const ScopedDecodeCancel polled(&cancel);
  bool other_decoded = false;
  std::thread other([&] { other_decoded = bool(decode_image(psd, {}, DecodeTarget{})); });
  other.join();
  EXPECT_TRUE(other_decoded);
  EXPECT_TRUE(decode_image(psd, {}, DecodeTarget{}).error().is(ImageMsg::DecodeCancelled));
}

}  // namespace decode_cancel_test
}  // namespace velk::image
