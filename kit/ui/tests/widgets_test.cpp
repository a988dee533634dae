/*
 * Checks what single widgets paint, measure and post, from labels and buttons to the check box and
 * the card frame. Paint tests draw into a recorder and compare whole lines, so a change of colour,
 * alpha, radius or geometry shows as a different line. The theme is global state: the fixture puts
 * it back to flag 0 around each test, and tests set flag 1 for the light colours. Event and tick
 * tests put the widget into a small tree, deliver events or instants by hand, and read what it
 * asked for from an EventContext.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kit/core/event_handlers.h"
#include "kit/ui/check_box.h"
#include "kit/ui/composite_button.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/label.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace widgets_test {

using Lines = std::vector<std::string>;

// Each test starts in the dark theme and leaves it so.
class Widgets : public ::testing::Test {
 protected:
  void SetUp() override { set_theme_flag(0); }
  // Tests that switch to the light theme need not switch back; without this the setting would
  // reach tests outside this fixture that run in the same process.
  void TearDown() override { set_theme_flag(0); }

  // Paints with the fixture's text measure. The default state is neither hovered, focused nor
  // disabled, and the name labels the recording.
  Lines paint(const std::string& name, Widget& w, Rect r, PaintState s = {}, float scale = 1) {
    return test::recorded(name, measure, [&](DrawContext& c) { w.paint(c, r, s); }, scale);
  }
  test::TableMeasure measure;
};

// The default rectangle is the one the label tests paint into. The output is cut at 159
// characters, so a longer expectation would simply fail to match.
std::string text_line(const char* text, const char* color, float alpha, const char* rect = "0.000,0.000 100.000x20.000") {
  char out[160];
  std::snprintf(out, sizeof out, "text \"%s\" 12.0 #%s@%.3f [%s] left", text, color, alpha, rect);
  return out;
}

Label label(const char* text, uint8_t color = 0) {
  Label l;
  l.text = text;
  l.color = color;
  return l;
}

TEST_F(Widgets, LabelColoursFollowTheColourValue) {
  struct Case {
    uint8_t value;
    const char* dark;
    const char* light;
  };
  const Case cases[] = {{0, "ececf1", "18181c"}, {1, "a3a3ae", "5a5a66"}, {2, "86b2ff", "2563d9"},
                        {3, "fce100", "9d5d00"}, {4, "ff99a4", "c42b1c"}, {5, "f0f0f0", "f0f0f0"}};
  for (const Case& c : cases) {
    // One label object is painted in both themes, which shows that the colour is looked up at
    // paint time and not stored when the label is made.
    Label l = label("Go", c.value);
    EXPECT_EQ(paint("label-dark", l, {0, 0, 100, 20}), Lines{text_line("Go", c.dark, 1)}) << int(c.value);
    set_theme_flag(1);
    EXPECT_EQ(paint("label-light", l, {0, 0, 100, 20}), Lines{text_line("Go", c.light, 1)}) << int(c.value);
    set_theme_flag(0);
  }
}

TEST_F(Widgets, DimHalvesTheAlphaAndDisabledIsFaintWhateverTheColour) {
  Label l = label("Go", 2);
  l.dim = 1;
  EXPECT_EQ(paint("label-dim", l, {0, 0, 100, 20}), Lines{text_line("Go", "86b2ff", 0.5f)});
  l.dim = 0;
  // Disabled drops the label's own colour 2 and uses the one of colour 0 at 0.36, in the light
  // theme as well.
  EXPECT_EQ(paint("label-off", l, {0, 0, 100, 20}, {.disabled = 1}), Lines{text_line("Go", "ececf1", 0.36f)});
  set_theme_flag(1);
  EXPECT_EQ(paint("label-off", l, {0, 0, 100, 20}, {.disabled = 1}), Lines{text_line("Go", "18181c", 0.36f)});
}

TEST_F(Widgets, AnEmptyLabelMeasuresButDrawsNothing) {
  Label l = label("");
  EXPECT_EQ(paint("label-empty", l, {0, 0, 100, 20}), Lines{});
  // An empty label keeps the height of its text block, so a row does not collapse when its text is
  // cleared.
  const Size size = l.measure(false, 0, measure);
  EXPECT_EQ(size, paragraph_size(l.block(), false, 0, measure));
  EXPECT_GT(size.height, 0);
}

TEST_F(Widgets, LabelWrapFollowsTheLineLimitAndBalance) {
  Label l = label("one two three four");
  EXPECT_EQ(l.block().wrap, TextWrap::None);
  const Size one = l.measure(true, 30, measure);
  // A limit of 0 means any number of lines. The text is far wider than 30, so it now wraps and
  // gets taller; before that it measured as one line.
  l.line_limit = 0;
  EXPECT_EQ(l.block().wrap, TextWrap::Wrap);
  EXPECT_GT(l.measure(true, 30, measure).height, one.height);
  l.balance = 1;
  EXPECT_EQ(l.block().wrap, TextWrap::Narrow);
  l.line_limit = 1;
  EXPECT_EQ(l.block().wrap, TextWrap::None);  // a single line never wraps, balanced or not
}

TEST_F(Widgets, LabelNodesAreAddedDirtyWithTheirStyle) {
  UiWindow window;
  const NodeId root = window.tree.root;
  const NodeRef plain = add_label_child(window, root, label("A"));
  // Added without a style, the node has none at all, as opposed to a default one.
  EXPECT_FALSE(node_at(window.tree, plain.id).style);
  EXPECT_EQ(node_at(window.tree, plain.id).widget->type_id(), type_id_of<Label>());
  const NodeStyle style{.width = {SizeKind::Fixed, 40}};
  add_label_node(plain, label("B"), style);
  const UiNode& child = node_at(window.tree, node_at(window.tree, plain.id).children.at(0));
  EXPECT_EQ(child.style, style);
  // The label starts with an empty rectangle, and the tree is marked as needing layout, which is
  // what gives it a size later.
  EXPECT_EQ(child.rect, Rect{});
  EXPECT_EQ(static_cast<const Label&>(*child.widget).text, "B");
  EXPECT_TRUE(window.tree.needs_layout);
}

TEST_F(Widgets, BackdropInBothThemes) {
  Backdrop b;
  EXPECT_EQ(paint("backdrop", b, {0, 0, 300, 200}), Lines{"fill [0.000,0.000 300.000x200.000] r0.000 #08080a@0.550"});
  set_theme_flag(1);
  EXPECT_EQ(paint("backdrop", b, {0, 0, 300, 200}), Lines{"fill [0.000,0.000 300.000x200.000] r0.000 #14141e@0.280"});
}

TEST_F(Widgets, IconPixelSizeIsTwoMoreThanAMultipleOfFour) {
  struct Case {
    float size, scale, pixels;
  };
  // The sizes are in device pixels and of the form 4n + 2: 22 = 4 * 5 + 2, 38 = 4 * 9 + 2. The
  // last case shows the floor: a tiny scale still gives 2 pixels and not 0.
  const Case cases[] = {{32, 1.5f, 22}, {32, 1, 14}, {36, 1, 18}, {40, 2, 38}, {24, 1.25f, 18}, {32, 0.1f, 2}};
  for (const Case& c : cases) EXPECT_EQ(icon_button_icon_pixels(c.size, c.scale), c.pixels) << c.size << " " << c.scale;
}

TEST_F(Widgets, IconButtonOf32AtScaleOneAndAHalf) {
  IconButton b;
  b.icon = Icon::Close;
  // At this scale the icon has 22 pixels, and 22 / 1.5 = 14.667 DIP. Centred in the button it
  // starts at 10 + (32 - 14.667) / 2 = 18.667.
  EXPECT_EQ(paint("icon-button", b, {10, 10, 32, 32}, {}, 1.5f),
            Lines{"icon X (18.667,18.667) s14.667 #a3a3ae@1.000 w1.400"});
  // The focus ring lies 3 DIP outside the button: 10 - 3 = 7, 32 + 6 = 38, and the radius grows
  // from 6 to 9.
  EXPECT_EQ(paint("icon-button-hover", b, {10, 10, 32, 32}, {.hovered = 1, .focus_ring = 1}, 1.5f),
            (Lines{"fill [10.000,10.000 32.000x32.000] r6.000 #2b2f3a@1.000",
                   "icon X (18.667,18.667) s14.667 #ececf1@1.000 w1.400",
                   "stroke [7.000,7.000 38.000x38.000] r9.000 #86b2ff@1.000 w2.000"}));
  set_theme_flag(1);
  b.size = 24;
  // Disabled makes the icon faint but does not take away the hover fill. The smaller button also
  // has a smaller radius, 4, and its icon sits at (24 - 14) / 2 = 5.
  EXPECT_EQ(paint("icon-button-off", b, {0, 0, 24, 24}, {.hovered = 1, .disabled = 1}),
            (Lines{"fill [0.000,0.000 24.000x24.000] r4.000 #e8effc@1.000",
                   "icon X (5.000,5.000) s14.000 #18181c@0.360 w1.400"}));
  EXPECT_EQ(b.measure(false, 0, measure), (Size{24, 24}));
  EXPECT_TRUE(b.interactive());
}

TEST_F(Widgets, CheckBoxPaint) {
  CheckBox box;
  box.label = "Keep";
  // The 14-DIP box is centred in the height, (24 - 14) / 2 = 5, and the text starts 8 after it, at
  // 22. The focus ring goes round box and text together, 5 out at the sides and 3 above and below.
  EXPECT_EQ(paint("check-box", box, {0, 0, 100, 24}, {.focus_ring = 1}),
            (Lines{"fill [0.000,5.000 14.000x14.000] r4.000 #202025@1.000",
                   "stroke [0.000,5.000 14.000x14.000] r4.000 #2e2e35@1.000 w1.000",
                   "text \"Keep\" 14.0 #ececf1@1.000 [22.000,0.000 78.000x24.000] left",
                   "stroke [-5.000,-3.000 110.000x30.000] r7.000 #86b2ff@1.000 w2.000"}));
  box.checked = true;
  set_theme_flag(1);
  EXPECT_EQ(paint("check-box-on", box, {0, 0, 100, 24}, {.disabled = 1}),
            (Lines{"fill [0.000,5.000 14.000x14.000] r4.000 #2563d9@0.360",
                   "stroke [0.000,5.000 14.000x14.000] r4.000 #2563d9@0.360 w1.000",
                   "text \"Keep\" 14.0 #18181c@0.360 [22.000,0.000 78.000x24.000] left"}));
  // "Keep" at 14 DIP: four characters of 7 * 14 / 12.
  EXPECT_EQ(box.measure(false, 0, measure), (Size{std::ceil(4 * 7 * 14 / 12.0f + 22), 24}));
}

TEST_F(Widgets, CardFrameInBothThemes) {
  CardFrame card;
  card.fill_alpha = 0.9f;
  // The first fill is the shadow, 1 DIP larger on each side and with a radius larger by 1. The
  // card's fill_alpha changes the second fill alone.
  EXPECT_EQ(paint("card", card, {10, 10, 100, 50}),
            (Lines{"fill [9.000,9.000 102.000x52.000] r15.000 #000000@0.250",
                   "fill [10.000,10.000 100.000x50.000] r14.000 #1b1b1f@0.900",
                   "stroke [10.000,10.000 100.000x50.000] r14.000 #2e2e35@1.000 w1.000"}));
  set_theme_flag(1);
  // For a negative width the shadow's -5 + 2 is raised to 0, while the fill and the outline pass
  // the -5 on as it is.
  EXPECT_EQ(paint("card", card, {0, 0, -5, 4}),
            (Lines{"fill [-1.000,-1.000 0.000x6.000] r15.000 #000000@0.060",
                   "fill [0.000,0.000 -5.000x4.000] r14.000 #fafafb@0.900",
                   "stroke [0.000,0.000 -5.000x4.000] r14.000 #e1e1e7@1.000 w1.000"}));
}

// A check box under the root of a window, with a handler for its bool.
struct BoxScene {
  // The window has to stay declared before box and inner, because their initializers add nodes to
  // its tree.
  UiWindow window;
  NodeId box = add_widget_with_rect(window.tree, window.tree.root, Rect{0, 0, 100, 24}, CheckBox{});
  NodeId inner = add_empty_child(window.tree, box);
  std::vector<bool> received;
  EventContext requests;

  BoxScene() {
    // The handler keeps a pointer to this scene, so a scene must not be copied or moved.
    on_message<bool>(window, box, [this](UiWindow&, NodeId, bool& on) { received.push_back(on); });
  }
  CheckBox& widget() { return static_cast<CheckBox&>(*node_at(window.tree, box).widget); }
  // Delivers the event, then hands the posted messages to the bound handlers.
  bool send(const WidgetEvent& e, std::optional<NodeId> target = std::nullopt) {
    // Starts afresh for each event, so the requests read after a send belong to that event alone.
    requests = {};
    // Delivers straight to the chosen node, with no hit test and no focus involved. Messages the
    // widget posts are only queued here, and the loop below passes them on by target and payload
    // type; one without a handler is dropped.
    const bool handled = deliver_event(window.tree, target.value_or(box), e, requests);
    for (auto& m : requests.messages) {
      if (auto handler = message_handler(window, m.target, m.payload.type())) (*handler)(window, m.target, m.payload);
    }
    return handled;
  }
};

WidgetEvent key(uint16_t code, bool down, bool repeat = false, KeyChord mods = {}) {
  // Overwrites the key in mods, so callers fill in just the modifiers.
  mods.key = code;
  return WidgetEvent::key(mods, down, repeat);
}

// Four of the events toggle: the click, the first Enter press, the Space release and the
// Shift+Space release, giving true, false, true, false. Enter acts on the press and Space on the
// release.
TEST_F(Widgets, CheckBoxTogglesOnClickEnterAndSpaceRelease) {
  BoxScene s;
  EXPECT_TRUE(s.send(WidgetEvent::pointer_down(5, 5)));
  EXPECT_FALSE(s.send(WidgetEvent::pointer_down(5, 5, 1, 1)));
  EXPECT_TRUE(s.received.empty());
  EXPECT_TRUE(s.send(WidgetEvent::simple(WidgetEventKind::Click)));
  EXPECT_TRUE(s.requests.redraw);
  EXPECT_TRUE(s.send(key(kKeyEnter, true)));
  EXPECT_TRUE(s.send(key(kKeyEnter, true, true)));  // auto-repeat: handled, no toggle
  EXPECT_FALSE(s.send(key(kKeyEnter, false)));
  // The press is handled but changes nothing yet; the toggle waits for the release.
  EXPECT_TRUE(s.send(key(kKeySpace, true)));
  EXPECT_TRUE(s.send(key(kKeySpace, true, true)));
  EXPECT_TRUE(s.send(key(kKeySpace, false)));
  EXPECT_TRUE(s.send(key(kKeySpace, true, false, {.shift = 1})));
  EXPECT_TRUE(s.send(key(kKeySpace, false, false, {.shift = 1})));
  EXPECT_EQ(s.received, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(s.widget().checked);
}

TEST_F(Widgets, CheckBoxIgnoresCommandModifiersOtherKeysAndChildren) {
  BoxScene s;
  EXPECT_FALSE(s.send(key(kKeySpace, false, false, {.ctrl = 1})));
  EXPECT_FALSE(s.send(key(kKeyEnter, true, false, {.alt = 1})));
  EXPECT_FALSE(s.send(key(0x41, true)));
  // The event is aimed at the child inside the box. Since the box is not the target itself, it
  // leaves the click unhandled.
  EXPECT_FALSE(s.send(WidgetEvent::simple(WidgetEventKind::Click), s.inner));
  EXPECT_TRUE(s.received.empty());
  EXPECT_FALSE(s.widget().checked);
}

TEST_F(Widgets, AnExpiredFlashGoesAndDirtiesItsLinkedNode) {
  UiTree tree;
  const NodeId linked = add_empty_child(tree, tree.root);
  CompositeButton button;
  button.has_linked = true;
  button.linked = linked;
  const NodeId id = add_widget_with_rect(tree, tree.root, Rect{0, 0, 80, 30}, std::move(button));
  // The button was moved into the tree, so the widget is fetched from its node.
  CompositeButton& b = static_cast<CompositeButton&>(*node_at(tree, id).widget);
  flash_button_label(*b.flash, "Copied", MonoInstant{10, 0});

  EventContext requests;
  NodeContext early = make_node_context(tree, id, id, requests);
  // Just before the deadline of second 10 the tick asks for one timed tick at exactly that
  // instant. It returns false because it needs no ticks in between.
  EXPECT_FALSE(b.tick(MonoInstant{9, 999}, early));
  ASSERT_EQ(requests.timed_ticks.size(), 1u);
  EXPECT_EQ(requests.timed_ticks[0].node, id);
  EXPECT_EQ(requests.timed_ticks[0].at, (MonoInstant{10, 0}));
  EXPECT_TRUE(b.flash->text);
  EXPECT_FALSE(requests.redraw);

  requests = {};
  NodeContext late = make_node_context(tree, id, id, requests);
  // The tick may come late, here by two seconds. It clears the text, marks the button dirty, asks
  // for an update of the linked node and a redraw, and books no further tick.
  EXPECT_FALSE(b.tick(MonoInstant{12, 0}, late));
  EXPECT_FALSE(b.flash->text);
  EXPECT_EQ(requests.dirty, std::vector<NodeId>{id});
  ASSERT_EQ(requests.updates.size(), 1u);
  EXPECT_EQ(requests.updates[0].node, linked);
  EXPECT_TRUE(requests.redraw);
  EXPECT_TRUE(requests.timed_ticks.empty());

  requests = {};
  NodeContext idle = make_node_context(tree, id, id, requests);
  EXPECT_FALSE(b.tick(MonoInstant{13, 0}, idle));  // no flash: no tick asked
  EXPECT_TRUE(requests.timed_ticks.empty() && requests.dirty.empty() && !requests.redraw);
}

TEST_F(Widgets, AFlashWithoutALinkDirtiesOnlyTheButton) {
  UiTree tree;
  const NodeId id = add_widget_with_rect(tree, tree.root, Rect{0, 0, 80, 30}, CompositeButton{});
  CompositeButton& b = static_cast<CompositeButton&>(*node_at(tree, id).widget);
  flash_button_label(*b.flash, "Saved", MonoInstant{5, 0});
  EventContext requests;
  NodeContext c = make_node_context(tree, id, id, requests);
  // At the very deadline the flash is already over, so the timed tick that was asked for is enough
  // to clear it.
  EXPECT_FALSE(b.tick(MonoInstant{5, 0}, c));  // the deadline itself has come
  EXPECT_FALSE(b.flash->text);
  EXPECT_EQ(requests.dirty, std::vector<NodeId>{id});
  EXPECT_TRUE(requests.updates.empty());
}

}  // namespace widgets_test
}  // namespace velk::kit
