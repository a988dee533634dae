#include "image/decode/internal/turbojpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

// libjpeg's headers need FILE and size_t declared before them.
#include <jpeglib.h>

#include "image/decode/internal/cancel_poll.h"

namespace velk::image::tj {
namespace {

// MCU sizes of the subsampling levels 0 to 6, in pixels.
constexpr int kMcuWidth[7] = {8, 16, 16, 8, 8, 32, 8};
constexpr int kMcuHeight[7] = {8, 8, 16, 8, 16, 8, 32};

// The factors a whole-picture decode may take, largest first: of those whose
// scaled size is the one asked, the largest is used, as TurboJPEG does.
constexpr ScalingFactor kFactors[] = {{2, 1}, {15, 8}, {7, 4}, {13, 8}, {3, 2}, {11, 8}, {5, 4}, {9, 8},
                                      {1, 1}, {7, 8},  {3, 4}, {5, 8},  {1, 2}, {3, 8},  {1, 4}, {1, 8}};

// Rows handed to one read call: more than one iMCU row of any scale.
constexpr JDIMENSION kBandRows = 64;

// libjpeg reports failures by calling error_exit; it jumps back here with the
// text. Warnings (corrupt or short data) stop the decode as failures too. The
// progress hook polls `poll` and jumps back with `cancelled` set.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
  const CancelPoll* poll;
  bool cancelled;
};

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->text);
  std::longjmp(err->jump, 1);
}

void on_emit_message(j_common_ptr cinfo, int level) {
  if (level < 0) on_error_exit(cinfo);
}

// Called for every row band put out and every iMCU row a multi-scan file
// takes in, so a cancel also stops a progressive file's scans.
void on_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (d->input_scan_number > kMaxProgressiveScans) {
    std::snprintf(err->text, sizeof err->text, "Progressive JPEG image has more than %d scans",
                  kMaxProgressiveScans);
    std::longjmp(err->jump, 1);
  }
  if (err->poll && err->poll->stop(d->output_scanline)) {
    std::snprintf(err->text, sizeof err->text, "The decode was cancelled");
    err->cancelled = true;
    std::longjmp(err->jump, 1);
  }
}

// One libjpeg decompressor with our error and progress hooks; destroyed on
// every path. Plain data only: it lives across setjmp.
struct LibjpegDecoder {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  volatile bool created = false;

  void create(const CancelPoll* poll = nullptr) {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error_exit;
    err.pub.emit_message = on_emit_message;
    err.text[0] = 0;
    err.poll = poll;
    err.cancelled = false;
    jpeg_create_decompress(&cinfo);
    created = true;
    progress.progress_monitor = on_progress;
    cinfo.progress = &progress;
  }
  void destroy() {
    if (created) jpeg_destroy_decompress(&cinfo);
    created = false;
  }
};

// Ends the decode with TEXT: back to the caller's setjmp.
[[noreturn]] void fail_decode(LibjpegDecoder& dec, const char* text) {
  std::snprintf(dec.err.text, sizeof dec.err.text, "%s", text);
  std::longjmp(dec.err.jump, 1);
}

// Reads the header and starts the decode at SCALE into SPACE, failing when
// the scaled size is not the one the header promised. Called inside the
// caller's setjmp scope.
void start_scaled(LibjpegDecoder& dec, std::span<const uint8_t> jpeg, J_COLOR_SPACE space, ScalingFactor scale,
                  uint32_t want_width, uint32_t want_height) {
  jpeg_decompress_struct& d = dec.cinfo;
  jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = space;
  d.scale_num = unsigned(scale.num);
  d.scale_denom = unsigned(scale.denom);
  jpeg_start_decompress(&d);
  if (d.output_width != want_width || d.output_height != want_height)
    fail_decode(dec, "Scaled size differs from the header's");
}

int colorspace_of(J_COLOR_SPACE cs) {
  switch (cs) {
    case JCS_GRAYSCALE: return kCsGray;
    case JCS_RGB: return kCsRgb;
    case JCS_YCbCr: return kCsYCbCr;
    case JCS_CMYK: return kCsCmyk;
    case JCS_YCCK: return kCsYcck;
    default: return -1;
  }
}

