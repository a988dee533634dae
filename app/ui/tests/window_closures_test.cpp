/*
 * Checks what the bind_ functions attach to a node: which message type each one reacts to and what
 * it leaves behind. A case adds empty nodes to a Scene, binds them to shared sinks, posts messages
 * with test::post and compares the sinks. The overlay and console bindings append to shared
 * vectors, while the dialog, chooser and setting bindings act during the post itself. One large
 * table covers the bindings row by row, and the later cases add order, repetition, messages rising
 * to a parent and the release of closures.
 */
#include "app/ui/window_closures.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "app/ui/tests/closure_support.h"
#include "kit/ui/widgets/search_field.h"

namespace velk::app {
namespace window_closures_test {

using kit::Clicked;
using kit::NodeId;
using kit::ToggleChanged;

// A window whose nodes have no widgets: handlers are bound to node ids, so empty children of the
// root are enough to receive messages.
struct Scene {
  kit::UiWindow window = test::sized_window();
  NodeId add() { return kit::add_empty_child(window.tree, window.tree.root); }
};

// The messages a closure row can receive.
enum class Send { Click, Toggle, Double };

void send(kit::UiWindow& w, NodeId n, Send s) {
  switch (s) {
    case Send::Click:
      test::post(w, n, Clicked{});
      break;
    case Send::Toggle:
      test::post(w, n, ToggleChanged{true});
      break;
    case Send::Double:
      test::post(w, n, DoublePressed{});
      break;
  }
}

// Everything a closure can touch, shown as one line per effect.
struct Sinks {
  // The bindings share ownership of these vectors and append to them, so a case reads the result
  // through its own pointer after the post.
  OverlayEvents events = std::make_shared<std::vector<OverlayEvent>>();
  ConsoleCommands commands = std::make_shared<std::vector<ConsoleCommand>>();
  std::vector<std::string> calls;  // settings, chooser and dialog callbacks
  // An optional, so that "nothing stored" stays distinct from a stored 0.
  std::shared_ptr<std::optional<uint8_t>> slot = std::make_shared<std::optional<uint8_t>>();
  std::shared_ptr<bool> flag = std::make_shared<bool>(false);
  std::shared_ptr<test::CountingCloser> closer = std::make_shared<test::CountingCloser>();
  // Starts at 2, the value that describe leaves out, and shares the closer above so that closes
  // are counted in one place.
  std::shared_ptr<DialogAnswerState> answer =
      std::make_shared<DialogAnswerState>(DialogAnswerState{.answer = std::make_shared<uint8_t>(2), .closer = closer});
  std::shared_ptr<DeleteConfirmation> deletion = std::make_shared<DeleteConfirmation>();
};

// Turns an event into one line of text with its fields, so a failed row prints readable words. The
// first three forms print their own number and the other types a fixed one from 4 to 9. std::visit
// needs an overload for every alternative, so a new event type does not compile until it is given
// a line here.
std::string describe(const OverlayEvent& e) {
  struct Text {
    std::string operator()(const OverlayContainerEvent& c) const {
      std::string items;
      for (uint64_t i : c.items) items += " " + std::to_string(i);
      return fmt::format("overlay {} value {} items{} a {} b {} bytes '{}'", c.form, c.value, items, c.a, c.b, c.bytes);
    }
    std::string operator()(const OverlayScrollEvent& c) const {
      return fmt::format("overlay 4 offset {} axis {}", c.offset, c.axis);
    }
    std::string operator()(const OverlayUndoEvent&) const { return "overlay 5"; }
    std::string operator()(const OverlayButtonEvent& c) const { return fmt::format("overlay 6 code {}", c.code); }
    std::string operator()(const OverlayBottomBarEvent& c) const {
      // An absent position prints "none", which keeps it apart from position 0.
      return fmt::format("overlay 7 form {} code {} position {}", c.form, c.code,
                         c.position ? std::to_string(*c.position) : "none");
    }
    std::string operator()(const OverlayInfoEvent& c) const {
      return fmt::format("overlay 8 value {}:{}", c.value[0], c.value[1]);
    }
    std::string operator()(const OverlayDockEvent& c) const {
      std::string path;
      for (uint64_t i : c.path) path += " " + std::to_string(i);
      return fmt::format("overlay 9 path{} divider {} phase {} delta {}", path, c.divider, c.phase, c.delta);
    }
  };
  return std::visit(Text{}, e);
}

// Lists only what differs from a fresh Sinks, so untouched sinks give an empty string, and the
// table relies on that for ignored messages. The order is fixed by kind and not by time: calls
// come before the answer, and the number of closes comes last.
std::string describe(const Sinks& s) {
  std::vector<std::string> lines;
  for (const OverlayEvent& e : *s.events) lines.push_back(describe(e));
  for (const ConsoleCommand& c : *s.commands)
    lines.push_back(fmt::format("console {} byte {} value {} text '{}'", c.form, c.byte, c.value, c.text));
  for (const std::string& c : s.calls) lines.push_back(c);
  if (*s.slot) lines.push_back(fmt::format("slot {}", **s.slot));
  if (*s.flag) lines.push_back("flag");
  // 2 counts as unchanged, so writing 2 cannot be told from writing nothing.
  if (*s.answer->answer != 2) lines.push_back(fmt::format("answer {}", *s.answer->answer));
  if (s.deletion->options.dont_ask_again) lines.push_back("do not ask again set");
  if (s.closer->closes) lines.push_back(fmt::format("closed {}", s.closer->closes));
  return fmt::format("{}", fmt::join(lines, "; "));
}

using Poster = std::function<void(kit::UiWindow&, NodeId)>;
Poster click() {
  return [](kit::UiWindow& w, NodeId n) { test::post(w, n, Clicked{}); };
}
Poster toggle(bool on = true) {
  return [on](kit::UiWindow& w, NodeId n) { test::post(w, n, ToggleChanged{on}); };
}
Poster double_press() {
  return [](kit::UiWindow& w, NodeId n) { test::post(w, n, DoublePressed{}); };
}
template <class M>
Poster message(M m) {
  // The message is held by value and copied for each post, so one Poster can be run more than
  // once.
  return [m](kit::UiWindow& w, NodeId n) { test::post(w, n, m); };
}
// A container message whose views the widget overwrites once it is delivered.
Poster container(int form) {
  // Form 0 sends items, form 1 an entry and any other number the plain bytes that m starts with.
  return [form](kit::UiWindow& w, NodeId n) {
    std::vector<uint64_t> items = {11, 12, 13};
    std::string bytes = "page-07";
    ContainerMessage m = ContainerBytes{bytes};
    if (form == 0) m = ContainerItems{.value = 1u << 20, .items = items, .a = 3, .b = 4};
    if (form == 1) m = ContainerEntry{.a = 5, .value = 6, .bytes = bytes, .b = 7};
    test::post(w, n, m);
    // The message only views these buffers, so they are overwritten as soon as post returns. A
    // binding that kept the views instead of copying would show "0 0 0" for "11 12 13" and x's for
    // "page-07".
    std::fill(items.begin(), items.end(), 0);
    std::fill(bytes.begin(), bytes.end(), 'x');
  };
}

TEST(WindowClosures, EveryRowOfTheClosureTables) {
  struct Row {
    const char* name;
    // Attaches the binding under test to the given node, with the row's own Sinks as its target.
    std::function<void(kit::UiWindow&, NodeId, Sinks&)> bind;
    Poster other;  // a message of another type: nothing happens
    Poster send;
    std::string want;
  };
  const Value128 v{7, 9};
  // Returns a callback that writes to s by reference, so it may run only while the row's Sinks is
  // alive. An absent entry prints as "none".
  const auto chooser = [](Sinks& s) {
    return [&s](uint8_t answer, std::optional<uint64_t> entry) {
      s.calls.push_back(fmt::format("chooser {} entry {}", answer, entry ? std::to_string(*entry) : "none"));
    };
  };
  // Puts n in the role picked by which: 0 confirm, 1 cancel, 2 the check box. Spare nodes fill the
  // other roles. With which at 1 the node a fills two of them, which does not matter because the
  // row posts only to n.
  const auto deletion = [](kit::UiWindow& w, NodeId n, Sinks& s, int which) {
    s.deletion->closer = s.closer;
    s.deletion->result = [&s](bool confirm, bool dont_ask) {
      s.calls.push_back(fmt::format("deleted {} dont ask {}", confirm, dont_ask));
    };
    const NodeId a = kit::add_empty_child(w.tree, w.tree.root), b = kit::add_empty_child(w.tree, w.tree.root);
    const NodeId nodes[3] = {which == 0 ? n : a, which == 1 ? n : b, which == 2 ? n : a};
    bind_delete_confirmation(w, nodes[0], nodes[1], nodes[2], s.deletion);
  };
  // In each row the first Poster sends a message type that the binding must ignore and the second
  // the one it must handle. The texts name every field, so a field the binding should leave alone
  // is checked at its default, as in "byte 0 value 0".
  const Row rows[] = {
      // The overlay's pending events.
      {"bar button", [](auto& w, NodeId n, Sinks& s) { bind_overlay_button(w, n, s.events, 33); }, toggle(), click(),
       "overlay 6 code 33"},
      {"scroll bar", [](auto& w, NodeId n, Sinks& s) { bind_overlay_scroll_bar(w, n, s.events); }, click(),
       message(kit::ScrollHostScrollTo{40.5f, 1}), "overlay 4 offset 40.5 axis 1"},
      {"container form 0", [](auto& w, NodeId n, Sinks& s) { bind_overlay_container(w, n, s.events); }, click(),
       container(0), "overlay 0 value 1048576 items 11 12 13 a 3 b 4 bytes ''"},
      {"container form 1", [](auto& w, NodeId n, Sinks& s) { bind_overlay_container(w, n, s.events); }, click(),
       container(1), "overlay 1 value 6 items a 5 b 7 bytes 'page-07'"},
      {"container form 2", [](auto& w, NodeId n, Sinks& s) { bind_overlay_container(w, n, s.events); }, click(),
       container(2), "overlay 2 value 0 items a 0 b 0 bytes 'page-07'"},
      {"bottom bar button", [](auto& w, NodeId n, Sinks& s) { bind_bottom_bar_button(w, n, s.events, 4); },
       double_press(), click(), "overlay 7 form 2 code 4 position none"},
      {"slider position", [](auto& w, NodeId n, Sinks& s) { bind_page_slider(w, n, s.events); }, click(),
       message(kit::SliderPreview{12}), "overlay 7 form 0 code 0 position 12"},
      {"slider reference", [](auto& w, NodeId n, Sinks& s) { bind_page_slider(w, n, s.events); }, click(),
       message(kit::SliderCommit{30}), "overlay 7 form 3 code 0 position 30"},
      {"info button", [v](auto& w, NodeId n, Sinks& s) { bind_info_button(w, n, s.events, v); }, toggle(), click(),
       "overlay 8 value 7:9"},
      {"info action", [v](auto& w, NodeId n, Sinks& s) { bind_info_action(w, n, s.events, v); }, click(),
       message(InfoPanelAction{}), "overlay 8 value 7:9"},
      {"undo", [](auto& w, NodeId n, Sinks& s) { bind_undo_button(w, n, s.events); }, toggle(), click(), "overlay 5"},
      // The console's pending commands.
      {"command button",
       [](auto& w, NodeId n, Sinks& s) { bind_console_button(w, n, s.commands, {.form = 2, .text = "open"}); },
       toggle(), click(), "console 2 byte 0 value 0 text 'open'"},
      {"log view plain", [](auto& w, NodeId n, Sinks& s) { bind_console_log_view(w, n, s.commands); }, click(),
       message(kit::LogClearRequest{}), "console 4 byte 0 value 0 text ''"},
      {"log view byte", [](auto& w, NodeId n, Sinks& s) { bind_console_log_view(w, n, s.commands); }, click(),
       message(kit::LogMillisecondsToggled{true}), "console 10 byte 1 value 0 text ''"},
      {"selector 0", [](auto& w, NodeId n, Sinks& s) { bind_console_selector(w, n, s.commands); }, click(),
       message(kit::MenuItemChosen{0}), "console 4 byte 0 value 0 text ''"},
      {"selector 1", [](auto& w, NodeId n, Sinks& s) { bind_console_selector(w, n, s.commands); }, click(),
       message(kit::MenuItemChosen{1}), "console 3 byte 0 value 0 text ''"},
      {"selector 2", [](auto& w, NodeId n, Sinks& s) { bind_console_selector(w, n, s.commands); }, click(),
       message(kit::MenuItemChosen{2}), "console 5 byte 0 value 0 text ''"},
      {"selector 9", [](auto& w, NodeId n, Sinks& s) { bind_console_selector(w, n, s.commands); }, click(),
       message(kit::MenuItemChosen{9}), "console 7 byte 0 value 0 text ''"},
      {"list plain", [](auto& w, NodeId n, Sinks& s) { bind_console_list<kit::SearchClearClicked>(w, n, s.commands); },
       click(), message(kit::SearchClearClicked{}), "console 6 byte 0 value 0 text ''"},
      {"text", [](auto& w, NodeId n, Sinks& s) { bind_console_filter(w, n, s.commands); }, click(),
       message(kit::TextChanged{Secret("오류 error")}), "console 2 byte 0 value 0 text '오류 error'"},
      {"64-bit", [](auto& w, NodeId n, Sinks& s) { bind_console_category(w, n, s.commands); }, click(),
       message(kit::SelectChanged{1ull << 40}), "console 1 byte 0 value 1099511627776 text ''"},
      // Closures that act at once.
      {"setting toggle",
       [](auto& w, NodeId n, Sinks& s) {
         // The row sends false, so the printed value has to come from the message and cannot be a
         // fixed true.
         bind_setting_toggle(w, n, 42,
                             [&s](uint32_t id, bool on) { s.calls.push_back(fmt::format("setting {} {}", id, on)); });
       },
       click(), toggle(false), "setting 42 false"},
      {"chooser button 3", [&](auto& w, NodeId n, Sinks& s) { bind_chooser_button(w, n, 3, chooser(s)); }, toggle(),
       click(), "chooser 3 entry none"},
      {"chooser button 2", [&](auto& w, NodeId n, Sinks& s) { bind_chooser_button(w, n, 2, chooser(s)); },
       double_press(), click(), "chooser 2 entry none"},
      {"chooser cell click", [&](auto& w, NodeId n, Sinks& s) { bind_chooser_cell(w, n, 17, chooser(s)); }, toggle(),
       click(), "chooser 0 entry 17"},
      {"chooser cell double", [&](auto& w, NodeId n, Sinks& s) { bind_chooser_cell(w, n, 17, chooser(s)); }, toggle(),
       double_press(), "chooser 1 entry 17"},
      {"delete confirm", [&](auto& w, NodeId n, Sinks& s) { deletion(w, n, s, 0); }, toggle(), click(),
       "deleted true dont ask false; closed 1"},
      {"delete cancel", [&](auto& w, NodeId n, Sinks& s) { deletion(w, n, s, 1); }, toggle(), click(),
       "deleted false dont ask false; closed 1"},
      {"delete toggle", [&](auto& w, NodeId n, Sinks& s) { deletion(w, n, s, 2); }, click(), toggle(),
       "do not ask again set"},
      {"unapplied apply",
       [](auto& w, NodeId n, Sinks& s) {
         // n stands for Apply and two spare nodes for the other buttons; a click must store 0 over
         // the starting 2 and close once.
         bind_unapplied_settings_answers(w, n, kit::add_empty_child(w.tree, w.tree.root),
                                         kit::add_empty_child(w.tree, w.tree.root), s.answer);
       },
       toggle(), click(), "answer 0; closed 1"},
      {"unapplied discard",
       [](auto& w, NodeId n, Sinks& s) {
         // The same binding with n in the second role, Don't apply, which stores 1.
         bind_unapplied_settings_answers(w, kit::add_empty_child(w.tree, w.tree.root), n,
                                         kit::add_empty_child(w.tree, w.tree.root), s.answer);
       },
       toggle(), click(), "answer 1; closed 1"},
      {"unapplied cancel",
       [](auto& w, NodeId n, Sinks& s) {
         // With n as Cancel the answer ends at the 2 it began with, so the close is the only
         // visible effect.
         bind_unapplied_settings_answers(w, kit::add_empty_child(w.tree, w.tree.root),
                                         kit::add_empty_child(w.tree, w.tree.root), n, s.answer);
       },
       toggle(), click(), "closed 1"},  // the answer stays at Cancel
      {"answer button", [](auto& w, NodeId n, Sinks& s) { bind_dialog_answer(w, n, 5, s.answer); }, toggle(), click(),
       "answer 5; closed 1"},
      {"command view result", [](auto& w, NodeId n, Sinks& s) { bind_result_byte(w, n, s.slot, 9); }, toggle(), click(),
       "slot 9"},
      {"book and page names", [](auto& w, NodeId n, Sinks& s) { bind_clicked_flag(w, n, s.flag); }, toggle(), click(),
       "flag"},
  };
  // Each row gets a fresh Scene and Sinks, so no effect carries over and the expected text is the
  // row's whole result.
  for (const Row& row : rows) {
    Scene scene;
    Sinks sinks;
    const NodeId n = scene.add();
    row.bind(scene.window, n, sinks);
    row.other(scene.window, n);
    // Checked before the right message is sent; otherwise an effect of the wrong type would be
    // blamed on the right one.
    EXPECT_EQ(describe(sinks), "") << row.name;
    row.send(scene.window, n);
    EXPECT_EQ(describe(sinks), row.want) << row.name;
  }
}

TEST(WindowClosures, ConsoleRowsAppendTheirCommands) {
  Scene s;
  auto commands = std::make_shared<std::vector<ConsoleCommand>>();
  const NodeId run = s.add(), open = s.add();
  // The command is handed over once, at binding time, and every press appends it again.
  bind_console_button(s.window, run, commands, ConsoleCommand{.form = 2, .text = "reload"});
  bind_console_button(s.window, open, commands, ConsoleCommand{.form = 0, .byte = 3});
  send(s.window, run, Send::Click);
  send(s.window, open, Send::Click);
  // A second press of the first button shows that the vector keeps the order of the presses and
  // that the binding still holds its text after use.
  send(s.window, run, Send::Click);
  const std::vector<ConsoleCommand> want = {
      {.form = 2, .text = "reload"}, {.form = 0, .byte = 3}, {.form = 2, .text = "reload"}};
  // Whole records are compared, so fields that want leaves out must still have their defaults.
  EXPECT_EQ(*commands, want);
}

TEST(WindowClosures, ConsoleMessageRows) {
  Scene s;
  auto commands = std::make_shared<std::vector<ConsoleCommand>>();
  const NodeId log = s.add(), selector = s.add();
  bind_console_log_view(s.window, log, commands);
  bind_console_selector(s.window, selector, commands);
  test::post(s.window, log, kit::LogClearRequest{});
  test::post(s.window, log, kit::LogMillisecondsToggled{true});
  test::post(s.window, selector, kit::MenuItemChosen{9});
  test::post(s.window, selector, kit::MenuItemChosen{1});
  test::post(s.window, selector, Clicked{});  // not bound: nothing
  // Clear gives form 4 and the milliseconds switch form 10 with its state as byte 1. The selector
  // gives 7 for item 9 and 3 for item 1, in the order posted.
  const std::vector<ConsoleCommand> want = {{.form = 4}, {.form = 10, .byte = 1}, {.form = 7}, {.form = 3}};
  EXPECT_EQ(*commands, want);
}

TEST(WindowClosures, ScrollBarAndSliderRows) {
  Scene s;
  auto events = std::make_shared<std::vector<OverlayEvent>>();
  const NodeId bar = s.add(), slider = s.add();
  bind_overlay_scroll_bar(s.window, bar, events);
  bind_page_slider(s.window, slider, events);
  test::post(s.window, bar, kit::ScrollHostScrollTo{120.5f, 1});
  test::post(s.window, slider, kit::SliderPreview{12});
  // A commit can come without a position, and it must arrive as an empty optional and not as page
  // 0.
  test::post(s.window, slider, kit::SliderCommit{std::nullopt});
  // Stops the test before the indexing below if an event is missing. std::get then throws if an
  // event has another type, so the order of types is checked as well.
  ASSERT_EQ(events->size(), 3u);
  const auto& scroll = std::get<OverlayScrollEvent>((*events)[0]);
  EXPECT_EQ(scroll.offset, 120.5f);
  EXPECT_EQ(scroll.axis, 1);
  const auto& preview = std::get<OverlayBottomBarEvent>((*events)[1]);
  EXPECT_EQ(preview.form, 0);
  EXPECT_EQ(preview.position, std::optional<uint64_t>(12));
  const auto& commit = std::get<OverlayBottomBarEvent>((*events)[2]);
  EXPECT_EQ(commit.form, 3);
  EXPECT_FALSE(commit.position);
}

TEST(WindowClosures, ASplitterDragRisesToTheDockArea) {
  Scene s;
  auto events = std::make_shared<std::vector<OverlayEvent>>();
  const NodeId area = s.add();
  // The divider is a child with no handler of its own. The drag is posted to it while the binding
  // sits on the area, so the event appears only if the message rises to the parent.
  const NodeId divider = kit::add_empty_child(s.window.tree, area);
  bind_dock_splitter(s.window, area, events);
  test::post(s.window, divider, kit::SplitterDrag{0, 1, 1, -12.5f, {0, 2}});
  ASSERT_EQ(events->size(), 1u);
  // The path 0 2 is carried over whole, and the sign of the delta is kept.
  EXPECT_EQ(describe((*events)[0]), "overlay 9 path 0 2 divider 1 phase 1 delta -12.5");
}

TEST(WindowClosures, SelectorFormsForEachSelector) {
  // 0, 1 and 2 have forms of their own and everything from 3 up falls to 7. The largest 64-bit
  // value shows that the selector is not narrowed before it is compared.
  const std::pair<uint64_t, uint8_t> cases[] = {{0, 4}, {1, 3}, {2, 5}, {3, 7}, {9, 7}, {~uint64_t{0}, 7}};
  for (auto [selector, form] : cases) EXPECT_EQ(console_selector_form(selector), form) << selector;
}

TEST(WindowClosures, ChooserCellDoubleClickAnswersZeroThenOne) {
  Scene s;
  const NodeId cell = s.add();
  std::vector<uint8_t> answers;
  // The callback records only the answer; the table above already covers the entry.
  bind_chooser_cell(s.window, cell, 3, [&](uint8_t a, std::optional<uint64_t>) { answers.push_back(a); });
  send(s.window, cell, Send::Click);
  send(s.window, cell, Send::Double);
  // A double click reaches the cell as a click and then a double press. Both are reported, so a
  // receiver must expect answer 0 before answer 1.
  EXPECT_EQ(answers, (std::vector<uint8_t>{0, 1}));
}

// The first press decides. For presses {1, 0} with the box ticked, the cancel reports (false,
// false), and the confirm that follows adds no result and no second close.
TEST(WindowClosures, DeleteConfirmationFinishesOnce) {
  struct Case {
    std::vector<int> presses;  // 0 confirm, 1 cancel
    bool toggle, forced, recycle;
    bool confirmed, dont_ask;
  };
  const Case cases[] = {
      {{0, 0}, true, false, false, true, true},    // confirm twice
      {{0, 1}, false, false, false, true, false},  // confirm then cancel
      {{1, 0}, true, false, false, false, false},  // cancel wins; no rule for a cancel
      {{0}, true, true, false, true, false},       // a flag that keeps asking
      {{0}, true, false, true, true, false},
  };
  for (const Case& k : cases) {
    Scene s;
    const NodeId confirm = s.add(), cancel = s.add(), toggle = s.add();
    auto closer = std::make_shared<test::CountingCloser>();
    auto dialog = std::make_shared<DeleteConfirmation>();
    std::vector<std::pair<bool, bool>> results;
    dialog->result = [&](bool c, bool d) { results.emplace_back(c, d); };
    dialog->closer = closer;
    // Either option alone holds back the "don't ask again" answer: the last two cases tick the box
    // and confirm, yet dont_ask stays false.
    dialog->options.ask_forced = k.forced;
    dialog->options.from_recycle = k.recycle;
    bind_delete_confirmation(s.window, confirm, cancel, toggle, dialog);
    // The tick has to come before the presses, because the result is reported during the first of
    // them.
    if (k.toggle) test::post(s.window, toggle, ToggleChanged{true});
    for (int p : k.presses) send(s.window, p == 0 ? confirm : cancel, Send::Click);
    // Must stop the test when nothing was reported, since results[0] is read next.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(k.confirmed, k.dont_ask));
    EXPECT_EQ(closer->closes, 1);
  }
}

// Checks through the reference count that a node's closures go away with the node.
TEST(WindowClosures, RemovedNodesReleaseTheirClosures) {
  Scene s;
  const NodeId n = s.add();
  auto events = std::make_shared<std::vector<OverlayEvent>>();
  bind_undo_button(s.window, n, events);
  // One reference is the local pointer and the other is held by the bound closure.
  EXPECT_EQ(events.use_count(), 2);
  kit::remove_ui_node(s.window, n);
  // Removing the node drops the closure's reference. If the handler outlived its node, the count
  // would stay at 2 and the vector would be kept alive for as long as the window.
  EXPECT_EQ(events.use_count(), 1);
}

}  // namespace window_closures_test
}  // namespace velk::app
