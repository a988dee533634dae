#include "image/decode/psd_layers.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/psd_blend.h"
#include "image/decode/psd_channels.h"
#include "image/decode/psd_records.h"
#include "image/decode/psd_vector.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace psd_layers_detail {

using Span = std::span<const uint8_t>;

ImageError too_large(const PsdHeader& h) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX,
                              {{"width", double(h.width)}, {"height", double(h.height)}});
}

// The bytes the compositor's planes hold at once, against a limit.
class Budget {
 public:
  explicit Budget(uint64_t limit) : limit_(limit) {}
  bool take(uint64_t n) {
    if (n > limit_ - used_) return false;
    used_ += n;
    return true;
  }
  void give(uint64_t n) { used_ -= n; }
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t used_ = 0;
};

// A float plane whose bytes count against the budget while it lives.
class FloatPlane {
 public:
  FloatPlane() = default;
  FloatPlane(FloatPlane&& o) noexcept
      : data_(std::move(o.data_)), budget_(std::exchange(o.budget_, nullptr)), bytes_(o.bytes_) {}
  FloatPlane& operator=(FloatPlane&& o) noexcept {
    release();
    data_ = std::move(o.data_);
    budget_ = std::exchange(o.budget_, nullptr);
    bytes_ = o.bytes_;
    return *this;
  }
  ~FloatPlane() { release(); }

  static std::optional<FloatPlane> make(Budget& budget, size_t count, float fill) {
    if (!budget.take(uint64_t(count) * sizeof(float))) return std::nullopt;
    FloatPlane p;
    p.budget_ = &budget;
    p.bytes_ = uint64_t(count) * sizeof(float);
    try {
      p.data_.assign(count, fill);
    } catch (const std::bad_alloc&) {
      return std::nullopt;  // the budget is given back by p
    }
    return p;
  }
  static std::optional<FloatPlane> copy(Budget& budget, const FloatPlane& from) {
    auto p = make(budget, from.data_.size(), 0);
    if (p) std::copy(from.data_.begin(), from.data_.end(), p->data_.begin());
    return p;
  }

  float* data() { return data_.data(); }
  const float* data() const { return data_.data(); }
  float& operator[](size_t i) { return data_[i]; }
  float operator[](size_t i) const { return data_[i]; }
  void fill(float v) { std::fill(data_.begin(), data_.end(), v); }

 private:
  void release() {
    if (budget_) budget_->give(bytes_);
    budget_ = nullptr;
  }
  std::vector<float> data_;
  Budget* budget_ = nullptr;
  uint64_t bytes_ = 0;
};

// One open group, or the document itself.
struct GroupBuffer {
  FloatPlane color;      // R G B A per pixel, colour not premultiplied
  FloatPlane base_alpha;  // the last unclipped layer's alpha
  LayerRect base_rect;    // base_alpha is 0 outside it
  FloatPlane coverage;   // the union of what was drawn
  std::optional<size_t> folder;
};

// A decoded channel of a layer over its rectangle.
struct ChannelPlane {
  int16_t id = 0;
  ImageCanvas bytes;
  LayerRect rect;
  uint64_t row_bytes = 0;
  const uint8_t* row(int64_t y) { return bytes.bytes().data() + uint64_t(y - rect.top) * row_bytes; }
};

// A layer's user mask in the band: its plane, or the value of the whole band.
struct UserMask {
  std::optional<ChannelPlane> plane;
  float outside = 1;
};

uint32_t colour_channels(uint16_t mode) { return mode == 1 ? 1 : mode == 4 ? 4 : 3; }

// Calls band(first, last) over bands of [0, rows), one per processor, each
// on a thread of its own (or here when no thread can be had). Small
// documents take one band.
template <class Band>
void for_row_bands(uint32_t rows, const Band& band) {
  constexpr uint32_t kMinRows = 64;
  const uint32_t bands = std::clamp<uint32_t>(rows / kMinRows, 1, std::max(os::processor_count(), 1u));
  if (bands == 1) return band(0, rows);
  const uint32_t per = (rows + bands - 1) / bands;
  std::vector<std::thread> threads;
  for (uint32_t first = per; first < rows; first += per) {
    const uint32_t last = std::min(rows, first + per);
    try {
      threads.emplace_back([&band, first, last] { band(first, last); });
    } catch (const std::system_error&) {
      band(first, last);
    }
  }
  band(0, std::min(rows, per));
  for (auto& t : threads) t.join();
}

