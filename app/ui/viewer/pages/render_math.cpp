/*
 * Turns page geometry, display state and result codes into plain values for drawing with a GPU.
 * page_tiles cuts a page, and place_tile takes each tile through orientation_map and
 * display_position to a clipped pixel viewport and two texture rows. transparency_fill feeds
 * output_block, and hdr_follow_up tells when that block has to be written again. The geometry and
 * colour functions keep no state; RestartBound and GpuFault count between calls without a lock,
 * while ProfileCache guards its one entry with a mutex.
 */
#include "app/ui/viewer/pages/render_math.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/core/loading/copy_image.h"

namespace velk::app::render {

image::Orientation composed_orientation(image::Orientation page, image::Orientation view) {
  return compose_orientations(page, view);
}

OrientMap orientation_map(image::Orientation o) {
  switch (o) {
    case 2: return {-1, 0, 1, 0, 1, 0};
    case 3: return {-1, 0, 1, 0, -1, 1};
    case 4: return {1, 0, 0, 0, -1, 1};
    case 5: return {0, 1, 0, 1, 0, 0};
    case 6: return {0, 1, 0, -1, 0, 1};
    case 7: return {0, -1, 1, -1, 0, 1};
    case 8: return {0, -1, 1, 1, 0, 0};
    default: return {};
  }
}

// For orientation 6 the map is p = (dy, 1 - dx), so image position (0, 1) gives display (0, 0):
// the stored bottom-left corner shows at the top left.
std::array<float, 2> display_position(const OrientMap& m, std::array<float, 2> p) {
  // M is a signed permutation: its inverse is its adjugate over the determinant.
  const float det = m.a * m.e - m.b * m.d;
  const float x = p[0] - m.c, y = p[1] - m.f;
  return {(m.e * x - m.b * y) / det, (-m.d * x + m.a * y) / det};
}

int32_t round_half_away(float v) { return int32_t(std::round(v)); }

std::optional<TileDraw> place_tile(const Tile& tile, uint32_t image_width, uint32_t image_height, image::Orientation o,
                                   const PageRect& placement, uint32_t surface_width, uint32_t surface_height) {
  if (!image_width || !image_height) return std::nullopt;
  const OrientMap m = orientation_map(o);
  const float W = float(image_width), H = float(image_height);
  const std::array<float, 2> u0{float(tile.x) / W, float(tile.y) / H};
  const std::array<float, 2> u1{float(tile.x + tile.width) / W, float(tile.y + tile.height) / H};
  const auto d0 = display_position(m, u0), d1 = display_position(m, u1);
  // A mirrored or turned page can put the tile's first corner to the right of or below its second,
  // so the display box is sorted per axis.
  const std::array<float, 2> dmin{std::min(d0[0], d1[0]), std::min(d0[1], d1[1])};
  const std::array<float, 2> dmax{std::max(d0[0], d1[0]), std::max(d0[1], d1[1])};
  const std::array<float, 2> origin{placement.x, placement.y}, extent{placement.width, placement.height};
  const std::array<int32_t, 2> surface{int32_t(surface_width), int32_t(surface_height)};
  std::array<int32_t, 2> P{}, O{}, Q{}, N{};
  std::array<float, 2> f{}, g{};
  for (int i = 0; i < 2; ++i) {
    const float pf = origin[i] + extent[i] * dmin[i];
    const float ef = extent[i] * (dmax[i] - dmin[i]);
    // Both edges are rounded, not a start and a size, so that neighbouring tiles can meet on the
    // same rounded edge.
    P[i] = round_half_away(pf);
    O[i] = round_half_away(pf + ef);
    Q[i] = std::max(P[i], 0);
    N[i] = std::min(O[i], surface[i]);
    // Passing this test means P <= Q < N <= O, so the divisions by O - P below cannot be by zero.
    if (N[i] <= Q[i]) return std::nullopt;
    // f is the share of the tile cut off before the surface and g the share that stays. With P =
    // -10, O = 90 and a surface 50 wide, Q = 0 and N = 50, giving f = 0.1 and g = 0.5.
    f[i] = float(Q[i] - P[i]) / float(O[i] - P[i]);
    g[i] = float(N[i] - Q[i]) / float(O[i] - P[i]);
  }
  // t at a viewport corner (u, v); affine in (u, v).
  const auto t = [&](float u, float v) {
    // Goes from the viewport corner to the display position, through the orientation to the image
    // position, then to a 0..1 position inside the tile's own texture.
    const float dx = dmin[0] + (f[0] + g[0] * u) * (dmax[0] - dmin[0]);
    const float dy = dmin[1] + (f[1] + g[1] * v) * (dmax[1] - dmin[1]);
    const float px = m.a * dx + m.b * dy + m.c, py = m.d * dx + m.e * dy + m.f;
    return std::array<float, 2>{(px - u0[0]) / (u1[0] - u0[0]), (py - u0[1]) / (u1[1] - u0[1])};
  };
  const auto t00 = t(0, 0), t10 = t(1, 0), t01 = t(0, 1);
  TileDraw out;
  out.x = Q[0];
  out.y = Q[1];
  out.width = N[0] - Q[0];
  out.height = N[1] - Q[1];
  // Each row holds the change along u, the change along v and the value at the origin, so three
  // corners define the whole mapping. The f = 0.1, g = 0.5 case gives row0 = {0.5, 0, 0.1, 0} for
  // an upright page of one tile.
  out.row0 = {t10[0] - t00[0], t01[0] - t00[0], t00[0], 0};
  out.row1 = {t10[1] - t00[1], t01[1] - t00[1], t00[1], 0};
  return out;
}

TransparencyFill transparency_fill(uint8_t setting, uint32_t background, std::optional<uint32_t> dpi) {
  switch (std::min<uint8_t>(setting, 3)) {
    case 0: return {background & 0xFFFFFF, 0};
    // The square grows with the display scale: 8 pixels at 96 dpi, 12 at 144.
    case 1: return {0xB3B3B3, float(std::lround(8.0 * double(dpi.value_or(96)) / 96.0))};
    case 2: return {0xFFFFFF, 0};
    default: return {0x000000, 0};
  }
}

OutputBlock output_block(bool hdr, float white, uint32_t background, const TransparencyFill& fill) {
  const auto channel = [](uint32_t rgb, int shift) { return float((rgb >> shift) & 0xFF) / 255.0f; };
  OutputBlock b;
  b.white = hdr ? white : 1.0f;
  b.hdr = hdr ? 1.0f : 0.0f;
  b.background = {channel(background, 16), channel(background, 8), channel(background, 0), 0};
  b.fill = {channel(fill.rgb, 16), channel(fill.rgb, 8), channel(fill.rgb, 0), fill.checker};
  return b;
}

uint32_t max_tile_side(uint32_t feature_level) { return feature_level >= kFeatureLevel11 ? 16384 : 8192; }

std::vector<Tile> page_tiles(uint32_t width, uint32_t height, uint32_t side) {
  // Rounds up in 64 bits so the sum cannot overflow: height 20000 with side 8192 gives 3 rows.
  // `side` must not be 0.
  const uint32_t rows = std::max<uint32_t>(1, uint32_t((uint64_t(height) + side - 1) / side));
  std::vector<Tile> out;
  for (const Tile& t : tile_grid(width, height, side, rows)) out.push_back(t);
  return out;
}

HdrFollowUp hdr_follow_up(bool state_hdr, float state_white, bool surface_hdr, float surface_white) {
  HdrFollowUp out;
  out.flag_changed = state_hdr != surface_hdr;
  // White matters only in HDR, because output_block writes 1 for white otherwise.
  out.rewrite_constants = out.flag_changed || (surface_hdr && state_white != surface_white);
  return out;
}

bool lost_device_code(int32_t code) {
  switch (uint32_t(code)) {
    case 0x887A0005u:  // removed
    case 0x887A0006u:  // hung
    case 0x887A0007u:  // reset
    case 0x887A0020u:  // driver internal error
      return true;
  }
  return false;
}

UploadVerdict check_upload_result(int32_t code, const std::function<int32_t()>& removal_reason) {
  if (code >= 0) return UploadVerdict::Ok;
  if (lost_device_code(code)) return UploadVerdict::Lost;
  // Another call's failure can be the first sign of a lost device, so a code outside the list
  // still counts as Lost when the device reports a removal reason.
  if (removal_reason && removal_reason() < 0) return UploadVerdict::Lost;
  return UploadVerdict::Failed;
}

bool RestartBound::allow(uint64_t now_ns) {
  // With restarts at 0, 10 and 20 s, a request at 30 s is refused and one at 60 s passes, since
  // the first entry has then expired. Refusals are not recorded, so asking again does not prolong
  // the wait. Times must not run backwards: the unsigned difference would wrap.
  std::erase_if(times_, [&](uint64_t t) { return now_ns - t >= kWindowNs; });
  if (times_.size() >= kRestarts) return false;
  times_.push_back(now_ns);
  refusal_told_ = false;
  return true;
}

int32_t GpuFault::take(std::string_view op) {
  if (op != operation) return 0;
  ++seen;
  // Calls of other operations are not counted, and without `every` just the one call numbered nth
  // fails.
  if (!every && seen != nth) return 0;
  return lost ? kDxgiDeviceRemoved : kOutOfMemory;
}

std::optional<GpuFault> parse_gpu_fault(std::string_view text) {
  const size_t a = text.find(':');
  const size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  GpuFault f;
  const std::string_view kind = text.substr(0, a), count = text.substr(b + 1);
  if (kind == "lost")
    f.lost = true;
  else if (kind != "oom")
    return std::nullopt;
  f.operation = std::string(text.substr(a + 1, b - a - 1));
  if (f.operation.empty()) return std::nullopt;
  if (count == "*") {
    f.every = true;
    return f;
  }
  const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), f.nth);
  // The whole count must be a number: "3x", an overflow or a further colon is refused. So is 0,
  // because `seen` is already 1 at the first matching call.
  if (ec != std::errc() || end != count.data() + count.size() || f.nth == 0) return std::nullopt;
  return f;
}

std::u16string_view profile_path(std::span<const char16_t> buffer) {
  const auto nul = std::find(buffer.begin(), buffer.end(), u'\0');
  // The view points into the caller's buffer and is valid only as long as that buffer.
  return {buffer.data(), size_t(nul - buffer.begin())};
}

ProfileBytes ProfileCache::get(uintptr_t monitor, const Source& source) {
  {
    std::lock_guard guard(lock_);
    if (filled_ && monitor_ == monitor) return profile_;
  }
  ProfileBytes found;
  // HDR is asked only on a miss, so a held entry outlives a change of HDR state until forget() or
  // another monitor.
  if (!(source.hdr && source.hdr()) && source.read) found = source.read();
  std::lock_guard guard(lock_);
  // An empty result is kept too, which spares a monitor without a profile repeated reads.
  filled_ = true;
  monitor_ = monitor;
  profile_ = found;
  return found;
}

void ProfileCache::forget() {
  std::lock_guard guard(lock_);
  filled_ = false;
  profile_.reset();
}

}  // namespace velk::app::render
