#include "archive/secret.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velk::archive {
namespace secret_test {

// Counts the blocks handed back and whether each was all zeros by then.
struct Released {
  static inline int blocks = 0;
  static inline int dirty = 0;
};

template <class T>
struct RecordingAllocator {
  using value_type = T;
  RecordingAllocator() = default;
  template <class U>
  RecordingAllocator(const RecordingAllocator<U>&) {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) {
    ++Released::blocks;
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n * sizeof(T); ++i)
      if (bytes[i] != 0) {
        ++Released::dirty;
        break;
      }
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const RecordingAllocator<U>&) const {
    return true;
  }
};

using Recorded = BasicSecret<char, WipingAllocator<char, RecordingAllocator<char>>>;

TEST(Secret, EveryReleasedBlockIsWiped) {
  Released::blocks = Released::dirty = 0;
  {
    Recorded a(std::string_view("correct horse"));
    // Growth moves the text to larger blocks; the old ones go back wiped.
    for (int i = 0; i < 200; ++i) a.append(" battery staple");
    Recorded b = a;            // a copy has a block of its own
    Recorded c(std::move(b));  // moving takes the block over
    Recorded d(std::string_view("old"));
    d = c;  // the old text of d is wiped before it is replaced
    d = Recorded(std::string_view("x"));
    a.clear();
    EXPECT_TRUE(a.empty());
  }
  EXPECT_GT(Released::blocks, 5);
  EXPECT_EQ(Released::dirty, 0);
}

TEST(Secret, ClearWipesTheSpareCapacityToo) {
  Secret s(std::string_view("hunter2"));
  s.append("-and-more");
  const std::string_view before = s.view();
  const char* data = before.data();
  const size_t size = before.size();
  s.clear();
  // The block is kept by clear(), so reading it is defined.
  for (size_t i = 0; i < size; ++i) EXPECT_EQ(data[i], 0) << i;
}

TEST(Secret, Utf16FormOfAPassword) {
  const Secret16 wide = secret_utf16(Secret(std::string_view("p\xC3\xA4ss\xF0\x9F\x94\x91")));
  EXPECT_EQ(wide.view(), std::u16string_view(u"p\u00E4ss\U0001F511"));
  EXPECT_EQ(secret_utf16(Secret(std::string_view("\xFF"))).view(), std::u16string_view(u"\uFFFD"));
}

}  // namespace secret_test
}  // namespace velk::archive
