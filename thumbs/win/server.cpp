// The thumbnail server's two exports, its class factory and the provider.
#include <windows.h>

#include <atomic>

#include "kit/win/agile_object.h"
#include "kit/win/com_ref.h"
#include "thumbs/win/render.h"

namespace velk::thumbs::win {
namespace {

using kit::win::AgileObject;
using kit::win::ComRef;

// Live providers plus outstanding server locks.
std::atomic<int32_t> g_objects{0};

// Holds the stream between Initialize and GetThumbnail. The lock covers only the swap or copy of
// stream_; rendering and releasing happen outside it, so a slow decode does not block another
// call.
class ThumbnailProvider final : public AgileObject, public IThumbnailProvider, public IInitializeWithStream {
 public:
  ThumbnailProvider() { InitializeSRWLock(&lock_); }

  VELK_COM_FORWARD_IUNKNOWN

  HRESULT STDMETHODCALLTYPE Initialize(IStream* stream, DWORD) override {
    // This count is the one the ComRef below takes over.
    if (stream) stream->AddRef();
    // Declared before the lock is taken, so the old stream is released on return, after the
    // unlock; its Release may run foreign code.
    ComRef<IStream> previous;
    AcquireSRWLockExclusive(&lock_);
    previous = std::move(stream_);
    stream_ = ComRef<IStream>(stream);
    ReleaseSRWLockExclusive(&lock_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetThumbnail(UINT edge, HBITMAP* bitmap, WTS_ALPHATYPE* alpha) override {
    if (!bitmap || !alpha) return E_POINTER;
    ComRef<IStream> stream;
    AcquireSRWLockExclusive(&lock_);
    if (stream_) {
      // A reference of its own keeps the stream alive if Initialize replaces it during the render.
      stream_->AddRef();
      stream = ComRef<IStream>(stream_.get());
    }
    ReleaseSRWLockExclusive(&lock_);
    if (!stream) return E_FAIL;
    return get_thumbnail(stream.get(), edge, bitmap, alpha);
  }

 protected:
  ~ThumbnailProvider() override {
    // Released before the count drops, so the DLL still counts as in use while the stream's
    // Release runs.
    stream_.reset();
    --g_objects;
  }

  void* own_interface(REFIID iid) override {
    // The cast matters: each interface base has its own address within the object, and a plain
    // this would give the caller the wrong one.
    if (IsEqualIID(iid, IID_IThumbnailProvider)) return static_cast<IThumbnailProvider*>(this);
    if (IsEqualIID(iid, IID_IInitializeWithStream)) return static_cast<IInitializeWithStream*>(this);
    return nullptr;
  }

 private:
  SRWLOCK lock_;
  ComRef<IStream> stream_;
};

class ThumbnailClassFactory final : public AgileObject, public IClassFactory {
 public:
  VELK_COM_FORWARD_IUNKNOWN

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Counted before the object exists; the provider's destructor takes it back.
    ++g_objects;
    auto* provider = new ThumbnailProvider();
    const HRESULT hr = provider->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query the caller's reference remains; after
    // a failed one this destroys the provider.
    provider->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++g_objects;
    else
      --g_objects;
    return S_OK;
  }

 protected:
  void* own_interface(REFIID iid) override {
    return IsEqualIID(iid, IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
  }
};

}  // namespace
}  // namespace velk::thumbs::win

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  using namespace velk::thumbs::win;
  if (!out) return E_FAIL;
  *out = nullptr;
  const CLSID* id = &clsid;
  // The compiler may assume a reference is never null and drop the test below; the empty asm makes
  // the pointer's value unknown to it.
  asm("" : "+r"(id));  // a null class id arrives as a null reference
  if (!id || !IsEqualCLSID(*id, kThumbnailProviderClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ThumbnailClassFactory();
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" HRESULT WINAPI DllCanUnloadNow() {
  // S_FALSE keeps the DLL loaded while a provider or a server lock remains.
  return velk::thumbs::win::g_objects.load() > 0 ? S_FALSE : S_OK;
}
