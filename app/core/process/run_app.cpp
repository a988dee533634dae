/*
 * Carries a start from the arguments to the end of the message loop. run_app picks the launch
 * mode, loads the settings and then takes one of two ways: with no path it makes a window for the
 * start screen; with one it opens the book, picks the start page and decodes up to two pages on
 * threads of their own while the window is made. Both ways fill a StartupViewer that create_viewer
 * receives near the end. The history thread must be joined before its records are read, and the
 * process-wide switches must be set before a book is opened or decoded.
 */
#include "app/core/process/run_app.h"

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/base/commands.h"
#include "app/core/book/book_open.h"
#include "app/core/book/password_store.h"
#include "app/core/book/spread_layout.h"
#include "app/core/loading/page_decode.h"
#include "app/core/process/first_images.h"
#include "app/core/process/start_page.h"
#include "app/core/store/bindings_files.h"
#include "app/core/store/password_file.h"
#include "app/core/store/remembered_books.h"
#include "app/core/store/view_rules.h"
#include "image/probe.h"
#include "image/switches.h"

namespace velk::app {
namespace {

constexpr std::string_view kAppTitle = "VelkView";

// A start page whose whole canvas would take more is not decoded before the
// window: the window answers while the viewer's loader decodes it.
constexpr uint64_t kMaxStartDecodeBytes = uint64_t(128) << 20;

// Counts 4 bytes a pixel, in 64 bits: 8192 x 4096 is exactly 128 MiB and still decodes early, 8192
// x 4097 does not.
bool decodes_before_window(const PageSize& size) { return uint64_t(size.width) * size.height * 4 <= kMaxStartDecodeBytes; }

// Steps 16 and 17: the bindings and the view rules.
void install_bindings_and_rules(const std::string& dir, const kit::JsoncDocument& settings_doc) {
  const ConfigDocument keys = read_bindings_json(dir + "/keys.json", "keys.json");
  // Asked before `broken`, so a foreign file is logged. In that case, or when the file is broken,
  // set_user_key_bindings is not called and the bindings in force stay.
  if (const auto platform = bindings_foreign_platform(keys.doc)) {
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("keys.json: made on {} - its keys aren't used here", *platform));
  } else if (!keys.broken) {
    set_user_key_bindings(read_key_bindings(keys.doc));
  }
  const ConfigDocument mouse = read_bindings_json(dir + "/mouse.json", "mouse.json");
  if (!mouse.broken) set_mouse_bindings(read_mouse_bindings(mouse.doc));

