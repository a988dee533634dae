/*
 * Checks how a window turns what was gathered during one step into effects on the tree, the
 * widgets and the host. The tests either fill an EventContext and have it applied, or set state on
 * the window and tree and call update_ui_window. Results are read from the tree, the widget log
 * and the calls recorded by a fake host. Several tests update twice, because finished work must
 * not be repeated when nothing has changed.
 */
#include "kit/core/ui_update.h"

#include <gtest/gtest.h>

#include "kit/core/tests/ui_input_scene.h"

namespace velk::kit {
namespace ui_update_test {

using test::Scene;
using Lines = std::vector<std::string>;

// The cut is at the first \n, and a \r directly before it goes too; a lone \r is ordinary text.
// With "\nx" the first line is empty, yet one Text event is still delivered.
TEST(UpdateStep, APasteDeliversTheFirstLineWithoutItsLineEnd) {
  const struct {
    const char* clipboard;
    const char* delivered;
  } rows[] = {{"first\r\nsecond", "first"}, {"first\nsecond", "first"}, {"a\rb", "a\rb"},
              {"whole", "whole"},           {"\nx", ""},                {"", ""}};
  for (const auto& row : rows) {
    Scene s;
    const NodeId field = s.add(s.tree().root, "field", {0, 0, 100, 20}, true);
    s.host->clipboard = row.clipboard;
    EventContext context;
    context.paste = field;
    apply_context_requests(s.window, context);
    const auto texts = s.events_of(WidgetEventKind::Text);
    ASSERT_EQ(texts.size(), 1u) << row.clipboard;
    EXPECT_EQ(texts[0].text, row.delivered);
    EXPECT_TRUE(context.redraw);
  }
  Scene s;  // no text on the clipboard: nothing
  const NodeId field = s.add(s.tree().root, "field", {0, 0, 100, 20}, true);
  EventContext context;
  context.paste = field;
  apply_context_requests(s.window, context);
  EXPECT_TRUE(s.events_of(WidgetEventKind::Text).empty());
}

// Requests hold node ids, and a node can be removed between recording and applying. The kinds
// queued here therefore have to look their node up again, and a closure without a widget to
// receive must not run.
TEST(UpdateStep, ARequestForANodeRemovedInTheSameStepIsSkipped) {
  Scene s;
  const NodeId gone = s.add(s.tree().root, "gone", {0, 0, 10, 10});
  const NodeId kept = s.add(s.tree().root, "kept", {0, 20, 10, 10});
  std::vector<std::string> ran;
  EventContext context;
  context.updates.push_back({gone, [&](Widget&) { ran.push_back("gone"); }});
  context.updates.push_back({kept, [&](Widget&) { ran.push_back("kept"); }});
  context.visibility.push_back({gone, false});
  context.visibility.push_back({kept, false});
  context.paint_offsets.push_back({gone, 3, 3});
  context.ticks = {gone, kept};
  context.layers.push_back({.kind = EventContext::LayerRequest::Kind::Open, .rect = {0, 0, 5, 5}, .node = gone});
  remove_ui_node(s.window, gone);
  apply_context_requests(s.window, context);
  EXPECT_EQ(ran, Lines{"kept"});
  EXPECT_EQ(node_at(s.tree(), kept).shown, 0);
  EXPECT_EQ(s.window.tick_list, std::vector<NodeId>{kept});
  EXPECT_TRUE(s.tree().layers.empty());
}

// A list is taken out of the context before it is worked through, so a closure may append to the
// very context being applied. In the second call only b's no-op is left queued.
TEST(UpdateStep, RequestsMadeWhileApplyingWaitForTheNextCall) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 10, 10});
  const NodeId b = s.add(s.tree().root, "b", {0, 20, 10, 10});
  EventContext context;
  context.updates.push_back({a, [&](Widget&) { context.visibility.push_back({b, false}); }});
  context.visibility.push_back({a, false});
  apply_context_requests(s.window, context);
  EXPECT_EQ(node_at(s.tree(), a).shown, 0);
  EXPECT_EQ(node_at(s.tree(), b).shown, 0);  // the visibility list is taken after the closures ran
  context.updates.push_back({a, [&](Widget&) { context.updates.push_back({b, [](Widget&) {}}); }});
  apply_context_requests(s.window, context);
  EXPECT_EQ(context.updates.size(), 1u);
}

