/*
 * Drives a log list view with made-up pointer, key and menu events and checks what it selects,
 * expands, copies, measures and paints. A driver holds the view and shares a row source with it;
 * after changing that source, a test has to report the change to the view. Each event is followed
 * by a fresh measure, so row positions are current for the next one. Selection, cursor, anchor and
 * expansion are held as row keys, while the layout functions take row indices, so the driver
 * numbers its own rows from key 100 to keep the two apart.
 */
#include "kit/ui/widgets/log_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "kit/ui/tests/support.h"
#include "kit/ui/tests/widgets/golden.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace log_view_test {

using test::TableMeasure;

constexpr NodeId kNode{1, 1};

// Rows in a vector, optionally filtered; keys are the rows' own.
class VectorSource final : public LogSource {
 public:
  std::vector<LogRow> all;
  std::function<bool(const LogRow&)> keep = [](const LogRow&) { return true; };
  std::vector<std::string> samples;

  // Filters again on each call, so a test can swap keep or edit all without a cached list going
  // stale. The pointers refer into all and hold until that vector changes.
  std::vector<const LogRow*> shown() const {
    std::vector<const LogRow*> out;
    for (const LogRow& r : all) {
      if (keep(r)) out.push_back(&r);
    }
    return out;
  }
  uint64_t len() const override { return shown().size(); }
  bool is_empty() const override { return len() == 0; }
  std::optional<LogRow> row(uint64_t i) const override {
    const auto rows = shown();
    return i < rows.size() ? std::optional(*rows[i]) : std::nullopt;
  }
  // An index past the end throws here through at(), whereas row() returns nullopt for it.
  uint64_t key(uint64_t i) const override { return shown().at(i)->key; }
  // A key hidden by the filter gives nullopt, just like one that was never added.
  std::optional<uint64_t> index_of(uint64_t key) const override {
    const auto rows = shown();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]->key == key) return i;
    }
    return std::nullopt;
  }
  std::vector<std::string> time_samples() const override { return samples; }
};

LogRow row(uint64_t key, std::string text, uint8_t level = 3) {
  return LogRow{"12:00:0" + std::to_string(key % 10) + ".123", level == 0 ? "error" : "info", "app", std::move(text),
                key, level};
}

struct Driver {
  TableMeasure measure;
  std::shared_ptr<VectorSource> source = std::make_shared<VectorSource>();
  LogView view = log_view_new();
  EventContext events;
  Rect rect{0, 0, 600, 220};

  explicit Driver(size_t rows = 0) {
    for (size_t i = 0; i < rows; ++i) source->all.push_back(row(100 + i, "message " + std::to_string(i)));
    attach();
  }
  // Tests that fill the source after construction call this again before the first click, because
  // click() asks the layout for the row's top.
  void attach() {
    view.source = source;
    log_view_rows_changed(view, &measure);
    view.measure(true, rect.width, measure);
  }
  // Measuring after the event gives a row that was just expanded its new height before the next
  // click looks up a position.
  bool send(const WidgetEvent& e) {
    events.text_measure = &measure;
    NodeContext c{.context = events, .node = kNode, .rect = rect, .target = kNode, .visible = rect};
    const bool handled = view.event(e, c);
    view.measure(true, rect.width, measure);
    return handled;
  }
  // Aims 5 below the row's top, which is inside even a one-line row of 22. The driver's rect
  // starts at 0,0, so a row top is also a pointer position. The default x of 100 lies right of the
  // gutter; tests pass 8 to hit it.
  bool click(uint64_t index, Modifiers m = {}, uint32_t clicks = 1, float x = 100) {
    return send(WidgetEvent::pointer_down(x, log_row_top(view, index) + 5, clicks, 0, m));
  }
  bool key(uint16_t code, Modifiers m = {}) {
    return send(WidgetEvent::key(KeyChord{.key = code, .ctrl = m.ctrl, .shift = m.shift}));
  }
  uint64_t key_of(uint64_t index) const { return source->key(index); }
};

