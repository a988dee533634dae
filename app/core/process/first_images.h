// The first images of a start: the start page (and the partner of a
// two-page first spread) decoded on threads of their own while the window
// is made, each with a copy prepared for display at once; and the colour
// transform of each, worked out afterwards off the start-up path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/core/base/ui_notifier.h"
#include "app/core/book/archive_book.h"
#include "app/core/process/viewer_messages.h"
#include "image/color.h"
#include "image/decoded_image.h"
#include "image/formats.h"

namespace velk::app {

// A page's encoded bytes, shared read-only between the UI thread and a
// start-up thread. `keep` holds whatever borrowed bytes point into.
struct SharedPageBytes {
  PageBytes bytes;
  std::shared_ptr<const void> keep;
  std::span<const uint8_t> view() const { return bytes.bytes(); }
};
using PageBytesRef = std::shared_ptr<const SharedPageBytes>;

struct FirstImage {
  image::DecodedImage decoded;   // as the library returned it
  image::DecodedImage prepared;  // fitted, flattened, upright
};

// The start page: the images and when decoding and preparing ended (ms
// since the timeline origin), or the decode error's text.
struct FirstPageDecoded {
  FirstImage image;
  double decode_ms = 0;
  double shrink_ms = 0;
};
using FirstPageResult = std::variant<FirstPageDecoded, std::string>;

FirstPageResult first_page_decode_thread_main(const PageBytesRef& bytes, const image::DecodeOptions& options,
                                              uint32_t target_width, uint32_t target_height, uint64_t origin);
// The partner page: none when it does not decode.
std::optional<FirstImage> first_decode_thread_main(const PageBytesRef& bytes, const image::DecodeOptions& options,
                                                   uint32_t target_width, uint32_t target_height);

// What a colour thread reads of the system: the monitor_profile switch and
// the ICC profile of the viewer's monitor (none when unknown).
struct ColourTarget {
  bool monitor_profile = false;
  std::function<std::shared_ptr<const std::vector<uint8_t>>()> monitor_icc_profile;
};

// Sends the image's transform (null when there is nothing to do) and posts
// the notifier's message; nothing is posted once the viewer dropped the job.
void colour_convert_thread_main(const image::DecodeOptions& options,
                                const UiNotifier<image::ColorTransformRef>& sender, const PageBytesRef& bytes,
                                const ColourTarget& target);

}  // namespace velk::app
