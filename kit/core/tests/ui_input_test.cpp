/*
 * Dispatches events to a fresh Scene and checks which widgets hear of them, how focus, capture,
 * layers and scroll offsets change, and what the recording host is asked to do. A test builds
 * nodes, sends events through the window and compares the log with the lines it expects. Reading
 * the log with `seen` also empties it, so `events_of` has to come first, and a bare `seen` throws
 * away what the setup logged. `handled` is checked apart from the log, since an event can count as
 * handled although no widget received it.
 */
#include "kit/core/ui_input.h"

#include <gtest/gtest.h>

#include "kit/core/tests/ui_input_scene.h"

namespace velk::kit {
namespace ui_input_test {

using test::Scene;
using Lines = std::vector<std::string>;
using K = InputKind;

// The defaults give a single press of button 0, the one button whose press captures and focuses in
// these tests.
InputEvent down(float x, float y, uint8_t button = 0, uint32_t clicks = 1) {
  return InputEvent::pointer(K::PointerDown, x, y, button, clicks);
}
InputEvent up(float x, float y, uint8_t button = 0) { return InputEvent::pointer(K::PointerUp, x, y, button); }

// The press captures the button, so the release reaches it wherever the pointer is by then. The
// place of the release decides only whether a Click follows.
TEST(Dispatch, APressCapturesAndOnlyAReleaseOverThePressedNodeClicks) {
  struct Row {
    const char* name;
    float x, y;
    Lines button_gets;
  };
  // The button covers x 10 to 110 and y 10 to 50. The icon's offset is relative to the button, so
  // it starts at (15, 15) in the window and (20, 20) hits it: a release over a child still clicks.
  // (220, 20) lies in `other`, and (390, 290) is inside the root but over none of the added nodes.
  const Row rows[] = {
      {"over the node", 100, 20, {"button PointerUp", "button Click"}},
      {"over a descendant", 20, 20, {"button PointerUp", "button Click"}},
      {"over another node", 220, 20, {"button PointerUp"}},
      {"over nothing", 390, 290, {"button PointerUp"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene s;
    const NodeId button = s.add(s.tree().root, "button", {10, 10, 100, 40}, true);
    s.add(button, "icon", {5, 5, 20, 20});
    s.add(s.tree().root, "other", {200, 10, 50, 50});
    s.widget(button).handles = true;
    s.send(down(100, 20));
    EXPECT_EQ(s.tree().captured, button);
    EXPECT_EQ(s.tree().focused, button);
    EXPECT_EQ(s.host->count("capture 1"), 1u);
    s.seen();
    s.send(up(row.x, row.y));
    Lines got;
    // Hover lines and lines of the other nodes may appear as well, depending on the release point,
    // so just the button's pointer and click lines are compared.
    for (const std::string& line : s.seen()) {
      if (line.starts_with("button Pointer") || line.starts_with("button Click")) got.push_back(line);
    }
    EXPECT_EQ(got, row.button_gets);
    EXPECT_FALSE(s.tree().captured.has_value());
    // The host capture is given back exactly once, also when the release lands elsewhere.
    EXPECT_EQ(s.host->count("capture 0"), 1u);
  }
}

// Both presses are sent with a click count of 2. It survives for button 0, while buttons 1 to 4
// deliver it as 1.
TEST(Dispatch, ADoubleClickCarriesTwoClicksOtherButtonsOneAndNoCaptureOrFocus) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 100, 100}, true);
  const NodeId b = s.add(s.tree().root, "b", {200, 0, 100, 100}, true);
  s.send(down(10, 10, 0, 2));
  ASSERT_EQ(s.events_of(WidgetEventKind::PointerDown).size(), 1u);
  EXPECT_EQ(s.events_of(WidgetEventKind::PointerDown)[0].clicks, 2u);
  s.send(up(10, 10));
  // Without this the press on `a` would still be in the log and the size check in the loop would
  // find two presses.
  s.seen();
  for (const uint8_t button : {1, 2, 3, 4}) {
    SCOPED_TRACE(int(button));
    const DispatchOutcome out = s.send(down(210, 10, button, 2));
    EXPECT_TRUE(out.handled);  // a node was hit
    const auto downs = s.events_of(WidgetEventKind::PointerDown);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].clicks, 1u);
    EXPECT_EQ(downs[0].button, button);
    // The focus is still where the first press put it, although this press hit `b`, which is just
    // as interactive.
    EXPECT_EQ(s.tree().focused, a);
    EXPECT_FALSE(s.tree().captured.has_value());
    s.seen();
  }
  // The root is 400 x 300, so (500, 500) hits no node at all and the event stays unhandled.
  EXPECT_FALSE(s.send(down(500, 500, 1)).handled);  // outside the root
  (void)b;
}

