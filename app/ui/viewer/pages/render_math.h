// The arithmetic of the Direct3D page renderer, kept apart from Direct3D:
// orientations on the GPU, a tile's viewport and texture rows, the pixel
// stage's constant block and its fill, texture tiles by feature level, the
// frame's HDR follow-up, the one rule for result codes, the ready list, the
// bound on device restarts, the test-only fault switch and the monitor
// profile's cache. Pure, any thread (the profile cache locks itself).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/book/spread_layout.h"
#include "app/core/loading/tile_grid.h"
#include "image/decoded_image.h"

namespace velk::app::render {

// The page's own orientation and then the view's, as one value.
image::Orientation composed_orientation(image::Orientation page, image::Orientation view);

// Display-normalised d inside the page rectangle shows the image-normalised
// p = (a dx + b dy + c, d dx + e dy + f). Values outside 1..8 count as 1.
struct OrientMap {
  float a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};
OrientMap orientation_map(image::Orientation o);
// The display position that shows image position p.
std::array<float, 2> display_position(const OrientMap& m, std::array<float, 2> p);

// Halves away from zero.
int32_t round_half_away(float v);

// One tile's draw: the viewport in whole pixels and the two texture rows.
struct TileDraw {
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::array<float, 4> row0{}, row1{};
};
// None when the tile lands outside the surface.
std::optional<TileDraw> place_tile(const Tile& tile, uint32_t image_width, uint32_t image_height, image::Orientation o,
                                   const PageRect& placement, uint32_t surface_width, uint32_t surface_height);

// The pixel stage's constant block (register b1), as the GPU reads it.
struct OutputBlock {
  float white = 1;
  float hdr = 0;
  float padding0 = 1;
  float padding1 = 0;
  std::array<float, 4> background{};
  std::array<float, 4> fill{};
};
static_assert(sizeof(OutputBlock) == 48);
// The vertex stage's block (register b0): 32 bytes used of a 48-byte buffer.
struct OrientBlock {
  std::array<float, 4> row0{}, row1{};
  std::array<float, 4> unused{};
};
static_assert(sizeof(OrientBlock) == 48);

// The `transparency` setting's fill: its colour and the checker square in
// pixels (0 = plain). Values above 3 count as 3; dpi none = 96.
struct TransparencyFill {
  uint32_t rgb = 0;
  float checker = 0;
};
TransparencyFill transparency_fill(uint8_t setting, uint32_t background, std::optional<uint32_t> dpi);
OutputBlock output_block(bool hdr, float white, uint32_t background, const TransparencyFill& fill);

// The largest tile side of a device by its feature level (D3D_FEATURE_LEVEL).
inline constexpr uint32_t kFeatureLevel11 = 0xb000;
uint32_t max_tile_side(uint32_t feature_level);
// A page's tiles, row by row, none wider or taller than `side`.
std::vector<Tile> page_tiles(uint32_t width, uint32_t height, uint32_t side);

// What a frame does about the surface's HDR state.
struct HdrFollowUp {
  bool rewrite_constants = false;  // the Output block
  bool flag_changed = false;       // empty every list, upload again
};
HdrFollowUp hdr_follow_up(bool state_hdr, float state_white, bool surface_hdr, float surface_white);

// The lost-device codes: removed, hung, reset, driver internal error.
bool lost_device_code(int32_t code);
enum class UploadVerdict : uint8_t { Ok, Lost, Failed };
// `removal_reason` is the device's answer, asked only on a failure.
UploadVerdict check_upload_result(int32_t code, const std::function<int32_t()>& removal_reason);

// Finished uploads not yet shown: dead images go first, then the oldest
// while 8 remain.
inline constexpr size_t kReadyLimit = 8;
template <class Ready>
void push_ready(std::vector<Ready>& list, Ready item) {
  std::erase_if(list, [](const Ready& r) { return r.image.expired(); });
  while (list.size() >= kReadyLimit) list.erase(list.begin());
  list.push_back(std::move(item));
}

// Device restarts: at most 3 within 60 s without a drawn frame.
class RestartBound {
 public:
  static constexpr uint32_t kRestarts = 3;
  static constexpr uint64_t kWindowNs = 60'000'000'000ull;
  // True when a restart may go ahead now (and counts it).
  bool allow(uint64_t now_ns);
  void frame_drawn() { times_.clear(); }
  // True once, on the first refusal since the last drawn frame.
  bool first_refusal() { return !std::exchange(refusal_told_, true); }

 private:
  std::vector<uint64_t> times_;
  bool refusal_told_ = false;
};

// Test-only fault switch, "lost:upload:3" or "oom:upload:1": the n-th call of
// the named operation fails as a lost device or with out of memory.
struct GpuFault {
  bool lost = false;
  std::string operation;
  uint32_t nth = 0;
  uint32_t seen = 0;
  bool every = false;  // "lost:upload:*": every call
  // The code the call answers instead of its own, 0 when it goes ahead.
  int32_t take(std::string_view op);
};
std::optional<GpuFault> parse_gpu_fault(std::string_view text);
inline constexpr int32_t kOutOfMemory = int32_t(0x8007000Eu);
inline constexpr int32_t kDxgiDeviceRemoved = int32_t(0x887A0005u);

// The monitor's profile path: UTF-16 up to the first NUL, or the whole
// buffer without one.
std::u16string_view profile_path(std::span<const char16_t> buffer);
inline constexpr uint64_t kProfileLimit = 16ull << 20;

using ProfileBytes = std::shared_ptr<const std::vector<uint8_t>>;
// One entry keyed by monitor. The read runs outside the lock; none in HDR.
class ProfileCache {
 public:
  struct Source {
    std::function<bool()> hdr;
    std::function<ProfileBytes()> read;  // none when the monitor has no readable profile
  };
  ProfileBytes get(uintptr_t monitor, const Source& source);
  // The next get reads the profile again.
  void forget();

 private:
  std::mutex lock_;
  bool filled_ = false;
  uintptr_t monitor_ = 0;
  ProfileBytes profile_;
};

}  // namespace velk::app::render