  // Owns the cloned value while the reader below looks at it through a pointer. With no root or no
  // "layout_rules" entry the reader gets null, and the view rules are still set from its answer.
  std::optional<kit::JsonValue> rules;
  if (settings_doc.root)
    if (const kit::JsoncNode* node = kit::jsonc_node_get(*settings_doc.root, "layout_rules"))
      rules = kit::clone_json_value(*node);
  set_view_rules(read_layout_rules_setting(rules ? &*rules : nullptr));
}

// 0 is dark and 1 is light; any other value follows the system, and counts as dark when there is
// no seam to ask.
bool light_theme_of(const SettingsRecord& record, const RunAppSeams& seams) {
  if (record.theme == 0) return false;
  if (record.theme == 1) return true;
  return seams.system_light_theme && seams.system_light_theme();
}

// Appends the system's reason when the seam gives one; otherwise the text ends after the thread's
// name, as in "Couldn't start the history thread."
std::string thread_error(const RunAppSeams& seams, std::string_view name) {
  const std::string system = seams.thread_start_error ? seams.thread_start_error() : std::string();
  return system.empty() ? fmt::format("Couldn't start the {} thread.", name)
                        : fmt::format("Couldn't start the {} thread: {}", name, system);
}

// The start page's bytes with their source kept alive for borrowed views.
Result<PageBytesRef, std::string> read_shared_bytes(const PageSource& page) {
  auto read = read_page_bytes(page);
  if (!read) return Err(std::move(read.error()));
  auto keep = std::make_shared<const PageSource>(page);
  return PageBytesRef(std::make_shared<const SharedPageBytes>(SharedPageBytes{std::move(read).value(), keep}));
}

Result<PageSize, std::string> probe_page(const PageSource& page, const PageBytesRef& bytes) {
  auto probed = image::probe_image(bytes->view(), page_extension_hint(page));
  if (!probed) return Err(std::move(probed.error().text));
  return PageSize{probed->width, probed->height};
}

// Puts the error text where page_decoded_result puts the page, so the viewer receives a failed
// start page in the same type as a good one.
LoaderResult page_error_result(const PageSource& page, std::string text, ClientSize target) {
  LoaderResult result{std::move(text), LoaderJob{}, 0, kFormatReadFailed};
  result.job.source = page;
  result.job.view_width = target.width;
  result.job.view_height = target.height;
  return result;
}

LoaderResult page_decoded_result(const PageSource& page, const PageBytesRef& bytes, image::DecodedImage image,
                                 PageSize target) {
  LoaderResult result{DecodedPage{hold_decoded_page(std::move(image)), nullptr}, LoaderJob{}, 0, kFormatUnknown};
  result.job.source = page;
  result.job.view_width = target.width;
  result.job.view_height = target.height;
  result.byte_count = bytes->view().size();
  // Detected from the bytes themselves, not from the file's extension.
  result.format = uint8_t(image::detect_image_format(bytes->view()));
  return result;
}

// The window choice of steps 22A and 28B.
std::optional<ClientSize> saved_window(const SettingsRecord& record, const ConfigDocument& state,
                                       const RunAppSeams& seams, std::optional<WindowPlacement>& saved) {
  constexpr uint8_t kFitWindowNever = 2;
  // Each empty answer from here on sends the caller to rule_size for a computed window size.
  if (record.fit_window != kFitWindowNever) return std::nullopt;
  const std::optional<WindowPlacement> placement = read_state_window_placement(state.doc);
  if (!placement || !seams.saved_client_size) return std::nullopt;
  const std::optional<ClientSize> size = seams.saved_client_size(*placement);
  // Set together with the size and not otherwise, so create_window gets a placement just when the
  // client size was derived from it.
  if (size) saved = placement;
  return size;
}

// A work area that cannot be read becomes an error here, and run_app ends the start with its text.
Result<ClientSize, std::string> rule_size(uint32_t width, uint32_t height, const RunAppSeams& seams) {
  const Result<WorkArea, std::string> area = seams.work_area();
  if (!area) return Err(area.error());
  return initial_client_size(width, height, area->width, area->height, seams.system_dpi());
}

// 21B: the start book, asking for its password when it needs one.
PromptLoopResult open_start_book(const std::string& path, const RunAppSeams& seams) {
  std::string refused;  // the book's own text, when no prompt can ask
  PasswordPromptSeams prompt;
  // Holds `refused` by reference, as run_prompt does, so `prompt` must not outlive this function.
  // Each failed open overwrites the text, and run_prompt returns the latest.
  prompt.open = [&refused](std::string_view p) {
    Result<OpenedBook, BookOpenError> book = open_book_path(p);
    if (!book) refused = book.error().message;
    return book;
  };
  prompt.open_with_password = [](std::string_view p, const archive::Secret& password) {
    return open_book_with_password(p, password);
  };
  prompt.run_prompt = [&](const PromptShow& show) -> Result<PromptAnswer, std::string> {
    if (!seams.password_prompt) return Err(refused);
    return seams.password_prompt(show);
  };
  prompt.take_handoff_path = seams.take_handoff_path;
  prompt.wait_delegate_handoff = seams.wait_delegate_handoff;
  return run_password_prompt_loop(path, prompt);
}

}  // namespace

// Copies the user's choices into process-wide state, turning the numeric settings into flags where
// needed. run_app calls it before it opens a book or starts a decode thread, so both work under
// these choices.
void push_process_switches(const SettingsRecord& record, const std::string& config_dir) {
  image::apply_image_settings(image::ImageSettings{record.raw, record.exif != 0, record.preview_first != 0,
                                                   record.sdr_hdr});
  image::ImageSwitches& s = image::image_switches();
  s.color_management = record.image_profile != 0;
  s.background = record.background;
  s.transparency = record.transparency;
  set_passwords_folder(config_dir);
  set_remember_passwords(record.remember_passwords != 0);
  set_password_store_callbacks(load_passwords, save_passwords);
}

