/*
 * Carries decoded pages from the UI thread to a render thread and back as textures.
 * request_page_upload queues a weak image, render_thread_main cuts it into tiles through the seam
 * and sends a reply, and take_replies finishes the tiles on the UI thread and caches them until
 * take_finished hands them to the painter. The two threads share only the two channels and the
 * seam; the in-flight list and the cache belong to the UI thread and have no lock. Images stay
 * weak on the whole way, so a queued upload does not keep a closed page in memory.
 */
#include "app/ui/viewer/pages/texture_uploads.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/pages/render_math.h"

namespace velk::app {

namespace {

// A failed post the system gave no code for (E_FAIL).
constexpr uint32_t kPostFailed = 0x80004005u;

// Locks before comparing, because the address of a destroyed image can be reused by a new one.
bool same_image(const WeakImage& weak, const image::DecodedImage* image) {
  const ImageRef held = weak.lock();
  return held && held.get() == image;
}

// A weak reference to a gone image matches nothing but is still "this one"
// by owner, so replies are matched by owner as well.
bool same_owner(const WeakImage& a, const WeakImage& b) { return !a.owner_before(b) && !b.owner_before(a); }

}  // namespace

std::optional<UploadPlane> upload_plane(const image::DecodedImage& image, bool hdr_output) {
  UploadPlane p;
  // Widened before multiplying, so large sides do not wrap in 32 bits.
  const size_t count = size_t(image.stored_width) * image.stored_height;
  if (count == 0) return std::nullopt;
  if (hdr_output && image.half_plane) {
    // Counts 16-bit values, four a pixel, and so matches the byte test below although a pixel
    // takes 8 bytes. A short half-float plane gives no upload at all; it does not fall back to the
    // bytes.
    if (image.half_plane->size() < count * 4) return std::nullopt;
    p.format = TextureFormat::Rgba16Float;
    p.bytes_per_pixel = 8;
    p.pixels = reinterpret_cast<const uint8_t*>(image.half_plane->data());
    p.hdr_plane = 1;
    return p;
  }
  if (image.pixels.size() < count * 4) return std::nullopt;
  p.pixels = image.pixels.data();
  return p;
}

std::optional<UploadReply> make_upload(TextureSeam& seam, const WeakImage& request, bool hdr_output, uint32_t side,
                                       int32_t* failure) {
  // This strong reference keeps the pixels alive while the seam reads them, even if the UI thread
  // drops the page meanwhile. An image already gone leaves `failure` untouched.
  const ImageRef image = request.lock();
  if (!image) return std::nullopt;
  const std::optional<UploadPlane> plane = upload_plane(*image, hdr_output);
  if (!plane) {
    if (failure) *failure = kShortPlane;
    return std::nullopt;
  }
  const uint32_t w = image->stored_width, h = image->stored_height;
  const size_t pitch = size_t(w) * plane->bytes_per_pixel;
  UploadReply reply;
  for (const Tile& t : render::page_tiles(w, h, side)) {
    // The tile's first pixel within the full page: a Bgra8 tile at x 10000, y 0 starts 40000 bytes
    // in. Its rows are then a whole page row apart.
    const uint8_t* first = plane->pixels + size_t(t.y) * pitch + size_t(t.x) * plane->bytes_per_pixel;
    auto texture = seam.make_tile(t, plane->format, first, uint32_t(pitch));
    if (!texture) {
      if (failure) *failure = texture.error();
      return std::nullopt;  // the tiles made so far go with `reply`
    }
    reply.tiles.push_back({std::move(*texture), t});
  }
  reply.image = image;
  reply.hdr_plane = plane->hdr_plane;
  return reply;
}

bool UploadRequests::send(WeakImage image) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(image));
  }
  ready_.notify_one();
  return true;
}

std::optional<WeakImage> UploadRequests::wait_receive() {
  std::unique_lock lock(mutex_);
  // The condition is tested under the lock, so a send or close that came before the wait is not
  // missed. Requests queued before the close are still handed out.
  ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
  if (items_.empty()) return std::nullopt;
  WeakImage next = std::move(items_.front());
  items_.pop_front();
  return next;
}

void UploadRequests::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

void render_thread_main(RenderThreadStart start) {
  while (std::optional<WeakImage> request = start.requests->wait_receive()) {
    std::optional<UploadReply> reply = make_upload(*start.seam, *request, start.hdr_output);
    // An image that is gone or cannot be uploaded is passed over without a post; the loop goes on
    // with the next request.
    if (!reply) continue;
    // The reply goes out before the post, so the UI thread finds it when the message arrives.
    if (!start.replies->send(std::move(*reply))) break;
    if (start.notify && start.notify() != 0) start.replies->note_failed_post();
  }
}

uint32_t RenderRequestNotifier::operator()() const {
  if (!post) return 0;
  if (post(window, kMsgTexturesReady)) return 0;
  // Asked for only after a failed post, and at once, since a later system call could replace the
  // code.
  const uint32_t code = last_error ? last_error() : 0;
  return code != 0 ? code : kPostFailed;
}