// With Shift the 32 sent as the vertical step arrives as the horizontal one, in the scroll offset
// as well as in the event the widget sees. The pane can scroll 1000 - 200 = 800 either way, so
// nothing is clamped.
TEST(Dispatch, ShiftTurnsAVerticalWheelHorizontal) {
  for (const bool shift : {false, true}) {
    Scene s;
    const NodeId pane = s.add(s.tree().root, "pane", {0, 0, 200, 200});
    node_at(s.tree(), pane).content_size = {1000, 1000};
    EXPECT_TRUE(s.send(InputEvent::wheel(50, 50, 0, 32), Modifiers{.shift = shift}).handled);
    EXPECT_EQ(node_at(s.tree(), pane).scroll_x, shift ? 32 : 0);
    EXPECT_EQ(node_at(s.tree(), pane).scroll_y, shift ? 0 : 32);
    EXPECT_EQ(s.events_of(WidgetEventKind::Wheel).at(0).dx, shift ? 32 : 0);
  }
}

TEST(Dispatch, AnUnconsumedWheelScrollsTheNearestAncestorThatCanAndALayerStopsIt) {
  Scene s;
  const NodeId outer = s.add(s.tree().root, "outer", {0, 0, 300, 300});
  node_at(s.tree(), outer).content_size = {300, 900};
  const NodeId inner = s.add(outer, "inner", {0, 0, 200, 200});
  node_at(s.tree(), inner).content_size = {200, 400};
  // The largest offset is the content height minus the node's height, 400 - 200 = 200. With no way
  // further down, the next wheel step passes to `outer`.
  set_scroll_offset(s.tree(), inner, 0, 200);  // already at its end
  s.send(InputEvent::wheel(50, 50, 0, 40));
  EXPECT_EQ(node_at(s.tree(), inner).scroll_y, 200);
  EXPECT_EQ(node_at(s.tree(), outer).scroll_y, 40);
  s.send(InputEvent::wheel(50, 50, 0, -10));  // upwards the inner one can move
  EXPECT_EQ(node_at(s.tree(), inner).scroll_y, 190);
  EXPECT_EQ(node_at(s.tree(), outer).scroll_y, 40);

  s.widget(inner).handles = true;  // a consumed wheel scrolls nothing
  s.send(InputEvent::wheel(50, 50, 0, -10));
  EXPECT_EQ(node_at(s.tree(), inner).scroll_y, 190);
  s.widget(inner).handles = false;

  // The layer is a child of `outer`, which could still scroll down. If the search for a scrollable
  // ancestor went past the layer, the offset would become 80 instead of staying 40.
  const NodeId layer = s.add(outer, "layer", {});
  s.add(layer, "row", {0, 0, 100, 30});
  open_layer(s.tree(), layer, Rect{20, 250, 100, 30}, std::nullopt);
  s.send(InputEvent::wheel(30, 260, 0, 40));
  EXPECT_EQ(node_at(s.tree(), outer).scroll_y, 40);
  EXPECT_EQ(s.tree().layers.size(), 1u);  // a wheel inside the layer keeps it
}

// The press at (50, 20) is on the select and above the list, which starts at y 44, so it counts as
// outside the layer. Closing the list uses it up: the select gets no PointerDown and neither tree
// nor host captures.
TEST(Dispatch, APressOnADropDownsOwnerOnlyClosesIt) {
  Scene s;
  const NodeId select = s.add(s.tree().root, "select", {10, 10, 100, 30}, true);
  const NodeId list = s.add(s.tree().root, "list", {});
  open_layer(s.tree(), list, Rect{10, 44, 100, 100}, select);
  s.seen();
  s.send(down(50, 20));
  EXPECT_TRUE(s.tree().layers.empty());
  const Lines seen = s.seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "list LayerClosed"), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), "select PointerDown"), seen.end());
  EXPECT_FALSE(s.tree().captured.has_value());
  EXPECT_EQ(s.host->count("capture 1"), 0u);
}

