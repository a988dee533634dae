/*
 * Turns JPEG 2000 bytes into pixels by feeding OpenJPEG from memory through read, skip and seek
 * callbacks. decode_jpeg2000 probes the size, picks a reduction, decodes to component planes and
 * converts them, retrying a failed reduction at full size. The callbacks and the tile counter
 * share one MemoryInput, which outlives the stream and codec that point to it. OpenJPEG is bound
 * at run time, so OpenJpegApi::get() has to succeed before openjpeg() is used. Cancellation
 * travels through the stream: a stop makes a read fail, and the stopped flag tells that failure
 * from damage.
 */
#include "image/decode/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/decode/internal/cancel_poll.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"
#include "native/system_library.h"

namespace velk::image {
namespace jpeg2000_detail {

// clang-format off
#define VELK_OPENJPEG_ENTRIES(X)                                                                           \
  X(opj_stream_create) X(opj_stream_destroy) X(opj_stream_set_read_function) X(opj_stream_set_skip_function) \
  X(opj_stream_set_seek_function) X(opj_stream_set_user_data) X(opj_stream_set_user_data_length)             \
  X(opj_create_decompress) X(opj_destroy_codec) X(opj_set_info_handler) X(opj_set_warning_handler)           \
  X(opj_set_error_handler) X(opj_has_thread_support) X(opj_codec_set_threads) X(opj_get_num_cpus)           \
  X(opj_set_default_decoder_parameters) X(opj_setup_decoder) X(opj_read_header) X(opj_set_decode_area)      \
  X(opj_decode) X(opj_end_decompress) X(opj_image_destroy)
// clang-format on
VELK_SYSTEM_API(OpenJpegApi, native::SystemLibrary::OpenJpeg, VELK_OPENJPEG_ENTRIES)

// Bound by the decode before it makes a stream.
const OpenJpegApi& openjpeg() { return *OpenJpegApi::get(); }

// Matching all four bytes fixes where the size fields lie, so probe_jpeg2000_size can read them at
// offsets 8 to 23 without a walk.
constexpr std::array<uint8_t, 4> kCodestreamStart = {0xFF, 0x4F, 0xFF, 0x51};
constexpr std::array<uint8_t, 12> kJp2Signature = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                                   0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
// Samples of every component together, as OpenJPEG's 32-bit planes: the
// pixel limit for four components.
constexpr uint64_t kMaxDecodedSamples = kMaxImagePixels * 4;
// Pictures larger than this are decoded on all processors.
constexpr uint64_t kThreadedPixels = uint64_t(256) * 256;

// Checks no bounds: the caller must know that at + 4 bytes are there.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

ImageError opj_failure(std::string_view kind, std::string_view inner) {
  return codec_error("JPEG 2000", std::string(kind) + std::string(inner));
}

ImageError too_large(uint64_t width, uint64_t height) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(width)}, {"height", double(height)}});
}

// Keeps OpenJPEG's texts out of the program's output; failures are told from return values alone.
void discard_message(const char*, void*) {}

// The file bytes as an OpenJPEG input stream. A cancellable decode reads no
// further than the next tile-part at a time: OpenJPEG then asks for the next
// tile-part's bytes only once the tiles before it are decoded, and that read
// polls; a stop ends the stream there, so the decode fails at once and the
// tiles after it are never decoded. A single tile, once its bytes are read,
// runs to its end: OpenJPEG has no stop inside a tile. Area decodes of the
// one tile, band after band, would stop between bands with the same samples,
// but they measured 1.1 to 2.1 times the whole decode's time (the partial
// wavelet runs on one thread and each pass walks every packet of the tile).
struct MemoryInput {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  // Set together with tile_parts, so a null poll goes with an empty list and read_input never
  // follows it.
  const CancelPoll* poll = nullptr;
  std::vector<uint64_t> tile_parts;  // where each tile-part starts, then where the last ends
  uint64_t tiles_decoded = 0;        // counted from OpenJPEG's progress messages
  // Once set, every later read fails too, and the decode reports a cancel instead of a damaged
  // file.
  bool stopped = false;
};

