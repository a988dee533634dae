#include "image/decode/internal/texture_inflate.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>

namespace velk::image {
namespace {

// The first output reservation; it then doubles up to the limit.
constexpr size_t kFirstChunk = size_t(1) << 16;

// Room for the next output: the buffer doubled, never beyond the limit.
bool grow(std::vector<uint8_t>& out, size_t& used, uint64_t limit) {
  if (used < out.size()) return true;
  if (out.size() >= limit) return false;
  const uint64_t next = std::min<uint64_t>(limit, std::max<uint64_t>(kFirstChunk, uint64_t(out.size()) * 2));
  out.resize(size_t(next));
  return true;
}

struct ZstdFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

}  // namespace

std::optional<std::vector<uint8_t>> inflate_zstd(std::span<const uint8_t> stream, uint64_t limit) {
  // A frame that declares fewer bytes than needed is short before any output.
  const unsigned long long declared = ZSTD_getFrameContentSize(stream.data(), stream.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared < limit) return std::nullopt;
  std::unique_ptr<ZSTD_DCtx, ZstdFree> ctx(ZSTD_createDCtx());
  if (!ctx) return std::nullopt;
  std::vector<uint8_t> out;
  size_t used = 0;
  ZSTD_inBuffer in{stream.data(), stream.size(), 0};
  while (used < limit) {
    if (!grow(out, used, limit)) break;
    ZSTD_outBuffer o{out.data(), out.size(), used};
    const size_t r = ZSTD_decompressStream(ctx.get(), &o, &in);
    if (ZSTD_isError(r)) return std::nullopt;
    const bool progressed = o.pos != used;
    used = o.pos;
    if (r == 0 || (!progressed && in.pos == in.size)) break;  // frame done, or input spent
  }
  out.resize(used);
  return out;
}

std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  size_t used = 0;
  size_t consumed = 0;
  bool failed = false;
  while (used < limit) {
    if (!grow(out, used, limit)) break;
    // zlib counts in 32 bits: feed and drain at most 1 GiB a round.
    const size_t in_now = std::min<size_t>(stream.size() - consumed, size_t(1) << 30);
    const size_t out_now = std::min<size_t>(out.size() - used, size_t(1) << 30);
    z.next_in = const_cast<Bytef*>(stream.data() + consumed);
    z.avail_in = uInt(in_now);
    z.next_out = out.data() + used;
    z.avail_out = uInt(out_now);
    const int r = inflate(&z, Z_NO_FLUSH);
    const size_t taken = in_now - z.avail_in;
    consumed += taken;
    const size_t produced = out_now - z.avail_out;
    used += produced;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) {
      failed = true;
      break;
    }
    if (produced == 0 && taken == 0) break;  // input spent, or no progress possible
  }
  inflateEnd(&z);
  if (failed) return std::nullopt;
  out.resize(used);
  return out;
}

}  // namespace velk::image
