// The layer part of a Photoshop document: section lengths, tagged blocks,
// layer rectangles, channel lists and the layer records the compositor draws
// from. PSB documents differ only in the width of some lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/decode/psd_adjust.h"
#include "image/decode/psd_fill.h"
#include "image/decode/psd_header.h"
#include "image/error.h"
#include "kit/core/byte_reader.h"
#include "kit/core/result.h"

namespace velk::image {

// Pixels a layer or mask rectangle may hold.
inline constexpr uint64_t kMaxPsdLayerArea = uint64_t(1) << 28;

struct LayerRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  bool empty() const { return bottom <= top || right <= left; }
  uint32_t width() const { return empty() ? 0 : uint32_t(int64_t(right) - left); }
  uint32_t height() const { return empty() ? 0 : uint32_t(int64_t(bottom) - top); }
  uint64_t area() const { return uint64_t(width()) * height(); }
};

struct ChannelInfo {
  int16_t id = 0;  // 0.. colour, -1 transparency, -2 layer mask
  uint64_t length = 0;
};

enum class SectionKind : uint8_t { Layer, GroupStart, GroupEnd };

struct PsdLayerMask {
  bool on = false;  // mask data present and not disabled
  LayerRect rect;
  uint8_t default_color = 0;
};

struct PsdLayerRecord {
  std::vector<ChannelInfo> channels;
  LayerRect rect;
  uint32_t blend_key = 0;  // the divider's key when it has one
  uint8_t opacity = 255;
  uint8_t fill_opacity = 255;
  bool clipped = false;
  bool hidden = false;
  SectionKind kind = SectionKind::Layer;
  PsdLayerMask mask;
  // Content the compositor does not draw: effects, adjustments and fills it
  // does not render, dissolve. The layer is drawn without it.
  bool unsupported = false;
  // The adjustment applied in place of the layer's pixels.
  std::optional<Adjustment> adjustment;
  // The fill painted over the document; only for an empty rectangle.
  std::optional<PsdFill> fill;
  // The layer's tagged blocks (its vector mask is read when used).
  std::span<const uint8_t> blocks;
};

// A u32 length, or a u64 one in PSB documents; decode-psd-file-truncated when short.
Result<uint64_t, ImageError> psd_read_length(ByteReader& reader, bool psb);

// The data of the first tagged block keyed `key` or `other` in a run of
// blocks, or none: a damaged run ends the search.
std::optional<std::span<const uint8_t>> psd_find_layer_info(std::span<const uint8_t> region, bool psb,
                                                            std::string_view key, std::string_view other = {});

// Top, left, bottom, right; decode-psd-file-truncated when short.
Result<LayerRect, ImageError> psd_read_rect(ByteReader& reader);
// decode-psd-layer-too-large above kMaxPsdLayerArea pixels.
Result<LayerRect, ImageError> psd_check_layer_area(const LayerRect& rect);
// One channel entry: id and data length.
Result<ChannelInfo, ImageError> psd_next_channel_info(ByteReader& reader, bool psb);

// The layer information of the layer and mask section at the reader's
// position: its own range, or that of the section's "Lr16" or "Lr32" block;
// none when there is neither.
Result<std::optional<std::span<const uint8_t>>, ImageError> psd_locate_layer_info(ByteReader& reader, bool psb);

struct PsdLayerList {
  std::vector<PsdLayerRecord> records;  // bottom first
  // Each record's channel data, in record and channel order.
  std::vector<std::vector<std::span<const uint8_t>>> channel_data;
};

// The records of a layer information range and their channel data; an
// empty list for a count of 0.
Result<PsdLayerList, ImageError> psd_read_layer_records(std::span<const uint8_t> layer_info, bool psb);

// Whether a visible record carries content that is not drawn.
bool any_visible_layer_flagged(std::span<const PsdLayerRecord> records, const std::vector<bool>& visible);

// Index of the start of the first "8BIM" or "8B64" at or after `from`, or
// bytes.size().
size_t psd_next_signature(std::span<const uint8_t> bytes, size_t from);

}  // namespace velk::image
