/*
 * Walks the range once for each kind of problem, so severity decides before page order: a page
 * that failed at index 7 is reported ahead of a damaged one at index 3. Only what the cache
 * already holds is looked at, and pages without an entry are passed over.
 */
#include "app/core/command/page_problems.h"

#include "app/core/base/app_messages.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/core/command/notice_rules.h"
#include "image/decoded_image.h"
#include "image/messages.h"

namespace velk::app {

namespace {

using ImageRef = std::shared_ptr<const image::DecodedImage>;

std::vector<std::string> two_lines(std::string first, std::string_view second) {
  return {ellipsize_middle(first, kNoticeLineChars), ellipsize_middle(second, kNoticeLineChars)};
}

}  // namespace

std::optional<std::vector<std::string>> notify_page_problems(std::span<const PageSource> pages, uint64_t page_count,
                                                             uint64_t first, uint64_t end, const PageCache& cache) {
  // Both bounds matter: `end` within pages.size() keeps the indexing of `pages` below in range.
  if (end > page_count || end > pages.size() || end <= first || cache.decoded_pages.empty()) return std::nullopt;
  for (uint64_t i = first; i < end; ++i) {
    const auto it = cache.decoded_pages.find(pages[i]);
    if (it == cache.decoded_pages.end()) continue;
    // An entry holding a string is a failed page, and that string is the error shown as the second
    // line.
    if (const auto* error = std::get_if<std::string>(&it->second))
      return two_lines(format_app_message(AppMsg::NoticeCannotOpenReason, {{"reason", page_file_name(pages[i])}}),
                       *error);
  }
  // False for a page that is not cached, holds an error or has a null image, so the loops below
  // can test an index without checks of their own.
  const auto flagged = [&](uint64_t i, uint8_t flag) {
    const auto it = cache.decoded_pages.find(pages[i]);
    if (it == cache.decoded_pages.end()) return false;
    const auto* image = std::get_if<ImageRef>(&it->second);
    return image && *image && ((*image)->other_flags & flag);
  };
  // A damaged page shows the rows it holds under its error's text.
  for (uint64_t i = first; i < end; ++i) {
    if (!flagged(i, image::kDamagedFlag)) continue;
    return two_lines(format_app_message(AppMsg::NoticeCannotOpenReason, {{"reason", page_file_name(pages[i])}}),
                     image::image_message_text(image::ImageMsg::DecodeFileTruncated));
  }
  for (uint64_t i = first; i < end; ++i) {
    if (!flagged(i, image::kShownInPartFlag)) continue;
    return two_lines(format_app_message(AppMsg::NoticeShownInPart, {{"name", page_file_name(pages[i])}}),
                     app_msg_text(AppMsg::NoticeShownInPartWhy));
  }
  return std::nullopt;
}

}  // namespace velk::app