// Gives OpenJPEG up to `count` bytes, or -1 cast to its size type at the end. A short read is
// allowed, since OpenJPEG asks again for the rest. With tile_parts {100, 500, 900} and pos 100,
// the poll is asked and at most 400 bytes are given; the next read, at 500, polls again.
OPJ_SIZE_T read_input(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  if (in->stopped || in->pos >= in->bytes.size()) return OPJ_SIZE_T(-1);
  size_t n = std::min<size_t>(count, in->bytes.size() - in->pos);
  if (!in->tile_parts.empty()) {
    // Finds the first start beyond pos, which needs the list in ascending order. In front of the
    // first tile-part this is begin(), and testing for that first keeps next[-1] inside the
    // vector.
    const auto next = std::upper_bound(in->tile_parts.begin(), in->tile_parts.end(), uint64_t(in->pos));
    if (next != in->tile_parts.begin() && next[-1] == in->pos && in->poll->stop(in->tiles_decoded)) {
      in->stopped = true;
      return OPJ_SIZE_T(-1);
    }
    // Without this cap one large chunk would swallow several tile-parts and their polls.
    if (next != in->tile_parts.end()) n = std::min<uint64_t>(n, *next - in->pos);
  }
  std::memcpy(buffer, in->bytes.data() + in->pos, n);
  in->pos += n;
  return n;
}

// OpenJPEG says "Tile 3/12 has been decoded." after each tile.
void count_decoded_tile(const char* message, void* user) {
  unsigned tile = 0, tiles = 0;
  char tail[16] = {};
  // All three fields must match, so other info messages are not counted. The width 15 leaves room
  // for the terminator in tail, and comparing seven characters lets the full stop after "decoded"
  // pass.
  if (std::sscanf(message, "Tile %u/%u has been %15s", &tile, &tiles, tail) == 3 &&
      std::strncmp(tail, "decoded", 7) == 0)
    ++static_cast<MemoryInput*>(user)->tiles_decoded;
}

// Where the codestream's tile-parts start (SOT markers, followed through
// their lengths from the first), then where the last one ends; none when
// the main header cannot be walked. Offsets are in the file.
std::vector<uint64_t> find_tile_parts(std::span<const uint8_t> file) {
  // A bare codestream fills the whole file; for a JP2 file both bounds are narrowed to the
  // codestream box's contents.
  uint64_t start = 0, end = file.size();
  if (has_at(file, 0, kJp2Signature)) {
    // Top-level boxes up to the contiguous codestream box.
    ByteReader r(file);
    bool found = false;
    while (!found && r.remaining() >= 8) {
      const uint64_t at = r.position();
      uint64_t length = r.u32be();
      const bool codestream = has_at(file, at + 4, std::string_view("jp2c"));
      r.skip(4);
      uint64_t header = 8;
      // A length of 1 means that the real one follows as 64 bits, which makes the header 16 bytes
      // long. A length of 0 means that the box runs to the end of the file: at offset 85 of 1000
      // bytes it becomes 915.
      if (length == 1) length = r.u64be(), header = 16;
      if (length == 0) length = file.size() - at;
      // A length below the header size could leave the walk on the same box for ever, and one
      // beyond the file would put the seek or the codestream's end outside it.
      if (!r || length < header || length > file.size() - at) return {};
      if (codestream) {
        start = at + header, end = at + length, found = true;
      } else {
        r.seek(size_t(at + length));
      }
    }
    if (!found) return {};
  }
  ByteReader r(file.subspan(size_t(start), size_t(end - start)));
  if (r.u16be() != 0xFF4F) return {};
  // The main header's marker segments, up to the first SOT.
  for (;;) {
    const uint16_t marker = r.u16be();
    if (!r || (marker >> 8) != 0xFF) return {};
    if (marker == 0xFF90) break;
    const uint16_t length = r.u16be();
    // The length counts its own two bytes but not the marker, so 2 is the smallest valid value and
    // leaves nothing to skip.
    if (!r || length < 2 || !r.skip(length - 2)) return {};
  }
  std::vector<uint64_t> parts;
  // The loop has just read the SOT marker, so its start is two bytes back. This offset is relative
  // to the codestream; `start` is added when it is stored.
  uint64_t at = r.position() - 2;
  const uint64_t size = end - start;
  // An SOT segment takes 12 bytes, with the tile-part's length at offset 6. That length counts
  // from the marker itself, so adding it lands on the next tile-part.
  while (at + 12 <= size && load_u16be(r.bytes(), size_t(at)) == 0xFF90) {
    parts.push_back(start + at);
    const uint32_t length = load_u32be(r.bytes(), size_t(at) + 6);
    // No end entry is stored on this path, so read_input leaves reads behind the last known start
    // uncapped.
    if (length == 0 || length < 14 || length > size - at) return parts;  // to the end, or damaged
    at += length;
  }
  // Closes the last tile-part. With start 85, one SOT at 100 and a length of 400, the list is
  // {185, 585}.
  parts.push_back(start + at);
  return parts;
}

