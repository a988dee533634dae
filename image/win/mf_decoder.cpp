// One picture through a Media Foundation decoder transform: found, activated
// and configured for the call, fed the access unit as one sample, drained,
// and its picture copied out.
#include <windows.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
// Wine's mfidl.h defines its GUIDs where it declares them, so mfuuid is not
// linked; mfapi.h's own are defined here.
#define MF_INIT_GUIDS
#include <mfapi.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "image/decode/bpg_mf.h"
#include "image/decode/heic_items.h"
#include "image/decode/heif.h"
#include "image/messages.h"
#include "image/win/com_thread.h"
#include "image/win/mf_compat.h"
#include "image/win/video_decoders.h"
#include "kit/win/com_ref.h"

namespace velk::image {
namespace {

using kit::win::ComRef;

// The system's words for the failure; its code when it has none.
ImageError windows_failure(HRESULT hr) {
  // Fetched before anything else, as the error information belongs to this thread and later calls
  // could replace it.
  std::string text = windows_error_text(hr);
  if (text.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    text = code;
  }
  return ImageError(ImageErrorKind::Codec, ImageMsg{}, std::move(text));
}

// Returns from the enclosing function on failure, so it fits only functions that return
// MfDecodeResult. ComRef locals release their objects on the way out, which is why the callers
// need no clean-up code.
#define MF_CHECK(call)                                            \
  do {                                                            \
    const HRESULT hr_ = (call);                                   \
    if (FAILED(hr_)) return MfDecodeResult{windows_failure(hr_)}; \
  } while (0)

// One attempt per process: the static keeps the outcome, a failure included, and concurrent first
// callers wait for it.
bool mf_startup() {
  static const bool started = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_FULL));
  return started;
}

MfGuid parts(const GUID& g) {
  MfGuid m;
  m.data1 = uint32_t(g.Data1);
  m.data2 = g.Data2;
  m.data3 = g.Data3;
  std::memcpy(m.data4.data(), g.Data4, 8);
  return m;
}

// None when the attribute is missing or is not a 32-bit number.
std::optional<uint32_t> attribute(IMFMediaType* type, const GUID& key) {
  UINT32 v = 0;
  if (FAILED(type->GetUINT32(key, &v))) return std::nullopt;
  return uint32_t(v);
}

// The transform's output, offered a sample of the current type each call.
class TransformOutput final : public MfOutputSource {
 public:
  // The transform is borrowed without a reference, so it must outlive this object.
  explicit TransformOutput(IMFTransform* t) : t_(t) {}

  Result<MfOutputStatus, ImageError> process_output() override {
    // Drops the previous picture, so after any outcome but Picture sample() is null.
    output_.reset();
    ComRef<IMFMediaType> type;
    ComRef<IMFSample> offered;
    // Without a current output type there is no size to allocate for, so the transform is called
    // with no sample; it can still report a stream change.
    const bool typed = SUCCEEDED(t_->GetOutputCurrentType(0, type.out())) && type;
    if (typed) {
      UINT64 size = 0;
      GUID subtype{};
      HRESULT hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size);
      if (SUCCEEDED(hr)) hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
      if (SUCCEEDED(hr)) hr = MFCreateSample(offered.out());
      ComRef<IMFMediaBuffer> buffer;
      if (SUCCEEDED(hr))
        hr = MFCreate2DMediaBuffer(DWORD(size >> 32), DWORD(size & 0xFFFFFFFF), subtype.Data1, FALSE, buffer.out());
      if (SUCCEEDED(hr)) hr = offered->AddBuffer(buffer.get());
      if (FAILED(hr)) return Err(windows_failure(hr));
    }
    MFT_OUTPUT_DATA_BUFFER out{};
    out.dwStreamID = 0;
    out.pSample = offered.get();
    DWORD status = 0;
    const HRESULT hr = t_->ProcessOutput(0, 1, &out, &status);
    // Events the transform attaches are the caller's to release.
    if (out.pEvents) out.pEvents->Release();
    // A transform that brings its own sample hands over that reference.
    ComRef<IMFSample> given(out.pSample && out.pSample != offered.get() ? out.pSample : nullptr);
    // Tested before FAILED, because the stream change code is itself a failure code and would
    // otherwise end the decode.
    if (hr == MF_E_TRANSFORM_STREAM_CHANGE) return MfOutputStatus::StreamChange;
    if (FAILED(hr)) return Err(windows_failure(hr));
    if (!typed || !out.pSample) return MfOutputStatus::NoPicture;
    // The transform's own sample wins over the offered one; either way output_ now holds the
    // reference.
    output_ = given ? std::move(given) : std::move(offered);
    return MfOutputStatus::Picture;
  }

  // Takes the first type the transform offers and sets it as it is. False means that none is
  // offered, an error that the offered one was refused.
  Result<bool, ImageError> renegotiate() override {
    ComRef<IMFMediaType> type;
    if (FAILED(t_->GetOutputAvailableType(0, 0, type.out())) || !type) return false;
    const HRESULT hr = t_->SetOutputType(0, type.get(), 0);
    if (FAILED(hr)) return Err(windows_failure(hr));
    return true;
  }

  // Borrowed: valid until the next process_output or the end of this object.
  IMFSample* sample() const { return output_.get(); }

 private:
  IMFTransform* t_;
  ComRef<IMFSample> output_;
};

