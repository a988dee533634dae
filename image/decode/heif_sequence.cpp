/*
 * Plays the tracks found by read_movie_tracks as a series of BGRA frames. A TrackDecoder feeds one
 * track's samples to the AV1 decoder or to FFmpeg and converts what comes out; HeifSequence runs
 * one for colour and perhaps one for alpha in step, and merges them. Decoding goes forward only,
 * so a sequence is read once from start to end. The functions at the end decide whether a file is
 * such a sequence and serve the still-picture paths, which get their own error back when it is
 * not.
 */
#include "image/decode/heif_sequence.h"

#include <algorithm>

#include "image/decode/av1.h"
#include "image/decode/ffmpeg.h"
#include "image/decode/heif_items.h"
#include "image/decode/heif_meta.h"
#include "image/decode/heif_movie.h"
#include "image/decode/yuv.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

// Sample durations below this, including 0 for unknown, are shown for kDefaultDelayMs instead: 10
// ms becomes 100, while 20 ms stays.
constexpr uint32_t kShortDelayMs = 20;
constexpr uint32_t kDefaultDelayMs = 100;
// Equal to 512 x 512; smaller colour pictures are converted on one thread.
constexpr uint64_t kSingleThreadPixels = 262'144;

// At least 1, even if the system reports 0, since the result is used as a thread count.
unsigned processors() { return std::max(1u, os::processor_count()); }

// The major brand or a compatible one is "msf1" or "avis".
bool sequence_brand(std::span<const uint8_t> file) {
  // 16 bytes cover the box size, the type, the major brand and the minor version, so the fixed
  // reads below stay in bounds.
  if (file.size() < 16 || FourCC::of(file.subspan(4, 4)) != FourCC("ftyp")) return false;
  const auto is_sequence = [](std::span<const uint8_t> b) {
    const FourCC f = FourCC::of(b);
    return f == FourCC("msf1") || f == FourCC("avis");
  };
  if (is_sequence(file.subspan(8, 4))) return true;
  const uint64_t box = uint64_t(file[0]) << 24 | uint64_t(file[1]) << 16 | uint64_t(file[2]) << 8 | file[3];
  const uint64_t end = std::min<uint64_t>(box, file.size());
  // Compatible brands start at byte 16, after the minor version at 12, and run to the end of the
  // box or of the file, whichever comes first. A box of 24 bytes has two, at 16 and 20.
  for (uint64_t at = 16; at + 4 <= end; at += 4)
    if (is_sequence(file.subspan(size_t(at), 4))) return true;
  return false;
}

struct TrackFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelBytes bytes;  // B G R A, or one alpha byte per pixel
};

// One track's decoder and how far it has read.
class TrackDecoder {
 public:
  static Result<TrackDecoder, ImageError> open(MovieTrack track, bool is_alpha) {
    TrackDecoder d;
    // FFmpeg is looked up before the configuration is parsed, so a missing library is reported as
    // such whatever the 'hvcC' holds.
    if (track.codec == MovieTrack::Codec::Hevc) {
      auto api = ffmpeg_api();
      if (!api) return Err(format_image_message(ImageMsg::DecodeCannotPlayHeifSequenceCopy, {image_app_arg()}));
      VELK_TRY_ASSIGN(HevcConfig config, parse_hvcc(track.config));
      auto decoder = open_ffmpeg_decoder(std::move(api), "hevc", "HEVC", 0, kMaxImagePixels);
      if (!decoder) return Err(heif_error(std::move(decoder).error()));
      d.ffmpeg_ = std::move(*decoder);
      d.pending_sets_ = std::move(config.parameter_sets);
      d.nal_length_size_ = config.nal_length_size;
      d.hevc_ = true;
    } else {
      VELK_TRY_ASSIGN(d.av1_, open_av1_decoder(processors()));
    }
    // Moved last: the codec and configuration are read from `track` above.
    d.track_ = std::move(track);
    d.is_alpha_ = is_alpha;
    return d;
  }

  // The next frame, or none at the track's end.
  Result<std::optional<TrackFrame>, ImageError> next(std::span<const uint8_t> file) {
    return hevc_ ? next_hevc(file) : next_av1(file);
  }

