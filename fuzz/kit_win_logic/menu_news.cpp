// Arbitrary menu-news words, as any process could post them, fed to a tree
// whose nodes come and go between them: words that are read become menu
// replies for live nodes only, and delivering them never stops the program.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz/kit_core/fuzz_input.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"
#include "kit/win/logic/menu_news.h"

namespace {

using namespace velk::kit;
using velk::fuzz::check;
using velk::fuzz::Input;

constexpr size_t kMaxSteps = 128;

uint64_t word(Input& in) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | in.byte();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  NewUiTree made = new_ui_tree(96);
  UiWindow& window = made.window;
  std::vector<NodeId> nodes;
  for (int i = 0; i < 4; ++i) nodes.push_back(add_empty_child(window.tree, window.tree.root));
  window.recent_menu_serials = {1, 2, 3};
  window.menu_serial = 3;
  test::NoText measure;

  for (size_t step = 0; step < kMaxSteps && in.more(); ++step) {
    const uint8_t op = in.byte();
    switch (op % 4) {
      case 0: {  // a node goes
        const NodeId id = nodes[in.byte() % nodes.size()];
        if (node_live(window.tree, id) && id != window.tree.root) remove_node(window.tree, id);
        break;
      }
      case 1:  // a node comes, perhaps in a freed slot with a new generation
        nodes.push_back(add_empty_child(window.tree, window.tree.root));
        break;
      default: {  // news words: raw, or aimed at a known node
        uint64_t wparam = word(in);
        uint64_t lparam = word(in);
        if (op & 4) {
          const NodeId id = nodes[in.byte() % nodes.size()];
          wparam = uint64_t{id.index} << 32 | id.generation;
        }
        if (op & 8) lparam = (lparam & 0xFFFFFFFFFFull) | uint64_t(1 + in.byte() % 3) << 40;
        auto event = menu_news_input(window, wparam, lparam);
        if (!event) break;
        check(node_live(window.tree, event->target));
        check(event->kind == InputKind::MenuReply && event->reply <= 3);
        dispatch_input(window, &measure, std::move(*event), Modifiers{}, 0);
        break;
      }
    }
  }
  return 0;
}