// Listed ticks and due timed ticks form one sequence, and an entry equal to its predecessor is
// dropped. Row one gives a, a and runs a once; row two gives a, b, a, where the repeats are not
// neighbours, so a runs twice.
TEST(UpdateStep, AdjacentDuplicateTicksRunOnce) {
  struct Row {
    std::vector<int> listed;  // indexes into the nodes
    int timed;
    Lines ticks;
  };
  const Row rows[] = {
      {{0}, 0, {"a:tick"}},
      {{0, 1}, 0, {"a:tick", "b:tick", "a:tick"}},
      {{}, 1, {"b:tick"}},
  };
  for (const Row& row : rows) {
    Scene s;
    const NodeId nodes[] = {s.add(s.tree().root, "a", {0, 0, 10, 10}), s.add(s.tree().root, "b", {0, 20, 10, 10})};
    for (const int i : row.listed) s.window.tick_list.push_back(nodes[i]);
    const MonoInstant now = ui_now(s.window);
    s.window.timed_ticks.push_back({nodes[row.timed], now});
    s.window.timed_ticks.push_back({nodes[row.timed], MonoInstant{now.seconds + 60, 0}});  // not yet
    update_ui_window(s.window);
    EXPECT_EQ(s.log.calls, row.ticks);
    EXPECT_EQ(s.window.timed_ticks.size(), 1u);
    EXPECT_TRUE(s.window.tick_list.empty());  // every tick answered no
    // The due entry is used up; the host timer is set for the one still waiting, 60 seconds ahead.
    ASSERT_TRUE(s.host->timer.has_value());
    EXPECT_EQ(s.host->timer->seconds, now.seconds + 60);
  }
}

// Notices reflect the net change between the recorded focus and the one at delivery. Here focus
// goes from a to b and the request returns it to a, so neither node hears anything. An empty
// FocusRequest clears the focus.
TEST(UpdateStep, FocusMovedBackBeforeDeliveryDeliversNothing) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 10, 10}, true);
  const NodeId b = s.add(s.tree().root, "b", {0, 20, 10, 10}, true);
  change_focus(s.tree(), a);
  record_focus_change(s.tree(), change_focus(s.tree(), b));
  s.window.focus_request = EventContext::FocusRequest{a};
  update_ui_window(s.window);
  EXPECT_EQ(s.tree().focused, a);
  EXPECT_TRUE(s.seen().empty());

  change_focus(s.tree(), std::nullopt);  // a clear with nothing focused
  s.window.focus_request = EventContext::FocusRequest{};
  update_ui_window(s.window);
  EXPECT_TRUE(s.seen().empty());

  s.window.focus_request = EventContext::FocusRequest{b};
  update_ui_window(s.window);
  EXPECT_EQ(s.seen(), Lines{"b FocusGained"});
}

// A popup extends eight units past its layer on every side, so x and y drop by 8 and width and
// height rise by 16: {10, 20, 100, 40} becomes {2, 12, 116, 56}. The zero-sized layer goes through
// the same sum and ends at 42, 42.
TEST(UpdateStep, LayersGetPopupsGrownByEightAndAZeroSizedOneGets16By16) {
  Scene s;
  const NodeId small = s.add(s.tree().root, "small", {});
  const NodeId list = s.add(s.tree().root, "list", {});
  open_layer(s.tree(), small, Rect{50, 50, 0, 0}, std::nullopt);
  open_layer(s.tree(), list, Rect{10, 20, 100, 40}, std::nullopt);
  update_ui_window(s.window);
  EXPECT_EQ(s.host->popup_rects, (std::vector<Rect>{{42, 42, 16, 16}, {2, 12, 116, 56}}));
  ASSERT_EQ(s.window.popups.size(), 2u);
  update_ui_window(s.window);  // unchanged: not placed again
  EXPECT_EQ(s.host->popup_rects.size(), 2u);
  // Popups stand in the order the layers were opened, so index 1 is the list. Its id is read
  // before closing because the update drops the entry.
  const uint32_t list_popup = s.window.popups[1].popup_id;
  close_layer(s.tree(), list);
  update_ui_window(s.window);
  EXPECT_EQ(s.host->count("popup-close " + std::to_string(list_popup)), 1u);
  EXPECT_EQ(s.window.popups.size(), 1u);

  Scene refused;
  refused.host->refuse_popups = true;
  const NodeId layer = refused.add(refused.tree().root, "layer", {});
  open_layer(refused.tree(), layer, Rect{0, 0, 10, 10}, std::nullopt);
  update_ui_window(refused.window);
  EXPECT_TRUE(refused.window.popups.empty());  // drawn inside the window
}

struct Note {
  int value = 0;
};

