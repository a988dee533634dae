/*
 * Keeps the state that steers decoding: a set of atomics, a folder name under a mutex, the HDR
 * query and a flag held per thread. Settings are copied into the atomics one by one, while the
 * folder is a string and needs the lock. An undecided HDR mode is settled on first use by asking
 * the registered query.
 */
#include "image/switches.h"

#include <mutex>

#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

std::mutex g_temp_mutex;
std::optional<std::string> g_temp_folder;
std::atomic<HdrQuery> g_hdr_query{nullptr};
thread_local bool t_sdr_only = false;

}  // namespace

ImageSwitches& image_switches() {
  static ImageSwitches switches;
  return switches;
}

void apply_image_settings(const ImageSettings& settings) {
  auto& s = image_switches();
  s.exif_orientation = settings.exif;
  s.camera_raw_mode = settings.raw;
  s.sdr_rendering = settings.sdr_hdr;
  set_image_app_name("VelkView");  // keeps a name set before
  s.decode_at_target_size = settings.preview_first;
  std::string temp = os::temp_dir();
  // Taken after the folder has been looked up, so the lock covers only the move.
  std::lock_guard lock(g_temp_mutex);
  g_temp_folder = std::move(temp);
}

std::optional<std::string> canvas_temp_folder() {
  std::lock_guard lock(g_temp_mutex);
  return g_temp_folder;
}

void set_canvas_temp_folder(std::optional<std::string> folder) {
  std::lock_guard lock(g_temp_mutex);
  g_temp_folder = std::move(folder);
}

TransparencyMode transparency_mode() {
  const uint8_t v = image_switches().transparency;
  return v > 3 ? TransparencyMode::Black : TransparencyMode(v);
}

void register_hdr_query(HdrQuery query) {
  HdrQuery none = nullptr;
  // The exchange succeeds only while the pointer is null, so the first query stays.
  g_hdr_query.compare_exchange_strong(none, query);
}

HdrQuery hdr_query() { return g_hdr_query.load(); }

HdrDecodeMode resolve_hdr_decode_mode() {
  auto& mode = image_switches().hdr_decode_mode;
  const HdrDecodeMode now = mode.load();
  if (now == HdrDecodeMode::Hdr || now == HdrDecodeMode::Sdr) return now;
  // Undecided (any other stored value counts as undecided too).
  const HdrQuery query = hdr_query();
  // Without a query the answer is HDR.
  const HdrDecodeMode answer = !query || query() ? HdrDecodeMode::Hdr : HdrDecodeMode::Sdr;
  HdrDecodeMode expected = HdrDecodeMode::Undecided;
  // Stores the answer only if the mode is still Undecided, so a value set meanwhile by another
  // thread is kept.
  mode.compare_exchange_strong(expected, answer);
  return answer;  // this decode follows its own answer
}

bool sdr_only_decode() { return t_sdr_only; }

void set_sdr_only_decode(bool on) { t_sdr_only = on; }

}  // namespace velk::image