 private:
  Result<std::optional<TrackFrame>, ImageError> next_av1(std::span<const uint8_t> file) {
    // A default-constructed TrackDecoder has no open AV1 decoder and ends up here, since `hevc_`
    // starts out false.
    if (!av1_.handle()) return Err(codec_error("AV1", "closed"));
    // Each pass sends one sample and takes at most one picture. The decoder may hold a picture
    // back, so a pass without one goes on to the next sample. After the last sample the passes
    // only collect, and the first empty one ends the track.
    for (;;) {
      if (!drained_ && next_sample_ == track_.samples.size()) drained_ = true;
      if (!drained_) {
        VELK_TRY_ASSIGN(auto sample, movie_sample_bytes(track_.samples, size_t(next_sample_), file));
        ++next_sample_;
        VELK_TRY(av1_send_data(av1_, sample));
      }
      // Pictures already waiting in the queue go out before more are fetched.
      if (av1_.queue().empty()) VELK_TRY(av1_fetch_picture(av1_));
      VELK_TRY_ASSIGN(auto frame, take_frame());
      if (frame || drained_) return frame;
    }
  }

  // FFmpeg: receive until a frame comes; feed a sample (the parameter sets
  // before the first) whenever it asks, then drain.
  Result<std::optional<TrackFrame>, ImageError> next_hevc(std::span<const uint8_t> file) {
    FfmpegApi& api = *ffmpeg_.api();
    for (;;) {
      const int got = api.avcodec_receive_frame(ffmpeg_.context(), ffmpeg_.frame());
      if (got == 0) {
        auto picture = ffmpeg_frame_picture(ffmpeg_);
        if (!picture) return Err(heif_prefixed(std::move(picture).error()));
        auto frame = convert(picture->image, hevc_color(picture->color));
        // Released after the conversion has read it but before the result is checked, so a failed
        // conversion gives the frame back too.
        ffmpeg_.unref_frame();
        if (!frame) return Err(std::move(frame).error());
        return std::optional<TrackFrame>(std::move(*frame));
      }
      if (got != kFfmpegTryAgain && got != kFfmpegEof)
        return Err(heif_error(format_image_message(ImageMsg::DecodeFfmpegDecodingFailed, {{"e", double(got)}})));
      // Once draining, neither code can be answered with more input, so both mean the end of the
      // track.
      if (drained_) return std::optional<TrackFrame>{};
      if (next_sample_ == track_.samples.size()) {
        drained_ = true;
        // A null packet tells FFmpeg that no more input follows; the loop then receives the frames
        // it was still holding.
        api.avcodec_send_packet(ffmpeg_.context(), nullptr);
        continue;
      }
      VELK_TRY_ASSIGN(auto sample, movie_sample_bytes(track_.samples, size_t(next_sample_), file));
      ++next_sample_;
      // The first packet starts with the parameter sets, which the decoder needs before it can
      // read a picture. Later packets start empty.
      std::vector<uint8_t> packet = std::move(pending_sets_);
      // A moved-from vector has no guaranteed content, so it is emptied explicitly; otherwise the
      // sets might be sent again.
      pending_sets_.clear();
      // Samples store each unit behind a length of nal_length_size_ bytes, while the packet uses
      // start codes like the parameter sets in front of it.
      VELK_TRY(append_annexb_nal_units(sample, nal_length_size_, packet));
      auto sent = ffmpeg_send_packet(ffmpeg_, packet, "HEVC");
      if (!sent) return Err(heif_error(std::move(sent).error()));
    }
  }

  // The track's colour, or where it gives no range the decoder's.
  ColorDescription hevc_color(const FfmpegColor& c) const {
    if (track_.color.range != kRangeUnset) return track_.color;
    return ColorDescription{uint16_t(c.matrix.value_or(6)), 0, uint8_t(c.full_range.value_or(false) ? 1 : 0)};
  }

  // The pixel-format error already names HEIC; the others get the prefix.
  static ImageError heif_prefixed(ImageError e) {
    return e.is(ImageMsg::DecodeHeicPixelFormatNot) ? std::move(e) : heif_error(std::move(e));
  }

