// Background texture uploads: the render thread turns decoded pages into
// textures through a texture seam, the UI thread finishes them and keeps the
// finished ones for the painter. The bookkeeping here is portable; Direct3D
// lives behind the seam. The request channel and the render thread's loop
// may run on any thread; TextureUploads is the UI thread's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/core/base/ui_notifier.h"
#include "app/core/loading/tile_grid.h"
#include "image/decoded_image.h"
#include "kit/core/result.h"

namespace velk::app {

using ImageRef = std::shared_ptr<const image::DecodedImage>;
using WeakImage = std::weak_ptr<const image::DecodedImage>;

// A texture the seam made; dropping the last reference releases it.
using TextureRef = std::shared_ptr<void>;

struct TextureTile {
  TextureRef texture;
  Tile rect;
};

// Finished (in upload_cache) or not yet (in a reply), the textures of one image.
struct UploadedImage {
  std::vector<TextureTile> tiles;
  WeakImage image;
  uint8_t hdr_plane = 0;  // 1: the tiles hold the half-float plane
};
using UploadReply = UploadedImage;

enum class TextureFormat : uint8_t { Bgra8, Rgba16Float };

// The plane an image is uploaded from: the half floats only when the output
// is HDR and the image has them, else the premultiplied B G R A bytes. None
// when the plane is shorter than its size says.
struct UploadPlane {
  TextureFormat format = TextureFormat::Bgra8;
  uint32_t bytes_per_pixel = 4;
  const uint8_t* pixels = nullptr;
  uint8_t hdr_plane = 0;
};
std::optional<UploadPlane> upload_plane(const image::DecodedImage& image, bool hdr_output);

// The largest texture side the render thread cuts pages to.
inline constexpr uint32_t kMaxTextureSide = 16384;

// What the uploads need of the graphics device. make_tile runs on the render
// thread (the device only); finish and removed_reason on the UI thread.
class TextureSeam {
 public:
  virtual ~TextureSeam() = default;
  // An immutable texture of the tile, read from `first_pixel` with rows
  // `row_pitch` bytes apart; a result code (HRESULT) on failure.
  virtual Result<TextureRef, int32_t> make_tile(const Tile& tile, TextureFormat format, const uint8_t* first_pixel,
                                                uint32_t row_pitch) = 0;
  // Replaces every tile's texture by its mipmapped, drawable form; 0 or the
  // failing call's code.
  virtual int32_t finish(std::vector<TextureTile>& tiles) = 0;
  // The device's removed reason: 0 while it is fine.
  virtual int32_t removed_reason() = 0;
};

// The render thread's work on one request: no reply when the image is gone
// or a tile fails (the tiles made before it are released). `failure` gets
// the failing code: the tile's, or kShortPlane.
inline constexpr int32_t kShortPlane = int32_t(0x80070057u);  // E_INVALIDARG
std::optional<UploadReply> make_upload(TextureSeam& seam, const WeakImage& request, bool hdr_output,
                                       uint32_t side = kMaxTextureSide, int32_t* failure = nullptr);

// The request channel: unbounded, one receiver that waits. Closing it (the
// render state is dropped) wakes the receiver, which ends once it is empty.
class UploadRequests {
 public:
  bool send(WeakImage image);
  // The next request; none once the channel is closed and empty.
  std::optional<WeakImage> wait_receive();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<WeakImage> items_;
  bool closed_ = false;
};

// The render thread's news for the UI thread: posts WM_APP+28, without
// parameters, to the viewer window. Gives back 0 once posted, else the
// system's error code of the failed post.
using SystemErrorFn = uint32_t (*)();
struct RenderRequestNotifier {
  uintptr_t window = 0;
  PostMessageFn post = nullptr;
  SystemErrorFn last_error = nullptr;
  uint32_t operator()() const;
};
RenderRequestNotifier render_request_notifier(uintptr_t window, PostMessageFn post, SystemErrorFn last_error);

// What the render thread calls after each reply: 0 when the UI thread was
// told, else an error code (the reply waits for the UI thread's next message).
using RenderNotify = std::function<uint32_t()>;

// The render thread's loop: requests in, replies out, `notify` (the post of
// WM_APP+28) after each reply; a failed post marks the replies. Ends when the
// requests close or the replies' receiver is gone.
struct RenderThreadStart {
  std::shared_ptr<UploadRequests> requests;
  std::shared_ptr<Channel<UploadReply>> replies;
  std::shared_ptr<TextureSeam> seam;  // holds the device
  RenderNotify notify;
  bool hdr_output = false;
};
void render_thread_main(RenderThreadStart start);

// Where an image stands in the painter's draw list.
enum class DrawListEntry : uint8_t { None, Waiting, Textured };
using DrawListLookup = std::function<DrawListEntry(const image::DecodedImage&)>;

// The upload fields of the render state. Dropping it closes both channels,
// so its render thread ends.
class TextureUploads {
 public:
  TextureUploads() = default;
  ~TextureUploads();
  TextureUploads(const TextureUploads&) = delete;
  TextureUploads& operator=(const TextureUploads&) = delete;

  // Starts the render thread through `starter` with new channels, dropping
  // those of a previous one. False when no thread could start.
  bool start(std::shared_ptr<TextureSeam> seam, RenderNotify notify, bool hdr_output,
             ThreadStarter starter = start_worker_thread);
  bool running() const { return requests_ != nullptr; }
  // Closes the channels; the thread is left to end by itself.
  void stop();

  // Sends the image unless it is drawn, finished or already in flight.
  void request_page_upload(const ImageRef& image, const DrawListLookup& draw_list);

  // WM_APP+28: every reply already there, finished in arrival order.
  struct Done {
    bool awaited = false;  // a page the draw list waits for arrived
    bool lost = false;     // the device is lost; the remaining replies were dropped
  };
  Done take_replies(TextureSeam& seam, const DrawListLookup& draw_list);
  // A post of the render thread failed since the last call: its replies wait.
  bool take_failed_post() { return replies_ && replies_->take_failed_post(); }

  // The painter's take: the finished tiles of the image, removed from the cache.
  std::optional<UploadedImage> take_finished(const image::DecodedImage& image);
  // Textures of one output mode are not used in the other.
  void forget_all();

  std::vector<WeakImage>& uploads_in_flight() { return in_flight_; }
  std::vector<UploadedImage>& upload_cache() { return cache_; }
  // Counted for tests: replies discarded for a gone image or a drawn entry.
  uint64_t discarded() const { return discarded_; }

 private:
  std::shared_ptr<UploadRequests> requests_;
  std::shared_ptr<Channel<UploadReply>> replies_;
  std::optional<WorkerThread> thread_;
  std::vector<WeakImage> in_flight_;
  std::vector<UploadedImage> cache_;
  bool failure_logged_ = false;
  uint64_t discarded_ = 0;
};

}  // namespace velk::app
