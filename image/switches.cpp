#include "image/switches.h"

#include <mutex>

#include "kit/core/os.h"

namespace velk::image {
namespace {

std::mutex g_temp_mutex;
std::optional<std::string> g_temp_folder;

std::once_flag g_app_once;
std::atomic<bool> g_app_set{false};
std::string g_app_name;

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
  std::call_once(g_app_once, [] {
    g_app_name = "VelkView";
    g_app_set.store(true, std::memory_order_release);
  });
  s.decode_at_target_size = settings.preview_first;
  std::string temp = os::temp_dir();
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

std::optional<std::string> host_app_name() {
  if (!g_app_set.load(std::memory_order_acquire)) return std::nullopt;
  return g_app_name;
}

TransparencyMode transparency_mode() {
  const uint8_t v = image_switches().transparency;
  return v > 3 ? TransparencyMode::Black : TransparencyMode(v);
}

}  // namespace velk::image