// The subsampling level of the components' sampling factors, as TurboJPEG 3
// names it, including the forms it accepts for 4:4:4, 4:2:2 and 4:4:0 written
// with unusual factors.
int subsampling_of(const jpeg_decompress_struct& d) {
  const int n = d.num_components;
  if (n == 1 && d.jpeg_color_space == JCS_GRAYSCALE) return kSampGray;
  const bool inked = (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK) && n == 4;
  if (n != 3 && !inked) return kSampUnknown;
  const jpeg_component_info* c = d.comp_info;
  const auto others_are = [&](int h, int v, int kh, int kv) {
    for (int k = 1; k < n; ++k) {
      const bool k_plane = inked && k == 3;
      if (c[k].h_samp_factor != (k_plane ? kh : h) || c[k].v_samp_factor != (k_plane ? kv : v)) return false;
    }
    return true;
  };
  for (int i = 0; i < 7; ++i) {
    if (i == kSampGray) continue;
    const int mw = kMcuWidth[i] / 8, mh = kMcuHeight[i] / 8;
    if (c[0].h_samp_factor == mw && c[0].v_samp_factor == mh && others_are(1, 1, mw, mh)) return i;
    if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && (i == kSamp422 || i == kSamp440) &&
        others_are(mh, mw, 2, 2))
      return i;
    if (i == kSamp444 && c[0].h_samp_factor * c[0].v_samp_factor <= 3 &&
        others_are(c[0].h_samp_factor, c[0].v_samp_factor, c[0].h_samp_factor, c[0].v_samp_factor))
      return i;
  }
  return kSampUnknown;
}

J_COLOR_SPACE libjpeg_space(PixelFormat pf) {
  switch (pf) {
    case PixelFormat::Rgb: return JCS_EXT_RGB;
    case PixelFormat::Bgra: return JCS_EXT_BGRA;
    case PixelFormat::Gray: return JCS_GRAYSCALE;
    case PixelFormat::Cmyk: return JCS_CMYK;
  }
  return JCS_EXT_BGRA;
}

struct HeaderValues {
  uint32_t width, height;
  int subsamp, colorspace;
  bool progressive, arithmetic;
};

// Reads the header with libjpeg; false with the library's text on failure.
bool read_header(std::span<const uint8_t> jpeg, HeaderValues& out, std::string& error) {
  LibjpegDecoder dec;
  if (setjmp(dec.err.jump)) {
    error = dec.err.text;
    dec.destroy();
    return false;
  }
  dec.create();
  jpeg_mem_src(&dec.cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&dec.cinfo, TRUE);
  out.width = dec.cinfo.image_width;
  out.height = dec.cinfo.image_height;
  out.subsamp = subsampling_of(dec.cinfo);
  out.colorspace = colorspace_of(dec.cinfo.jpeg_color_space);
  out.progressive = dec.cinfo.progressive_mode;
  out.arithmetic = dec.cinfo.arith_code;
  dec.destroy();
  return true;
}

// The rows of a cropped decode. Plain data: it lives across setjmp.
struct CropJob {
  std::span<const uint8_t> jpeg;
  uint8_t* dst;
  size_t pitch;
  uint8_t* scratch;  // one decoded row of the adjusted width
  size_t scratch_size;
  J_COLOR_SPACE space;
  size_t pixel;
  ScalingFactor scale;
  CroppingRegion crop;
  uint32_t want_width, want_height;  // the scaled picture
};

