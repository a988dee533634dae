#include "image/decode/psd_channels.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode/packbits.h"
#include "image/messages.h"

namespace velk::image {
namespace {

ImageError prediction_refused(uint32_t depth) {
  return format_image_message(ImageMsg::DecodePsdBitPredictionCompression, {{"depth", double(depth)}});
}

// Checks the plane's size and reads the compression word, before anything is
// allocated; raw data must be there in full.
Result<uint16_t, ImageError> read_compression(ByteReader& r, uint64_t rows, uint64_t row_bytes) {
  if (row_bytes != 0 && rows > kMaxPsdPlaneBytes / row_bytes) return Err(image_error(ImageMsg::DecodePsdImageTooLarge));
  if (r.remaining() < 2) return Err(msg_decode_psd_file_truncated());
  const uint16_t compression = r.u16be();
  if (compression > 3) {
    return Err(format_image_message(ImageMsg::DecodePsdUnknownCompressionMethod, {{"other", double(compression)}}));
  }
  if (compression == 0 && r.remaining() < rows * row_bytes) return Err(msg_decode_psd_file_truncated());
  return compression;
}

// Run-length rows: the table of byte counts, then each row's PackBits data,
// handed to `row(y, data)`.
template <class Row>
Result<void, ImageError> for_each_packed_row(ByteReader& r, bool psb, uint64_t rows, Row&& row) {
  const uint64_t count_width = psb ? 4 : 2;
  if (rows > r.remaining() / count_width) return Err(msg_decode_psd_file_truncated());
  ByteReader counts(*r.take(size_t(rows * count_width)));
  for (uint64_t y = 0; y < rows; ++y) {
    const uint64_t length = psb ? counts.u32be() : counts.u16be();
    const auto packed = r.take(size_t(length));
    if (!packed) return Err(msg_decode_psd_file_truncated());
    row(y, *packed);
  }
  return {};
}

// PackBits data of one row, of which the first `skip` output bytes are
// passed over and the next out.size() kept.
void unpack_packbits_from(std::span<const uint8_t> in, uint64_t skip, std::span<uint8_t> out) {
  if (skip == 0) {
    unpack_packbits(in, out);
    return;
  }
  size_t i = 0, o = 0;
  const auto emit = [&](const uint8_t* literal, uint8_t value, uint64_t n) {
    const uint64_t passed = std::min(skip, n);
    skip -= passed;
    n -= passed;
    const size_t count = size_t(std::min<uint64_t>(n, out.size() - o));
    if (literal) std::memcpy(out.data() + o, literal + passed, count);
    else std::memset(out.data() + o, value, count);
    o += count;
  };
  while (o < out.size() && i < in.size()) {
    const uint8_t n = in[i++];
    if (n < 128) {
      const size_t count = std::min(size_t(n) + 1, in.size() - i);
      emit(in.data() + i, 0, count);
      i += count;
    } else if (n > 128) {
      if (i >= in.size()) break;
      emit(nullptr, in[i++], 257 - n);
    }
  }
}

// A zlib stream read in pieces. The input goes to zlib in slices of 32 KiB,
// the output in slices of at most 1 GiB (zlib counts in 32 bits).
class ZipStream {
 public:
  explicit ZipStream(std::span<const uint8_t> stream) : stream_(stream) { ok_ = inflateInit(&z_) == Z_OK; }
  ~ZipStream() {
    if (ok_) inflateEnd(&z_);
  }
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;

  // Fills `out` as far as the stream goes; fewer bytes at its end, 0 after.
  Result<size_t, ImageError> read(std::span<uint8_t> out) {
    if (!ok_) return Err(codec_error("PSD", "can't start the ZIP decompressor"));
    size_t done = 0;
    while (done < out.size() && !ended_) {
      if (z_.avail_in == 0) {
        if (in_ >= stream_.size()) break;
        const size_t n = std::min(kInputSlice, stream_.size() - in_);
        z_.next_in = const_cast<Bytef*>(stream_.data() + in_);
        z_.avail_in = uInt(n);
        in_ += n;
      }
      const size_t room = std::min(kOutputSlice, out.size() - done);
      z_.next_out = out.data() + done;
      z_.avail_out = uInt(room);
      const int status = inflate(&z_, Z_NO_FLUSH);
      done += room - z_.avail_out;
      if (status == Z_STREAM_END) ended_ = true;
      else if (status == Z_BUF_ERROR && z_.avail_in == 0) continue;
      else if (status != Z_OK) return Err(codec_error("PSD", z_.msg ? z_.msg : "damaged ZIP data"));
    }
    return done;
  }