TEST(Dispatch, APressDismissesTheTooltipUntilTheHoverMovesOn) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 100, 100}, true);
  const NodeId b = s.add(s.tree().root, "b", {200, 0, 100, 100}, true);
  s.widget(a).tip = Tooltip{.text = "A"};
  s.widget(b).tip = Tooltip{.text = "B"};
  // Moves the fake clock on by 600 ms and runs one update step. The tooltip appears in that step,
  // not while the move is dispatched, so both are needed.
  auto wait = [&] {
    test::g_fake_now_ns += 600'000'000;
    update_ui_window(s.window);
  };
  s.send(InputEvent::pointer(K::PointerMove, 10, 10));
  wait();
  ASSERT_TRUE(s.window.shown_tooltip.has_value());
  // The id is kept before the press, because the host's log names the hidden tooltip by it.
  const uint32_t shown = s.window.shown_tooltip->id;
  s.send(down(10, 10));
  EXPECT_EQ(s.host->count("tooltip-hide " + std::to_string(shown)), 1u);
  s.send(up(10, 10));
  // This move stays inside `a`, so the same wait must not bring the tooltip back. Entering `b`
  // allows one again.
  s.send(InputEvent::pointer(K::PointerMove, 20, 20));
  wait();
  EXPECT_FALSE(s.window.shown_tooltip.has_value());
  s.send(InputEvent::pointer(K::PointerMove, 210, 10));
  wait();
  ASSERT_TRUE(s.window.shown_tooltip.has_value());
  EXPECT_EQ(s.window.shown_tooltip->node, b);
}

TEST(Dispatch, AResizeToTheSameSizeClosesNothing) {
  Scene s;
  const NodeId list = s.add(s.tree().root, "list", {});
  open_layer(s.tree(), list, Rect{10, 10, 50, 50}, std::nullopt);
  s.send(InputEvent{.kind = K::Resize, .width = 400, .height = 300});
  EXPECT_EQ(s.tree().layers.size(), 1u);
  s.send(InputEvent{.kind = K::Resize, .width = 500, .height = 300});
  EXPECT_TRUE(s.tree().layers.empty());
  EXPECT_EQ(node_at(s.tree(), s.tree().root).rect, (Rect{0, 0, 500, 300}));
  // The size in the event is divided by the zoom: 1000 x 600 at zoom 2 gives the same 500 x 300
  // root as before.
  s.window.content_zoom = 2;
  s.send(InputEvent{.kind = K::Resize, .width = 1000, .height = 600});
  EXPECT_EQ(node_at(s.tree(), s.tree().root).rect, (Rect{0, 0, 500, 300}));
}

TEST(Dispatch, LosingTheWindowFocusEndsAltMenuModeTheDropDownAndTheCapture) {
  Scene s;
  const NodeId bar = s.add(s.tree().root, "bar", {0, 0, 400, 20});
  const NodeId button = s.add(s.tree().root, "button", {0, 40, 100, 40}, true);
  const NodeId list = s.add(s.tree().root, "list", {});
  s.tree().menu_bar = bar;
  s.widget(bar).handles = true;
  s.tap(18);  // Alt alone: menu mode
  ASSERT_EQ(s.window.menu_mode, 1);
  s.send(down(10, 50));  // a press ends menu mode: turn it on again
  EXPECT_EQ(s.window.menu_mode, 0);
  s.send(up(10, 50));
  s.tap(18);
  // Alt goes down again without a release, so menu mode from the tap is still on while the access
  // keys are shown.
  s.key(18);  // Alt held
  ASSERT_EQ(s.window.menu_mode, 1);
  ASSERT_EQ(s.window.access_keys_shown, 1);
  open_layer(s.tree(), list, Rect{0, 100, 100, 100}, std::nullopt);
  // The capture is set by hand, because a real press here would end menu mode and close the list
  // before the focus is lost.
  s.tree().captured = button;
  s.seen();
  // The event reports unhandled in spite of all it resets.
  EXPECT_FALSE(s.send(InputEvent::of(K::WindowFocusLost)).handled);
  EXPECT_EQ(s.window.menu_mode, 0);
  EXPECT_EQ(s.window.access_keys_shown, 0);
  EXPECT_EQ(s.window.menu_key_armed, 0);
  EXPECT_TRUE(s.tree().layers.empty());
  EXPECT_FALSE(s.tree().captured.has_value());
  const Lines seen = s.seen();
  // The lines are looked up one by one, so their order is left open and other lines may stand
  // between them.
  for (const char* line : {"button CaptureLost", "bar MenuMode", "list LayerClosed"}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end()) << line;
  }
}