class Compositor {
 public:
  Compositor(Span file, const PsdHeader& h, PsdLayerList& list, const DecodeContext& context, CmykTransformRef cmyk,
             uint64_t budget)
      : file_(file), h_(h), list_(list), context_(context), cmyk_(std::move(cmyk)), budget_(budget) {}

  // The document in bands of rows: each band runs the whole layer list over
  // planes of its own rows, so the planes cost the band, not the document.
  Result<DecodedImage, ImageError> run() {
    mark_visibility();
    VELK_TRY_ASSIGN(const uint32_t band_rows, plan_bands());
    VELK_TRY_ASSIGN(ImageCanvas canvas, allocate_canvas(context_, uint64_t(h_.width) * h_.height * 4, h_.width, h_.height));
    for (uint32_t top = 0; top < h_.height; top += band_rows) {
      band_top_ = top;
      band_rows_ = std::min(band_rows, h_.height - top);
      pixels_ = size_t(h_.width) * band_rows_;
      VELK_TRY_ASSIGN(GroupBuffer root, new_group_buffer(std::nullopt, nullptr));
      stack_.push_back(std::move(root));
      for (size_t i = 0; i < list_.records.size(); ++i) {
        if (context_.cancelled()) return Err(image_error(ImageMsg::DecodeCancelled));
        VELK_TRY(draw(i));
      }
      while (stack_.size() > 1) {
        GroupBuffer child = std::move(stack_.back());
        stack_.pop_back();
        GroupBuffer& parent = stack_.back();
        for (size_t p = 0; p < pixels_; ++p) {
          const float* c = &child.color[4 * p];
          blend_pixel(&parent.color[4 * p], {c[0], c[1], c[2]}, c[3], psd_key("norm"));
        }
      }
      store_band(canvas);
      stack_.clear();
    }
    return output(std::move(canvas));
  }

 private:
  // Effective visibility, walking from the top with a stack of groups;
  // each group end learns the index of its folder record.
  void mark_visibility() {
    const size_t n = list_.records.size();
    visible_.assign(n, false);
    folder_of_end_.assign(n, std::nullopt);
    std::vector<std::pair<bool, std::optional<size_t>>> stack{{true, std::nullopt}};
    for (size_t k = n; k-- > 0;) {
      const PsdLayerRecord& rec = list_.records[k];
      const bool v = stack.back().first && !rec.hidden;
      switch (rec.kind) {
        case SectionKind::GroupStart:
          visible_[k] = v;
          stack.emplace_back(v, k);
          break;
        case SectionKind::GroupEnd:
          if (stack.size() > 1) {
            folder_of_end_[k] = stack.back().second;
            stack.pop_back();
          }
          break;
        case SectionKind::Layer: visible_[k] = v; break;
      }
    }
  }

