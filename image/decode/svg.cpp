#include "image/decode/svg.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "image/decode/canvas.h"
#include "image/decode/internal/guarded_decode.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"
#include "kit/core/os_isolated.h"
#include "kit/core/utf.h"
#include "native/system_library.h"

namespace velk::image {
namespace svg_detail {

// librsvg and what of cairo, glib and fontconfig it brings along.
// clang-format off
#define VELK_RSVG_ENTRIES(X)                                                                           \
  X(rsvg_handle_new_from_data) X(rsvg_handle_set_dpi) X(rsvg_handle_get_intrinsic_size_in_pixels)      \
  X(rsvg_handle_get_intrinsic_dimensions) X(rsvg_handle_render_document) X(g_object_unref)             \
  X(g_error_free) X(cairo_image_surface_create_for_data) X(cairo_surface_status) X(cairo_surface_flush) \
  X(cairo_surface_destroy) X(cairo_create) X(cairo_destroy) X(cairo_translate) X(cairo_scale)          \
  X(FcConfigGetCurrent) X(FcConfigAppFontAddFile)
// clang-format on
VELK_SYSTEM_API(RsvgApi, native::SystemLibrary::Rsvg, VELK_RSVG_ENTRIES)

// Bound by parse_document before any handle exists.
const RsvgApi& rsvg() { return *RsvgApi::get(); }

struct HandleDeleter {
  void operator()(RsvgHandle* h) const { rsvg().g_object_unref(h); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleDeleter>;

ImageError svg_error_text(GError* error) {
  ImageError e = codec_error("SVG", error && error->message ? error->message : "unknown error");
  if (error) rsvg().g_error_free(error);
  return e;
}

bool may_contain_text(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) return true;
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // "<text" is ASCII: replacing invalid UTF-8 cannot create or hide it.
  return raw.find("<text") != std::string_view::npos;
}

// The parser with its defaults: 96 DPI and no base file, so a document can
// load no other file and fetch nothing.
Result<Handle, ImageError> parse_document(std::span<const uint8_t> bytes) {
  if (!RsvgApi::get()) return Err(codec_error("SVG", "librsvg could not be loaded"));
  GError* error = nullptr;
  RsvgHandle* h = rsvg().rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (!h) return Err(svg_error_text(error));
  rsvg().rsvg_handle_set_dpi(h, 96.0);
  return Handle(h);
}

struct DocSize {
  double width = 100;
  double height = 100;
};

bool absolute(const RsvgLength& l) { return l.unit != RSVG_UNIT_PERCENT; }

// The document size in CSS pixels: width and height, else from the viewBox,
// else 100 x 100.
DocSize document_size(RsvgHandle* h) {
  DocSize size;
  if (rsvg().rsvg_handle_get_intrinsic_size_in_pixels(h, &size.width, &size.height)) return size;
  gboolean has_w = false, has_h = false, has_box = false;
  RsvgLength w{}, hh{};
  RsvgRectangle box{};
  rsvg().rsvg_handle_get_intrinsic_dimensions(h, &has_w, &w, &has_h, &hh, &has_box, &box);
  if (has_box && box.width > 0 && box.height > 0) {
    size = DocSize{box.width, box.height};
    // One absolute side keeps the viewBox's proportions.
    double px = 0, unused = 0;
    if (has_w && absolute(w) && !(has_h && absolute(hh)) &&
        rsvg().rsvg_handle_get_intrinsic_size_in_pixels(h, &px, &unused)) {
      size = DocSize{px, px * box.height / box.width};
    }
    return size;
  }
  return DocSize{};
}

uint32_t ceil_side(double v) {
  if (!(v >= 1)) return 1;
  if (v >= 4294967295.0) return UINT32_MAX;
  return uint32_t(std::ceil(v));
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Cairo image surfaces have at most this many pixels a side.
constexpr uint32_t kCairoMaxSide = 32767;

// Draws the document into pw x ph pixels with the transform scale(sx, sy)
// followed by a translation by (tx, ty). Cairo's surfaces are at most 32767
// pixels a side: a larger picture is drawn tile by tile into the one buffer.
// ARGB32 is premultiplied B G R A in memory, the library's own order.
Result<void, ImageError> draw_document(RsvgHandle* h, const DocSize& size, std::span<uint8_t> pixels, uint32_t pw,
                                       uint32_t ph, double sx, double sy, double tx, double ty) {
  if (uint64_t(pw) * 4 > uint64_t(INT32_MAX)) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  const int stride = int(pw * 4);
  const RsvgRectangle viewport{0, 0, size.width, size.height};
  for (uint32_t y0 = 0; y0 < ph; y0 += kCairoMaxSide) {
    for (uint32_t x0 = 0; x0 < pw; x0 += kCairoMaxSide) {
      const int tw = int(std::min(kCairoMaxSide, pw - x0)), th = int(std::min(kCairoMaxSide, ph - y0));
      uint8_t* origin = pixels.data() + (size_t(y0) * pw + x0) * 4;
      cairo_surface_t* surface =
          rsvg().cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, tw, th, stride);
      if (rsvg().cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        rsvg().cairo_surface_destroy(surface);
        return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
      }
      cairo_t* cr = rsvg().cairo_create(surface);
      rsvg().cairo_translate(cr, tx - double(x0), ty - double(y0));
      rsvg().cairo_scale(cr, sx, sy);
      GError* error = nullptr;
      const bool ok = rsvg().rsvg_handle_render_document(h, cr, &viewport, &error);
      rsvg().cairo_destroy(cr);
      rsvg().cairo_surface_flush(surface);
      rsvg().cairo_surface_destroy(surface);
      if (!ok) return Err(svg_error_text(error));
    }
  }
  return {};
}

}  // namespace svg_detail

bool svg_font_file_wanted(std::string_view file_name) {
  std::string name;
  for (size_t pos = 0; pos < file_name.size();) append_utf8(name, next_code_point(file_name, pos));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (name.size() <= 3) return false;
  if (!svg_detail::ends_with(name, ".ttf") && !svg_detail::ends_with(name, ".ttc") &&
      !svg_detail::ends_with(name, ".otf"))
    return false;
  return std::any_of(std::begin(kSvgFontFilePrefixes), std::end(kSvgFontFilePrefixes),
                     [&](std::string_view p) { return name.starts_with(p); });
}

const std::vector<std::string>& load_svg_fonts() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> added;
    const char* windir = std::getenv("WINDIR");
    std::string folder = windir && *windir ? windir : "C:\\Windows";
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    folder += "Fonts";
    auto entries = os::list_folder(folder);
    if (!entries) return added;
    // The fonts join fontconfig's own as application fonts: text falls back
    // to the system's fonts where these lack a character.
    if (!svg_detail::RsvgApi::get()) return added;
    FcConfig* config = svg_detail::rsvg().FcConfigGetCurrent();
    for (const std::string& name : *entries) {
      const std::string path = folder + "/" + name;
      if (!svg_font_file_wanted(name) || !os::is_regular_file(path)) continue;
      if (svg_detail::rsvg().FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())))
        added.push_back(path);
    }
    return added;
  }();
  return files;
}

