// Chunk decoding case by case: band sizes, the old LZW bit order, PackBits
// headers, cut data, tile geometry, the page's own YCbCr conversion, old-style
// JPEG, ThunderScan, SGI Log and Huffman strips written by libtiff, and
// hostile chunks that must not cost memory.
#include <gtest/gtest.h>
#include <lzma.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>
// libjpeg's header needs FILE declared first.
#include <jpeglib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_codecs.h"
#include "image/tests/peak_memory.h"
#include "image/tests/tiff_encoders.h"
#include "image/tests/tiff_fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace tiff_chunk_cases_test {

using test::joined_bands;
using test::libtiff_file;
using test::tiff_fixture;
using Bytes = std::vector<uint8_t>;

// Builds a page one chunk wide; a chunk_height of 0 makes that single chunk cover the whole page.
// The chunks are spans that own nothing, so the byte vectors passed in must outlive the returned
// page.
TiffPageInfo page(uint64_t width, uint64_t height, uint64_t samples, uint64_t bits, uint64_t compression,
                  std::vector<std::span<const uint8_t>> chunks, uint64_t chunk_height = 0) {
  TiffPageInfo info;
  info.width = width;
  info.height = height;
  info.samples = info.decoded_samples = samples;
  info.bits = info.decoded_bits = bits;
  info.compression = compression;
  info.chunk_width = width;
  info.chunk_height = chunk_height ? chunk_height : height;
  info.chunks = std::move(chunks);
  info.photometric = info.decoded_photometric = samples >= 3 ? 2 : 1;
  return info;
}

// Bytes that repeat enough to compress, in a pattern that shows misplaced rows.
Bytes pattern(size_t size, uint32_t seed = 1) {
  Bytes out(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    // The generator steps on every byte, used or not. Of each 35 bytes the first 7 are
    // pseudo-random and the other 28 climb by 3, wrapping at 256.
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t((i / 7) % 5 ? i * 3 : x >> 24);
  }
  return out;
}

TEST(TiffChunkCases, WideLzwStripIsReadIn139RowBands) {
  const auto file = tiff_fixture("wide_lzw-2.tif"), twin = tiff_fixture("wide_none.tif");
  ASSERT_TRUE(file && twin) << "fixtures missing";
  const auto info = tiff_read_page_info(*file, 0);
  const auto plain = tiff_read_page_info(*twin, 0);
  ASSERT_TRUE(info && plain);
  ASSERT_EQ(info->predictor, 2u);
  const auto bands = tiff_decode_chunk(*info, 0);
  std::vector<std::pair<uint64_t, uint64_t>> layout;
  Bytes joined;
  for (const auto& b : bands) {
    layout.emplace_back(b.y, b.rows);
    joined.insert(joined.end(), b.data.begin(), b.data.end());
  }
  EXPECT_EQ(layout, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 139}, {139, 139}, {278, 22}}));
  EXPECT_TRUE(std::equal(joined.begin(), joined.end(), plain->chunks[0].begin(), plain->chunks[0].end()));
}

TEST(TiffChunkCases, OldLzwStripsAreReadLeastSignificantBitFirst) {
  const Bytes pixels = pattern(64 * 16 * 3);
  const Bytes coded = test::lzw_encode_lsb_first(pixels);
  // The nine-bit clear code 256, low bits first, gives a zero byte and then a 1 in bit 0 of the
  // next. The low seven bits of the first literal, 65, follow it, so the second byte is 65 * 2 + 1
  // = 131.
  ASSERT_EQ(coded[0], 0);
  ASSERT_NE(coded[1], 1);  // a first literal other than 0 or 128 leaves more than bit 0 set
  const auto info = page(64, 16, 3, 8, 5, {coded});
  EXPECT_EQ(joined_bands(info, 0), pixels);
}

TEST(TiffChunkCases, PackBits) {
  struct Case {
    Bytes in, out;
  };
  // A header n below 128 copies n + 1 bytes, and one above 128 repeats the next byte 257 - n
  // times: 0xFE is 254, so x comes three times. 0x05 promises six bytes where two remain, and 0xFD
  // asks for four copies of a byte that is absent.
  const Case cases[] = {
      {{0x80, 0x02, 'a', 'b', 'c', 0xFE, 'x'}, {'a', 'b', 'c', 'x', 'x', 'x'}},  // 128 is skipped
      {{0x05, 'a', 'b'}, {'a', 'b'}},                                             // a literal cut short
      {{0x02, 'a', 'b', 'c', 0xFD}, {'a', 'b', 'c'}},                             // a repeat header at the end
  };
  for (const Case& c : cases) {
    auto reader = tiff_chunk_reader(32773, c.in);
    Bytes out(16);
    size_t got = 0;
    // Output may arrive in pieces. A zero count or a failed read ends the loop, and the bytes
    // gathered so far are compared.
    while (auto n = reader->read(std::span<uint8_t>(out).subspan(got))) {
      if (*n == 0) break;
      got += *n;
    }
    out.resize(got);
    EXPECT_EQ(out, c.out);
  }
}

