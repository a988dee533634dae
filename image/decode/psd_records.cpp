/*
 * Turns the layer and mask section into layer records plus views of their channel data.
 * psd_locate_layer_info narrows the section to one byte range, and psd_read_layer_records walks
 * it: first the records, then the channel data, which follows in the same order. Lengths are
 * compared with the bytes left, and a short range ends the parse with an error, while a damaged
 * run of tagged blocks only ends the lookup in it. The tagged blocks and channel data are spans
 * into the input, so its bytes must outlive the list.
 */
#include "image/decode/psd_records.h"

#include <array>
#include <cstring>

#include "image/decode/psd_blend.h"
#include "image/decode/psd_descriptor.h"
#include "image/messages.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

// The size test comes first because size() - 4 is unsigned and would wrap for fewer than four
// bytes.
bool is_signature(Span bytes, size_t at) {
  return bytes.size() >= 4 && at <= bytes.size() - 4 &&
         (std::memcmp(bytes.data() + at, "8BIM", 4) == 0 || std::memcmp(bytes.data() + at, "8B64", 4) == 0);
}

// Keys whose block length is 8 bytes wide in PSB documents.
bool has_long_length(Span key) {
  static constexpr std::array<const char*, 13> kLong = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                        "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  // Reads four bytes of the key without a check, so the caller must pass at least that many.
  for (const char* k : kLong)
    if (std::memcmp(key.data(), k, 4) == 0) return true;
  return false;
}

// A wanted key that is not four characters long matches nothing, which also keeps memcmp inside
// it.
bool key_is(Span key, std::string_view want) {
  return want.size() == 4 && std::memcmp(key.data(), want.data(), 4) == 0;
}

// The descriptor starts 8 bytes into the block. One that cannot be read counts as no effects.
bool has_effects(Span blocks, bool psb) {
  const auto fx = psd_find_layer_info(blocks, psb, "lfx2");
  if (!fx || fx->size() < 8) return false;
  ByteReader r(fx->subspan(8));
  const auto d = read_descriptor(r);
  if (!d) return false;
  for (const auto& item : d->items) {
    if (item.key != "masterFXSwitch") continue;
    // A master switch that is off overrules the single effects; a switch of another type is
    // ignored and effects_enabled decides.
    if (const auto* on = std::get_if<bool>(&item.value.v); on && !*on) return false;
    break;
  }
  return effects_enabled(*d);
}

// Needs the record's rectangle and blend key already set: the fill is tried only for an empty
// rectangle, and the divider may replace the key before it is compared with "diss" at the end.
void read_tagged_blocks(Span blocks, bool psb, PsdLayerRecord& rec) {
  if (const auto divider = psd_find_layer_info(blocks, psb, "lsct", "lsdk"); divider && divider->size() >= 4) {
    const uint32_t type = load_u32be(*divider, 0);
    // Types 1 and 2 both open a group; a value other than 1, 2 or 3 leaves an ordinary layer.
    rec.kind = type == 1 || type == 2 ? SectionKind::GroupStart : type == 3 ? SectionKind::GroupEnd : SectionKind::Layer;
    // The key stands at offset 8 behind its signature, so a divider shorter than 12 bytes keeps
    // the record's own key.
    if (divider->size() >= 12 && std::memcmp(divider->data() + 4, "8BIM", 4) == 0)
      rec.blend_key = load_u32be(*divider, 8);
  }
  if (const auto fill = psd_find_layer_info(blocks, psb, "iOpa"); fill && !fill->empty()) rec.fill_opacity = (*fill)[0];
  rec.blocks = blocks;
  LayerAdjustment adjustment = find_layer_adjustment(blocks, psb);
  rec.adjustment = std::move(adjustment.adjustment);
  bool not_rendered = adjustment.not_rendered;
  if (!rec.adjustment && rec.rect.empty()) {
    rec.fill = read_psd_fill(blocks, psb);
    // A gradient or pattern it cannot draw; a "SoCo" without a colour marks nothing.
    if (!rec.fill) not_rendered = not_rendered || psd_find_layer_info(blocks, psb, "GdFl", "PtFl");
  }
  rec.unsupported = not_rendered || has_effects(blocks, psb) || rec.blend_key == psd_key("diss");
}