OPJ_OFF_T skip_input(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  if (count < 0) {
    // Adding 1 before negating keeps the smallest OPJ_OFF_T from overflowing. A skip of -10 at
    // position 4 moves back 4 and returns -4.
    const size_t back = std::min<uint64_t>(in->pos, uint64_t(-(count + 1)) + 1);
    in->pos -= back;
    return -OPJ_OFF_T(back);
  }
  const size_t left = in->bytes.size() - in->pos;
  if (left == 0) return -1;
  // A skip past the end stops there and returns the shorter distance: 100 with 30 bytes left gives
  // 30, and the next one gives -1.
  const size_t n = std::min<uint64_t>(uint64_t(count), left);
  in->pos += n;
  return OPJ_OFF_T(n);
}

OPJ_BOOL seek_input(OPJ_OFF_T to, void* user) {
  auto* in = static_cast<MemoryInput*>(user);
  // The position just behind the last byte is allowed; a read from there reports the end.
  if (to < 0 || uint64_t(to) > in->bytes.size()) return OPJ_FALSE;
  in->pos = size_t(to);
  return OPJ_TRUE;
}

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { openjpeg().opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { openjpeg().opj_stream_destroy(s); }
};

// Needs b > 0 and a sum that fits 64 bits, which holds for the 32-bit sizes and powers of two
// passed here. For example, 5 over 4 gives 2.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The decoded sizes OpenJPEG will allocate, checked before it does: each
// component within the pixel limit, all of them within four planes' worth.
Result<void, ImageError> check_decoded_size(const opj_image& img, uint32_t reduce,
                                            const std::optional<Jpeg2000Area>& area) {
  uint64_t x0 = img.x0, y0 = img.y0, x1 = img.x1, y1 = img.y1;
  if (area) {
    x0 = std::max<uint64_t>(x0, area->x0), y0 = std::max<uint64_t>(y0, area->y0);
    x1 = std::min<uint64_t>(x1, area->x1), y1 = std::min<uint64_t>(y1, area->y1);
    // An empty area is refused by OpenJPEG itself.
    if (x1 <= x0 || y1 <= y0) return {};
  }
  // Shifting a 64-bit value by 64 or more is undefined, so the count is capped; 31 is also the
  // largest value jpeg2000_reduction returns.
  const uint64_t scale = uint64_t(1) << std::min<uint32_t>(reduce, 31);
  uint64_t samples = 0;
  for (uint32_t i = 0; i < img.numcomps; ++i) {
    const opj_image_comp_t& c = img.comps[i];
    // A zero step would divide by zero below.
    if (c.dx == 0 || c.dy == 0) continue;
    // Each edge is rounded up on its own, as the codestream's grid defines it; rounding the width
    // instead can be one off. With dx 1, x0 1, x1 8 and scale 4 the edges become 1 and 2, so w is
    // 1, while 7 over 4 would give 2.
    const uint64_t w = ceil_div(ceil_div(x1, c.dx), scale) - ceil_div(ceil_div(x0, c.dx), scale);
    const uint64_t h = ceil_div(ceil_div(y1, c.dy), scale) - ceil_div(ceil_div(y0, c.dy), scale);
    // Guards the narrowing casts below. Edges in the wrong order wrap to a huge unsigned
    // difference and are caught here as well.
    if (w > UINT32_MAX || h > UINT32_MAX) return Err(too_large(w, h));
    VELK_TRY(check_image_size(uint32_t(w), uint32_t(h)));
    samples += w * h;
    // Checked after each component, so the sum stays small enough not to overflow however many
    // components the header declares.
    if (samples > kMaxDecodedSamples) return Err(too_large(w, h));
  }
  return {};
}

}  // namespace jpeg2000_detail