 private:
  static constexpr size_t kInputSlice = 32 << 10, kOutputSlice = size_t(1) << 30;
  std::span<const uint8_t> stream_;
  z_stream z_{};
  size_t in_ = 0;
  bool ok_ = false;
  bool ended_ = false;
};

// Undoes the prediction of whole rows in place (a final partial row stays).
Result<void, ImageError> undo_prediction(std::span<uint8_t> plane, uint32_t depth, uint64_t row_bytes) {
  if (row_bytes == 0 || plane.size() < row_bytes) return {};
  if (depth != 8 && depth != 16) return Err(prediction_refused(depth));
  const uint64_t rows = plane.size() / row_bytes;
  for (uint64_t y = 0; y < rows; ++y) {
    uint8_t* row = plane.data() + y * row_bytes;
    if (depth == 8) {
      for (uint64_t x = 1; x < row_bytes; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
    } else {
      uint16_t previous = uint16_t(row[0] << 8 | row[1]);
      for (uint64_t x = 1; x < row_bytes / 2; ++x) {
        previous = uint16_t(previous + (row[2 * x] << 8 | row[2 * x + 1]));
        row[2 * x] = uint8_t(previous >> 8);
        row[2 * x + 1] = uint8_t(previous);
      }
    }
  }
  return {};
}

// Bytes of the virtual plane, in order, into the kept part of `out`.
class CropWriter {
 public:
  CropWriter(const PsdPlaneCrop& crop, uint64_t row_bytes, std::span<uint8_t> out)
      : crop_(crop), row_bytes_(row_bytes), out_(out) {}

  // Row `y`'s n bytes from column `x` on; `row` receives the kept ones
  // instead of the plane when given.
  void put(uint64_t y, uint64_t x, const uint8_t* bytes, uint64_t n, uint8_t* row = nullptr) {
    if (!wants_row(y)) return;
    const uint64_t from = std::max(x, crop_.first_byte), to = std::min(x + n, crop_.first_byte + crop_.bytes);
    if (from >= to) return;
    uint8_t* target = row ? row : kept_row(y);
    std::memcpy(target + (from - crop_.first_byte), bytes + (from - x), size_t(to - from));
  }
  bool wants_row(uint64_t y) const { return y >= crop_.first_row && y - crop_.first_row < crop_.rows; }
  uint8_t* kept_row(uint64_t y) { return out_.data() + (y - crop_.first_row) * crop_.bytes; }
  const PsdPlaneCrop& crop() const { return crop_; }
  uint64_t row_bytes() const { return row_bytes_; }

 private:
  PsdPlaneCrop crop_;
  uint64_t row_bytes_;
  std::span<uint8_t> out_;
};

// Undoes the prediction of one row's bytes as they come, piece by piece.
class RowPredictor {
 public:
  explicit RowPredictor(uint32_t depth) : depth_(depth) {}
  // Bytes p[0..n) of a row from column x, in place. With depth 16 a high
  // byte that ends the piece is finished with the next piece's first byte,
  // and then handed out by carried_high().
  void run(uint64_t x, uint8_t* p, size_t n) {
    for (size_t j = 0; j < n; ++j) {
      const uint64_t c = x + j;
      if (depth_ == 8) {
        sum_ = c == 0 ? p[j] : uint8_t(sum_ + p[j]);
        p[j] = uint8_t(sum_);
        continue;
      }
      if (c % 2 == 0) {
        high_ = p[j];
        continue;
      }
      const uint32_t sample = high_ << 8 | p[j];
      sum_ = c == 1 ? sample : uint16_t(sum_ + sample);
      if (j > 0) p[j - 1] = uint8_t(sum_ >> 8);
      else carried_high_ = uint8_t(sum_ >> 8);
      p[j] = uint8_t(sum_);
    }
  }
  uint8_t carried_high() const { return carried_high_; }

 private:
  uint32_t depth_;
  uint32_t sum_ = 0, high_ = 0;
  uint8_t carried_high_ = 0;
};

// Inflates the stream through a small buffer, undoing the prediction as the
// bytes come, and keeps the crop. A final partial row keeps its stored bytes.
Result<void, ImageError> inflate_cropped(std::span<const uint8_t> stream, uint32_t depth, bool predicted,
                                         uint64_t rows, CropWriter& w) {
  const uint64_t row_bytes = w.row_bytes();
  const uint64_t total = rows * row_bytes;
  if (total == 0) return {};
  if (predicted && depth != 8 && depth != 16) return Err(prediction_refused(depth));
  ZipStream zip(stream);
  std::vector<uint8_t> chunk(32 << 10);
  std::vector<uint8_t> stored(predicted ? size_t(w.crop().bytes) : 0);  // the current row as stored
  RowPredictor predictor(depth);
  uint64_t at = 0;
  while (at < total) {
    const size_t room = size_t(std::min<uint64_t>(chunk.size(), total - at));
    VELK_TRY_ASSIGN(const size_t got, zip.read(std::span(chunk.data(), room)));
    if (got == 0) break;
    for (size_t k = 0; k < got;) {
      const uint64_t y = (at + k) / row_bytes, x = (at + k) % row_bytes;
      const size_t n = size_t(std::min<uint64_t>(got - k, row_bytes - x));
      uint8_t* p = chunk.data() + k;
      if (predicted && w.wants_row(y)) {
        w.put(y, x, p, n, stored.data());
        predictor.run(x, p, n);
        if (depth == 16 && x % 2 == 1) {
          const uint8_t high = predictor.carried_high();
          w.put(y, x - 1, &high, 1);
        }
        // A high byte still waiting for its low byte is written with it.
        w.put(y, x, p, depth == 16 && (x + n) % 2 == 1 ? n - 1 : n);
      } else {
        w.put(y, x, p, n);
      }
      k += n;
    }
    at += got;
  }
  if (predicted && at % row_bytes != 0 && w.wants_row(at / row_bytes)) {
    // The kept columns the stream reached go back to their stored bytes.
    const uint64_t reached = at % row_bytes, first = w.crop().first_byte;
    if (reached > first) std::memcpy(w.kept_row(at / row_bytes), stored.data(), size_t(std::min(reached - first, w.crop().bytes)));
  }
  return {};
}

}  // namespace

Result<ImageCanvas, ImageError> read_psd_channel_data(ByteReader& r, bool psb, uint32_t depth, uint64_t rows,
                                                      uint64_t row_bytes, uint32_t width, uint32_t height,
                                                      const DecodeContext& context) {
  VELK_TRY_ASSIGN(const uint16_t compression, read_compression(r, rows, row_bytes));
  const uint64_t size = rows * row_bytes;
  VELK_TRY_ASSIGN(ImageCanvas plane, allocate_canvas(context, size, width, height));
  const std::span<uint8_t> out = plane.bytes();
  switch (compression) {
    case 0: std::memcpy(out.data(), r.take(size_t(size))->data(), size_t(size)); break;
    case 1:
      VELK_TRY(for_each_packed_row(r, psb, rows, [&](uint64_t y, std::span<const uint8_t> packed) {
        unpack_packbits(packed, out.subspan(size_t(y * row_bytes), size_t(row_bytes)));
      }));
      break;
    default: {
      ZipStream zip(r.rest());
      r.skip(r.remaining());
      VELK_TRY(zip.read(out));
      if (compression == 3) VELK_TRY(undo_prediction(out, depth, row_bytes));
    }
  }
  return plane;
}

Result<std::optional<PsdPlaneBands>, ImageError> PsdPlaneBands::open(ByteReader& r, bool psb, uint32_t planes,
                                                                    uint64_t plane_rows, uint64_t row_bytes) {
  const uint64_t rows = planes * plane_rows;
  VELK_TRY_ASSIGN(const uint16_t compression, read_compression(r, rows, row_bytes));
  if (compression > 1) return std::optional<PsdPlaneBands>{};
  if (compression == 0) {
    PsdPlaneBands bands({}, *r.take(size_t(rows * row_bytes)), false, psb, plane_rows, row_bytes);
    for (uint32_t p = 0; p < planes; ++p) bands.starts_.push_back({0, p * plane_rows * row_bytes});
    bands.cursors_ = bands.starts_;
    return std::optional(std::move(bands));
  }
  const uint64_t count_width = psb ? 4 : 2;
  if (rows > r.remaining() / count_width) return Err(msg_decode_psd_file_truncated());
  const auto counts = *r.take(size_t(rows * count_width));
  PsdPlaneBands bands(counts, r.rest(), true, psb, plane_rows, row_bytes);
  // Every row's data must be there, as when the rows are read at once.
  uint64_t offset = 0;
  for (uint64_t y = 0; y < rows; ++y) {
    if (y % plane_rows == 0) bands.starts_.push_back({0, offset});
    offset += bands.packed_length(y);
    if (offset > bands.data_.size()) return Err(msg_decode_psd_file_truncated());
  }
  r.skip(size_t(offset));
  bands.cursors_ = bands.starts_;
  return std::optional(std::move(bands));
}

uint64_t PsdPlaneBands::packed_length(uint64_t row) const {
  return psb_ ? load_u32be(counts_, size_t(row * 4)) : load_u16be(counts_, size_t(row * 2));
}

void PsdPlaneBands::read(uint32_t plane, uint64_t first, std::span<uint8_t> out) {
  const uint64_t count = std::min(out.size() / row_bytes_, plane_rows_ - std::min(first, plane_rows_));
  if (!packed_) {
    std::memcpy(out.data(), data_.data() + starts_[plane].offset + first * row_bytes_, size_t(count * row_bytes_));
    return;
  }
  Cursor& at = cursors_[plane];
  if (at.row > first) at = starts_[plane];
  const uint64_t base = uint64_t(plane) * plane_rows_;
  for (; at.row < first; ++at.row) at.offset += packed_length(base + at.row);
  for (uint64_t y = 0; y < count; ++y, ++at.row) {
    const uint64_t length = packed_length(base + at.row);
    const auto row = out.subspan(size_t(y * row_bytes_), size_t(row_bytes_));
    const size_t written = unpack_packbits(data_.subspan(size_t(at.offset), size_t(length)), row);
    std::memset(row.data() + written, 0, row.size() - written);  // as a zero-filled plane has it
    at.offset += length;
  }
}

Result<ImageCanvas, ImageError> read_psd_channel_crop(ByteReader& r, bool psb, uint32_t depth, uint64_t rows,
                                                      uint64_t row_bytes, const PsdPlaneCrop& crop,
                                                      const DecodeContext& context) {
  const uint32_t sample_bytes = std::max(depth, 8u) / 8;
  if (crop.first_row == 0 && crop.rows == rows && crop.first_byte == 0 && crop.bytes == row_bytes)
    return read_psd_channel_data(r, psb, depth, rows, row_bytes, uint32_t(row_bytes / sample_bytes), uint32_t(rows),
                                 context);
  VELK_TRY_ASSIGN(const uint16_t compression, read_compression(r, rows, row_bytes));
  VELK_TRY_ASSIGN(ImageCanvas plane, allocate_canvas(context, crop.rows * crop.bytes,
                                                     uint32_t(crop.bytes / sample_bytes), uint32_t(crop.rows)));
  CropWriter w(crop, row_bytes, plane.bytes());
  switch (compression) {
    case 0: {
      const uint8_t* data = r.take(size_t(rows * row_bytes))->data();
      for (uint64_t y = crop.first_row; y < crop.first_row + crop.rows; ++y) w.put(y, 0, data + y * row_bytes, row_bytes);
      break;
    }
    case 1:
      VELK_TRY(for_each_packed_row(r, psb, rows, [&](uint64_t y, std::span<const uint8_t> packed) {
        if (w.wants_row(y)) unpack_packbits_from(packed, crop.first_byte, std::span(w.kept_row(y), size_t(crop.bytes)));
      }));
      break;
    default: {
      const auto stream = r.rest();
      r.skip(stream.size());
      VELK_TRY(inflate_cropped(stream, depth, compression == 3, rows, w));
    }
  }
  return plane;
}

}  // namespace velk::image