// The type is read from the transform after the output loop, so a size or format renegotiated on
// the way is the one used here.
MfDecodeResult copy_picture(IMFTransform* t, IMFSample* sample, uint8_t codec) {
  auto no_output = [codec] { return MfDecodeResult{mf_codec_message(ImageMsg::DecodeWindowsDecoderNoOutput, codec)}; };
  ComRef<IMFMediaType> type;
  MF_CHECK(t->GetOutputCurrentType(0, type.out()));
  UINT64 size = 0;
  GUID subtype{};
  MF_CHECK(type->GetUINT64(MF_MT_FRAME_SIZE, &size));
  MF_CHECK(type->GetGUID(MF_MT_SUBTYPE, &subtype));
  // A subtype with no known layout cannot be read, so it counts as no output.
  const auto layout = classify_mf_subtype(parts(subtype));
  if (!layout) return no_output();
  MfPicture picture;
  picture.width = size >> 32;
  picture.height = size & 0xFFFFFFFF;
  picture.layout = *layout;
  ComRef<IMFMediaBuffer> buffer;
  // A sample can carry several buffers; this gives their content as one.
  MF_CHECK(sample->ConvertToContiguousBuffer(buffer.out()));
  BYTE* data = nullptr;
  DWORD length = 0;
  MF_CHECK(buffer->Lock(&data, nullptr, &length));
  // Copied before Unlock, after which data is no longer valid.
  picture.bytes.assign(data, data + length);
  buffer->Unlock();
  // A buffer shorter than its layout needs at this size is refused here, before a reader could run
  // past its end.
  if (picture.bytes.size() < mf_minimum_bytes(picture.layout, picture.width, picture.height)) return no_output();
  picture.matrix = mf_matrix_code(attribute(type.get(), MF_MT_YUV_MATRIX));
  picture.range = mf_range_code(attribute(type.get(), MF_MT_VIDEO_NOMINAL_RANGE));
  return picture;
}