// Runs only for a non-null image, which OpenJPEG itself has made, so the entry table is bound by
// then.
void Jpeg2000ImageDeleter::operator()(opj_image* image) const { jpeg2000_detail::openjpeg().opj_image_destroy(image); }

Result<StoredSize, ImageError> probe_jpeg2000_size(std::span<const uint8_t> bytes) {
  const ImageError not_found = image_error(ImageMsg::DecodeJpeg2000SizeNot);
  if (bytes.size() <= 3) return Err(not_found);
  if (has_at(bytes, 0, jpeg2000_detail::kCodestreamStart)) {
    if (bytes.size() < 24) return Err(not_found);
    const uint32_t xsiz = jpeg2000_detail::be32(bytes, 8), ysiz = jpeg2000_detail::be32(bytes, 12);
    const uint32_t xo = jpeg2000_detail::be32(bytes, 16), yo = jpeg2000_detail::be32(bytes, 20);
    // The picture is the grid's extent less its offset: 1100 with an offset of 100 gives 1000. An
    // offset at or beyond the extent gives 0 instead of wrapping.
    return StoredSize{xsiz > xo ? xsiz - xo : 0, ysiz > yo ? ysiz - yo : 0};
  }
  // The box type is searched for as plain bytes, without walking the boxes, and only in the first
  // 64 KiB.
  const std::span<const uint8_t> head = bytes.first(std::min<size_t>(bytes.size(), 65536));
  static constexpr std::array<uint8_t, 4> kIhdr = {'i', 'h', 'd', 'r'};
  const auto hit = std::search(head.begin(), head.end(), kIhdr.begin(), kIhdr.end());
  if (hit == head.end()) return Err(not_found);
  const size_t at = size_t(hit - head.begin());
  if (head.size() - at - 4 < 8) return Err(not_found);
  // The ihdr box stores the height first, so the width is the second field, 8 bytes behind the
  // start of the type.
  return StoredSize{jpeg2000_detail::be32(head, at + 8), jpeg2000_detail::be32(head, at + 4)};
}

Result<StoredSize, ImageError> probe_jpeg2000(std::span<const uint8_t> bytes, uint64_t) {
  return probe_jpeg2000_size(bytes);
}

// Takes the larger of two reductions: t, which the target allows, and n, which the size limits
// demand. The limits win, so the result can be smaller than the target.
uint32_t jpeg2000_reduction(uint32_t width, uint32_t height, const DecodeTarget& target) {
  uint32_t t = 0;
  if (target.fit) {
    const uint32_t tw = std::max<uint32_t>(target.width, 1), th = std::max<uint32_t>(target.height, 1);
    // Shifting rounds down while the decoder rounds up, so the test errs towards more pixels. For
    // 4000 x 3000 and a target of 500 x 400, k = 2 gives 1000 x 750 and passes; k = 3 gives 500 x
    // 375, too low, so t is 2.
    for (uint32_t k = 1; k <= 8 && (width >> k) >= tw && (height >> k) >= th; ++k) t = k;
  }
  uint32_t n = 31;
  for (uint32_t k = 0; k <= 30; ++k) {
    // Rounded up here, as the decoded planes are, so that the size tested is not below the size
    // decoded.
    const uint64_t w = jpeg2000_detail::ceil_div(width, uint64_t(1) << k),
                   h = jpeg2000_detail::ceil_div(height, uint64_t(1) << k);
    if (check_image_size(uint32_t(w), uint32_t(h))) {
      n = k;
      break;
    }
  }
  return std::max(t, n);
}

