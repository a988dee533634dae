/*
 * Decodes the merged image of a Photoshop document into four-byte pixels. decode_psd walks the
 * file with one reader in a fixed order: header, colour-mode block, image resources, layer
 * section, image data, and each step leaves the reader where the next one starts. A document
 * marked as having no real composite goes to the layer compositor first, and falls back to the
 * merged image when that gives neither an image nor an error. Channel data comes either whole or
 * in bands of rows, and MergedConverter turns both into output pixels run by run.
 */
#include "image/decode/psd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/cicp_cmyk.h"
#include "image/decode/canvas.h"
#include "image/decode/exif_orientation.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/psd_blend.h"
#include "image/decode/psd_channels.h"
#include "image/decode/psd_header.h"
#include "image/decode/psd_layers.h"
#include "image/decode/psd_records.h"
#include "image/decode/psd_resources.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

// Pixels converted per run: the CMYK transform's batch.
constexpr size_t kConvertRun = 65536;

// The merged image's channel data held at once, when it is read in bands.
constexpr uint64_t kMergedBandBytes = uint64_t(16) << 20;

std::optional<Span> psd_resource(Span file, uint16_t id) {
  const auto resources = psd_image_resources(file);
  if (!resources) return std::nullopt;
  return psd_find_resource(*resources, id);
}

std::optional<std::vector<uint8_t>> psd_icc(Span file, uint64_t) { return psd_icc_profile(file); }

std::optional<Span> psd_exif(Span file) {
  const auto exif = psd_resource(file, psd_resource::kExif);
  if (!exif) return std::nullopt;
  return exif_without_prefix(*exif);
}

// Modes 5 and 6 lie in the gap and are refused, as is anything above 9.
bool known_mode(uint16_t mode) {
  return mode <= 4 || mode == 7 || mode == 8 || mode == 9;
}

// Takes a u32-length block (colour-mode data, image resources).
Result<Span, ImageError> take_block(ByteReader& r) {
  const uint32_t length = r.u32be();
  const auto data = r.take(length);
  if (!r || !data) return Err(msg_decode_psd_file_truncated());
  return *data;
}

// Whether resource 1057 says the image data holds no real composite.
bool lacks_real_composite(Span resources) {
  const auto version = psd_find_resource(resources, psd_resource::kVersionInfo);
  // The flag is the byte after a four-byte field. With the resource absent or too short to hold
  // it, the composite counts as real.
  return version && version->size() > 4 && (*version)[4] == 0;
}

// The merged image's pixels to output bytes, one run at a time.
class MergedConverter {
 public:
  // `plane` holds `rows` rows of each channel; run() counts pixels from its first.
  MergedConverter(const PsdHeader& h, Span plane, uint64_t rows, Span palette, std::optional<MergedTransparency> alpha,
                  const CmykTransform* cmyk)
      : h_(h), plane_(plane), palette_(palette), alpha_(alpha), cmyk_(cmyk),
        row_bytes_((uint64_t(h.width) * h.depth + 7) / 8), plane_bytes_(row_bytes_ * rows) {}

  // Pixels [first, first + count) of the rows held into `out`.
  void run(uint64_t first, size_t count, uint8_t* out) {
    if (bytes_as_they_are()) return copy_bytes(first, count, out);
    rgb_.resize(count * 3);
    // Where each pixel of the run lies: its row's offset and its column.
    row_at_.resize(count);
    column_.resize(count);
    // Rows are padded to whole bytes, so a pixel number cannot be scaled straight to an offset. At
    // width 100, first = 250 starts at row 2, column 50.
    uint64_t y = first / h_.width, x = first % h_.width;
    for (size_t k = 0; k < count; ++k) {
      row_at_[k] = y * row_bytes_;
      column_[k] = uint32_t(x);
      if (++x == h_.width) x = 0, ++y;
    }
    colours(count);
    for (size_t k = 0; k < count; ++k) {
      float* c = &rgb_[3 * k];
      float a = 1;
      if (alpha_) {
        a = sample(alpha_->channel, k);
        // With a = 0.5, a stored 0.75 becomes (0.75 - 0.5) / 0.5 = 0.5. Zero alpha is handled
        // apart because it would divide by zero, and the max stops a colour darker than its matte
        // from going negative.
        if (a < 1) {
          // Stored colours are mixed with a white matte.
          for (int i = 0; i < 3; ++i) c[i] = a <= 0 ? 0 : std::max((c[i] - (1 - a)) / a, 0.0f);
        }
      }
      // 32-bit samples are linear and need the sRGB curve, applied after the matte is removed. Lab
      // is left out because lab_to_srgb has already encoded it.
      if (h_.depth == 32 && h_.color_mode != 9)
        for (int i = 0; i < 3; ++i) c[i] = srgb_encode(c[i]);
      detail::store_rgba(out + 4 * k, psd_unit_byte(c[0]), psd_unit_byte(c[1]), psd_unit_byte(c[2]),
                         psd_unit_byte(a));
    }
  }