namespace svg_detail {

// librsvg panics, ending the process, on a convolution matrix of order above
// 20: such a document is refused before the library sees it. (The isolated
// decode below is the real guard; this keeps the common case cheap.)
constexpr uint32_t kMaxConvolveOrder = 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Result<void, ImageError> screen_svg(std::span<const uint8_t> bytes) {
  const std::string_view doc(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (size_t at = doc.find("feConvolveMatrix"); at != std::string_view::npos; at = doc.find("feConvolveMatrix", at + 1)) {
    const size_t end = std::min(doc.find('>', at), doc.size());
    const std::string_view tag = doc.substr(at, end - at);
    for (size_t o = tag.find("order"); o != std::string_view::npos; o = tag.find("order", o + 1)) {
      if (o == 0 || !is_space(tag[o - 1])) continue;
      size_t p = o + 5;
      while (p < tag.size() && is_space(tag[p])) ++p;
      if (p >= tag.size() || tag[p] != '=') continue;
      ++p;
      while (p < tag.size() && is_space(tag[p])) ++p;
      if (p >= tag.size() || (tag[p] != '"' && tag[p] != '\'')) continue;
      const char quote = tag[p++];
      const size_t close = std::min(tag.find(quote, p), tag.size());
      // One or two numbers, separated by spaces or a comma.
      std::string list(tag.substr(p, close - p));
      for (char& c : list)
        if (c == ',') c = ' ';
      double value = 0;
      for (const char* q = list.c_str(); *q;) {
        char* next = nullptr;
        const double v = std::strtod(q, &next);
        if (next == q) break;
        value = std::max(value, v);
        q = next;
      }
      if (value > kMaxConvolveOrder) return Err(codec_error("SVG", "a convolution matrix of order above 20"));
    }
  }
  return {};
}

// The jobs run in the isolated child: the document's size, and its drawing
// into the shared memory with the placement the parameters carry.
Result<std::vector<uint8_t>, ImageError> size_job(const os::IsolatedInput& in) {
  auto h = parse_document(in.data);
  if (!h) return Err(std::move(h).error());
  const DocSize size = document_size(h->get());
  std::vector<uint8_t> out(sizeof size);
  std::memcpy(out.data(), &size, sizeof size);
  return out;
}

struct DrawParams {
  uint32_t pw, ph;
  double sx, sy, tx, ty;
};

Result<std::vector<uint8_t>, ImageError> draw_job(const os::IsolatedInput& in) {
  DrawParams p;
  if (in.params.size() != sizeof p) return Err(codec_error("SVG", "bad parameters"));
  std::memcpy(&p, in.params.data(), sizeof p);
  if (in.shared.size() != uint64_t(p.pw) * p.ph * 4) return Err(codec_error("SVG", "bad parameters"));
  auto h = parse_document(in.data);
  if (!h) return Err(std::move(h).error());
  VELK_TRY(draw_document(h->get(), document_size(h->get()), in.shared, p.pw, p.ph, p.sx, p.sy, p.tx, p.ty));
  return std::vector<uint8_t>{};
}

// The document's size, parsed in an isolated decode.
Result<DocSize, ImageError> guarded_document_size(std::span<const uint8_t> bytes) {
  VELK_TRY(screen_svg(bytes));
  auto answer = run_guarded_decode("SVG", kSvgSizeJob, {}, bytes);
  if (!answer) return Err(std::move(answer).error());
  if (answer->size() != sizeof(DocSize)) return Err(codec_error("SVG", "the decoder crashed (bad answer)"));
  DocSize size;
  std::memcpy(&size, answer->data(), sizeof size);
  return size;
}

// Draws the document into `pixels` in an isolated decode: shared memory the
// child fills, copied out once it succeeded.
Result<void, ImageError> guarded_draw(std::span<const uint8_t> bytes, std::span<uint8_t> pixels, uint32_t pw,
                                      uint32_t ph, double sx, double sy, double tx, double ty) {
  auto shared = os::SharedMemory::create(pixels.size());
  if (!shared) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  const DrawParams params{pw, ph, sx, sy, tx, ty};
  auto answer = run_guarded_decode("SVG", kSvgDrawJob, {reinterpret_cast<const uint8_t*>(&params), sizeof params},
                                   bytes, &*shared);
  if (!answer) return Err(std::move(answer).error());
  const std::span<uint8_t> out = shared->bytes();
  std::copy(out.begin(), out.end(), pixels.begin());
  return {};
}

}  // namespace svg_detail

const os::IsolatedJob kSvgSizeJob{"svg-size", guarded_job<svg_detail::size_job>};
const os::IsolatedJob kSvgDrawJob{"svg-draw", guarded_job<svg_detail::draw_job>};

Result<StoredSize, ImageError> probe_svg(std::span<const uint8_t> bytes, uint64_t) {
  auto size = svg_detail::guarded_document_size(bytes);
  if (!size) return Err(std::move(size).error());
  return StoredSize{svg_detail::ceil_side(size->width), svg_detail::ceil_side(size->height)};
}

Result<DecodedImage, ImageError> decode_svg(std::span<const uint8_t> bytes, const DecodeCall& call) {
  if (svg_detail::may_contain_text(bytes)) load_svg_fonts();
  auto measured = svg_detail::guarded_document_size(bytes);
  if (!measured) return Err(std::move(measured).error());
  const svg_detail::DocSize size = *measured;
  const double w = size.width, hgt = size.height;

  double fit = 1;
  if (call.target.fit) {
    const double qx = double(call.target.width) / w, qy = double(call.target.height) / hgt;
    fit = std::isnan(qy) ? qx : std::max(qx, qy);
  }
  const double limit = in_memory_scale(w, hgt);
  const double scale = std::isnan(limit) ? fit : std::min(fit, limit);
  const uint32_t pw = svg_detail::ceil_side(w * scale), ph = svg_detail::ceil_side(hgt * scale);
  if (pw == 0 || ph == 0 || pw > 0x1FFFFFFF) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  const uint64_t byte_count = uint64_t(pw) * ph * 4;
  if (byte_count > (uint64_t(1) << 32)) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));

  DecodedImage image;
  image.pixels = zeroed_byte_buffer(size_t(byte_count));
  if (uint64_t(pw) * 4 > uint64_t(INT32_MAX)) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  VELK_TRY(svg_detail::guarded_draw(bytes, image.pixels, pw, ph, scale, scale, 0, 0));
  image.full_width = svg_detail::ceil_side(w);
  image.full_height = svg_detail::ceil_side(hgt);
  image.stored_width = pw;
  image.stored_height = ph;
  image.opaque = detail::all_opaque(image.pixels);
  return image;
}

