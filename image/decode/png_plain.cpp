#include "image/decode/internal/png_plain.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/png_chunks.h"
#include "image/decode/internal/png_decoder.h"
#include "image/decode/internal/workers.h"
#include "image/decode/png.h"
#include "kit/core/byte_reader.h"
#include "kit/core/os.h"
#include "kit/core/os_wait.h"

namespace velk::image::detail {
namespace {

// Readable bytes after every row of the unfiltered data.
constexpr size_t kPixelSlack = 8;

// The filtered image and the canvas held at once, at most: past it libpng's
// route reads row by row into the canvas alone.
constexpr uint64_t kMaxHeldBytes = uint64_t(1) << 30;

// libpng's default limits on a side and on any chunk's length.
constexpr uint32_t kMaxSide = 1000000;
constexpr uint32_t kMaxChunkLength = 0x7fffffff;

constexpr std::array<uint8_t, kPngSignatureSize> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 0;
  PngColorType type = PngColorType::Grey;
  std::array<uint8_t, 256 * 3> palette{};  // entries past the PLTE chunk's are black, as libpng has them
  bool has_palette = false;
};

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A chunk this reader may read or step over: whole, of a length libpng
// accepts, its type four letters.
bool readable(const PngChunk& c) {
  if (!c.whole() || c.length > kMaxChunkLength) return false;
  for (const uint8_t b : c.type)
    if (!is_letter(b)) return false;
  return true;
}

bool crc_right(std::span<const uint8_t> file, const PngChunk& c) {
  // The CRC covers the type and the data, which follow each other.
  const std::span<const uint8_t> covered = file.subspan(c.offset + 4, 4 + size_t(c.length));
  return libdeflate_crc32(0, covered.data(), covered.size()) == *c.crc;
}

bool critical(const PngChunk& c) { return (c.type[0] & 0x20) == 0; }

std::optional<Header> read_ihdr(std::span<const uint8_t> file, const PngChunk& c) {
  if (!c.is("IHDR") || c.length != 13 || !crc_right(file, c)) return std::nullopt;
  ByteReader r(c.data);
  Header h;
  h.width = r.u32be();
  h.height = r.u32be();
  h.depth = r.u8();
  const uint8_t type = r.u8();
  const uint8_t compression = r.u8(), filter = r.u8(), interlace = r.u8();
  if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide) return std::nullopt;
  if (compression != 0 || filter != 0 || interlace != 0) return std::nullopt;
  switch (type) {
    case 0:
    case 2:
    case 4:
    case 6:
      if (h.depth != 8 && h.depth != 16) return std::nullopt;
      break;
    case 3:
      if (h.depth != 8) return std::nullopt;
      break;
    default: return std::nullopt;
  }
  h.type = PngColorType(type);
  return h;
}

bool read_plte(std::span<const uint8_t> file, const PngChunk& c, Header& h) {
  const bool colour = h.type != PngColorType::Grey && h.type != PngColorType::GreyAlpha;
  if (h.has_palette || !colour || c.length == 0 || c.length % 3 != 0 || c.length > h.palette.size()) return false;
  if (!crc_right(file, c)) return false;
  std::memcpy(h.palette.data(), c.data.data(), c.length);
  h.has_palette = true;
  return true;
}

