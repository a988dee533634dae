/*
 * Checks a searchable list window from its overall size down to single painted rows.
 * PaletteFixture builds it with build_palette around a fake provider and a fake window host, then
 * updates and lays it out, so each test starts from a finished window. Simulated keys and clicks
 * go through dispatch_input, the callbacks that come out are run, and the window is updated again.
 * Both fakes log their calls as text, and the host holds deferred tasks until run_deferred, which
 * lets a test look at the state between closing and destruction.
 */
#include "kit/ui/palette/palette.h"
#include "kit/ui/palette/palette_window.h"

#include <gtest/gtest.h>

#include "kit/core/tests/ui_test_widgets.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/tests/widgets/golden.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {
namespace palette_test {

PaletteRow command(uint64_t id, std::string title) { return PaletteRow{.kind = 1, .item_id = id, .title = std::move(title)}; }
// As the tests below use them, kind 0 can be highlighted but runs nothing, 2 is a header, 3 an
// inactive item and 4 a note. item_id keeps its default, so use command() where a run is to be
// checked.
PaletteRow of_kind(uint8_t kind, std::string title) { return PaletteRow{.kind = kind, .title = std::move(title)}; }

struct TestProvider final : PaletteProvider {
  std::vector<PaletteRow> next;
  // While this is nullopt the spec's own empty text stays in force; a value here replaces it.
  std::optional<std::string> empty;
  std::vector<std::string> calls;
  std::vector<PaletteRow> rows(const std::string& query) override {
    calls.push_back("rows " + query);
    // Returns a copy, so the same rows are given again for each later query until a test changes
    // next.
    return next;
  }
  void run(uint64_t id) override { calls.push_back("run " + std::to_string(id)); }
  void dismiss() override { calls.push_back("dismiss"); }
  std::optional<std::string> empty_text(const std::string&) override { return empty; }
};

struct TestWindowHost final : PaletteWindowHost {
  std::vector<std::string> calls;
  std::vector<std::function<void()>> deferred;
  void resize(int32_t w, int32_t h) override { calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
  void invalidate() override {}
  void destroy() override { calls.push_back("destroy"); }
  void post_deferred_task(std::function<void()> task) override { deferred.push_back(std::move(task)); }
  void run_deferred() {
    // The list is swapped out before it is walked, so a task that posts another cannot disturb the
    // loop; the new one waits for the next call.
    for (auto& task : std::exchange(deferred, {})) task();
  }
};

// The palette window's tree as its builder makes it.
struct PaletteFixture {
  UiWindow window;
  std::shared_ptr<test::FakeHost> ui_host = std::make_shared<test::FakeHost>();
  test::TableMeasure measure;
  std::shared_ptr<TestProvider> provider = std::make_shared<TestProvider>();
  std::shared_ptr<TestWindowHost> host = std::make_shared<TestWindowHost>();
  std::shared_ptr<PaletteSession> palette;
  NodeId query;