// A message climbs from its target. A handler at the target ends the climb at once, so inner and
// outer never see Note 1; without one, the ancestors' widgets are offered the message and may
// consume it.
TEST(UpdateStep, AHandlerAtTheTargetHidesTheMessageFromTheAncestors) {
  Scene s;
  const NodeId outer = s.add(s.tree().root, "outer", {0, 0, 100, 100});
  const NodeId inner = s.add(outer, "inner", {0, 0, 50, 50});
  const NodeId leaf = s.add(inner, "leaf", {0, 0, 10, 10});
  std::vector<std::string> handled;
  on_message<Note>(s.window, leaf, [&](UiWindow&, NodeId, Note& n) { handled.push_back("leaf " + std::to_string(n.value)); });
  on_message<Note>(s.window, outer, [&](UiWindow&, NodeId, Note& n) { handled.push_back("outer " + std::to_string(n.value)); });

  EventContext context;
  context.messages.push_back({Payload::of(Note{1}), leaf});
  // Delivery only selects the handlers and returns them as callbacks; nothing happens until the
  // caller runs them, so handler code cannot change the window during the climb.
  auto callbacks = deliver_node_messages(s.window, context);
  EXPECT_TRUE(handled.empty());  // run afterwards
  run_emitted_callbacks(callbacks, s.window);
  EXPECT_EQ(handled, Lines{"leaf 1"});
  EXPECT_TRUE(s.log.calls.empty());  // no widget was offered it

  handled.clear();
  set_message_handler(s.window, leaf, type_id_of<Note>(), nullptr);
  s.window.message_handlers.clear();
  on_message<Note>(s.window, outer, [&](UiWindow&, NodeId, Note& n) { handled.push_back("outer " + std::to_string(n.value)); });
  // The context can be reused because the earlier delivery emptied its message list; otherwise
  // Note 1 would be delivered again.
  context.messages.push_back({Payload::of(Note{2}), leaf});
  callbacks = deliver_node_messages(s.window, context);
  run_emitted_callbacks(callbacks, s.window);
  EXPECT_EQ(s.log.calls, (Lines{"inner:message", "outer:message"}));  // nearest first, the target's own widget not asked
  EXPECT_EQ(handled, Lines{"outer 2"});

  handled.clear();
  s.log = {};
  s.widget(inner).takes_messages = true;  // consumed below the handler
  context.messages.push_back({Payload::of(Note{3}), leaf});
  callbacks = deliver_node_messages(s.window, context);
  run_emitted_callbacks(callbacks, s.window);
  EXPECT_EQ(s.log.calls, Lines{"inner:message"});
  EXPECT_TRUE(handled.empty());
}

// Detaching closes the popups at once and leaves the other releases to the next update. That
// update must reach the old host to release the capture and cancel the composition there, so the
// window keeps it in previous_host until then.
TEST(UpdateStep, AHostChangeReleasesCaptureHoverLayersCompositionAndMenuModeInOrder) {
  Scene s;
  const NodeId bar = s.add(s.tree().root, "bar", {0, 0, 400, 20});
  const NodeId field = s.add(s.tree().root, "field", {0, 40, 100, 20}, true);
  const NodeId list = s.add(s.tree().root, "list", {});
  s.widget(field).text_input = true;
  s.widget(bar).handles = true;
  s.tree().menu_bar = bar;
  s.send(InputEvent::pointer(InputKind::PointerMove, 10, 50));
  s.send(InputEvent::pointer(InputKind::PointerDown, 10, 50));
  ASSERT_EQ(s.tree().hovered, field);
  open_layer(s.tree(), list, Rect{200, 200, 50, 50}, std::nullopt);
  s.window.menu_mode = 1;
  s.window.ime_composing = 1;
  update_ui_window(s.window);
  ASSERT_EQ(s.window.popups.size(), 1u);
  const uint32_t popup = s.window.popups[0].popup_id;
  s.seen();

  auto old_host = s.host;
  auto new_host = std::make_shared<test::FakeHost>();
  // Counts from here on cover the host change alone; the local pointer keeps this host readable
  // after the window drops it.
  old_host->calls.clear();
  detach_ui_window(s.window, new_host);
  EXPECT_EQ(old_host->count("popup-close " + std::to_string(popup)), 1u);
  update_ui_window(s.window);
  Lines seen;
  for (const std::string& line : s.seen()) {
    // Moves and hover entries are not releases, so they are left out of the ordered comparison.
    if (!line.ends_with("PointerMove") && !line.ends_with("HoverEnter")) seen.push_back(line);
  }
  EXPECT_EQ(seen, (Lines{"field CaptureLost", "field HoverLeave", "list LayerClosed", "field CompositionCancelled",
                         "bar MenuMode"}));
  EXPECT_EQ(old_host->count("capture 0"), 1u);
  EXPECT_EQ(old_host->count("cancel-composition"), 1u);
  EXPECT_EQ(new_host->count("capture 0"), 0u);
  EXPECT_EQ(s.window.menu_mode, 0);
  EXPECT_FALSE(s.window.previous_host);
  update_ui_window(s.window);  // released once
  EXPECT_EQ(old_host->count("capture 0"), 1u);
}