Result<DecodedImage, ImageError> render_svg_region(std::span<const uint8_t> bytes, const SvgRegion& region) {
  if (svg_detail::may_contain_text(bytes)) load_svg_fonts();
  auto measured = svg_detail::guarded_document_size(bytes);
  if (!measured) return Err(std::move(measured).error());
  const svg_detail::DocSize size = *measured;
  if (!(size.width > 0 && size.height > 0)) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  const uint32_t rw = std::max(region.width, 1u), rh = std::max(region.height, 1u);
  // The region's pixels are held in memory like any decoded picture.
  if (!check_image_size(rw, rh)) return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  DecodedImage image;
  try {
    image.pixels = zeroed_byte_buffer(size_t(rw) * rh * 4);
  } catch (const std::bad_alloc&) {
    return Err(image_error(ImageMsg::DecodeSvgInvalidSize));
  }
  const double sx = double(region.target_width) / size.width, sy = double(region.target_height) / size.height;
  VELK_TRY(svg_detail::guarded_draw(bytes, image.pixels, rw, rh, sx, sy, -double(region.x), -double(region.y)));
  image.full_width = svg_detail::ceil_side(size.width);
  image.full_height = svg_detail::ceil_side(size.height);
  image.stored_width = rw;
  image.stored_height = rh;
  image.opaque = detail::all_opaque(image.pixels);
  return image;
}

constinit const FormatRow kSvgRow{.format = ImageFormat::Svg,
                                  .probe = probe_svg,
                                  .decode = decode_svg,
                                  .region = RegionRoute::Svg};

}  // namespace velk::image