 private:
  // 8-bit colour without transparency: the samples are the output bytes.
  bool bytes_as_they_are() const {
    const uint16_t m = h_.color_mode;
    // The 8-bit condition also makes a row exactly h_.width bytes, so copy_bytes can use a pixel
    // number as a byte offset.
    return h_.depth == 8 && !alpha_ && (m == 1 || m == 3 || m == 7 || m == 8);
  }

  void copy_bytes(uint64_t first, size_t count, uint8_t* out) const {
    const bool rgb = h_.color_mode == 3;
    const uint8_t* r = plane_.data() + first;
    // With a single colour channel all three pointers read plane 0, which gives grey. The output
    // order is blue, green, red, alpha.
    const uint8_t* g = rgb ? r + plane_bytes_ : r;
    const uint8_t* b = rgb ? r + 2 * plane_bytes_ : r;
    for (size_t k = 0; k < count; ++k, out += 4) {
      out[0] = b[k];
      out[1] = g[k];
      out[2] = r[k];
      out[3] = 255;
    }
  }

  // Sample `channel` of pixel k of the run, as psd_sample reads it.
  float sample(uint32_t channel, size_t k) const {
    // Planes follow one another, each plane_bytes_ long. The column goes to psd_row_sample instead
    // of into the pointer, since a 1-bit sample has no byte address of its own.
    const uint8_t* row = plane_.data() + channel * plane_bytes_ + row_at_[k];
    const uint32_t x = column_[k];
    return psd_row_sample(row, h_.depth, x);
  }

  void colours(size_t count) {
    switch (h_.color_mode) {
      case 2:  // Indexed
        for (size_t k = 0; k < count; ++k) {
          const size_t index = psd_unit_byte(sample(0, k));
          for (int i = 0; i < 3; ++i) {
            // The palette holds 256 reds, then 256 greens, then 256 blues: index 5 reads bytes 5,
            // 261 and 517. Entries past the end of a short palette become black.
            const size_t at = size_t(i) * 256 + index;
            rgb_[3 * k + i] = at < palette_.size() ? palette_[at] / 255.0f : 0.0f;
          }
        }
        return;
      case 3:
        for (size_t k = 0; k < count; ++k)
          for (uint32_t i = 0; i < 3; ++i) rgb_[3 * k + i] = sample(i, k);
        return;
      case 4: {
        ink_.resize(count * 4);
        // Inks are laid out plane by plane, count values each, because layer_channels_to_rgb takes
        // one pointer per channel.
        for (size_t k = 0; k < count; ++k)
          for (uint32_t i = 0; i < 4; ++i) ink_[i * count + k] = sample(i, k);
        const float* planes[4] = {&ink_[0], &ink_[count], &ink_[2 * count], &ink_[3 * count]};
        red_.resize(count), green_.resize(count), blue_.resize(count);
        // cmyk_ may be null, in which case the colours come from a plain multiplication by the
        // black channel.
        layer_channels_to_rgb(planes, 4, count, cmyk_, red_.data(), green_.data(), blue_.data());
        for (size_t k = 0; k < count; ++k) {
          rgb_[3 * k] = red_[k], rgb_[3 * k + 1] = green_[k], rgb_[3 * k + 2] = blue_[k];
        }
        return;
      }
      case 9:
        for (size_t k = 0; k < count; ++k) {
          const PsdRgb c = lab_to_srgb(sample(0, k), sample(1, k), sample(2, k));
          std::copy(c.begin(), c.end(), &rgb_[3 * k]);
        }
        return;
      default:  // Bitmap, Grayscale, Multichannel, Duotone
        for (size_t k = 0; k < count; ++k) rgb_[3 * k] = rgb_[3 * k + 1] = rgb_[3 * k + 2] = sample(0, k);
    }
  }

  // The header is held by reference and the planes and palette as views, so all of them must
  // outlive the converter.
  const PsdHeader& h_;
  Span plane_;
  Span palette_;
  std::optional<MergedTransparency> alpha_;
  const CmykTransform* cmyk_;
  uint64_t row_bytes_;
  uint64_t plane_bytes_;
  // Scratch buffers for one run, kept as members so that later runs reuse their storage.
  std::vector<float> rgb_, ink_, red_, green_, blue_;
  std::vector<uint64_t> row_at_;
  std::vector<uint32_t> column_;
};

}  // namespace