  explicit PaletteFixture(std::vector<PaletteRow> rows, float scale = 1, std::string initial_query = "") {
    window.host = ui_host;
    // The window points at this fixture's own member, so a fixture must stay where it was built: a
    // copy or a moved one would still refer to the old object.
    window.text_measure = &measure;
    window.ui_scale = scale;
    // Must be set before the palette is built, because the provider is asked for rows while this
    // constructor runs.
    provider->next = std::move(rows);
    PaletteSpec spec{.placeholder = "Search", .initial_query = std::move(initial_query), .empty_text = "No results",
                     .hints = {{{"Up", "Down"}, "Move"}, {{"Enter"}, "Run"}}, .footer = "Commands"};
    palette = build_palette(window, spec, provider, host);
    query = palette->query;
    update_ui_window(window);
    layout_tree(window.tree, measure);
  }
  // Sends a press and then a release. Callbacks are run and the window is updated after each, so
  // the release meets the state that the press left behind.
  void key(uint16_t code) {
    for (bool down : {true, false}) {
      DispatchOutcome out = dispatch_input(window, &measure, InputEvent::key_event(code, down), {}, 0);
      run_emitted_callbacks(out.callbacks, window);
      update_ui_window(window);
    }
  }
  void click_list_row(size_t index) {
    const Rect list = node_layer_rect(window.tree, palette->list);
    // A row's top is the list's top plus the heights of the rows before it, since heights differ
    // by kind. Five pixels further down lies inside the row.
    float y = list.y;
    for (size_t i = 0; i < index; ++i) y += palette_row_height(palette->model->rows, i);
    for (InputKind kind : {InputKind::PointerDown, InputKind::PointerUp}) {
      DispatchOutcome out = dispatch_input(window, &measure, InputEvent::pointer(kind, list.x + 100, y + 5), {}, 0);
      run_emitted_callbacks(out.callbacks, window);
      update_ui_window(window);
    }
  }
  void click_escape_hint() {
    const Rect r = node_layer_rect(window.tree, palette->escape_hint);
    for (InputKind kind : {InputKind::PointerDown, InputKind::PointerUp}) {
      DispatchOutcome out = dispatch_input(window, &measure, InputEvent::pointer(kind, r.x + 3, r.y + 3), {}, 0);
      run_emitted_callbacks(out.callbacks, window);
      update_ui_window(window);
    }
  }
};

// Ids equal indexes, so choosing row 0 would be logged as "run 0".
std::vector<PaletteRow> commands(size_t n) {
  std::vector<PaletteRow> out;
  for (size_t i = 0; i < n; ++i) out.push_back(command(i, "Command " + std::to_string(i)));
  return out;
}

TEST(Palette, TheWindowHeightFollowsTheRows) {
  struct Case {
    size_t rows;
    int height;
  } cases[] = {{0, 162}, {10, 526}, {50, 578}};
  for (const Case& c : cases) {
    PaletteFixture f(commands(c.rows));
    EXPECT_EQ(f.host->calls.back(), "resize 640x" + std::to_string(c.height)) << c.rows;
    EXPECT_EQ(node_at(f.window.tree, f.window.tree.root).rect.height, c.height);
    EXPECT_EQ(node_at(f.window.tree, f.palette->scroll_view).style->height,
              (SizeSpec{SizeKind::Fixed, static_cast<float>(c.height) - kPaletteChrome}));
  }
  PaletteFixture scaled(commands(0), 1.5f);
  // The host is given scaled sizes: 640 * 1.5 = 960 and 162 * 1.5 = 243.
  EXPECT_EQ(scaled.host->calls.back(), "resize 960x243");
  EXPECT_EQ(scaled.palette->model->empty_text, "No results");
  scaled.provider->empty = "Nothing matches";
  palette_query_changed(*scaled.palette, "zz");
  EXPECT_EQ(scaled.palette->model->empty_text, "Nothing matches");
}

TEST(Palette, TheBuiltTreeStacksSearchRowRulesListAndFooter) {
  PaletteFixture f(commands(2), 1, "zo");
  const UiTree& tree = f.window.tree;
  EXPECT_EQ(f.provider->calls.front(), "rows zo");
  EXPECT_EQ(tree.focused, f.query);
  const auto& input = static_cast<const TextInput&>(*node_at(tree, f.query).widget);
  EXPECT_EQ(input.box.text, "zo");
  // 51 search row, 1 rule, the list area (two rows + 28), 1 rule, 45 footer.
  const Rect root = node_at(tree, tree.root).rect;
  // That makes 206 for two rows of 40 each.
  EXPECT_EQ(root.height, 51 + 1 + 108 + 1 + 45);
  const Rect list_area = node_layer_rect(tree, f.palette->scroll_view);
  EXPECT_EQ(list_area.y, 52);
  EXPECT_EQ(list_area.height, 108);
  const Rect list = node_layer_rect(tree, f.palette->list);
  // The 28 of padding is split evenly, 14 above the rows and 14 below: 14 + 80 + 14 = 108.
  EXPECT_EQ(list.y, 52 + 14);
  EXPECT_EQ(list.height, 80);
  const Rect esc = node_layer_rect(tree, f.palette->escape_hint);
  EXPECT_EQ(esc.x + esc.width, kPaletteWidth - 24);
  // Centred on the search row, whose middle is at 25.5.
  EXPECT_EQ(esc.y + esc.height / 2, 51.0f / 2);
  const Rect query = node_layer_rect(tree, f.query);
  EXPECT_GT(query.width, 400);
  EXPECT_LT(query.x + query.width, esc.x);
}

TEST(Palette, RowHeightsAndTheFirstHoverableRow) {
  const std::vector<PaletteRow> rows = {of_kind(2, "Recent"), command(1, "a"), of_kind(2, "More"), of_kind(4, "note")};
  // A header in first place is 22 high; one further down is 30, as the next line shows.
  EXPECT_EQ(palette_row_height(rows, 0), 22);
  EXPECT_EQ(palette_row_height(rows, 2), 30);
  EXPECT_EQ(palette_row_height(rows, 3), 40);
  // The rows add up to 22 + 40 + 30 + 40 = 132, and 28 of padding is added.
  EXPECT_EQ(palette_list_height(rows), 132 + 28);
  PaletteFixture f(rows);
  EXPECT_EQ(f.palette->model->hovered, 1u);
}

TEST(Palette, UpAndDownSkipHeadersNotesAndInactiveItems) {
  PaletteFixture f({of_kind(2, "Top"), command(1, "one"), of_kind(4, "note"), of_kind(2, "Next"), of_kind(0, "item"),
                    of_kind(3, "inactive"), command(2, "two")});
  EXPECT_EQ(f.palette->model->hovered, 1u);
  const struct {
    uint16_t key;
    size_t hovered;
  } steps[] = {{0x28, 4}, {0x28, 6}, {0x28, 6}, {0x26, 4}, {0x26, 1}, {0x26, 1}};
  for (const auto& s : steps) {
    f.key(s.key);
    EXPECT_EQ(f.palette->model->hovered, s.hovered);
  }
}

TEST(Palette, EscapeThenTheEscHintDismissesOnceAndDestroysLater) {
  PaletteFixture f(commands(3));
  f.key(0x1B);
  EXPECT_EQ(f.provider->calls.back(), "dismiss");
  // Destruction is only posted at this point, so the tree survives the key event that asked for
  // it.
  EXPECT_EQ(std::count(f.host->calls.begin(), f.host->calls.end(), "destroy"), 0);
  f.click_escape_hint();  // before the window is gone
  EXPECT_EQ(std::count(f.provider->calls.begin(), f.provider->calls.end(), "dismiss"), 1);
  // Still one task: the second request to close neither told the provider again nor posted another
  // destroy.
  EXPECT_EQ(f.host->deferred.size(), 1u);
  f.host->run_deferred();
  EXPECT_EQ(std::count(f.host->calls.begin(), f.host->calls.end(), "destroy"), 1);
  // A row chosen while closing runs nothing.
  palette_row_chosen(*f.palette, 0);
  EXPECT_EQ(std::count(f.provider->calls.begin(), f.provider->calls.end(), "run 0"), 0);
}

TEST(Palette, ChoosingRows) {
  PaletteFixture f({of_kind(0, "plain"), command(7, "seven")});
  f.click_list_row(0);  // highlights, runs nothing
  EXPECT_EQ(f.palette->model->hovered, 0u);
  EXPECT_FALSE(f.palette->closing);
  f.click_list_row(1);
  EXPECT_EQ(f.provider->calls.back(), "run 7");
  EXPECT_TRUE(f.palette->closing);
  // Submitting again while closing must not run the chosen command a second time.
  palette_submit(*f.palette);
  EXPECT_EQ(std::count(f.provider->calls.begin(), f.provider->calls.end(), "run 7"), 1);
  f.host->run_deferred();
  EXPECT_EQ(f.host->calls.back(), "destroy");

  // Neither kind can be highlighted, so there is no current row: Enter must leave the palette open
  // and Down must find nothing to move to.
  PaletteFixture none({of_kind(2, "Header"), of_kind(4, "note")});
  palette_submit(*none.palette);  // Enter with no hoverable row
  none.key(0x28);
  EXPECT_FALSE(none.palette->closing);
  EXPECT_EQ(none.palette->model->hovered, std::nullopt);
}

TEST(Palette, GoldenRows) {
  std::string out;
  for (int light = 0; light < 2; ++light) {
    // The theme flag outlives the test, so it is put back to 0 after the loop; otherwise later
    // tests would draw with light colours.
    set_theme_flag(light);
    auto model = std::make_shared<PaletteModel>();
    PaletteRow open = command(1, "Open file");
    open.chips = {PaletteChip{.kind = 0, .chord = ChordCaps{.parts = {"Ctrl", "O"}}}, PaletteChip{.kind = 1, .text = "File"}};
    PaletteRow book = of_kind(0, "Book title");
    book.leading = "12:30";
    book.chips = {PaletteChip{.kind = 2, .text = "New", .style = 1}, PaletteChip{.kind = 2, .text = "cbz", .style = 0}};
    PaletteRow faded = command(2, "Faded");
    faded.dimmed = true;
    faded.color_role = 2;
    model->rows = {of_kind(2, "Commands"), open, book, faded, of_kind(4, "No more")};
    model->hovered = 1;
    PaletteList list;
    list.model = model;
    test::TableMeasure m;
    // The list is painted on its own, without a window. The height is 22 for the header plus 4 *
    // 40 for the other rows, which makes 182.
    const auto calls = test::painter_calls(m, [&](DrawContext& c) { list.paint(c, {0, 14, 640, 182}, PaintState{}); });
    out += light ? "# light\n" : "# dark\n";
    for (const std::string& line : calls) out += line + "\n";
  }
  set_theme_flag(0);
  test::expect_golden("palette-rows", out);
}

// The whole window as the builder makes it: panel, magnifier, query
// placeholder, Esc key cap, rules, a header and two rows, footer hints.
TEST(Palette, GoldenWindow) {
  set_theme_flag(1);
  // The last title is not ASCII, so the expected output covers multi-byte text as well.
  PaletteFixture f({of_kind(2, "Commands"), command(1, "Open file"), command(2, "파일 열기")});
  const auto calls = test::painter_calls(f.measure, [&](DrawContext& c) { paint_tree(f.window, c); });
  // Put back as soon as the calls are captured, since the flag is shared with the other tests.
  set_theme_flag(0);
  std::string out;
  for (const std::string& line : calls) out += line + "\n";
  test::expect_golden("palette-window", out);
}

}  // namespace palette_test
}  // namespace velk::kit
