/*
 * Decodes images through the Windows Imaging Component from bytes already in memory. The job_
 * functions in kBackend each run one wic_ function on a COM thread and turn a thread that did not
 * start into an error, or into no orientation. The wic_ functions build on each other: bytes
 * become a decoder, the decoder gives frame 0, and pixels leave through wic_copy_pixels whether
 * they come from the frame or from a preview. The bytes are borrowed throughout, so they must
 * outlive the call.
 */
#include "image/win/wic_win32.h"

#include "image/win/com_thread.h"

#include <propvarutil.h>

#include <new>
#include <string>
#include <string_view>

#include "image/messages.h"
#include "kit/core/fatal.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

constexpr HRESULT kNoComponent = HRESULT(0x88982F50);  // WINCODEC_ERR_COMPONENTNOTFOUND
constexpr uint64_t kStreamLimit = uint64_t(1) << 32;   // the memory stream's length is 32 bits

// A call that succeeded without handing back its object.
WicError missing_object() { return WicError::message({}); }

// Folds a COM call's two ways to fail into one Result: a failing HRESULT, and success with a null
// pointer. The object is moved out only when both checks pass, so a caller that gets a value may
// dereference it.
template <class T>
Result<ComRef<T>, WicError> checked(HRESULT hr, ComRef<T>&& object) {
  if (FAILED(hr)) return Err(wic_error(hr));
  if (!object) return Err(missing_object());
  return std::move(object);
}

// A null source and a failing GetSize both give no size, so an absent preview may be passed in
// unchecked.
std::optional<ImageSize> source_size(IWICBitmapSource* source) {
  UINT w = 0, h = 0;
  if (!source || FAILED(source->GetSize(&w, &h))) return std::nullopt;
  return ImageSize{w, h};
}

constexpr const char* kPanicked = "WIC thread panicked";

WicError no_thread_error() { return wic_error(HRESULT_FROM_WIN32(GetLastError())); }

Result<ImageSize, WicError> job_probe(Span bytes) {
  // The lambda copies the span, not the bytes behind it. An empty result means the thread did not
  // start, and GetLastError is read at once, before another call can replace it.
  auto r = run_on_com_thread<Result<ImageSize, WicError>>([bytes] { return wic_frame_size(bytes); }, kPanicked);
  if (!r) return Err(no_thread_error());
  return std::move(*r);
}

Result<WicBitmap, WicError> job_decode(Span bytes) {
  auto r = run_on_com_thread<Result<WicBitmap, WicError>>([bytes] { return wic_decode_frame(bytes); }, kPanicked);
  if (!r) return Err(no_thread_error());
  return std::move(*r);
}

Result<std::optional<WicBitmap>, WicError> job_preview(Span bytes, const DecodeTarget& target) {
  auto r = run_on_com_thread<Result<std::optional<WicBitmap>, WicError>>(
      [bytes, target] { return wic_preview_covering(bytes, target); }, kPanicked);
  if (!r) return Err(no_thread_error());
  return std::move(*r);
}

std::optional<Orientation> job_orientation(Span bytes) {
  auto r = run_on_com_thread<std::optional<Orientation>>([bytes] { return wic_read_orientation(bytes); }, kPanicked);
  return r ? *r : std::nullopt;
}

const WicBackend kBackend{job_probe, job_decode, job_preview, job_orientation};

}  // namespace

WicError wic_error(HRESULT hr) {
  if (hr == kNoComponent) return WicError::no_codec();
  return WicError::message(windows_error_text(hr));
}

Result<ComRef<IWICBitmapDecoder>, WicError> create_wic_decoder(Span bytes) {
  // An apartment the thread already has is kept; the job thread ends soon.
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComRef<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()));
  auto made = checked(hr, std::move(factory));
  if (!made) return Err(std::move(made).error());
  factory = std::move(*made);

  const WicError no_stream = WicError::message(std::string(image_message_text(ImageMsg::DecodeCannotCreateMemoryStream)));
  // The length is passed on as a DWORD below; a size of exactly 2^32 would be cut to 0.
  if (bytes.size() >= kStreamLimit) return Err(no_stream);
  ComRef<IWICStream> stream;
  // InitializeFromMemory does not copy: the stream reads the caller's bytes in place, so they must
  // stay alive as long as the decoder and its frames.
  if (FAILED(factory->CreateStream(stream.out())) || !stream ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()))))
    return Err(no_stream);

  ComRef<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
  return checked(hr, std::move(decoder));
}

Result<ComRef<IWICBitmapFrameDecode>, WicError> open_wic_frame(Span bytes) {
  auto decoder = create_wic_decoder(bytes);
  if (!decoder) return Err(std::move(decoder).error());
  ComRef<IWICBitmapFrameDecode> frame;
  // Index 0: of a file with several frames only the first is used.
  const HRESULT hr = (*decoder)->GetFrame(0, frame.out());
  return checked(hr, std::move(frame));
}

