// Photoshop documents built byte by byte for the PSD tests and fuzz seeds:
// header, colour-mode data, resources, layer records with their tagged
// blocks and channel data, and the merged image.
#pragma once

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::image::psd_test {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes& b, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void put(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }
inline void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes zlib_bytes(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6);
  out.resize(size);
  return out;
}

// One image resource block with a one-character name.
inline Bytes resource(uint16_t id, const Bytes& data) {
  Bytes b;
  put(b, "8BIM");
  put(b, id, 2);
  put(b, Bytes{1, 'n'});  // 1 + 1 bytes: even, no pad
  put(b, data.size(), 4);
  put(b, data);
  if (data.size() & 1) b.push_back(0);
  return b;
}

// Resource 1057 saying whether the image data holds a real composite.
inline Bytes version_info(bool real_composite) {
  return resource(1057, Bytes{0, 0, 0, 1, uint8_t(real_composite ? 1 : 0), 0, 0, 0});
}

// A tagged block; keys of 8-byte lengths in PSB get them.
inline Bytes tagged_block(std::string_view key, const Bytes& data, bool psb = false, bool pad_to_4 = false) {
  static const std::vector<std::string_view> kLong = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                                      "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
  Bytes b;
  put(b, "8BIM");
  put(b, key);
  bool wide = false;
  for (auto k : kLong) wide = wide || (psb && k == key);
  put(b, data.size(), wide ? 8 : 4);
  put(b, data);
  if (data.size() & 1) b.push_back(0);
  while (pad_to_4 && b.size() % 4) b.push_back(0);
  return b;
}

// A section divider block: type and, optionally, a blend key.
inline Bytes divider(uint32_t type, std::string_view key = {}) {
  Bytes d;
  put(d, type, 4);
  if (!key.empty()) {
    put(d, "8BIM");
    put(d, key);
  }
  return tagged_block("lsct", d);
}

struct PsdLayer {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  // Channel id and its raw plane bytes, or whole channel data when `coded`.
  std::vector<std::pair<int16_t, Bytes>> channels;
  bool coded = false;
  std::string key = "norm";
  uint8_t opacity = 255;
  uint8_t clipping = 0;
  uint8_t flags = 0;  // bit 1: hidden
  Bytes mask;         // the layer mask data
  std::string name = "L";
  std::vector<Bytes> blocks;
};

// A 20-byte layer mask: rect, default colour, flags (bit 1 disables it).
inline Bytes mask_data(int32_t top, int32_t left, int32_t bottom, int32_t right, uint8_t default_color,
                       uint8_t flags = 0) {
  Bytes m;
  for (int32_t v : {top, left, bottom, right}) put(m, uint32_t(v), 4);
  m.push_back(default_color);
  m.push_back(flags);
  put(m, 0, 2);
  return m;
}

// Layer count, records and channel data; the count is negated when asked.
inline Bytes layer_info(const std::vector<PsdLayer>& layers, bool psb = false, bool negative = false) {
  Bytes b;
  const int16_t count = int16_t(layers.size());
  put(b, uint16_t(negative ? -count : count), 2);
  for (const auto& l : layers) {
    for (int32_t v : {l.top, l.left, l.bottom, l.right}) put(b, uint32_t(v), 4);
    put(b, l.channels.size(), 2);
    for (const auto& [id, data] : l.channels) {
      put(b, uint16_t(id), 2);
      put(b, data.size() + (l.coded ? 0 : 2), psb ? 8 : 4);
    }
    put(b, "8BIM");
    put(b, l.key);
    b.push_back(l.opacity);
    b.push_back(l.clipping);
    b.push_back(l.flags);
    b.push_back(0);
    Bytes extra;
    put(extra, l.mask.size(), 4);
    put(extra, l.mask);
    put(extra, 0, 4);  // blending ranges
    const size_t name_at = extra.size();
    extra.push_back(uint8_t(l.name.size()));
    put(extra, l.name);
    while ((extra.size() - name_at) % 4) extra.push_back(0);
    for (const auto& block : l.blocks) put(extra, block);
    put(b, extra.size(), 4);
    put(b, extra);
  }
  for (const auto& l : layers)
    for (const auto& [id, data] : l.channels) {
      if (!l.coded) put(b, 0, 2);
      put(b, data);
    }
  return b;
}

