// Input's cost before a frame: a key press from the binding lookup through
// the executor to the redraw request (a page turn on the fake host), and one
// pointer move routed past the console to an overlay of 300 control boxes.
// Both should stay well under 1 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/core/base/commands.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/input/ui_routing.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using namespace velk::app;
using namespace velk::app::testing;

void BM_KeyToRedraw(benchmark::State& state) {
  RecordingHost host;
  ViewerModel m;
  m.book.pages = numbered_pages(64);
  ViewerCore core(host, std::move(m));
  bool forward = true;
  for (auto _ : state) {
    const uint8_t command = command_for_key(false, false, false, forward ? vk::Next : vk::Prior);
    viewer_execute_command(core, CommandId(command));
    // The walk turns back at the first page at or past 32 and again at page 0, so it stays clear
    // of the last of the 64 pages. After the flip at 32, the next press lands below 32 and the
    // direction then holds down to 0.
    forward = core.current_page() < 32 ? forward : !forward;
    if (core.current_page() == 0) forward = true;
  }
  state.counters["redraws"] = benchmark::Counter(double(host.invalidations), benchmark::Counter::kAvgIterations);
}

// Half-open: x1 and y1 lie just outside, so a box from 0 to 38 takes x 0 to 37.
struct Box {
  int32_t x0, y0, x1, y1;
};

class BoxTree final : public RoutedTree {
 public:
  std::vector<Box> boxes;
  bool exists = true;
  Box area{0, 0, 1280, 800};
  bool present() const override { return exists; }
  bool keyboard_inside() const override { return false; }
  bool contains(int32_t x, int32_t y) const override { return x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1; }
  // A linear scan that stops at the first hit, so a miss costs a comparison with each box.
  bool hits_control(int32_t x, int32_t y) const override {
    for (const Box& b : boxes)
      if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) return true;
    return false;
  }
  // Unpacks x from the low 16 bits of l and y from the next 16. The int16_t casts keep the sign,
  // so 0xFFFF reads as -1.
  std::optional<int64_t> step(uint32_t, uint64_t, int64_t l) override {
    const int32_t x = int16_t(l & 0xFFFF), y = int16_t((l >> 16) & 0xFFFF);
    return hits_control(x, y) ? std::optional<int64_t>(0) : std::nullopt;
  }
  void release_keyboard() override {}
  void repaint() override {}
};

void BM_PointerMoveOver300Nodes(benchmark::State& state) {
  BoxTree overlay, console;
  // Ten rows of 30 boxes, 40 apart and 38 wide: box 31 covers x 40 to 78 and y 710 to 718.
  for (int i = 0; i < 300; ++i) overlay.boxes.push_back({(i % 30) * 40, 700 + (i / 30) * 10, (i % 30) * 40 + 38, 708 + (i / 30) * 10});
  console.area = {1000, 0, 1280, 600};
  RoutingWindow window;
  window.track_leave = [] { return true; };
  int32_t x = 0;
  for (auto _ : state) {
    // x stays within 0 to 999, left of the console's area, which starts at 1000. With y at 650,
    // above the first row of boxes at 700, the pointer hits no control.
    x = (x + 7) % 1000;
    // Packed as step() unpacks it: x = 7 gives 650 * 65536 + 7 = 42598407.
    const int64_t l = int64_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(650)) << 16));
    benchmark::DoNotOptimize(
        route_ui_message(overlay, console, window, velk::kit::PopupMessageKind::Pointer, 0x0200, 0, l));
  }
}

BENCHMARK(BM_KeyToRedraw);
BENCHMARK(BM_PointerMoveOver300Nodes);

}  // namespace

BENCHMARK_MAIN();