  // Before any plane: the rows of a band, so that the groups open at once
  // and one layer's planes fit the budget; the passes over pixels, with the
  // layers read again for each band, must fit the work bound.
  Result<uint32_t, ImageError> plan_bands() const {
    constexpr uint64_t kGroupBytes = 6 * sizeof(float);  // colour, clip base and coverage
    // A layer's planes: the vector mask's two, up to six channels.
    const uint64_t layer_bytes = 2 * sizeof(float) + 6 * std::max<uint64_t>(h_.depth / 8, 1);
    const uint64_t pixels = uint64_t(h_.width) * h_.height;
    uint64_t depth = 0, deepest = 0, work = 0, layer_area = 0;
    for (size_t i = 0; i < list_.records.size(); ++i) {
      const PsdLayerRecord& rec = list_.records[i];
      switch (rec.kind) {
        case SectionKind::GroupEnd:
          deepest = std::max(deepest, ++depth);
          work += pixels;
          break;
        case SectionKind::GroupStart:
          if (depth > 0) --depth;
          if (visible_[i]) work += pixels;
          break;
        case SectionKind::Layer:
          if (!visible_[i]) break;
          if (rec.adjustment || (rec.fill && rec.rect.empty())) {
            work += pixels;
          } else {
            work += uint64_t(document_part(rec.rect).area());
            layer_area += uint64_t(document_part(rec.rect).area());
          }
          break;
      }
      if (work > kMaxPsdCompositeWork) return Err(image_error(ImageMsg::DecodeImageTooComplex));
    }
    if (deepest > kMaxPsdGroupDepth) return Err(too_large(h_));
    const uint64_t row_bytes = uint64_t(h_.width) * ((deepest + 1) * kGroupBytes + layer_bytes);
    const uint64_t rows = std::min<uint64_t>(budget_.limit() / std::max<uint64_t>(row_bytes, 1), h_.height);
    if (rows == 0) return Err(too_large(h_));
    // Each band reads every layer's channels again, up to its rows.
    const uint64_t bands = (h_.height + rows - 1) / rows;
    if (bands > 1 && layer_area > (kMaxPsdCompositeWork - work) / (bands - 1))
      return Err(image_error(ImageMsg::DecodeImageTooComplex));
    return uint32_t(rows);
  }

  Result<GroupBuffer, ImageError> new_group_buffer(std::optional<size_t> folder, const FloatPlane* start) {
    GroupBuffer g;
    auto color = start ? FloatPlane::copy(budget_, *start) : FloatPlane::make(budget_, pixels_ * 4, 0);
    auto base = FloatPlane::make(budget_, pixels_, 0);
    auto coverage = FloatPlane::make(budget_, pixels_, 0);
    if (!color || !base || !coverage) return Err(too_large(h_));
    g.color = std::move(*color);
    g.base_alpha = std::move(*base);
    g.coverage = std::move(*coverage);
    g.folder = folder;
    return g;
  }

  // The part of `rect` on the document.
  LayerRect document_part(const LayerRect& rect) const {
    return LayerRect{std::max(rect.top, 0), std::max(rect.left, 0), int32_t(std::min<int64_t>(rect.bottom, h_.height)),
                     int32_t(std::min<int64_t>(rect.right, h_.width))};
  }

  // The part of `rect` in the band being composited.
  LayerRect on_canvas(const LayerRect& rect) const {
    LayerRect r = document_part(rect);
    r.top = std::max<int32_t>(r.top, int32_t(band_top_));
    r.bottom = int32_t(std::min<int64_t>(r.bottom, int64_t(band_top_) + band_rows_));
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
  }

  // The band plane's index of document pixel (x, y), y within the band.
  size_t at(int64_t x, int64_t y) const { return size_t(y - band_top_) * h_.width + size_t(x); }

  void clear(FloatPlane& plane, const LayerRect& rect) const {
    const LayerRect r = on_canvas(rect);
    if (r.empty()) return;
    for (int64_t y = r.top; y < r.bottom; ++y) std::fill_n(plane.data() + at(r.left, y), r.width(), 0.0f);
  }

  bool has_channel(size_t index, int16_t id) const {
    for (const auto& c : list_.records[index].channels)
      if (c.id == id) return true;
    return false;
  }

  // Decodes the part on the canvas of the layer's channel `id` over `rect`;
  // none when the layer has no such channel or the part is empty.
  Result<std::optional<ChannelPlane>, ImageError> decode_channel(size_t index, int16_t id, const LayerRect& rect) {
    const PsdLayerRecord& rec = list_.records[index];
    const LayerRect shown = on_canvas(rect);
    if (shown.empty()) return std::optional<ChannelPlane>{};
    for (size_t c = 0; c < rec.channels.size(); ++c) {
      if (rec.channels[c].id != id) continue;
      ByteReader r(list_.channel_data[index][c]);
      const uint64_t sample = h_.depth / 8;
      const PsdPlaneCrop crop{uint64_t(int64_t(shown.top) - rect.top), shown.height(),
                              uint64_t(int64_t(shown.left) - rect.left) * sample, uint64_t(shown.width()) * sample};
      const uint64_t size = crop.rows * crop.bytes;
      if (!budget_.take(size)) return Err(too_large(h_));
      held_ += size;
      VELK_TRY_ASSIGN(ImageCanvas bytes, read_psd_channel_crop(r, h_.psb, h_.depth, rect.height(),
                                                               uint64_t(rect.width()) * sample, crop, context_));
      return std::optional<ChannelPlane>(ChannelPlane{id, std::move(bytes), shown, crop.bytes});
    }
    return std::optional<ChannelPlane>{};
  }

