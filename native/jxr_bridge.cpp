#include "native/jxr_bridge.h"

#include <atomic>
#include <cstring>
#include <vector>

extern "C" {
#include <JXRGlue.h>
}

namespace {

constexpr uint64_t kCap = uint64_t(1) << 30;
std::atomic<uint64_t> g_cap{0};

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Only the image's own entries (0xBC01 to 0xBCC5) and its colour profile.
bool kept_tag(uint32_t tag) { return (tag >= 0xBC01 && tag <= 0xBCC5) || tag == 0x8773; }

// jxrlib stops the process with an assertion, reads out of bounds or recurses
// without end on many damaged directory entries, nearly all of them metadata
// this viewer never reads: descriptive text, EXIF and GPS directories. So
// jxrlib is given the container with only kept_tag entries in its first
// directory, a copy when any had to go. A damaged transformation (orientation)
// entry refuses the file. `copy` holds the bytes jxrlib reads when it is not
// empty.
bool prepare_container(const uint8_t* bytes, size_t count, std::vector<uint8_t>& copy) {
  copy.clear();
  if (count < 8 || bytes[0] != 'I' || bytes[1] != 'I' || bytes[2] != 0xBC) return false;
  const uint32_t ifd = le(bytes + 4, 4);
  if (ifd > count || count - ifd < 2) return false;
  const uint32_t entries = le(bytes + ifd, 2);
  if ((count - ifd - 2) / 12 < entries) return false;
  const uint8_t* first = bytes + ifd + 2;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = first + size_t(i) * 12;
    const uint32_t tag = le(e, 2), type = le(e + 2, 2), n = le(e + 4, 4);
    if (!kept_tag(tag)) continue;
    if (type < 1 || type > 12) return false;
    // jxrlib reads the whole value field as one 32-bit number here.
    if (tag == 0xBC02 && (n != 1 || le(e + 8, 4) >= 8)) return false;
    ++kept;
  }
  if (kept == entries) return true;

  copy.assign(bytes, bytes + count);
  uint8_t* out = copy.data() + ifd + 2;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = first + size_t(i) * 12;
    if (!kept_tag(le(e, 2))) continue;
    std::memmove(out, e, 12);
    out += 12;
  }
  // The next directory's offset follows the entries; the freed room is zeroed.
  const size_t next = size_t(ifd) + 2 + size_t(entries) * 12;
  uint8_t next_offset[4] = {};
  if (count - next >= 4) std::memcpy(next_offset, bytes + next, 4);
  std::memset(out, 0, size_t(entries - kept) * 12);
  std::memcpy(out, next_offset, 4);
  copy[ifd] = uint8_t(kept);
  copy[ifd + 1] = uint8_t(kept >> 8);
  return true;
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
  if (!bytes || !prepare_container(bytes, count, dec.copy)) return WMP_errUnsupportedFormat;
  if (!dec.copy.empty()) bytes = dec.copy.data();
  struct WMPStream* stream = nullptr;
  ERR err = CreateWS_Memory(&stream, const_cast<uint8_t*>(bytes), count);
  if (Failed(err)) return err;
  PKImageDecode* decoder = nullptr;
  err = PKImageDecode_Create_WMP(&decoder);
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
  err = PixelFormatLookup(&pixel, LOOKUP_FORWARD);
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