TEST(TiffChunkCases, HalfADeflateStripKeepsTheRowsItHolds) {
  const Bytes pixels = pattern(64 * 32 * 3, 7);
  uLongf size = compressBound(uLong(pixels.size()));
  Bytes coded(size);
  ASSERT_EQ(compress(coded.data(), &size, pixels.data(), uLong(pixels.size())), Z_OK);
  coded.resize(size / 2);
  const auto info = page(64, 32, 3, 8, 8, {coded});
  const auto bands = tiff_decode_chunk(info, 0);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_GT(bands[0].rows, 0u);
  EXPECT_LT(bands[0].rows, 32u);
  ASSERT_EQ(bands[0].data.size(), bands[0].rows * 192);
  // A row is 64 * 3 = 192 bytes. The last reported row may be only partly inflated, so the
  // comparison stops one row before it.
  const size_t full = size_t(bands[0].rows - 1) * 192;
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + ptrdiff_t(full), bands[0].data.begin()));
}

TEST(TiffChunkCases, OverhangingTilesAreClippedToThePage) {
  TiffPageInfo info = page(257, 193, 3, 8, 1, {});
  // Tiles of 64 on a 257 x 193 page make 5 columns and 4 rows, 20 per plane. Tile 4 ends row 0
  // with one pixel column inside the page; tile 19 is the bottom right corner with a single pixel.
  info.chunk_width = info.chunk_height = 64;
  EXPECT_EQ(tiff_chunk_geometry(info, 4), (TiffChunkGeometry{0, 256, 0, 1, 64}));
  EXPECT_EQ(tiff_chunk_geometry(info, 19), (TiffChunkGeometry{0, 256, 192, 1, 1}));
  EXPECT_EQ(tiff_row_bytes(info), 192u);  // rows keep the full tile width
  info.planar_separate = true;
  // Separate planes number their tiles one plane after another, so 21 = 20 + 1 is the second tile
  // of plane 1. A row then carries one sample per pixel.
  EXPECT_EQ(tiff_chunk_geometry(info, 21), (TiffChunkGeometry{1, 64, 0, 64, 64}));
  EXPECT_EQ(tiff_row_bytes(info), 64u);
}

TEST(TiffChunkCases, PredictorLeavesFourBitSamplesAlone) {
  TiffPageInfo info = page(8, 1, 1, 4, 1, {});
  info.predictor = 2;
  Bytes row = {1, 2, 3, 4};
  tiff_undo_predictor(info, row);
  EXPECT_EQ(row, (Bytes{1, 2, 3, 4}));
  info.bits = 8;
  // The four bytes held eight 4-bit samples before and hold four 8-bit ones now, hence the
  // narrower chunk. Undoing the differencing takes running sums: 1, 1 + 2 = 3, 3 + 3 = 6, 6 + 4 =
  // 10.
  info.chunk_width = 4;
  tiff_undo_predictor(info, row);
  EXPECT_EQ(row, (Bytes{1, 3, 6, 10}));
}

