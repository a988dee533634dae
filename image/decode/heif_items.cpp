/*
 * Turns the items of a HEIF container into bitstreams for a video decoder, with the layout that
 * places their tiles. prepare_heif_image parses the container and prepares the primary picture,
 * then its alpha, colour description and transforms; grids are expanded tile by tile, and each
 * item's bytes are gathered from its extents. HEVC and H.264 units get start codes behind their
 * parameter sets, while AV1 data passes unchanged. Colour and alpha charge the same CodedBudget,
 * so it bounds what they take together. Grid tiles with equal bitstreams are marked, so that one
 * decoded cell can be copied to the others.
 */
#include "image/decode/heif_items.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kit/core/utf.h"

namespace velk::image {
namespace heif_items_detail {

ImageError truncated() { return heif_error(ImageMsg::DecodeFileTruncated); }

ImageError too_large(HeifCodec codec) {
  const char* name = codec == HeifCodec::Av1 ? "AV1" : codec == HeifCodec::H264 ? "H.264" : "HEVC";
  return heif_error(format_image_message(ImageMsg::DecodeVideoStreamTooLarge, {{"codec", std::string(name)}}));
}

// A type outside these three has no codec, and that includes grid: a grid whose tiles are grids is
// refused.
std::optional<HeifCodec> codec_of(FourCC type) {
  if (type == FourCC("hvc1")) return HeifCodec::Hevc;
  if (type == FourCC("avc1")) return HeifCodec::H264;
  if (type == FourCC("av01")) return HeifCodec::Av1;
  return std::nullopt;
}

// A range already checked to lie inside its source, so the copy loop needs no further tests.
struct Extent {
  uint64_t start = 0;
  uint64_t length = 0;
};

}  // namespace heif_items_detail

// Joins the item's extents in listed order. They may overlap or repeat, so the total can be far
// larger than the source, and it is charged to the budget before any memory is reserved for it.
Result<std::vector<uint8_t>, ImageError> read_item_data(const HeifMeta& meta, std::span<const uint8_t> file,
                                                        uint32_t id, CodedBudget* budget) {
  // Without the caller's budget a read still has one: its extents may all
  // name the whole file.
  CodedBudget own;
  if (!budget) budget = &own;
  auto it = meta.locations.find(id);
  if (it == meta.locations.end()) return Err(heif_error(ImageMsg::DecodeItemLocationMissing));
  const ItemLocation& loc = it->second;
  std::span<const uint8_t> source;
  // Method 0 counts offsets from the start of the file, method 1 from the start of the idat
  // payload.
  if (loc.construction_method == 0) {
    source = file;
  } else if (loc.construction_method == 1) {
    source = meta.idat;
  } else {
    return Err(heif_error(
        format_image_message(ImageMsg::DecodeUnknownLocationMethod, {{"other", double(loc.construction_method)}})));
  }
  // Every extent is checked and counted before a byte is copied.
  std::vector<heif_items_detail::Extent> extents;
  uint64_t total = 0;
  for (const ItemExtent& e : loc.extents) {
    // Tested by subtraction, because the sum itself could wrap around and then pass the bounds
    // check.
    if (e.offset > UINT64_MAX - loc.base_offset) return Err(heif_error(ImageMsg::DecodeInvalidLocation));
    const uint64_t start = loc.base_offset + e.offset;
    // A length of 0 means the rest of the source: with 1000 bytes and start 400 it becomes 600. A
    // start beyond the end gives 0 here and is refused as truncated two lines on.
    const uint64_t length = e.length != 0 ? e.length : (start < source.size() ? source.size() - start : 0);
    if (length > UINT64_MAX - start) return Err(heif_error(ImageMsg::DecodeInvalidLocation));
    if (start + length > source.size()) return Err(heif_items_detail::truncated());
    extents.push_back({start, length});
    total += length;  // each at most the source size; no overflow in practice
  }
  // The codec is looked up only to word the error; an item of another kind is named by its type
  // instead.
  if (!budget->take(total)) {
    const auto type = item_type(meta, id);
    const auto codec = type ? heif_items_detail::codec_of(*type) : std::nullopt;
    if (codec) return Err(heif_items_detail::too_large(*codec));
    return Err(heif_error(format_image_message(ImageMsg::DecodeVideoStreamTooLarge,
                                               {{"codec", std::string(type ? type->view() : "item")}})));
  }
  std::vector<uint8_t> out;
  out.reserve(size_t(total));
  for (const heif_items_detail::Extent& e : extents)
    out.insert(out.end(), source.begin() + ptrdiff_t(e.start), source.begin() + ptrdiff_t(e.start + e.length));
  return out;
}

// Larger is tested first, so a picture too wide but not tall enough is reported as larger. An
// empty view means that the sizes agree.
std::string_view picture_size_fault(TileSize declared, uint64_t width, uint64_t height) {
  if (width > declared.width || height > declared.height) return "the picture is larger than its declared size";
  if (width < declared.width || height < declared.height) return "the picture is smaller than its declared size";
  return {};
}

ImageError heif_item_error(std::optional<FourCC> type) {
  if (!type) return heif_error(ImageMsg::DecodePrimaryImageMissing);
  std::string value(type->view());
  // The four type bytes come straight from the file and need not be UTF-8, so they take a trip
  // through UTF-16 before entering the message.
  if (!is_valid_utf8(value)) value = utf16_to_utf8(utf8_to_utf16(value));
  return heif_error(format_image_message(ImageMsg::DecodeItemNotSupported, {{"value", value}}));
}

// Reads the grid's descriptor, then its dimg reference for the tiles in order. The descriptor is
// read under a budget of its own and does not charge the caller's.
Result<ImageGrid, ImageError> heif_read_grid(const HeifMeta& meta, std::span<const uint8_t> file, uint32_t id) {
  VELK_TRY_ASSIGN(auto data, read_item_data(meta, file, id));
  BoxCursor c(data);
  VELK_TRY(c.u8());  // version
  VELK_TRY_ASSIGN(uint8_t flags, c.u8());
  VELK_TRY_ASSIGN(uint8_t rows_minus_one, c.u8());
  VELK_TRY_ASSIGN(uint8_t columns_minus_one, c.u8());
  ImageGrid grid;
  // Stored less one, so bytes 1 and 2 mean 2 rows and 3 columns. Neither count can be zero.
  grid.rows = rows_minus_one + 1u;
  grid.columns = columns_minus_one + 1u;
  // Bit 0 of the flags selects 32-bit output dimensions, otherwise they are 16-bit.
  const unsigned size_bytes = (flags & 1) ? 4 : 2;
  VELK_TRY_ASSIGN(uint64_t width, c.uint(size_bytes));
  VELK_TRY_ASSIGN(uint64_t height, c.uint(size_bytes));
  grid.output_width = uint32_t(width);
  grid.output_height = uint32_t(height);

  const ItemReference* ref = find_reference(meta, FourCC("dimg"), id);
  if (!ref) return Err(heif_error(ImageMsg::DecodeGridHasNoTiles));
  // An exact match is required. As rows and columns are at least 1, it also guarantees a first
  // tile for front() below.
  if (uint64_t(grid.rows) * grid.columns != ref->to.size()) return Err(heif_error(ImageMsg::DecodeGridTileCountDoes));
  grid.tiles = ref->to;
  const auto first = item_type(meta, grid.tiles.front());
  const auto codec = first ? heif_items_detail::codec_of(*first) : std::nullopt;
  if (!codec) return Err(heif_item_error(first));
  grid.codec = *codec;
  // The grid keeps a single codec for all its tiles, so a mixture of types cannot be represented.
  for (uint32_t tile : grid.tiles)
    if (item_type(meta, tile) != first) return Err(heif_error(ImageMsg::DecodeGridTilesDiffer));
  return grid;
}

// Appends to whatever out already holds. On failure the units written so far stay in it, so the
// caller has to discard the buffer.
Result<void, ImageError> append_annexb_nal_units(std::span<const uint8_t> bytes, uint8_t nal_length_size,
                                                 std::vector<uint8_t>& out) {
  BoxCursor c(bytes);
  static constexpr uint8_t kStart[] = {0, 0, 0, 1};
  // With 4-byte lengths, 0 0 0 2 A B becomes 0 0 0 1 A B. Shorter length fields make the output
  // grow, by 2 bytes a unit when the length takes 2.
  while (c.remaining() > 0) {
    VELK_TRY_ASSIGN(uint64_t len, c.uint(nal_length_size));
    VELK_TRY_ASSIGN(auto nal, c.take(len));
    out.insert(out.end(), std::begin(kStart), std::end(kStart));
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return {};
}

// The item's own ispe size wins; the hint serves only an item without one, and with neither the
// item is refused.
Result<ItemBitstream, ImageError> item_bitstream(const HeifMeta& meta, std::span<const uint8_t> file, uint32_t id,
                                                 std::optional<TileSize> hint, CodedBudget& budget) {
  ItemBitstream out;
  if (auto* ispe = item_property<SpatialExtent>(meta, id)) {
    out.width = ispe->width;
    out.height = ispe->height;
  } else if (hint) {
    out.width = hint->width;
    out.height = hint->height;
  } else {
    return Err(heif_error(ImageMsg::DecodeSizeIspeMissing));
  }
  const auto type = item_type(meta, id);
  const auto codec = type ? heif_items_detail::codec_of(*type) : std::nullopt;
  if (!codec) return Err(heif_item_error(type));
  // AV1 items need no configuration record or start codes here, so they leave before that part.
  if (*codec == HeifCodec::Av1) {
    VELK_TRY_ASSIGN(out.bytes, read_item_data(meta, file, id, &budget));
    return out;
  }
  std::span<const uint8_t> record;
  if (*codec == HeifCodec::Hevc) {
    auto* p = item_property<HevcConfigProperty>(meta, id);
    if (!p) return Err(heif_error(ImageMsg::DecodeHevcConfigurationHvccMissing));
    record = p->payload;
  } else {
    auto* p = item_property<AvcConfigProperty>(meta, id);
    if (!p) return Err(heif_error(ImageMsg::DecodeAvcConfigurationAvccMissing));
    record = p->payload;
  }
  // Both parsers return the same HevcConfig, which lets the two codecs share the remaining steps.
  VELK_TRY_ASSIGN(HevcConfig cfg, *codec == HeifCodec::Hevc ? parse_hvcc(record) : parse_avcc(record));
  VELK_TRY_ASSIGN(auto data, read_item_data(meta, file, id, &budget));
  // Parameter sets go in front, because a decoder needs them before the slices that refer to them.
  out.bytes = std::move(cfg.parameter_sets);
  // read_item_data has charged the raw bytes, so only the growth is charged next: 1000 item bytes
  // that become 1080 cost 80 more. The min keeps the unsigned subtraction from wrapping.
  VELK_TRY(append_annexb_nal_units(data, cfg.nal_length_size, out.bytes));
  // The start codes and parameter sets beyond the charged item bytes.
  if (!budget.take(out.bytes.size() - std::min(out.bytes.size(), data.size())))
    return Err(heif_items_detail::too_large(*codec));
  return out;
}

namespace heif_items_detail {

// Expects at least one tile, since it takes the cell size from the first. heif_read_grid ensures
// this for both callers.
Result<CodedItem, ImageError> prepare_tiles(const HeifMeta& meta, std::span<const uint8_t> file,
                                            std::span<const uint32_t> tiles, HeifCodec codec, GridLayout layout,
                                            std::optional<TileSize> hint, CodedBudget& budget) {
  CodedItem item;
  item.codec = codec;
  item.grid = layout;
  // Tiles of one bitstream (a grid whose tiles share an extent) are found
  // by a hash of their bytes, then compared in full.
  std::unordered_multimap<size_t, uint32_t> seen;
  for (uint32_t tile : tiles) {
    VELK_TRY_ASSIGN(auto bits, item_bitstream(meta, file, tile, hint, budget));
    const uint32_t index = uint32_t(item.tiles.size());
    const TileSize size{bits.width, bits.height};
    // The view hashes the bytes in place without copying them. Equal hashes are only candidates,
    // which the loop below confirms.
    const size_t key = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bits.bytes.data()), bits.bytes.size()));
    // Pointing at itself marks a tile with no earlier twin.
    uint32_t same = index;
    // Declared sizes must agree too: equal bytes under different sizes stay separate tiles.
    for (auto [at, end] = seen.equal_range(key); at != end; ++at)
      if (item.tile_sizes[at->second] == size && item.tiles[at->second] == bits.bytes) {
        same = at->second;
        break;
      }
    // Only first occurrences are entered, so same_as leads straight to the first twin and never
    // through a chain: tiles A B A A give 0 1 0 0.
    if (same == index) seen.emplace(key, index);
    item.same_as.push_back(same);
    item.tile_sizes.push_back(size);
    item.tiles.push_back(std::move(bits.bytes));
  }
  // The first tile sets the spacing of the whole grid, as cell_of shows; other tiles keep their
  // own sizes for their extents.
  item.tile_width = item.tile_sizes.front().width;
  item.tile_height = item.tile_sizes.front().height;
  return item;
}

