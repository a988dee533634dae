/*
 * Decodes JPEG XL stills and animations through libjxl, bound at run time. open_decoder drives a
 * decoder up to its colour encoding and leaves it there; decode_jxl_frame then continues the same
 * decoder, one frame for each call. Stills take two passes: a header pass finds any HDR signal,
 * which picks the sample layout of the pixel pass. Animations hold one decoder in a JxlSource
 * until the frames end or fail. The decoder reads straight from the caller's bytes, so these have
 * to outlive it.
 */
#include "image/decode/jxl.h"

#include <jxl/decode.h>
#include "image/decode/info_facts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "image/decode/coded.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"
#include "native/system_library.h"

namespace velk::image {
namespace {

// clang-format off
#define VELK_JXL_ENTRIES(X)                                                                             \
  X(JxlDecoderCreate) X(JxlDecoderDestroy) X(JxlDecoderSubscribeEvents) X(JxlDecoderSetUnpremultiplyAlpha) \
  X(JxlDecoderSetParallelRunner) X(JxlDecoderSetInput) X(JxlDecoderProcessInput) X(JxlDecoderGetBasicInfo) \
  X(JxlDecoderGetColorAsEncodedProfile) X(JxlDecoderSetPreferredColorProfile) X(JxlDecoderGetFrameHeader)  \
  X(JxlDecoderImageOutBufferSize) X(JxlDecoderSetImageOutBuffer)
// clang-format on
VELK_SYSTEM_API(JxlApi, native::SystemLibrary::Jxl, VELK_JXL_ENTRIES)

// Bound by open_decoder before any decoder exists.
const JxlApi& jxl() { return *JxlApi::get(); }

}  // namespace

class JxlDecoderState {
 public:
  JxlDecoder* dec = nullptr;
  JxlBasicInfo info{};
  std::optional<JxlColorEncoding> encoding;  // none: an ICC profile
  uint32_t width = 0;                        // the picture as delivered (turned)
  uint32_t height = 0;
  // libjxl is given this field's address for the parallel runner, so the state must not move while
  // the decoder lives; it is held on the heap.
  unsigned processors = 1;
  // Also set after an error or an early end, so that decode_jxl_frame does not touch a spent
  // decoder again.
  bool finished = false;  // the last frame has been decoded
  ~JxlDecoderState() {
    if (dec) jxl().JxlDecoderDestroy(dec);
  }
};

void JxlDecoderDeleter::operator()(JxlDecoderState* state) const { delete state; }

namespace {

ImageError jxl_error(std::string_view what) { return codec_error("JPEG XL", what); }

// The parallel runner lent to libjxl: each call runs its tasks on up to
// `processors` scoped threads that take task indices from one counter.
JxlParallelRetCode jxl_parallel_runner(void* runner_opaque, void* jxl_opaque, JxlParallelRunInit init,
                             JxlParallelRunFunction func, uint32_t start, uint32_t end) {
  const unsigned processors = *static_cast<const unsigned*>(runner_opaque);
  const uint32_t count = end > start ? end - start : 0;
  // At least one worker, so init is called even for an empty range. Ten tasks on four processors
  // give four workers.
  const uint32_t workers = std::max<uint32_t>(1, std::min<uint32_t>(count, processors));
  const JxlParallelRetCode ready = init(jxl_opaque, workers);
  // A refusal by init goes back to libjxl unchanged, and no task is run.
  if (ready != 0) return ready;
  if (workers <= 1) {
    for (uint32_t i = start; i < end; ++i) func(jxl_opaque, i, 0);
    return 0;
  }
  std::atomic<uint32_t> next{start};
  const auto work = [&](size_t thread_id) {
    // fetch_add hands each index to exactly one thread. A thread that draws an index at or beyond
    // `end` stops.
    for (uint32_t i = next.fetch_add(1); i < end; i = next.fetch_add(1)) func(jxl_opaque, i, thread_id);
  };
  // Declared after `next` and `work`, so the threads are joined before either is destroyed. The
  // join also makes sure that all tasks are done when libjxl gets control back.
  std::vector<std::jthread> threads;
  threads.reserve(workers - 1);
  // The calling thread is worker 0, so one thread fewer is started. The ids stay below the count
  // given to init.
  for (uint32_t t = 1; t < workers; ++t) threads.emplace_back(work, t);
  work(0);
  return 0;
}

// Frames at most this many bytes of 32-bit planes, from the image header:
// 4 x (3 + extra channels) x max(width x height, 65536), saturated.
uint64_t frame_byte_limit(const JxlBasicInfo& info) {
  // The floor leaves small images room for larger frames: 100 x 100 with one extra channel counts
  // as 65536 pixels and gives 4 * 4 * 65536 = 1048576 bytes.
  const uint64_t area = std::max<uint64_t>(uint64_t(info.xsize) * info.ysize, 65536);
  const uint64_t channels = 3 + uint64_t(info.num_extra_channels);
  // Tested by division before multiplying, so the product below cannot overflow.
  if (area > (uint64_t(1) << 62) / 4 / channels) return UINT64_MAX;
  return 4 * channels * area;
}

// With for_pixels false only the header events are asked for and no size limit applies, so a probe
// can still report a picture that is too large to decode.
Result<JxlDecoderPtr, ImageError> open_decoder(std::span<const uint8_t> bytes, bool for_pixels) {
  // Must come first: jxl() dereferences this pointer unchecked.
  if (!JxlApi::get()) return Err(jxl_error("libjxl could not be loaded"));
  // Made before the decoder, so every early return below destroys both.
  JxlDecoderPtr state(new JxlDecoderState);
  state->dec = jxl().JxlDecoderCreate(nullptr);
  if (!state->dec) return Err(jxl_error("the decoder could not be created"));
  JxlDecoder* dec = state->dec;
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING;
  if (for_pixels) events |= JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE;
  // Straight alpha is asked for whatever the file holds, so that to_bgra8 premultiplies exactly
  // once.
  if (jxl().JxlDecoderSubscribeEvents(dec, events) != JXL_DEC_SUCCESS ||
      jxl().JxlDecoderSetUnpremultiplyAlpha(dec, JXL_TRUE) != JXL_DEC_SUCCESS)
    return Err(jxl_error("the decoder refused its settings"));
  if (for_pixels) {
    state->processors = std::max(os::processor_count(), 1u);
    if (jxl().JxlDecoderSetParallelRunner(dec, jxl_parallel_runner, &state->processors) != JXL_DEC_SUCCESS)
      return Err(jxl_error("the decoder refused its parallel runner"));
  }
  if (jxl().JxlDecoderSetInput(dec, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
    return Err(jxl_error("the decoder refused its input"));
  // The input stays open: a file that ends early then asks for more instead
  // of failing, which tells truncation from damage.

  for (;;) {
    const JxlDecoderStatus status = jxl().JxlDecoderProcessInput(dec);
    if (status == JXL_DEC_ERROR) return Err(jxl_error("the image header is invalid"));
    if (status == JXL_DEC_NEED_MORE_INPUT) return Err(msg_decode_jpeg_xl_file_truncated());
    if (status == JXL_DEC_BASIC_INFO) {
      if (jxl().JxlDecoderGetBasicInfo(dec, &state->info) != JXL_DEC_SUCCESS)
        return Err(jxl_error("the basic information is missing"));
      // Orientations from transpose on swap the sides. libjxl delivers the picture already turned,
      // so 4000 x 3000 is then handled as 3000 x 4000.
      const bool turned = state->info.orientation >= JXL_ORIENT_TRANSPOSE;
      state->width = turned ? state->info.ysize : state->info.xsize;
      state->height = turned ? state->info.xsize : state->info.ysize;
      if (for_pixels) {
        // libjxl sets no limit of its own: the size is checked here, before
        // any pixel buffer is handed to it.
        VELK_TRY(check_image_size(state->width, state->height));
        // The bound equals four 32-bit planes at the pixel limit. With five extra channels there
        // are eight planes, so only half of kMaxImagePixels gets through.
        if (frame_byte_limit(state->info) > uint64_t(16) * kMaxImagePixels) {
          return Err(format_image_message(ImageMsg::DecodeImageTooLargeX,
                                          {{"width", double(state->width)}, {"height", double(state->height)}}));
        }
      }
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      JxlColorEncoding enc;
      // An XYB picture whose original profile is ICC would come out in linear
      // sRGB: it is asked for in sRGB, as the library shows pictures without
      // a profile. Other pictures keep their own encoding.
      if (for_pixels &&
          jxl().JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &enc) !=
              JXL_DEC_SUCCESS &&
          jxl().JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) ==
              JXL_DEC_SUCCESS) {
        JxlColorEncoding srgb{};
        // A grey picture must be asked for in grey; the primaries matter only for RGB.
        srgb.color_space = state->info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
        srgb.white_point = JXL_WHITE_POINT_D65;
        srgb.primaries = JXL_PRIMARIES_SRGB;
        srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
        srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
        if (jxl().JxlDecoderSetPreferredColorProfile(dec, &srgb) != JXL_DEC_SUCCESS)
          return Err(jxl_error("the decoder refused the sRGB output"));
      }
      // Asked after any change to sRGB, so the stored encoding describes the samples as they will
      // be delivered.
      if (jxl().JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &enc) ==
          JXL_DEC_SUCCESS)
        state->encoding = enc;
      // The decoder stands in front of the first frame here, which is where decode_jxl_frame picks
      // it up.
      return state;
    } else if (status == JXL_DEC_SUCCESS) {
      // An end before the colour encoding means that no picture followed the header.
      return Err(msg_decode_jpeg_xl_file_truncated());
    }
  }
}

}  // namespace

