// The explicit context of one decode: what the program's switches said when
// it started, the SDR-only flag, the key a mapped canvas is kept under and
// where the mapping is handed back. The decode entry builds it and passes it
// down in the decode call; nothing under it reads a switch or a thread's
// state. A decoder run on its own (a test, a fuzzer, the thumbnail handler)
// gets a default context: no mapped canvas, the switches' defaults.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/decoded_image.h"
#include "image/switches.h"

namespace velk::image {

class MappedCanvas;
using MappedCanvasRef = std::shared_ptr<const MappedCanvas>;

// What a mapped canvas was decoded from; the live list is searched by it.
// The content hash reads only the head and tail of the file, so the source's
// identity is part of the key too.
struct CanvasKey {
  uint64_t file_size = 0;
  uint64_t content_hash = 0;
  uint64_t page_index = 0;
  std::string source;
  bool operator==(const CanvasKey&) const = default;
};

// The switches as they stood when a decode started.
struct DecodeSettings {
  bool exif_orientation = true;
  uint8_t camera_raw_mode = 0;  // 0, 1 or 2 (see ImageSwitches)
  uint8_t sdr_rendering = 1;    // 0 clip, 1 tone map
  bool color_management = true;
  HdrDecodeMode hdr_decode_mode = HdrDecodeMode::Hdr;  // Hdr or Sdr, never undecided
  float display_headroom = std::numeric_limits<float>::infinity();
  // The folder for canvas backing files; none: no mapped canvas.
  std::optional<std::string> canvas_folder;
};

// The switches now, an undecided HDR mode settled through the registered HDR
// query (see resolve_hdr_decode_mode).
DecodeSettings current_decode_settings();

struct DecodeContext {
  DecodeSettings settings;
  // The result is used only as an 8-bit picture: the JPEG decoder then
  // ignores gain maps.
  bool sdr_only = false;
  CanvasKey canvas;
  // The target the reduced copy of a mapped canvas is made for.
  DecodeTarget copy_target;
  // Receives the mapped canvas a decode finishes, when not null.
  MappedCanvasRef* kept = nullptr;
  // Set by another thread when the result is no longer wanted; null: never.
  // The slow decoders poll it between bands, tiles and layers.
  const std::atomic<bool>* cancel = nullptr;

  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// The context of a decode of `bytes` starting now: the current settings, this
// thread's SDR-only flag, page source (ScopedPageSource) and cancel flag
// (ScopedDecodeCancel) and the canvas key; the caller sets the copy target and the kept slot.
DecodeContext begin_decode(std::span<const uint8_t> bytes, uint64_t page_index);

// The identity of the page the loader is decoding on this thread: its path,
// its archive entry or a hash of all its bytes. Two files of equal size and
// equal head and tail are told apart by it; begin_decode puts it in the
// canvas key, so a mapped canvas is reused only for the same source.
const std::string& current_page_source();

class ScopedPageSource {
 public:
  explicit ScopedPageSource(std::string_view source);
  ~ScopedPageSource();
  ScopedPageSource(const ScopedPageSource&) = delete;
  ScopedPageSource& operator=(const ScopedPageSource&) = delete;

 private:
  std::string saved_;
};

// Names the flag the decodes started on this thread poll while it lives, as
// the loader does around a page whose result may go stale. The flag must
// outlive the scope.
class ScopedDecodeCancel {
 public:
  explicit ScopedDecodeCancel(const std::atomic<bool>* flag);
  ~ScopedDecodeCancel();
  ScopedDecodeCancel(const ScopedDecodeCancel&) = delete;
  ScopedDecodeCancel& operator=(const ScopedDecodeCancel&) = delete;

 private:
  const std::atomic<bool>* saved_;
};

}  // namespace velk::image
