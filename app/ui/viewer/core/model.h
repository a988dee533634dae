// The viewer's one state record: everything the viewer window knows, in
// sub-records by concern. Page maps, plan sets, detail maps, the loader
// queue and the load generation are the page cache's; nothing here copies
// them. Win32 and COM objects live in the Windows program's ViewerState,
// never here. UI thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/base/ui_notifier.h"
#include "app/core/book/drop_kind.h"
#include "app/core/book/neighbour_books.h"
#include "app/core/book/turning_viewer.h"
#include "app/core/command/command_executor.h"
#include "app/core/command/command_input.h"
#include "app/core/command/info_worker.h"
#include "app/core/command/title_refresh.h"
#include "app/core/loading/copy_image.h"
#include "app/core/loading/folder_watch.h"
#include "app/core/loading/loader.h"
#include "app/core/loading/page_cache.h"
#include "app/core/loading/trash_records.h"
#include "app/core/process/startup_timeline.h"
#include "app/core/store/last_read.h"
#include "app/core/store/reading_history.h"
#include "app/core/store/remembered_books.h"
#include "app/core/store/settings.h"
#include "app/core/store/stored_files.h"
#include "app/core/store/window_state.h"
#include "app/ui/console/console_slot.h"
#include "app/ui/viewer/core/animation_state.h"
#include "app/ui/viewer/core/bottom_bar_state.h"
#include "app/ui/viewer/core/frame_state.h"
#include "app/ui/viewer/core/info_panel_node.h"
#include "app/ui/viewer/core/input_state.h"
#include "app/ui/viewer/core/page_renderer.h"
#include "app/ui/viewer/core/zoom_state.h"
#include "archive/secret.h"

namespace velk::kit {
class DisplayList;
}

