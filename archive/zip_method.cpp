// The compression methods of zip entries, each a reader over a 64 KiB buffer
// on the entry's raw range.
#include <fmt/core.h>
#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "archive/codec/ppmd8.h"
#include "archive/internal/stream_codecs.h"
#include "archive/internal/zip_internal.h"

namespace velk::archive::zip {

namespace {

using streams::LzmaStream;
using streams::StreamBuffer;
using streams::StreamByteSource;

// Stored data needs no decoding, so this only adds buffering; the length is set by the raw range
// underneath.
class StoreReader final : public ReadStream {
 public:
  explicit StoreReader(std::unique_ptr<ReadStream> raw) : in_(std::move(raw)) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override { return in_.read(out); }

 private:
  StreamBuffer in_;
};

// Built in two steps, because the decoder needs a reference to the byte source this reader owns.
// set_decoder must run before the first read, which uses decoder_ without a test.
class PpmdReader final : public ReadStream {
 public:
  explicit PpmdReader(std::unique_ptr<StreamByteSource> in) : in_(std::move(in)) {}
  void set_decoder(std::unique_ptr<Ppmd8Decoder> d) { decoder_ = std::move(d); }
  StreamByteSource& source() { return *in_; }
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    auto got = decoder_->read(out);
    if (!got) {
      // A decoder error may only be the result of a failed read below it. If the source holds an
      // I/O failure, that one is returned in place of the PPMd text.
      if (auto io = in_->take_failure()) return Err(std::move(*io));
      return Err(IoError::invalid_data(fmt::format("PPMd: {}", got.error().text)));
    }
    return *got;
  }

 private:
  std::unique_ptr<StreamByteSource> in_;  // declared first: the decoder reads from it
  std::unique_ptr<Ppmd8Decoder> decoder_;
};

Result<std::unique_ptr<ReadStream>, ArchiveError> ppmd_reader(std::unique_ptr<ReadStream> raw) {
  auto reader = std::make_unique<PpmdReader>(std::make_unique<StreamByteSource>(std::move(raw)));
  uint8_t head[2];
  if (auto r = reader->source().buffer().read_exact(head); !r) return Err(error_from_io(std::move(r).error()));
  // The parameter word is little-endian: bytes 0x07 0x1F give 0x1F07. It has to be consumed before
  // the decoder is created on the same source.
  auto params = zip_ppmd_params(uint16_t(head[0] | head[1] << 8));
  if (!params) return Err(ArchiveError::corrupt(fmt::format("PPMd: {}", params.error().text)));
  // The source lives on the heap behind a unique_ptr, so the reference the decoder receives stays
  // good when the reader's pointer is moved out.
  auto decoder = Ppmd8Decoder::create(reader->source(), *params);
  if (!decoder) return Err(ArchiveError::corrupt(fmt::format("PPMd: {}", decoder.error().text)));
  reader->set_decoder(std::move(*decoder));
  return std::unique_ptr<ReadStream>(std::move(reader));
}

// Zip puts four bytes before the LZMA properties: a two-byte version, ignored here, and the
// little-endian length of the properties. The compressed stream follows them directly.
Result<std::unique_ptr<ReadStream>, ArchiveError> lzma_reader(const ZipEntryInfo& info,
                                                              std::unique_ptr<ReadStream> raw) {
  auto in = std::make_unique<StreamBuffer>(std::move(raw));
  uint8_t head[4];
  if (auto r = in->read_exact(head); !r) return Err(error_from_io(std::move(r).error()));
  const uint16_t props_size = uint16_t(head[2] | head[3] << 8);
  // Five bytes are needed: one packs lc, lp and pb, four hold the dictionary size. A longer block
  // is still read whole, so that decoding starts at the right byte.
  if (props_size < 5) return Err(ArchiveError::corrupt("LZMA properties"));
  std::vector<uint8_t> props(props_size);
  if (auto r = in->read_exact(props); !r) return Err(error_from_io(std::move(r).error()));
  const uint8_t pb_lp_lc = props[0];
  const uint32_t dict =
      uint32_t(props[1]) | uint32_t(props[2]) << 8 | uint32_t(props[3]) << 16 | uint32_t(props[4]) << 24;
  // The byte is (pb * 5 + lp) * 9 + lc, so valid values stay below 225. For example 93 gives lc =
  // 3, lp = 0 and pb = 2.
  if (pb_lp_lc >= 9 * 5 * 5) return Err(ArchiveError::corrupt("LZMA: invalid props byte"));
  lzma_options_lzma opt{};
  opt.lc = pb_lp_lc % 9;
  opt.lp = (pb_lp_lc / 9) % 5;
  opt.pb = pb_lp_lc / 45;
  // Each value can be in range while the sum is not: byte 44 gives lc = 8 and lp = 4, which
  // liblzma does not accept.
  if (opt.lc + opt.lp > LZMA_LCLP_MAX) return Err(ArchiveError::corrupt("LZMA: invalid lc or lp or pb"));
  // The decoder never looks further back than the bytes it has produced, and
  // an entry longer than its declared size is refused, so a dictionary larger
  // than the entry would only cost memory.
  const uint64_t need = std::max<uint64_t>(info.size, 4096);
  // A 64 MiB dictionary for a 100000-byte entry becomes 100000 bytes, and for a 10-byte entry
  // 4096. The cap of 1 GiB also keeps the value within 32 bits.
  opt.dict_size = static_cast<uint32_t>(std::min<uint64_t>({std::max<uint32_t>(dict, 4096), need, 1ull << 30}));
  // For LZMA, bit 1 of the flags says that an end marker closes the stream. The size is then
  // passed as UINT64_MAX, liblzma's value for unknown; otherwise the declared size tells the
  // decoder where to stop.
  const bool end_marker = (info.flags & 2) != 0;
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  const uint64_t size = end_marker ? UINT64_MAX : info.size;
  // liblzma takes the size in two halves: 5 GiB, 0x140000000, becomes low 0x40000000 and high 1.
  opt.ext_size_low = static_cast<uint32_t>(size);
  opt.ext_size_high = static_cast<uint32_t>(size >> 32);
  // The raw stream has no header of its own, so the extended LZMA1 filter gets the size through
  // its options. The second element ends the list.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto reader = std::make_unique<LzmaStream>(std::move(in), "LZMA", "unexpected end of LZMA input");
  const lzma_ret rc = reader->start_raw(filters);
  if (rc == LZMA_MEM_ERROR) return Err(ArchiveError::corrupt("LZMA: out of memory"));
  if (rc != LZMA_OK) return Err(ArchiveError::corrupt("LZMA: invalid props byte"));
  return std::unique_ptr<ReadStream>(std::move(reader));
}

Result<std::unique_ptr<ReadStream>, ArchiveError> xz_reader(std::unique_ptr<ReadStream> raw) {
  auto reader =
      std::make_unique<LzmaStream>(std::make_unique<StreamBuffer>(std::move(raw)), "XZ", "unexpected end of XZ input");
  // Enough for any dictionary the xz tool writes (presets up to 64 MiB).
  const lzma_ret rc = reader->start_xz(1ull << 30);
  if (rc != LZMA_OK) return Err(ArchiveError::io(IoError::invalid_data("XZ: out of memory")));
  return std::unique_ptr<ReadStream>(std::move(reader));
}

}  // namespace