// Decodes one access unit from start to finish with a transform of its own. MfUnavailable means
// that Media Foundation did not start or has no decoder for the codec; failures after that come
// back as errors. It sets up the COM apartment of the calling thread, so mf_decode_picture gives
// it a fresh one.
MfDecodeResult mf_video_decoder(std::span<const uint8_t> bytes, uint32_t width, uint32_t height, uint8_t codec) {
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (!mf_startup()) return MfUnavailable{};
  // Codec 1 selects H.264 and any other value HEVC.
  const GUID subtype = mf_fourcc_subtype(codec == 1 ? kFourccH264 : kFourccHevc);
  MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, subtype};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  MF_CHECK(MFTEnumEx(MFT_CATEGORY_VIDEO_DECODER, MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_LOCALMFT |
                                                     MFT_ENUM_FLAG_SORTANDFILTER,
                     &input, nullptr, &activates, &count));
  // Each entry carries a reference that ComRef takes over, while CoTaskMemFree releases just the
  // array around them.
  std::vector<ComRef<IMFActivate>> found;
  for (UINT32 i = 0; i < count; ++i)
    if (activates[i]) found.emplace_back(activates[i]);
  CoTaskMemFree(activates);
  if (found.empty()) return MfUnavailable{};
  ComRef<IMFTransform> transform;
  // The list arrives sorted by preference, so the first entry is used; the others are not tried if
  // it fails.
  const HRESULT activated =
      found[0]->ActivateObject(__uuidof(IMFTransform), reinterpret_cast<void**>(transform.out()));
  found.clear();
  if (FAILED(activated)) return MfDecodeResult{windows_failure(activated)};
  // Success without an object has no error code of its own, so E_POINTER stands in.
  if (!transform) return MfDecodeResult{windows_failure(E_POINTER)};

  ComRef<IMFMediaType> in_type;
  MF_CHECK(MFCreateMediaType(in_type.out()));
  MF_CHECK(in_type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video));
  MF_CHECK(in_type->SetGUID(MF_MT_SUBTYPE, subtype));
  // Width above, height below: 64 x 48 is packed as 0x0000004000000030.
  MF_CHECK(in_type->SetUINT64(MF_MT_FRAME_SIZE, (UINT64(width) << 32) | height));
  // The input type goes first, since a decoder derives the output types it offers from it.
  MF_CHECK(transform->SetInputType(0, in_type.get(), 0));
  ComRef<IMFMediaType> out_type;
  // Having no output type yet is no error: it can follow through a stream change once the decoder
  // has seen the data.
  if (SUCCEEDED(transform->GetOutputAvailableType(0, 0, out_type.out())) && out_type)
    MF_CHECK(transform->SetOutputType(0, out_type.get(), 0));
  MF_CHECK(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0));
  MF_CHECK(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0));
  // Buffer lengths are DWORDs, so a longer stream would be cut by the casts below.
  if (uint64_t(bytes.size()) >= (uint64_t(1) << 32))
    return MfDecodeResult{mf_codec_message(ImageMsg::DecodeVideoStreamTooLarge, codec)};

  ComRef<IMFMediaBuffer> in_buffer;
  MF_CHECK(MFCreateMemoryBuffer(DWORD(bytes.size()), in_buffer.out()));
  BYTE* data = nullptr;
  MF_CHECK(in_buffer->Lock(&data, nullptr, nullptr));
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  in_buffer->Unlock();
  // A new buffer has length 0 whatever its capacity; without this the transform would see no data.
  MF_CHECK(in_buffer->SetCurrentLength(DWORD(bytes.size())));
  ComRef<IMFSample> sample;
  MF_CHECK(MFCreateSample(sample.out()));
  MF_CHECK(sample->AddBuffer(in_buffer.get()));
  MF_CHECK(sample->SetSampleTime(0));
  MF_CHECK(transform->ProcessInput(0, sample.get(), 0));
  // No more input follows, and the drain makes the decoder give out pictures it would otherwise
  // hold back while waiting for more.
  MF_CHECK(transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0));
  MF_CHECK(transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0));

  TransformOutput output(transform.get());
  // Must succeed before copy_picture runs, as that reads the sample output holds.
  auto looped = run_mf_output_loop(output, codec);
  if (!looped) return MfDecodeResult{std::move(looped).error()};
  return copy_picture(transform.get(), output.sample(), codec);
}

Result<void, ImageError> program_backend(const CodedItem& item, uint32_t width, uint32_t height,
                                         std::span<uint8_t> canvas, ColorDescription color) {
  return decode_hevc_item(item, width, height, canvas, color);
}

}  // namespace

MfDecodeResult mf_decode_picture(std::span<const uint8_t> access_unit, uint32_t width, uint32_t height,
                                 uint8_t codec) {
  // The lambda copies the span, not the bytes. They stay valid because run_on_com_thread waits for
  // the thread before it returns.
  auto r = run_on_com_thread<MfDecodeResult>(
      [=] { return mf_video_decoder(access_unit, width, height, codec); }, "video decoder thread panicked");
  // An empty result means that the thread could not be started, so the last error is still
  // CreateThread's.
  if (!r) return MfDecodeResult{windows_failure(HRESULT_FROM_WIN32(GetLastError()))};
  return std::move(*r);
}

// Hands the decoders to the image library. With search_ffmpeg false the binder is set to null,
// which leaves bind_program_ffmpeg out.
void install_video_decoders(bool search_ffmpeg) {
  set_ffmpeg_binder(search_ffmpeg ? bind_program_ffmpeg : nullptr);
  set_mf_picture_decoder(mf_decode_picture);
  set_hevc_item_decoder(program_backend);
  // BPG in the same order as HEIC: FFmpeg when bound, else Media Foundation.
  set_bpg_picture_decoder(decode_bpg_pictures);
}

}  // namespace velk::image
