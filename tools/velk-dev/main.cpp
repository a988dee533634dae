// velk-dev: the libraries on the command line, for tests, benchmarks and
// people checking a file by hand. Errors go to standard error, exit status 1.
#include <fmt/core.h>

#include <cstdio>
#include <span>
#include <string_view>

#include "image/decode/bpg_ffmpeg.h"
#include "image/decode/heic_items.h"
#include "image/decode/heif.h"
#include "tools/velk-dev/archive_commands.h"
#include "tools/velk-dev/book_commands.h"
#include "tools/velk-dev/image_commands.h"
#include "tools/velk-dev/thumb_commands.h"

namespace {

// One row of the command table. run gets the arguments after the command's name, and its return
// value becomes the exit status of the process.
struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(std::span<char*> args);
};

int run_version(std::span<char*>) {
  fmt::print("velk-dev {}\n", VELK_VERSION);
  return 0;
}

// Both the dispatch in main and the usage text walk this table, so a new command needs only a row
// here. The lookup takes the first match, which means names must be unique.
constexpr Command kCommands[] = {
    {"version", "version", run_version},
    {"list", "list ARCHIVE [--nested ENTRY]... [--password-stdin]", velk::dev::run_list},
    {"cat", "cat ARCHIVE NAME [--nested ENTRY]... [--password-stdin]", velk::dev::run_cat},
    {"probe", "probe FILE", velk::dev::run_probe},
    {"info", "info FILE  (the information panel's sections and rows)", velk::dev::run_info},
    {"decode", "decode FILE [--target WxH] [--out FILE.pam]  (the PAM is turned upright)", velk::dev::run_decode},
    {"book", "book PATH [--password-stdin] [--page N]  (a folder, image, archive or ARCHIVE/inner/v.cbz)",
     velk::dev::run_book},
    {"thumb", "thumb FILE [--edge N] [--out FILE.pam]  (an image, or an archive's cover and its badge)",
     velk::dev::run_thumb},
};

// Goes to standard error, which keeps it out of output that a script captures.
void usage() {
  fmt::print(stderr, "usage: velk-dev COMMAND [ARGS]\n");
  for (const Command& c : kCommands) fmt::print(stderr, "  velk-dev {}\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 1;
  }
  // HEIC, AVCI and BPG through the system's libavcodec when it binds.
  velk::image::set_hevc_item_decoder(velk::image::decode_hevc_item);
  // Both decoders are registered before the dispatch below, so they are in place by the time a
  // command decodes anything.
  velk::image::set_bpg_picture_decoder(velk::image::decode_bpg_pictures_ffmpeg);
  const std::string_view name = argv[1];
  for (const Command& c : kCommands) {
    // Skips the program's and the command's names: "velk-dev probe a.png" has argc 3 and passes
    // one argument. With argc 2 the span is empty, and the command itself decides whether that is
    // an error.
    if (c.name == name) return c.run(std::span<char*>(argv + 2, static_cast<size_t>(argc - 2)));
  }
  fmt::print(stderr, "velk-dev: unknown command \"{}\"\n", name);
  usage();
  return 1;
}
