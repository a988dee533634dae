#include "native/jxr_bridge.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

#include "kit/core/byte_reader.h"
#include "native/system_library.h"

namespace {

// clang-format off
#define VELK_JXR_ENTRIES(X) X(CreateWS_Memory) X(PKImageDecode_Create_WMP) X(PixelFormatLookup)
// clang-format on
VELK_SYSTEM_API(JxrApi, velk::native::SystemLibrary::Jxr, VELK_JXR_ENTRIES)

constexpr uint64_t kCap = uint64_t(1) << 30;
std::atomic<uint64_t> g_cap{0};

// Only the image's own entries (0xBC01 to 0xBCC5) and its colour profile.
bool kept_tag(uint32_t tag) { return (tag >= 0xBC01 && tag <= 0xBCC5) || tag == 0x8773; }

// jxrlib stops the process with an assertion, reads out of bounds or recurses
// without end on many damaged directory entries, nearly all of them metadata
// this viewer never reads: descriptive text, EXIF and GPS directories. So
// jxrlib is given the container with only kept_tag entries in its first
// directory, a copy when any had to go. A damaged transformation (orientation)
// entry refuses the file. `copy` holds the bytes jxrlib reads when it is not
// empty.
// One value of type SHORT (3) or LONG (4) held in the entry itself.
std::optional<uint64_t> single_value(std::span<const uint8_t> file, size_t e) {
  const uint32_t type = velk::load_u16le(file, e + 2), n = velk::load_u32le(file, e + 4);
  if (n != 1) return std::nullopt;
  if (type == 3) return velk::load_u16le(file, e + 8);
  if (type == 4) return velk::load_u32le(file, e + 8);
  return std::nullopt;
}

// The image and alpha planes: offset and byte count tags.
constexpr uint32_t kImageOffset = 0xBCC0, kImageBytes = 0xBCC1, kAlphaOffset = 0xBCC2, kAlphaBytes = 0xBCC3;

ERR prepare_container(std::span<const uint8_t> file, std::vector<uint8_t>& copy) {
  using velk::load_u16le, velk::load_u32le;
  copy.clear();
  if (file.size() < 8 || file[0] != 'I' || file[1] != 'I' || file[2] != 0xBC) return WMP_errUnsupportedFormat;
  const size_t ifd = load_u32le(file, 4);
  if (ifd > file.size() || file.size() - ifd < 2) return WMP_errUnsupportedFormat;
  const uint32_t entries = load_u16le(file, ifd);
  if ((file.size() - ifd - 2) / 12 < entries) return WMP_errUnsupportedFormat;
  auto entry = [&](uint32_t i) { return ifd + 2 + size_t(i) * 12; };
  uint32_t kept = 0;
  uint64_t plane[4] = {0, 0, 0, 0};  // image offset, image bytes, alpha offset, alpha bytes
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = entry(i);
    const uint32_t tag = load_u16le(file, e), type = load_u16le(file, e + 2), n = load_u32le(file, e + 4);
    if (!kept_tag(tag)) continue;
    if (type < 1 || type > 12) return WMP_errUnsupportedFormat;
    // jxrlib reads the whole value field as one 32-bit number here.
    if (tag == 0xBC02 && (n != 1 || load_u32le(file, e + 8) >= 8)) return WMP_errUnsupportedFormat;
    if (tag >= kImageOffset && tag <= kAlphaBytes)
      if (const auto v = single_value(file, e)) plane[tag - kImageOffset] = *v;
    ++kept;
  }
  // An image plane that runs past the end of the file: jxrlib would decode
  // the missing bytes as if they were there. (jxrlib's own encoder writes the
  // alpha plane's end as its byte count, so only its start is checked.)
  if (plane[0] > file.size() || plane[1] > file.size() - plane[0] || plane[2] > file.size()) return JXR_INCOMPLETE;
  if (kept == entries) return WMP_errSuccess;

  copy.assign(file.begin(), file.end());
  uint8_t* out = copy.data() + entry(0);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = entry(i);
    if (!kept_tag(load_u16le(file, e))) continue;
    std::memcpy(out, file.data() + e, 12);
    out += 12;
  }
  // The freed room is zeroed; the next directory's offset (0 when the file
  // ends first) follows the kept entries.
  std::memset(out, 0, size_t(entries - kept) * 12);
  const uint32_t next = load_u32le(file, entry(entries));
  for (int k = 0; k < 4; ++k) out[k] = uint8_t(next >> (8 * k));
  copy[ifd] = uint8_t(kept);
  copy[ifd + 1] = uint8_t(kept >> 8);
  return WMP_errSuccess;
}

struct Decoder {
  PKImageDecode* d = nullptr;
  std::vector<uint8_t> copy;  // the bytes jxrlib reads, when they had to change
  ~Decoder() {
    if (d) d->Release(&d);
  }
};