TEST(Dispatch, AResultOnlyCompositionCommitsThenSendsAnEmptyComposition) {
  Scene s;
  const NodeId field = s.add(s.tree().root, "field", {0, 0, 100, 30}, true);
  s.widget(field).text_input = true;
  s.send(down(10, 10));
  s.send(up(10, 10));
  s.seen();
  struct Row {
    std::optional<std::string> result, composition;
    Lines expected;
    uint8_t composing;
  };
  // The rows share one window and run in order: the third sets `ime_composing` to 1 and the fourth
  // has to bring it back to 0. A missing composition and an empty one give the same result.
  const Row rows[] = {
      {"한", std::nullopt, {"field Commit", "field Composition"}, 0},
      {std::nullopt, std::nullopt, {"field Composition"}, 0},
      {std::nullopt, "ㅎ", {"field Composition"}, 1},
      {"가", "", {"field Commit", "field Composition"}, 0},
  };
  for (const Row& row : rows) {
    InputEvent e = InputEvent::of(K::ImeComposition);
    e.result = row.result;
    e.composition = row.composition;
    EXPECT_TRUE(s.send(std::move(e)).handled);
    EXPECT_EQ(s.window.ime_composing, row.composing);
    // This must run before `seen` below, which clears the events together with the calls.
    const auto compositions = s.events_of(WidgetEventKind::Composition);
    ASSERT_EQ(compositions.size(), 1u);
    EXPECT_EQ(compositions[0].text, row.composition.value_or(""));
    EXPECT_EQ(s.seen(), row.expected);
  }
  // With nothing focused there is no widget to compose in, so the event is not handled.
  change_focus(s.tree(), std::nullopt);
  EXPECT_FALSE(s.send(InputEvent::of(K::ImeComposition)).handled);
}

TEST(Dispatch, OnlyReplyZeroReachesItsNodeWhateverTheSerial) {
  Scene s;
  const NodeId node = s.add(s.tree().root, "node", {0, 0, 100, 30});
  // Requesting a menu gives the window a current serial, which the rows below vary.
  EventContext context;
  context.menu = MenuRequest{.node = node};
  apply_context_requests(s.window, context);
  const uint32_t current = s.window.menu_serial;
  struct Row {
    uint32_t reply, serial;
    const char* expected;
  };
  // Just one menu was opened, so the shifted serials belong to none this window issued. The
  // current one is accepted in four rows in a row, which shows that a reply does not use its
  // serial up.
  const Row rows[] = {
      {0, current, "node MenuReplyValue"},   {0, current + 5, "node MenuReplyValue"},
      {1, current, "node MenuReplyEmpty"},   {1, current + 5, nullptr},
      {2, current, "node MenuReplyOptional"}, {2, current - 1, nullptr},
      {3, current, "node MenuReplyPair"},    {3, current + 1, nullptr},
  };
  for (const Row& row : rows) {
    InputEvent e{.kind = K::MenuReply, .reply = row.reply, .target = node, .serial = row.serial};
    // A reply with an unknown serial is dropped but still counts as handled, and so does one for a
    // removed node below.
    EXPECT_TRUE(s.send(std::move(e)).handled);
    EXPECT_EQ(s.seen(), row.expected ? Lines{row.expected} : Lines{}) << row.reply << " " << row.serial;
  }
  remove_ui_node(s.window, node);
  EXPECT_TRUE(s.send(InputEvent{.kind = K::MenuReply, .target = node, .serial = current}).handled);
}

TEST(Dispatch, TheNinthMenuDropsTheOldestSerialAndSerialsWrapAt24Bits) {
  Scene s;
  const NodeId node = s.add(s.tree().root, "node", {0, 0, 100, 30});
  std::vector<uint32_t> serials;
  for (int i = 0; i < 9; ++i) {
    EventContext context;
    context.menu = MenuRequest{.node = node};
    apply_context_requests(s.window, context);
    serials.push_back(s.window.menu_serial);
  }
  EXPECT_EQ(s.host->menu_serials, serials);
  // Eight serials are remembered: after nine menus the list runs from the second to the ninth.
  EXPECT_EQ(s.window.recent_menu_serials, std::vector<uint32_t>(serials.begin() + 1, serials.end()));
  // 16777215 is the largest 24-bit value and stays as it is; one more wraps to 0.
  EXPECT_EQ(menu_serial_of(16777215), 16777215u);
  EXPECT_EQ(menu_serial_of(16777216), 0u);
  s.window.host.reset();  // without a host the menu is dropped
  EventContext context;
  context.menu = MenuRequest{.node = node};
  apply_context_requests(s.window, context);
  EXPECT_EQ(s.window.menu_serial, serials.back());
}