// The cut needs a dot and exactly three digits at the very end. Two or four digits leave the time
// alone, as does a letter among them, and in "a.b.123" it is the last dot that counts.
TEST(LogView, MillisecondsAreCutOnlyWhenThreeDigitsEndTheTime) {
  struct Case {
    const char* time;
    const char* cut;
  } cases[] = {
      {"12:34:56.789", "12:34:56"}, {"12:34:56.78", "12:34:56.78"}, {"12:34:56.7890", "12:34:56.7890"},
      {"2026-01-02 03:04:05.006", "2026-01-02 03:04:05"}, {"12:34:56.", "12:34:56."}, {"1.2a3", "1.2a3"},
      {"a.b.123", "a.b"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_cut_milliseconds(c.time), c.cut) << c.time;

  Driver d;
  // The column fits its widest sample. Without milliseconds the first two shrink to 8 characters,
  // or 56, but 11:11:11.11 keeps its 11 characters, or 77, and decides the width.
  d.source->samples = {"12:34:56.789", "01:02:03.456", "11:11:11.11"};
  EXPECT_EQ(log_view_column_width(*d.source, true, d.measure), 84);  // twelve characters of 7
  EXPECT_EQ(log_view_column_width(*d.source, false, d.measure), 77);  // "00:00:00.00" stays whole
  log_view_set_milliseconds(d.view, false, &d.measure);
  EXPECT_EQ(d.view.time_width, 77);
}

// The rows are clicked in the order 3, 1, 2 to show that click order does not matter. The chord
// copies tab-separated fields with a newline after each row; the message-only form has newlines
// between rows and none at the end.
TEST(LogView, CopyGivesTheSelectedRowsInIndexOrder) {
  Driver d(5);
  d.click(3);
  d.click(1, Modifiers{.ctrl = 1});
  d.click(2, Modifiers{.ctrl = 1});
  EXPECT_TRUE(d.key('C', Modifiers{.ctrl = 1}));
  EXPECT_EQ(d.events.clipboard_text,
            "12:00:01.123\tinfo\tapp\tmessage 1\n12:00:02.123\tinfo\tapp\tmessage 2\n"
            "12:00:03.123\tinfo\tapp\tmessage 3\n");
  EXPECT_EQ(log_copy_text(d.view, true), "message 1\nmessage 2\nmessage 3");
  // The time is copied whole while milliseconds are hidden.
  log_view_set_milliseconds(d.view, false, &d.measure);
  EXPECT_EQ(log_copy_text(d.view, false)->substr(0, 13), "12:00:01.123\t");
}

TEST(LogView, ClickSelection) {
  Driver d(6);
  d.click(2, Modifiers{.shift = 1});  // no anchor, no cursor: just the row
  EXPECT_EQ(d.view.selected, std::set<uint64_t>{d.key_of(2)});
  EXPECT_EQ(d.view.anchor, d.key_of(2));
  // The range runs from the anchor left by the first click, row 2, to row 4, both ends included.
  d.click(4, Modifiers{.shift = 1});
  EXPECT_EQ(d.view.selected, (std::set<uint64_t>{d.key_of(2), d.key_of(3), d.key_of(4)}));
  d.click(3, Modifiers{.ctrl = 1});  // removes a selected row but moves cursor and anchor to it
  EXPECT_EQ(d.view.selected, (std::set<uint64_t>{d.key_of(2), d.key_of(4)}));
  EXPECT_EQ(d.view.cursor, d.key_of(3));
  EXPECT_EQ(d.view.anchor, d.key_of(3));
  // A secondary press on a selected row keeps the selection.
  d.send(WidgetEvent::pointer_down(100, log_row_top(d.view, 4) + 5, 1, 1));
  EXPECT_EQ(d.view.selected.size(), 2u);
  // Row 0 is not selected, so here the secondary press replaces the selection.
  d.send(WidgetEvent::pointer_down(100, log_row_top(d.view, 0) + 5, 1, 1));
  EXPECT_EQ(d.view.selected, std::set<uint64_t>{d.key_of(0)});
}

// A double click is sent as one press with a count of 2. On the one-line row it just selects; on
// the row with a line break it also switches between collapsed and full height.
TEST(LogView, DoubleClicksAndTheGutterToggleExpansion) {
  Driver d;
  d.source->all = {row(1, "short"), row(2, "two\nlines"), row(3, "x")};
  d.attach();
  d.click(0, {}, 2);
  EXPECT_TRUE(d.view.expanded.empty());
  EXPECT_EQ(d.view.selected, std::set<uint64_t>{1});
  d.click(1, {}, 2);
  EXPECT_EQ(d.view.expanded, std::set<uint64_t>{2});
  EXPECT_EQ(log_row_height(d.view, 1), 38);  // two lines of 16 + 6
  // Row 0 takes 22 and the expanded row 1 takes 38, so row 2 starts at 60.
  EXPECT_EQ(log_row_top(d.view, 2), 60);
  d.click(1, {}, 2);
  EXPECT_TRUE(d.view.expanded.empty());
  d.click(0);
  d.click(1, {}, 1, 8);  // in the gutter: the selection stays
  EXPECT_EQ(d.view.expanded, std::set<uint64_t>{2});
  EXPECT_EQ(d.view.selected, std::set<uint64_t>{1});
  EXPECT_EQ(d.view.cursor, 2u);
}

TEST(LogView, UpAfterTheCursorRowWasFilteredOutGoesToTheLastRow) {
  Driver d(6);
  d.click(2);
  // Hides key 102, the cursor row. The view learns of it through log_view_rows_changed, which
  // drops the cursor and the selection.
  d.source->keep = [](const LogRow& r) { return r.key != 102; };
  log_view_rows_changed(d.view, &d.measure);
  EXPECT_EQ(d.view.cursor, std::nullopt);
  EXPECT_TRUE(d.view.selected.empty());
  EXPECT_TRUE(d.key(38));
  EXPECT_EQ(d.view.cursor, 105u);
  EXPECT_TRUE(d.key(38));
  EXPECT_EQ(d.view.cursor, 104u);
  // Key 36 jumps to the first row: a single Up from 104 would have reached just 103.
  d.key(36);
  d.key(38);  // stays at the first row
  EXPECT_EQ(d.view.cursor, 100u);
  ASSERT_FALSE(d.events.scroll_into_view.empty());
  // The first row spans 0 to 22; a margin of 3 above and below gives a top of -3 and a height of
  // 28.
  EXPECT_EQ(d.events.scroll_into_view.back().rect, (Rect{0, -3, 1, 28}));
}

TEST(LogView, RowAtYMatchesALinearScanWithExpandedRows) {
  Driver d;
  for (uint64_t i = 0; i < 40; ++i) {
    d.source->all.push_back(row(i, i % 7 == 3 ? "a\nb\nc" : i % 11 == 5 ? "x\ny" : "one line"));
  }
  d.attach();
  for (uint64_t i = 0; i < 40; ++i) {
    if (i % 7 == 3 || i % 11 == 5) d.view.expanded.insert(i);
  }
  // The expanded set was edited directly, without an event. No real width equals -1, so the next
  // measure lays the rows out again.
  d.view.layout.layout_width = -1;
  d.view.measure(true, d.rect.width, d.measure);
  // Rows 3, 10, 17, 24, 31 and 38 have three lines and 5, 16, 27 and 38 match the two-line rule.
  // Row 38 fits both and counts once, as three lines.
  ASSERT_EQ(d.view.layout.expanded_rows.size(), 9u);
  std::vector<float> tops;
  float top = 0;
  for (uint64_t i = 0; i < 40; ++i) {
    tops.push_back(top);
    top += (i % 7 == 3) ? 54 : (i % 11 == 5) ? 38 : 22;
  }
  EXPECT_EQ(log_total_height(d.view), top);
  // Starts above the first row and runs past the last, where no row is expected. A y exactly on a
  // boundary belongs to the lower row, since its top is at or above y.
  for (float y = -3; y < top + 30; y += 0.5f) {
    std::optional<uint64_t> want;
    for (uint64_t i = 0; i < 40; ++i) {
      if (y >= 0 && y < top && tops[i] <= y) want = i;
    }
    ASSERT_EQ(log_row_at_y(d.view, y), want) << y;
  }
}

// The driver's empty VectorSource answers nullopt for a missing row, but the shared empty source
// ends the process when it is read, hence the death tests.
TEST(LogView, AnEmptySourceTakesNoFocusAndCannotBeRead) {
  Driver d;
  EXPECT_FALSE(d.view.interactive());
  EXPECT_EQ(d.view.measure(true, 300, d.measure).height, 0);
  EXPECT_EQ(log_row_at_y(d.view, 0), std::nullopt);
  EXPECT_FALSE(d.key(40));
  EXPECT_DEATH(empty_log_source()->row(0), "no lines");
  EXPECT_DEATH(empty_log_source()->key(0), "no lines");
}

TEST(LogView, MenuTogglesMillisecondsAndAsksToClear) {
  Driver d(3);
  d.source->samples = {"12:00:00.123"};
  d.attach();
  d.click(1);
  WidgetEvent menu = WidgetEvent::simple(WidgetEventKind::ContextMenu);
  menu.has_position = 0;
  EXPECT_TRUE(d.send(menu));
  ASSERT_TRUE(d.events.menu);
  EXPECT_EQ(d.events.menu->items.size(), 6u);  // one line: no Show All
  EXPECT_TRUE(d.events.menu->from_keyboard);
  // Without a pointer position the menu opens at the cursor row: row 1 spans 22 to 44, and 44 is
  // its lower edge.
  EXPECT_EQ(d.events.menu->y, 44);
  WidgetEvent reply = WidgetEvent::simple(WidgetEventKind::MenuReplyValue);
  reply.value = 3;
  EXPECT_TRUE(d.send(reply));
  EXPECT_TRUE(d.view.hide_milliseconds);
  EXPECT_EQ(d.view.time_width, 56);
  reply.value = 4;
  EXPECT_TRUE(d.send(reply));
  ASSERT_EQ(d.events.messages.size(), 2u);
  ASSERT_TRUE(d.events.messages[0].payload.get<LogMillisecondsToggled>());
  EXPECT_FALSE(d.events.messages[0].payload.get<LogMillisecondsToggled>()->shown);
  EXPECT_TRUE(d.events.messages[1].payload.get<LogClearRequest>());
  // Values 3 and 4 were handled above; 5 is refused here.
  reply.value = 5;
  EXPECT_FALSE(d.send(reply));
}

// A band of rows: selected, hovered, an error, an expanded row and the count badge.
TEST(LogView, GoldenBand) {
  std::string out;
  for (int light = 0; light < 2; ++light) {
    set_theme_flag(light);
    Driver d;
    d.source->all = {row(1, "started"), row(2, "disk full", 0), row(3, "first\nsecond"), row(4, "hovered"),
                     row(5, "below the band")};
    d.source->samples = {"12:00:00.000"};
    d.attach();
    d.click(0);
    d.click(1, Modifiers{.ctrl = 1});
    d.click(2, {}, 1, 8);
    // 3 is the index of the "hovered" row; its key is 4.
    d.view.hover = 3;
    d.view.focused = true;
    d.view.measure(true, d.rect.width, d.measure);
    const auto calls = test::painter_calls(d.measure, [&](DrawContext& c) {
      // With the third row expanded, the tops are 0, 22, 44, 82 and 104. A clip height of 100 cuts
      // into the fourth row and leaves out the fifth.
      draw_push_clip(c, {0, 0, 600, 100});
      d.view.paint(c, d.rect, PaintState{});
      draw_pop_clip(c);
    });
    out += light ? "# light\n" : "# dark\n";
    for (const std::string& line : calls) out += line + "\n";
  }
  // The theme flag is global, so it goes back to dark for the tests that follow.
  set_theme_flag(0);
  test::expect_golden("log-band", out);
}

}  // namespace log_view_test
}  // namespace velk::kit
