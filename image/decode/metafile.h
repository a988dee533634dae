// WMF and EMF metafiles, and their gzip forms EMZ and WMZ. The drawing is
// done by the system's GDI+ behind a backend that the Windows half installs;
// this side inflates compressed files, turns the header's frame into a size
// and chooses the pixel size. Without a backend every metafile answers
// decode-metafile-only-windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The most bytes an EMZ or WMZ file may inflate to.
inline constexpr size_t kMetafileInflateLimit = 268435456;

// Where the metafile is drawn inside the bitmap, in bitmap pixels.
struct MetafileDrawRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// A metafile's size in pixels at 96 DPI.
struct MetafileSize {
  float width = 0;
  float height = 0;
};

// What a metafile's header says of its frame: its size in device units and
// its horizontal and vertical resolution.
struct MetafileFrame {
  int32_t width = 0;
  int32_t height = 0;
  float dpi_x = 0;
  float dpi_y = 0;
};

// The status `MetafileBackend::open` answers when it could not make a memory
// stream over the bytes (GDI+'s own statuses are never negative).
inline constexpr int32_t kMetafileNoStream = -1;

// The drawing engine. Every call but `dispose` answers 0 on success or the
// engine's status; a backend outlives the metafiles it opened.
struct MetafileBackend {
  // Starts the engine on the first call, once per process; later calls
  // answer the first call's status. 0 means it runs.
  int32_t (*start_status)();
  // A metafile made from `size` bytes, in `*metafile`; the bytes may be freed
  // when it returns.
  int32_t (*open)(const uint8_t* data, uint32_t size, void** metafile);
  int32_t (*frame)(void* metafile, MetafileFrame* frame);
  // Draws into `pixels`, a zero-filled width x height bitmap of premultiplied
  // B G R A bytes, rows of width x 4 bytes.
  int32_t (*render)(void* metafile, uint32_t width, uint32_t height, const MetafileDrawRect* rect, uint8_t* pixels);
  void (*dispose)(void* metafile);
};

// Installs the backend (null removes it) and answers the previous one.
const MetafileBackend* set_metafile_backend(const MetafileBackend* backend);

// An open metafile; dropping it disposes of it.
class Metafile {
 public:
  Metafile(const MetafileBackend* backend, void* handle) : backend_(backend), handle_(handle) {}
  Metafile(Metafile&& other) noexcept : backend_(other.backend_), handle_(other.handle_) { other.handle_ = nullptr; }
  Metafile& operator=(Metafile&& other) noexcept;
  Metafile(const Metafile&) = delete;
  Metafile& operator=(const Metafile&) = delete;
  ~Metafile();

  const MetafileBackend* backend() const { return backend_; }
  void* handle() const { return handle_; }

 private:
  const MetafileBackend* backend_;
  void* handle_;
};

// The gzip data inflated, refused as decode-metafile-inflates-too-large when
// it is damaged, cut short or inflates to more than `limit` bytes.
Result<std::vector<uint8_t>, ImageError> inflate_metafile(std::span<const uint8_t> gzip,
                                                          size_t limit = kMetafileInflateLimit);

// A metafile from the file's bytes, inflated first when they are gzip data.
Result<Metafile, ImageError> open_metafile(std::span<const uint8_t> bytes);

// The size at 96 DPI: at least 1 x 1 and finite, else
// decode-invalid-image-size-x with the frame's width and height.
Result<MetafileSize, ImageError> metafile_size(const Metafile& metafile);
Result<MetafileSize, ImageError> metafile_size_of_frame(const MetafileFrame& frame);

// The metafile drawn into a width x height bitmap: width x height x 4 bytes.
Result<PixelBytes, ImageError> render_metafile(const Metafile& metafile, uint32_t width, uint32_t height,
                                               const MetafileDrawRect& rect);

// The bitmap size decode_metafile draws a metafile of `size` at: scaled to
// cover a fit target, and never past 65535 pixels a side or about 2^28
// pixels.
struct MetafilePixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const MetafilePixelSize&) const = default;
};
MetafilePixelSize metafile_pixel_size(const MetafileSize& size, const DecodeTarget& target);

// The whole metafile drawn at the size chosen for the target.
Result<DecodedImage, ImageError> decode_metafile(std::span<const uint8_t> bytes, const DecodeTarget& target);

// The registry's rows for WMF and EMF.
Result<StoredSize, ImageError> probe_metafile(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_metafile(std::span<const uint8_t> bytes, const DecodeCall& call);

// The formats' rows in the registry (registry.cpp).
extern const FormatRow kWmfRow;
extern const FormatRow kEmfRow;

}  // namespace velk::image