bool run_cropped(const CropJob& job, std::string& error) {
  LibjpegDecoder dec;
  if (setjmp(dec.err.jump)) {
    error = dec.err.text;
    dec.destroy();
    return false;
  }
  dec.create();
  jpeg_decompress_struct& d = dec.cinfo;
  start_scaled(dec, job.jpeg, job.space, job.scale, job.want_width, job.want_height);
  // One column more on each side than asked: libjpeg upsamples chroma at the
  // edges of a cropped span as at the picture's edges, so the neighbours
  // make the region's own edge columns match the whole picture's.
  const JDIMENSION want_end = job.crop.x + job.crop.w;
  JDIMENSION x = job.crop.x > 0 ? job.crop.x - 1 : 0;
  JDIMENSION w = std::min<JDIMENSION>(want_end + 2, d.output_width) - x;
  if (x != 0 || w != d.output_width) jpeg_crop_scanline(&d, &x, &w);
  const size_t cut = size_t(job.crop.x - x);  // columns decoded left of the region
  if (size_t(w) * job.pixel > job.scratch_size || x > job.crop.x || x + w < want_end) {
    fail_decode(dec, "Cropping region could not be aligned");
  }
  if (job.crop.y > 0 && jpeg_skip_scanlines(&d, job.crop.y) != job.crop.y) {
    fail_decode(dec, "Could not skip to the cropping region");
  }
  for (uint32_t row = 0; row < job.crop.h; ++row) {
    uint8_t* out = job.dst + size_t(row) * job.pitch;
    JSAMPROW line = cut == 0 && w == job.crop.w ? out : job.scratch;
    if (jpeg_read_scanlines(&d, &line, 1) != 1) {
      fail_decode(dec, "Image data ended early");
    }
    if (line != out) std::copy_n(job.scratch + cut * job.pixel, size_t(job.crop.w) * job.pixel, out);
  }
  jpeg_abort_decompress(&d);
  dec.destroy();
  return true;
}

// The rows of a whole-picture decode. Plain data: it lives across setjmp.
struct WholeJob {
  std::span<const uint8_t> jpeg;
  uint8_t* dst;
  size_t pitch;
  J_COLOR_SPACE space;
  ScalingFactor scale;
  uint32_t want_width, want_height;  // the scaled picture
  const CancelPoll* poll;
};

// The picture in bands of rows, the progress hook polling between them, and
// the rest of the data read to its end (warnings there fail the decode too).
bool run_whole(const WholeJob& job, std::string& error, bool& cancelled, uint32_t& rows_done) {
  LibjpegDecoder dec;
  if (setjmp(dec.err.jump)) {
    error = dec.err.text;
    cancelled = dec.err.cancelled;
    rows_done = dec.cinfo.output_scanline;
    if (job.poll) job.poll->finished(dec.cinfo.output_scanline);
    dec.destroy();
    return false;
  }
  dec.create(job.poll);
  jpeg_decompress_struct& d = dec.cinfo;
  start_scaled(dec, job.jpeg, job.space, job.scale, job.want_width, job.want_height);
  JSAMPROW rows[kBandRows];
  while (d.output_scanline < d.output_height) {
    const JDIMENSION first = d.output_scanline, n = std::min(kBandRows, d.output_height - first);
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = job.dst + size_t(first + i) * job.pitch;
    jpeg_read_scanlines(&d, rows, n);
  }
  jpeg_finish_decompress(&d);
  if (job.poll) job.poll->finished(d.output_height);
  dec.destroy();
  return true;
}

}  // namespace

int imcu_width(int subsamp) { return subsamp >= 0 && subsamp < 7 ? kMcuWidth[subsamp] : 8; }

std::unique_ptr<Decompressor> Decompressor::init() { return std::unique_ptr<Decompressor>(new Decompressor); }

Decompressor::~Decompressor() = default;

bool Decompressor::fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool Decompressor::decompress_header(std::span<const uint8_t> jpeg) {
  have_header_ = false;
  scale_ = {};
  crop_ = {};
  HeaderValues h{};
  std::string error;
  if (!read_header(jpeg, h, error)) return fail(std::move(error));
  width_ = h.width;
  height_ = h.height;
  subsamp_ = h.subsamp;
  colorspace_ = h.colorspace;
  // This libjpeg refuses lossless (SOF3) files while reading the header.
  lossless_ = false;
  progressive_ = h.progressive;
  arithmetic_ = h.arithmetic;
  have_header_ = true;
  return true;
}