// The scale follows the change in dpi: 144 / 96 = 1.5.
TEST(Dispatch, DpiFrom96To144ScalesByOneAndAHalfUnlessEmbedded) {
  Scene s;
  s.send(InputEvent{.kind = K::DpiChanged, .dpi = 144});
  EXPECT_FLOAT_EQ(s.window.ui_scale, 1.5f);
  s.send(InputEvent{.kind = K::DpiChanged, .dpi = 0});  // remembered, no scale change
  // The 0 has replaced 144 as the last dpi, so there is no ratio to apply. If 144 still counted,
  // this step would bring the scale back to 1.
  s.send(InputEvent{.kind = K::DpiChanged, .dpi = 96});
  EXPECT_FLOAT_EQ(s.window.ui_scale, 1.5f);
  Scene e;
  e.window.embedding_origin = std::pair{10.0f, 10.0f};
  e.send(InputEvent{.kind = K::DpiChanged, .dpi = 144});
  EXPECT_FLOAT_EQ(e.window.ui_scale, 1.0f);
  // An embedded window leaves its stored dpi alone too, not just the scale.
  EXPECT_EQ(e.window.dpi, 96u);
}

TEST(Dispatch, AnEventFromAnUnknownPopupIsDroppedAKnownOneIsDispatchedWithoutHostCapture) {
  Scene s;
  const NodeId list = s.add(s.tree().root, "list", {});
  const NodeId row = s.add(list, "row", {0, 0, 100, 30}, true);
  open_layer(s.tree(), list, Rect{0, 100, 100, 100}, std::nullopt);
  // Gives the open layer its popup entry, whose id the events below need.
  sync_layer_popups(s.window);
  ASSERT_EQ(s.window.popups.size(), 1u);
  auto from_popup = [&](uint32_t popup) {
    InputEvent e{.kind = K::FromPopup, .popup = popup};
    // The inner press uses window coordinates: y 110 is 10 below the top of the list at y 100,
    // inside the row.
    e.inner = std::make_unique<InputEvent>(down(10, 110));
    return s.send(std::move(e));
  };
  EXPECT_FALSE(from_popup(s.window.popups[0].popup_id + 1000).handled);
  EXPECT_FALSE(s.tree().captured.has_value());
  EXPECT_TRUE(from_popup(s.window.popups[0].popup_id).handled);
  EXPECT_EQ(s.tree().captured, row);
  // The tree captures as for any press, but the host is not asked to.
  EXPECT_EQ(s.host->count("capture 1"), 0u);
  EXPECT_FALSE(s.send(InputEvent{.kind = K::PopupsClosed, .popups = {s.window.popups[0].popup_id}}).handled);
  EXPECT_TRUE(s.tree().layers.empty());
}

TEST(Dispatch, ZoneSizesForgetMeasuresOnlyWhenTheyChangeAndPointerScalarDoesNothing) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 10, 10});
  // The stamp is set and the layout flag cleared by hand, so that a later change to either can be
  // seen.
  node_at(s.tree(), a).layout_stamp = Size{10, 10};
  s.tree().needs_layout = 0;
  EXPECT_FALSE(s.send(InputEvent{.kind = K::PointerScalar, .x = 5, .y = 5, .value = 1}).handled);
  EXPECT_TRUE(s.seen().empty());
  s.send(InputEvent{.kind = K::ZoneSizes, .first = 0, .second = 0});  // the stored pair
  EXPECT_EQ(s.tree().needs_layout, 0);
  s.send(InputEvent{.kind = K::ZoneSizes, .first = 120, .second = 80});
  EXPECT_EQ(s.tree().needs_layout, 1);
  EXPECT_FALSE(node_at(s.tree(), a).layout_stamp.has_value());
  EXPECT_EQ(s.window.zone_sizes, (std::pair{120.0f, 80.0f}));
}

TEST(Dispatch, AContextMenuGoesToTheNodeUnderThePointerOrFromTheKeyboardToTheFocus) {
  Scene s;
  const NodeId a = s.add(s.tree().root, "a", {0, 0, 100, 100}, true);
  const NodeId b = s.add(s.tree().root, "b", {200, 0, 100, 100}, true);
  s.widget(a).handles = true;
  // Without a position the event goes to the focused node, and there is none yet.
  EXPECT_FALSE(s.send(InputEvent{.kind = K::ContextMenu}).handled);  // nothing focused
  EXPECT_TRUE(s.send(InputEvent{.kind = K::ContextMenu, .x = 10, .y = 10, .has_position = true}).handled);
  EXPECT_EQ(s.events_of(WidgetEventKind::ContextMenu).at(0).has_position, 1u);
  EXPECT_EQ(s.seen(), Lines{"a ContextMenu"});
  change_focus(s.tree(), b);
  // The log below still shows the event at `b`: it was delivered, and unhandled says just that
  // nobody took it.
  EXPECT_FALSE(s.send(InputEvent{.kind = K::ContextMenu}).handled);  // b does not take it
  EXPECT_EQ(s.seen(), Lines{"b ContextMenu"});
}

}  // namespace ui_input_test
}  // namespace velk::kit