// A 16 x 16 4:4:4 JPEG whose luma is 16 on the left half and 235 on the
// right, chroma neutral.
Bytes studio_jpeg() {
  Bytes y(256), c(256, 128);
  // The step lies between columns 7 and 8, on the border of two 8 x 8 blocks, so each block is
  // flat and compression adds no ringing.
  for (size_t i = 0; i < 256; ++i) y[i] = i % 16 < 8 ? 16 : 235;
  const unsigned char* planes[3] = {y.data(), c.data(), c.data()};
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Feeding planes skips the RGB conversion, so the studio levels go in as given. Null strides
  // mean tightly packed planes. TurboJPEG allocates the output, which goes back through tjFree
  // once copied.
  EXPECT_EQ(tjCompressFromYUVPlanes(tj, planes, 16, nullptr, 16, TJSAMP_444, &out, &size, 100, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

TEST(TiffChunkCases, StudioRangeYcbcrUsesThePagesOwnConversion) {
  const Bytes jpeg = studio_jpeg();
  TiffPageInfo info = page(16, 16, 3, 8, 7, {jpeg});
  info.photometric = 6;
  const auto turbo = tiff_decode_chunk(info, 0);
  // Black and white reference pairs for Y, Cb and Cr. Luma becomes (Y - 16) * 255 / 219, which
  // sends 16 to 0 and 235 to 255; without the pairs the levels stay as stored. Chroma 128 is
  // neutral both ways.
  info.reference_black_white = {16, 235, 128, 240, 128, 240};
  const auto own = tiff_decode_chunk(info, 0);
  ASSERT_EQ(turbo.size(), 1u);
  ASSERT_EQ(own.size(), 1u);
  // Pixel 0 is on the dark half, pixel 15 on the bright half.
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(turbo[0].data[size_t(ch)], 16, 2);
    EXPECT_NEAR(turbo[0].data[size_t(45 + ch)], 235, 2);
    EXPECT_NEAR(own[0].data[size_t(ch)], 0, 2);
    EXPECT_NEAR(own[0].data[size_t(45 + ch)], 255, 2);
  }
}

// A JPEG of `pixels` (w x h RGB) through libjpeg, with a restart interval.
Bytes libjpeg_compress(const Bytes& pixels, int w, int h, int restart_interval) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. They also reset the
  // quantisation tables and the restart interval, so quality and interval must follow. For RGB
  // input they give YCbCr with 2 x 2 chroma subsampling.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  // The interval counts MCUs, 16 x 16 pixels here: a 64 x 48 image has 4 * 3 = 12, so an interval
  // of 8 puts one restart marker into the scan.
  cinfo.restart_interval = unsigned(restart_interval);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(y) * size_t(w) * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing stores the final buffer pointer and size in out and size, so neither may be read
  // earlier. Destroying the compressor does not release that buffer; it came from malloc.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes jpeg(out, out + size);
  free(out);
  return jpeg;
}

Bytes turbo_rgb(const Bytes& jpeg, int w, int h) {
  Bytes out(size_t(w) * size_t(h) * 3);
  tjhandle tj = tjInitDecompress();
  EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), w, 0, h, TJPF_RGB, 0), 0);
  tjDestroy(tj);
  return out;
}

Bytes smooth_rgb(int w, int h) {
  Bytes out(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &out[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = uint8_t((x + y) * 2);
    }
  return out;
}

TiffPageInfo old_jpeg_page(std::span<const uint8_t> chunk) {
  // The page stores YCbCr (6) and is decoded to RGB (2). The 2 x 2 subsampling has to agree with
  // what libjpeg_compress writes by default.
  TiffPageInfo info = page(64, 48, 3, 8, 6, {chunk});
  info.photometric = 6;
  info.decoded_photometric = 2;
  info.subsampling_h = info.subsampling_v = 2;
  return info;
}

TEST(TiffChunkCases, OldJpegStripWithAWholeStreamGetsItsScanHeaderPatched) {
  const Bytes jpeg = libjpeg_compress(smooth_rgb(64, 48), 64, 48, 0);
  const Bytes expected = turbo_rgb(jpeg, 64, 48);
  // Old writers left the scan's spectral selection at 0..0.
  Bytes damaged = jpeg;
  // Offset 2 skips the start-of-image marker. Each segment is FF, a marker byte and a big-endian
  // length that counts itself, so the next begins 2 + length further on. The walk must stop at the
  // scan header, as the coded data after it has no lengths.
  for (size_t i = 2; i + 4 < damaged.size();) {
    const size_t length = size_t(damaged[i + 2]) << 8 | damaged[i + 3];
    if (damaged[i + 1] == 0xDA) {
      // The scan header ends with spectral start, spectral end and an approximation byte, so this
      // zeroes the spectral end and turns 0..63 into 0..0.
      damaged[i + 2 + length - 2] = 0x00;
      break;
    }
    i += 2 + length;
  }
  EXPECT_EQ(patch_old_jpeg_scan_header(damaged), jpeg);
  const auto bands = tiff_decode_chunk(old_jpeg_page(damaged), 0);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].data, expected);
}