  // A picture of either decoder converted to a frame, checked against the
  // canvas limits first: its size comes from the bitstream.
  Result<TrackFrame, ImageError> convert(const YuvImage& img, ColorDescription color) const {
    // The 64-bit sides are clamped, not cut off: a width of 2^32 + 16 would shrink to 16 in a
    // plain cast and pass the check.
    VELK_TRY(check_image_size(uint32_t(std::min<uint64_t>(img.width, UINT32_MAX)),
                              uint32_t(std::min<uint64_t>(img.height, UINT32_MAX))));
    if (img.bit_depth < 8 || img.bit_depth > 16)
      return Err(codec_error(hevc_ ? "HEIC" : "AV1", "unknown pixel layout"));
    TrackFrame out{uint32_t(img.width), uint32_t(img.height), {}};
    if (is_alpha_) {
      out.bytes = convert_yuv_alpha(img, true);
    } else {
      const unsigned threads = img.width * img.height < kSingleThreadPixels ? 1 : processors();
      out.bytes = convert_yuv(img, color.matrix, color.range == 1, threads);
    }
    return out;
  }

  // An empty queue gives no frame and no error, which next_av1 takes as a reason to go on or, when
  // drained, to stop.
  Result<std::optional<TrackFrame>, ImageError> take_frame() {
    const Av1PicturePtr pic = av1_take_picture(av1_.queue());
    if (!pic) return std::optional<TrackFrame>{};
    VELK_TRY_ASSIGN(YuvImage img, av1_picture_to_yuv(*pic));
    VELK_TRY_ASSIGN(TrackFrame frame, convert(img, av1_picture_color(*pic, track_.color)));
    return std::optional<TrackFrame>(std::move(frame));
  }

  MovieTrack track_;
  // Only one of the two decoders is opened for a track; `hevc_` tells which.
  Av1Decoder av1_;
  FfmpegDecoder ffmpeg_;
  std::vector<uint8_t> pending_sets_;  // start-code parameter sets for the first packet
  uint8_t nal_length_size_ = 4;
  bool hevc_ = false;
  // Index of the next sample to send. It can run ahead of the frames returned, because decoders
  // buffer.
  uint64_t next_sample_ = 0;
  bool is_alpha_ = false;
  // Set once the last sample has been sent and never cleared.
  bool drained_ = false;
};

// Owns the file bytes together with the decoders, because the tracks hold only offsets into them
// and each read needs the file again.
class HeifSequence final : public FrameSource {
 public:
  static Result<std::unique_ptr<HeifSequence>, ImageError> open(SharedBytes bytes) {
    VELK_TRY_ASSIGN(MovieTracks tracks, read_movie_tracks(*bytes));
    auto s = std::unique_ptr<HeifSequence>(new HeifSequence);
    // The delays are copied out first, since the picture track is moved into its decoder next.
    for (const MovieSample& sample : tracks.picture.samples)
      s->delays_.push_back(sample.duration_ms < kShortDelayMs ? kDefaultDelayMs : sample.duration_ms);
    VELK_TRY_ASSIGN(s->picture_, TrackDecoder::open(std::move(tracks.picture), false));
    if (tracks.alpha) {
      auto alpha = TrackDecoder::open(std::move(*tracks.alpha), true);
      if (alpha) s->alpha_ = std::move(*alpha);  // a failing alpha track only loses the alpha
    }
    s->bytes_ = std::move(bytes);
    return s;
  }

  NextFrame next_frame() override {
    VELK_TRY_ASSIGN(auto colour, picture_.next(*bytes_));
    if (!colour) return std::optional<AnimationFrame>{};
    TrackFrame& c = *colour;
    bool merged_alpha = false;
    if (alpha_) {
      // The alpha decoder advances once for each colour frame, which keeps the two in step. A
      // decoding error here fails the frame, but an alpha track that has ended, or a frame of
      // another size, just leaves the colour opaque.
      VELK_TRY_ASSIGN(auto alpha, alpha_->next(*bytes_));
      if (alpha && alpha->width == c.width && alpha->height == c.height) {
        merged_alpha = true;
        for (size_t i = 0, n = size_t(c.width) * c.height; i < n; ++i) {
          const uint32_t a = alpha->bytes[i];
          uint8_t* p = &c.bytes[i * 4];
          // Colour is premultiplied by alpha, rounded to nearest: 200 at alpha 128 gives (25600 +
          // 127) / 255 = 100. At 255 the formula would change nothing, so it is skipped.
          if (a != 255)
            for (int k = 0; k < 3; ++k) p[k] = uint8_t((p[k] * a + 127) / 255);
          p[3] = uint8_t(a);
        }
      }
    }
    AnimationFrame frame;
    DecodedImage& image = frame.image;
    image.full_width = image.stored_width = c.width;
    image.full_height = image.stored_height = c.height;
    // Converted colour is opaque; only a merged alpha can make it otherwise.
    image.opaque = true;
    if (merged_alpha)
      for (size_t i = 3; i < c.bytes.size(); i += 4)
        if (c.bytes[i] != 255) {
          image.opaque = false;
          break;
        }
    image.pixels = std::move(c.bytes);
    // Delays are matched by frame number; frames beyond the number of samples get the default.
    frame.delay_ms = frame_index_ < delays_.size() ? delays_[size_t(frame_index_)] : kDefaultDelayMs;
    ++frame_index_;
    return std::optional<AnimationFrame>(std::move(frame));
  }

