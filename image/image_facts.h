// What the information panel tells of a file without decoding its pixels:
// the format, the probed size, the HDR kind, the figures of an animation and
// the readable lines of the EXIF block with the photo's position. Pure
// functions of the bytes; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/formats.h"
#include "image/probe.h"

namespace velk::image {

struct ExifInfoEntry {
  std::string value;
  std::optional<std::string> second;
  std::string label;
};

struct ExifInfoSection {
  std::string title;
  std::vector<ExifInfoEntry> entries;
};

struct ExifInfo {
  std::vector<ExifInfoSection> sections;  // Camera, Exposure, Location, Copyright; empty ones left out
  bool has_position = false;
  double latitude = 0;   // north positive
  double longitude = 0;  // east positive
};

enum class HdrKind : uint8_t { UltraHdr, IsoGainMap, AdobeGainMap, AppleGainMap, Pq, Hlg, Linear };

// A file that plays: how often (none: forever), how many frames and how long
// one pass lasts. Delays under 20 ms count as 100 ms.
struct AnimationFigures {
  std::optional<uint32_t> plays;
  uint64_t frames = 0;
  uint64_t total_ms = 0;
  bool operator==(const AnimationFigures&) const = default;
};

struct ImageFacts {
  ImageFormat format = ImageFormat::None;  // None: not recognised
  std::optional<ImageProbe> size;          // as displayed; none when not probed or unreadable
  std::optional<HdrKind> hdr;
  std::optional<AnimationFigures> animation;  // two frames or more, loop state known
  std::optional<ExifInfo> exif;               // an EXIF block was found
};

// Never fails: what cannot be read is left out. `probe_size` false skips the
// header probe (the caller knows the size already).
ImageFacts image_facts(std::span<const uint8_t> bytes, const DecodeOptions& hint, bool probe_size = true);

// The EXIF block the panel reads: JPEG's APP1, PNG's eXIf, WebP's EXIF chunk,
// else the whole file when it starts with a TIFF header.
std::optional<std::span<const uint8_t>> info_exif_block(std::span<const uint8_t> bytes, ImageFormat format);

}  // namespace velk::image
