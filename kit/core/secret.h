// Secrets in memory (passwords, key material, the text of password fields).
// Every buffer that holds a secret is overwritten with zeros before its
// memory goes back, spare capacity included: the allocator wipes whole
// blocks, so growth, copies and releases all wipe. There is no small-buffer
// storage inside the object that could escape that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Writes zeros the optimiser may not drop.
void secure_zero(void* data, size_t size);

// Wipes every block before handing it back to `Inner`.
template <class T, class Inner = std::allocator<T>>
struct WipingAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = WipingAllocator<U, typename std::allocator_traits<Inner>::template rebind_alloc<U>>;
  };
  WipingAllocator() = default;
  template <class U, class I>
  WipingAllocator(const WipingAllocator<U, I>&) {}
  T* allocate(size_t n) { return Inner().allocate(n); }
  void deallocate(T* p, size_t n) {
    secure_zero(p, n * sizeof(T));
    Inner().deallocate(p, n);
  }
  template <class U, class I>
  bool operator==(const WipingAllocator<U, I>&) const {
    return true;
  }
};

// A secret text (UTF-8 for passwords) or byte string. Copies are explicit
// values of their own and are wiped like the original.
template <class Char, class Alloc = WipingAllocator<Char>>
class BasicSecret {
 public:
  BasicSecret() = default;
  explicit BasicSecret(std::basic_string_view<Char> text) : buf_(text.begin(), text.end()) {}
  BasicSecret(const BasicSecret&) = default;
  BasicSecret& operator=(const BasicSecret& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  BasicSecret(BasicSecret&& other) noexcept = default;
  BasicSecret& operator=(BasicSecret&& other) noexcept {
    if (this != &other) {
      clear();
      buf_ = std::move(other.buf_);
    }
    return *this;
  }
  ~BasicSecret() { clear(); }

  std::basic_string_view<Char> view() const { return {buf_.data(), buf_.size()}; }
  std::span<const uint8_t> bytes() const {
    return {reinterpret_cast<const uint8_t*>(buf_.data()), buf_.size() * sizeof(Char)};
  }
  size_t size() const { return buf_.size(); }
  size_t capacity() const { return buf_.capacity(); }
  bool empty() const { return buf_.empty(); }

  void append(std::basic_string_view<Char> text) { buf_.insert(buf_.end(), text.begin(), text.end()); }
  void push_back(Char c) { buf_.push_back(c); }
  // Inserts at an offset not past the end.
  void insert(size_t at, std::basic_string_view<Char> text) {
    buf_.insert(buf_.begin() + static_cast<std::ptrdiff_t>(at), text.begin(), text.end());
  }
  // Removes [from, to) and wipes the bytes the removal left behind.
  void erase(size_t from, size_t to) {
    const size_t old_size = buf_.size();
    buf_.erase(buf_.begin() + static_cast<std::ptrdiff_t>(from), buf_.begin() + static_cast<std::ptrdiff_t>(to));
    secure_zero(buf_.data() + buf_.size(), (old_size - buf_.size()) * sizeof(Char));
  }
  void assign(std::basic_string_view<Char> text) {
    clear();
    append(text);
  }
  void reserve(size_t n) { buf_.reserve(n); }
  // Wipes the contents and the spare capacity; keeps the block.
  void clear() {
    secure_zero(buf_.data(), buf_.capacity() * sizeof(Char));
    buf_.clear();
  }

  bool operator==(const BasicSecret& other) const { return view() == other.view(); }
  bool operator==(std::basic_string_view<Char> other) const { return view() == other; }

 private:
  std::vector<Char, Alloc> buf_;
};

// Zeroes a plain string's whole buffer, capacity included, and empties it:
// for outside text (a pasted line) that may have been secret.
void wipe_string(std::string& text);

using Secret = BasicSecret<char>;
using SecretBytes = BasicSecret<uint8_t>;
using Secret16 = BasicSecret<char16_t>;

}  // namespace velk