Result<ImageSize, WicError> wic_frame_size(Span bytes) {
  auto frame = open_wic_frame(bytes);
  if (!frame) return Err(std::move(frame).error());
  UINT w = 0, h = 0;
  const HRESULT hr = (*frame)->GetSize(&w, &h);
  if (FAILED(hr)) return Err(wic_error(hr));
  return ImageSize{w, h};
}

Result<WicBitmap, WicError> wic_decode_frame(Span bytes) {
  auto frame = open_wic_frame(bytes);
  if (!frame) return Err(std::move(frame).error());
  ComRef<IWICBitmapSource> source;
  const HRESULT hr = (*frame)->QueryInterface(IID_IWICBitmapSource, reinterpret_cast<void**>(source.out()));
  auto s = checked(hr, std::move(source));
  if (!s) return Err(std::move(s).error());
  return wic_copy_pixels(s->get());
}

// Takes a plain bitmap source so that the frame, the preview and the thumbnail can share it. The
// output is premultiplied BGRA, four bytes a pixel, rows packed without padding.
Result<WicBitmap, WicError> wic_copy_pixels(IWICBitmapSource* source) {
  ComRef<IWICBitmapSource> converted;
  HRESULT hr = WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, source, converted.out());
  auto c = checked(hr, std::move(converted));
  if (!c) return Err(std::move(c).error());
  converted = std::move(*c);
  UINT w = 0, h = 0;
  hr = converted->GetSize(&w, &h);
  if (FAILED(hr)) return Err(wic_error(hr));
  // CopyPixels takes a 32-bit stride and byte count.
  const uint64_t stride = uint64_t(w) * 4, size = stride * h;
  // The stride is tested too because the 64-bit product could wrap for a huge width; with a stride
  // below 2^32 and a 32-bit height it cannot. For example 40000 x 30000 gives a stride of 160000
  // and 4,800,000,000 bytes, above the limit of 4,294,967,296, and is refused.
  if (stride >= kStreamLimit || size >= kStreamLimit)
    return Err(WicError::message(
        format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(w)}, {"height", double(h)}}).text));
  WicBitmap bitmap{w, h, {}};
  try {
    // The size comes from the image, so running out of memory is reported as an ordinary error.
    bitmap.pixels.assign(size_t(size), 0);
  } catch (const std::bad_alloc&) {
    return Err(wic_error(E_OUTOFMEMORY));
  }
  hr = converted->CopyPixels(nullptr, UINT(stride), UINT(size), bitmap.pixels.data());
  if (FAILED(hr)) return Err(wic_error(hr));
  return bitmap;
}

// Has three outcomes: a bitmap, success with an empty optional when no embedded image is there or
// chosen, and an error when the decoder or frame 0 cannot be opened or the chosen image cannot be
// copied.
Result<std::optional<WicBitmap>, WicError> wic_preview_covering(Span bytes, const DecodeTarget& target) {
  auto decoder = create_wic_decoder(bytes);
  if (!decoder) return Err(std::move(decoder).error());
  // The preview and the thumbnail are optional: a failure means there is none.
  ComRef<IWICBitmapSource> preview;
  if (FAILED((*decoder)->GetPreview(preview.out()))) preview.reset();
  ComRef<IWICBitmapFrameDecode> frame;
  const HRESULT hr = (*decoder)->GetFrame(0, frame.out());
  auto f = checked(hr, std::move(frame));
  if (!f) return Err(std::move(f).error());
  ComRef<IWICBitmapSource> thumbnail;
  if (FAILED((*f)->GetThumbnail(thumbnail.out()))) thumbnail.reset();
  if (!preview && !thumbnail) return std::optional<WicBitmap>();

  // Both arrays keep the same order, so the index chosen from the sizes picks the matching source.
  IWICBitmapSource* const sources[2] = {preview.get(), thumbnail.get()};
  const std::optional<ImageSize> sizes[2] = {source_size(sources[0]), source_size(sources[1])};
  const auto chosen = choose_wic_preview(sizes, target);
  if (!chosen) return std::optional<WicBitmap>();
  auto bitmap = wic_copy_pixels(sources[*chosen]);
  if (!bitmap) return Err(std::move(bitmap).error());
  return std::optional<WicBitmap>(std::move(*bitmap));
}

std::optional<Orientation> wic_read_orientation(Span bytes) {
  auto frame = open_wic_frame(bytes);
  if (!frame) return std::nullopt;
  ComRef<IWICMetadataQueryReader> reader;
  if (FAILED((*frame)->GetMetadataQueryReader(reader.out())) || !reader) return std::nullopt;
  PROPVARIANT value{};
  USHORT v = 0;
  const bool read = SUCCEEDED(reader->GetMetadataByName(L"System.Photo.Orientation", &value)) &&
                    SUCCEEDED(PropVariantToUInt16(value, &v));
  // Cleared only after the conversion has read it. A zeroed value is VT_EMPTY, so clearing also
  // works when the read failed.
  PropVariantClear(&value);
  // Only 1 to 8 are orientations; 0 or 9 counts as none.
  if (!read || v < 1 || v > 8) return std::nullopt;
  return Orientation(v);
}

void install_wic_backend() { set_wic_backend(&kBackend); }

}  // namespace velk::image