// The part of tile t's cell on the canvas: origin and extent.
struct Cell {
  // An extent of 0 means that the cell lies wholly outside the canvas.
  uint64_t x = 0, y = 0, width = 0, height = 0;
};
Cell cell_of(const CodedItem& item, size_t t, uint32_t canvas_width, uint32_t canvas_height) {
  // A picture without a grid is treated as one column, and the max keeps the divisions below away
  // from zero.
  const uint32_t columns = item.grid ? std::max(item.grid->columns, 1u) : 1;
  const TileSize size = t < item.tile_sizes.size() ? item.tile_sizes[t] : TileSize{item.tile_width, item.tile_height};
  Cell c;
  c.x = uint64_t(t % columns) * item.tile_width;
  c.y = uint64_t(t / columns) * item.tile_height;
  // The comparison comes first so that the subtraction cannot wrap. With 512-pixel tiles on a
  // canvas 1000 wide, the second column starts at 512 and keeps 488 pixels.
  c.width = c.x < canvas_width ? std::min<uint64_t>(size.width, canvas_width - c.x) : 0;
  c.height = c.y < canvas_height ? std::min<uint64_t>(size.height, canvas_height - c.y) : 0;
  return c;
}

}  // namespace heif_items_detail

// Gives for each tile the index of the tile whose pixels can serve it, or its own index when it
// has to be decoded.
std::vector<uint32_t> heif_tile_sources(const CodedItem& item, uint32_t canvas_width, uint32_t canvas_height) {
  std::vector<uint32_t> sources(item.tiles.size());
  for (size_t t = 0; t < sources.size(); ++t) {
    sources[t] = uint32_t(t);
    // Only an earlier tile can be a source. Single pictures have an empty same_as and always name
    // themselves.
    if (t >= item.same_as.size() || item.same_as[t] >= t) continue;
    const heif_items_detail::Cell from = heif_items_detail::cell_of(item, item.same_as[t], canvas_width, canvas_height);
    const heif_items_detail::Cell to = heif_items_detail::cell_of(item, t, canvas_width, canvas_height);
    // A source clipped by the canvas edge may hold too little: if tile 1 shows 488 columns and its
    // twin, tile 2, starts the next row with 512, copying would leave 24 columns unfilled, so tile
    // 2 is decoded itself.
    if (from.width >= to.width && from.height >= to.height) sources[t] = item.same_as[t];
  }
  return sources;
}