RenderRequestNotifier render_request_notifier(uintptr_t window, PostMessageFn post, SystemErrorFn last_error) {
  return RenderRequestNotifier{window, post, last_error};
}

TextureUploads::~TextureUploads() { stop(); }

bool TextureUploads::start(std::shared_ptr<TextureSeam> seam, RenderNotify notify, bool hdr_output,
                           ThreadStarter starter) {
  stop();
  RenderThreadStart s;
  s.requests = std::make_shared<UploadRequests>();
  s.replies = std::make_shared<Channel<UploadReply>>();
  s.seam = std::move(seam);
  s.notify = std::move(notify);
  s.hdr_output = hdr_output;
  // Copies of the channel pointers, as the start block moves into the thread's closure. They
  // become members only once a thread exists, so after a failed start running() is false and
  // requests are ignored.
  auto requests = s.requests;
  auto replies = s.replies;
  std::optional<WorkerThread> thread = starter("render", [s = std::move(s)]() mutable { render_thread_main(std::move(s)); });
  if (!thread) return false;
  requests_ = std::move(requests);
  replies_ = std::move(replies);
  thread_ = std::move(thread);
  return true;
}

void TextureUploads::stop() {
  // Closing comes before the thread is dropped: a thread idle in wait_receive would otherwise
  // never wake, and a handle that joins would wait for it forever.
  if (requests_) requests_->close();
  if (replies_) replies_->close_receiver();
  requests_.reset();
  replies_.reset();
  thread_.reset();  // joins: the thread only finishes the tile it is on
}

void TextureUploads::request_page_upload(const ImageRef& image, const DrawListLookup& draw_list) {
  if (!requests_ || !image) return;
  if (draw_list && draw_list(*image) == DrawListEntry::Textured) return;
  const auto held = [&](const WeakImage& w) { return same_image(w, image.get()); };
  if (std::any_of(cache_.begin(), cache_.end(), [&](const UploadedImage& e) { return held(e.image); })) return;
  if (std::any_of(in_flight_.begin(), in_flight_.end(), held)) return;
  // An image dropped before the render thread reached it gets no reply, so its entry is cleared
  // here and not in take_replies.
  std::erase_if(in_flight_, [](const WeakImage& w) { return w.expired(); });
  in_flight_.push_back(image);
  requests_->send(image);
}

TextureUploads::Done TextureUploads::take_replies(TextureSeam& seam, const DrawListLookup& draw_list) {
  Done done;
  if (!replies_) return done;
  std::vector<UploadReply> replies;
  while (auto r = replies_->try_receive()) replies.push_back(std::move(*r));
  for (UploadReply& reply : replies) {
    // Done before any of the checks below, so a page whose reply is discarded or fails to finish
    // can be requested again.
    std::erase_if(in_flight_, [&](const WeakImage& w) { return same_owner(w, reply.image); });
    const ImageRef image = reply.image.lock();
    if (!image) {
      ++discarded_;
      continue;
    }
    const DrawListEntry entry = draw_list ? draw_list(*image) : DrawListEntry::None;
    if (entry == DrawListEntry::Textured) {
      ++discarded_;
      continue;
    }
    // Set before finishing, so the caller hears of an awaited page even when its tiles fail and
    // the painter has to upload it.
    if (entry == DrawListEntry::Waiting) done.awaited = true;
    const int32_t code = seam.finish(reply.tiles);
    if (code != 0) {
      const auto verdict = render::check_upload_result(code, [&] { return seam.removed_reason(); });
      if (verdict == render::UploadVerdict::Lost) {
        done.lost = true;
        // Returning destroys the local batch, which releases the textures of this reply and of
        // those not yet handled.
        return done;
      }
      // The painter's own upload tries the page again (and falls back to GDI).
      if (!std::exchange(failure_logged_, true))
        log_event(LogLevel::Error, LogCategory::Page,
                  fmt::format("Couldn't finish a page's textures (0x{:08X}); the page is uploaded when shown",
                              uint32_t(code)));
      continue;
    }
    render::push_ready(cache_, UploadedImage{std::move(reply.tiles), reply.image, reply.hdr_plane});
  }
  return done;
}

std::optional<UploadedImage> TextureUploads::take_finished(const image::DecodedImage& image) {
  const auto it = std::find_if(cache_.begin(), cache_.end(),
                               [&](const UploadedImage& e) { return same_image(e.image, &image); });
  if (it == cache_.end()) return std::nullopt;
  // Moved out before the erase, so the textures pass to the caller and are not released with the
  // cache entry.
  UploadedImage out = std::move(*it);
  cache_.erase(it);
  return out;
}

void TextureUploads::forget_all() {
  in_flight_.clear();
  cache_.clear();
}

}  // namespace velk::app
