#include "image/decode/heif_sequence.h"

#include <algorithm>

#include "image/decode/av1.h"
#include "image/decode/heif_meta.h"
#include "image/decode/heif_movie.h"
#include "image/decode/yuv.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace {

constexpr uint32_t kShortDelayMs = 20;
constexpr uint32_t kDefaultDelayMs = 100;
constexpr uint64_t kSingleThreadPixels = 262'144;

unsigned processors() { return std::max(1u, os::processor_count()); }

// The major brand or a compatible one is "msf1" or "avis".
bool sequence_brand(std::span<const uint8_t> file) {
  if (file.size() < 16 || FourCC::of(file.subspan(4, 4)) != FourCC("ftyp")) return false;
  const auto is_sequence = [](std::span<const uint8_t> b) {
    const FourCC f = FourCC::of(b);
    return f == FourCC("msf1") || f == FourCC("avis");
  };
  if (is_sequence(file.subspan(8, 4))) return true;
  const uint64_t box = uint64_t(file[0]) << 24 | uint64_t(file[1]) << 16 | uint64_t(file[2]) << 8 | file[3];
  const uint64_t end = std::min<uint64_t>(box, file.size());
  for (uint64_t at = 16; at + 4 <= end; at += 4)
    if (is_sequence(file.subspan(size_t(at), 4))) return true;
  return false;
}

struct TrackFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;  // B G R A, or one alpha byte per pixel
};

// One track's decoder and how far it has read.
class TrackDecoder {
 public:
  static Result<TrackDecoder, ImageError> open(MovieTrack track, bool is_alpha) {
    if (track.codec == MovieTrack::Codec::Hevc)
      return Err(format_image_message(ImageMsg::DecodeCannotPlayHeifSequenceCopy, {image_app_arg()}));
    TrackDecoder d;
    VELK_TRY_ASSIGN(d.av1_, open_av1_decoder(processors()));
    d.track_ = std::move(track);
    d.is_alpha_ = is_alpha;
    return d;
  }

  // The next frame, or none at the track's end.
  Result<std::optional<TrackFrame>, ImageError> next(std::span<const uint8_t> file) {
    if (!av1_.handle()) return Err(codec_error("AV1", "closed"));
    for (;;) {
      if (!drained_ && next_sample_ == track_.samples.size()) drained_ = true;
      if (!drained_) {
        VELK_TRY_ASSIGN(auto sample, movie_sample_bytes(track_.samples, size_t(next_sample_), file));
        ++next_sample_;
        VELK_TRY(av1_send_data(av1_, sample));
      }
      if (av1_.queue().empty()) VELK_TRY(av1_fetch_picture(av1_));
      VELK_TRY_ASSIGN(auto frame, take_frame());
      if (frame || drained_) return frame;
    }
  }

 private:
  Result<std::optional<TrackFrame>, ImageError> take_frame() {
    auto& queue = av1_.queue();
    if (queue.empty()) return std::optional<TrackFrame>{};
    Dav1dPicture pic = queue.front();
    queue.pop_front();
    struct Release {
      Dav1dPicture& p;
      ~Release() { dav1d_picture_unref(&p); }
    } release{pic};
    VELK_TRY_ASSIGN(YuvImage img, av1_picture_to_yuv(pic));
    // The size comes from the bitstream: hold every frame to the canvas limits.
    VELK_TRY(check_image_size(uint32_t(std::min<uint64_t>(img.width, UINT32_MAX)),
                              uint32_t(std::min<uint64_t>(img.height, UINT32_MAX))));
    if (img.bit_depth < 8 || img.bit_depth > 16) return Err(codec_error("AV1", "unknown pixel layout"));
    TrackFrame out{uint32_t(img.width), uint32_t(img.height), {}};
    if (is_alpha_) {
      out.bytes = convert_yuv_alpha(img, true);
      return std::optional<TrackFrame>(std::move(out));
    }
    uint16_t matrix = track_.color.matrix;
    bool full = track_.color.range == 1;
    if (track_.color.range == kRangeUnset) {
      matrix = pic.seq_hdr ? uint16_t(pic.seq_hdr->mtrx) : 6;
      full = pic.seq_hdr && pic.seq_hdr->color_range != 0;
    }
    const unsigned threads = img.width * img.height < kSingleThreadPixels ? 1 : processors();
    out.bytes = convert_yuv(img, matrix, full, threads);
    return std::optional<TrackFrame>(std::move(out));
  }

  MovieTrack track_;
  Av1Decoder av1_;
  uint64_t next_sample_ = 0;
  bool is_alpha_ = false;
  bool drained_ = false;
};

class HeifSequence final : public FrameSource {
 public:
  static Result<std::unique_ptr<HeifSequence>, ImageError> open(SharedBytes bytes) {
    VELK_TRY_ASSIGN(MovieTracks tracks, read_movie_tracks(*bytes));
    auto s = std::unique_ptr<HeifSequence>(new HeifSequence);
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
    if (alpha_) {
      VELK_TRY_ASSIGN(auto alpha, alpha_->next(*bytes_));
      if (alpha && alpha->width == c.width && alpha->height == c.height) {
        for (size_t i = 0, n = size_t(c.width) * c.height; i < n; ++i) {
          const uint32_t a = alpha->bytes[i];
          uint8_t* p = &c.bytes[i * 4];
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
    image.opaque = true;
    for (size_t i = 3; i < c.bytes.size(); i += 4)
      if (c.bytes[i] != 255) {
        image.opaque = false;
        break;
      }
    image.pixels.assign(c.bytes.begin(), c.bytes.end());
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

bool is_heif_sequence(std::span<const uint8_t> bytes) {
  if (!sequence_brand(bytes)) return false;
  auto tracks = read_movie_tracks(bytes);
  // HEVC tracks play through FFmpeg, which the program does not bind yet.
  return tracks && tracks->picture.codec == MovieTrack::Codec::Av1;
}

std::unique_ptr<FrameSource> open_heif_animation(SharedBytes bytes) {
  if (!bytes || !is_heif_sequence(*bytes)) return nullptr;
  auto s = open_heif_sequence(std::move(bytes));
  return s ? std::move(*s) : nullptr;
}

Result<DecodedImage, ImageError> decode_sequence_first_frame(std::span<const uint8_t> bytes, ImageError still_error) {
  if (!sequence_brand(bytes) || !read_movie_tracks(bytes)) return Err(std::move(still_error));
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
  return StoredSize{tracks->picture.width, tracks->picture.height};
}

}  // namespace velk::image