// Besides being a count, the result is the index of the first channel after the colours, which
// psd_merged_transparency uses as the alpha channel.
uint32_t psd_colour_channels(uint16_t mode) {
  switch (mode) {
    case 3:
    case 9: return 3;
    case 4: return 4;
    default: return 1;
  }
}

Result<std::optional<MergedTransparency>, ImageError> psd_merged_transparency(ByteReader& r, const PsdHeader& h,
                                                                               Span resources) {
  VELK_TRY_ASSIGN(const uint64_t section_length, psd_read_length(r, h.psb));
  if (section_length > r.remaining()) return Err(msg_decode_psd_file_truncated());
  // The length was checked just above, so take() has the bytes. Taking the whole section here puts
  // r at the image data whatever the scan below finds.
  const Span section = *r.take(size_t(section_length));
  bool negative = false, marked = false;
  if (section_length != 0) {
    ByteReader s(section);
    VELK_TRY_ASSIGN(const uint64_t info_length, psd_read_length(s, h.psb));
    if (info_length > s.remaining()) return Err(msg_decode_psd_file_truncated());
    // The layer info opens with a signed big-endian 16-bit layer count, and a negative one says
    // the merged image has transparency. Only the sign bit is needed: -3 is stored as FF FD.
    if (info_length >= 2) negative = (s.rest()[0] & 0x80) != 0;
    s.skip(size_t(info_length));
    const size_t start = s.position();
    // Guards the subtraction in the loop bound, and that bound keeps the signature and key inside
    // the section.
    if (section.size() - start > 8) {
      // Signatures are searched for at each byte offset, so no block lengths have to be followed.
      for (size_t at = start; at < section.size() - 8; ++at) {
        if (std::memcmp(section.data() + at, "8BIM", 4) != 0 && std::memcmp(section.data() + at, "8B64", 4) != 0)
          continue;
        const Span key = section.subspan(at + 4, 4);
        const auto is = [&](const char* k) { return std::memcmp(key.data(), k, 4) == 0; };
        if (is("Lr16") || is("Lr32")) {
          // The layer count sits behind signature, key and length: 12 bytes after the signature's
          // start in PSD, 16 in PSB, where the length takes eight bytes.
          const size_t count_at = at + 8 + (h.psb ? 8 : 4);
          if (count_at < section.size() && (section[count_at] & 0x80)) negative = true;
        } else if (is("Mtrn") || is("Mt16") || is("Mt32")) {
          marked = true;
        }
      }
    }
  }
  const uint32_t colour = psd_colour_channels(h.color_mode);
  // An RGB document with 4 channels gives channel 3. Without an extra channel the marks are
  // ignored.
  if (h.channels > colour && (negative || marked)) return std::optional(MergedTransparency{colour});
  if (const auto ids = psd_find_resource(resources, psd_resource::kAlphaIdentifiers); ids && ids->size() >= 4) {
    const size_t count = ids->size() / 4;
    for (size_t i = 0; i < count; ++i) {
      if (load_u32be(*ids, 4 * i) != 0) continue;
      // The identifiers belong to the last channels of the image. With 5 channels and 2
      // identifiers, a zero in the first selects channel 3. A list longer than the channel count
      // can give a negative index, which ends the search.
      const int64_t channel = int64_t(h.channels) - int64_t(count) + int64_t(i);
      if (channel < 0) break;
      return std::optional(MergedTransparency{uint32_t(channel)});
    }
  }
  return std::optional<MergedTransparency>{};
}

