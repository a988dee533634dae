// Every heap block freed while a password field is used is searched for the
// password: the global allocation functions of this test program are
// replaced by ones that keep each block's size and, while armed, look into
// a block before it goes back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "kit/ui/draw_context.h"
#include "kit/ui/tests/text_harness.h"
#include "kit/ui/widgets/text_input.h"

namespace secret_memory_test {

// Looking for the short repeated piece also finds partial copies: any seven neighbouring
// characters of the password hold one whole marker.
constexpr std::string_view kMarker = "Zq9#";  // the password repeats it
// Atomic, because blocks may be allocated and freed on several threads. Constant initial values
// make them ready before any static constructor allocates.
std::atomic<bool> g_armed{false};
std::atomic<size_t> g_leaks{0};
std::atomic<size_t> g_checked{0};
// Larger than the stored size needs, so that the pointer handed out keeps the 16-byte alignment
// malloc gives on common 64-bit platforms.
constexpr size_t kHeader = 16;

// Stores the requested size at the start of the raw block and returns the address just past the
// header. Such a pointer must come back through release, which steps back to the real start.
void* allocate(size_t size) {
  void* raw = std::malloc(size + kHeader);
  if (!raw) throw std::bad_alloc();
  std::memcpy(raw, &size, sizeof size);
  return static_cast<char*>(raw) + kHeader;
}

void release(void* p) {
  if (!p) return;
  char* raw = static_cast<char*>(p) - kHeader;
  if (g_armed.load(std::memory_order_relaxed)) {
    size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    // Covers the whole requested size and not just a string's current length, so stale characters
    // behind a shortened text are found too. Nothing in this check may allocate, or it would call
    // back into these functions.
    const std::string_view block(static_cast<const char*>(p), size);
    g_checked.fetch_add(1, std::memory_order_relaxed);
    if (block.find(kMarker) != std::string_view::npos) g_leaks.fetch_add(1, std::memory_order_relaxed);
  }
  std::free(raw);
}

}  // namespace secret_memory_test

// The plain, array, sized and nothrow forms are replaced together, because a block with a header
// must not reach a delete that knows nothing of it.
void* operator new(size_t size) { return secret_memory_test::allocate(size); }
void* operator new[](size_t size) { return secret_memory_test::allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return secret_memory_test::allocate(size);
  } catch (...) {
    // The nothrow form has to report failure as null, so the bad_alloc from allocate stops here.
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept { return operator new(size, t); }
void operator delete(void* p) noexcept { secret_memory_test::release(p); }
void operator delete[](void* p) noexcept { secret_memory_test::release(p); }
void operator delete(void* p, size_t) noexcept { secret_memory_test::release(p); }
void operator delete[](void* p, size_t) noexcept { secret_memory_test::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { secret_memory_test::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { secret_memory_test::release(p); }

namespace velk::kit {
namespace secret_memory_test {

using namespace ::secret_memory_test;

// Discards whatever it is given, so the painter itself adds no copies of the text to the heap.
class QuietPainter final : public Painter {
 public:
  float device_scale() override { return 1; }
  void set_output(uint32_t, float) override {}
  void fill_rect(Rect, float, uint32_t, float) override {}
  void stroke_rect(Rect, float, uint32_t, float, float) override {}
  void dash_rect(Rect, float, uint32_t, float, float, float, float) override {}
  void stroke_line(float, float, float, float, uint32_t, float, float) override {}
  void stroke_path(std::span<const PathSegment>, uint32_t, float, float) override {}
  void text_line(std::string_view, FontSpec, uint32_t, float, Rect, TextAlign) override {}
  void text_layout(std::string_view, FontSpec, uint32_t, float, Rect, float, TextAlign) override {}
  void image_rect(ImageView, Rect) override {}
  bool cached_image_rect(ImageCacheSlot&, ImageView, Rect) override { return true; }
  void rounded_image_rect(ImageView, Rect, Rect, float) override {}
  void push_clip(Rect) override {}
  void pop_clip() override {}
  void push_opacity(float) override {}
  void pop_opacity() override {}
  void set_transform(float, float, float) override {}
};

// Counters are cleared before the flag goes up, so each scope starts from zero. The destructor
// lowers the flag even on an early exit.
struct Armed {
  Armed() {
    g_leaks = 0;
    g_checked = 0;
    g_armed = true;
  }
  ~Armed() { g_armed = false; }
};

TEST(SecretMemory, TheAllocatorSeesAnUnwipedCopy) {
  size_t leaks = 0;
  {
    Armed armed;
    // Twenty characters are too long for the inline buffer of the common string implementations,
    // so the text sits in a heap block of its own.
    std::string* copy = new std::string(std::string(kMarker) + "................");
    delete copy;
    leaks = g_leaks;
  }
  EXPECT_EQ(leaks, 1u);  // the check itself works
}

TEST(SecretMemory, APasswordFieldLeavesNoCopyInFreedMemory) {
  // Every text is made before the check is armed and outlives it.
  const std::string password = std::string(kMarker) + std::string(kMarker) + std::string(kMarker);
  const std::string twice = password + password;
  size_t leaks = 0, checked = 0, cached = 0;
  {
    test::TextHarness h;
    h.record_posts = false;  // the test's own log would keep copies
    h.host->clipboard = twice + "\nsecond line " + password;
    InputEvent composing = InputEvent::of(InputKind::ImeComposition);
    composing.composition = twice;
    TextMeasureCache cache;
    CachedTextMeasure measure(h.measure, cache);
    // Declared after the harness, the event and the cache, so it is destroyed before them, and the
    // clipboard text they free is not counted.
    Armed armed;
    TextInput input = password_input_new("Password");
    input.reveal = std::make_shared<RevealState>();
    const NodeId pass = h.add_field(std::move(input));
    h.click(20, 20);
    h.chars(password);
    h.key('V', Modifiers{.ctrl = 1});
    // Selecting all and typing replaces the pasted text, which makes the field give up longer
    // contents for shorter ones.
    h.key('A', Modifiers{.ctrl = 1});
    h.chars(password);
    h.key(8);
    h.field(pass).box.masked = false;  // revealed: painted and measured in the clear
    for (int i = 0; i < 3; ++i) {
      DrawContext c = new_draw_context(std::make_unique<QuietPainter>(), measure);
      h.field(pass).paint(c, {10, 10, 200, 32}, PaintState{.focused_active = 1});
    }
    // No width entry may exist after painting in the clear, since the cache outlives the field and
    // would keep the text.
    cached = cache.width_entries();
    h.send(std::move(composing));
    h.send(InputEvent::of(InputKind::ImeEnd));
    h.key(13);  // TextSubmitted, dropped unheard
    textbox_set_text(h.field(pass).box, twice);
    // Removed while still armed and before the counters are read, so that the field's last buffers
    // are searched as well.
    remove_ui_node(h.window, pass);
    leaks = g_leaks;
    checked = g_checked;
  }
  // Shows that blocks really were searched; without it, zero leaks could mean that nothing was
  // looked at.
  EXPECT_GT(checked, 10u);
  EXPECT_EQ(leaks, 0u);
  EXPECT_EQ(cached, 0u);
}

}  // namespace secret_memory_test
}  // namespace velk::kit
