// TIFF samples to canvas pixels: a decoded band of a strip or tile lands in
// a window of the page, straight for the common 8-bit layouts and through an
// intermediate of floats for every other bit depth, sample format and colour
// interpretation. The canvas is B G R A, premultiplied; the optional half
// plane R G B A halves, linear.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "image/cicp_cmyk.h"
#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_page_info.h"

namespace velk::image {

// The window of a page that bands land in; its pixel (x, y) of the page sits
// at (y - window_y) x window_width + (x - window_x). The caller zeroes the
// canvas first and owns it.
struct TiffTarget {
  std::span<uint8_t> canvas;         // window_width x window_height x 4
  std::span<uint16_t> half_plane;    // empty, or window_width x window_height x 4
  CmykTransformRef cmyk_transform;
  uint64_t window_x = 0, window_y = 0;
  uint64_t window_width = 0, window_height = 0;
  // Polled between chunks and bands; once set, nothing more is decoded.
  const std::atomic<bool>* cancel = nullptr;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Float samples of a rectangle of the page, normalised: integers to 0..1,
// floats as stored. Only pixels marked written are converted.
struct TiffSamples {
  std::vector<float> values;     // samples per pixel, rows of width
  std::vector<uint8_t> written;  // one per pixel
  uint64_t x = 0, y = 0;
  uint64_t width = 0, rows = 0;
  uint64_t samples = 0;
};

// Zero-filled; empty (no pixels) when the size cannot be had.
TiffSamples new_tiff_samples(uint64_t x, uint64_t y, uint64_t width, uint64_t rows, uint64_t samples);

// Stores the band's samples that fall inside the intermediate (planar data
// into sample `plane`); `bits` is the decoded bits per sample. False only for
// subsampled YCbCr data of other than 8 bits.
bool unpack_tiff_band(const TiffPageInfo& info, const TiffBand& band, TiffSamples& samples, uint64_t plane,
                      uint64_t bits);

// Writes every written pixel inside the target's window.
void convert_tiff_samples(const TiffPageInfo& info, const TiffSamples& samples, uint64_t photometric, uint64_t bits,
                          TiffTarget& target);

// True when the band has rows inside the window and was converted.
bool place_tiff_band(const TiffPageInfo& info, TiffTarget& target, const TiffBand& band);

}  // namespace velk::image
