// The switches, the per-thread decode record and the per-format registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "image/decode/registry.h"
#include "image/decode_context.h"
#include "image/hash.h"
#include "image/messages.h"
#include "image/switches.h"

namespace velk::image {
namespace records_test {

// One test, because the switches are process-wide and the defaults can only
// be seen before the first application.
TEST(ImageSwitches, DefaultsThenTwoApplications) {
  auto& s = image_switches();
  EXPECT_TRUE(s.exif_orientation);
  EXPECT_EQ(s.camera_raw_mode, 0);
  EXPECT_EQ(s.sdr_rendering, 1);
  EXPECT_TRUE(s.decode_at_target_size);
  EXPECT_TRUE(s.color_management);
  EXPECT_EQ(s.hdr_decode_mode, HdrDecodeMode::Hdr);
  EXPECT_TRUE(std::isinf(s.display_headroom.load()));
  EXPECT_EQ(s.background, 0x1E1E1Eu);
  EXPECT_FALSE(canvas_temp_folder());
  EXPECT_EQ(image_app_name(), std::string(image_message_text(ImageMsg::DecodeApp)));

  setenv("TMPDIR", "/tmp/velk-first/", 1);
  apply_image_settings({.raw = 2, .exif = false, .preview_first = false, .sdr_hdr = 0});
  EXPECT_FALSE(s.exif_orientation);
  EXPECT_EQ(s.camera_raw_mode, 2);
  EXPECT_EQ(s.sdr_rendering, 0);
  EXPECT_FALSE(s.decode_at_target_size);
  EXPECT_EQ(canvas_temp_folder(), "/tmp/velk-first");
  EXPECT_EQ(image_app_name(), "VelkView");

  setenv("TMPDIR", "/tmp/velk-second", 1);
  apply_image_settings({});
  EXPECT_TRUE(s.exif_orientation);
  EXPECT_EQ(s.camera_raw_mode, 0);
  EXPECT_EQ(s.sdr_rendering, 1);
  EXPECT_EQ(canvas_temp_folder(), "/tmp/velk-second");
  EXPECT_EQ(image_app_name(), "VelkView");
  unsetenv("TMPDIR");
}

TEST(ImageSwitches, AppNameSetByTheHostBeforeTheSettingsIsKept) {
  set_image_app_name("Other");
  apply_image_settings({});
  EXPECT_EQ(image_app_name(), "Other");
}

TEST(ImageSwitches, TransparencyAboveThreeCountsAsBlack) {
  auto& s = image_switches();
  const uint8_t saved = s.transparency;
  s.transparency = 1;
  EXPECT_EQ(transparency_mode(), TransparencyMode::Checker);
  s.transparency = 200;
  EXPECT_EQ(transparency_mode(), TransparencyMode::Black);
  s.transparency = saved;
}

TEST(DecodeContext, BeginDecodeSnapshotsTheSwitchesAndThisThreadsState) {
  ImageSwitches& s = image_switches();
  const bool exif = s.exif_orientation.load();
  const uint8_t raw = s.camera_raw_mode.load();
  s.exif_orientation = false;
  s.camera_raw_mode = 7;  // out of range: counts as 0
  set_canvas_temp_folder("/tmp/velk-context");
  const uint8_t bytes[] = {1, 2, 3, 4};
  DecodeContext context;
  {
    const ScopedPageSource source("file:1:/a.png");
    set_sdr_only_decode(true);
    context = begin_decode(bytes, 5);
    set_sdr_only_decode(false);
  }
  s.exif_orientation = true;  // later changes leave the snapshot alone
  set_canvas_temp_folder(std::nullopt);
  EXPECT_FALSE(context.settings.exif_orientation);
  EXPECT_EQ(context.settings.camera_raw_mode, 0);
  EXPECT_EQ(context.settings.canvas_folder, "/tmp/velk-context");
  EXPECT_TRUE(context.sdr_only);
  EXPECT_EQ(context.canvas, (CanvasKey{4, decode_content_hash(bytes), 5, "file:1:/a.png"}));
  EXPECT_EQ(context.kept, nullptr);
  // Another thread has its own page source and SDR-only flag.
  std::thread([&] {
    const DecodeContext other = begin_decode(bytes, 0);
    EXPECT_EQ(other.canvas.source, "");
    EXPECT_FALSE(other.sdr_only);
  }).join();
  s.exif_orientation = exif;
  s.camera_raw_mode = raw;
}

TEST(FormatRegistry, OneRowPerFormatAndUnbuiltDecodersAreUnsupported) {
  const uint8_t bytes[] = {0x42, 0x4D};
  int self_checking = 0;
  for (int v = 0; v < kImageFormatCount; ++v) {
    const auto f = static_cast<ImageFormat>(v);
    EXPECT_EQ(format_row(f).format, f);
    self_checking += format_row(f).checks_own_size;
    if (format_row(f).decode) continue;  // a decoder that is built
    auto decoded = run_format_decoder(f, bytes, {});
    ASSERT_FALSE(decoded.ok()) << v;
    EXPECT_EQ(decoded.error().id, ImageMsg::DecodeUnsupportedFormat) << v;
  }
  EXPECT_EQ(self_checking, 10);
  EXPECT_TRUE(format_row(ImageFormat::Tga).checks_own_size);
  EXPECT_FALSE(format_row(ImageFormat::Gif).checks_own_size);
  // The system-decoded image never has a decoder here, and 255 is no format.
  EXPECT_FALSE(run_format_decoder(ImageFormat::SystemDecoded, bytes, {}).ok());
  auto none = run_format_probe(ImageFormat::None, bytes, 0);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().id, ImageMsg::DecodeUnsupportedFormat);
}

// What each row carries besides its decoder: the formats whose rows read an
// ICC profile, an EXIF block or an orientation of their own, those whose
// headers say whether they play, and those whose HDR planes are rendered for
// an ordinary display.
TEST(FormatRegistry, RowsCarryWhatTheirFormatsKnow) {
  using F = ImageFormat;
  const auto formats_where = [](auto has) {
    std::vector<F> found;
    for (int v = 0; v < kImageFormatCount; ++v)
      if (has(format_row(static_cast<F>(v)))) found.push_back(static_cast<F>(v));
    return found;
  };
  EXPECT_EQ(formats_where([](const FormatRow& r) { return r.icc != nullptr; }),
            (std::vector<F>{F::Jpeg, F::Png, F::WebP, F::Bmp, F::Avif, F::Heic, F::Tiff, F::Psd, F::Bpg, F::JpegXr}));
  EXPECT_EQ(formats_where([](const FormatRow& r) { return r.exif != nullptr; }),
            (std::vector<F>{F::Jpeg, F::Png, F::WebP, F::Psd, F::Bpg}));
  EXPECT_EQ(formats_where([](const FormatRow& r) { return r.orientation != nullptr; }),
            (std::vector<F>{F::Tiff, F::CameraRaw, F::PhotoCd, F::Dpx, F::Cineon, F::Ktx, F::Ktx2, F::Pvr, F::Astc}));
  EXPECT_EQ(formats_where([](const FormatRow& r) { return r.animates != nullptr; }),
            (std::vector<F>{F::Png, F::Gif, F::WebP, F::Avif, F::Heic, F::JpegXl}));
  EXPECT_EQ(formats_where([](const FormatRow& r) { return r.renders_sdr_from_plane; }),
            (std::vector<F>{F::Png, F::Bmp, F::JpegXl, F::Tiff, F::RadianceHdr, F::Pfm, F::OpenExr, F::JpegXr,
                            F::PhotoCd, F::Dpx, F::Cineon, F::Ktx, F::Ktx2, F::Pvr, F::Astc}));
}

}  // namespace records_test
}  // namespace velk::image