// Reads one record and leaves the reader at the next one. The channel entries go to the caller's
// list, because their data can be located only once all records are read.
Result<PsdLayerRecord, ImageError> read_record(ByteReader& r, bool psb, std::vector<ChannelInfo>& channels) {
  PsdLayerRecord rec;
  VELK_TRY_ASSIGN(const LayerRect rect, psd_read_rect(r));
  VELK_TRY_ASSIGN(rec.rect, psd_check_layer_area(rect));
  const uint16_t count = r.u16be();
  if (!r) return Err(msg_decode_psd_file_truncated());
  for (uint16_t i = 0; i < count; ++i) {
    VELK_TRY_ASSIGN(const ChannelInfo info, psd_next_channel_info(r, psb));
    channels.push_back(info);
  }
  // Covers the fixed fields up to the extra length: signature 4, key 4, four single bytes and a
  // length of 4.
  if (r.remaining() < 16) return Err(msg_decode_psd_file_truncated());
  if (!r.match("8BIM")) return Err(image_error(ImageMsg::DecodePsdLayerRecordCorrupt));
  rec.blend_key = r.u32be();
  rec.opacity = r.u8();
  rec.clipped = r.u8() != 0;
  rec.hidden = (r.u8() & 2) != 0;
  r.skip(1);
  const uint32_t extra_length = r.u32be();
  // Taking the whole extra range at once moves the outer reader to the next record, however much
  // of the range is parsed below.
  const auto extra_bytes = r.take(extra_length);
  if (!extra_bytes) return Err(msg_decode_psd_file_truncated());
  ByteReader extra(*extra_bytes);

  const uint32_t mask_length = extra.u32be();
  const auto mask = extra.take(mask_length);
  if (!mask) return Err(msg_decode_psd_file_truncated());
  // A shorter mask block leaves the mask off; 20 bytes hold the rectangle, the default colour, the
  // flags and two more bytes.
  if (mask_length >= 20) {
    ByteReader m(*mask);
    VELK_TRY_ASSIGN(const LayerRect mask_rect, psd_read_rect(m));
    VELK_TRY_ASSIGN(rec.mask.rect, psd_check_layer_area(mask_rect));
    rec.mask.default_color = m.u8();
    rec.mask.on = (m.u8() & 2) == 0;
  }
  const uint32_t ranges = extra.u32be();
  if (!extra || !extra.skip(ranges)) return Err(msg_decode_psd_file_truncated());
  const uint8_t name_length = extra.u8();
  // Length byte and name together fill a multiple of 4, and the length byte is already read. A
  // name of 5 gives 9 / 4 * 4 - 1 = 7, so 8 bytes in all.
  const size_t padded = (size_t(name_length) + 1 + 3) / 4 * 4 - 1;
  if (!extra || !extra.skip(padded)) return Err(msg_decode_psd_file_truncated());
  read_tagged_blocks(extra.rest(), psb, rec);
  return rec;
}

}  // namespace

bool any_visible_layer_flagged(std::span<const PsdLayerRecord> records, const std::vector<bool>& visible) {
  // Stops at the end of the shorter list, so a record without a visibility entry does not count.
  for (size_t k = 0; k < records.size() && k < visible.size(); ++k)
    if (visible[k] && records[k].unsupported) return true;
  return false;
}

size_t psd_next_signature(Span bytes, size_t from) {
  // Tries every byte offset, as the padding before a signature is not known. A start beyond the
  // end gives bytes.size().
  for (size_t at = from; bytes.size() >= 4 && at <= bytes.size() - 4; ++at)
    if (is_signature(bytes, at)) return at;
  return bytes.size();
}

Result<uint64_t, ImageError> psd_read_length(ByteReader& r, bool psb) {
  if (r.remaining() < (psb ? 8u : 4u)) return Err(msg_decode_psd_file_truncated());
  return psb ? r.u64be() : uint64_t(r.u32be());
}