  // The user mask over its own rectangle. A disabled mask is not read: its
  // data is sized by that rectangle too, not by the layer's. A mask none of
  // whose rows is in the band gives the band its default colour.
  Result<UserMask, ImageError> decode_mask(size_t index) {
    const PsdLayerRecord& rec = list_.records[index];
    UserMask mask;
    if (!rec.mask.on || !has_channel(index, -2)) return mask;
    VELK_TRY_ASSIGN(mask.plane, decode_channel(index, -2, rec.mask.rect));
    mask.outside = rec.mask.default_color / 255.0f;
    return mask;
  }

  void release_channels() {
    budget_.give(held_);
    held_ = 0;
  }

  float weight(const PsdLayerRecord& rec) const { return float(rec.opacity) * float(rec.fill_opacity) / 65025.0f; }

  // The user mask at (x, y), 1 without one.
  float mask_value(const PsdLayerRecord& rec, UserMask& user, int64_t x, int64_t y) {
    if (!user.plane || !rec.mask.on) return user.outside;
    ChannelPlane* mask = &*user.plane;
    const LayerRect& m = mask->rect;
    if (x < m.left || x >= m.right || y < m.top || y >= m.bottom) return rec.mask.default_color / 255.0f;
    return psd_row_sample(mask->row(y), h_.depth, size_t(x - m.left));
  }

  Result<void, ImageError> draw(size_t i) {
    const PsdLayerRecord& rec = list_.records[i];
    switch (rec.kind) {
      case SectionKind::GroupEnd: {
        if (stack_.size() > kMaxPsdGroupDepth) return Err(too_large(h_));
        const auto folder = folder_of_end_[i];
        const bool pass = folder && list_.records[*folder].blend_key == psd_key("pass") &&
                          list_.records[*folder].fill_opacity == 255;
        VELK_TRY_ASSIGN(GroupBuffer g, new_group_buffer(folder, pass ? &stack_.back().color : nullptr));
        stack_.push_back(std::move(g));
        return {};
      }
      case SectionKind::GroupStart: return close_group(i);
      case SectionKind::Layer: {
        if (!visible_[i]) return {};
        Result<void, ImageError> drawn;
        if (rec.adjustment) drawn = apply_adjustment(i);
        else if (rec.fill && rec.rect.empty()) drawn = draw_fill(i);
        else if (!rec.rect.empty()) drawn = draw_pixel_layer(i);
        release_channels();
        return drawn;
      }
    }
    return {};
  }

  Result<void, ImageError> close_group(size_t i) {
    if (stack_.size() < 2 || stack_.back().folder != i) return {};
    GroupBuffer g = std::move(stack_.back());
    stack_.pop_back();
    if (!visible_[i]) return {};
    const PsdLayerRecord& rec = list_.records[i];
    VELK_TRY_ASSIGN(auto mask, decode_mask(i));
    GroupBuffer& parent = stack_.back();
    const bool pass = rec.blend_key == psd_key("pass") && rec.fill_opacity == 255;
    const float w = weight(rec);
    if (!rec.clipped) parent.base_rect = LayerRect{0, 0, int32_t(h_.height), int32_t(h_.width)};
    for_row_bands(band_rows_, [&](uint32_t first, uint32_t last) {
      for (uint32_t y = band_top_ + first; y < band_top_ + last; ++y)
        for (uint32_t x = 0; x < h_.width; ++x) {
          const size_t p = at(x, y);
          float a = mask_value(rec, mask, x, y) * w;
          if (rec.clipped) a *= parent.base_alpha[p];
          const float own = g.coverage[p] * a;
          parent.coverage[p] = own + parent.coverage[p] * (1 - own);
          if (!rec.clipped) parent.base_alpha[p] = own;
          float* d = &parent.color[4 * p];
          const float* s = &g.color[4 * p];
          if (pass) {
            const float alpha = (s[3] - d[3]) * a + d[3];
            if (alpha > 0)
              for (int c = 0; c < 3; ++c) d[c] = (s[c] * s[3] * a + d[c] * d[3] * (1 - a)) / alpha;
            d[3] = alpha;
          } else {
            blend_pixel(d, {s[0], s[1], s[2]}, s[3] * a, rec.blend_key);
          }
        }
    });
    release_channels();
    return {};
  }

