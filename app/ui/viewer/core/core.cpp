/*
 * Ties the viewer's model to its loader threads, its title and its window host. Loader results are
 * filed in the page cache under their page source, and the title adapter derives sizes by page
 * index from that cache whenever it is asked. Page moves, notices and the shuffle order are
 * written to the model first and then shown through the host. The common tail closes each message:
 * it picks up results whose notification failed, takes a waiting hand-off and passes queued tasks
 * on. The loader queue exists from construction, and the destructor closes channels before it lets
 * their threads go.
 */
#include "app/ui/viewer/core/core.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "app/core/book/layout_codes.h"
#include "app/core/book/turning.h"
#include "app/core/command/notice_rules.h"
#include "app/core/loading/page_cache.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/stored_files.h"
#include "app/ui/viewer/core/ops.h"

namespace velk::app {

namespace {

constexpr std::string_view kCacheWords[] = {"auto", "512mb", "1gb", "2gb"};

// A folder watcher that watches nothing, for viewers built without one.
class NoFolderWatcher final : public FolderWatcher {
 public:
  std::unique_ptr<FolderWatch> start(std::string_view) override { return nullptr; }
};

// EXIF orientations 5 to 8 include a quarter turn, so the sides swap: 4000 by 3000 with
// orientation 6 is 3000 by 4000 upright.
PageSize upright_size(const image::DecodedImage& image) {
  return image.pending_orientation >= 5 ? PageSize{image.full_height, image.full_width}
                                        : PageSize{image.full_width, image.full_height};
}

}  // namespace

void install_page_result(BookPages& book, const PageSource& page, const LoaderResult& result) {
  PageCache& cache = book.cache;
  if (const auto* decoded = std::get_if<DecodedPage>(&result.outcome)) {
    cache.known_page_sizes[page] = upright_size(*decoded->image);
    if (decoded->transform) cache.page_transforms[page] = decoded->transform;
    cache.decoded_pages[page] = decoded->image;
  } else {
    // The error text takes the place of any image held for the page; a size known from an earlier
    // decode stays.
    cache.decoded_pages[page] = std::get<std::string>(result.outcome);
  }
  // A failed read tells nothing about the format, so one learned earlier is kept.
  if (result.format != kFormatReadFailed) book.formats[page] = result.format;
}

std::optional<StartupImages> startup_images_of(BookPages& book, std::shared_ptr<const image::DecodedImage> current,
                                               const PageSource* partner,
                                               std::shared_ptr<const image::DecodedImage> partner_image) {
  if (!current || book.current >= book.pages.size()) return std::nullopt;
  // The strip draws only the pages it has laid out: a stand-in would show as
  // one fitted page.
  if (book.view.layout == kLayoutWebtoon) return std::nullopt;
  // From here on the result holds at least the current page; the returns before the partner is
  // found leave the book's two partner flags as they were.
  StartupImages shown{{std::move(current)}, book.current};
  if (!partner || !partner_image || !layout_pairs_pages(book.view.layout)) return shown;
  // The partner comes as a source, not an index, so its place is looked up in the list; one that
  // is not listed is left out.
  const auto at = std::find_if(book.pages.begin(), book.pages.end(),
                               [&](const PageSource& p) { return page_source_eq(p, *partner); });
  if (at == book.pages.end()) return shown;
  const uint64_t index = uint64_t(at - book.pages.begin());
  // With current page 4, a partner at 3 gives the images 3, 4 and start page 3; a partner at 5
  // gives 4, 5 and start page 4.
  book.partner_first = index < book.current;
  book.uploaded_right_to_left = book.view.layout == kLayoutDoubleRtl;
  if (book.partner_first) {
    shown.images.insert(shown.images.begin(), std::move(partner_image));
    shown.page = index;
  } else {
    shown.images.push_back(std::move(partner_image));
  }
  return shown;
}

// The result may be fractional: a gap of 10 is 15 pixels at 144 dpi and 12.5 at 120.
float page_gap_px(uint32_t page_gap, uint32_t dpi) { return float(page_gap) * float(scale_dpi(dpi)) / 96.0f; }

// At 144 dpi the band is 60 pixels; at 110 dpi 45.83 rounds to 46. The dpi is used as given,
// without the lower bound of scale_dpi.
int32_t title_band_px(uint32_t dpi, bool full_screen, bool hover_title_bar) {
  if (full_screen || hover_title_bar) return 0;
  return int32_t(std::lround(double(dpi) * 40.0 / 96.0));
}

// Each thread gets its own queue, so a task pushed from a worker thread would not reach the UI
// thread's common tail.
ViewerTaskQueue& viewer_task_queue() {
  thread_local ViewerTaskQueue queue;
  return queue;
}

// What the title refresh reads of the viewer; sizes and details by page
// index are derived from the page cache when asked.
class CoreTitle final : public TitleViewer {
 public:
  explicit CoreTitle(ViewerCore& core) : core_(core) {}

