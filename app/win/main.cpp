// velkview: the program entry. Installs the system's codecs and threads,
// then runs start-up and the viewer (run_app_win.cpp). app_main
// (app_main.cpp) wraps it with the restart wait and the end of the run,
// which shows an error it returns once the teardown is done.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/core/base/app_log.h"
#include "app/core/win/local_time_win32.h"
#include "app/core/win/worker_thread_win32.h"
#include "app/win/app_main.h"
#include "app/win/run_app_win.h"
#include "archive/rar_library.h"
#include "archive/read.h"
#include "archive/win/unrar_dll.h"
#include "image/decode.h"
#include "image/system_codecs.h"
#include "image/win/video_decoders.h"
#include "kit/core/os.h"

namespace velk::app {

StartupStatus run_app(StartupTimeline timeline) {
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
  velk::app::install_win32_local_time();
  // The AV1 decoder's own lines go to the log, never to a console.
  velk::image::set_codec_log_sink(
      [](std::string_view line) { velk::app::log_event(velk::app::LogLevel::Info, velk::app::LogCategory::Page, line); });
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);

  return run_app_win32(std::move(timeline));
}

}  // namespace velk::app

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const int code = velk::app::app_main();
  // Everything is saved and the log has stopped: the process ends here. The
  // exit Wine runs otherwise (library detach, then the static destructors of
  // Mesa, the X driver and the drawing libraries) can outlast what
  // wineserver waits for an ending process on a loaded machine, which then
  // kills it.
  std::fflush(nullptr);
  std::_Exit(code);
}
