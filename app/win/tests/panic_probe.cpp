// A program that fails as the viewer would: it starts the program's log in
// the configuration folder it is given (a Windows path), waits for the
// dead-run scan (its marker is then written), and calls fatal on a thread
// named "panicker". Exits through abort; the marker stays.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/core/process/panic_log.h"
#include "app/core/process/run_markers.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  velk::app::mark_main_thread();
  velk::app::start_program_log(argv[1]);
  velk::app::join_start_log_thread();
  auto thread = velk::os::Thread::start("panicker", 256 * 1024, [] { velk::fatal("the probe's broken invariant"); });
  if (!thread) return 3;
  thread->join();
  return 4;
}
