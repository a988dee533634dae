// Bytes that are written before they are read: growing the buffer leaves
// the new bytes unwritten, so a read into it touches each page once instead
// of filling it with zeros first. Whoever grows it fills what it grew.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace velk {

template <class T>
struct UnfilledAllocator : std::allocator<T> {
  using value_type = T;
  UnfilledAllocator() noexcept = default;
  template <class U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}
  template <class U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<uint8_t, UnfilledAllocator<uint8_t>>;

// Bytes equal plain bytes of the same values.
inline bool operator==(const ByteBuffer& a, const std::vector<uint8_t>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace velk

// Instantiated once, optimised, in kit_core (byte_buffer.cpp), for the same
// reason as the pixel vectors (image/decoded_image.h).
extern template class std::vector<uint8_t, velk::UnfilledAllocator<uint8_t>>;