TEST(TiffChunkCases, OldJpegStripOfRawScanDataGetsAStreamBuiltAroundIt) {
  const Bytes jpeg = libjpeg_compress(smooth_rgb(64, 48), 64, 48, 8);
  const Bytes expected = turbo_rgb(jpeg, 64, 48);
  // Take the tables and the entropy-coded data apart, as old-style files keep them.
  std::vector<std::span<const uint8_t>> q, dc, ac;
  std::span<const uint8_t> scan;
  const std::span<const uint8_t> all(jpeg);
  for (size_t i = 2; i + 4 <= jpeg.size();) {
    const uint8_t marker = jpeg[i + 1];
    const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    const auto body = all.subspan(i + 4, length - 2);
    if (marker == 0xDB)
      for (size_t at = 0; at + 65 <= body.size(); at += 65) q.push_back(body.subspan(at + 1, 64));
    if (marker == 0xC4)
      for (size_t at = 0; at + 17 <= body.size();) {
        // A Huffman table is a class and id byte, 16 code-length counts and as many symbols as the
        // counts add up to: with 12 symbols, 16 + 12 = 28 bytes after the id. The high nibble of
        // that first byte is 0 for DC and 1 for AC.
        size_t n = 16;
        for (int k = 0; k < 16; ++k) n += body[at + 1 + size_t(k)];
        (body[at] >> 4 ? ac : dc).push_back(body.subspan(at + 1, n));
        at += 1 + n;
      }
    if (marker == 0xDA) {
      // The coded data starts after the scan header; the last two bytes, the end-of-image marker,
      // are left out.
      scan = all.subspan(i + 2 + length, jpeg.size() - (i + 2 + length) - 2);
      break;
    }
    i += 2 + length;
  }
  ASSERT_EQ(q.size(), 2u);
  ASSERT_EQ(dc.size(), 2u);
  ASSERT_EQ(ac.size(), 2u);
  TiffPageInfo info = old_jpeg_page(scan);
  info.jpeg_q_tables = q;
  info.jpeg_dc_tables = dc;
  info.jpeg_ac_tables = ac;
  info.jpeg_restart_interval = 8;
  const auto stream = synthesize_old_jpeg_stream(info, scan, 48);
  ASSERT_TRUE(stream);
  // The restart definition: marker, length 4, interval 8. Without it a decoder would not expect
  // the restart marker inside the scan.
  const Bytes dri = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x08};
  EXPECT_NE(std::search(stream->begin(), stream->end(), dri.begin(), dri.end()), stream->end());
  const auto bands = tiff_decode_chunk(info, 0);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].data, expected);
  info.jpeg_ac_tables.clear();
  EXPECT_TRUE(tiff_decode_chunk(info, 0).empty());
}

TEST(TiffChunkCases, TwoSampleJpegIsGreyAndAlpha) {
  Bytes grey(32 * 16);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i % 32 * 8);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(tj, grey.data(), 32, 0, 16, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 100, 0), 0);
  const Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  TiffPageInfo info = page(32, 16, 2, 8, 7, {jpeg});
  info.fill_order_reversed = true;  // JPEG data is never bit-reversed
  const auto bands = tiff_decode_chunk(info, 0);
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].data.size(), grey.size() * 2);
  // The JPEG holds one component, so alpha is filled in and is exactly 255, while grey has been
  // through lossy coding.
  for (size_t i = 0; i < grey.size(); ++i) {
    EXPECT_NEAR(bands[0].data[i * 2], grey[i], 2);
    EXPECT_EQ(bands[0].data[i * 2 + 1], 255);
  }
}

TEST(TiffChunkCases, ThunderScanRows) {
  constexpr size_t kWidth = 37, kRows = 5;
  Bytes pixels(kWidth * kRows);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i % 9 < 4 ? i / 9 : i * 7) & 15);
  const Bytes coded = test::thunderscan_encode(pixels, kWidth);
  // Two 4-bit pixels share a byte, the left one in the high nibble. The odd width gives (37 + 1) /
  // 2 = 19 bytes a row, with the last low nibble left zero.
  Bytes packed((kWidth + 1) / 2 * kRows, 0);
  for (size_t r = 0; r < kRows; ++r)
    for (size_t x = 0; x < kWidth; ++x)
      packed[r * 19 + x / 2] |= uint8_t(x % 2 ? pixels[r * kWidth + x] : pixels[r * kWidth + x] << 4);
  const auto bands = tiff_decode_chunk(page(kWidth, kRows, 1, 4, 32809, {coded}), 0);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].data, packed);
  // Data that ends early leaves the later rows zero.
  const auto cut = tiff_decode_chunk(page(kWidth, kRows, 1, 4, 32809, {std::span(coded).first(coded.size() / 2)}), 0);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(std::equal(packed.begin(), packed.begin() + 19, cut[0].data.begin()));
  // In the full strip the last pixel, number 184, is 184 * 7 & 15 = 8 and makes this byte 0x80, so
  // a zero means the last row was not reached.
  EXPECT_EQ(cut[0].data.back(), 0);
}