// The layer and mask section around a layer information (empty: none),
// with the section's own tagged blocks after an empty global mask.
inline Bytes layer_section(const Bytes& info, bool psb = false, const std::vector<Bytes>& blocks = {}) {
  Bytes body;
  put(body, info.size(), psb ? 8 : 4);
  put(body, info);
  put(body, 0, 4);  // global layer mask information
  for (const auto& block : blocks) put(body, block);
  Bytes b;
  put(b, body.size(), psb ? 8 : 4);
  put(b, body);
  return b;
}

struct PsdDoc {
  uint16_t channels = 3;
  uint32_t width = 1, height = 1;
  uint16_t depth = 8;
  uint16_t mode = 3;
  bool psb = false;
  Bytes color_data;
  Bytes resources;  // resource blocks
  Bytes layers;     // the whole layer and mask section; empty: a zero length
  Bytes image;      // compression word and data
};

inline Bytes psd_file(const PsdDoc& d) {
  Bytes b;
  put(b, "8BPS");
  put(b, d.psb ? 2 : 1, 2);
  put(b, 0, 6);
  put(b, d.channels, 2);
  put(b, d.height, 4);
  put(b, d.width, 4);
  put(b, d.depth, 2);
  put(b, d.mode, 2);
  put(b, d.color_data.size(), 4);
  put(b, d.color_data);
  put(b, d.resources.size(), 4);
  put(b, d.resources);
  if (d.layers.empty()) put(b, 0, d.psb ? 8 : 4);
  else put(b, d.layers);
  put(b, d.image);
  return b;
}

// Raw image data: compression 0 and the planes.
inline Bytes raw_image(const Bytes& planes) {
  Bytes b;
  put(b, 0, 2);
  put(b, planes);
  return b;
}

// A file with the resource blocks `more` added to its resources section.
inline Bytes with_resources(const Bytes& file, const Bytes& more) {
  auto u32 = [&](size_t at) {
    return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
  };
  const size_t colour = u32(26);
  const size_t at = 30 + colour;
  const size_t length = u32(at);
  Bytes b(file.begin(), file.begin() + long(at));
  put(b, length + more.size(), 4);
  b.insert(b.end(), file.begin() + long(at + 4), file.begin() + long(at + 4 + length));
  put(b, more);
  b.insert(b.end(), file.begin() + long(at + 4 + length), file.end());
  return b;
}

// The offset of the layer and mask section of a file.
inline size_t layer_section_of(const Bytes& f) {
  const auto u32 = [&](size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
  };
  size_t at = 26;
  at += 4 + u32(at);
  at += 4 + u32(at);
  return at;
}

// Descriptor pieces: a Unicode string, an id, an item, a whole descriptor.
inline Bytes unicode(std::u16string_view text) {
  Bytes b;
  put(b, text.size(), 4);
  for (char16_t c : text) put(b, c, 2);
  return b;
}
inline Bytes descriptor_id(std::string_view key) {
  Bytes b;
  put(b, key.size() == 4 ? 0 : key.size(), 4);
  put(b, key);
  return b;
}
inline Bytes item(std::string_view key, std::string_view type, const Bytes& value) {
  Bytes b = descriptor_id(key);
  put(b, type);
  put(b, value);
  return b;
}
inline Bytes descriptor(std::string_view class_id, const std::vector<Bytes>& items) {
  Bytes b = unicode(u"");
  put(b, descriptor_id(class_id));
  put(b, items.size(), 4);
  for (const auto& i : items) put(b, i);
  return b;
}
inline Bytes bool_item(std::string_view key, bool on) { return item(key, "bool", Bytes{uint8_t(on)}); }