// Call this once the tiles that are their own source are in the canvas, with the same canvas size
// that heif_tile_sources was given, because the copy relies on its check that each source cell is
// large enough.
void copy_repeated_tiles(const CodedItem& item, std::span<const uint32_t> sources, std::span<uint8_t> canvas,
                         uint32_t canvas_width, uint32_t canvas_height, bool alpha_only) {
  const size_t row = size_t(canvas_width) * 4;
  for (size_t t = 0; t < sources.size(); ++t) {
    if (sources[t] == t) continue;
    const heif_items_detail::Cell from = heif_items_detail::cell_of(item, sources[t], canvas_width, canvas_height);
    const heif_items_detail::Cell to = heif_items_detail::cell_of(item, t, canvas_width, canvas_height);
    for (uint64_t r = 0; r < to.height; ++r) {
      const uint8_t* src = canvas.data() + (from.y + r) * row + from.x * 4;
      uint8_t* dst = canvas.data() + (to.y + r) * row + to.x * 4;
      // In the alpha pass the colour bytes are already final and may differ between the two cells,
      // so only the fourth byte of each pixel is copied there.
      if (!alpha_only) std::memcpy(dst, src, size_t(to.width) * 4);
      else
        for (uint64_t i = 0; i < to.width; ++i) dst[i * 4 + 3] = src[i * 4 + 3];
    }
  }
}

