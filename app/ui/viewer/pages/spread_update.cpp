/*
 * Brings the window in line with the current spread: gathers its decoded images, compares them
 * with what was last uploaded, and then uploads, merely redraws or does nothing.
 * ViewerCore::update_view runs the sequence and leaves early for the webtoon strip, for a page
 * still being read and for an unchanged view. The shown_* lists in the book are the memory between
 * calls, so they are replaced only after an upload step. The helpers judge the upload's result
 * code, build the file name caption and finish a pending benchmark record.
 */
#include "app/ui/viewer/pages/spread_update.h"

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/core/command/page_problems.h"
#include "app/core/command/title_refresh.h"
#include "app/core/loading/slow_read.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/records.h"

namespace velk::app {

namespace {

using ImageRef = std::shared_ptr<const image::DecodedImage>;

// The tall-image hint's key: the first chord of `Webtoon`, "+"-joined.
std::optional<std::string> webtoon_key_text() {
  // Parts "Ctrl" and "3" would give "Ctrl+3". None when the command has no shortcut, and the hint
  // is then not shown.
  const std::vector<ShortcutText> texts = command_shortcut_texts(CommandId::Webtoon);
  if (texts.empty() || texts.front().parts.empty()) return std::nullopt;
  std::string key;
  for (const std::string& part : texts.front().parts) {
    if (!key.empty()) key += '+';
    key += part;
  }
  return key;
}

bool same_lines(const std::optional<std::vector<std::string>>& a, const std::optional<std::vector<std::string>>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

UploadVerdict check_upload_result(int32_t code, int32_t removed_reason) {
  if (code == 0) return UploadVerdict::Ok;
  if (code == kDeviceRemoved || code == kDeviceHung || code == kDeviceReset || code == kDriverInternalError)
    return UploadVerdict::DeviceLost;
  // A code outside the list, such as out of memory, still means a lost device when the device
  // gives a removal reason; otherwise it is only reported.
  return removed_reason != 0 ? UploadVerdict::DeviceLost : UploadVerdict::Report;
}

void judge_upload_result(PageRenderer& renderer, int32_t code) {
  // The device is asked for its reason only after a nonzero code.
  const int32_t reason = code != 0 ? renderer.device_removed_reason() : 0;
  switch (check_upload_result(code, reason)) {
    case UploadVerdict::Ok: break;
    case UploadVerdict::DeviceLost: renderer.mark_lost(); break;
    case UploadVerdict::Report:
      // The unsigned cast makes a negative code print in its usual form: -2147024882 becomes
      // 0x8007000E.
      log_event(LogLevel::Error, LogCategory::Page, fmt::format("GPU: 0x{:08X}", uint32_t(code)));
      break;
  }
}

std::optional<std::vector<std::string>> page_problem_lines(std::span<const PageSource> pages, Spread range,
                                                           const PageCache& cache) {
  return notify_page_problems(pages, pages.size(), range.first, range.end, cache);
}

// Pages "ch1/001.jpg" and "ch1/002.jpg" give "001.jpg, 002.jpg". With the setting off or no pages,
// the empty caption is still stored and laid out, which removes the previous one.
void update_file_name_caption(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  std::string caption;
  if (m.settings().file_name != 0 && !m.book.pages.empty()) {
    const Spread s = viewer.visible_page_range();
    for (uint64_t i = s.first; i < s.end && i < m.book.pages.size(); ++i) {
      const std::string name = page_file_name(m.book.pages[i]);
      const size_t slash = name.find_last_of("/\\");
      if (!caption.empty()) caption += ", ";
      caption += slash == std::string::npos ? name : name.substr(slash + 1);
    }
  }
  m.view.file_name_caption = std::move(caption);
  layout_viewer_overlay(viewer);
}

void record_present_mark(ViewerCore& viewer) {
  std::optional<BenchRecord>& held = viewer.model().saved.handoff_bench;
  if (!held) return;
  BenchRecord record = std::move(*held);
  // The held record is emptied before writing, so one hand-off yields one result even if the write
  // fails.
  held.reset();
  record_timeline_mark(record.timeline, "present");
  if (auto written = write_handoff_bench_results(record); !written)
    log_event(LogLevel::Error, LogCategory::App,
              fmt::format("Couldn't write the bench results to {}: {}", record.path, written.error().message));
}

void ViewerCore::update_view() {
  ViewerModel& m = model_;
  BookPages& b = m.book;
  SpreadViewState& v = m.view;
  WindowFrame& f = m.frame;

  // 1. Every call, whatever follows.
  viewer_update_info_panel(*this);
  build_start_screen(*this);
  viewer_fit_window_to_page(*this);

  // 2. The webtoon strip refreshes itself.
  if (strip_layout()) {
    // Dropped here so that a hint raised for this book does not appear after leaving the strip.
    v.tall_image_hint = false;
    refresh_strip_batched();
    return;
  }

  // 3, 4. The current spread's images; a page still being read stops here.
  const Spread s = visible_page_range();
  std::vector<ImageRef> images;
  std::vector<image::ColorTransformRef> transforms;
  // Stays false for an empty spread as well as for one whose pages all failed, so all_pages_failed
  // turns true in both cases.
  bool any_decoded = false;
  for (uint64_t i = s.first; i < s.end; ++i) {
    const auto it = b.cache.decoded_pages.find(b.pages[i]);
    if (it == b.cache.decoded_pages.end()) {
      arm_slow_read_check(*this);
      // Nothing shown has been replaced yet, so the previous spread stays up until a call finds
      // every page in the cache.
      return;
    }
    const auto* image = std::get_if<ImageRef>(&it->second);
    // The entry holds something other than an image: the page is finished but has nothing to show,
    // so it is passed over rather than waited for.
    if (!image) continue;
    any_decoded = true;
    images.push_back(*image);
    const auto t = b.cache.page_transforms.find(b.pages[i]);
    // A page without a transform adds an empty one, keeping both lists the same length and in
    // step.
    transforms.push_back(t != b.cache.page_transforms.end() ? t->second : image::ColorTransformRef{});
  }
  // The start-up images stand in until the cache holds the spread's pages;
  // the renderer holds them until the pages go up in their place.
  const bool startup_shown = m.startup_images.has_value();
  // Noted in startup_shown before the reset, because replacing these images needs an upload even
  // when the lists compare equal.
  m.startup_images.reset();

  // 5. A notice shown until replaced goes with the new spread.
  if (m.overlay.notice && m.overlay.notice->kind == kNoticeSticky) viewer_clear_notice(*this);

  // 6. A playing animation keeps its current frame.
  if (images.size() == b.shown_images.size())
    for (const RunningAnimation& a : m.animation.running)
      if (a.shown && a.slot < images.size() && s.first + a.slot < s.end &&
          page_source_eq(b.pages[s.first + a.slot], a.page))
        images[a.slot] = b.shown_images[a.slot];

  // 7, 8. Failures and the lines over them.
  if (v.all_pages_failed != !any_decoded) {
    v.all_pages_failed = !any_decoded;
    f.view_changed = true;
  }
  std::optional<std::vector<std::string>> lines = page_problem_lines(b.pages, s, b.cache);
  m.overlay.problems_in_view = lines.has_value();  // the lines are the shown spread's
  if (!same_lines(lines, m.overlay.problem_lines)) {
    m.overlay.problem_lines = std::move(lines);
    f.view_changed = true;
  }

  // 9. Same objects in the same order and the same direction: no upload.
  const bool rtl = b.view.layout == kLayoutRightToLeft;
  // Images are compared by object, not by pixels. Because step 6 put a running animation's current
  // frame back into the list, that frame compares equal and is not replaced by the decoded page.
  const bool unchanged = images == b.shown_images && transforms == b.shown_transforms && rtl == b.uploaded_right_to_left;
  // Comes before the early return, so it also runs when the images are unchanged.
  viewer_start_animation(*this);
  bool upload = true;
  // strip_rects still set means the strip was shown last, so the spread must go up again even if
  // its images match.
  if (unchanged && !v.strip_rects && !startup_shown) {
    // The same images with a changed overlay or failure state need a redraw but no upload.
    if (!f.view_changed) return;
    upload = false;
  }

  // 10, 11.
  update_file_name_caption(*this);
  if (upload)
    if (auto& r = m.workers.renderer) {
      // Without a renderer this is skipped, but the steps below still record the lists and mark
      // the GDI copies stale.
      judge_upload_result(*r, r->upload_pages(images, transforms, rtl));
    }

  // 12, 13.
  request_redraw();
  f.view_changed = false;
  // A mere redraw ends here, so the history record, page sound and settle timer follow uploads
  // only.
  if (!upload) return;

  // 14-16. The shown lists, the direction, the details and the GDI copies change together.
  b.shown_images = std::move(images);
  b.shown_transforms = std::move(transforms);
  // The exchange comes first in the condition so that the pending detail is dropped even when
  // there is no renderer to clear.
  if (std::exchange(b.cache.pending_detail, std::nullopt) && m.workers.renderer) m.workers.renderer->clear_pieces();
  host_.set_timer(kSettleTimer, kSettleTimerMs);
  // Cleared so that the next call with the same images can skip the upload.
  v.strip_rects.reset();
  b.uploaded_right_to_left = rtl;
  v.gdi_copies_stale = true;

  // 17.
  evaluate_title_format(*title_);
  viewer_refresh_cursor(*this);
  // Follows the early returns above, so a spread still being read is not recorded from here.
  record_reading_position(*this);

  // 18. The page sound, once per change of the spread's first page.
  if (m.settings().page_sound != 0 && v.last_sound_page && *v.last_sound_page != s.first) host_.play_page_sound();
  // Stored even with the sound off, so switching it on does not sound for an earlier turn. The
  // first spread is silent because there is no previous page to differ from.
  v.last_sound_page = s.first;

  // 19.
  if (f.batch_depth == 0 && !m.workers.renderer)
    record_present_mark(*this);
  else
    f.present_mark_pending = m.saved.handoff_bench.has_value();

  // 20. The tall-image hint, once per opened book.
  if (std::exchange(v.tall_image_hint, false) && !b.shown_images.empty() && b.shown_images.front()) {
    const image::DecodedImage& first = *b.shown_images.front();
    // Orientations 5 to 8 swap the sides. An image stored 3000 by 1000 with orientation 6 shows as
    // 1000 by 3000, and 3000 > 2000 raises the hint; exactly twice the width does not.
    const bool turned = first.pending_orientation >= 5 && first.pending_orientation <= 8;
    const uint64_t w = turned ? first.stored_height : first.stored_width;
    const uint64_t h = turned ? first.stored_width : first.stored_height;
    if (h > 2 * w)
      if (std::optional<std::string> key = webtoon_key_text()) {
        set_notice({format_app_message(AppMsg::NoticeTallImage, {{"key", *key}})}, 0);
        // The lists now match what is shown, so without this flag the next update would return
        // early and not redraw for the notice.
        f.view_changed = true;
        refresh_after_turn();
      }
  }
}

}  // namespace velk::app
