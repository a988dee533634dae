// The program's start-up as one driver: the launch mode, the configuration
// and its process-wide switches, the history reader, the first book with its
// start page and partner read, probed and decoded while the window is made,
// the viewer and the message loop. What it needs of the system comes through
// the seams, so the order of the steps is the same everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/book/password_prompt.h"
#include "app/core/loading/loader.h"
#include "app/core/process/first_images.h"
#include "app/core/process/initial_size.h"
#include "app/core/process/launch.h"
#include "app/core/process/startup_timeline.h"
#include "app/core/store/reading_history.h"
#include "app/core/store/settings.h"
#include "app/core/store/stored_files.h"
#include "app/core/store/window_state.h"
#include "kit/core/result.h"

namespace velk::app {

struct WorkArea {
  int64_t width = 0, height = 0;
};

// The viewer window to create: at its saved placement (it lies on a
// monitor), or with this client size centred in the work area. The client
// size is the page area, without the title band.
struct StartupWindowRequest {
  std::string title;
  std::optional<WindowPlacement> saved;
  ClientSize client;
};

// The first book as the viewer receives it.
struct StartupBookPages {
  OpenedBook book;
  uint64_t start = 0;
  // The book's view (its books.tsv record, else the view rules): the layout
  // (0 and 1 two pages, 2 single, 4 webtoon) and cover it opens in, the
  // window sized for its first spread; and what its record holds, if any.
  uint8_t layout = 2;
  bool cover = true;
  std::optional<uint8_t> book_layout;
  std::optional<bool> book_cover;
  // The start page's decode, or its error text (read, probe or decode);
  // none for a page left to the viewer's loader, too large to decode before
  // the window answers.
  std::optional<LoaderResult> first;
  std::optional<LoaderResult> partner;  // the other page of a two-page first spread
  // Each decoded page's copy ready to show (fitted, flattened, upright) and
  // its file bytes for its colour job; none where the page did not decode.
  std::shared_ptr<const image::DecodedImage> first_prepared, partner_prepared;
  PageBytesRef first_bytes, partner_bytes;
  std::vector<std::string> shell_items;
};

struct StartupViewer {
  uintptr_t window = 0;
  std::string config_dir;
  LoadedSettings settings;
  ConfigDocument state;
  StartupRecords records;
  std::optional<StartupBookPages> book;
  std::optional<BenchRecord> bench;
};

using StartupStatus = Result<void, std::string>;

struct RunAppSeams {
  LaunchPathMaker make_path;
  std::function<StartupStatus(const RegisterLaunch&)> register_files;
  std::function<StartupStatus()> unregister_files;
  // The request the shell delivered; none ends the run with success.
  std::function<std::optional<LaunchRequest>()> com_activation;
  // None when there is none to be found (no APPDATA).
  std::function<std::optional<std::string>()> config_dir;
  // The toolkit's render and title-bar switches.
  std::function<void(const SettingsRecord&)> push_toolkit_switches;
  // Starts the graphics device maker (`render`), timed from the origin.
  std::function<void(const SettingsRecord&, uint64_t timeline_origin)> start_device_maker;
  // The system's apps-use-light-theme answer (for `theme` "system").
  std::function<bool()> system_light_theme;
  // The process-wide light-theme flag.
  std::function<void(bool light)> set_light_theme;
  // The log file, the run's start text and the log-start thread.
  std::function<void(const std::string& config_dir)> start_log;
  std::function<Result<WorkArea, std::string>()> work_area;
  std::function<uint32_t()> system_dpi;
  // The client size of a saved placement lying on a monitor; none otherwise.
  std::function<std::optional<ClientSize>(const WindowPlacement&)> saved_client_size;
  std::function<Result<uintptr_t, std::string>(const StartupWindowRequest&)> create_window;
  std::function<void(uintptr_t window)> publish_delegate_window;
  std::function<void(StartupViewer)> create_viewer;
  std::function<void()> run_message_loop;
  // The system's text for the thread start that just failed.
  std::function<std::string()> thread_start_error;
  // Step 7, with `single_window` on and without --new: none when this is the
  // first instance (the mutex is ours, the instance window made); else the
  // run ends with the status (a hand-off sent, or the instance not found).
  std::function<std::optional<StartupStatus>(const LaunchRequest&)> single_instance;
  // The start book's password prompt, shown until it closes.
  std::function<Result<PromptAnswer, std::string>(const PromptShow&)> password_prompt;
  // The path of a hand-off parked while the prompt showed; taken.
  std::function<std::optional<std::string>()> take_handoff_path;
  std::function<void()> wait_delegate_handoff;
  // A cancelled prompt with nothing handed over: the run's marker goes, the
  // log writer stops and the process ends with code 0.
  std::function<void()> end_cancelled;
};

// `args` without the program's own path, UTF-8.
StartupStatus run_app(std::span<const std::string> args, StartupTimeline timeline, const RunAppSeams& seams);

// The process-wide switches of the settings record (image library, colour
// management, background, transparency, remembered passwords).
void push_process_switches(const SettingsRecord& record, const std::string& config_dir);

}  // namespace velk::app