namespace heif_items_detail {

GridLayout layout_of(const ImageGrid& g) { return {g.rows, g.columns, g.output_width, g.output_height}; }

}  // namespace heif_items_detail

Result<CodedItem, ImageError> prepare_coded_item(const HeifMeta& meta, std::span<const uint8_t> file, uint32_t id,
                                                 std::optional<TileSize> hint, CodedBudget& budget) {
  const auto type = item_type(meta, id);
  if (type == FourCC("grid")) {
    VELK_TRY_ASSIGN(ImageGrid grid, heif_read_grid(meta, file, id));
    return heif_items_detail::prepare_tiles(meta, file, grid.tiles, grid.codec, heif_items_detail::layout_of(grid),
                                            hint, budget);
  }
  const auto codec = type ? heif_items_detail::codec_of(*type) : std::nullopt;
  if (!codec) return Err(heif_item_error(type));
  // A single picture leaves grid and same_as empty, which the cell and source functions read as
  // one cell with no twins.
  VELK_TRY_ASSIGN(auto bits, item_bitstream(meta, file, id, hint, budget));
  CodedItem item;
  item.codec = *codec;
  item.tile_width = bits.width;
  item.tile_height = bits.height;
  item.tile_sizes.push_back({bits.width, bits.height});
  item.tiles.push_back(std::move(bits.bytes));
  return item;
}