// A layer-effects block: the master switch and one effect in a list.
inline Bytes lfx2_block(bool master, bool enabled) {
  Bytes list;
  put(list, 1, 4);
  put(list, "Objc");
  put(list, descriptor("DrSh", {bool_item("enab", enabled)}));
  Bytes b;
  put(b, 0, 4);
  put(b, 16, 4);
  put(b, descriptor("null", {bool_item("masterFXSwitch", master), item("dropShadowMulti", "VlLs", list)}));
  return b;
}


// --- layer documents --------------------------------------------------------

// A w x h RGB document whose image data is opaque grey and whose resource
// 1057 says it holds no composite, over the given layers.
inline PsdDoc layered_doc(const std::vector<PsdLayer>& layers, uint32_t w = 2, uint32_t h = 1) {
  PsdDoc d;
  d.width = w, d.height = h;
  d.resources = version_info(false);
  d.layers = layer_section(layer_info(layers));
  d.image = raw_image(Bytes(size_t(3) * w * h, 128));
  return d;
}

// A solid layer over `rect` of colour (r, g, b) and alpha a.
inline PsdLayer solid(int32_t left, int32_t right, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255, int32_t top = 0,
               int32_t bottom = 1) {
  PsdLayer l;
  l.top = top, l.left = left, l.bottom = bottom, l.right = right;
  const size_t n = size_t(right - left) * size_t(bottom - top);
  l.channels = {{0, Bytes(n, r)}, {1, Bytes(n, g)}, {2, Bytes(n, b)}, {-1, Bytes(n, a)}};
  return l;
}

inline PsdLayer group_end() {
  PsdLayer l;
  l.name = "</Layer group>";
  l.blocks = {divider(3)};
  return l;
}
inline PsdLayer group_start(std::string_view key = "norm", uint8_t flags = 0, uint8_t fill = 255) {
  PsdLayer l;
  l.flags = flags;
  l.blocks = {divider(1, key)};
  if (fill != 255) l.blocks.push_back(tagged_block("iOpa", Bytes{fill, 0, 0, 0}));
  return l;
}

// --- fills, adjustments and vector masks -------------------------------------

inline Bytes be_double(double v) {
  Bytes b;
  uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  __builtin_memcpy(&bits, &v, sizeof v);
  put(b, bits, 8);
  return b;
}
inline Bytes double_item(std::string_view key, double v) { return item(key, "doub", be_double(v)); }
inline Bytes long_item(std::string_view key, int32_t v) {
  Bytes value;
  put(value, uint32_t(v), 4);
  return item(key, "long", value);
}
inline Bytes unit_item(std::string_view key, std::string_view unit, double v) {
  Bytes value;
  put(value, unit);
  put(value, be_double(v));
  return item(key, "UntF", value);
}
inline Bytes enum_item(std::string_view key, std::string_view type, std::string_view value) {
  Bytes v = descriptor_id(type);
  put(v, descriptor_id(value));
  return item(key, "enum", v);
}
inline Bytes object_item(std::string_view key, std::string_view class_id, const std::vector<Bytes>& items) {
  return item(key, "Objc", descriptor(class_id, items));
}
// A list of descriptors of one class.
inline Bytes object_list_item(std::string_view key, std::string_view class_id, const std::vector<Bytes>& objects) {
  Bytes v;
  put(v, objects.size(), 4);
  for (const auto& o : objects) {
    put(v, "Objc");
    Bytes d = unicode(u"");
    put(d, descriptor_id(class_id));
    put(v, d);
    put(v, o);  // item count and items
  }
  return item(key, "VlLs", v);
}
// The item count and items of a descriptor, for object_list_item.
inline Bytes items_of(const std::vector<Bytes>& items) {
  Bytes b;
  put(b, items.size(), 4);
  for (const auto& i : items) put(b, i);
  return b;
}
// An "RGBC" colour item of 0..255 components.
inline Bytes rgb_item(std::string_view key, double r, double g, double b) {
  return object_item(key, "RGBC", {double_item("Rd  ", r), double_item("Grn ", g), double_item("Bl  ", b)});
}
// A block holding a 4-byte version and a descriptor.
inline Bytes versioned(const Bytes& descriptor_bytes, uint32_t version = 16) {
  Bytes b;
  put(b, version, 4);
  put(b, descriptor_bytes);
  return b;
}
inline Bytes solid_fill_block(double r, double g, double b) {
  return tagged_block("SoCo", versioned(descriptor("null", {rgb_item("Clr ", r, g, b)})));
}