int Decompressor::get(Param param) const {
  if (!have_header_) return -1;
  switch (param) {
    case Param::JpegWidth: return int(width_);
    case Param::JpegHeight: return int(height_);
    case Param::Subsamp: return subsamp_;
    case Param::Colorspace: return colorspace_;
    case Param::Lossless: return lossless_;
    case Param::Progressive: return progressive_;
    case Param::Arithmetic: return arithmetic_;
  }
  return -1;
}

bool Decompressor::set_scaling_factor(ScalingFactor sf) {
  // The factors libjpeg's scaled IDCT offers: n/8 for n = 1 to 16.
  if (sf.num < 1 || sf.denom < 1 || sf.denom > 8 || 8 % sf.denom != 0 || sf.num * (8 / sf.denom) > 16)
    return fail("Unsupported scaling factor");
  scale_ = sf;
  crop_ = {};
  return true;
}

bool Decompressor::set_cropping_region(CroppingRegion region) {
  if (!have_header_) return fail("Cropping region set before a header was read");
  const uint32_t sw = scaled(width_, scale_), sh = scaled(height_, scale_);
  if (region.w == 0 || region.h == 0) {
    crop_ = {};
    return true;
  }
  if (region.x >= sw || region.y >= sh || region.w > sw - region.x || region.h > sh - region.y)
    return fail("Cropping region exceeds the scaled image dimensions");
  crop_ = region;
  return true;
}

bool Decompressor::decompress8(std::span<const uint8_t> jpeg, std::span<uint8_t> dst, size_t pitch, PixelFormat pf,
                               const CancelPoll* poll) {
  cancelled_ = false;
  rows_done_ = 0;
  if (!have_header_) return fail("Decompression before a header was read");
  const uint32_t sw = scaled(width_, scale_), sh = scaled(height_, scale_);
  const bool cropped = crop_.w != 0;
  const uint32_t w = cropped ? crop_.w : sw, h = cropped ? crop_.h : sh;
  const size_t row = size_t(w) * pixel_size(pf);
  if (w == 0 || h == 0 || pitch < row || (h > 1 && pitch > (SIZE_MAX - row) / (h - 1)) ||
      dst.size() < pitch * (h - 1) + row)
    return fail("Destination buffer is too small");
  if (cropped) return decompress_cropped(jpeg, dst, pitch, pf);
  if (sw > 65535 || sh > 65535 || pitch > size_t(INT32_MAX)) return fail("Scaled image is too large");
  // A picture under 8 pixels a side has the same scaled size at several
  // factors: the largest of them is decoded.
  ScalingFactor factor = scale_;
  for (const ScalingFactor f : kFactors)
    if (scaled(width_, f) <= sw && scaled(height_, f) <= sh) {
      factor = f;
      break;
    }
  const WholeJob job{jpeg, dst.data(), pitch, libjpeg_space(pf), factor, sw, sh, poll};
  std::string error;
  bool cancelled = false;
  uint32_t rows_done = 0;
  if (!run_whole(job, error, cancelled, rows_done)) {
    cancelled_ = cancelled;
    rows_done_ = rows_done;
    return fail(std::move(error));
  }
  return true;
}

bool Decompressor::decompress_cropped(std::span<const uint8_t> jpeg, std::span<uint8_t> dst, size_t pitch,
                                      PixelFormat pf) {
  // A left edge moved back to the iMCU grid adds at most one iMCU of the
  // widest subsampling (32 pixels at 1/1, scaled up to 2x), and the edge
  // columns three more.
  const size_t px = pixel_size(pf);
  std::vector<uint8_t> scratch((size_t(crop_.w) + 128) * px);
  const CropJob job{jpeg,  dst.data(), pitch, scratch.data(), scratch.size(), libjpeg_space(pf), px, scale_, crop_,
                    scaled(width_, scale_), scaled(height_, scale_)};
  std::string error;
  if (!run_cropped(job, error)) return fail(std::move(error));
  return true;
}

}  // namespace velk::image::tj