Result<Jpeg2000Image, ImageError> decode_jpeg2000_image(std::span<const uint8_t> bytes, uint32_t reduce,
                                                        const std::optional<Jpeg2000Area>& area,
                                                        const CancelPoll& poll) {
  OPJ_CODEC_FORMAT format;
  const char* name;
  if (has_at(bytes, 0, jpeg2000_detail::kJp2Signature)) {
    format = OPJ_CODEC_JP2, name = "JP2";
  } else if (has_at(bytes, 0, jpeg2000_detail::kCodestreamStart)) {
    format = OPJ_CODEC_J2K, name = "J2K";
  } else {
    return Err(jpeg2000_detail::opj_failure("Unknown format: ", "Can't detect image format from bytes"));
  }

  // Must come before the first openjpeg() call, which dereferences this pointer unchecked.
  if (!jpeg2000_detail::OpenJpegApi::get()) return Err(codec_error("JPEG 2000", "OpenJPEG could not be loaded"));
  // Declared before the stream and the codec so that it is destroyed after them; both are given
  // its address.
  jpeg2000_detail::MemoryInput input{bytes, 0};
  // Only a cancellable decode pays for the tile-part walk. Without it tile_parts stays empty and
  // reads are neither capped nor polled.
  if (poll.flag || poll.watch) {
    if (poll.stop(0)) return Err(image_error(ImageMsg::DecodeCancelled));
    input.poll = &poll;
    input.tile_parts = jpeg2000_detail::find_tile_parts(bytes);
  }
  std::unique_ptr<opj_stream_t, jpeg2000_detail::StreamDeleter> stream(
      jpeg2000_detail::openjpeg().opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return Err(jpeg2000_detail::opj_failure("Failed to create codec: ", "Failed to create stream"));
  jpeg2000_detail::openjpeg().opj_stream_set_read_function(stream.get(), jpeg2000_detail::read_input);
  jpeg2000_detail::openjpeg().opj_stream_set_skip_function(stream.get(), jpeg2000_detail::skip_input);
  jpeg2000_detail::openjpeg().opj_stream_set_seek_function(stream.get(), jpeg2000_detail::seek_input);
  // No free function is passed, because the input belongs to this call and not to the stream.
  jpeg2000_detail::openjpeg().opj_stream_set_user_data(stream.get(), &input, nullptr);
  jpeg2000_detail::openjpeg().opj_stream_set_user_data_length(stream.get(), bytes.size());

  std::unique_ptr<opj_codec_t, jpeg2000_detail::CodecDeleter> codec(
      jpeg2000_detail::openjpeg().opj_create_decompress(format));
  if (!codec)
    return Err(jpeg2000_detail::opj_failure("Failed to create codec: ", std::string("Codec not supported: ") + name));
  if (input.poll)
    jpeg2000_detail::openjpeg().opj_set_info_handler(codec.get(), jpeg2000_detail::count_decoded_tile, &input);
  else
    jpeg2000_detail::openjpeg().opj_set_info_handler(codec.get(), jpeg2000_detail::discard_message, nullptr);
  jpeg2000_detail::openjpeg().opj_set_warning_handler(codec.get(), jpeg2000_detail::discard_message, nullptr);
  jpeg2000_detail::openjpeg().opj_set_error_handler(codec.get(), jpeg2000_detail::discard_message, nullptr);
  // A thread pool costs more to start than a small picture takes to decode.
  const auto declared = probe_jpeg2000_size(bytes);
  // Exactly 256 x 256 still runs on one thread. The product is taken in 64 bits, and a failed
  // probe counts as small.
  const bool large = declared && uint64_t(declared->width) * declared->height > jpeg2000_detail::kThreadedPixels;
  if (large && jpeg2000_detail::openjpeg().opj_has_thread_support())
    jpeg2000_detail::openjpeg().opj_codec_set_threads(codec.get(),
                                                      std::max(jpeg2000_detail::openjpeg().opj_get_num_cpus(), 1));

  opj_dparameters_t parameters;
  jpeg2000_detail::openjpeg().opj_set_default_decoder_parameters(&parameters);
  // Each level dropped halves both sides: 2 turns 4000 x 3000 into 1000 x 750.
  parameters.cp_reduce = reduce;
  if (!jpeg2000_detail::openjpeg().opj_setup_decoder(codec.get(), &parameters))
    return Err(jpeg2000_detail::opj_failure("Failed to create codec: ", "Failed to setup decoder with parameters."));

  opj_image_t* raw = nullptr;
  const OPJ_BOOL header_read = jpeg2000_detail::openjpeg().opj_read_header(stream.get(), codec.get(), &raw);
  // Takes ownership before any return below, so an image made by a header read that then failed is
  // freed too.
  Jpeg2000Image image(raw);
  // A stop can already fall inside the header read. It is tested before header_read because the
  // stopped stream makes that read fail as well.
  if (input.stopped) return Err(image_error(ImageMsg::DecodeCancelled));
  if (!header_read)
    return Err(jpeg2000_detail::opj_failure("Codec failed to encode/decode: ", "Failed to read header"));
  if (!image) return Err(jpeg2000_detail::opj_failure("Codec failed to encode/decode: ", "The header gave no image"));
  // Has to sit here: the component steps are known only from the header, and opj_decode allocates
  // the planes.
  VELK_TRY(jpeg2000_detail::check_decoded_size(*image, reduce, area));
  if (area &&
      !jpeg2000_detail::openjpeg().opj_set_decode_area(codec.get(), image.get(), OPJ_INT32(area->x0),
                                                       OPJ_INT32(area->y0), OPJ_INT32(area->x1), OPJ_INT32(area->y1)))
    return Err(jpeg2000_detail::opj_failure("Failed to create codec: ", "Failed to set decode area."));
  // The end of the codestream is read only after a good decode; a failure in either step fails the
  // whole.
  const bool decoded = jpeg2000_detail::openjpeg().opj_decode(codec.get(), stream.get(), image.get()) &&
                       jpeg2000_detail::openjpeg().opj_end_decompress(codec.get(), stream.get());
  // Reached after a success, a failure or a stop alike, so the poll gets the tile count before any
  // of the returns below.
  if (input.poll) poll.finished(input.tiles_decoded);
  if (input.stopped) return Err(image_error(ImageMsg::DecodeCancelled));
  if (!decoded) return Err(jpeg2000_detail::opj_failure("Codec failed to encode/decode: ", "Failed to decode image"));
  return image;
}

namespace jpeg2000_detail {

// One component as read for the pixels: where each output column and row
// samples it, and its samples as 8-bit values.
struct ComponentReader {
  // Points into the OpenJPEG image, which must outlive the reader.
  const opj_image_comp_t* comp = nullptr;
  std::vector<uint32_t> columns;
  std::vector<uint32_t> rows;
  int64_t offset = 0;  // added to signed samples
  uint64_t max = 1;
  std::vector<uint8_t> table;  // 8-bit value of each sample 0..max, for max < 2^16

  // Shifts signed samples to start at 0, then scales 0..max to 0..255 with rounding. With 12 bits
  // max is 4095, and 2048 becomes (2048 * 255 + 2047) / 4095 = 128. Values outside the range are
  // clamped first, which also keeps the table index valid.
  uint8_t to8(int64_t v) const {
    v += offset;
    if (v <= 0) return 0;
    if (uint64_t(v) >= max) return 255;
    if (!table.empty()) return table[size_t(v)];
    return uint8_t((uint64_t(v) * 255 + max / 2) / max);
  }
};

// floor(a / b) for a possibly negative a, b > 0.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Maps each output column or row to a sample of a component that may be coarser than the first.
// Its samples sit on multiples of `step`, so the first one held is at ceil(origin / step). With
// step 2 and origin 0 the indices run 0, 0, 1, 1.
std::vector<uint32_t> grid(uint32_t out_length, uint32_t first_length, uint32_t length, uint32_t origin) {
  std::vector<uint32_t> at(out_length, 0);
  if (length == 0) return at;
  const double ratio = double(first_length) / double(length);
  // Rounding absorbs odd sizes: 1001 against 501 gives 1.998 and so a step of 2.
  const int64_t step = std::max<int64_t>(1, int64_t(std::round(ratio)));
  const int64_t start = -floor_div(-int64_t(origin), step);  // ceil(origin / step)
  for (uint32_t i = 0; i < out_length; ++i) {
    const int64_t c = floor_div(int64_t(origin) + i, step) - start;
    // An origin between two samples starts below the first one held: origin 3 with step 2 gives -1
    // for i = 0, which is clamped to 0.
    at[i] = uint32_t(std::clamp<int64_t>(c, 0, int64_t(length) - 1));
  }
  return at;
}

ComponentReader reader_for(const opj_image_comp_t& c, const opj_image_comp_t& first, uint32_t width,
                           uint32_t height, uint32_t origin_x, uint32_t origin_y) {
  ComponentReader r;
  r.comp = &c;
  r.columns = grid(width, first.w, c.w, origin_x);
  r.rows = grid(height, first.h, c.h, origin_y);
  // Keeps the shifts below defined and max at no less than 1, which is a divisor.
  const uint32_t bits = std::clamp<uint32_t>(c.prec, 1, 31);
  if (c.sgnd) r.offset = int64_t(1) << (bits - 1);
  r.max = (uint64_t(1) << bits) - 1;
  // Up to 16 bits the table costs at most 65536 entries and saves a division for each sample;
  // deeper components are scaled one by one in to8.
  if (r.max < 65536) {
    r.table.resize(size_t(r.max) + 1);
    for (uint64_t v = 0; v <= r.max; ++v) r.table[v] = uint8_t((v * 255 + r.max / 2) / r.max);
  }
  return r;
}

uint8_t clamp_round(float v) { return uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace jpeg2000_detail

Result<Jpeg2000Pixels, ImageError> jpeg2000_to_rgba(const opj_image& image, uint32_t origin_x, uint32_t origin_y) {
  if (image.numcomps == 0 || !image.comps) return Err(image_error(ImageMsg::DecodeJpeg2000SizeNot));
  const opj_image_comp_t& first = image.comps[0];
  VELK_TRY(check_image_size(first.w, first.h));
  // The first component sets the output size; the others are stretched to it by their readers.
  const uint32_t width = first.w, height = first.h;

  std::vector<uint32_t> colour;
  std::optional<uint32_t> alpha;
  for (uint32_t i = 0; i < image.numcomps; ++i) {
    if (image.comps[i].alpha && !alpha) alpha = i;
    // With two components the first is the colour whatever the flags say; otherwise the flagged
    // ones are left out.
    if (image.numcomps == 2 ? i == 0 : !image.comps[i].alpha) colour.push_back(i);
  }
  bool subsampled = false;
  for (uint32_t i : colour) subsampled = subsampled || image.comps[i].w != width || image.comps[i].h != height;
  const OPJ_COLOR_SPACE space = image.color_space;
  // When the file names no colour space, smaller chroma planes are the sign of YCC. Three planes
  // of equal size are then taken as RGB.
  const bool ycc = space == OPJ_CLRSPC_SYCC ||
                   ((space == OPJ_CLRSPC_UNKNOWN || space == OPJ_CLRSPC_UNSPECIFIED) && colour.size() >= 3 && subsampled);
  // Needs a fourth colour component, because the pixel loop reads readers[3] for black.
  const bool cmyk = space == OPJ_CLRSPC_CMYK && colour.size() > 3;

  const size_t used = std::min<size_t>(colour.size(), cmyk ? 4 : 3);
  std::vector<jpeg2000_detail::ComponentReader> readers;
  for (size_t k = 0; k < used; ++k)
    readers.push_back(jpeg2000_detail::reader_for(image.comps[colour[k]], first, width, height, origin_x, origin_y));
  std::optional<jpeg2000_detail::ComponentReader> alpha_reader;
  if (alpha) alpha_reader = jpeg2000_detail::reader_for(image.comps[*alpha], first, width, height, origin_x, origin_y);

  const auto sample = [](const jpeg2000_detail::ComponentReader& r, uint32_t x, uint32_t y) -> uint8_t {
    const opj_image_comp_t& c = *r.comp;
    const uint64_t index = uint64_t(r.rows[y]) * c.w + r.columns[x];
    // Covers missing planes and empty components, whose grid indices are all 0. A signed component
    // yields its middle value here, not black.
    if (!c.data || index >= uint64_t(c.w) * c.h) return r.to8(0);
    return r.to8(c.data[index]);
  };

  Jpeg2000Pixels out;
  out.width = width;
  out.height = height;
  out.pixels.resize(size_t(width) * height * 4);
  uint8_t* p = out.pixels.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      uint32_t r = 0, g = 0, b = 0;
      // With no colour component at all the pixel stays black and only its alpha counts.
      if (readers.empty()) {
      } else if (readers.size() < 3) {
        r = g = b = sample(readers[0], x, y);
      } else if (cmyk) {
        // Turns ink into light and scales it by what black lets through: cyan 55 with black 155
        // gives 200 * 100 / 255 = 78.
        const uint32_t k = 255 - sample(readers[3], x, y);
        r = (255 - sample(readers[0], x, y)) * k / 255;
        g = (255 - sample(readers[1], x, y)) * k / 255;
        b = (255 - sample(readers[2], x, y)) * k / 255;
      } else if (ycc) {
        const float yy = sample(readers[0], x, y);
        // Chroma is centred on 128. With yy 100, cb 0 and cr 50, red is 170.1 and is stored as
        // 170.
        const float cb = float(sample(readers[1], x, y)) - 128.0f;
        const float cr = float(sample(readers[2], x, y)) - 128.0f;
        r = jpeg2000_detail::clamp_round(yy + 1.402f * cr);
        g = jpeg2000_detail::clamp_round(yy - 0.344136f * cb - 0.714136f * cr);
        b = jpeg2000_detail::clamp_round(yy + 1.772f * cb);
      } else {
        r = sample(readers[0], x, y), g = sample(readers[1], x, y), b = sample(readers[2], x, y);
      }
      const uint32_t a = alpha_reader ? sample(*alpha_reader, x, y) : 255;
      // Premultiplies with rounding: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. Opaque
      // pixels skip the divisions.
      if (a != 255) r = (r * a + 127) / 255, g = (g * a + 127) / 255, b = (b * a + 127) / 255;
      p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r), p[3] = uint8_t(a);
    }
  }
  return out;
}