struct GradientStop {
  double location;  // 0..4096
  double midpoint;  // percent
  double r, g, b;   // 0..255, or the opacity percent in r
};

inline Bytes gradient_descriptor(const std::vector<GradientStop>& colors, const std::vector<GradientStop>& opacities,
                                 double angle, double scale, bool reverse, double smoothness,
                                 std::string_view type = "Lnr ") {
  std::vector<Bytes> cs, os;
  for (const auto& s : colors)
    cs.push_back(items_of({rgb_item("Clr ", s.r, s.g, s.b), enum_item("Type", "Clry", "UsrS"),
                           long_item("Lctn", int32_t(s.location)),
                           long_item("Mdpn", int32_t(s.midpoint))}));
  for (const auto& s : opacities)
    os.push_back(items_of({unit_item("Opct", "#Prc", s.r),
                           long_item("Lctn", int32_t(s.location)),
                           long_item("Mdpn", int32_t(s.midpoint))}));
  const Bytes grad = descriptor("Grdn", {double_item("Intr", smoothness), object_list_item("Clrs", "Clrt", cs),
                                         object_list_item("Trns", "TrnS", os)});
  return descriptor("null", {item("Grad", "Objc", grad), unit_item("Angl", "#Ang", angle), enum_item("Type", "GrdT", type),
                             unit_item("Scl ", "#Prc", scale), bool_item("Rvrs", reverse)});
}

// An additional-layer block of raw bytes.
inline Bytes u16s(std::initializer_list<uint16_t> values) {
  Bytes b;
  for (uint16_t v : values) put(b, v, 2);
  return b;
}

// Vector-mask path records, 26 bytes each; points in document pixels of a
// W x H document.
inline Bytes path_subpath(bool closed, int16_t operation, bool even_odd = false) {
  Bytes b;
  put(b, closed ? 0 : 3, 2);
  put(b, 4, 2);
  put(b, uint16_t(operation), 2);
  put(b, even_odd ? 1 : 0, 2);
  b.resize(26, 0);
  return b;
}
inline void put_fixed(Bytes& b, double pixels, uint32_t size) {
  put(b, uint32_t(int32_t(std::llround(pixels / size * 16777216.0))), 4);
}
// A corner knot (control points on the anchor) at (x, y).
inline Bytes path_knot(double x, double y, uint32_t w, uint32_t h) {
  Bytes b;
  put(b, 2, 2);
  for (int k = 0; k < 3; ++k) {
    put_fixed(b, y, h);
    put_fixed(b, x, w);
  }
  return b;
}
inline Bytes path_initial_fill(uint16_t value) {
  Bytes b;
  put(b, 8, 2);
  put(b, value, 2);
  b.resize(26, 0);
  return b;
}
// A closed rectangle subpath starting a shape (or joining it with -1).
inline Bytes path_rect(double x0, double y0, double x1, double y1, uint32_t w, uint32_t h, int16_t operation = 1,
                       bool even_odd = false) {
  Bytes b = path_subpath(true, operation, even_odd);
  put(b, path_knot(x0, y0, w, h));
  put(b, path_knot(x1, y0, w, h));
  put(b, path_knot(x1, y1, w, h));
  put(b, path_knot(x0, y1, w, h));
  return b;
}
inline Bytes vector_mask_data(const Bytes& records, uint32_t flags = 0) {
  Bytes b;
  put(b, 3, 4);
  put(b, flags, 4);
  put(b, records);
  return b;
}

}  // namespace velk::image::psd_test
