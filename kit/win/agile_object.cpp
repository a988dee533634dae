/*
 * Gives COM objects one identity, one shared count, weak references and marshaling between
 * apartments. A RefBlock holds the strong count apart from the object, so a WeakReference can
 * outlive the object and still ask whether it is alive. QueryInterface answers the shared
 * interfaces itself, makes a new MarshalForwarder for each IMarshal request and leaves the rest to
 * own_interface. The strong count starts at one, so whoever creates an object owns a reference and
 * must release it.
 */
#include "kit/win/agile_object.h"

#include "kit/win/com_ref.h"

namespace velk::kit::win {
namespace {

// A caller may hand a null pointer where the signature has a reference; the
// barrier keeps the compiler from assuming it cannot be.
bool is_null(const IID& iid) {
  const IID* p = &iid;
  asm("" : "+r"(p));
  return p == nullptr;
}

// IMarshal answered for an object: each call forwards to a free-threaded
// marshaler made for this request, whose controlling unknown is the
// forwarder; other interfaces are the object's.
class MarshalForwarder final : public IMarshal {
 public:
  static HRESULT create(IUnknown* owner, IMarshal** out) {
    auto* self = new MarshalForwarder(owner);
    // Aggregation: the marshaler gets `self` as its controlling unknown, so AddRef and Release on
    // its IMarshal land on the forwarder, while inner_ holds the marshaler's own unknown.
    HRESULT hr = CoCreateFreeThreadedMarshaler(self, self->inner_.out());
    if (SUCCEEDED(hr)) {
      // The aggregated marshaler's interface counts on us; keep it uncounted.
      hr = self->inner_->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&self->marshal_));
      // The query above raised our count from 1 to 2 through the aggregate. Dropping it to 1
      // leaves the caller's reference alone; otherwise the forwarder would hold itself alive for
      // good.
      if (SUCCEEDED(hr)) self->Release();
    }
    if (FAILED(hr)) {
      self->marshal_ = nullptr;
      self->Release();
      return hr;
    }
    *out = self;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out || is_null(iid)) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMarshal)) {
      *out = static_cast<IMarshal*>(this);
      AddRef();
      return S_OK;
    }
    return owner_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = --refs_;
    if (n == 0) delete this;
    return ULONG(n);
  }

  HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID iid, void* pv, DWORD dest, void* dest_pv, DWORD flags,
                                              CLSID* clsid) override {
    return marshal_->GetUnmarshalClass(iid, pv, dest, dest_pv, flags, clsid);
  }
  HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID iid, void* pv, DWORD dest, void* dest_pv, DWORD flags,
                                              DWORD* size) override {
    return marshal_->GetMarshalSizeMax(iid, pv, dest, dest_pv, flags, size);
  }
  HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID iid, void* pv, DWORD dest, void* dest_pv,
                                             DWORD flags) override {
    return marshal_->MarshalInterface(stream, iid, pv, dest, dest_pv, flags);
  }
  HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID iid, void** out) override {
    return marshal_->UnmarshalInterface(stream, iid, out);
  }
  HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override {
    return marshal_->ReleaseMarshalData(stream);
  }
  HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) override {
    return marshal_->DisconnectObject(reserved);
  }

 private:
  // ComRef takes over a reference without adding one, hence the AddRef.
  explicit MarshalForwarder(IUnknown* owner) : owner_(owner) { owner->AddRef(); }
  ~MarshalForwarder() {
    // With the count left at 0, a paired AddRef and Release from the marshaler would go 0 to 1 to
    // 0 and delete the forwarder a second time.
    refs_ = 1;  // the inner marshaler's release may call back into us
    inner_.reset();
  }

  std::atomic<LONG> refs_{1};
  ComRef<IUnknown> owner_;
  ComRef<IUnknown> inner_;  // the marshaler's own (non-delegating) unknown
  IMarshal* marshal_ = nullptr;
};

class WeakReference final : public IWeakReference {
 public:
  explicit WeakReference(RefBlock* block) : block_(block) { block_->add_block(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out || is_null(iid)) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IWeakReference)) {
      *out = static_cast<IWeakReference*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = --refs_;
    if (n == 0) delete this;
    return ULONG(n);
  }

  HRESULT STDMETHODCALLTYPE Resolve(REFIID iid, IInspectable** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!block_->try_add_strong()) return S_OK;  // gone: a null object
    // The strong reference just taken keeps the object alive across the query. QueryInterface adds
    // the caller's own, so the temporary one is dropped whatever the result.
    IInspectable* target = block_->target();
    const HRESULT hr = target->QueryInterface(iid, reinterpret_cast<void**>(out));
    target->Release();
    return hr;
  }

 private:
  ~WeakReference() { block_->release_block(); }

  std::atomic<LONG> refs_{1};
  RefBlock* block_;
};

}  // namespace

// Adds one only while the count is above zero; a plain increment could bring 0 back to 1 while the
// destructor runs. A failed exchange reloads `n`, so a count that falls from 1 to 0 in between
// ends the loop with false.
bool RefBlock::try_add_strong() {
  LONG n = strong_.load();
  while (n > 0)
    if (strong_.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

AgileObject::AgileObject() : block_(new RefBlock(identity())) {}

// Weak references may still hold the block: with two of them blocks_ goes from 3 to 2, and the
// last one to go deletes it.
AgileObject::~AgileObject() { block_->release_block(); }

HRESULT AgileObject::QueryInterface(REFIID iid, void** out) {
  if (!out || is_null(iid)) return E_POINTER;
  if (IsEqualIID(iid, IID_IMarshal)) {
    *out = nullptr;
    return MarshalForwarder::create(identity(), reinterpret_cast<IMarshal**>(out));
  }
  void* found = nullptr;
  // IUnknown must give the same pointer on each query, for COM compares objects by it. Both bases
  // carry an IUnknown, so the IInspectable one is picked for all three.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IInspectable) || IsEqualIID(iid, IID_IAgileObject))
    found = identity();
  else if (IsEqualIID(iid, IID_IWeakReferenceSource))
    found = static_cast<IWeakReferenceSource*>(this);
  else
    found = own_interface(iid);
  *out = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG AgileObject::AddRef() { return block_->add_strong(); }

ULONG AgileObject::Release() {
  const ULONG n = block_->release_strong();
  if (n == 0) delete this;
  return n;
}

HRESULT AgileObject::GetIids(ULONG* count, IID** iids) {
  if (!count || !iids) return E_POINTER;
  *count = 0;
  *iids = nullptr;
  return S_OK;
}

HRESULT AgileObject::GetRuntimeClassName(HSTRING* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  return S_OK;
}

HRESULT AgileObject::GetTrustLevel(TrustLevel* level) {
  if (!level) return E_POINTER;
  *level = BaseTrust;
  return S_OK;
}

// The new weak reference starts with a count of 1, which is the caller's, and holds the block, not
// the object.
HRESULT AgileObject::GetWeakReference(IWeakReference** out) {
  if (!out) return E_POINTER;
  *out = new WeakReference(block_);
  return S_OK;
}

}  // namespace velk::kit::win