// The header and the chunks up to the first IDAT, which is returned: only
// chunks that leave libpng's output as it is for this reader's formats.
std::optional<std::pair<Header, PngChunk>> read_up_to_image(std::span<const uint8_t> file, PngChunks& chunks) {
  if (file.size() < kPngSignatureSize || !std::equal(kSignature.begin(), kSignature.end(), file.begin()))
    return std::nullopt;
  const auto first = chunks.next();
  if (!first || !readable(*first)) return std::nullopt;
  auto header = read_ihdr(file, *first);
  if (!header) return std::nullopt;
  while (const auto c = chunks.next()) {
    if (!readable(*c)) return std::nullopt;
    if (c->is("IDAT")) {
      if (header->type == PngColorType::Indexed && !header->has_palette) return std::nullopt;
      return std::pair{*header, *c};
    }
    if (c->is("PLTE")) {
      if (!read_plte(file, *c, *header)) return std::nullopt;
    } else if (critical(*c) || c->is("tRNS") || c->is("acTL") || c->length > kPngAllocationLimit) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// The run of IDAT chunks from `first`, each CRC checked: their data as one
// span, copied together when there are several.
struct ImageData {
  std::span<const uint8_t> bytes;
  std::unique_ptr<uint8_t[]> joined;
};

std::optional<ImageData> gather_image_data(std::span<const uint8_t> file, const PngChunk& first, PngChunks& chunks,
                                           uint64_t filtered_size) {
  // Bands of chunks for the workers, each where it begins in the file and in
  // the joined data: small chunks are many, and the walk keeps no list of them.
  constexpr size_t kBand = 64;
  struct Band {
    size_t offset;
    uint64_t at;
  };
  std::vector<Band> bands{{first.offset, 0}};
  uint64_t total = first.length;
  size_t count = 1;
  while (const auto c = chunks.next()) {
    if (!c->is("IDAT")) break;
    if (!readable(*c)) return std::nullopt;
    if (count++ % kBand == 0) bands.push_back({c->offset, total});
    total += c->length;
  }
  // Deflate turns one byte into at most kPngMaxInflateRatio: a picture its
  // data cannot fill is refused before anything is allocated for it.
  if (filtered_size > total * kPngMaxInflateRatio + kPngMaxInflateRatio || total > SIZE_MAX) return std::nullopt;
  ImageData data;
  if (count == 1) {
    if (!crc_right(file, first)) return std::nullopt;
    data.bytes = first.data;
    return data;
  }
  data.joined = unfilled_byte_buffer(size_t(total));
  // The workers also take the joined buffer's page faults.
  std::atomic<bool> right{true};
  for_each_on_workers(bands.size(), [&](size_t band) {
    PngChunks walk(file, bands[band].offset);
    uint8_t* to = data.joined.get() + bands[band].at;
    const size_t end = std::min(count, (band + 1) * kBand);
    for (size_t i = band * kBand; i < end; ++i) {
      const PngChunk c = *walk.next();
      if (!crc_right(file, c)) right.store(false, std::memory_order_relaxed);
      std::memcpy(to, c.data.data(), c.length);
      to += c.length;
    }
  });
  if (!right.load()) return std::nullopt;
  data.bytes = {data.joined.get(), size_t(total)};
  return data;
}

// A zlib stream zlib itself would inflate to all of `out` and no more: the
// stream ends with the image and with the data. zlib refuses a distance
// beyond the window the header declares, libdeflate only one beyond 32 KiB,
// so a smaller window must cover all the output.
bool inflate_whole(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.size() < 2) return false;
  const unsigned window_bits = (in[0] >> 4) + 8;
  if (window_bits > 15 || (window_bits < 15 && (size_t(1) << window_bits) < out.size())) return false;
  const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!d) return false;
  size_t used = 0, made = 0;
  const libdeflate_result r =
      libdeflate_zlib_decompress_ex(d.get(), in.data(), in.size(), out.data(), out.size(), &used, &made);
  return r == LIBDEFLATE_SUCCESS && used == in.size() && made == out.size();
}

uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int pa = std::abs(int(b) - int(c));
  const int pb = std::abs(int(a) - int(c));
  const int pc = std::abs(int(a) + int(b) - 2 * int(c));
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter in place, byte by byte; `above` is the row above,
// already unfiltered (zeros for the first row). False for an unknown filter.
bool unfilter_bytes(uint8_t filter, uint8_t* row, const uint8_t* above, size_t n, size_t bpp) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(row[i] + (above[i] >> 1));
      for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + ((row[i - bpp] + above[i]) >> 1));
      return true;
    case 4:
      for (size_t i = 0; i < bpp; ++i) row[i] = uint8_t(row[i] + above[i]);
      for (size_t i = bpp; i < n; ++i) row[i] = uint8_t(row[i] + paeth(row[i - bpp], above[i], above[i - bpp]));
      return true;
    default: return false;
  }
}

#if defined(__SSE2__)