  // The vector mask's coverage when it applies to layer i.
  Result<std::optional<FloatPlane>, ImageError> vector_coverage(size_t i) {
    const PsdLayerRecord& rec = list_.records[i];
    std::optional<FloatPlane> none;
    if (!rec.rect.empty() || !visible_[i]) return none;
    const auto mask = read_vector_mask(rec.blocks, h_.psb, h_.width, h_.height);
    if (!vector_mask_applies(mask ? &*mask : nullptr, visible_, i, !rec.rect.empty())) return none;
    auto plane = FloatPlane::make(budget_, pixels_, 0);
    auto scratch = FloatPlane::make(budget_, pixels_, 0);
    if (!plane || !scratch) return Err(too_large(h_));
    if (!vector_mask_coverage(h_.width, h_.height, *mask, {plane->data(), pixels_}, {scratch->data(), pixels_},
                              VectorBand{band_top_, band_rows_})) {
      // Too complex to rasterise: covers nothing, and the page is shown in part.
      plane->fill(0);
      shown_in_part_ = true;
    }
    return plane;
  }

  // A whole-document layer becomes the clip base everywhere.
  void take_clip_base(const PsdLayerRecord& rec, GroupBuffer& g) {
    if (rec.clipped) return;
    clear(g.base_alpha, g.base_rect);
    g.base_rect = LayerRect{0, 0, int32_t(h_.height), int32_t(h_.width)};
  }

  float document_gamma() {
    if (!gamma_) gamma_ = profile_gamma(psd_icc_profile(file_), h_.color_mode == 1 ? 1 : 3);
    return *gamma_;
  }

  // Draws a layer that covers the whole document (a fill or an
  // adjustment): `source(x, y)` gives its colour and alpha, `apply(p, src, a)`
  // puts it on pixel p at strength a, after the user mask, the vector mask,
  // clipping and opacity.
  template <class Source, class Apply>
  Result<void, ImageError> draw_document_layer(size_t i, Source source, Apply apply) {
    const PsdLayerRecord& rec = list_.records[i];
    VELK_TRY_ASSIGN(auto mask, decode_mask(i));
    VELK_TRY_ASSIGN(auto vector, vector_coverage(i));
    GroupBuffer& g = stack_.back();
    take_clip_base(rec, g);
    const float w = weight(rec);
    // Rows are independent: each run of them goes on its own thread.
    for_row_bands(band_rows_, [&](uint32_t first, uint32_t last) {
      for (uint32_t y = band_top_ + first; y < band_top_ + last; ++y)
        for (uint32_t x = 0; x < h_.width; ++x) {
          const size_t p = at(x, y);
          const PsdRgba src = source(x, y);
          float own = src[3] * mask_value(rec, mask, x, y);
          if (vector) own *= (*vector)[p];
          const float a = (rec.clipped ? own * g.base_alpha[p] : own) * w;
          if (!rec.clipped) g.base_alpha[p] = own;
          if (a > 0) apply(g, p, src, a);
        }
    });
    return {};
  }

  Result<void, ImageError> apply_adjustment(size_t i) {
    const Adjustment& adjustment = *list_.records[i].adjustment;
    const bool grey = h_.color_mode == 1;
    const float gamma = std::holds_alternative<adjust::Exposure>(adjustment) ? document_gamma() : 2.2f;
    return draw_document_layer(
        i, [](uint32_t, uint32_t) { return PsdRgba{0, 0, 0, 1}; },
        [&](GroupBuffer& g, size_t p, const PsdRgba&, float a) {
          float* c = &g.color[4 * p];
          mix_adjusted(c, psd_adjust_color(adjustment, {c[0], c[1], c[2]}, grey, gamma), a);
        });
  }