Result<StoredSize, ImageError> probe_psd(Span bytes, uint64_t) {
  ByteReader r(bytes);
  auto h = parse_psd_header(r);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_psd(Span file, const DecodeCall& call) {
  ByteReader r(file);
  VELK_TRY_ASSIGN(const PsdHeader h, parse_psd_header(r));
  if (!known_mode(h.color_mode))
    return Err(format_image_message(ImageMsg::DecodePsdColorModeNot, {{"mode", double(h.color_mode)}}));
  const bool depth_ok = h.depth == 1 || h.depth == 8 || h.depth == 16 || h.depth == 32;
  // Requiring the mode's own channel count keeps the converter from sampling planes that do not
  // exist.
  if (h.channels > 56 || h.channels < psd_colour_channels(h.color_mode) || !depth_ok) {
    return Err(format_image_message(ImageMsg::DecodePsdInvalidChannelsDepth,
                                    {{"channels", double(h.channels)}, {"depth", double(h.depth)}}));
  }
  // An empty document has nothing to show, on either path.
  VELK_TRY(check_declared_size(h.width, h.height));
  VELK_TRY_ASSIGN(const Span palette, take_block(r));
  VELK_TRY_ASSIGN(const Span resources, take_block(r));
  const size_t layer_section = r.position();

  if (lacks_real_composite(resources) && check_image_size(h.width, h.height)) {
    // The compositor's planes may take at most half of the machine's memory.
    const uint64_t memory = os::physical_memory();
    // A memory size of 0 leaves the fixed cap in force, since half of it would be a budget of
    // nothing.
    const uint64_t budget = memory ? std::min(kMaxPsdCompositeBytes, memory / 2) : kMaxPsdCompositeBytes;
    auto composite = composite_psd_layers(file, h, layer_section, call.context, budget);
    if (auto* image = std::get_if<DecodedImage>(&composite)) return std::move(*image);
    if (auto* error = std::get_if<ImageError>(&composite)) return Err(std::move(*error));
  }

  // Needed even for opaque documents, because this call moves r past the layer section.
  VELK_TRY_ASSIGN(const auto alpha, psd_merged_transparency(r, h, resources));
  const uint64_t row_bytes = (uint64_t(h.width) * h.depth + 7) / 8;
  VELK_TRY(check_canvas_size(call.context, uint64_t(h.width) * h.height * 4, h.width, h.height));
  // ZIP data is inflated whole; raw and run-length rows a band at a time.
  ByteReader banded = r;
  // open() works on a copy of the reader, so r still stands at the start of the image data for the
  // whole read below.
  VELK_TRY_ASSIGN(auto bands, PsdPlaneBands::open(banded, h.psb, h.channels, h.height, row_bytes));
  std::optional<ImageCanvas> plane;
  if (!bands) {
    // The channels are read as one tall image of channels x height rows.
    auto whole = read_psd_channel_data(r, h.psb, h.depth, h.channels * h.height, row_bytes, h.width, h.height,
                                       call.context);
    if (!whole) return Err(std::move(whole).error());
    plane.emplace(std::move(whole).value());
  }
  CmykTransformRef cmyk;
  // 32-bit CMYK gets no transform and takes the multiplication path.
  if (h.color_mode == 4 && h.depth != 32) cmyk = psd_cmyk_transform(file);
  VELK_TRY_ASSIGN(ImageCanvas canvas, allocate_canvas(call.context, uint64_t(h.width) * h.height * 4, h.width, h.height));
  uint8_t* out = canvas.bytes().data();
  const auto convert_rows = [&](Span held, uint64_t y, uint64_t rows) {
    // A converter is made per call because the distance between planes depends on the number of
    // rows held.
    MergedConverter convert(h, held, rows, palette, alpha, cmyk.get());
    const uint64_t pixels = uint64_t(h.width) * rows;
    for (uint64_t first = 0; first < pixels; first += kConvertRun) {
      const size_t count = size_t(std::min<uint64_t>(kConvertRun, pixels - first));
      convert.run(first, count, out + (y * h.width + first) * 4);
    }
  };
  if (!bands) {
    convert_rows(plane->bytes(), 0, h.height);
  } else {
    // An 8-bit RGB image 4000 pixels wide needs 12000 bytes per row over its channels, so 1398
    // rows fit a band. At least one row is held however wide the image is.
    const uint64_t band_rows = std::clamp<uint64_t>(kMergedBandBytes / std::max<uint64_t>(row_bytes * h.channels, 1), 1, h.height);
    std::vector<uint8_t> band(size_t(band_rows * h.channels * row_bytes));
    for (uint64_t y = 0; y < h.height; y += band_rows) {
      const uint64_t rows = std::min(band_rows, h.height - y);
      // The last band may be shorter. Its planes are packed by `rows`, not band_rows, to match the
      // spacing convert_rows assumes.
      const std::span<uint8_t> held = std::span(band).first(size_t(rows * h.channels * row_bytes));
      // Each band is gathered from every channel's own stretch of the image data, starting at row
      // y.
      for (uint32_t c = 0; c < h.channels; ++c)
        bands->read(c, y, held.subspan(size_t(c * rows * row_bytes), size_t(rows * row_bytes)));
      convert_rows(held, y, rows);
    }
  }
  return finish_canvas(call.context, std::move(canvas), h.width, h.height);
}

constinit const FormatRow kPsdRow{.format = ImageFormat::Psd,
                                  .checks_own_size = true,
                                  .probe = probe_psd,
                                  .decode = decode_psd,
                                  .region = RegionRoute::Canvas,
                                  .icc = psd_icc,
                                  .exif = psd_exif};

}  // namespace velk::image
