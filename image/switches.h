// The image library's process-wide switches, written by the program (from its
// settings and from the viewer's HDR state) and read by decoders on any
// thread. Each is a single value written and read whole; a decode copies them
// into its context when it starts (current_decode_settings) and reads only
// the copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace velk::image {

// What the program's settings record hands to apply_image_settings.
struct ImageSettings {
  uint8_t raw = 0;            // 0 "enough", 1 "always", 2 "never"
  bool exif = true;
  bool preview_first = true;
  uint8_t sdr_hdr = 1;        // 0 "clip", 1 "tone_map"
};

enum class HdrDecodeMode : uint8_t { Undecided = 0, Hdr = 1, Sdr = 2 };

// How transparent parts are shown: 0 "background", 1 "checker", 2 "white",
// 3 "black".
enum class TransparencyMode : uint8_t { Background = 0, Checker = 1, White = 2, Black = 3 };

struct ImageSwitches {
  std::atomic<bool> exif_orientation{true};
  std::atomic<uint8_t> camera_raw_mode{0};      // 0 preview when it covers the target, 1 any preview, 2 none
  std::atomic<uint8_t> sdr_rendering{1};        // 0 clip, 1 tone map
  std::atomic<bool> decode_at_target_size{true};
  std::atomic<bool> color_management{true};
  std::atomic<HdrDecodeMode> hdr_decode_mode{HdrDecodeMode::Hdr};
  std::atomic<float> display_headroom{std::numeric_limits<float>::infinity()};
  // The display settings in force, for flattening and previews.
  std::atomic<uint8_t> transparency{0};
  std::atomic<uint32_t> background{0x1E1E1E};  // 0xRRGGBB
};

ImageSwitches& image_switches();

// Copies the settings into the switches; sets the host application name
// (image_app_name) on the first call and the canvas temporary folder on every
// call.
void apply_image_settings(const ImageSettings& settings);

// The folder for canvas backing files; none until settings are first applied.
std::optional<std::string> canvas_temp_folder();
// Names the folder for canvas backing files, or none (no mapped canvas).
void set_canvas_temp_folder(std::optional<std::string> folder);

// The transparency setting, a stored value above 3 counting as black.
TransparencyMode transparency_mode();

// The HDR query the program registers once at start-up: it stores the
// display headroom in the switches and answers whether the display shows
// HDR. Later registrations are ignored; none registered gives null.
using HdrQuery = bool (*)();
void register_hdr_query(HdrQuery query);
HdrQuery hdr_query();

// Whether a gain map is applied now: 1 HDR or 2 SDR. An undecided mode is
// settled here, through the registered HDR query when there is one.
HdrDecodeMode resolve_hdr_decode_mode();

// The calling thread's SDR-only flag, set around a decode whose result is
// used only as an 8-bit picture; the decode entry copies it into the decode
// context, and the JPEG decoder then ignores gain maps.
bool sdr_only_decode();
void set_sdr_only_decode(bool on);

}  // namespace velk::image
