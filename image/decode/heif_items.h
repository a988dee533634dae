// The primary picture of a parsed HEIF file as the picture decoders take it:
// coded bitstreams per tile, the grid layout, the alpha plane as a second
// coded picture, the colour description and the display transforms.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/decode/heif_meta.h"

namespace velk::image {

enum class HeifCodec : uint8_t { Hevc = 0, H264 = 1, Av1 = 2 };

// The colour a video back end receives; range 0 limited, 1 full, 2 not
// given (the bitstream decides), 255 marks the alpha plane's call.
struct ColorDescription {
  uint16_t matrix = 0;
  uint16_t transfer = 0;
  uint8_t range = 2;
};
inline constexpr uint8_t kRangeUnset = 2;
inline constexpr uint8_t kRangeAlpha = 255;
inline constexpr ColorDescription kAlphaColor{0, 0, kRangeAlpha};

struct ImageGrid {
  std::vector<uint32_t> tiles;  // row after row, left to right
  uint32_t rows = 0;
  uint32_t columns = 0;
  uint32_t output_width = 0;
  uint32_t output_height = 0;
  HeifCodec codec = HeifCodec::Hevc;
};

struct GridLayout {
  uint32_t rows = 0;
  uint32_t columns = 0;
  uint32_t output_width = 0;
  uint32_t output_height = 0;
};

struct TileSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const TileSize&) const = default;
};

// What is wrong with a decoded picture of width x height for a cell declared
// `declared`: larger would run into its neighbours, smaller would leave the
// rest of the cell empty though the file says it is drawn. Empty when it fits.
std::string_view picture_size_fault(TileSize declared, uint64_t width, uint64_t height);

// One picture as the back ends decode it.
struct CodedItem {
  std::vector<std::vector<uint8_t>> tiles;  // bitstreams in grid order
  // Where tiles are placed: the first tile's size; a tile's own declared
  // size is in tile_sizes, and no decoded picture may exceed it.
  uint32_t tile_width = 0;
  uint32_t tile_height = 0;
  std::vector<TileSize> tile_sizes;
  std::optional<GridLayout> grid;
  HeifCodec codec = HeifCodec::Hevc;
  // Per tile, the first tile of the same bitstream and size (itself when
  // none came before); empty means every tile is its own.
  std::vector<uint32_t> same_as;
  // Polled by the back ends before each tile; once set, the rest is not
  // decoded and the call ends with decode-cancelled.
  const std::atomic<bool>* cancel = nullptr;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
  uint32_t picture_width() const { return grid ? grid->output_width : tile_width; }
  uint32_t picture_height() const { return grid ? grid->output_height : tile_height; }
};

// Grid tiles a decode copies instead of decoding: per tile, the tile whose
// placed cell it takes (itself when it is decoded). A repeat copies only a
// cell at least as large on the canvas as its own.
std::vector<uint32_t> heif_tile_sources(const CodedItem& item, uint32_t canvas_width, uint32_t canvas_height);
// Copies every repeated tile's cell from its source, after the sources were
// placed; `alpha_only` copies the alpha bytes (the alpha picture's pass).
void copy_repeated_tiles(const CodedItem& item, std::span<const uint32_t> sources, std::span<uint8_t> canvas,
                         uint32_t canvas_width, uint32_t canvas_height, bool alpha_only);

struct PreparedHeif {
  CodedItem primary;
  std::vector<HeifTransform> transforms;
  std::optional<CodedItem> alpha;
  ColorDescription color;
  bool alpha_premultiplied = false;
};

// All tile bitstreams of one preparation together; tiles may share one
// extent, so a small file could otherwise ask for many copies of itself.
inline constexpr uint64_t kMaxCodedBytes = uint64_t(1) << 28;

// Counts the bytes a preparation copies against kMaxCodedBytes, and the
// reads asked of it (refused ones too).
class CodedBudget {
 public:
  explicit CodedBudget(uint64_t limit = kMaxCodedBytes) : limit_(limit), left_(limit) {}
  bool take(uint64_t n) {
    ++asked_;
    if (n > left_) return false;
    left_ -= n;
    return true;
  }
  uint64_t taken() const { return limit_ - left_; }
  uint64_t asked() const { return asked_; }

 private:
  uint64_t limit_;
  uint64_t left_;
  uint64_t asked_ = 0;
};

// The item's extents joined, counted against `budget` (without one, against
// kMaxCodedBytes for this read alone).
Result<std::vector<uint8_t>, ImageError> read_item_data(const HeifMeta& meta, std::span<const uint8_t> file,
                                                        uint32_t id, CodedBudget* budget = nullptr);
Result<ImageGrid, ImageError> heif_read_grid(const HeifMeta& meta, std::span<const uint8_t> file, uint32_t id);
// decode-item-not-supported naming the type, or decode-primary-image-missing.
ImageError heif_item_error(std::optional<FourCC> type);

struct ItemBitstream {
  std::vector<uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
};
Result<ItemBitstream, ImageError> item_bitstream(const HeifMeta& meta, std::span<const uint8_t> file, uint32_t id,
                                                 std::optional<TileSize> hint, CodedBudget& budget);
Result<CodedItem, ImageError> prepare_coded_item(const HeifMeta& meta, std::span<const uint8_t> file, uint32_t id,
                                                 std::optional<TileSize> hint, CodedBudget& budget);
std::optional<uint32_t> find_alpha_item(const HeifMeta& meta, uint32_t id);
Result<void, ImageError> append_annexb_nal_units(std::span<const uint8_t> bytes, uint8_t nal_length_size,
                                                 std::vector<uint8_t>& out);
Result<PreparedHeif, ImageError> prepare_heif_image(std::span<const uint8_t> file);
// The same, counting against the caller's budget (tests read its counts).
Result<PreparedHeif, ImageError> prepare_heif_image(std::span<const uint8_t> file, CodedBudget& budget);

}  // namespace velk::image
