/*
 * Finds a matching pair of FFmpeg libraries at run time, resolves the needed entry points and
 * hands them out as one shared FfmpegApi. ffmpeg_api() runs the binder held in g_binder; the
 * default one searches the system library folder through an OsLoader. The first outcome is kept,
 * so set_ffmpeg_binder has an effect only before the first ffmpeg_api() call. A failed search
 * reaches the caller as a null pointer.
 */
#include <atomic>
#include <mutex>

#include "image/decode/ffmpeg.h"
#include "image/internal/ffmpeg_table.h"
#include "kit/core/os.h"

#ifndef VELK_SYSTEM_LIBRARY_DIR
#define VELK_SYSTEM_LIBRARY_DIR "/usr/lib/x86_64-linux-gnu"
#endif

namespace velk::image {

// The order matters: find_ffmpeg looks up the first kFfmpegAvcodecEntries names in avcodec and the
// rest in avutil, and stores each address at its name's index.
const std::array<const char*, kFfmpegEntryCount> kFfmpegEntryNames = {
    "avcodec_find_decoder_by_name", "avcodec_alloc_context3", "avcodec_open2", "avcodec_send_packet",
    "avcodec_receive_frame",        "avcodec_flush_buffers",  "avcodec_free_context", "av_packet_alloc",
    "av_packet_free",               "av_packet_unref",        "av_new_packet",        "av_frame_alloc",
    "av_frame_free",                "av_frame_unref",         "av_get_pix_fmt_name",  "av_opt_set_int",
    "av_opt_get_int",               "av_log_set_level"};

const FfmpegFileNames kWindowsFfmpegNames{
    [](int n) { return "avcodec-" + std::to_string(n) + ".dll"; },
    [](int n) { return "avutil-" + std::to_string(n) + ".dll"; }, '\\'};
const FfmpegFileNames kPosixFfmpegNames{
    [](int n) { return "libavcodec.so." + std::to_string(n); },
    [](int n) { return "libavutil.so." + std::to_string(n); }, '/'};

std::optional<FfmpegSymbols> find_ffmpeg(LibraryLoader& loader, std::string_view folder,
                                         const FfmpegFileNames& names) {
  if (folder.empty()) return std::nullopt;
  std::string base(folder);
  if (base.back() != names.separator) base += names.separator;
  // Tries the highest version first. avutil's number is two below avcodec's, so n = 61 pairs
  // avcodec 61 with avutil 59.
  for (int n = 63; n >= 58; --n) {
    // libavutil first, by full path, so that libavcodec's own reference to
    // it resolves to this one and not to any other of that name.
    void* avutil = loader.load(base + names.avutil(n - 2));
    if (!avutil) continue;
    void* avcodec = loader.load(base + names.avcodec(n));
    if (!avcodec) continue;
    FfmpegSymbols symbols{};
    for (size_t i = 0; i < kFfmpegEntryCount; ++i) {
      symbols[i] = loader.symbol(i < kFfmpegAvcodecEntries ? avcodec : avutil, kFfmpegEntryNames[i]);
      // One missing entry ends the whole search, so a partly filled table is not returned.
      if (!symbols[i]) return std::nullopt;
    }
    return symbols;
  }
  return std::nullopt;
}

namespace {

class OsLoader final : public LibraryLoader {
 public:
  void* load(const std::string& path) override { return os::load_library(path); }
  void* symbol(void* library, const char* name) override { return os::library_symbol(library, name); }
};

std::atomic<FfmpegBinder> g_binder{bind_system_ffmpeg};

}  // namespace

std::shared_ptr<FfmpegApi> bind_system_ffmpeg() {
  OsLoader loader;
  auto symbols = find_ffmpeg(loader, VELK_SYSTEM_LIBRARY_DIR, kPosixFfmpegNames);
  if (!symbols) return nullptr;
  return std::make_shared<detail::BoundFfmpeg>(*symbols);
}

void set_ffmpeg_binder(FfmpegBinder binder) { g_binder.store(binder); }

std::shared_ptr<FfmpegApi> ffmpeg_api() {
  // The static is initialised once even if threads race here. A null result is kept too, so a
  // failed bind is not retried.
  static const std::shared_ptr<FfmpegApi> api = [] {
    const FfmpegBinder bind = g_binder.load();
    return bind ? bind() : nullptr;
  }();
  return api;
}

}  // namespace velk::image