// With an embedding origin set, the update asks for another frame by raising repaint_wanted and
// sets no host timer, even though a timed tick is due in five seconds. The embedder has to act on
// the flag.
TEST(UpdateStep, AnEmbeddedWindowRaisesRepaintWantedAndLeavesTheHostAlone) {
  Scene s;
  s.window.embedding_origin = std::pair{30.0f, 40.0f};
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 10, 10});
  s.window.tick_list.push_back(a);
  s.widget(a).ticks_again = true;
  s.window.timed_ticks.push_back({a, MonoInstant{ui_now(s.window).seconds + 5, 0}});
  update_ui_window(s.window);
  EXPECT_EQ(s.window.repaint_wanted, 1);
  EXPECT_EQ(s.window.tick_list, std::vector<NodeId>{a});
  EXPECT_EQ(s.host->count("invalidate"), 0u);
  EXPECT_EQ(s.host->count("timer") + s.host->count("timer off"), 0u);

  // In a top-level window the same wish to tick again invalidates the host and leaves the flag at
  // 0; without timed ticks the timer is turned off.
  Scene top;
  const NodeId b = top.add(top.tree().root, "b", {0, 0, 10, 10});
  top.window.tick_list.push_back(b);
  top.widget(b).ticks_again = true;
  update_ui_window(top.window);
  EXPECT_EQ(top.host->count("invalidate"), 1u);
  EXPECT_EQ(top.host->count("timer off"), 1u);
  EXPECT_EQ(top.window.repaint_wanted, 0);
}

// The wait before showing is longer than 400 ms and at most 600 ms: the first clock advance is too
// short, the second brings the total to 600 and the tooltip appears.
TEST(UpdateStep, AShownTooltipIsNotReshownWhenItsNodeMovesAndARefusedOneIsNotKept) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 100, 100});
  s.widget(a).tip = Tooltip{.text = "A"};
  s.send(InputEvent::pointer(InputKind::PointerMove, 10, 10));
  EXPECT_EQ(s.host->count("timer"), 1u);  // the wait is timed
  test::g_fake_now_ns += 400'000'000;
  update_ui_window(s.window);
  EXPECT_FALSE(s.window.shown_tooltip.has_value());
  test::g_fake_now_ns += 200'000'000;
  update_ui_window(s.window);
  ASSERT_TRUE(s.window.shown_tooltip.has_value());
  const size_t calls = s.host->calls.size();
  // After the shift by 5 the pointer at 10, 10 is still inside a, so the tooltip has no reason to
  // change.
  set_node_rect(s.tree(), a, Rect{5, 5, 100, 100});
  update_ui_window(s.window);
  for (size_t i = calls; i < s.host->calls.size(); ++i) EXPECT_FALSE(s.host->calls[i].starts_with("tooltip"));
  s.widget(a).tip = Tooltip{.text = "B"};
  update_ui_window(s.window);
  EXPECT_EQ(s.window.shown_tooltip->tooltip.text, "B");

  s.host->refuse_tooltips = true;
  s.widget(a).tip = Tooltip{.text = "C"};
  update_ui_window(s.window);
  EXPECT_FALSE(s.window.shown_tooltip.has_value());
}

// The state is compared with the one last sent, so the focus request leads to one send and the
// repeated update adds none.
TEST(UpdateStep, TheTextInputStateIsSentOnlyWhenItChanges) {
  Scene s;
  const NodeId field = s.add(s.tree().root, "field", {0, 0, 100, 20}, true);
  s.widget(field).text_input = true;
  update_ui_window(s.window);
  EXPECT_EQ(s.host->count("text-input-state none"), 0u);  // none, as last sent
  s.window.focus_request = EventContext::FocusRequest{field};
  update_ui_window(s.window);
  update_ui_window(s.window);
  EXPECT_EQ(s.host->count("text-input-state field"), 1u);
}

}  // namespace ui_update_test
}  // namespace velk::kit