// The decoder over the bytes, alpha decoded with the image and pixels coming
// out as stored; it owns its stream.
ERR open_decoder(const uint8_t* bytes, size_t count, Decoder& dec) {
  set_jxr_alloc_cap(kCap);
  if (!bytes) return WMP_errUnsupportedFormat;
  const JxrApi* jxr = JxrApi::get();
  if (!jxr) return JXR_NO_LIBRARY;
  if (const ERR prepared = prepare_container({bytes, count}, dec.copy); Failed(prepared)) return prepared;
  if (!dec.copy.empty()) bytes = dec.copy.data();
  struct WMPStream* stream = nullptr;
  ERR err = jxr->CreateWS_Memory(&stream, const_cast<uint8_t*>(bytes), count);
  if (Failed(err)) return err;
  PKImageDecode* decoder = nullptr;
  err = jxr->PKImageDecode_Create_WMP(&decoder);
  if (Failed(err)) {
    stream->Close(&stream);
    return err;
  }
  decoder->WMP.wmiSCP.uAlphaMode = 2;
  err = decoder->Initialize(decoder, stream);
  if (Failed(err)) {
    decoder->Release(&decoder);
    stream->Close(&stream);
    return err;
  }
  if (decoder->WMP.bHasAlpha) decoder->WMP.wmiSCP.uAlphaMode = 2;
  decoder->WMP.wmiI.oOrientation = O_NONE;
  decoder->fStreamOwner = TRUE;
  dec.d = decoder;
  return WMP_errSuccess;
}

int32_t result(ERR err) { return Failed(err) ? int32_t(err) : 0; }

}  // namespace

extern "C" {

void set_jxr_alloc_cap(uint64_t bytes) { g_cap.store(bytes, std::memory_order_relaxed); }
uint64_t jxr_alloc_cap(void) { return g_cap.load(std::memory_order_relaxed); }

int32_t jxr_get_info(const uint8_t* bytes, size_t count, JxrInfo* info) {
  Decoder dec;
  ERR err = open_decoder(bytes, count, dec);
  if (Failed(err)) return result(err);
  I32 width = 0, height = 0;
  err = dec.d->GetSize(dec.d, &width, &height);
  if (Failed(err)) return result(err);
  PKPixelInfo pixel{};
  pixel.pGUIDPixFmt = &dec.d->guidPixFormat;
  err = JxrApi::get()->PixelFormatLookup(&pixel, LOOKUP_FORWARD);
  if (Failed(err)) return result(err);
  *info = JxrInfo{};
  info->width = uint32_t(width);
  info->height = uint32_t(height);
  info->orientation = dec.d->WMP.fOrientationFromContainer ? uint32_t(dec.d->WMP.oOrientationFromContainer) : 0;
  info->bits_per_unit = pixel.cbitUnit;
  info->channels = uint32_t(pixel.cChannel);
  info->bit_depth = uint32_t(pixel.bdBitDepth);
  info->color_format = uint32_t(pixel.cfColorFormat);
  info->format_flags = uint32_t(pixel.grBit);
  info->bilevel_polarity = dec.d->WMP.wmiSCP.bBlackWhite ? 1 : 0;
  info->has_alpha = dec.d->WMP.bHasAlpha || dec.d->WMP.wmiSCP.uAlphaMode != 0 ? 1 : 0;
  return 0;
}

int32_t jxr_decode(const uint8_t* bytes, size_t count, uint8_t* out, uint32_t stride) {
  Decoder dec;
  ERR err = open_decoder(bytes, count, dec);
  if (Failed(err)) return result(err);
  I32 width = 0, height = 0;
  err = dec.d->GetSize(dec.d, &width, &height);
  if (Failed(err)) return result(err);
  // jxrlib is a shared library whose allocations cannot be routed: a decode
  // whose pixels alone pass the cap is refused before jxrlib allocates.
  const uint64_t cap = jxr_alloc_cap();
  if (width <= 0 || height <= 0 || (cap && uint64_t(stride) * uint64_t(height) > cap)) return JXR_OUT_OF_MEMORY;
  const PKRect rect{0, 0, width, height};
  return result(dec.d->Copy(dec.d, &rect, out, stride));
}

int32_t jxr_get_color_context(const uint8_t* bytes, size_t count, uint8_t* buffer, uint32_t* size) {
  Decoder dec;
  ERR err = open_decoder(bytes, count, dec);
  if (Failed(err)) return result(err);
  U32 n = buffer ? *size : 0;
  err = dec.d->GetColorContext(dec.d, buffer, &n);
  if (Failed(err)) return result(err);
  *size = n;
  return 0;
}

}  // extern "C"