  std::span<const PageSource> pages() const override { return core_.pages(); }
  const SettingsRecord& settings() const override { return core_.model().settings(); }
  ViewFit view_fit() const override { return core_.view_fit(); }
  uint8_t page_layout() const override { return core_.page_layout(); }
  uint64_t current_page() const override { return core_.current_page(); }
  Orientation orientation() const override { return core_.view_orientation(); }
  // Those of the shown pages and the current one: all the title reads.
  const std::unordered_map<size_t, PageSize>& known_page_sizes() const override {
    // The map is a member rebuilt on each call, so the returned reference shows other contents
    // after the next call; copy what must last longer.
    sizes_.clear();
    const auto& pages = core_.pages();
    const auto& known = core_.model().book.cache.known_page_sizes;
    // Pages past the end of the list or without a known size are left out, so a caller must expect
    // missing indices.
    const auto add = [&](uint64_t i) {
      if (i >= pages.size()) return;
      if (auto it = known.find(pages[i]); it != known.end()) sizes_[size_t(i)] = it->second;
    };
    const Spread shown = core_.visible_page_range();
    for (uint64_t i = shown.first; i < shown.end; ++i) add(i);
    add(core_.current_page());
    return sizes_;
  }
  const std::unordered_map<size_t, PageDetails>& known_page_details() const override { return details_; }
  Spread visible_page_range() const override { return core_.visible_page_range(); }
  std::optional<std::vector<PageSize>> spread_layout() const override {
    const Spread s = core_.visible_page_range();
    const auto& known = core_.model().book.cache.known_page_sizes;
    std::vector<PageSize> sizes;
    for (uint64_t i = s.first; i < s.end; ++i) {
      const auto it = known.find(core_.pages()[i]);
      // One unknown size withholds the whole spread, so the caller doesn't get a partial list that
      // looks complete.
      if (it == known.end()) return std::nullopt;
      sizes.push_back(it->second);
    }
    if (sizes.empty()) return std::nullopt;
    return sizes;
  }
  std::pair<uint32_t, uint32_t> view_size() const override {
    const PageSize s = core_.viewer_view_size();
    return {s.width, s.height};
  }
  bool notice_idle() const override { return !core_.model().overlay.notice; }
  bool refresh_batch_open() const override { return core_.model().frame.batch_depth > 0; }
  TitleRefreshState& title_state() override { return core_.model().book.title; }
  void set_window_title(std::string_view title) override { core_.host().set_title(title); }
  void paint_title_bar() override { core_.host().paint_title_bar(false); }
  void update_status_bar() override { core_.update_status_bar(); }
  void set_notice(std::string line, uint8_t kind) override {
    core_.set_notice(std::vector<std::string>{std::move(line)}, kind);
  }
  void refresh_after_turn() override { core_.refresh_after_turn(); }

