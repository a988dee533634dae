// BPG pictures: the HEVC data split into the colour picture and the fourth
// plane, handed to an HEVC back end, checked against the header and turned
// into 8-bit B G R A pixels by the format's own filters and formulas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/decode/bpg_header.h"
#include "image/decode/bpg_hevc.h"
#include "image/decode/mf_picture.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// One plane of a decoded picture, wherever the back end left it. Sample x of
// row y is at offset + y * stride + x * step.
struct SamplePlane {
  uint32_t kind = 0;   // 0 byte; 1 u16le >> shift; 2 (u32le >> shift) & 0x3FF
  uint32_t shift = 0;
  std::span<const uint8_t> data;
  size_t stride = 0;
  size_t offset = 0;
  size_t step = 1;
};

// Luma (or G), then Cb (B, Cg), then Cr (R, Co). A fourth plane uses plane 0.
struct BpgPlanes {
  std::array<SamplePlane, 3> planes;
};

// What an HEVC back end made of one stream.
struct BpgDecodedPicture {
  std::string format;  // the back end's name of the layout, for messages
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t chroma_format = 0;  // as decoded: 0 grey, 1 4:2:0, 2 4:2:2, 3 4:4:4
  uint32_t bit_depth = 0;
  BpgPlanes planes;
  std::shared_ptr<const void> storage;  // keeps the planes' bytes alive
};

// An HEVC back end: decodes each stream (the fourth plane first, then the
// colour picture) and returns the pictures in the same order. It is
// installed once by whoever binds a video decoder; while none is,
// decode_bpg answers decode-bpg-install-hevc.
using BpgPictureDecoder = Result<std::vector<BpgDecodedPicture>, ImageError> (*)(
    const BpgHeader& header, std::span<const BpgHevcStream> streams);
void set_bpg_picture_decoder(BpgPictureDecoder decoder);
BpgPictureDecoder bpg_picture_decoder();

struct BpgNalUnits {
  std::vector<std::vector<uint8_t>> colour;
  std::vector<std::vector<uint8_t>> fourth;  // layer rewritten to 0
};
// The NAL units of the first picture: the first at byte 0, the others behind
// start codes; layer-1 units are the fourth plane's when there is one.
Result<BpgNalUnits, ImageError> split_bpg_nal_units(std::span<const uint8_t> data, bool has_fourth_plane);

// The colour description of the colour picture's SPS.
BpgVuiColour bpg_vui_colour(const BpgHeader& header);

// The layout check of a decoded picture: its size covers the header's, its
// depth and chroma layout are the header's (grey for expect_grey), and every
// sample the conversion reads lies inside its plane.
Result<void, ImageError> check_bpg_picture(const BpgHeader& header, const BpgDecodedPicture& picture,
                                           bool expect_grey);

// A decoded FFmpeg frame as the FFmpeg route describes it.
struct BpgFfmpegFrame {
  std::string_view pixel_format;
  uint32_t width = 0;
  uint32_t height = 0;
  struct Plane {
    const uint8_t* data = nullptr;
    int linesize = 0;
  };
  std::array<Plane, 3> planes;
};
Result<BpgDecodedPicture, ImageError> bpg_planes_from_ffmpeg(const BpgHeader& header, const BpgFfmpegFrame& frame,
                                                             bool expect_grey);

// A picture from the system decoder: its one buffer as planes, borrowed.
// The layout's name is the $format of a refusal.
std::string_view bpg_mf_layout_name(MfPixelLayout layout);
Result<BpgDecodedPicture, ImageError> bpg_planes_from_mf(const BpgHeader& header, const MfPicture& picture,
                                                         bool expect_grey);

// Count samples of row y as integers.
void read_plane_row(const SamplePlane& plane, size_t y, int32_t* out, size_t count);

// n = ceil(w / 2) chroma samples to w; scratch holds at least n + 7 values.
void upsample_chroma_row(const int32_t* source, int32_t* out, size_t w, bool centred, int32_t max,
                         uint32_t even_shift, uint32_t filter_shift, int32_t* scratch);

// Rows [first, first + count) of each band for a picture of `height` rows on
// `processors` threads: at least 16 rows a band.
struct BpgBand {
  uint32_t first = 0;
  uint32_t count = 0;
};
std::vector<BpgBand> bpg_bands(uint32_t height, uint32_t processors);

// The header's width x height x 4 bytes, B G R A, premultiplied. The planes
// must have passed check_bpg_picture.
PixelBytes convert_bpg_picture(const BpgHeader& header, const BpgPlanes& colour, const BpgPlanes* fourth);

Result<DecodedImage, ImageError> decode_bpg(std::span<const uint8_t> bytes);

}  // namespace velk::image