// libtiff's float reading of strip 0 of an SGI Log file.
std::vector<float> libtiff_floats(const Bytes& file, size_t count) {
  const std::string path = os::temp_dir() + "/velk-tiff-read-" + std::to_string(os::process_id()) + ".tif";
  EXPECT_TRUE(os::write_file_atomic(path, file));
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  std::vector<float> out(count);
  // This chooses what libtiff hands out and is not stored in the file, so it must be set after
  // opening and before the strip is read.
  TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
  EXPECT_GT(TIFFReadEncodedStrip(tif, 0, out.data(), tmsize_t(count * sizeof(float))), 0);
  TIFFClose(tif);
  EXPECT_TRUE(os::remove_file(path));
  return out;
}

TEST(TiffChunkCases, SgiLogStripsWrittenByLibtiff) {
  constexpr int kW = 24, kH = 6;
  struct Case {
    const char* name;
    uint16_t compression, photometric, samples;
  };
  const Case cases[] = {{"logluv24", COMPRESSION_SGILOG24, PHOTOMETRIC_LOGLUV, 3},
                        {"logluv32", COMPRESSION_SGILOG, PHOTOMETRIC_LOGLUV, 3},
                        {"logl16", COMPRESSION_SGILOG, PHOTOMETRIC_LOGL, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> values(size_t(kW) * kH * c.samples);
    for (size_t i = 0; i < values.size(); ++i) values[i] = 0.02f + float((i * 37) % 101) / 60.0f;
    const Bytes file = libtiff_file(c.name, [&](TIFF* tif) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
      TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, c.compression);
      // libtiff accepts this tag once the compression has attached its codec, so it must come
      // after TIFFTAG_COMPRESSION.
      TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kH);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFWriteEncodedStrip(tif, 0, values.data(), tmsize_t(values.size() * sizeof(float)));
    });
    // The coding quantises, so the reference is libtiff's reading of its own file and not the
    // values that went in.
    const auto expected = libtiff_floats(file, values.size());
    const auto info = tiff_read_page_info(file, 0);
    ASSERT_TRUE(info) << info.error().text;
    const auto bands = tiff_decode_chunk(*info, 0);
    ASSERT_EQ(bands.size(), 1u);
    ASSERT_EQ(bands[0].form, TiffBandForm::Floats);
    ASSERT_EQ(bands[0].data.size(), values.size() * sizeof(float));
    std::vector<float> got(values.size());
    std::memcpy(got.data(), bands[0].data.data(), bands[0].data.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-4f * std::abs(expected[i]) + 1e-7f) << i;
  }
}

TEST(TiffChunkCases, LogLuv24OnALogLPageGivesLuminanceAlone) {
  // Two 24-bit codes, high byte first: 0x801234 and 0x400000. The top ten bits are the luminance,
  // 512 and 256; the other 14 are chromaticity, which a one-sample page drops.
  const Bytes data = {0x80, 0x12, 0x34, 0x40, 0x00, 0x00};
  TiffPageInfo info = page(2, 1, 1, 32, 34677, {data});
  info.photometric = 32844;
  info.decoded_samples = 1;
  const auto bands = tiff_decode_chunk(info, 0);
  ASSERT_EQ(bands.size(), 1u);
  ASSERT_EQ(bands[0].data.size(), 2 * sizeof(float));
  float y[2], xyz[3];
  std::memcpy(y, bands[0].data.data(), sizeof y);
  log_luv24_to_xyz(0x801234, xyz);
  EXPECT_EQ(y[0], xyz[1]);
  log_luv24_to_xyz(0x400000, xyz);
  EXPECT_EQ(y[1], xyz[1]);
}