// Expects the entry's bytes already decrypted and takes ownership of them. Some methods read their
// header here, so damaged or short data can fail at opening as well as during later reads.
Result<std::unique_ptr<ReadStream>, ArchiveError> zip_method_reader(const ZipEntryInfo& info,
                                                                    std::unique_ptr<ReadStream> raw) {
  switch (info.method) {
    case 0: return std::unique_ptr<ReadStream>(std::make_unique<StoreReader>(std::move(raw)));
    case 8: return streams::deflate_stream(std::move(raw));
    case 9: return streams::deflate64_stream(std::move(raw));
    case 12: return streams::bzip2_stream(std::move(raw));
    case 14: return lzma_reader(info, std::move(raw));
    // Both ids mean Zstandard; 20 is the deprecated one.
    case 20:
    case 93: {
      auto zstd = streams::zstd_stream(std::move(raw));
      if (!zstd) return Err(ArchiveError::io(IoError{IoError::Kind::Other, "zstd: out of memory", nullptr}));
      return zstd;
    }
    case 95: return xz_reader(std::move(raw));
    case 98: return ppmd_reader(std::move(raw));
    default: return Err(ArchiveError::unsupported(fmt::format("zip compression method {}", info.method)));
  }
}

}  // namespace velk::archive::zip

namespace velk::archive {

// Knows the same ids as zip_method_reader, so a method added there needs a name here too. Other
// ids still get a text, such as "method 97".
std::string zip_method_name(uint16_t method) {
  switch (method) {
    case 0: return "Store";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 20:
    case 93: return "Zstd";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return fmt::format("method {}", method);
  }
}

}  // namespace velk::archive