 private:
  HeifSequence() = default;
  TrackDecoder picture_;
  std::optional<TrackDecoder> alpha_;
  std::vector<uint32_t> delays_;
  SharedBytes bytes_;
  uint64_t frame_index_ = 0;
};

}  // namespace

Result<std::unique_ptr<FrameSource>, ImageError> open_heif_sequence(SharedBytes bytes) {
  VELK_TRY_ASSIGN(auto s, HeifSequence::open(std::move(bytes)));
  return std::unique_ptr<FrameSource>(std::move(s));
}

// The cheap brand test runs before the movie is parsed. An AV1 track is accepted without a look at
// its samples, whereas HEVC must also have FFmpeg, a readable configuration and a suitable first
// sample.
bool is_heif_sequence(std::span<const uint8_t> bytes) {
  if (!sequence_brand(bytes)) return false;
  auto tracks = read_movie_tracks(bytes);
  if (!tracks) return false;
  const MovieTrack& picture = tracks->picture;
  if (picture.codec == MovieTrack::Codec::Av1) return true;
  // HEVC plays through FFmpeg, from an intra random access picture in sample 0.
  if (!ffmpeg_api()) return false;
  auto config = parse_hvcc(picture.config);
  if (!config) return false;
  auto sample = movie_sample_bytes(picture.samples, 0, bytes);
  if (!sample) return false;
  std::vector<uint8_t> units;
  if (!append_annexb_nal_units(*sample, config->nal_length_size, units)) return false;
  // The unit type is the six bits after the first bit of the byte behind a start code. Shifting by
  // 4 keeps its upper three bits, and the value 2 there means types 16 to 23, the random access
  // pictures. A byte of 0x26 is type 19 and matches; 0x02 is type 1 and does not.
  for (size_t i = 0; i + 4 < units.size(); ++i)
    if (units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 0 && units[i + 3] == 1 && ((units[i + 4] >> 4) & 7) == 2)
      return true;
  return false;
}

// Failures to open are also turned into null, so the caller gets no reason.
std::unique_ptr<FrameSource> open_heif_animation(SharedBytes bytes) {
  if (!bytes || !is_heif_sequence(*bytes)) return nullptr;
  auto s = open_heif_sequence(std::move(bytes));
  return s ? std::move(*s) : nullptr;
}

Result<DecodedImage, ImageError> decode_sequence_first_frame(std::span<const uint8_t> bytes, ImageError still_error) {
  // After this test the sequence's own errors are returned. is_heif_sequence is not asked, so a
  // HEVC file without FFmpeg gets the specific message and not `still_error`.
  if (!sequence_brand(bytes) || !read_movie_tracks(bytes)) return Err(std::move(still_error));
  // The source keeps shared ownership of its bytes, and a span owns nothing, so the file is
  // copied.
  auto source = open_heif_sequence(std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end()));
  if (!source) return Err(std::move(source).error());
  VELK_TRY_ASSIGN(auto frame, (*source)->next_frame());
  if (!frame) return Err(image_error(ImageMsg::DecodePictureTrackHasNoSamples));
  return std::move(frame->image);
}

Result<StoredSize, ImageError> probe_heif_sequence(std::span<const uint8_t> bytes, ImageError item_error) {
  if (!sequence_brand(bytes)) return Err(std::move(item_error));
  auto tracks = read_movie_tracks(bytes);
  if (!tracks) return Err(std::move(item_error));
  // The size comes from the sample entry; no picture is decoded, so the bitstream may state
  // another one.
  return StoredSize{tracks->picture.width, tracks->picture.height};
}

}  // namespace velk::image
