// Random input event sequences, with update steps, clock moves and host
// changes between them, for a sample window (menu bar, buttons, a text
// field, a scrolling pane, a drop-down with its owner, tooltips) whose
// widgets make requests chosen by the input: no sequence stops the program,
// and the focused, hovered and captured ids always name live nodes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/kit_core/fuzz_input.h"
#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"

namespace {

using namespace velk::kit;
using velk::fuzz::check;
using velk::fuzz::Input;

// Plays up to 256 steps against one window and checks its node ids after each. The first byte of a
// step picks an input event, a clock move with an update, a change of host or a new embedding
// origin. The widgets read from the same Input as the main loop, so a callback in the middle of a
// dispatch uses up bytes and shifts the meaning of those that follow. What a widget asks for is
// only queued in its context; acting on it is left to the kit.
constexpr size_t kMaxSteps = 256;

// nodes is the pool from which events and widgets draw their targets, with the root first. list is
// the hidden drop-down and select the node named as its owner when a layer is opened.
struct Sample {
  UiWindow window;
  std::vector<NodeId> nodes;
  NodeId list;
  NodeId select;
};

// A widget that answers and asks as the input says.
class Requester final : public WidgetOf<Requester> {
 public:
  // Keeps bare pointers, so the Input and the Sample must outlive the widget. Both are locals of
  // the entry function, and the tree that holds the widgets is part of the Sample.
  Requester(Input* in, Sample* sample, bool text) : in_(in), sample_(sample), text_(text) {}

  bool interactive() const override { return true; }
  bool accepts_text_input() const override { return text_; }
  std::optional<TextInputState> text_input_state() const override { return TextInputState{.text = "x"}; }
  std::optional<Tooltip> tooltip() const override {
    if (!text_) return std::nullopt;
    return Tooltip{.text = "tip"};
  }
  bool event(const WidgetEvent&, NodeContext& c) override { return act(c); }
  bool message(Payload&, NodeContext& c) override { return act(c); }
  bool tick(MonoInstant now, NodeContext& c) override {
    // Asks for another tick at the very time of this one, so the update has to cope with a request
    // that is already due. The return value takes a second byte of its own.
    if (in_->byte() & 1) c.context.timed_ticks.push_back({c.node, MonoInstant{now.seconds, now.nanoseconds}});
    return in_->byte() & 1;
  }

