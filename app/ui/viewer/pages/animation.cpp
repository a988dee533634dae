/*
 * Plays the animated pages on screen, each on a worker thread of its own. viewer_start_animation
 * compares the pages now shown with the running entries, keeps those that match, retires the rest
 * and starts threads for new ones. The threads send frames through one shared channel, and
 * viewer_on_animation_frame drains it, puts the newest frame of each slot into shown_images and
 * uploads them. An ending thread posts the same window message, which lets the viewer join it and
 * start a page that was waiting. Stopped threads wait in a retiring list until they have ended;
 * only join_frame_threads waits for threads still at work.
 */
#include "app/ui/viewer/pages/animation.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/loading/loader.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/spread_update.h"
#include "app/ui/viewer/pages/strip.h"
#include "image/image_size.h"

namespace velk::app {

namespace {

using ImageRef = std::shared_ptr<const image::DecodedImage>;

// A cache entry alone is not enough: it can hold something other than an image, or a null image
// pointer.
bool held_decoded(const ViewerModel& m, const PageSource& page) {
  const auto it = m.book.cache.decoded_pages.find(page);
  if (it == m.book.cache.decoded_pages.end()) return false;
  const auto* image = std::get_if<ImageRef>(&it->second);
  return image && *image;
}

// Rounded up, at most the page's own size, within the in-memory limits.
PageSize frame_target(double width, double height, PageSize own) {
  // For 812.3 x 1150.6 and an own size of 800 x 1200 this gives 813 x 1151, then 800 x 1151. An
  // own size of 0 sets no cap.
  double w = std::ceil(width), h = std::ceil(height);
  if (own.width > 0) w = std::min(w, double(own.width));
  if (own.height > 0) h = std::min(h, double(own.height));
  w = std::max(w, 1.0);
  h = std::max(h, 1.0);
  // Capped at 1, so the memory limit can shrink a frame but never enlarge it. The cut to whole
  // numbers below could reach 0, hence the second lower bound of 1.
  const double s = std::min(image::in_memory_scale(w, h), 1.0);
  return {std::max<uint32_t>(1, uint32_t(w * s)), std::max<uint32_t>(1, uint32_t(h * s))};
}

// Copies the bytes out, because the span points into the read result, which ends with this
// function. Nothing is returned when the read fails.
std::optional<std::vector<uint8_t>> page_bytes_of(const PageSource& page) {
  auto read = read_page_bytes(page);
  if (!read) return std::nullopt;
  const std::span<const uint8_t> bytes = read->bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::optional<WorkerThread> start_frame_thread(AnimationThreadInputs inputs, std::function<void()> on_end) {
  // Held through a shared pointer so that the closure can be copied while the inputs themselves
  // are only moved, once, into the thread's main function.
  auto held = std::make_shared<AnimationThreadInputs>(std::move(inputs));
  return start_worker_thread("animation", [held, on_end = std::move(on_end)] {
    animation_thread_main(std::move(*held));
    on_end();
  });
}

// Joins the dropped entries' threads that have ended; how many went.
size_t reap_frame_threads(AnimationPlayback& a) {
  // An entry without an ended flag is treated as ended. The flag is set shortly before a thread
  // finishes, so destroying the entry here waits briefly at most.
  const size_t before = a.retiring.size();
  std::erase_if(a.retiring, [](FrameThread& t) { return !t.ended || t.ended->load(); });
  return before - a.retiring.size();
}

// The control channel closes now; the thread joins the retiring list unless
// it has already ended.
void retire(AnimationPlayback& a, RunningAnimation entry) {
  // Replacing the sender closes the channel, which is the thread's sign to stop. Nothing waits for
  // it here, so the UI thread goes on at once.
  entry.control = AnimationControlSender{};
  if (entry.thread.ended && !entry.thread.ended->load()) a.retiring.push_back(std::move(entry.thread));
}

std::string page_label(const PageSource& page) { return page_display_name(page); }

// Starts one candidate's thread and records it as running. If no thread can be had, the page gets
// no entry, and a later viewer_start_animation finds it unmatched and tries again.
void start_one(ViewerCore& viewer, const AnimationCandidate& c) {
  ViewerModel& m = viewer.model();
  AnimationPlayback& a = m.animation;
  // Retired threads that are still ending count too. The flag makes viewer_on_animation_frame come
  // back here once one of them has been joined.
  if (live_frame_threads(viewer) >= kMaxFrameThreads) {
    a.waiting_for_thread = true;
    return;
  }
  // Created once and shared by all animations; the id in each delivery tells whose frame it is.
  if (!a.frames) a.frames = std::make_shared<Channel<AnimationFrameDelivery>>();
  // A new number for each start, so frames still queued from an earlier run of the same page match
  // no running entry and are dropped.
  const uint64_t id = ++a.generation;
  AnimationControlChannel channel = AnimationControlChannel::make();
  AnimationThreadInputs inputs;
  // Captures a copy of the page, so the thread does not reach into the model, which may change
  // meanwhile.
  inputs.read_page_bytes = [page = c.page] { return page_bytes_of(page); };
  inputs.control = std::move(channel.receiver);
  const UiNotifier<AnimationFrameDelivery> notifier{a.frames, m.workers.window, kMsgAnimationFrame, m.workers.post};
  inputs.notify = [notifier](uint64_t animation_id, AnimationFrameMessage message) {
    return notifier.notify(AnimationFrameDelivery{animation_id, std::move(message)});
  };
  inputs.animation_id = id;
  inputs.target_width = c.width;
  inputs.target_height = c.height;
  // Shared by the thread, which sets it, and the entry, which reads it; either may outlive the
  // other.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // The ended thread wakes the viewer, which joins it and may start a page
  // that waited for a free thread.
  std::function<void()> on_end = [ended, window = m.workers.window, post = m.workers.post] {
    // Set before the post, so that the handler woken by the message already sees this thread as
    // ended and can join it.
    ended->store(true);
    if (post) post(window, kMsgAnimationFrame);
  };
  std::optional<WorkerThread> thread =
      a.start ? a.start(std::move(inputs), std::move(on_end)) : start_frame_thread(std::move(inputs), std::move(on_end));
  if (!thread) {
    log_event(LogLevel::Warning, LogCategory::Page,
              page_label(c.page) + ": couldn't start a thread for its animation; its first frame stays");
    return;
  }
  // Sent before the entry is listed, as send_animation_speed reaches only running entries. At 100
  // no message is needed.
  if (m.zoom.animation_speed != 100)
    channel.sender.send(AnimationControlMessage{AnimationControlMessage::Speed, uint16_t(m.zoom.animation_speed)});
  RunningAnimation entry;
  entry.control = std::move(channel.sender);
  entry.page = c.page;
  entry.target_width = c.width;
  entry.target_height = c.height;
  entry.slot = c.slot;
  entry.id = id;
  entry.thread = FrameThread{std::move(ended), std::move(*thread)};
  a.running.push_back(std::move(entry));
}

// The pages the shown images are of, slot by slot; none when they differ.
std::vector<PageSource> shown_pages(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  std::vector<PageSource> pages;
  if (viewer.strip_layout()) {
    // In the strip, a slot is the position in this list, the same numbering
    // strip_animation_candidates uses.
    for (const uint64_t i : strip_visible_cached_pages(viewer)) pages.push_back(m.book.pages[i]);
    return pages;
  }
  if (m.book.pages.empty()) return pages;
  const Spread s = viewer.visible_page_range();
  // The range and the images can disagree, for instance a range of two pages with one image shown.
  // The empty result makes viewer_on_animation_frame drop all frames rather than put one on the
  // wrong page.
  if (s.end - s.first != m.book.shown_images.size()) return pages;
  for (uint64_t i = s.first; i < s.end && i < m.book.pages.size(); ++i) pages.push_back(m.book.pages[i]);
  return pages;
}

}  // namespace

// Yields one candidate per page of the spread that is decoded and may be animated, sized to its
// rectangle on screen. The result is empty while the spread's sizes are not known.
std::vector<AnimationCandidate> spread_animation_candidates(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  std::vector<AnimationCandidate> out;
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  if (!sizes || sizes->empty()) return out;
  const Spread s = viewer.visible_page_range();
  const PageSize area = viewer.viewer_view_size();
  const Orientation view = m.book.orientation;
  const std::vector<PageRect> rects = layout_spread(*sizes, area.width, area.height,
                                                    m.book.view.layout == kLayoutRightToLeft, viewer.view_fit(), view);
  for (size_t k = 0; k < rects.size() && s.first + k < s.end; ++k) {
    const PageSource& page = m.book.pages[s.first + k];
    if (!held_decoded(m, page) || !page_may_be_animated(page)) continue;
    // The frames are decoded in the page's own axes.
    double w = rects[k].width, h = rects[k].height;
    // Orientations from 5 up exchange the axes, as in EXIF: a page shown 600 x 900 is decoded at
    // 900 x 600.
    if (view >= 5) std::swap(w, h);
    const PageSize target = frame_target(w, h, (*sizes)[k]);
    // The slot is the page's place in the spread, counting skipped pages too: if only the second
    // page is animated, its slot is 1.
    out.push_back(AnimationCandidate{page, uint32_t(k), target.width, target.height});
  }
  return out;
}

// Takes the pages in slot order and makes no check for a decoded image, since
// viewer_start_animation passes only cached pages. Skipped pages still use up their slot number.
std::vector<AnimationCandidate> strip_animation_candidates(const ViewerCore& viewer, std::span<const uint64_t> pages) {
  const ViewerModel& m = viewer.model();
  std::vector<AnimationCandidate> out;
  for (size_t k = 0; k < pages.size(); ++k) {
    if (pages[k] >= m.book.pages.size()) continue;
    const PageSource& page = m.book.pages[pages[k]];
    if (!page_may_be_animated(page)) continue;
    const PageSize size = strip_page_decode_size(viewer, pages[k]);
    out.push_back(AnimationCandidate{page, uint32_t(k), size.width, size.height});
  }
  return out;
}

// Can be called again whenever the shown pages or their sizes change: entries that still match
// play on without a restart. A changed target size counts as a different animation, because the
// frames are decoded to that size.
void viewer_start_animation(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  AnimationPlayback& a = m.animation;
  reap_frame_threads(a);
  // Cleared up front; start_one sets it again if the limit still holds a page back.
  a.waiting_for_thread = false;
  if (m.book.pages.empty()) {
    stop_viewer_animations(viewer);
    return;
  }
  const std::vector<AnimationCandidate> candidates =
      viewer.strip_layout() ? strip_animation_candidates(viewer, strip_visible_cached_pages(viewer))
                            : spread_animation_candidates(viewer);
  // Kept first: an entry of the same page and size plays on in its new slot.
  std::vector<RunningAnimation> old = std::exchange(a.running, {});
  // Pointers into candidates, which is not changed before they are used.
  std::vector<const AnimationCandidate*> fresh;
  for (const AnimationCandidate& c : candidates) {
    const auto it = std::find_if(old.begin(), old.end(), [&](const RunningAnimation& e) {
      return e.target_width == c.width && e.target_height == c.height && page_source_eq(e.page, c.page);
    });
    if (it == old.end()) {
      fresh.push_back(&c);
      continue;
    }
    // The page may have moved, for example from slot 1 to slot 0 when the strip scrolls; later
    // frames follow the new number.
    it->slot = c.slot;
    a.running.push_back(std::move(*it));
    // Taken out of the old list, so a second candidate for the same page cannot claim the same
    // thread.
    old.erase(it);
  }
  // The others stop before new threads start, so they count against the bound only while they end.
  for (RunningAnimation& e : old) retire(a, std::move(e));
  for (const AnimationCandidate* c : fresh) start_one(viewer, *c);
}

// Handles both reasons for the message, new frames and an ended thread. A single call empties the
// channel, so later messages may find nothing to do.
void viewer_on_animation_frame(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  AnimationPlayback& a = m.animation;
  const bool freed = reap_frame_threads(a) > 0;
  const std::vector<PageSource> pages = shown_pages(viewer);
  // One frame per slot: if three frames of a slot are queued, only the last is kept and uploaded.
  std::vector<std::pair<uint32_t, ImageRef>> newest;
  std::vector<uint64_t> delivered;
  std::optional<std::pair<uint64_t, uint32_t>> stepped;  // frame number, delay
  while (a.frames) {
    std::optional<AnimationFrameDelivery> d = a.frames->try_receive();
    if (!d) break;
    const auto entry = std::find_if(a.running.begin(), a.running.end(),
                                    [&](const RunningAnimation& e) { return e.id == d->id; });
    // Drops frames of animations that were stopped or replaced, and deliveries without an image.
    if (entry == a.running.end() || !d->message.frame) continue;
    const uint32_t slot = entry->slot;
    // The entry's slot must still show the entry's page; after a page turn it may show another
    // page or no longer exist.
    if (slot >= pages.size() || slot >= m.book.shown_images.size() || !page_source_eq(pages[slot], entry->page))
      continue;
    const auto same = std::find_if(newest.begin(), newest.end(), [&](const auto& n) { return n.first == slot; });
    if (same != newest.end())
      same->second = d->message.frame;
    else
      newest.emplace_back(slot, d->message.frame);
    delivered.push_back(d->id);
    if (d->message.stepped) stepped = std::pair{d->message.index, d->message.delay_ms};
  }
  // After the drain, so that queued frames are matched against the entries and slots they were
  // made for.
  if (freed && a.waiting_for_thread) viewer_start_animation(viewer);
  // A wake from an ended thread often brings no frame, and then there is nothing to upload.
  if (newest.empty()) return;

  for (auto& [slot, frame] : newest) m.book.shown_images[slot] = std::move(frame);
  for (RunningAnimation& e : a.running)
    if (std::find(delivered.begin(), delivered.end(), e.id) != delivered.end()) e.shown = true;
  if (auto& r = m.workers.renderer) {
    const bool strip = viewer.strip_layout();
    const bool rtl = !strip && m.book.view.layout == kLayoutRightToLeft;
    // The upload takes all shown images, not just the changed slots. The renderer is tested again
    // below rather than assumed to be still there after the result has been judged.
    judge_upload_result(*r, r->upload_pages(m.book.shown_images, m.book.shown_transforms, rtl));
    // An upload drops the rectangles: the strip's pages keep their places.
    if (strip && m.workers.renderer) m.workers.renderer->set_rectangles(m.view.strip_rects);
  }
  m.view.gdi_copies_stale = true;
  if (stepped && m.settings().notice_frame != 0) {
    // Frame numbers start at 0 in the message and at 1 for the reader: index 4 with a delay of 80
    // gives frame 5 and delay 80.
    std::string text = format_app_message(
        AppMsg::NoticeFrame, {{"frame", std::to_string(stepped->first + 1)}, {"delay", std::to_string(stepped->second)}});
    log_event(LogLevel::Notice, LogCategory::Notice, text);
    viewer.set_notice({std::move(text)}, 0);
    return;
  }
  // Only the repaint is held back; the new frames are already in shown_images.
  if (m.frame.redraw_suppressed) return;
  viewer.request_redraw();
  if (!m.workers.renderer && viewer.animating()) viewer.host().set_timer(kRedrawTimer, kRedrawTimerMs);
}

// Reaches the running animations only; a retired one has lost its channel. The second field is 0
// because only the speed message carries a value.
void send_animation_control(ViewerCore& viewer, AnimationControl code) {
  const AnimationControlMessage message{uint32_t(code), 0};
  for (RunningAnimation& e : viewer.model().animation.running) e.control.send(message);
}

// Covers the threads already running; one started later gets the speed from start_one.
void send_animation_speed(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  const AnimationControlMessage message{AnimationControlMessage::Speed, uint16_t(m.zoom.animation_speed)};
  for (RunningAnimation& e : m.animation.running) e.control.send(message);
}

// The list is emptied first and each thread is told to stop, but none that is still working is
// waited for. Frames they have already queued then match no entry.
void stop_viewer_animations(ViewerCore& viewer) {
  AnimationPlayback& a = viewer.model().animation;
  for (RunningAnimation& e : std::exchange(a.running, {})) retire(a, std::move(e));
  reap_frame_threads(a);
}

// Closes the control channels and the frame receiver before the clear, which waits for each
// thread. A thread with both ends still open would have no sign to stop, and the wait could last.
void join_frame_threads(ViewerCore& viewer) {
  AnimationPlayback& a = viewer.model().animation;
  stop_viewer_animations(viewer);
  if (a.frames) a.frames->close_receiver();
  a.retiring.clear();
}

// Counts threads that have not yet set their ended flag, running or retiring. With two running and
// one still ending the result is 3, which start_one holds against its limit.
size_t live_frame_threads(const ViewerCore& viewer) {
  const AnimationPlayback& a = viewer.model().animation;
  size_t n = 0;
  for (const RunningAnimation& e : a.running) n += e.thread.ended && !e.thread.ended->load();
  for (const FrameThread& t : a.retiring) n += t.ended && !t.ended->load();
  return n;
}

}  // namespace velk::app