StartupStatus run_app(std::span<const std::string> args, StartupTimeline timeline, const RunAppSeams& seams) {
  // 1-2. The launch mode.
  record_timeline_mark(timeline, "main");
  Launch launch = parse_launch(args, seams.make_path);
  // The error and registration cases return before the configuration folder is looked up, so they
  // work without one.
  if (const auto* error = std::get_if<LaunchError>(&launch)) return Err(error->text);
  if (const auto* reg = std::get_if<RegisterLaunch>(&launch)) return seams.register_files(*reg);
  if (std::holds_alternative<UnregisterLaunch>(launch)) return seams.unregister_files();
  LaunchRequest request;
  if (std::holds_alternative<ComLaunch>(launch)) {
    std::optional<LaunchRequest> delivered = seams.com_activation ? seams.com_activation() : std::nullopt;
    // A COM start that delivers nothing to open ends quietly, as a success.
    if (!delivered || delivered->shell_items.empty()) return {};
    request = std::move(*delivered);
  } else {
    request = std::move(std::get<LaunchRequest>(launch));
  }

  // 3-6. The configuration folder, settings.json (which also chooses the
  // language and installs the extension lists), the toolkit's switches.
  const std::optional<std::string> found = seams.config_dir();
  if (!found) return Err(std::string("no APPDATA environment variable"));
  const std::string dir = *found;
  LoadedSettings settings = load_settings(dir);
  // Refers into `settings`, so it must not be read after `settings` is moved into the viewer near
  // the end.
  const SettingsRecord& record = settings.record;
  if (seams.push_toolkit_switches) seams.push_toolkit_switches(record);

  // 7. One viewer per logon: a later start hands its path over and ends.
  if (record.single_window != 0 && !request.new_instance && seams.single_instance)
    if (std::optional<StartupStatus> handed = seams.single_instance(request)) {
      // A first instance that never answered is an error worth a log line.
      if (!*handed && seams.start_log) seams.start_log(dir);
      // Explorer still holds this server's object: the process stays until
      // it is released (or the wait runs out).
      if (*handed && request.from_shell && seams.wait_delegate_handoff) seams.wait_delegate_handoff();
      return std::move(*handed);
    }

  // 8-11. The log, the history reader.
  if (seams.start_log) seams.start_log(dir);
  // Belongs to the history thread until history->join(): both branches below join before they read
  // it. Declared ahead of the worker, it is also destroyed after it on an early return.
  StartupRecords records;
  std::optional<WorkerThread> history =
      start_worker_thread("history", [&records, dir] { records = history_thread_main(dir); });
  if (!history) return Err(thread_error(seams, "history"));
  // 12. The graphics device is made while the window and the first page are;
  // with a book, once it is open: under Wine a device made while the
  // password prompt makes its windows can hang both threads.
  const auto start_device_maker = [&] {
    if (seams.start_device_maker) seams.start_device_maker(record, timeline.origin);
  };
  if (!request.path) start_device_maker();

  // 14-19. The process-wide switches, bindings, rules and state.json.
  const bool light = light_theme_of(record, seams);
  if (seams.set_light_theme) seams.set_light_theme(light);
  push_process_switches(record, dir);
  install_bindings_and_rules(dir, settings.document.doc);
  ConfigDocument state = load_state_file(dir);
  record_timeline_mark(timeline, "settings");

  StartupViewer viewer;
  std::optional<WindowPlacement> saved;
  if (!request.path) {
    // 21A-24A. The start screen.
    history->join();
    std::optional<ClientSize> client = saved_window(record, state, seams, saved);
    if (!client) {
      const uint32_t dpi = seams.system_dpi();
      // Multiplied before dividing to keep the fraction: at 120 DPI 1024 becomes 1280, while 120 /
      // 96 worked out first would give 1 and leave 1024. The start screen so asks for 1024 x 768
      // DIP, which rule_size then fits to the work area.
      auto size = rule_size(uint32_t(1024 * uint64_t(dpi) / 96), uint32_t(768 * uint64_t(dpi) / 96), seams);
      if (!size) return Err(size.error());
      client = *size;
    }
    auto window = seams.create_window(StartupWindowRequest{std::string(kAppTitle), saved, *client});
    if (!window) return Err(window.error());
    record_timeline_mark(timeline, "window");
    viewer.window = *window;
  } else {
    // 21B-22B. The book; only a book that cannot be opened ends start-up.
    std::optional<OpenedBook> opened;
    // Several items from the shell open as one list; when that gives no book, the single path is
    // tried instead.
    if (request.shell_items.size() > 1) opened = open_path_list(request.shell_items);
    if (!opened) {
      PromptLoopResult book = open_start_book(*request.path, seams);
      if (auto* failed = std::get_if<PromptFailed>(&book)) return Err(std::move(failed->text));
      // Cancelling the prompt is a success with no viewer, unlike a failed open, which returns its
      // text.
      if (std::holds_alternative<PromptCancelled>(book)) {
        if (seams.end_cancelled) seams.end_cancelled();
        return {};
      }
      PromptOpened& done = std::get<PromptOpened>(book);
      // Later steps read request.path, so it must follow the path that the loop reports with the
      // book.
      request.path = std::move(done.path);
      opened = std::move(done.book);
    }
    record_timeline_mark(timeline, "open");
    start_device_maker();
    // choose_start_page and resolve_book_view read the records, so the thread has to be finished
    // first.
    history->join();
    record_timeline_mark(timeline, "history");

    // 23B. The start page.
    StartupBookPages pages;
    const OpenedAs how = opened_as(*opened, split_archive_inner_path(*request.path).has_value());
    // Clamped to the last page. An empty book is given 0, because size() - 1 would wrap round to a
    // huge index.
    pages.start = std::min<uint64_t>(choose_start_page(*opened, how, record.resume, records.history),
                                     opened->pages.empty() ? 0 : opened->pages.size() - 1);
    pages.shell_items = request.shell_items;
    pages.book = std::move(*opened);
    // Taken after the book has moved into `pages`, and good until `pages` moves into the viewer at
    // the end of this branch.
    const std::vector<PageSource>& book_pages = pages.book.pages;
    const uint32_t dpi = seams.system_dpi();

    // 24B-25B. Its bytes and size. A page that cannot be read or probed
    // still opens the viewer, with its error as the page's entry.
    std::optional<std::string> page_error;
    PageBytesRef bytes;
    std::optional<PageSize> start_size;
    // An empty book leaves the bytes, the size and the error all unset. The steps below then skip
    // the partner and both decodes, and the window gets the plain title.
    if (book_pages.empty()) {
    } else if (auto read = read_shared_bytes(book_pages[pages.start]); !read) {
      page_error = std::move(read.error());
    } else {
      bytes = std::move(read).value();
      record_timeline_mark(timeline, "read");
      // From here on start_size tells whether the page is usable: a failed probe leaves it unset
      // although `bytes` is filled.
      if (auto size = probe_page(book_pages[pages.start], bytes); !size) {
        page_error = std::move(size.error());
      } else {
        start_size = *size;
      }
    }

    // 26B. The view and the partner of a two-page first spread.
    std::optional<uint64_t> partner;
    PageBytesRef partner_bytes;
    PageSize partner_size;
    if (!book_pages.empty()) {
      const BookView view =
          resolve_book_view(records.books, book_pages[pages.start], settings_direction_rtl(settings.document.doc));
      pages.layout = view.layout;
      pages.cover = view.cover;
      // book_layout and book_cover are filled just for a remembered book, whereas layout and cover
      // are set for any book with pages.
      if (view.remembered) {
        pages.book_layout = layout_of_mode(view.remembered->mode);
        pages.book_cover = view.remembered->cover;
      }
    }
    if (start_size) {
      PartnerBook pb;
      pb.page_count = book_pages.size();
      pb.layout = pages.layout;
      pb.cover = pages.cover;
      if (const auto it = records.books.find(book_key(book_pages[pages.start])); it != records.books.end())
        pb.solo = std::set<std::string>(it->second.solo.begin(), it->second.solo.end());
      pb.page_file_name = [&](uint64_t i) { return page_file_name(book_pages[i]); };
      // A successful probe leaves its bytes and size in partner_bytes and partner_size, so the
      // partner is not read twice. The code below pairs them with `partner`, which holds as long
      // as find_start_partner returns the page it probed last.
      pb.probe = [&](uint64_t i) -> std::optional<PageSize> {
        auto read = read_shared_bytes(book_pages[i]);
        if (!read) return std::nullopt;
        auto size = probe_page(book_pages[i], *read);
        if (!size) return std::nullopt;
        partner_bytes = std::move(read).value();
        partner_size = *size;
        return *size;
      };
      partner = find_start_partner(pb, pages.start, *start_size);
    }

    // 27B-28B. The first spread's natural size and the window.
    std::vector<PageSize> spread;
    if (start_size) spread.push_back(*start_size);
    // Keeps the spread in page order: with start page 5 and partner 4, the sizes stand as 4, 5.
    if (partner) spread.insert(*partner < pages.start ? spread.begin() : spread.end(), partner_size);
    // The setting is scaled by DPI in whole numbers: a gap of 10 becomes 15 at 144 DPI, and 5
    // becomes 6 at 120 DPI.
    const float gap = float(uint64_t(record.page_gap) * dpi / 96);
    std::optional<ClientSize> client = saved_window(record, state, seams, saved);
    if (!client) {
      // A page of no known size opens as the start screen does.
      uint32_t w = uint32_t(1024 * uint64_t(dpi) / 96), h = uint32_t(768 * uint64_t(dpi) / 96);
      if (!spread.empty()) {
        // Zoom at 1.0 measures the spread unscaled, gap included; the 1 x 1 view is a filler,
        // since no window size is known yet.
        const DisplaySize natural =
            spread_display_size(spread, 1, 1, ViewFit{FitMode::Zoom, 1.0f, 0.0f, 0.0f, gap}, 1);
        w = uint32_t(std::lround(natural.width));
        h = uint32_t(std::lround(natural.height));
      }
      auto size = rule_size(w, h, seams);
      if (!size) return Err(size.error());
      client = *size;
    }

    // 29B. The decode threads, at the pages' displayed sizes.
    const ClientSize area = *client;
    // Set before either decode thread starts, so both pages are decoded under the same mode.
    image::image_switches().hdr_decode_mode =
        record.hdr == 1 ? image::HdrDecodeMode::Sdr : image::HdrDecodeMode::Undecided;
    // Index 0 is the start page and index 1 the partner, which the threads below rely on. The
    // rectangles come in the order of `spread`, so for start page 5 with partner 4 they arrive as
    // 4, 5 and have to be swapped.
    std::vector<PageSize> targets;
    if (partner) {
      const auto rects = layout_spread(spread, area.width, area.height, pages.layout == kLayoutDoubleRtl,
                                       ViewFit{FitMode::Window, 1.0f, 0.0f, 0.0f, gap}, 1);
      // Rounding can bring a very thin page down to 0, so each side is held at 1 or more.
      for (const PageRect& r : rects)
        targets.push_back(PageSize{std::max<uint32_t>(uint32_t(std::lround(r.width)), 1),
                                   std::max<uint32_t>(uint32_t(std::lround(r.height)), 1)});
      if (*partner < pages.start) std::swap(targets[0], targets[1]);  // start page first
    } else if (start_size) {
      targets.push_back(first_page_target_size(start_size->width, start_size->height, area.width, area.height));
    }
    // Written by the partner thread and read after its join. Declared before the worker, so that
    // it is destroyed after it if an early return leaves this block.
    std::optional<FirstImage> partner_image;
    std::optional<WorkerThread> partner_thread;
    if (partner && decodes_before_window(partner_size)) {
      const image::DecodeOptions options = page_extension_hint(book_pages[*partner]);
      // The lambda copies the shared pointer, the options and the target, so the thread holds the
      // bytes itself; the result slot alone is shared by reference.
      partner_thread = start_worker_thread(
          "first-partner", [&partner_image, partner_bytes, options, t = targets[1]] {
            partner_image = first_decode_thread_main(partner_bytes, options, t.width, t.height);
          });
      if (!partner_thread) return Err(thread_error(seams, "first-partner"));
    }
    std::optional<FirstPageResult> first_result;
    std::optional<WorkerThread> first_thread;
    if (start_size && decodes_before_window(*start_size)) {
      const image::DecodeOptions options = page_extension_hint(book_pages[pages.start]);
      // Takes the timeline's origin by value, so the thread can measure its times without touching
      // `timeline`, which this thread goes on marking.
      first_thread = start_worker_thread(
          "first-page", [&first_result, bytes, options, t = targets[0], origin = timeline.origin] {
            first_result = first_page_decode_thread_main(bytes, options, t.width, t.height, origin);
          });
      if (!first_thread) return Err(thread_error(seams, "first-page"));
    }

    // 30B-31B. The window.
    const std::string title = book_pages.empty()
                                  ? std::string(kAppTitle)
                                  : fmt::format("{} - {}", page_display_name(book_pages[pages.start]), kAppTitle);
    // Made on this thread while the decode threads run; their results must not be touched before
    // the joins below.
    auto window = seams.create_window(StartupWindowRequest{title, saved, area});
    if (!window) return Err(window.error());
    if (request.from_shell && seams.publish_delegate_window) seams.publish_delegate_window(*window);
    record_timeline_mark(timeline, "window");
    viewer.window = *window;

    // 32B-33B. The decoded pages.
    if (first_thread) {
      // The thread fills first_result on success and on failure, so after the join it can be
      // dereferenced without a test.
      first_thread->join();
      if (auto* decoded = std::get_if<FirstPageDecoded>(&*first_result)) {
        // The times were taken on the decode thread. Marking the present moment here would add the
        // making of the window and the wait for the join.
        add_timeline_mark(timeline, "decode", decoded->decode_ms);
        add_timeline_mark(timeline, "shrink", decoded->shrink_ms);
        pages.first = page_decoded_result(book_pages[pages.start], bytes, std::move(decoded->image.decoded),
                                          targets[0]);
        pages.first_prepared = hold_decoded_page(std::move(decoded->image.prepared));
        pages.first_bytes = bytes;
      } else {
        // Joins the read and probe errors, so that one place below logs all three and makes the
        // page's entry.
        page_error = std::get<std::string>(*first_result);
      }
    }
    if (partner_thread) {
      partner_thread->join();
      // A partner that did not decode is left out without an error, and the start page is still
      // shown.
      if (partner_image) {
        pages.partner =
            page_decoded_result(book_pages[*partner], partner_bytes, std::move(partner_image->decoded), targets[1]);
        pages.partner_prepared = hold_decoded_page(std::move(partner_image->prepared));
        pages.partner_bytes = partner_bytes;
      }
    }
    // A page skipped for its size has no error, so pages.first stays unset and the viewer's loader
    // takes the page over.
    if (page_error && !book_pages.empty()) {
      log_event(LogLevel::Error, LogCategory::Page, *page_error);
      pages.first = page_error_result(book_pages[pages.start], *page_error, area);
    }
    viewer.book = std::move(pages);
  }

  // 34-36. The viewer and the message loop.
  if (request.bench_out) {
    std::string path = seams.make_path ? seams.make_path(*request.bench_out) : *request.bench_out;
    // The timeline is moved away here, so add marks before this point. Without a bench path the
    // viewer gets no bench record.
    viewer.bench = BenchRecord{std::move(timeline), std::move(path)};
  }
  viewer.config_dir = dir;
  viewer.settings = std::move(settings);
  viewer.state = std::move(state);
  // No thread writes the records any more: both branches above have joined the history thread.
  viewer.records = std::move(records);
  // The viewer has to exist before the loop starts, because run_message_loop returns when the run
  // is over.
  seams.create_viewer(std::move(viewer));
  if (seams.run_message_loop) seams.run_message_loop();
  return {};
}

}  // namespace velk::app