std::optional<Span> psd_find_layer_info(Span region, bool psb, std::string_view key, std::string_view other) {
  size_t at = 0;
  // `at` stays below the region's size after each step, so the subtraction cannot wrap. 12 bytes
  // are a signature, a key and a short length.
  while (region.size() - at >= 12) {
    // The run must begin exactly at a signature; only the gaps between blocks are searched.
    if (!is_signature(region, at)) return std::nullopt;
    const Span block_key = region.subspan(at + 4, 4);
    ByteReader r(region.subspan(at + 8));
    const bool wide = psb && has_long_length(block_key);
    const uint64_t length = wide ? r.u64be() : r.u32be();
    if (!r || length > r.remaining()) return std::nullopt;
    const size_t data = at + 8 + (wide ? 8 : 4);
    if (key_is(block_key, key) || (!other.empty() && key_is(block_key, other))) return region.subspan(data, size_t(length));
    // Data is padded to an even size: a length of 5 advances by 6.
    at = data + size_t(length) + (length & 1);
    if (at >= region.size()) return std::nullopt;
    // Blocks padded further than that are found by searching for the next signature.
    if (!is_signature(region, at)) {
      at = psd_next_signature(region, at);
      if (at >= region.size()) return std::nullopt;
    }
  }
  return std::nullopt;
}

Result<LayerRect, ImageError> psd_read_rect(ByteReader& r) {
  if (r.remaining() < 16) return Err(msg_decode_psd_file_truncated());
  LayerRect rect;
  rect.top = int32_t(r.u32be());
  rect.left = int32_t(r.u32be());
  rect.bottom = int32_t(r.u32be());
  rect.right = int32_t(r.u32be());
  return rect;
}

Result<LayerRect, ImageError> psd_check_layer_area(const LayerRect& rect) {
  // An inverted or empty rectangle has area 0 and passes. The product of two 32-bit sides fits in
  // 64 bits.
  if (rect.area() > kMaxPsdLayerArea) return Err(image_error(ImageMsg::DecodePsdLayerTooLarge));
  return rect;
}

Result<ChannelInfo, ImageError> psd_next_channel_info(ByteReader& r, bool psb) {
  if (r.remaining() < 2) return Err(msg_decode_psd_file_truncated());
  ChannelInfo info;
  info.id = int16_t(r.u16be());
  VELK_TRY_ASSIGN(info.length, psd_read_length(r, psb));
  return info;
}

Result<std::optional<Span>, ImageError> psd_locate_layer_info(ByteReader& r, bool psb) {
  VELK_TRY_ASSIGN(const uint64_t section_length, psd_read_length(r, psb));
  if (section_length > r.remaining()) return Err(msg_decode_psd_file_truncated());
  // Takes the whole section, so the caller's reader ends up behind it whichever range is returned.
  ByteReader section(*r.take(size_t(section_length)));
  // An empty section has no second length, and reading one would report a truncated file.
  if (section_length == 0) return std::optional<Span>{};
  VELK_TRY_ASSIGN(const uint64_t info_length, psd_read_length(section, psb));
  if (info_length > section.remaining()) return Err(msg_decode_psd_file_truncated());
  if (info_length != 0) return std::optional<Span>(*section.take(size_t(info_length)));
  const Span rest = section.rest();
  // Skips whatever stands before the first tagged block. Without a signature the range is empty
  // and the lookup finds none.
  const size_t first = psd_next_signature(rest, 0);
  return psd_find_layer_info(rest.subspan(first), psb, "Lr16", "Lr32");
}

Result<PsdLayerList, ImageError> psd_read_layer_records(Span layer_info, bool psb) {
  ByteReader r(layer_info);
  if (r.remaining() < 2) return Err(msg_decode_psd_file_truncated());
  // The count may be negative and its magnitude is used: -3 means three records. Widening to 32
  // bits lets -32768 be negated.
  const int32_t signed_count = int16_t(r.u16be());
  const uint32_t count = uint32_t(signed_count < 0 ? -signed_count : signed_count);
  PsdLayerList list;
  std::vector<std::vector<ChannelInfo>> channels;
  for (uint32_t i = 0; i < count; ++i) {
    channels.emplace_back();
    VELK_TRY_ASSIGN(PsdLayerRecord rec, read_record(r, psb, channels.back()));
    list.records.push_back(std::move(rec));
  }
  for (uint32_t i = 0; i < count; ++i) {
    list.channel_data.emplace_back();
    for (const ChannelInfo& c : channels[i]) {
      // Compared in 64 bits before the cast to size_t, which could cut a PSB length where size_t
      // is narrower.
      if (c.length > r.remaining()) return Err(msg_decode_psd_file_truncated());
      list.channel_data.back().push_back(*r.take(size_t(c.length)));
    }
    list.records[i].channels = std::move(channels[i]);
  }
  return list;
}

}  // namespace velk::image
