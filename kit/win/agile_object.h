// The COM plumbing our in-process and local-server objects share: one
// reference count for every interface, the identity interface (the IInspectable
// layout, answering with empty values), and agility: IAgileObject, an IMarshal
// forwarder over the free-threaded marshaler and a weak-reference source.
#pragma once

#include <atomic>

#include "kit/win/com_compat.h"

namespace velk::kit::win {

// The strong count of one object, shared with its weak references so that a
// weak reference resolves only while the object lives.
class RefBlock {
 public:
  explicit RefBlock(IInspectable* target) : target_(target) {}
  ULONG add_strong() { return ULONG(++strong_); }
  ULONG release_strong() { return ULONG(--strong_); }
  // A new strong reference when the object still lives.
  bool try_add_strong();
  IInspectable* target() const { return target_; }
  void add_block() { ++blocks_; }
  void release_block() {
    if (--blocks_ == 0) delete this;
  }

 private:
  std::atomic<LONG> strong_{1};
  std::atomic<LONG> blocks_{1};  // the object's own hold plus one per weak reference
  IInspectable* target_;
};

class AgileObject : public IInspectable, public IWeakReferenceSource {
 public:
  AgileObject();
  AgileObject(const AgileObject&) = delete;
  AgileObject& operator=(const AgileObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override;
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override;

  HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** out) override;

  IInspectable* identity() { return static_cast<IInspectable*>(this); }

 protected:
  virtual ~AgileObject();
  // The object's own interfaces beside the shared ones; null for none.
  virtual void* own_interface(REFIID iid) = 0;

 private:
  RefBlock* block_;
};

}  // namespace velk::kit::win

// The IUnknown of every further interface of an object acts on the object.
#define VELK_COM_FORWARD_IUNKNOWN                                                                    \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {                          \
    return AgileObject::QueryInterface(iid, out);                                                      \
  }                                                                                                    \
  ULONG STDMETHODCALLTYPE AddRef() override { return AgileObject::AddRef(); }                         \
  ULONG STDMETHODCALLTYPE Release() override { return AgileObject::Release(); }