  Result<void, ImageError> draw_fill(size_t i) {
    const PsdLayerRecord& rec = list_.records[i];
    const PsdFillSampler fill(*rec.fill, h_.width, h_.height, h_.color_mode == 1);
    return draw_document_layer(
        i, [&](uint32_t x, uint32_t y) { return fill.at(x, y); },
        [&](GroupBuffer& g, size_t p, const PsdRgba& src, float a) {
          blend_pixel(&g.color[4 * p], {src[0], src[1], src[2]}, a, rec.blend_key);
          g.coverage[p] = a + g.coverage[p] * (1 - a);
        });
  }

  Result<void, ImageError> draw_pixel_layer(size_t i) {
    const PsdLayerRecord& rec = list_.records[i];
    const uint32_t n = colour_channels(h_.color_mode);
    // A layer lacking a colour channel draws nothing and keeps the clip base.
    for (int16_t id = 0; id < int16_t(n); ++id)
      if (!has_channel(i, id)) return {};
    GroupBuffer& g = stack_.back();
    const LayerRect shown = on_canvas(rec.rect);
    if (!rec.clipped) {
      // The layer's own alpha, 0 outside its rectangle, becomes the clip
      // base: only what the last one set is cleared.
      clear(g.base_alpha, g.base_rect);
      g.base_rect = shown;
    }
    if (shown.empty()) return {};
    std::vector<ChannelPlane> colour;
    for (int16_t id = 0; id < int16_t(n); ++id) {
      VELK_TRY_ASSIGN(auto plane, decode_channel(i, id, rec.rect));
      colour.push_back(std::move(*plane));
    }
    VELK_TRY_ASSIGN(auto transparency, decode_channel(i, -1, rec.rect));
    VELK_TRY_ASSIGN(auto mask, decode_mask(i));
    const int64_t x0 = shown.left, x1 = shown.right, y0 = shown.top, y1 = shown.bottom;
    const size_t span = size_t(x1 - x0);
    std::vector<float> rgb[3] = {std::vector<float>(span), std::vector<float>(span), std::vector<float>(span)};
    std::vector<float> samples[4];  // CMYK and Lab rows before conversion
    if (h_.color_mode == 4 || h_.color_mode == 9)
      for (auto& c : samples) c.resize(span);
    const float w = weight(rec);
    for (int64_t y = y0; y < y1; ++y) {
      const size_t first = 0;  // the planes hold the shown part only
      layer_row(colour, y, first, span, rgb, samples);
      const uint8_t* alpha_row = transparency ? transparency->row(y) : nullptr;
      for (size_t k = 0; k < span; ++k) {
        const int64_t x = x0 + int64_t(k);
        const size_t p = at(x, y);
        const float layer_alpha = alpha_row ? psd_row_sample(alpha_row, h_.depth, first + k) : 1.0f;
        const float own = layer_alpha * mask_value(rec, mask, x, y);
        const float a = (rec.clipped ? own * g.base_alpha[p] : own) * w;
        if (!rec.clipped) g.base_alpha[p] = own;
        if (!(a > 0)) continue;
        blend_pixel(&g.color[4 * p], {rgb[0][k], rgb[1][k], rgb[2][k]}, a, rec.blend_key);
        g.coverage[p] = a + g.coverage[p] * (1 - a);
      }
    }
    return {};
  }