 private:
  // The pool must not be empty, or the modulo divides by zero; the root goes in before any widget
  // is added.
  NodeId pick() { return sample_->nodes[in_->byte() % sample_->nodes.size()]; }
  // One byte gives both the request and the answer: the low four bits choose the request, the top
  // bit is the return value. 0x81 asks to close a layer and returns true, 0x01 asks the same and
  // returns false. 14 and 15 ask for nothing beyond the redraw.
  bool act(NodeContext& c) {
    EventContext& x = c.context;
    const uint8_t what = in_->byte();
    switch (what % 16) {
      case 0:
        x.layers.push_back({EventContext::LayerRequest::Kind::Open, Rect{10, 10, float(in_->byte()), 20}, sample_->list,
                            sample_->select});
        break;
      case 1:
        x.layers.push_back({EventContext::LayerRequest::Kind::Close, {}, pick(), std::nullopt});
        break;
      case 2:
        x.dropdowns.push_back({Rect{0, 0, 50, 20}, sample_->list, 80, float(in_->byte()), pick()});
        break;
      case 3:
        x.focus = EventContext::FocusRequest{(in_->byte() & 1) ? std::optional<NodeId>(pick()) : std::nullopt};
        break;
      case 4:
        x.ticks.push_back(pick());
        break;
      case 5:
        x.messages.push_back({Payload::of(int(what)), pick()});
        break;
      case 6:
        x.menu = MenuRequest{.node = pick()};
        break;
      case 7:
        x.paste = pick();
        break;
      case 8:
        x.caret = Rect{1, 2, 3, 4};
        break;
      case 9:
        x.visibility.push_back({pick(), (in_->byte() & 1) != 0});
        break;
      case 10:
        x.scroll_offsets.push_back({pick(), float(in_->byte()), float(in_->byte())});
        break;
      case 11:
        x.leave_menu_mode = true;
        break;
      case 12:
        x.raise.push_back({pick(), (in_->byte() & 1) != 0});
        break;
      case 13:
        x.updates.push_back({pick(), [](Widget&) {}});
        break;
      default:
        break;
    }
    x.redraw = true;
    return (what & 0x80) != 0;
  }
  Input* in_;
  Sample* sample_;
  bool text_;
};

// Covers -20 to 490 in steps of 2, so points also fall outside the 400 by 300 root on every side.
float coordinate(Input& in) { return float(in.byte()) * 2.0f - 20.0f; }

// Fills the fields whatever the kind, so handlers also meet values that do not belong to their
// event. The order of the reads fixes what each input byte means.
InputEvent read_event(Input& in, const Sample& s) {
  InputEvent e = InputEvent::of(static_cast<InputKind>(in.byte() % kInputKinds));
  e.x = coordinate(in);
  e.y = coordinate(in);
  e.button = in.byte() % 5;
  e.clicks = 1 + in.byte() % 2;
  e.dx = float(int8_t(in.byte()));
  e.dy = float(int8_t(in.byte()));
  e.key = in.byte();
  e.down = in.byte() & 1;
  e.repeat = in.byte() & 1;
  // The largest value is 0xFF << 15, or 0x7F8000, well past the last Unicode code point, 0x10FFFF.
  e.code = uint32_t(in.byte()) << (in.byte() % 16);
  e.start = in.byte();
  e.end = in.byte();
  if (in.byte() & 1) e.result = "r";
  if (in.byte() & 1) e.composition = (in.byte() & 1) ? "c" : "";
  e.has_position = in.byte() & 1;
  e.reply = in.byte() % 5;
  e.target = s.nodes[in.byte() % s.nodes.size()];
  // Half the events carry the window's current menu serial, since a random byte would seldom match
  // it.
  e.serial = (in.byte() & 1) ? s.window.menu_serial : in.byte();
  e.active = in.byte() & 1;
  e.dpi = uint32_t(in.byte()) * 2;
  e.first = in.byte();
  // Ranges from -40 to 980, negative sizes included.
  e.width = coordinate(in) * 2;
  e.height = coordinate(in) * 2;
  if (e.kind == InputKind::FromPopup) {
    // The condition is the whole "no popups or odd byte" test. With no popups open, the choice
    // itself reads no byte and the id is random.
    e.popup = s.window.popups.empty() || (in.byte() & 1) ? in.byte() : s.window.popups[0].popup_id;
    e.inner = std::make_unique<InputEvent>(InputEvent::pointer(InputKind::PointerDown, 5, 5));
  }
  if (e.kind == InputKind::PopupsClosed) {
    for (const PopupEntry& p : s.window.popups) e.popups.push_back(p.popup_id);
  }
  return e;
}

// An empty id is fine; one that is set must name a live node, as must each open layer.
void check_window(const UiWindow& w) {
  const UiTree& t = w.tree;
  for (const std::optional<NodeId>& id : {t.focused, t.hovered, t.captured}) {
    if (id) check(node_live(t, *id));
  }
  for (const NodeId layer : t.layers) check(node_live(t, layer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  Sample s;
  test::NoText measure;
  s.window.text_measure = &measure;
  s.window.clock_ns = test::fake_clock;
  s.window.host = std::make_shared<test::FakeHost>();
  UiTree& tree = s.window.tree;
  node_at(tree, tree.root).rect = {0, 0, 400, 300};
  auto add = [&](NodeId parent, Rect r, bool text) {
    // The widget gets the addresses of in and s, and its id joins the pool at once.
    const NodeId id = add_widget_with_rect(tree, parent, r, Requester(&in, &s, text));
    s.nodes.push_back(id);
    return id;
  };
  s.nodes.push_back(tree.root);
  tree.menu_bar = add(tree.root, {0, 0, 400, 20}, false);
  s.select = add(tree.root, {10, 30, 100, 20}, false);
  add(tree.root, {120, 30, 100, 20}, true);
  const NodeId pane = add(tree.root, {0, 60, 200, 200}, false);
  // Larger than the 200 by 200 pane, which leaves something to scroll both ways.
  node_at(tree, pane).content_size = {400, 900};
  node_at(tree, pane).focus_scope = 1;
  for (int i = 0; i < 4; ++i) add(pane, {0, i * 60.0f, 180, 50}, i == 2);
  s.list = add(tree.root, {}, false);
  add(s.list, {0, 0, 80, 20}, false);
  // The list starts hidden and appears through the requests that widgets make.
  node_at(tree, s.list).shown = 0;
  node_at(tree, *tree.menu_bar).access_key = U'f';

  for (size_t step = 0; step < kMaxSteps && in.more(); ++step) {
    const uint8_t op = in.byte();
    if (op < 200) {
      // Bits 0 to 2 are ctrl, shift and alt, and bit 3 is the last argument of the dispatch. 13
      // means ctrl and alt with that argument true.
      const Modifiers m{.ctrl = (op & 1) != 0, .shift = (op >> 1 & 1) != 0, .alt = (op >> 2 & 1) != 0};
      DispatchOutcome out = dispatch_input(s.window, &measure, read_event(in, s), m, op >> 3 & 1);
      // The callbacks run once the dispatch has returned, not from inside it.
      run_emitted_callbacks(out.callbacks, s.window);
    } else if (op < 240) {
      // Moves the clock by 0 to 2.55 seconds in steps of 10 ms, then lets the window act on what
      // has come due.
      test::g_fake_now_ns += uint64_t(in.byte()) * 10'000'000;
      update_ui_window(s.window);
    } else if (op < 250) {
      // An even byte leaves the window with no host, and later steps go on in that state.
      detach_ui_window(s.window, (op & 1) ? std::make_shared<test::FakeHost>() : nullptr);
    } else {
      s.window.embedding_origin = (op & 1) ? std::optional(std::pair{5.0f, 5.0f}) : std::nullopt;
    }
    check_window(s.window);
  }
  return 0;
}
