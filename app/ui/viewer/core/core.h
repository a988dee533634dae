// The portable viewer: the state record and the host it talks to, with the
// narrow interfaces the book layer already defines implemented over them.
// The Windows program's ViewerState owns one; tests build one on a fake
// host. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/book/turning_viewer.h"
#include "app/core/command/title_refresh.h"
#include "app/core/loading/folder_watch.h"
#include "app/core/loading/loader_viewer.h"
#include "app/core/loading/page_removal.h"
#include "app/core/loading/slow_read.h"
#include "app/ui/viewer/core/host.h"
#include "app/ui/viewer/core/model.h"

namespace velk::app {

// Closures that viewer code queues to run after the current message; the
// common tail moves them, oldest first, to the host's deferred work.
class ViewerTaskQueue {
 public:
  void push(std::function<void()> task) { tasks_.push_back(std::move(task)); }
  void push_front(std::function<void()> task) { tasks_.insert(tasks_.begin(), std::move(task)); }
  std::vector<std::function<void()>> take_all() { return std::exchange(tasks_, {}); }
  bool empty() const { return tasks_.empty(); }

 private:
  std::vector<std::function<void()>> tasks_;
};
// The UI thread's queue.
ViewerTaskQueue& viewer_task_queue();

class ViewerCore final : public TurningViewer,
                         public SlowReadViewer,
                         public FolderWatchViewer,
                         public PageRemovalViewer {
 public:
  ViewerCore(ViewerHost& host, ViewerModel model, FolderWatcher* watcher = nullptr);
  ~ViewerCore() override;
  ViewerCore(const ViewerCore&) = delete;
  ViewerCore& operator=(const ViewerCore&) = delete;

  ViewerModel& model() { return model_; }
  const ViewerModel& model() const { return model_; }
  ViewerHost& host() { return host_; }
  const ViewerHost& host() const { return host_; }

  // Worker channels: the loader's notifier posts WM_APP+1 through `post`.
  void start_loader(PostMessageFn post, uintptr_t window);

  // LoaderViewer
  PageCache& page_cache() override { return model_.book.cache; }
  const std::vector<PageSource>& pages() const override { return model_.book.pages; }
  std::string cache_setting() const override;
  bool prefetch() const override { return model_.settings().prefetch != 0; }
  bool strip_layout() const override;
  void plan_strip_loads() override;
  ViewerSpreads viewer_spreads() const override;
  bool moved_forward() const override { return model_.book.moved_forward; }
  PageSize viewer_view_size() const override;
  ViewFit view_fit() const override;
  Orientation view_orientation() const override { return model_.book.orientation; }
  void preupload_nearby_pages() override;
  void start_book_listing_job(int direction) override;
  std::vector<PageSource> next_book_preview() const override;

  // TurningViewer
  uint64_t page_count() const override { return model_.book.pages.size(); }
  uint64_t current_page() const override { return model_.book.current; }
  uint8_t page_layout() const override { return model_.book.view.layout; }
  bool cover() const override { return model_.book.view.cover; }
  bool page_shown_alone(uint64_t page) const override;
  std::optional<std::string> page_file_name(uint64_t page) const override;
  SoloSet& solo_set() override { return model_.book.solo; }
  std::vector<PairingShift>& shift_history() override { return model_.book.shift_history; }
  bool random() const override { return model_.settings().random != 0; }
  const ShuffleOrder* shuffle_order() const override;
  void store_shuffle_order(ShuffleOrder order) override;
  void save_book_record() override;
  void show_page(uint64_t page, bool forward) override;
  void go_to_page(uint64_t page) override;
  void turn_past_end(bool forward) override;

  // The title refresh's view of this viewer.
  TitleViewer& title_viewer();
  void refresh_after_turn();
  // The bottom bar gathered and applied (viewer_bottom_bar.h).
  void update_status_bar();
  Spread visible_page_range() const;

  // SlowReadViewer
  bool& slow_read_timer_flag() override { return model_.overlay.slow_read_timer; }
  void set_slow_read_timer(bool armed) override;
  std::optional<uint8_t> notice_kind() const override;
  void set_notice(std::vector<std::string> lines, uint8_t kind) override;
  void refresh_view() override { refresh_after_turn(); }

  // FolderWatchViewer
  bool watch_setting() const override { return model_.settings().watch != 0; }
  std::optional<FolderWatchRecord>& folder_watch() override { return model_.book.folder_watch; }
  FolderWatcher& folder_watcher() override;

  // PageRemovalViewer
  std::vector<PageSource>& page_list() override { return model_.book.pages; }
  void set_current_page(uint64_t page) override { model_.book.current = page; }
  std::optional<uint64_t>& remembered_page() override { return model_.book.remembered; }
  void forget_thumbnail(const PageSource& page) override { model_.book.thumbnails.erase(page); }
  void reset_shown_view() override;
  void viewer_close_book() override;
  void viewer_restore_book_view() override;
  void viewer_after_page_change() override;

  // The frame: redraw batching and the page area. A batch notes redraw
  // requests and invalidates once at its outermost end.
  void begin_refresh_batch() { ++model_.frame.batch_depth; }
  void end_refresh_batch();
  // The webtoon strip's refresh inside one batch.
  void refresh_strip_batched();
  // WM_MOVE: the open page chooser follows.
  void on_move();
  void request_redraw();
  void relayout();
  void on_resize(uint32_t width, uint32_t height);
  bool animating() const;
  // Installs the loader's results of the current generation (WM_APP+1).
  void on_decoded();
  // Brings the shown images up to date with the cache.
  void update_view();
  // WM_CLOSE: the placement (with `fit_window` "never", outside full screen)
  // and the zoom lock into state.json, then the close task queued.
  void on_close();
  // The title band in pixels: 0 in full screen and with the hover title bar.
  int32_t title_band() const;
  // The common tail of every message: lost device, channels whose post
  // failed, the pending hand-off, then the task queue into deferred work.
  void common_tail();

  // Opens what the request names.
  void accept_handoff(HandoffRequest request);

  // The paths as a book: the first page decoded on the loader.
  void open_path(std::string_view path);

  // Counted for tests: WM_APP+1 drains.
  uint64_t decoded_drains() const { return decoded_drains_; }

 private:
  ViewerHost& host_;
  ViewerModel model_;
  FolderWatcher* watcher_;
  std::unique_ptr<TitleViewer> title_;
  uint64_t decoded_drains_ = 0;
};

// The hand-off that arrived while the viewer did not exist or was busy; the
// latest is kept and the viewer takes it at the end of its next message.
std::optional<HandoffRequest>& pending_handoff_slot();
// Delivers through `deliver_if_free` (false when the viewer is absent or
// busy), else keeps the request in the slot. True when delivered.
bool route_handoff(HandoffRequest request, const std::function<bool(HandoffRequest&)>& deliver_if_free);

// Where reading stopped in this book by the history: the first page whose
// file name is the remembered one; none for an unknown or finished book.
std::optional<uint64_t> viewer_resume_position(std::span<const PageSource> pages, const HistoryMap& history);

// Puts one loader result into the book's page cache: its picture with its
// size as shown (turned for EXIF 5-8) and transform, or its error text, and
// its format.
void install_page_result(BookPages& book, const PageSource& page, const LoaderResult& result);
// The start-up's prepared copies in page order, shown until the view takes
// the cache's own images: the current page's, and the partner's when the
// book's layout pairs pages (then the partner-first and uploaded direction
// flags are set). None without the current page's copy.
std::optional<StartupImages> startup_images_of(BookPages& book, std::shared_ptr<const image::DecodedImage> current,
                                               const PageSource* partner,
                                               std::shared_ptr<const image::DecodedImage> partner_image);
// The `page_gap` setting in pixels at a dpi.
float page_gap_px(uint32_t page_gap, uint32_t dpi);

// dpi below 97 counts as 96.
constexpr uint32_t scale_dpi(uint32_t dpi) { return dpi < 97 ? 96 : dpi; }
// The `title_bar` setting that shows the title bar only on hover.
inline constexpr uint8_t kTitleBarHover = 1;
// round(40 x dpi / 96), 0 when hidden.
int32_t title_band_px(uint32_t dpi, bool full_screen, bool hover_title_bar);

}  // namespace velk::app