 private:
  ViewerCore& core_;
  mutable std::unordered_map<size_t, PageSize> sizes_;
  std::unordered_map<size_t, PageDetails> details_;
};

// The title adapter receives this object while it is still being built, which works because its
// constructor only keeps the reference. A loader queue brought by the model is kept; otherwise one
// is made here for start_loader to share with its threads.
ViewerCore::ViewerCore(ViewerHost& host, ViewerModel model, FolderWatcher* watcher)
    : host_(host), model_(std::move(model)), watcher_(watcher), title_(std::make_unique<CoreTitle>(*this)) {
  if (!model_.book.cache.loader_queue) model_.book.cache.loader_queue = std::make_shared<LoaderQueue>();
}

ViewerCore::~ViewerCore() {
  stop_folder_watch(*this);
  // The probe ends at its next send instead of walking the rest of the book.
  stop_prefetch(*this);
  join_frame_threads(*this);
  Workers& w = model_.workers;
  // The work queue and the results receiver close before the threads are dropped, so that a loader
  // thread waiting on either can end.
  if (model_.book.cache.loader_queue) model_.book.cache.loader_queue->close();
  if (w.loader_results) w.loader_results->close_receiver();
  w.loader_threads.clear();
  model_.book.colour_jobs.clear();
  // Closing comes before the join, which would otherwise wait for a thread that still expects
  // saves.
  if (model_.saved.save_channel) model_.saved.save_channel->close();
  model_.saved.save_thread.join();
}

TitleViewer& ViewerCore::title_viewer() { return *title_; }

// Makes a new results channel each time but keeps colour settings that are already there. The
// threads share the queue, the channel and those settings with the model through shared pointers.
void ViewerCore::start_loader(PostMessageFn post, uintptr_t window) {
  Workers& w = model_.workers;
  w.window = window;
  w.post = post;
  w.loader_results = std::make_shared<Channel<LoaderResult>>();
  if (!w.loader_color) w.loader_color = std::make_shared<LoaderColorSettings>();
  UiNotifier<LoaderResult> notifier{w.loader_results, window, kMsgLoaderResult, post};
  w.loader_threads = start_loader_threads(model_.book.cache.loader_queue, notifier, w.loader_color);
}

// A stored value past the table falls back to the first word: 3 gives "2gb", 4 gives "auto".
std::string ViewerCore::cache_setting() const {
  const uint8_t c = model_.settings().cache;
  return std::string(c < std::size(kCacheWords) ? kCacheWords[c] : kCacheWords[0]);
}

bool ViewerCore::strip_layout() const {
  return model_.book.view.layout == kLayoutWebtoon && !model_.book.pages.empty();
}

ViewerSpreads ViewerCore::viewer_spreads() const {
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function.
  SpreadList list = app::viewer_spreads(static_cast<const TurningViewer&>(*this));
  return ViewerSpreads{std::move(list.spreads), list.current};
}

ViewFit ViewerCore::view_fit() const {
  ViewFit fit = model_.book.fit;
  // The gap in the book's fit is replaced by the frame's, which is already in pixels.
  fit.gap = model_.frame.page_gap_px;
  return fit;
}

int32_t ViewerCore::title_band() const {
  return title_band_px(host_.dpi(), model_.frame.full_screen, model_.settings().title_bar == 1);
}

// A page counts as alone when it is known to be wider than high, or when its file name is in the
// solo set. The answer can change once a page's size becomes known: 1600 by 1200 is alone then,
// while a square page is not.
bool ViewerCore::page_shown_alone(uint64_t page) const {
  if (page >= model_.book.pages.size()) return false;
  const auto& known = model_.book.cache.known_page_sizes;
  if (const auto it = known.find(model_.book.pages[page]); it != known.end() && it->second.width > it->second.height)
    return true;
  if (model_.book.solo.empty()) return false;
  return model_.book.solo.contains(app::page_file_name(model_.book.pages[page]));
}

std::optional<std::string> ViewerCore::page_file_name(uint64_t page) const {
  if (page >= model_.book.pages.size()) return std::nullopt;
  return app::page_file_name(model_.book.pages[page]);
}

// An order is used only for the list it was made for, recognised by its first file name and page
// count. An order for 20 pages gives null once a page is removed. The pointer leads into the
// model, so storing another order ends its use.
const ShuffleOrder* ViewerCore::shuffle_order() const {
  const auto& s = model_.book.shuffle;
  if (!s || model_.book.pages.empty() || s->second.order.size() != model_.book.pages.size() ||
      s->first != app::page_file_name(model_.book.pages.front()))
    return nullptr;
  return &s->second;
}

void ViewerCore::store_shuffle_order(ShuffleOrder order) {
  if (model_.book.pages.empty()) return;
  model_.book.shuffle.emplace(app::page_file_name(model_.book.pages.front()), std::move(order));
}

void ViewerCore::show_page(uint64_t page, bool forward) {
  // This check must come before the clamp, where size() - 1 would wrap to a huge index for an
  // empty list. With 20 pages, a request for page 25 shows index 19.
  if (model_.book.pages.empty()) return;
  model_.book.moved_forward = forward;
  model_.book.current = std::min<uint64_t>(page, model_.book.pages.size() - 1);
  viewer_after_page_change();
}

void ViewerCore::set_slow_read_timer(bool armed) {
  if (armed)
    host_.set_timer(kSlowReadTimer, kSlowReadTimerMs);
  else
    host_.kill_timer(kSlowReadTimer);
}

std::optional<uint8_t> ViewerCore::notice_kind() const {
  if (!model_.overlay.notice) return std::nullopt;
  return model_.overlay.notice->kind;
}

void ViewerCore::set_notice(std::vector<std::string> lines, uint8_t kind) {
  model_.overlay.notice = NoticeRecord{std::move(lines), kind};
  // A kind without a duration stops the timer, or one set for an earlier notice would fire during
  // this one.
  if (const std::optional<uint32_t> ms = notice_timer_ms(kind))
    host_.set_timer(kNoticeTimer, *ms);
  else
    host_.kill_timer(kNoticeTimer);
  layout_viewer_overlay(*this);
  request_redraw();
}

FolderWatcher& ViewerCore::folder_watcher() {
  static NoFolderWatcher none;
  return watcher_ ? *watcher_ : none;
}

void ViewerCore::reset_shown_view() {
  model_.book.shown_images.clear();
  model_.book.shown_transforms.clear();
}

// A result whose post failed still lies in its channel with no message to announce it, so each
// channel is asked here and its usual handler run directly.
void ViewerCore::common_tail() {
  recover_lost_device(*this);
  if (auto& ch = model_.workers.loader_results; ch && ch->take_failed_post()) on_decoded();
  if (auto& ch = model_.animation.frames; ch && ch->take_failed_post()) viewer_on_animation_frame(*this);
  if (auto& r = model_.workers.renderer; r && r->take_missed_news()) viewer_on_textures_ready(*this);
  // The search stops at the first job that reports a failed post; the later ones are not asked in
  // this tail.
  if (std::ranges::any_of(model_.book.colour_jobs, [](ColourJob& job) { return job.results->take_failed_post(); }))
    viewer_on_colour_converted(*this);
  // The run's first failed save is told once; the log has every one.
  if (const std::optional<std::string> failed = take_unreported_save_failure())
    set_notice({format_app_message(AppMsg::NoticeCouldNotSaveKept, {{"name", file_name_text(*failed)}})}, 0);
  if (std::optional<HandoffRequest>& slot = pending_handoff_slot()) {
    // The slot is emptied before the handler runs, so a request that arrives during it is kept for
    // the next tail instead of being erased.
    HandoffRequest request = std::move(*slot);
    slot.reset();
    viewer_on_handoff(*this, std::move(request));
  }
  // Running last lets tasks queued by the steps above leave in this same tail. The queue is
  // emptied before the loop, so a task pushed while posting waits for the next one.
  for (auto& task : viewer_task_queue().take_all()) host_.post_deferred(std::move(task));
}

std::optional<uint64_t> viewer_resume_position(std::span<const PageSource> pages, const HistoryMap& history) {
  if (pages.empty()) return std::nullopt;
  const auto it = history.find(book_key(pages.front()));
  if (it == history.end() || it->second.finished) return std::nullopt;
  // A remembered file that is no longer in the list also gives none, and the caller gets no
  // nearest page.
  for (uint64_t i = 0; i < pages.size(); ++i)
    if (app::page_file_name(pages[i]) == it->second.page) return i;
  return std::nullopt;
}

std::optional<HandoffRequest>& pending_handoff_slot() {
  thread_local std::optional<HandoffRequest> slot;
  return slot;
}

bool route_handoff(HandoffRequest request, const std::function<bool(HandoffRequest&)>& deliver_if_free) {
  // The callback works on the request itself, so it must leave it intact when it returns false:
  // the same object then goes into the slot, replacing one already waiting. An empty callback
  // counts as not delivered.
  if (deliver_if_free && deliver_if_free(request)) return true;
  pending_handoff_slot() = std::move(request);
  return false;
}

}  // namespace velk::app
