#include "app/ui/window_closures.h"

#include <gtest/gtest.h>

#include "app/ui/tests/closure_support.h"

namespace velk::app {
namespace {

using kit::Clicked;
using kit::NodeId;
using kit::ToggleChanged;

struct Scene {
  kit::UiWindow window = test::sized_window();
  NodeId add() { return kit::add_empty_child(window.tree, window.tree.root); }
};

// The messages a closure row can receive.
enum class Send { Click, Toggle, Double };

void send(kit::UiWindow& w, NodeId n, Send s) {
  switch (s) {
    case Send::Click: test::post(w, n, Clicked{}); break;
    case Send::Toggle: test::post(w, n, ToggleChanged{true}); break;
    case Send::Double: test::post(w, n, DoublePressed{}); break;
  }
}

TEST(WindowClosures, OverlayRowsAppendTheirRecords) {
  struct Row {
    const char* name;
    std::function<void(kit::UiWindow&, NodeId, OverlayEvents)> bind;
    Send message;
    std::function<bool(const OverlayEvent&)> expect;
  };
  const Value128 v{7, 9};
  const Row rows[] = {
      {"bar button", [](auto& w, NodeId n, OverlayEvents e) { bind_overlay_button(w, n, e, 0x21); }, Send::Click,
       [](const OverlayEvent& e) { return std::get_if<OverlayButtonEvent>(&e) && std::get<OverlayButtonEvent>(e).code == 0x21; }},
      {"bottom bar", [](auto& w, NodeId n, OverlayEvents e) { bind_bottom_bar_button(w, n, e, 4); }, Send::Click,
       [](const OverlayEvent& e) {
         auto* b = std::get_if<OverlayBottomBarEvent>(&e);
         return b && b->form == 2 && b->code == 4;
       }},
      {"info panel", [v](auto& w, NodeId n, OverlayEvents e) { bind_info_button(w, n, e, v); }, Send::Click,
       [v](const OverlayEvent& e) { return std::get_if<OverlayInfoEvent>(&e) && std::get<OverlayInfoEvent>(e).value == v; }},
      {"undo", [](auto& w, NodeId n, OverlayEvents e) { bind_undo_button(w, n, e); }, Send::Click,
       [](const OverlayEvent& e) { return std::holds_alternative<OverlayUndoEvent>(e); }},
  };
  for (const Row& row : rows) {
    Scene s;
    const NodeId n = s.add();
    auto events = std::make_shared<std::vector<OverlayEvent>>();
    row.bind(s.window, n, events);
    send(s.window, n, Send::Toggle);  // another type: nothing
    EXPECT_TRUE(events->empty()) << row.name;
    send(s.window, n, row.message);
    ASSERT_EQ(events->size(), 1u) << row.name;
    EXPECT_TRUE(row.expect(events->front())) << row.name;
  }
}

TEST(WindowClosures, ConsoleRowsAppendTheirCommands) {
  Scene s;
  auto commands = std::make_shared<std::vector<ConsoleCommand>>();
  const NodeId run = s.add(), open = s.add();
  bind_console_button(s.window, run, commands, ConsoleCommand{.form = 2, .text = "reload"});
  bind_console_button(s.window, open, commands, ConsoleCommand{.form = 0, .byte = 3});
  send(s.window, run, Send::Click);
  send(s.window, open, Send::Click);
  send(s.window, run, Send::Click);
  const std::vector<ConsoleCommand> want = {
      {.form = 2, .text = "reload"}, {.form = 0, .byte = 3}, {.form = 2, .text = "reload"}};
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
  test::post(s.window, slider, kit::SliderCommit{std::nullopt});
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

TEST(WindowClosures, SelectorFormsForEachSelector) {
  const std::pair<uint64_t, uint8_t> cases[] = {{0, 4}, {1, 3}, {2, 5}, {3, 7}, {9, 7}, {~uint64_t{0}, 7}};
  for (auto [selector, form] : cases) EXPECT_EQ(console_selector_form(selector), form) << selector;
}

TEST(WindowClosures, ActingRowsAndTheirMismatches) {
  struct Result {
    std::vector<std::string> log;
  };
  struct Row {
    const char* name;
    std::function<void(kit::UiWindow&, NodeId, std::shared_ptr<Result>)> bind;
    Send message;
    Send other;
    std::string want;
  };
  const auto chooser = [](std::shared_ptr<Result> r) {
    return [r](uint8_t answer, std::optional<uint64_t> entry) {
      r->log.push_back("answer " + std::to_string(answer) + (entry ? " entry " + std::to_string(*entry) : ""));
    };
  };
  const Row rows[] = {
      {"setting toggle",
       [](auto& w, NodeId n, auto r) {
         bind_setting_toggle(w, n, 42, [r](uint32_t id, bool on) {
           r->log.push_back("setting " + std::to_string(id) + (on ? " on" : " off"));
         });
       },
       Send::Toggle, Send::Click, "setting 42 on"},
      {"chooser button 3", [&](auto& w, NodeId n, auto r) { bind_chooser_button(w, n, 3, chooser(r)); }, Send::Click,
       Send::Toggle, "answer 3"},
      {"chooser button 2", [&](auto& w, NodeId n, auto r) { bind_chooser_button(w, n, 2, chooser(r)); }, Send::Click,
       Send::Double, "answer 2"},
      {"chooser cell click", [&](auto& w, NodeId n, auto r) { bind_chooser_cell(w, n, 17, chooser(r)); }, Send::Click,
       Send::Toggle, "answer 0 entry 17"},
      {"chooser cell double", [&](auto& w, NodeId n, auto r) { bind_chooser_cell(w, n, 17, chooser(r)); },
       Send::Double, Send::Toggle, "answer 1 entry 17"},
      {"result byte",
       [](auto& w, NodeId n, auto r) {
         auto slot = std::make_shared<std::optional<uint8_t>>();
         bind_result_byte(w, n, slot, 5);
         bind_setting_toggle(w, n, 0, [r, slot](uint32_t, bool) { r->log.push_back("slot " + std::to_string(slot->value_or(0))); });
       },
       Send::Click, Send::Double, ""},
      {"clicked flag",
       [](auto& w, NodeId n, auto r) {
         auto flag = std::make_shared<bool>(false);
         bind_clicked_flag(w, n, flag);
         bind_setting_toggle(w, n, 0, [r, flag](uint32_t, bool) { r->log.push_back(*flag ? "flag" : "no flag"); });
       },
       Send::Click, Send::Double, ""},
  };
  for (const Row& row : rows) {
    Scene s;
    const NodeId n = s.add();
    auto result = std::make_shared<Result>();
    row.bind(s.window, n, result);
    send(s.window, n, row.other);
    EXPECT_TRUE(result->log.empty()) << row.name;
    send(s.window, n, row.message);
    if (!row.want.empty()) {
      EXPECT_EQ(result->log, std::vector<std::string>{row.want}) << row.name;
    } else {
      // The slot rows: a toggle on the same node reads what the click wrote.
      send(s.window, n, Send::Toggle);
      ASSERT_EQ(result->log.size(), 1u) << row.name;
      EXPECT_TRUE(result->log[0] == "slot 5" || result->log[0] == "flag") << row.name << " " << result->log[0];
    }
  }
}

TEST(WindowClosures, ChooserCellDoubleClickAnswersZeroThenOne) {
  Scene s;
  const NodeId cell = s.add();
  std::vector<uint8_t> answers;
  bind_chooser_cell(s.window, cell, 3, [&](uint8_t a, std::optional<uint64_t>) { answers.push_back(a); });
  send(s.window, cell, Send::Click);
  send(s.window, cell, Send::Double);
  EXPECT_EQ(answers, (std::vector<uint8_t>{0, 1}));
}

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
    dialog->ask_forced = k.forced;
    dialog->from_recycle = k.recycle;
    bind_delete_confirmation(s.window, confirm, cancel, toggle, dialog);
    if (k.toggle) test::post(s.window, toggle, ToggleChanged{true});
    for (int p : k.presses) send(s.window, p == 0 ? confirm : cancel, Send::Click);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], std::make_pair(k.confirmed, k.dont_ask));
    EXPECT_EQ(closer->closes, 1);
  }
}

TEST(WindowClosures, RemovedNodesReleaseTheirClosures) {
  Scene s;
  const NodeId n = s.add();
  auto events = std::make_shared<std::vector<OverlayEvent>>();
  bind_undo_button(s.window, n, events);
  EXPECT_EQ(events.use_count(), 2);
  kit::remove_ui_node(s.window, n);
  EXPECT_EQ(events.use_count(), 1);
}

}  // namespace
}  // namespace velk::app
