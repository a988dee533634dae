/*
 * Pins down how an event finds its node and what happens on the way. Probe widgets write each call
 * into a shared log, so delivery order, early stops and the disabled, layer and scale rules can be
 * compared as lists of strings. The hit tests build bare trees and ask which node lies under a
 * point. The rest covers which chords count as text, how requests naming removed nodes are
 * dropped, and the defaults of a widget that overrides nothing but paint.
 */
#include <gtest/gtest.h>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"

namespace velk::kit {
namespace ui_events_test {

using test::add_probe;
using test::CallLog;
using test::probe;
using test::Probe;
using test::push_layer;
using K = WidgetEventKind;
using Calls = std::vector<std::string>;

// root > panel > button, every node a probe.
struct Path {
  UiTree tree;
  // The probes keep the address of this member, so a Path must stay where it was built; a copy's
  // probes would go on writing to the old log.
  CallLog log;
  EventContext context;
  NodeId panel, button;
  Path() {
    node_at(tree, tree.root).widget = std::make_unique<Probe>("root", &log);
    node_at(tree, tree.root).rect = {0, 0, 400, 400};
    panel = add_probe(tree, tree.root, "panel", &log, {0, 0, 200, 200});
    button = add_probe(tree, panel, "button", &log, {10, 10, 50, 50});
  }
  // Empties the log first, so an expectation sees the calls of one delivery. The log is assigned
  // in place, which keeps the probes' pointers valid. The context is not reset and carries over
  // between sends. The result tells whether the event was handled or swallowed.
  bool send(const WidgetEvent& e, NodeId target) {
    log = {};
    return deliver_event(tree, target, e, context);
  }
};

TEST(UiDelivery, BubblesFromTheTargetUp) {
  Path p;
  EXPECT_FALSE(p.send(WidgetEvent::pointer_down(20, 20), p.button));
  EXPECT_EQ(p.log.calls, (Calls{"button:event", "panel:event", "root:event"}));
  // While the event bubbles, the target stays the node it was sent to, not the node being asked.
  for (const NodeId t : p.log.targets) EXPECT_EQ(t, p.button);

  // A handler ends the bubbling: the panel is still logged, the root is no longer asked, and the
  // result turns true.
  probe(p.tree, p.panel).handles = true;
  EXPECT_TRUE(p.send(WidgetEvent::pointer_down(20, 20), p.button));
  EXPECT_EQ(p.log.calls, (Calls{"button:event", "panel:event"}));
}

TEST(UiDelivery, CapturePhaseRunsTopDownOnFlaggedAncestors) {
  Path p;
  node_at(p.tree, p.tree.root).capture_phase = 1;
  node_at(p.tree, p.panel).capture_phase = 1;
  node_at(p.tree, p.button).capture_phase = 1;  // the target itself is not asked
  EXPECT_FALSE(p.send(WidgetEvent::key({0x41}), p.button));
  EXPECT_EQ(p.log.calls, (Calls{"root:capture", "panel:capture", "button:event", "panel:event", "root:event"}));

  // An ancestor that captures ends the delivery before the target is reached, so neither the panel
  // nor the button is called.
  probe(p.tree, p.tree.root).captures = true;
  EXPECT_TRUE(p.send(WidgetEvent::key({0x41}), p.button));
  EXPECT_EQ(p.log.calls, Calls{"root:capture"});
}

// These kinds concern one node, so the panel and the root must not hear of them even though the
// button leaves them unhandled.
TEST(UiDelivery, TargetOnlyKindsReachTheTargetAlone) {
  Path p;
  for (const K kind : {K::HoverEnter, K::FocusGained, K::CaptureLost, K::MenuReplyEmpty}) {
    EXPECT_FALSE(p.send(WidgetEvent::simple(kind), p.button));
    EXPECT_EQ(p.log.calls, Calls{"button:event"});
  }
}

TEST(UiDelivery, APressUnderADisabledPanelIsSwallowed) {
  Path p;
  // Disabling the panel is enough to block the button, whose own flag is untouched. The result is
  // true although no widget was called, so the press counts as consumed and does not fall through
  // to the root.
  set_node_enabled(p.tree, p.panel, false);
  for (const K kind : {K::PointerDown, K::PointerMove, K::PointerUp, K::Click}) {
    EXPECT_TRUE(p.send(WidgetEvent::pointer(kind, 20, 20), p.button));
    EXPECT_TRUE(p.log.calls.empty());
  }
}

TEST(UiDelivery, KeysAndWheelReachOnlyEnabledAncestors) {
  Path p;
  // Unlike pointer presses, these events skip the disabled part of the path: the button and the
  // panel are passed over, and the enabled root is asked.
  set_node_enabled(p.tree, p.panel, false);
  const WidgetEvent events[] = {WidgetEvent::key({0x41}), WidgetEvent::wheel(20, 20, 0, -32),
                                WidgetEvent::with_text(K::Text, "a"), WidgetEvent::simple(K::AccessKey),
                                WidgetEvent::simple(K::ContextMenu)};
  for (const WidgetEvent& e : events) {
    EXPECT_FALSE(p.send(e, p.button));
    EXPECT_EQ(p.log.calls, Calls{"root:event"});
  }
  set_node_enabled(p.tree, p.tree.root, false);  // nothing enabled is left
  // With no one left to ask the answer is false, not the true that a swallowed press gives.
  EXPECT_FALSE(p.send(WidgetEvent::key({0x41}), p.button));
  EXPECT_TRUE(p.log.calls.empty());
}

TEST(UiDelivery, NoticesReachDisabledNodes) {
  Path p;
  set_node_enabled(p.tree, p.panel, false);
  // Notices that something ended must arrive even at a disabled node, or its widget would keep
  // state for a focus, capture or menu mode it no longer has.
  for (const WidgetEvent& e : {WidgetEvent::simple(K::FocusLost), WidgetEvent::simple(K::LayerClosed),
                               WidgetEvent::simple(K::CaptureLost), WidgetEvent::menu_mode(false)}) {
    EXPECT_FALSE(p.send(e, p.button));
    EXPECT_EQ(p.log.calls, Calls{"button:event"});
  }
  // The opposite notices, that something begins, are withheld from a disabled node and reported as
  // handled.
  for (const WidgetEvent& e : {WidgetEvent::simple(K::FocusGained), WidgetEvent::simple(K::HoverEnter),
                               WidgetEvent::menu_mode(true)}) {
    EXPECT_TRUE(p.send(e, p.button));  // swallowed
    EXPECT_TRUE(p.log.calls.empty());
  }
}

TEST(UiDelivery, KeysPassALayerRootPointerEventsStopThere) {
  Path p;
  // The panel becomes a layer root while it remains the root's child, so the two kinds of routing
  // can be told apart on one path. Keys go on through the parent link; pointer and wheel events
  // end with the panel.
  push_layer(p.tree, p.panel);
  EXPECT_FALSE(p.send(WidgetEvent::key({0x41}), p.button));
  EXPECT_EQ(p.log.calls, (Calls{"button:event", "panel:event", "root:event"}));
  EXPECT_FALSE(p.send(WidgetEvent::pointer_down(20, 20), p.button));
  EXPECT_EQ(p.log.calls, (Calls{"button:event", "panel:event"}));
  EXPECT_FALSE(p.send(WidgetEvent::wheel(20, 20, 0, 1), p.button));
  EXPECT_EQ(p.log.calls, (Calls{"button:event", "panel:event"}));
}

TEST(UiDelivery, ADeadTargetGetsNothing) {
  Path p;
  // The id is copied before the removal, so the send uses an id whose node no longer exists. That
  // must come back as unhandled, without a call on the former ancestors.
  const NodeId gone = p.button;
  remove_node(p.tree, gone);
  EXPECT_FALSE(p.send(WidgetEvent::key({0x41}), gone));
  EXPECT_TRUE(p.log.calls.empty());
}

TEST(UiDelivery, AScaledNodeSeesPointerPositionsUnscaled) {
  Path p;
  const NodeId zoomed = add_probe(p.tree, p.tree.root, "zoomed", &p.log, {10, 10, 100, 100});
  node_at(p.tree, zoomed).scale = 2.0f;
  const NodeId inner = add_probe(p.tree, zoomed, "inner", &p.log, {0, 0, 50, 50});
  // The scale works about the node's own corner at 10: 10 + (30 - 10) / 2 = 20. The scaled node
  // and everything under it get 20, while the root gets the 30 that was sent.
  EXPECT_FALSE(p.send(WidgetEvent::pointer_down(30, 30), inner));
  ASSERT_EQ(p.log.events.size(), 3u);
  EXPECT_EQ(p.log.events[0].x, 20);  // inner, under the scaled node
  EXPECT_EQ(p.log.events[0].y, 20);
  EXPECT_EQ(p.log.events[1].x, 20);  // the scaled node itself
  EXPECT_EQ(p.log.events[2].x, 30);  // the root is not scaled
  // A key has no position to convert. The same sum would turn its 0 into 10 + (0 - 10) / 2 = 5, so
  // the 0 shows that it was left alone.
  const WidgetEvent key = event_for_node(WidgetEvent::key({0x41}), p.tree, inner);
  EXPECT_EQ(key.x, 0);
}

TEST(UiDelivery, NodeContextListsShownChildrenInLayerCoordinates) {
  Path p;
  const NodeId hidden = add_probe(p.tree, p.panel, "hidden", nullptr, {0, 0, 5, 5});
  // Has to be missing from the child list below, which leaves the button as the single entry.
  node_at(p.tree, hidden).shown = 0;
  node_at(p.tree, p.panel).rect = {5, 6, 200, 200};
  node_at(p.tree, p.panel).content_size = {200, 500};
  node_at(p.tree, p.panel).scroll_y = 4;
  node_at(p.tree, p.panel).paint_offset_x = 100;  // moves the panel's own rectangle only
  const NodeContext c = make_node_context(p.tree, p.panel, p.button, p.context);
  ASSERT_EQ(c.children.size(), 1u);
  EXPECT_EQ(c.children[0].node, p.button);
  // The panel's corner plus the button's, less the scroll: x = 5 + 10 and y = 6 + 10 - 4. The
  // paint offset of 100 is not part of it.
  EXPECT_EQ(c.children[0].rect, (Rect{15, 12, 50, 50}));
  // Here the paint offset does count: 5 + 100 = 105.
  EXPECT_EQ(c.rect, (Rect{105, 6, 200, 200}));
  // Content height less visible height: 500 - 200. Across, content and view are both 200 wide, so
  // there is nothing to scroll.
  EXPECT_EQ(c.scroll_range_y, 300);
  EXPECT_EQ(c.scroll_range_x, 0);
  EXPECT_EQ(c.target, p.button);
}

TEST(UiHitTest, RaisedAndLayerNodesFirstEdgesMiss) {
  UiTree tree;
  node_at(tree, tree.root).rect = {0, 0, 400, 400};
  const NodeId raised = add_empty_child(tree, tree.root);
  node_at(tree, raised).rect = {0, 0, 100, 100};
  node_at(tree, raised).raised = 1;
  const NodeId later = add_empty_child(tree, tree.root);
  node_at(tree, later).rect = {50, 50, 100, 100};
  // Both siblings cover (75, 75). The raised one wins although it was added first; without the
  // flag the order of adding decides.
  EXPECT_EQ(hit_test_nodes(tree, 75, 75), raised);
  node_at(tree, raised).raised = 0;
  EXPECT_EQ(hit_test_nodes(tree, 75, 75), later);  // the later sibling is on top

  struct Case {
    float x, y;
    std::optional<NodeId> hit;
  };
  // A rectangle includes its left and top edges and excludes its right and bottom ones. The later
  // node spans 50 to 150, so 50 hits and 150 falls to the root. At 400 the root is missed too, and
  // there is no node at all.
  const Case edges[] = {{50, 50, later}, {149.9f, 149.9f, later}, {150, 120, tree.root}, {120, 150, tree.root},
                        {400, 10, std::nullopt}, {10, 400, std::nullopt}};
  for (const Case& c : edges) EXPECT_EQ(hit_test_nodes(tree, c.x, c.y), c.hit) << c.x << "," << c.y;

  const NodeId layer = add_empty_child(tree, later);
  node_at(tree, layer).rect = {300, 300, 50, 50};  // absolute: a layer root
  push_layer(tree, layer);
  // The point lies outside the parent, which ends at 150. The layer is found because it is tested
  // on its own and not through its parent's rectangle.
  EXPECT_EQ(hit_test_nodes(tree, 310, 310), layer);
  node_at(tree, layer).rect = {60, 60, 50, 50};
  // Now the layer overlaps the ordinary nodes and still comes first.
  EXPECT_EQ(hit_test_nodes(tree, 75, 75), layer);
}

TEST(UiHitTest, TransparentHiddenAndPassThroughNodes) {
  UiTree tree;
  node_at(tree, tree.root).rect = {0, 0, 400, 400};
  const NodeId box = add_empty_child(tree, tree.root);
  node_at(tree, box).rect = {0, 0, 100, 100};
  const NodeId child = add_empty_child(tree, box);
  node_at(tree, child).rect = {0, 0, 10, 10};
  EXPECT_EQ(hit_test_nodes(tree, 5, 5), child);
  EXPECT_EQ(hit_test_nodes(tree, 50, 50), box);

  node_at(tree, box).hit_self = 0;  // only its children can be hit
  EXPECT_EQ(hit_test_nodes(tree, 50, 50), tree.root);
  EXPECT_EQ(hit_test_nodes(tree, 5, 5), child);

  // Reaches further than hit_self = 0: the child drops out as well, so the point goes to the root.
  // Concealing the box below has the same effect.
  make_pointer_transparent(tree, box);
  EXPECT_EQ(hit_test_nodes(tree, 5, 5), tree.root);
  node_at(tree, box).pointer_transparent = 0;
  node_at(tree, box).concealed = 1;
  EXPECT_EQ(hit_test_nodes(tree, 5, 5), tree.root);
  node_at(tree, box).concealed = 0;
  node_at(tree, child).enabled = 0;  // disabled nodes are still hit
  EXPECT_EQ(hit_test_nodes(tree, 5, 5), child);
}

TEST(UiHitTest, ScaledAndScrolledSubtrees) {
  UiTree tree;
  node_at(tree, tree.root).rect = {0, 0, 400, 400};
  const NodeId zoomed = add_empty_child(tree, tree.root);
  node_at(tree, zoomed).rect = {10, 10, 100, 100};
  node_at(tree, zoomed).scale = 2.0f;
  const NodeId inner = add_empty_child(tree, zoomed);
  node_at(tree, inner).rect = {5, 5, 10, 10};  // shown at (20, 20) to (40, 40)
  EXPECT_EQ(hit_test_nodes(tree, 30, 30), inner);
  // The inner node starts at 10 + 5 * 2 = 20, so 18 is still the zoomed node. Unscaled it would
  // start at 15 and be hit.
  EXPECT_EQ(hit_test_nodes(tree, 18, 18), zoomed);

  const NodeId list = add_empty_child(tree, tree.root);
  node_at(tree, list).rect = {200, 0, 100, 100};
  node_at(tree, list).scroll_y = 50;
  const NodeId row = add_empty_child(tree, list);
  node_at(tree, row).rect = {0, 60, 100, 10};
  // Scrolling by 50 shows the row at 60 - 50 = 10 up to 20, so 15 hits it. At 65, where it would
  // lie unscrolled, just the list is left.
  EXPECT_EQ(hit_test_nodes(tree, 250, 15), row);
  EXPECT_EQ(hit_test_nodes(tree, 250, 65), list);
}

TEST(UiKeys, TextKeys) {
  struct Case {
    KeyChord chord;
    bool text;
  };
  // After the key code come the Ctrl, Shift, Alt and Cmd flags. Shift leaves a chord able to type
  // text; any of the other three rules it out. Codes on both sides of a limit, such as 0xC0 and
  // 0xC1, hold the accepted ranges in place.
  const Case cases[] = {
      {{0x41, 0, 1, 0, 0}, true},   // Shift+A
      {{0x41, 1, 0, 0, 0}, false},  // Ctrl+A
      {{0x41, 0, 0, 1, 0}, false},  // Alt+A
      {{0x41, 0, 0, 0, 1}, false},  // Cmd+A
      {{0x70}, false},              // F1
      {{0x65}, true},               // Num 5
      {{0x20}, true},
      {{0x39}, true},
      {{0xBA}, true},
      {{0xC0}, true},
      {{0xC1}, false},
      {{0xDB}, true},
      {{0xDF}, true},
      {{0xE2}, true},
      {{0x0D}, false},  // Enter
      {{0x25}, false},  // Left
  };
  for (const Case& c : cases) EXPECT_EQ(is_text_key(c.chord), c.text) << c.chord.key;
}

TEST(UiEvents, RequestsForDeadNodesAreDropped) {
  UiTree tree;
  const NodeId live = add_empty_child(tree, tree.root);
  const NodeId dead = add_empty_child(tree, tree.root);
  remove_node(tree, dead);
  auto counter = std::make_shared<int>(0);
  EventContext c;
  // The first request opens a live node for a dead owner and must survive without that owner. The
  // second names a dead node itself and must go.
  c.layers = {{EventContext::LayerRequest::Kind::Open, {}, live, dead}, {EventContext::LayerRequest::Kind::Close, {}, dead, {}}};
  c.dirty = {dead, live, dead};
  c.updates.push_back({dead, [counter](Widget&) { ++*counter; }});
  c.updates.push_back({live, [](Widget&) {}});
  c.messages.push_back({Payload::of(std::string("gone")), dead});
  c.menu = MenuRequest{.node = dead};
  c.paste = dead;
  c.focus = EventContext::FocusRequest{dead};
  const std::weak_ptr<int> watch = counter;
  // From here the closure in the dead node's update holds the last reference, so the weak pointer
  // shows when that closure is destroyed.
  counter.reset();
  ASSERT_FALSE(watch.expired());  // the closure holds it

  drop_dead_requests(c, tree);
  ASSERT_EQ(c.layers.size(), 1u);
  EXPECT_EQ(c.layers[0].owner, std::nullopt);  // a gone owner is passed as none
  EXPECT_EQ(c.dirty, std::vector<NodeId>{live});
  EXPECT_EQ(c.updates.size(), 1u);
  EXPECT_TRUE(watch.expired());  // what the dead request owned is released
  EXPECT_TRUE(c.messages.empty());
  EXPECT_FALSE(c.menu || c.paste || c.focus);

  EventContext clear_focus;
  // An empty request differs from no request at all: it asks for focus to be taken away, and must
  // not be mistaken for one that names a dead node.
  clear_focus.focus = EventContext::FocusRequest{};
  drop_dead_requests(clear_focus, tree);
  EXPECT_TRUE(clear_focus.focus);  // a request to clear the focus names no node
}

TEST(UiEvents, AWidgetWithOnlyPaintTakesEveryDefault) {
  struct PaintOnly final : WidgetOf<PaintOnly> {
    void paint(DrawContext&, const Rect&, const PaintState&) override {}
  };
  // Returns fixed answers, so the measure call below has something to run against without real
  // fonts.
  struct Stub final : TextMeasure {
    float text_width(std::string_view, FontSpec) override { return 0; }
    uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
    LineMetrics line_metrics(FontSpec) override { return {}; }
    std::string fit_lines(std::string_view t, FontSpec, float, uint64_t) override { return std::string(t); }
    float baseline_nudge() override { return 0; }
  };
  UiTree tree;
  const NodeId id = add_widget_with_rect(tree, tree.root, Rect{0, 0, 10, 10}, PaintOnly{});
  Widget& w = *node_at(tree, id).widget;
  EventContext context;
  NodeContext nc = make_node_context(tree, id, id, context);
  Payload message = Payload::of(1);
  Stub measure;
  EXPECT_NE(w.type_id(), type_id_of<EmptyWidget>());
  EXPECT_EQ(w.type_id(), type_id_of<PaintOnly>());
  EXPECT_FALSE(w.interactive());
  // The node carries its own copy of the flag, which must agree with the widget's answer.
  EXPECT_EQ(node_at(tree, id).interactive, 0);
  EXPECT_EQ(w.measure(false, 0, measure), (Size{0, 0}));
  EXPECT_EQ(w.cursor(), CursorKind::None);
  EXPECT_FALSE(w.tooltip());
  EXPECT_EQ(w.window_hit_area(), WindowHitArea::NoOpinion);
  EXPECT_EQ(w.edit_action(EditAction::Paste), 2);
  // The default handlers answer false, so such a widget lets events bubble on to its ancestors.
  EXPECT_FALSE(w.event(WidgetEvent::pointer_down(1, 1), nc));
  EXPECT_FALSE(w.capture_event(WidgetEvent::key({0x41}), nc));
  EXPECT_FALSE(w.message(message, nc));
  EXPECT_FALSE(w.tick(MonoInstant{}, nc));
  EXPECT_FALSE(w.accepts_text_input());
  EXPECT_FALSE(w.text_input_state());
}

TEST(UiEvents, PayloadsKnowTheirType) {
  Payload p = Payload::of(42);
  EXPECT_EQ(p.type(), type_id_of<int>());
  ASSERT_TRUE(p.get<int>());
  EXPECT_EQ(*p.get<int>(), 42);
  // Asking for another type gives null; the stored int is not converted.
  EXPECT_EQ(p.get<float>(), nullptr);
}

}  // namespace ui_events_test
}  // namespace velk::kit
