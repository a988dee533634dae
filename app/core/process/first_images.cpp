/*
 * Decodes encoded pages into pairs of images, the decoder's result and a copy fitted to a target
 * size, and works out colour transforms. Both decode functions go through first_target and
 * prepare; the start page's keeps the error text and two times, the partner's drops them. They
 * return by value, so passing a result between threads is left to the caller.
 */
#include "app/core/process/first_images.h"

#include "app/core/process/startup_timeline.h"
#include "image/decode.h"
#include "image/fit.h"
#include "image/switches.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

image::DecodeTarget first_target(uint32_t width, uint32_t height) {
  // With the switch off the decoder gets no target size; prepare still fits the result to the
  // requested one.
  if (!image::image_switches().decode_at_target_size.load()) return image::DecodeTarget{false, 0, 0};
  return image::DecodeTarget{true, width, height};
}

FirstImage prepare(image::DecodedImage decoded, uint32_t width, uint32_t height) {
  std::optional<image::DecodedImage> prepared = image::fit_flatten_orient(decoded, width, height);
  // A failed fit falls back to a copy, made before `decoded` is moved out below.
  if (!prepared) prepared = decoded;
  return FirstImage{std::move(decoded), std::move(*prepared)};
}

}  // namespace

FirstPageResult first_page_decode_thread_main(const PageBytesRef& bytes, const image::DecodeOptions& options,
                                              uint32_t target_width, uint32_t target_height, uint64_t origin) {
  auto decoded = image::decode_image(bytes->view(), options, first_target(target_width, target_height));
  if (!decoded) return std::move(decoded.error().text);
  // Read before prepare runs: times of 40 and 55 mean 15 ms of preparing.
  const double decode_ms = timeline_ms(origin, os::precise_file_time());
  FirstImage image = prepare(std::move(decoded).value(), target_width, target_height);
  const double shrink_ms = timeline_ms(origin, os::precise_file_time());
  return FirstPageDecoded{std::move(image), decode_ms, shrink_ms};
}

std::optional<FirstImage> first_decode_thread_main(const PageBytesRef& bytes, const image::DecodeOptions& options,
                                                   uint32_t target_width, uint32_t target_height) {
  auto decoded = image::decode_image(bytes->view(), options, first_target(target_width, target_height));
  if (!decoded) return std::nullopt;
  return prepare(std::move(decoded).value(), target_width, target_height);
}

void colour_convert_thread_main(const image::DecodeOptions& options,
                                const UiNotifier<image::ColorTransformRef>& sender, const PageBytesRef& bytes,
                                const ColourTarget& target) {
  // Holds the profile's bytes while `icc` points into them; without a profile `icc` stays empty.
  std::shared_ptr<const std::vector<uint8_t>> profile;
  if (target.monitor_profile && target.monitor_icc_profile) profile = target.monitor_icc_profile();
  std::optional<std::span<const uint8_t>> icc;
  if (profile) icc = std::span<const uint8_t>(*profile);
  sender.notify(image::color_transform_for_image(bytes->view(), options, icc));
}

}  // namespace velk::app
