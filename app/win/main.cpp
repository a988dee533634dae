// velkview: the program entry and start-up. Reads the command line, the
// configuration folder and the records, opens the book and decodes its
// current page on a thread of its own while the window is made, then hands
// everything to the viewer and runs the message loop.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/app_log.h"
#include "app/core/bindings_files.h"
#include "app/core/book_open.h"
#include "app/core/commands.h"
#include "app/core/config_dir.h"
#include "app/core/loader.h"
#include "app/core/reading_history.h"
#include "app/core/run_markers.h"
#include "app/core/settings.h"
#include "app/core/spread_layout.h"
#include "app/core/startup_timeline.h"
#include "app/core/window_state.h"
#include "app/core/win/worker_thread_win32.h"
#include "app/win/app_main.h"
#include "app/win/viewer_window.h"
#include "archive/rar_library.h"
#include "archive/read.h"
#include "archive/win/unrar_dll.h"
#include "image/decode.h"
#include "image/system_codecs.h"
#include "image/win/video_decoders.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace {

constexpr uint32_t kDefaultClientWidth = 1024;
constexpr uint32_t kDefaultClientHeight = 720;

struct CommandLine {
  std::vector<std::string> paths;
  std::optional<std::string> bench_out;
};

CommandLine read_command_line() {
  CommandLine line;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[i]));
    if (arg == "--bench-out" && i + 1 < argc) {
      line.bench_out = utf16_to_utf8(reinterpret_cast<const char16_t*>(argv[++i]));
    } else if (arg == "--new") {
      // One instance per run until the hand-off lands.
    } else {
      line.paths.push_back(arg);
    }
  }
  LocalFree(argv);
  return line;
}

void show_error(const std::string& text) {
  log_event(LogLevel::Error, LogCategory::App, text);
  std::fprintf(stderr, "VelkView: %s\n", text.c_str());
  if (os::environment_variable("VELKVIEW_NO_DIALOG")) return;
  const std::u16string wide = utf8_to_utf16(text);
  MessageBoxW(nullptr, reinterpret_cast<const WCHAR*>(wide.c_str()), L"VelkView", MB_ICONERROR | MB_OK);
}

void read_bindings(const std::string& dir) {
  const ConfigDocument keys = read_bindings_json(dir + "/keys.json", "keys.json");
  if (!keys.broken) set_user_key_bindings(read_key_bindings(keys.doc));
  const ConfigDocument mouse = read_bindings_json(dir + "/mouse.json", "mouse.json");
  if (!mouse.broken) set_mouse_bindings(read_mouse_bindings(mouse.doc));
}

int run_viewer(StartupTimeline timeline) {
  record_timeline_mark(timeline, "main");
  const CommandLine line = read_command_line();
  const std::string dir = resolve_config_dir();
  start_program_log(dir);
  LoadedSettings settings = load_settings(dir);
  ConfigDocument state = load_state_file(dir);
  read_bindings(dir);
  record_timeline_mark(timeline, "settings");

  StartupRecords records;
  std::optional<WorkerThread> history =
      start_worker_thread("history", [&records, dir] { records = history_thread_main(dir); });

  // The book: a path that does not exist ends the run; one that opens to no
  // pages shows an empty viewer.
  std::optional<StartupBook> book;
  std::string title = "VelkView";
  if (!line.paths.empty()) {
    const std::string& path = line.paths.front();
    Result<OpenedBook, BookOpenError> opened = open_book_path(path);
    if (opened) {
      book = StartupBook{std::move(opened->pages), opened->start_page, std::nullopt};
    } else if (!os::file_exists(path)) {
      show_error(opened.error().message);
      return 1;
    } else {
      log_event(LogLevel::Warning, LogCategory::Book, opened.error().message);
    }
    record_timeline_mark(timeline, "open");
  }

  const bool hover = settings.record.title_bar == 1;
  const FrameMetrics metrics = system_frame_metrics(hover);
  const std::optional<WindowPlacement> saved = read_state_window_placement(state.doc);
  ViewerPlacement placement = saved ? fit_rect_to_monitor(metrics, *saved) : ViewerPlacement{};
  if (placement.kind != PlacementKind::UseRect) placement = default_placement(kDefaultClientWidth, kDefaultClientHeight);

  // The current page decodes while the window is made (class registration
  // alone can take seconds under load).
  std::optional<LoaderResult> first;
  double decode_ms = 0;
  std::optional<WorkerThread> decoder;
  if (book && book->current < book->pages.size()) {
    LoaderJob job;
    job.source = book->pages[book->current];
    job.view_width = placement.client_width;
    job.view_height = uint32_t(std::max<int64_t>(int64_t(placement.client_height) -
                                                     (hover ? 0 : int64_t(metrics.system_dpi) * 40 / 96),
                                                 1));
    const uint64_t origin = timeline.origin;
    decoder = start_worker_thread("first-page", [&first, &decode_ms, job, origin] {
      const LoaderColorSettings color;
      first = run_loader_job(job, color);
      decode_ms = timeline_ms(origin, os::precise_file_time());
    });
  }

  const CreatedViewer window =
      create_viewer_window(title, placement, metrics, settings.record.background, settings.record.theme == 1);
  if (!window.window) {
    show_error("Couldn't create the viewer window.");
    return 1;
  }
  record_timeline_mark(timeline, "window");
  if (decoder) {
    decoder->join();
    add_timeline_mark(timeline, "decode", decode_ms);
    book->first = std::move(first);
  }
  if (history) history->join();

  StartupConfig config{std::move(settings.document), std::move(state), settings.record, dir};
  std::optional<BenchRecord> bench;
  if (line.bench_out) bench = BenchRecord{std::move(timeline), *line.bench_out};
  create_viewer(window.window, std::move(book), std::move(config), std::move(records.history),
                std::move(records.books), std::move(bench));
  const int code = kit::run_message_loop();
  if (IsWindow(window.window)) DestroyWindow(window.window);
  return code;
}

}  // namespace

int run_app(StartupTimeline timeline) {
  // A copy of the program started for an isolated decode runs only that.
  velk::image::serve_isolated_decode();

  // Encrypted RAR archives need the UnRAR library beside the program; without
  // it the built-in RAR layer reads the rest.
  velk::archive::set_rar_library(velk::archive::load_unrar_library(velk::os::program_folder().value_or(std::string())));
  // Pages of nested archives left in the temp folder by an earlier run that ended early.
  velk::archive::remove_stale_nested_files();

  velk::image::install_gdiplus_metafiles();
  velk::image::install_wic_backend();
  // HEIC and AVCI: FFmpeg's DLLs beside the program, else Media Foundation.
  velk::image::install_video_decoders(true);
  velk::app::install_win32_worker_threads();
  // The AV1 decoder's own lines go to the log, never to a console.
  velk::image::set_codec_log_sink(
      [](std::string_view line) { velk::app::log_event(velk::app::LogLevel::Info, velk::app::LogCategory::Page, line); });
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  return run_viewer(std::move(timeline));
}

}  // namespace velk::app

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return velk::app::app_main(); }
