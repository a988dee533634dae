/*
 * Inflates Zstandard and zlib texture levels whose unpacked size the caller already knows.
 * inflate_zstd and inflate_zlib return a level in one vector, cut to the bytes that came out, so a
 * caller learns of a short stream by comparing sizes. LevelStream yields the same kind of data
 * piece by piece: open picks the codec, and read either fills its span or reports false. Both
 * routes first refuse a stream too small to reach the wanted size.
 */
#include "image/decode/internal/texture_inflate.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

namespace velk::image {
namespace texture_inflate_detail {

// The most a byte of stream can yield: a Zstandard RLE block spends 4 bytes
// on 128 KiB, deflate 1 byte on about 1032. A stream that could not reach the
// level's size is short before any output is reserved.
constexpr uint64_t kMaxZstdRatio = 32768;
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint64_t kRatioSlack = 65536;

// The whole level in one allocation, when the stream can fill it.
std::optional<std::vector<uint8_t>> level_buffer(std::span<const uint8_t> stream, uint64_t limit, uint64_t ratio) {
  // For a 100-byte deflate stream the ceiling is 100 * 1032 + 65536 = 168736 bytes, and a larger
  // limit is refused here. The slack keeps very small streams from being turned away by the ratio
  // alone.
  if (limit > uint64_t(stream.size()) * ratio + kRatioSlack) return std::nullopt;
  std::vector<uint8_t> out;
  try {
    // A size that cannot be allocated becomes an empty result, so a large limit ends this one
    // level and throws nothing at the caller.
    out.resize(size_t(limit));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  return out;
}

struct ZstdFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

}  // namespace texture_inflate_detail

std::optional<std::vector<uint8_t>> inflate_zstd(std::span<const uint8_t> stream, uint64_t limit) {
  // A frame that declares fewer bytes than needed is short before any output.
  const unsigned long long declared = ZSTD_getFrameContentSize(stream.data(), stream.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  // A frame may leave its size out; such a stream goes on and is measured by what it yields. A
  // declared size above limit also passes, and the surplus is not read.
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared < limit) return std::nullopt;
  std::unique_ptr<ZSTD_DCtx, texture_inflate_detail::ZstdFree> ctx(ZSTD_createDCtx());
  if (!ctx) return std::nullopt;
  auto out = texture_inflate_detail::level_buffer(stream, limit, texture_inflate_detail::kMaxZstdRatio);
  if (!out) return std::nullopt;
  ZSTD_inBuffer in{stream.data(), stream.size(), 0};
  ZSTD_outBuffer o{out->data(), out->size(), 0};
  // Output stops at limit bytes even in mid-frame. A return of 0 means the frame is complete and
  // flushed, so anything behind the first frame is left alone.
  while (o.pos < o.size) {
    const size_t before = o.pos;
    const size_t r = ZSTD_decompressStream(ctx.get(), &o, &in);
    if (ZSTD_isError(r)) return std::nullopt;
    if (r == 0 || (o.pos == before && in.pos == in.size)) break;  // frame done, or input spent
  }
  out->resize(o.pos);
  return out;
}

// After a successful open exactly one of zstd and zlib is set, and read chooses its codec by that.
// The span does not own its bytes, so they must outlive the LevelStream.
struct LevelStream::State {
  std::span<const uint8_t> stream;
  size_t consumed = 0;
  std::unique_ptr<ZSTD_DCtx, texture_inflate_detail::ZstdFree> zstd;
  // On the heap because zlib's internal state points back at its z_stream, which therefore must
  // not change address between calls.
  std::unique_ptr<z_stream> zlib;
  ~State() {
    if (zlib) inflateEnd(zlib.get());
  }
};

// The constructor, moves and destructor are defined below State because unique_ptr needs the
// complete type to destroy it. A moved-from stream has no state and must not be read.
LevelStream::LevelStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
LevelStream::LevelStream(LevelStream&&) noexcept = default;
LevelStream& LevelStream::operator=(LevelStream&&) noexcept = default;
LevelStream::~LevelStream() = default;

// Scheme 2 is Zstandard and 3 is zlib; others give none. The limit serves only for the early size
// checks and is not kept, so read does not enforce it.
std::optional<LevelStream> LevelStream::open(uint32_t scheme, std::span<const uint8_t> stream, uint64_t limit) {
  auto state = std::make_unique<State>();
  state->stream = stream;
  if (scheme == 2) {
    if (limit > uint64_t(stream.size()) * texture_inflate_detail::kMaxZstdRatio + texture_inflate_detail::kRatioSlack)
      return std::nullopt;
    const unsigned long long declared = ZSTD_getFrameContentSize(stream.data(), stream.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared < limit) return std::nullopt;
    state->zstd.reset(ZSTD_createDCtx());
    if (!state->zstd) return std::nullopt;
  } else if (scheme == 3) {
    if (limit >
        uint64_t(stream.size()) * texture_inflate_detail::kMaxDeflateRatio + texture_inflate_detail::kRatioSlack)
      return std::nullopt;
    // make_unique zeroes the struct, which gives inflateInit the null allocator fields it expects.
    state->zlib = std::make_unique<z_stream>();
    if (inflateInit(state->zlib.get()) != Z_OK) {
      // Dropped before returning so that ~State does not call inflateEnd on a stream that was
      // never set up.
      state->zlib.reset();
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  return LevelStream(std::move(state));
}

// Fills the whole span or returns false, in which case part of it may already be written.
// Successive calls continue where the last one stopped, and an empty span succeeds at once.
bool LevelStream::read(std::span<uint8_t> out) {
  State& s = *state_;
  size_t used = 0;
  while (used < out.size()) {
    size_t produced = 0, taken = 0;
    if (s.zstd) {
      ZSTD_inBuffer in{s.stream.data() + s.consumed, s.stream.size() - s.consumed, 0};
      ZSTD_outBuffer o{out.data() + used, out.size() - used, 0};
      const size_t r = ZSTD_decompressStream(s.zstd.get(), &o, &in);
      if (ZSTD_isError(r)) return false;
      produced = o.pos, taken = in.pos;
    } else {
      // zlib counts in 32 bits: at most 1 GiB a round each way.
      const size_t in_now = std::min<size_t>(s.stream.size() - s.consumed, size_t(1) << 30);
      const size_t out_now = std::min<size_t>(out.size() - used, size_t(1) << 30);
      s.zlib->next_in = const_cast<Bytef*>(s.stream.data() + s.consumed);
      s.zlib->avail_in = uInt(in_now);
      s.zlib->next_out = out.data() + used;
      s.zlib->avail_out = uInt(out_now);
      const int r = inflate(s.zlib.get(), Z_NO_FLUSH);
      // Z_BUF_ERROR only says that this round made no progress, and Z_STREAM_END may come with the
      // last bytes. Neither fails by itself: if bytes are still wanted, the next round without
      // movement ends the loop.
      if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) return false;
      produced = out_now - s.zlib->avail_out, taken = in_now - s.zlib->avail_in;
    }
    s.consumed += taken;
    used += produced;
    if (produced == 0 && taken == 0) return false;  // the stream ended early
  }
  return true;
}

// Corrupt data gives none, while a stream that merely ends early gives a shorter vector.
std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit) {
  auto out = texture_inflate_detail::level_buffer(stream, limit, texture_inflate_detail::kMaxDeflateRatio);
  if (!out) return std::nullopt;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  size_t used = 0;
  size_t consumed = 0;
  bool failed = false;
  while (used < out->size()) {
    // zlib counts in 32 bits: feed and drain at most 1 GiB a round.
    const size_t in_now = std::min<size_t>(stream.size() - consumed, size_t(1) << 30);
    const size_t out_now = std::min<size_t>(out->size() - used, size_t(1) << 30);
    z.next_in = const_cast<Bytef*>(stream.data() + consumed);
    z.avail_in = uInt(in_now);
    z.next_out = out->data() + used;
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
  // Every way out of the loop passes here, so the failed flag is looked at only after zlib's
  // memory is released.
  inflateEnd(&z);
  if (failed) return std::nullopt;
  out->resize(used);
  return out;
}

}  // namespace velk::image