// Eight bytes from `p`, of which the first Bpp are the pixel: rows have
// kPixelSlack readable bytes after them.
__m128i load_pixel(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

template <size_t Bpp>
void store_pixel(uint8_t* p, __m128i v) {
  const uint64_t bytes = uint64_t(_mm_cvtsi128_si64(v));
  std::memcpy(p, &bytes, Bpp);
}

// The filters whose bytes depend on the pixel to the left, a whole pixel at
// a time: the left pixel stays in a register, the one above-left too.
template <uint8_t Filter, size_t Bpp>
void unfilter_pixels(uint8_t* row, const uint8_t* above, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(1);
  __m128i a = zero, c = zero;
  for (size_t i = 0; i < n; i += Bpp) {
    const __m128i x = load_pixel(row + i);
    __m128i predicted;
    if constexpr (Filter == 1) {
      predicted = a;
    } else if constexpr (Filter == 3) {
      const __m128i b = load_pixel(above + i);
      // floor((a + b) / 2): the rounded-up mean less the carried-out bit.
      predicted = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), ones));
    } else {
      const __m128i b = load_pixel(above + i);
      const __m128i a16 = _mm_unpacklo_epi8(a, zero), b16 = _mm_unpacklo_epi8(b, zero);
      const __m128i c16 = _mm_unpacklo_epi8(c, zero);
      const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
      const __m128i abc = _mm_add_epi16(bc, ac);
      const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
      const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
      const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
      const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
      const __m128i take_a = _mm_cmpeq_epi16(pa, least);
      const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, least));
      const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
      const __m128i chosen = _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a16), _mm_and_si128(take_b, b16)),
                                          _mm_and_si128(take_c, c16));
      predicted = _mm_packus_epi16(chosen, chosen);
      c = b;
    }
    a = _mm_add_epi8(x, predicted);
    store_pixel<Bpp>(row + i, a);
  }
}

#endif

// Undoes one row's filter in place; `above` is the row above, already
// unfiltered (zeros for the first row). False for an unknown filter.
bool unfilter_row(uint8_t filter, uint8_t* row, const uint8_t* above, size_t n, size_t bpp) {
#if defined(__SSE2__)
  auto by_size = [&]<uint8_t Filter>() {
    switch (bpp) {
      case 3: unfilter_pixels<Filter, 3>(row, above, n); return true;
      case 4: unfilter_pixels<Filter, 4>(row, above, n); return true;
      case 6: unfilter_pixels<Filter, 6>(row, above, n); return true;
      case 8: unfilter_pixels<Filter, 8>(row, above, n); return true;
      default: return false;
    }
  };
  if (filter == 1 && by_size.template operator()<1>()) return true;
  if (filter == 3 && by_size.template operator()<3>()) return true;
  if (filter == 4 && by_size.template operator()<4>()) return true;
#endif
  return unfilter_bytes(filter, row, above, n, bpp);
}

// One unfiltered row into canvas pixels, through the 8-bit row libpng's
// expansion would give: 16-bit samples cut to their high byte, palette
// entries looked up.
void convert_row(const Header& h, const uint8_t* row, size_t row_bytes, std::vector<uint8_t>& narrow,
                 std::span<uint8_t> dest) {
  if (h.type == PngColorType::Indexed) {
    for (size_t i = 0; i < row_bytes; ++i) std::memcpy(&narrow[i * 3], &h.palette[size_t(row[i]) * 3], 3);
    (void)png_rows_to_bgra8({narrow.data(), row_bytes * 3}, PngColorType::Rgb, dest);
  } else if (h.depth == 16) {
    for (size_t i = 0; i < row_bytes / 2; ++i) narrow[i] = row[i * 2];
    (void)png_rows_to_bgra8({narrow.data(), row_bytes / 2}, h.type, dest);
  } else {
    (void)png_rows_to_bgra8({row, row_bytes}, h.type, dest);
  }
}

