// The decoded picture every decoder hands over, and the size a caller wants.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace velk::image {

// An allocator whose storage comes zeroed from the system (calloc: fresh
// pages need no fill) and which leaves elements it makes without a value
// uninitialised, so that growing a buffer writes nothing: a canvas is
// touched once, by its decoder. Memory that is reused must be filled by
// whoever reuses it.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() noexcept = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* p = std::calloc(n ? n : 1, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { std::free(p); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

// A std::vector on ZeroedAllocator. It converts to and from plain vectors by
// copying, for code that hands values on as those.
template <class T>
class ZeroedVector : public std::vector<T, ZeroedAllocator<T>> {
  using Base = std::vector<T, ZeroedAllocator<T>>;

 public:
  using Base::Base;
  ZeroedVector() = default;
  ZeroedVector(const std::vector<T>& values) { copy_from(values); }
  ZeroedVector& operator=(const std::vector<T>& values) {
    copy_from(values);
    return *this;
  }
  operator std::vector<T>() const { return std::vector<T>(this->begin(), this->end()); }

  // Equal values, of the same count.
  friend bool operator==(const ZeroedVector& a, const ZeroedVector& b) { return same(a.data(), a.size(), b); }
  friend bool operator==(const ZeroedVector& a, const std::vector<T>& b) { return same(a.data(), a.size(), b); }

 private:
  // One block copy: an element-wise copy through the allocator's construct
  // is a loop over every byte of a picture.
  void copy_from(const std::vector<T>& values) {
    static_assert(std::is_trivially_copyable_v<T>);
    this->clear();
    this->resize(values.size());
    if (!values.empty()) std::memcpy(this->data(), values.data(), values.size() * sizeof(T));
  }
  template <class Other>
  static bool same(const T* a, size_t count, const Other& b) {
    return count == b.size() && (count == 0 || std::memcmp(a, b.data(), count * sizeof(T)) == 0);
  }
};

// Pixel bytes, and the half floats of an HDR picture.
using PixelBytes = ZeroedVector<uint8_t>;
using HalfPlane = ZeroedVector<uint16_t>;


// The EXIF orientation value 1 to 8; 1 means the stored pixels are upright.
using Orientation = uint8_t;

struct DecodedImage {
  // 8-bit pixels, B G R A, colour premultiplied by alpha, rows packed:
  // stored_width x stored_height x 4 bytes.
  PixelBytes pixels;
  // High-dynamic-range images only: half floats R G B A per pixel, linear
  // light (1.0 is the white of the 8-bit pixels), premultiplied; same layout.
  std::optional<HalfPlane> half_plane;
  uint32_t full_width = 0;
  uint32_t full_height = 0;
  uint32_t stored_width = 0;
  uint32_t stored_height = 0;
  bool opaque = false;
  uint8_t other_flags = 0;  // a decoder's own flags (below); carried unchanged
  Orientation pending_orientation = 1;
};

// Hands the pixels of a picture that is done with back to the decoders: the
// next canvas of exactly that size is then this memory, only refilled with
// zeros (pages of a book are mostly of one size). Small buffers and buffers
// of other sizes than the kept ones go back to the allocator.
void recycle_canvas(PixelBytes pixels);

// Bits of DecodedImage::other_flags. Some layer content of a Photoshop
// document (effects, adjustments, fills) was not drawn.
inline constexpr uint8_t kShownInPartFlag = 0x02;
// The file ended or was damaged part way: the rows before it are shown,
// those after it transparent.
inline constexpr uint8_t kDamagedFlag = 0x04;

// The size a caller wants to show, in display orientation. Without fit the
// decoder produces the full size; with fit any size that covers width x height.
struct DecodeTarget {
  bool fit = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace velk::image

// Instantiated once, optimised, in the library (decoded_image.cpp): code built
// without optimisation (the tests) then calls those instead of bringing its
// own copies, which the link would also use for the library's own calls.
extern template class std::vector<uint8_t, velk::image::ZeroedAllocator<uint8_t>>;
extern template class std::vector<uint16_t, velk::image::ZeroedAllocator<uint16_t>>;
extern template class velk::image::ZeroedVector<uint8_t>;
extern template class velk::image::ZeroedVector<uint16_t>;