// The auxl reference runs from the auxiliary picture to the one it belongs to, so the id is
// searched among the targets and the answer is the referring item.
std::optional<uint32_t> find_alpha_item(const HeifMeta& meta, uint32_t id) {
  for (const auto& r : meta.references) {
    if (r.kind != FourCC("auxl")) continue;
    if (std::find(r.to.begin(), r.to.end(), id) == r.to.end()) continue;
    // Auxiliary pictures without the alpha marker are passed over, and the first one that has it
    // wins.
    if (item_property<AlphaMarker>(meta, r.from)) return r.from;
  }
  return std::nullopt;
}

// For callers with no other items to count: the budget covers this one picture and its alpha.
Result<PreparedHeif, ImageError> prepare_heif_image(std::span<const uint8_t> file) {
  CodedBudget budget;
  return prepare_heif_image(file, budget);
}

Result<PreparedHeif, ImageError> prepare_heif_image(std::span<const uint8_t> file, CodedBudget& budget) {
  VELK_TRY_ASSIGN(HeifMeta meta, parse_heif_meta(file));
  PreparedHeif out;
  VELK_TRY_ASSIGN(out.primary, prepare_coded_item(meta, file, meta.primary, std::nullopt, budget));
  // Lets an alpha item without an ispe property borrow the size of the primary picture, or of its
  // first tile in a grid.
  const TileSize hint{out.primary.tile_width, out.primary.tile_height};

  if (auto alpha = find_alpha_item(meta, meta.primary)) {
    // An alpha item that is present but cannot be prepared fails the whole picture instead of
    // being dropped.
    VELK_TRY_ASSIGN(out.alpha, prepare_coded_item(meta, file, *alpha, hint, budget));
    if (const ItemReference* prem = find_reference(meta, FourCC("prem"), meta.primary))
      out.alpha_premultiplied = std::find(prem->to.begin(), prem->to.end(), *alpha) != prem->to.end();
  } else if (item_type(meta, meta.primary) == FourCC("grid")) {
    // With no alpha for the grid as a whole, each tile may carry its own; these are collected in
    // tile order so that they fit the same layout.
    VELK_TRY_ASSIGN(ImageGrid grid, heif_read_grid(meta, file, meta.primary));
    std::vector<uint32_t> alpha_tiles;
    for (uint32_t tile : grid.tiles) {
      auto a = find_alpha_item(meta, tile);
      // One tile without alpha ends the search. The list then stays shorter than the grid, and the
      // picture is prepared without alpha.
      if (!a) break;
      alpha_tiles.push_back(*a);
    }
    if (alpha_tiles.size() == grid.tiles.size()) {
      // The alpha tiles may use another codec than the colour tiles, but must share one type among
      // themselves.
      const auto first = item_type(meta, alpha_tiles.front());
      const auto codec = first ? heif_items_detail::codec_of(*first) : std::nullopt;
      if (!codec) return Err(heif_item_error(first));
      for (uint32_t a : alpha_tiles)
        if (item_type(meta, a) != first) return Err(heif_error(ImageMsg::DecodeGridTilesDiffer));
      VELK_TRY_ASSIGN(out.alpha, heif_items_detail::prepare_tiles(meta, file, alpha_tiles, *codec,
                                                                  heif_items_detail::layout_of(grid), hint, budget));
    }
  }

  // Without an nclx property the colour description keeps its defaults.
  if (auto* nclx = item_property<NclxColour>(meta, meta.primary))
    out.color = {nclx->matrix, nclx->transfer, uint8_t(nclx->full_range ? 1 : 0)};
  out.transforms = heif_item_properties(meta);
  return out;
}

}  // namespace velk::image