  // Red, green, blue of one row of the layer's colour channels.
  void layer_row(std::vector<ChannelPlane>& colour, int64_t y, size_t first, size_t span, std::vector<float> (&rgb)[3],
                 std::vector<float> (&samples)[4]) {
    const uint32_t d = h_.depth;
    switch (h_.color_mode) {
      case 1: {
        const uint8_t* row = colour[0].row(y);
        for (size_t k = 0; k < span; ++k) rgb[0][k] = rgb[1][k] = rgb[2][k] = psd_row_sample(row, d, first + k);
        return;
      }
      case 4:
      case 9: {
        const int n = h_.color_mode == 4 ? 4 : 3;
        for (int c = 0; c < n; ++c) {
          const uint8_t* row = colour[c].row(y);
          for (size_t k = 0; k < span; ++k) samples[c][k] = psd_row_sample(row, d, first + k);
        }
        const float* planes[4] = {samples[0].data(), samples[1].data(), samples[2].data(), samples[3].data()};
        layer_channels_to_rgb(planes, h_.color_mode, span, cmyk_.get(), rgb[0].data(), rgb[1].data(), rgb[2].data());
        return;
      }
      default:
        for (int c = 0; c < 3; ++c) {
          const uint8_t* row = colour[c].row(y);
          for (size_t k = 0; k < span; ++k) rgb[c][k] = psd_row_sample(row, d, first + k);
        }
    }
  }

  // The band's composite into its rows of the output.
  void store_band(ImageCanvas& canvas) {
    uint8_t* out = canvas.bytes().data() + size_t(band_top_) * h_.width * 4;
    const GroupBuffer& root = stack_.front();
    const uint32_t depth = h_.color_mode == 9 ? 8 : h_.depth;  // Lab colours are encoded already
    for_row_bands(band_rows_, [&](uint32_t first, uint32_t last) {
      for (size_t p = size_t(first) * h_.width; p < size_t(last) * h_.width; ++p) {
        const float* c = root.color.data() + 4 * p;
        const uint32_t rgb = encode_output_pixel({c[0], c[1], c[2]}, depth);
        const uint8_t a = psd_unit_byte(c[3]);
        detail::store_rgba(out + 4 * p, rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF, a);
      }
    });
  }

  Result<DecodedImage, ImageError> output(ImageCanvas canvas) {
    const bool shown_in_part = shown_in_part_ || any_visible_layer_flagged(list_.records, visible_);
    auto img = finish_canvas(context_, std::move(canvas), h_.width, h_.height);
    if (img && shown_in_part) img->other_flags |= kShownInPartFlag;
    return img;
  }

  Span file_;
  const PsdHeader& h_;
  PsdLayerList& list_;
  std::optional<float> gamma_;
  bool shown_in_part_ = false;  // a layer was left out while drawing
  const DecodeContext& context_;
  CmykTransformRef cmyk_;
  Budget budget_;
  uint32_t band_top_ = 0, band_rows_ = 0;
  size_t pixels_ = 0;  // of the band
  uint64_t held_ = 0;
  std::vector<bool> visible_;
  std::vector<std::optional<size_t>> folder_of_end_;
  std::vector<GroupBuffer> stack_;
};

bool composited_mode(const PsdHeader& h) {
  const bool mode = h.color_mode == 1 || h.color_mode == 3 || h.color_mode == 4 || h.color_mode == 9;
  return mode && (h.depth == 8 || h.depth == 16 || h.depth == 32);
}

}  // namespace psd_layers_detail

PsdCompositeResult composite_psd_layers(psd_layers_detail::Span file, const PsdHeader& h, size_t layer_section,
                                        const DecodeContext& context, uint64_t budget) {
  if (layer_section > file.size()) return msg_decode_psd_file_truncated();
  ByteReader r(file.subspan(layer_section));
  auto info = psd_locate_layer_info(r, h.psb);
  if (!info) return std::move(info).error();
  if (!*info) return PsdNoLayers{};
  auto list = psd_read_layer_records(**info, h.psb);
  if (!list) return std::move(list).error();
  if (list->records.empty()) return PsdNoLayers{};
  if (!psd_layers_detail::composited_mode(h)) {
    return ImageError(ImageErrorKind::Message, ImageMsg::DecodePsdDocumentWasSaved,
                      std::string(image_message_text(ImageMsg::DecodePsdDocumentWasSaved)));
  }
  CmykTransformRef cmyk = h.color_mode == 4 && h.depth != 32 ? psd_cmyk_transform(file) : nullptr;
  psd_layers_detail::Compositor compositor(file, h, *list, context, std::move(cmyk), budget);
  auto image = compositor.run();
  if (!image) return std::move(image).error();
  return std::move(image).value();
}

}  // namespace velk::image