std::optional<Result<DecodedImage, ImageError>> decode_plain(std::span<const uint8_t> file,
                                                             const DecodeContext& context) {
  PngChunks chunks(file);
  const auto start = read_up_to_image(file, chunks);
  if (!start) return std::nullopt;
  const Header& h = start->first;
  const uint32_t w = h.width, rows = h.height;
  const uint64_t canvas_bytes = uint64_t(w) * rows * 4;
  // A canvas too large to have is told by the libpng route, which asks first.
  if (!check_canvas_size(context, canvas_bytes, w, rows)) return std::nullopt;
  const size_t bpp = png_channels(h.type) * (h.depth / 8);
  const uint64_t row_bytes = uint64_t(w) * bpp;
  const uint64_t filtered_size = (row_bytes + 1) * rows;
  if (filtered_size > SIZE_MAX - kPixelSlack || filtered_size > kMaxHeldBytes - std::min(kMaxHeldBytes, canvas_bytes))
    return std::nullopt;
  auto data = gather_image_data(file, start->second, chunks, filtered_size);
  if (!data) return std::nullopt;

  const auto filtered = unfilled_byte_buffer(size_t(filtered_size) + kPixelSlack);
  const std::span<uint8_t> stream{filtered.get(), size_t(filtered_size)};
  touch_pages_in_parallel(stream);
  if (!inflate_whole(data->bytes, stream)) return std::nullopt;
  data.reset();

  auto canvas = allocate_canvas(context, canvas_bytes, w, rows);
  if (!canvas) return Err(std::move(canvas).error());
  const std::span<uint8_t> out = canvas->bytes();
  const size_t n = size_t(row_bytes), stride = n + 1, out_row = size_t(w) * 4;
  // This thread unfilters the rows in order, each on the one above; the
  // workers convert bands of rows into the canvas as soon as they are
  // unfiltered, each faulting in its part of the canvas.
  constexpr uint32_t kBandRows = 32;
  constexpr uint32_t kFailed = UINT32_MAX;
  std::atomic<uint32_t> ready{0};  // rows unfiltered, or kFailed
  const auto publish = [&](uint32_t value) {
    ready.store(value, std::memory_order_release);
    os::wake_waiters(ready);
  };
  const size_t bands = (rows + kBandRows - 1) / kBandRows;
  std::atomic<size_t> next{0};
  auto convert = [&] {
    std::vector<uint8_t> narrow;  // the widest 8-bit row: RGBA
    try {
      narrow.resize(size_t(w) * 4);
    } catch (const std::bad_alloc&) {
      return;  // a worker without it leaves its bands to the others
    }
    for (size_t band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) {
      const uint32_t begin = uint32_t(band * kBandRows), end = std::min(rows, begin + kBandRows);
      for (uint32_t r = ready.load(std::memory_order_acquire); r < end; r = ready.load(std::memory_order_acquire)) {
        if (r == kFailed) return;
        os::wait_while_equal(ready, r);
      }
      for (uint32_t y = begin; y < end; ++y)
        convert_row(h, stream.data() + size_t(y) * stride + 1, n, narrow, out.subspan(size_t(y) * out_row, out_row));
    }
  };
  bool unfiltered = true;
  {
    // Allocated before the workers start: they wait for rows this thread unfilters.
    const std::vector<uint8_t> zeros(n + kPixelSlack, 0);
    const size_t workers = std::min<size_t>(std::max(os::processor_count(), 1u), bands);
    const auto threads = start_workers(workers - 1, convert);
    const uint8_t* above = zeros.data();
    for (uint32_t y = 0; y < rows && unfiltered; ++y) {
      uint8_t* line = stream.data() + size_t(y) * stride;
      unfiltered = unfilter_row(line[0], line + 1, above, n, bpp);
      above = line + 1;
      if (unfiltered && ((y + 1) % kBandRows == 0 || y + 1 == rows)) publish(y + 1);
    }
    if (!unfiltered) {
      publish(kFailed);
    } else {
      convert();
    }
  }
  if (!unfiltered) return std::nullopt;
  return finish_canvas(context, std::move(*canvas), w, rows);
}

}  // namespace

std::optional<Result<DecodedImage, ImageError>> decode_plain_png(std::span<const uint8_t> file,
                                                                 const DecodeContext& context) {
  // The whole filtered image is held at once, as libpng does not: where
  // there is no room for it libpng's route, row by row, may still succeed.
  try {
    return decode_plain(file, context);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace velk::image::detail