Result<JxlDecoderPtr, ImageError> open_jxl_decoder(std::span<const uint8_t> bytes) { return open_decoder(bytes, false); }

Result<JxlDecoderPtr, ImageError> open_jxl_decoder_limited(std::span<const uint8_t> bytes) {
  return open_decoder(bytes, true);
}

Result<StoredSize, ImageError> probe_jxl(std::span<const uint8_t> bytes, uint64_t) {
  auto dec = open_jxl_decoder(bytes);
  if (!dec) return Err(std::move(dec).error());
  return jxl_picture_size(**dec);
}

StoredSize jxl_picture_size(const JxlDecoderState& decoder) { return {decoder.width, decoder.height}; }

// Gives a signal only for PQ or HLG with a D65 white point and primaries that have a CICP match.
// Anything else, wide-gamut SDR included, gives none, and decode_jxl then takes the 8-bit path.
std::optional<HdrSignal> jxl_hdr_signal(const JxlDecoderState& decoder) {
  if (!decoder.encoding) return std::nullopt;
  const JxlColorEncoding& e = *decoder.encoding;
  if (e.white_point != JXL_WHITE_POINT_D65) return std::nullopt;
  CicpPrimaries primaries;
  if (e.color_space == JXL_COLOR_SPACE_GRAY) {
    // Grey has no primaries of its own, so a fixed set stands in for them.
    primaries = CicpPrimaries::Bt709;
  } else if (e.color_space == JXL_COLOR_SPACE_RGB) {
    switch (e.primaries) {
      case JXL_PRIMARIES_SRGB: primaries = CicpPrimaries::Bt709; break;
      case JXL_PRIMARIES_2100: primaries = CicpPrimaries::Bt2020; break;
      case JXL_PRIMARIES_P3: primaries = CicpPrimaries::DisplayP3; break;
      default: return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if (e.transfer_function == JXL_TRANSFER_FUNCTION_PQ) return cicp_color_transform(primaries, HdrTransfer::Pq);
  if (e.transfer_function == JXL_TRANSFER_FUNCTION_HLG) return cicp_color_transform(primaries, HdrTransfer::Hlg);
  return std::nullopt;
}

bool jxl_is_animated(std::span<const uint8_t> bytes) {
  auto dec = open_jxl_decoder(bytes);
  // A header that cannot be read counts as not animated.
  return dec && (*dec)->info.have_animation;
}

Result<JxlDecoderPtr, ImageError> open_jxl_bgra8_decoder(std::span<const uint8_t> bytes) {
  return open_jxl_decoder_limited(bytes);
}

// Runs the decoder to the end of the next frame. An empty optional means that no frames are left;
// after an error later calls give the same, since the error is reported once.
Result<std::optional<JxlFrame>, ImageError> decode_jxl_frame(JxlDecoderState& state, JxlSampleLayout layout) {
  if (state.finished) return std::optional<JxlFrame>();
  JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  // Holds for GreyAlpha16 as well: two channels of two bytes.
  size_t bytes_per_pixel = 4;
  if (layout == JxlSampleLayout::GreyAlpha16) format = {2, JXL_TYPE_UINT16, JXL_LITTLE_ENDIAN, 0};
  if (layout == JxlSampleLayout::Rgba16) format = {4, JXL_TYPE_UINT16, JXL_LITTLE_ENDIAN, 0}, bytes_per_pixel = 8;
  const uint64_t limit = frame_byte_limit(state.info);
  const uint64_t channels = 3 + uint64_t(state.info.num_extra_channels);

  JxlFrame frame;
  const auto spent = [&state](ImageError e) {
    state.finished = true;
    return Err(std::move(e));
  };
  for (;;) {
    const JxlDecoderStatus status = jxl().JxlDecoderProcessInput(state.dec);
    if (status == JXL_DEC_ERROR) return spent(jxl_error("the frame data is invalid"));
    if (status == JXL_DEC_NEED_MORE_INPUT) return spent(msg_decode_jpeg_xl_file_truncated());
    if (status == JXL_DEC_SUCCESS) {
      state.finished = true;
      return std::optional<JxlFrame>();
    }
    if (status == JXL_DEC_FRAME) {
      JxlFrameHeader header;
      if (jxl().JxlDecoderGetFrameHeader(state.dec, &header) != JXL_DEC_SUCCESS)
        return spent(jxl_error("the frame header is missing"));
      const JxlLayerInfo& layer = header.layer_info;
      // Works out as the image's own area or 65536 pixels, whichever is larger. Dividing the limit
      // avoids overflow on the left.
      if (uint64_t(layer.xsize) * layer.ysize > limit / 4 / channels)
        return spent(jxl_error("the frame is larger than the image allows"));
      const JxlAnimationHeader& anim = state.info.animation;
      // The duration is in ticks, numerator / denominator of them to the second: 5 ticks at 100 /
      // 1 make 50 ms. A zero numerator would divide by zero and is passed over.
      if (state.info.have_animation && anim.tps_numerator != 0)
        frame.duration_ms = double(header.duration) * 1000.0 * anim.tps_denominator / anim.tps_numerator;
      frame.is_last = header.is_last;
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      const size_t size = size_t(state.width) * bytes_per_pixel * state.height;
      size_t wanted = 0;
      // The buffer is tightly packed rows of the turned picture; any other size means that libjxl
      // and this code disagree about the layout.
      if (jxl().JxlDecoderImageOutBufferSize(state.dec, &format, &wanted) != JXL_DEC_SUCCESS || wanted != size)
        return spent(jxl_error("the pixel format was refused"));
      // libjxl writes into this buffer until the full-image event, so it must not be resized
      // before then.
      frame.samples.assign(size, 0);
      if (jxl().JxlDecoderSetImageOutBuffer(state.dec, &format, frame.samples.data(), size) != JXL_DEC_SUCCESS)
        return spent(jxl_error("the pixel format was refused"));
    } else if (status == JXL_DEC_FULL_IMAGE) {
      // Set at once, so the call after the last frame returns without asking libjxl.
      if (frame.is_last) state.finished = true;
      return std::optional<JxlFrame>(std::move(frame));
    }
  }
}

uint32_t jxl_frame_delay(std::optional<double> duration_ms) {
  if (!duration_ms || std::isnan(*duration_ms)) return kDefaultFrameDelayMs;
  const double ms = std::clamp(std::round(*duration_ms), 0.0, 4294967295.0);
  // Very short delays are replaced by the default: 19.4 rounds to 19 and is replaced, 19.5 rounds
  // to 20 and is kept. The clamp above keeps the cast within 32 bits.
  return ms <= 19.0 ? kDefaultFrameDelayMs : uint32_t(ms);
}

namespace {

// 8-bit straight R G B A in place to premultiplied B G R A.
bool to_bgra8(PixelBytes& samples) {
  bool opaque = true;
  for (size_t i = 0; i + 4 <= samples.size(); i += 4) {
    uint8_t* p = &samples[i];
    // Copied out first, because the pixel is written back over the same four bytes.
    const uint8_t r = p[0], g = p[1], b = p[2], a = p[3];
    detail::store_rgba(p, r, g, b, a);
    opaque = opaque && a == 255;
  }
  return opaque;
}

DecodedImage picture(const JxlDecoderState& state) {
  DecodedImage img;
  // Nothing is reduced here, so the stored size equals the full size.
  img.full_width = img.stored_width = state.width;
  img.full_height = img.stored_height = state.height;
  return img;
}

Result<JxlFrame, ImageError> first_frame(JxlDecoderState& state, JxlSampleLayout layout) {
  auto frame = decode_jxl_frame(state, layout);
  if (!frame) return Err(std::move(frame).error());
  // A still without a single frame is treated as cut short.
  if (!*frame) return Err(msg_decode_jpeg_xl_file_truncated());
  return std::move(**frame);
}

class JxlSource final : public FrameSource {
 public:
  JxlSource(SharedBytes bytes, JxlDecoderPtr decoder) : bytes_(std::move(bytes)), decoder_(std::move(decoder)) {}
  // Drops the decoder while the bytes it reads from are still held.
  ~JxlSource() override { decoder_.reset(); }

  NextFrame next_frame() override { return jxl_next_frame(); }

 private:
  NextFrame jxl_next_frame() {
    if (!decoder_) return std::optional<AnimationFrame>();
    auto frame = decode_jxl_frame(*decoder_, JxlSampleLayout::Rgba8);
    if (!frame || !*frame) {
      // Frees the decoder at the first end or error, so every later call returns no frame through
      // the check above.
      decoder_.reset();
      if (!frame) return Err(std::move(frame).error());
      return std::optional<AnimationFrame>();
    }
    AnimationFrame out;
    out.image = picture(*decoder_);
    out.image.opaque = to_bgra8((*frame)->samples);
    out.image.pixels = std::move((*frame)->samples);
    out.delay_ms = jxl_frame_delay((*frame)->duration_ms);
    return std::optional<AnimationFrame>(std::move(out));
  }

  SharedBytes bytes_;
  JxlDecoderPtr decoder_;
};

}  // namespace

Result<DecodedImage, ImageError> decode_jxl(std::span<const uint8_t> bytes, const DecodeCall&) {
  std::optional<HdrSignal> signal;
  {
    // This decoder lives only inside the block, so it is gone before the pixel decoder opens.
    auto header = open_jxl_decoder(bytes);
    if (!header) return Err(std::move(header).error());
    signal = jxl_hdr_signal(**header);
  }
  auto opened = open_jxl_decoder_limited(bytes);
  if (!opened) return Err(std::move(opened).error());
  JxlDecoderState& state = **opened;
  DecodedImage img = picture(state);

  if (!signal) {
    auto frame = first_frame(state, JxlSampleLayout::Rgba8);
    if (!frame) return Err(std::move(frame).error());
    img.opaque = to_bgra8(frame->samples);
    img.pixels = std::move(frame->samples);
    return img;
  }
  const bool grey = state.encoding && state.encoding->color_space == JXL_COLOR_SPACE_GRAY;
  auto frame = first_frame(state, grey ? JxlSampleLayout::GreyAlpha16 : JxlSampleLayout::Rgba16);
  if (!frame) return Err(std::move(frame).error());
  // Frees the decoder before the HDR conversion. `state` dangles from here on, which is why the
  // size and `grey` were taken earlier.
  opened->reset();
  const uint32_t channels = grey ? 2 : 4;
  const CodedSamples samples{frame->samples, img.stored_width, img.stored_height,
                             size_t(img.stored_width) * channels * 2, channels, 16, false};
  CodedHdrImage hdr = convert_coded_hdr(samples, *signal);
  img.pixels = std::move(hdr.pixels);
  img.half_plane = std::move(hdr.half_plane);
  img.opaque = hdr.opaque;
  return img;
}

Result<std::unique_ptr<FrameSource>, ImageError> open_jxl_animation(SharedBytes bytes) {
  if (!bytes) return Err(msg_decode_jpeg_xl_file_truncated());
  auto decoder = open_jxl_bgra8_decoder(*bytes);
  if (!decoder) return Err(std::move(decoder).error());
  // The decoder already reads from these bytes, so the source takes both and keeps them together.
  return std::unique_ptr<FrameSource>(new JxlSource(std::move(bytes), std::move(*decoder)));
}

std::unique_ptr<FrameSource> open_jxl_frames(SharedBytes bytes) {
  // Stills, null bytes and files that fail to open all give nullptr, so the caller cannot tell
  // them apart.
  if (!bytes || !jxl_is_animated(*bytes)) return nullptr;
  auto source = open_jxl_animation(std::move(bytes));
  return source ? std::move(*source) : nullptr;
}

constinit const FormatRow kJpegXlRow{.format = ImageFormat::JpegXl,
                                     .probe = probe_jxl,
                                     .decode = decode_jxl,
                                     .open_animation = open_jxl_frames,
                                     .animates = jxl_is_animated,
                                     .renders_sdr_from_plane = true,
                                     .hdr_kind = jxl_hdr_kind};

}  // namespace velk::image