Result<DecodedImage, ImageError> decode_jpeg2000(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto size = probe_jpeg2000_size(bytes);
  if (!size) return Err(std::move(size).error());
  const uint32_t reduce = jpeg2000_reduction(size->width, size->height, call.target);
  const CancelPoll poll{call.context.cancel};
  auto image = decode_jpeg2000_image(bytes, reduce, std::nullopt, poll);
  // Returned before the retry below, which would otherwise start a cancelled decode afresh.
  if (!image && image.error().is(ImageMsg::DecodeCancelled)) return Err(std::move(image).error());
  if (!image && reduce > 0) {
    // A reduction the codestream cannot give (too few resolution levels) is
    // tried again at full size, but only when that size is within the limits.
    VELK_TRY(check_image_size(size->width, size->height));
    image = decode_jpeg2000_image(bytes, 0, std::nullopt, poll);
  }
  if (!image) return Err(std::move(image).error());
  auto converted = jpeg2000_to_rgba(**image, 0, 0);
  // Frees the 32-bit planes as soon as the pixels exist, so both are held no longer than the
  // conversion needs.
  image->reset();
  if (!converted) return Err(std::move(converted).error());
  DecodedImage img;
  // The full size is the probed one, while the stored size follows the reduced planes.
  img.full_width = size->width;
  img.full_height = size->height;
  img.stored_width = converted->width;
  img.stored_height = converted->height;
  img.pixels = std::move(converted->pixels);
  img.opaque = true;
  // Looks at the alpha bytes only and ends at the first that is not 255.
  for (size_t i = 3; i < img.pixels.size() && img.opaque; i += 4) img.opaque = img.pixels[i] == 255;
  return img;
}

// The decode checks the reduced size itself, so a picture too large at full size can still be
// shown smaller.
constinit const FormatRow kJpeg2000Row{.format = ImageFormat::Jpeg2000,
                                       .checks_own_size = true,
                                       .probe = probe_jpeg2000,
                                       .decode = decode_jpeg2000,
                                       .region = RegionRoute::Jpeg2000};

}  // namespace velk::image