TEST(TiffChunkCases, ModifiedHuffmanStripWrittenByLibtiff) {
  constexpr int kW = 45, kH = 9, kRow = (kW + 7) / 8;
  // 45 pixels need (45 + 7) / 8 = 6 bytes, which leaves 3 padding bits. They are zero here and
  // must be zero in the decoded rows too, as whole bytes are compared.
  Bytes bitmap(kRow * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if ((x / (y + 2)) % 2) bitmap[size_t(y * kRow + x / 8)] |= uint8_t(0x80 >> (x % 8));
  const Bytes file = libtiff_file("mh", [&](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kH);
    TIFFWriteEncodedStrip(tif, 0, bitmap.data(), tmsize_t(bitmap.size()));
  });
  const auto info = tiff_read_page_info(file, 0);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->compression, 2u);
  EXPECT_EQ(joined_bands(*info, 0), bitmap);
}

TEST(TiffChunkCases, JpegTileAskingForMorePixelsThanItsChunkIsRefused) {
  Bytes jpeg = studio_jpeg();
  // Frame header: FF C0, length, precision, height, width.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xFF;
      break;
    }
  TiffPageInfo info = page(16, 16, 3, 8, 7, {jpeg});
  // The work, not the clock: refused before the 65535 x 65535 frame (12 GiB)
  // is decoded or even reserved.
  EXPECT_TRUE(tiff_decode_chunk(info, 0).empty());
  // A child process lets the growth in peak memory be measured for this decode alone. Exit code 3
  // marks a chunk that was decoded after all, and _exit skips the exit handlers inherited from the
  // parent.
  const auto peak = testing::child_peak_growth([&] {
    if (!tiff_decode_chunk(info, 0).empty()) _exit(3);
  });
  ASSERT_TRUE(peak) << "the child failed";
  EXPECT_LT(*peak, uint64_t(64) << 20);
}

TEST(TiffChunkCases, XzStreamAskingForAHugeDictionaryIsRefused) {
  const Bytes pixels = pattern(4096);
  Bytes coded(8192);
  size_t size = 0;
  ASSERT_EQ(lzma_easy_buffer_encode(0, LZMA_CHECK_CRC32, nullptr, pixels.data(), pixels.size(), coded.data(), &size,
                                    coded.size()),
            LZMA_OK);
  coded.resize(size);
  const auto info = page(64, 64, 1, 8, 34925, {coded});
  EXPECT_EQ(joined_bands(info, 0), pixels);
  // The block header's LZMA2 dictionary byte, raised to 3 GiB, and its CRC.
  const size_t header = 12, header_size = (size_t(coded[header]) + 1) * 4;
  size_t at = header + 2;
  const uint8_t flags = coded[header + 1];
  // Flag bits 0x40 and 0x80 announce an optional compressed and uncompressed size. Each is a
  // variable-length number whose bytes have the top bit set except the last, so the inner loop
  // steps over it.
  for (int field = 0; field < 2; ++field)
    if (flags & (0x40 << field))
      while (coded[at++] & 0x80) {
      }
  ASSERT_EQ(coded[at], 0x21);  // LZMA2
  // After the filter id come the property size and the dictionary byte. An odd value n means 3 <<
  // (n / 2 + 11), so 39 gives 3 << 30.
  coded[at + 2] = 39;
  // Without a matching CRC the header would be turned down as corrupt, whatever its dictionary
  // size. The CRC covers the header up to itself and is stored low byte first.
  const uint32_t crc = uint32_t(crc32(0, coded.data() + header, uInt(header_size - 4)));
  for (int b = 0; b < 4; ++b) coded[header + header_size - 4 + size_t(b)] = uint8_t(crc >> (8 * b));
  const auto hostile = page(64, 64, 1, 8, 34925, {coded});
  EXPECT_TRUE(tiff_decode_chunk(hostile, 0).empty());
}

TEST(TiffChunkCases, ChunksLargerThanTheCapYieldNothing) {
  const Bytes data(64, 0);
  // A subsampled YCbCr chunk decodes as one band of its full size: 12 GiB here.
  TiffPageInfo ycbcr = page(65536, 65536, 3, 8, 1, {data});
  ycbcr.photometric = 6;
  ycbcr.subsampling_h = ycbcr.subsampling_v = 2;
  EXPECT_TRUE(tiff_decode_chunk(ycbcr, 0).empty());
  // So would a whole-chunk decode of a fax strip, a JPEG or an SGI Log strip.
  for (const uint64_t compression : {4u, 7u, 34676u, 32809u, 50001u}) {
    const TiffPageInfo info = page(65536, 65536, 3, 8, compression, {data});
    EXPECT_FALSE(tiff_decompress_whole_chunk(info, data, 65536)) << compression;
  }
}

}  // namespace tiff_chunk_cases_test
}  // namespace velk::image