namespace velk::app {

struct ViewerOverlay;

inline constexpr uint8_t kNoButton = 255;
inline constexpr uint8_t kNoOverlayMode = 255;
inline constexpr uint8_t kOverlayDropFeedback = 3;

// What the start-up hands over: the settings and state documents, the
// settings record and the configuration folder.
struct StartupConfig {
  ConfigDocument settings_document;
  ConfigDocument state_document;
  SettingsRecord settings;
  std::string config_dir;
  // keys.json and mouse.json, read when first written back.
  std::optional<ConfigDocument> keys_document;
  std::optional<ConfigDocument> mouse_document;
};

// A hand-off: the paths another start (or Explorer) asked to open.
struct HandoffRequest {
  std::optional<uint64_t> sender_start;  // FILETIME count
  std::vector<std::string> paths;
  std::optional<std::string> bench_out;
};

struct ZoneHint {
  bool on = false;
  float intensity = 0;
  std::optional<double> start;  // seconds; none when not running
  bool strip = false;
};

// The theme cross-fade: the overlay as drawn with the old colours, laid
// over the new one at `level`, which falls from 1 to 0 in a quarter second.
struct ThemeFade {
  std::shared_ptr<const kit::DisplayList> old_overlay;
  float level = 1.0f;
  double last_step = 0;  // seconds of the host's clock
};

// The longest step in seconds a fade (the dimming, the theme cross-fade, the
// page targets) takes at once, however late its tick.
inline constexpr double kFadeStepLimit = 1.0 / 30.0;

struct WindowFrame {
  float page_gap_px = 0;
  bool full_screen = false;
  uint8_t hovered_button = kNoButton;
  uint8_t pressed_button = kNoButton;
  bool tracking_leave = false;
  bool active = false;
  uint32_t batch_depth = 0;
  bool redraw_pending = false;
  bool redraw_suppressed = false;
  bool present_mark_pending = false;
  bool view_changed = false;
  bool first_frame_done = false;
  bool new_render_state = false;
  // A GPU frame asked for and not drawn yet: the next pages' uploads wait
  // behind it (they share the device's queue), held until it is drawn.
  bool frame_owed = false;
  bool preupload_held = false;
  bool uploads_held = false;
  float dim_level = 1.0f;
  float dim_target = 1.0f;
  std::optional<double> dim_start;
  std::optional<std::vector<std::string>> drag_paths;  // the current drag's data
  std::optional<DropFeedback> drag_feedback;           // what the drag would do, while shown
  ZoneHint zone_hint;
  std::optional<ThemeFade> theme_fade;  // while the old overlay fades out
};

struct DelegateRegistration {
  bool registered = false;
  uint32_t cookie = 0;
};

// The settings window as the viewer knows it: closed, asked for (no handle
// yet) or open with its handle.
struct SettingsWindowLink {
  enum class State : uint8_t { Closed, Opening, Open };
  State state = State::Closed;
  uintptr_t handle = 0;
};

struct SavedSettings {
  StartupConfig config;  // config.settings is the settings copy every part reads
  std::shared_ptr<SaveChannel> save_channel;
  WorkerThread save_thread;
  HistoryMap history;
  // Records into `history`; made at the first record (timer 1 through the host).
  std::unique_ptr<HistoryTimer> history_timer;
  std::unique_ptr<HistoryRecorder> history_recorder;
  BooksMap books;
  std::vector<CommandId> recent_commands;
  float info_width = kInfoWidthDefault;
  ZoomLock zoom_lock;
  bool lock_position = false;
  DelegateRegistration delegate;
  SettingsWindowLink settings_window;
  std::optional<BenchRecord> startup_bench;  // --bench-out runs only
  std::optional<BenchRecord> handoff_bench;
  uint64_t start_ns = 0;
};

// The view bytes: layout (0 two pages left to right, 1 right to left, 2
// single, 4 webtoon) and cover.
struct ViewerBookView {
  uint8_t layout = kLayoutSingle;
  bool cover = true;
};

// A page's colour transform being worked out: its answer (none when there
// is nothing to do) comes on `results` with WM_APP+10.
struct ColourJob {
  PageSource page;
  std::shared_ptr<Channel<image::ColorTransformRef>> results;
  WorkerThread thread;
};

struct BookPages {
  std::vector<PageSource> pages;
  uint64_t current = 0;
  std::optional<uint64_t> resume;  // found in the history at creation
  std::optional<uint64_t> remembered;
  ViewerBookView view;
  ViewFit fit;  // fit, zoom, pan; gap is frame.page_gap_px
  ZoomLock remembered_fit;
  Orientation orientation = 1;  // the user's view orientation
  bool moved_forward = true;
  PageCache cache;  // decoded pages, sizes, plans, regions, loader queue, generation
  PageMap<uint8_t> formats;
  PageSet pending_colour;
  std::vector<ColourJob> colour_jobs;
  // The shown spread's images, in page order, and their transforms.
  std::vector<std::shared_ptr<const image::DecodedImage>> shown_images;
  std::vector<image::ColorTransformRef> shown_transforms;
  bool uploaded_right_to_left = false;
  bool partner_first = false;
  PageMap<std::shared_ptr<const image::DecodedImage>> thumbnails;
  std::vector<PageSource> thumbnail_requests;  // asked for, not yet made
  HdrState display;
  std::shared_ptr<const std::vector<uint8_t>> monitor_profile;
  bool display_noted = false;  // the display above has been read once
  SoloSet solo;
  std::vector<PairingShift> shift_history;
  std::optional<std::pair<std::string, ShuffleOrder>> shuffle;  // keyed by the first page's name
  std::optional<FolderWatchRecord> folder_watch;
  TitleRefreshState title;
};

struct Workers {
  std::shared_ptr<Channel<LoaderResult>> loader_results;
  std::shared_ptr<LoaderColorSettings> loader_color;  // shared with the loader threads
  std::vector<WorkerThread> loader_threads;
  std::shared_ptr<Channel<std::vector<uint8_t>>> device;  // the device maker's result, when one exists
  std::shared_ptr<Channel<std::pair<PageSource, PageSize>>> prefetch;  // page sizes
  std::shared_ptr<std::atomic<bool>> prefetch_stop;  // the running probe's stop flag
  std::unique_ptr<PageRenderer> renderer;  // none: GDI
  // How workers wake the window: its handle and the post function.
  uintptr_t window = 0;
  PostMessageFn post = nullptr;
  // The information panel's worker, started with the first request, and
  // what builds its text (image_info_text unless a test stands in).
  std::unique_ptr<InfoWorker> info_worker;
  std::shared_ptr<Channel<InfoDelivery>> info_results;
  InfoTextBuilder info_text;
  uint64_t info_requests = 0;
  // The swap-chain watch: the expected present count and its start.
  std::optional<std::pair<uint64_t, uint64_t>> swap_chain_watch;
};

struct NoticeRecord {
  std::vector<std::string> lines;
  uint8_t kind = 0;
};

// A page-target highlight's fade: its page and progress (0 to 1).
struct TargetFade {
  uint64_t page = 0;
  float progress = 0;
  friend bool operator==(const TargetFade&, const TargetFade&) = default;
};

struct OverlayPanels {
  // 255 none, 0 help, 1 palette dimming, 2 page targets, 3 drop feedback.
  uint8_t mode = kNoOverlayMode;
  // The page-target highlights and their clock (seconds of the last step;
  // none while still).
  std::vector<TargetFade> target_fades;
  std::optional<double> target_fade_clock;
  std::optional<NoticeRecord> notice;
  std::optional<std::vector<std::string>> problem_lines;
  bool problems_in_view = false;  // the problem lines are the pages on screen
  bool chooser_open = false;
  bool choice_pending = false;
  bool slow_read_timer = false;
  bool info_open = false;
  InfoPanelRecord info_node;  // the panel's node, placed by the overlay tree
  // The page-file command waiting for its page, and the menu's mark of the
  // page a highlighted item would act on.
  std::optional<PendingPageChoice> page_choice;
  // The labels flag: set by the menu's highlight, cleared when a choice
  // becomes pending (the chooser's pages show no labels).
  bool menu_hover_mark = false;
  // The delete confirmation now open (its answer comes as WM_APP+22).
  std::optional<DeleteConfirmationRecord> delete_confirmation;
  // A palette window is pending or open: a second one is refused.
  bool palette_open = false;
};

// What the input paths keep between messages: the last wheel-tilt command
// (seconds since the start instant), the key-down handler's Shift tap and
// the help overlay's held-keys flags.
struct InputState {
  double last_tilt_time = 0;
  bool shift_alone = false;
  std::optional<uint64_t> shift_release_ns;  // monotonic
  HeldKeys held_keys;
};

// The first pages decoded at start-up, already oriented, shown until the
// page cache has its own images of them.
struct StartupImages {
  std::vector<std::shared_ptr<const image::DecodedImage>> images;
  uint64_t page = 0;  // the page the first one belongs to
};

// A book reopened once the password prompt answers: a path (with the page
// to show, by name), or a neighbour book in a direction.
struct PathReopen {
  std::string path;
  std::optional<std::string> page_name;
};
struct NeighbourReopen {
  std::string path;
  int8_t direction = 1;
  bool at_end = false;
  std::string listed_in;  // the book folder once it opens
};
using ReopenRequest = std::variant<PathReopen, NeighbourReopen>;

// The prompt's answer: the password, or none when it was cancelled.
using PasswordAnswer = std::optional<archive::Secret>;

struct PasswordRequest {
  ReopenRequest request;
  std::shared_ptr<Channel<PasswordAnswer>> answers;
};

// The folder listing around a single opened file, while it runs.
struct SourceJob {
  std::shared_ptr<Channel<SourceListingResult>> results;
  std::string path;  // the file it lists around
};

// A listing thread and whether its body has returned (joining is then at once).
struct SourceThread {
  std::shared_ptr<std::atomic<bool>> done;
  WorkerThread thread;
};

// A first "ask" turn past the end: its direction and monotonic time.
struct TurnAsk {
  int8_t direction = 1;
  uint64_t time_ns = 0;
};

// What the original-size mode returns to.
struct LastFit {
  FitMode fit = FitMode::Window;
  float zoom = 1.0f;
};

// The page flow's state: the pending "ask", the fit to return to, the open
// book's own view and folder, the source listing, the re-listing count, the
// password request and the paged view's shown detail.
struct BookFlow {
  std::optional<TurnAsk> turn_ask;
  LastFit last_fit;
  std::optional<bool> book_cover;
  std::optional<uint8_t> book_layout;
  std::optional<std::string> book_folder;
  uint8_t double_direction = 0;  // 0 left to right, 1 right to left
  std::optional<SourceJob> source_job;
  std::vector<SourceThread> source_threads;  // listings still running or not yet joined
  std::optional<uint64_t> relist_count;
  std::optional<PasswordRequest> password_request;
  std::optional<RegionKey> shown_detail;
  bool strip_refresh_pending = false;
  bool strip_moving = false;  // a scroll motion of the strip runs
  bool fit_window_pending = false;
  // The neighbour books and their running listing jobs.
  NeighbourListing neighbour_listing;
  std::vector<ListingJob> listing_jobs;
  // The last-read suggestion: the record LastRead opens, the folder it was
  // worked out for, and the running page lookup.
  std::optional<HistoryEntry> resume_candidate;
  std::optional<std::string> hinted_folder;
  std::shared_ptr<Channel<LastReadAnswer>> suggestion_job;
};

// The page-file commands' state: the copy-image job while its worker runs
// (a replaced one waits only to be joined once done), the last bookmark
// toggle for Ctrl+Z (the pages by source, so a relisting cannot retarget it),
// and the context menu's open flag and target page.
struct CopyImageJob {
  std::string label;
  std::shared_ptr<Channel<CopyImageResult>> results;
  std::shared_ptr<std::atomic<bool>> done;
  WorkerThread thread;
};
struct BookmarkUndo {
  std::string book_key;
  std::vector<PageSource> pages;
};
struct FileActions {
  std::optional<CopyImageJob> copy_job;
  std::vector<CopyImageJob> replaced_copy_jobs;
  std::optional<BookmarkUndo> bookmark_undo;
  bool menu_open = false;
  std::optional<uint64_t> menu_target;
};

struct ViewerModel {
  WindowFrame frame;
  SavedSettings saved;
  BookPages book;
  Workers workers;
  OverlayPanels overlay;
  std::optional<StartupImages> startup_images;
  BookFlow flow;
  // The console view while no console window holds it; made on first use.
  ConsoleViewPtr console;
  SpreadViewState view;
  ZoomPanState zoom;
  AnimationPlayback animation;  // the playing pages and their frame threads
  InputState input;
  PointerInput pointer;
  FileActions files;
  TrashState trash;  // the whole-archive operation waiting, the undo record
  BarsState bars;    // the bottom bar: what it shows, shown flag, fade, previews
  // The overlay's widget tree over the page area; made by its first layout pass.
  std::shared_ptr<ViewerOverlay> overlay_tree;

  const SettingsRecord& settings() const { return saved.config.settings; }
};

}  // namespace velk::app
