// The extension chooser and the layout rules editor in the settings window,
// owned by a fake viewer, at the prefix's dpi: real clicks and typed keys,
// pixels read back, screenshots into VELK_SETTINGS_SHOTS. The try-out's
// files come from VELK_TRY_DIR (made by the script with zip, 7z and
// ImageMagick). The last case applies through the program's own backend,
// whose HKCU keys the script reads back with "wine reg query".
#include <gtest/gtest.h>

// Before windows.h: the widget headers name a member that rpcndr.h defines away.
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/text_input.h"

#include "app/win/settings_window.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/process/assoc.h"
#include "app/core/process/file_types.h"
#include "app/core/win/worker_thread_win32.h"
#include "app/ui/settings/assoc_page.h"
#include "app/ui/settings/rules_page.h"
#include "app/win/assoc.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/utf.h"
#include "kit/ui/label.h"
#include "kit/ui/theme.h"
#include "kit/win/dialog_window.h"
#include "kit/win/tests/backend_support.h"

namespace velk::app {
namespace assoc_rules_screen_test {

using kit::test::client_pixel;
using kit::test::close_to;
using kit::test::pump_until;

// Sets the page's scale through viewer_dpi and also names the screenshots.
uint32_t screen_dpi() { return GetDpiForSystem(); }
// An unset variable reads as empty, because a std::string can't be made from a null pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Answers fixed states and writes nothing, so tests that use it leave the registry alone.
class FakeBackend final : public AssociationsBackend {
 public:
  // Three registered types are the starting ticks, which the summary text counts on later.
  std::vector<std::string> registered{"jpg", "png", "cbz"};
  AssociationState association_state() override { return {registered, true}; }
  ThumbnailState thumbnail_state() override { return {{"cbz"}, false}; }
  bool badge_enabled() override { return false; }
  AssocStatus apply_associations(std::span<const std::string>) override { return {}; }
  AssocStatus apply_thumbnail_handlers(std::span<const std::string>, bool) override { return {}; }
  void open_default_apps() override {}
  bool applying_sets_default() override { return false; }
  std::vector<std::vector<std::string>> linked_extensions() override { return {}; }
};

// The viewer end of the channel: counts what arrives, takes the boxes.
class FakeViewer {
 public:
  // The handler captures this, so the object has to stay where it was built.
  FakeViewer() {
    window_ = kit::test::open_test_window(40, 40, 900, 640, WS_OVERLAPPEDWINDOW);
    window_->handler->on_message = [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
      // Other messages keep their default handling, so the fake still acts as an ordinary window.
      if (message != kSettingsChannel) return std::nullopt;
      // Code 1 brings the new window's handle and code 2 says that it is gone; open() waits on
      // this field.
      if (wparam == 1) opened = reinterpret_cast<HWND>(lparam);
      if (wparam == 2) opened = nullptr;
      // A box sent with a message stays held until it is taken, so each one is taken even though
      // the tests don't read it.
      if (wparam == 7) (void)take_settings_placement(lparam);
      if (wparam != 1 && wparam != 2 && wparam != 7) (void)take_settings_message(wparam, lparam);
      codes.push_back(wparam);
      return 0;
    };
  }
  ~FakeViewer() {
    // The settings window goes while the viewer still lives to receive its last posts.
    // DestroyWindow sends no WM_CLOSE, so changes left unapplied can't raise a prompt here.
    if (const HWND s = settings_window_handle()) DestroyWindow(s);
    pump_until([&] { return settings_window_handle() == nullptr; }, 5000);
  }
  HWND open(AssociationsBackend* backend, uint8_t language = 2) {
    SettingsWindowRequest r;
    r.record.record.language = language;
    r.viewer = window_->window;
    r.viewer_dpi = screen_dpi();
    r.cache = kit::test::test_cache();
    r.backend = backend;
    // Takes the real route: the request is queued, the deferred task creates the window, and the
    // pump then waits for both the opened post and the first paint. Without that paint the pixel
    // checks would read an empty window.
    queue_create_settings_window(std::move(r));
    kit::run_deferred_work();
    pump_until([&] { return opened && kit::is_window_painted(opened); }, 15000);
    return opened;
  }
  HWND opened = nullptr;
  std::vector<uint64_t> codes;

 private:
  std::unique_ptr<kit::test::TestWindow> window_;
};

// The pointer is borrowed from the window's handler and dies with it. It stays null if the handler
// isn't reached, hence the assertions after it.
SettingsWindow* state_of(HWND window) {
  SettingsWindow* out = nullptr;
  kit::with_window_handler<SettingsWindowHandler>(
      window, std::function<void(SettingsWindowHandler&)>([&](SettingsWindowHandler& h) { out = &h.state(); }));
  return out;
}

// The tests change the page directly, without a message that would lay it out, so this has to run
// before node rectangles are read or clicked.
void layout(HWND window) {
  kit::with_window_handler<SettingsWindowHandler>(
      window, std::function<void(SettingsWindowHandler&)>([](SettingsWindowHandler& h) { h.fit_to_client(); }));
}

// RDW_UPDATENOW paints before the call returns, so the pixels can be read on the next line.
void repaint(HWND window) { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

// The chooser's groups scrolled to their end, where the Added group is.
void scroll_groups_to_end(HWND window, SettingsWindow& w) {
  const kit::NodeId view = w.chooser_page->groups_view;
  const kit::UiNode& node = kit::node_at(w.ui.tree, view);
  // The end is the content height less the view's: 900 in a view of 500 scrolls to 400. The max
  // keeps a list shorter than its view at 0. The layout that follows moves the nodes to the new
  // offset.
  kit::set_scroll_offset(w.ui.tree, view, 0, std::max(0.0f, node.content_size.height - node.rect.height));
  layout(window);
  repaint(window);
}

// Node rectangles are in DIPs, mouse messages in client pixels: a node at x 100 and 40 wide has
// its centre at 180 at scale 1.5.
POINT centre_of(SettingsWindow& w, kit::NodeId node) {
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float s = w.ui.ui_scale;
  return {static_cast<LONG>((r.x + r.width / 2) * s), static_cast<LONG>((r.y + r.height / 2) * s)};
}

void click_node(HWND window, SettingsWindow& w, kit::NodeId node) {
  const POINT p = centre_of(w, node);
  const LPARAM at = MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
  // The move comes first, so the hover state is on the node before the button goes down, as with a
  // real pointer. The messages are sent and so handled in order, but the node must be on screen: a
  // point outside the view would hit something else.
  SendMessageW(window, WM_MOUSEMOVE, 0, at);
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(window, WM_LBUTTONUP, 0, at);
}

void type_text(HWND window, const std::string& text) {
  // One WM_CHAR for each UTF-16 unit, as Windows delivers typed text; a character outside the
  // basic plane goes as its two surrogates.
  for (char16_t unit : utf8_to_utf16(text)) SendMessageW(window, WM_CHAR, unit, 1);
}

void press_enter(HWND window) {
  SendMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  // Sent messages don't pass through TranslateMessage, so the character that Enter produces has to
  // be sent by hand.
  SendMessageW(window, WM_CHAR, '\r', 0);
  SendMessageW(window, WM_KEYUP, VK_RETURN, 0);
}

// The count of pixels of a node that are close to a colour.
int pixels_near(HWND window, SettingsWindow& w, kit::NodeId node, uint32_t colour, int tolerance) {
  // The rectangle is scaled to pixels and its edges cut to whole ones. The node has to be visible,
  // since the count is of what the window shows there.
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float s = w.ui.ui_scale;
  int n = 0;
  for (int y = static_cast<int>(r.y * s); y < static_cast<int>((r.y + r.height) * s); y += 1)
    for (int x = static_cast<int>(r.x * s); x < static_cast<int>((r.x + r.width) * s); x += 1)
      n += close_to(client_pixel(window, x, y), colour, tolerance) ? 1 : 0;
  return n;
}

// Pixels of a node's top edge close to the accent: its highlight outline.
int accent_on_top_edge(HWND window, SettingsWindow& w, kit::NodeId node) {
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float s = w.ui.ui_scale;
  // One capture serves the whole scan, so all the pixels come from the same picture.
  const kit::test::ClientCapture screen(window);
  int n = 0;
  // Two rows are read, so an outline that a fractional scale puts one pixel lower is still met;
  // the count can thus reach twice the width. The 24 DIPs left out at each end keep the corners
  // out of it.
  for (int y = static_cast<int>(r.y * s); y <= static_cast<int>(r.y * s) + 1; ++y)
    for (int x = static_cast<int>((r.x + 24) * s); x < static_cast<int>((r.x + r.width - 24) * s); ++x)
      n += close_to(screen.at(x, y), 0x2563D9, 40) ? 1 : 0;
  return n;
}

// Pixels darker than mid-grey: text drawn there.
int inked(HWND window, SettingsWindow& w, kit::NodeId node) {
  const kit::Rect r = kit::node_layer_rect(w.ui.tree, node);
  const float s = w.ui.ui_scale;
  const kit::test::ClientCapture screen(window);
  int n = 0;
  for (int y = static_cast<int>(r.y * s); y < static_cast<int>((r.y + r.height) * s); ++y)
    for (int x = static_cast<int>(r.x * s); x < static_cast<int>((r.x + r.width) * s); ++x) {
      const uint32_t p = screen.at(x, y);
      // The plain mean of the three channels. Black text gives 0 and counts, while the light page
      // background 0xF4F4F6 gives 244, well above the limit of 144.
      const uint32_t g = ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
      n += g < 0x90 ? 1 : 0;
    }
  return n;
}

void save_screen_shot(HWND window, const std::string& name) {
  const std::string folder = env("VELK_SETTINGS_SHOTS");
  // Without the folder variable the tests still run and just save no pictures.
  if (folder.empty()) return;
  // The DPI in the name keeps runs at different scales apart, as in chooser-korean-96.bmp.
  velk::kit::test::save_window_bmp(window, folder + "/" + name + "-" + std::to_string(screen_dpi()) + ".bmp");
}

// The codes go in as they are. The unset constants mean that a matching rule leaves that field
// undecided.
ViewRule rule(uint8_t kind, std::string text, uint8_t view, uint8_t direction, uint8_t cover) {
  ViewRule r;
  r.kind = kind;
  r.text = std::move(text);
  r.view = view;
  r.direction = direction;
  r.cover = cover;
  return r;
}

class AssocRulesScreen : public testing::Test {
 protected:
  // Once for the whole suite: the rule try-out examines its files on a worker thread, and its
  // waits would run out without one.
  static void SetUpTestSuite() { install_win32_worker_threads(); }
  void SetUp() override {
    // The colour checks expect dark text on a light page, so the theme is fixed and not taken from
    // the system.
    kit::set_theme_flag(1);
    // The label comparisons are against the English texts, which language 2 selects.
    kit::set_ui_language(2);
  }
  // The language is shared by the whole process, so it is put back even when a test stops at a
  // failed assertion.
  void TearDown() override { kit::set_ui_language(2); }
};

TEST_F(AssocRulesScreen, TheChooserInItsThreeModes) {
  FakeBackend backend;
  FakeViewer viewer;
  const HWND window = viewer.open(&backend);
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  ASSERT_TRUE(w);

  open_extension_chooser(*w, ExtensionChooserMode::Associations);
  layout(window);
  repaint(window);
  ExtensionChooser* page = w->chooser_page.get();
  ASSERT_TRUE(page);
  // The stale notice is drawn (a tinted box with its text), and Apply is
  // the accent button, enabled.
  EXPECT_TRUE(kit::node_at(w->ui.tree, page->stale_notice).shown);
  EXPECT_GT(inked(window, *w, page->stale_notice), 20);
  EXPECT_GT(pixels_near(window, *w, page->apply, 0x2563D9, 12), 50);
  EXPECT_GT(inked(window, *w, page->summary), 10);
  save_screen_shot(window, "chooser-associations");

  // A real click on a chip of the first group (on screen at either dpi) unticks it.
  const ChooserChip& cbz = [&]() -> const ChooserChip& {
    // The lambda has to return some chip, so a missing cbz falls back to the first one and the
    // assertion after it reports the miss.
    for (const ChooserChip& c : page->group_nodes[0].chips)
      if (c.extension == "cbz") return c;
    return page->group_nodes[0].chips[0];
  }();
  ASSERT_EQ(cbz.extension, "cbz");
  click_node(window, *w, cbz.node);
  kit::run_deferred_work();
  EXPECT_EQ(std::count(w->chooser->ticked.begin(), w->chooser->ticked.end(), "cbz"), 0);
  // Unticking changes only the choice: all three types still count as registered until Apply, and
  // the one tick that differs is the pending change.
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(w->ui, page->summary)->text, "3 registered, 1 change not applied");
  // With a change pending, Esc, the close box and a sidebar click each park
  // the way out behind the unapplied-changes prompt; closing the prompt
  // answers Cancel and the page stays.
  const auto parked_then_kept = [&](const char* route) {
    HWND prompt = nullptr;
    // The prompt opens from a posted message, so it appears only once the queue has been pumped.
    ASSERT_TRUE(pump_until([&] { return (prompt = kit::open_dialog(kit::DialogKind::Unapplied)) != nullptr; }, 5000))
        << route << ": no prompt";
    PostMessageW(prompt, WM_CLOSE, 0, 0);
    // The answer is delivered when the prompt goes, so the parked navigation is waited for and not
    // read at once.
    ASSERT_TRUE(pump_until([&] { return !w->parked; }, 5000)) << route;
    EXPECT_TRUE(IsWindow(window)) << route;
    EXPECT_TRUE(w->chooser && w->subpage) << route;
  };
  SendMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  // Already true when the sent key returns, before the prompt exists: parking happens inside the
  // message and only the prompt is posted.
  EXPECT_TRUE(w->parked);
  SendMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
  parked_then_kept("Esc");
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(w->parked);
  parked_then_kept("close box");
  click_node(window, *w, w->entries[1].node);
  kit::run_deferred_work();
  EXPECT_TRUE(w->parked);
  parked_then_kept("sidebar");

  open_extension_chooser(*w, ExtensionChooserMode::Thumbnails);
  layout(window);
  repaint(window);
  save_screen_shot(window, "chooser-thumbnails");

  open_extension_chooser(*w, ExtensionChooserMode::ImageExtensions);
  layout(window);
  // Fetched again, because opening the chooser in another mode may replace the page and leave the
  // old pointer dangling.
  page = w->chooser_page.get();
  ASSERT_TRUE(page->text_box);
  click_node(window, *w, *page->text_box);
  // One entry can hold several extensions. The comma splits them, and the space and the leading
  // dot are dropped, which leaves jpg_large and webp2.
  type_text(window, "jpg_large, .webp2");
  press_enter(window);
  kit::run_deferred_work();
  layout(window);
  repaint(window);
  ASSERT_TRUE(page->groups.back().removable);
  EXPECT_EQ(w->chooser->added, (std::vector<std::string>{"jpg_large", "webp2"}));
  // The Added group is the last one and can lie below the visible part, where its pixels couldn't
  // be read.
  scroll_groups_to_end(window, *w);
  const kit::NodeId added_block = page->group_nodes.back().block;
  EXPECT_GT(inked(window, *w, added_block), 40);
  save_screen_shot(window, "chooser-added");
}

TEST_F(AssocRulesScreen, TheRulesPageWideNarrowAndItsResult) {
  const std::string dir = env("VELK_TRY_DIR");
  ASSERT_FALSE(dir.empty());
  // The typed path ends in "My Manga", which the first rule matches without regard to case. That
  // rule sets view and direction but leaves the cover open.
  set_view_rules({rule(ViewRule::Contains, "manga", 1, 1, ViewRule::kCoverUnset), rule(ViewRule::Holds, ".manga", 2, 0, 0),
                  rule(ViewRule::Ext, "tif", 0, ViewRule::kDirectionUnset, 1)});
  FakeViewer viewer;
  const HWND window = viewer.open(nullptr);
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_view_rules_editor(*w);
  layout(window);
  RulesEditor* e = w->rules.get();
  ASSERT_EQ(e->cards.size(), 3u);
  EXPECT_TRUE(kit::node_at(w->ui.tree, e->cards[0].up).shown);

  click_node(window, *w, e->try_box);
  type_text(window, dir + "\\My Manga");
  press_enter(window);
  // Waits for the worker to be done, for the result to be shown and for at least one evaluation,
  // so that an idle page at the start doesn't pass for an answer.
  ASSERT_TRUE(pump_until([&] { return !e->pending && e->result_shown && e->evaluations > 0; }, 10000));
  layout(window);
  repaint(window);
  // Rules are counted from 0 here and from 1 in the label below, so index 0 reads "rule 1".
  EXPECT_EQ(e->result.view_rule, 0u);
  // The deciding rule leaves the cover unset and no other rule that sets it matches, so the cover
  // keeps its default.
  EXPECT_EQ(e->result.cover_rule, std::nullopt);
  EXPECT_TRUE(kit::node_at(w->ui.tree, e->result_block).shown);
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(w->ui, e->cells[0].source)->text, "rule 1");
  // The deciding card's outline is the accent; the result cells hold text.
  const int card_width = static_cast<int>(kit::node_layer_rect(w->ui.tree, e->cards[0].frame).width * w->ui.ui_scale);
  // Half the card's width allows for the corners left out and for blended pixels; on a card that
  // didn't decide, a tenth allows for stray matches.
  EXPECT_GT(accent_on_top_edge(window, *w, e->cards[0].frame), card_width / 2);
  EXPECT_LT(accent_on_top_edge(window, *w, e->cards[2].frame), card_width / 10);
  for (const RuleTryCell& cell : e->cells) EXPECT_GT(inked(window, *w, cell.value), 10);
  save_screen_shot(window, "rules-wide");

  // Narrow: the smallest window; the cards lose their move buttons.
  RECT frame{};
  GetWindowRect(window, &frame);
  // Ten pixels is less than the window accepts. WM_GETMINMAXINFO raises it to the minimum, which
  // gives the narrowest window at whatever DPI the test runs.
  SetWindowPos(window, nullptr, 0, 0, 10, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
  // The cards are fitted again on a later update, not inside SetWindowPos, so the change is waited
  // for.
  ASSERT_TRUE(pump_until([&] { return !kit::node_at(w->ui.tree, e->cards[0].up).shown; }, 5000));
  layout(window);
  repaint(window);
  EXPECT_LT(kit::node_at(w->ui.tree, e->cards[0].row1).rect.width, 402);
  // The narrow form gives up the move buttons only; a rule can still be removed.
  EXPECT_TRUE(kit::node_at(w->ui.tree, e->cards[0].remove).shown);
  save_screen_shot(window, "rules-narrow");
  // The rules belong to the process and not to the window, so they are emptied for the tests that
  // follow.
  set_view_rules({});
}

TEST_F(AssocRulesScreen, ATenThousandEntryZipIsListedWhileTheWindowPaints) {
  const std::string dir = env("VELK_TRY_DIR");
  ASSERT_FALSE(dir.empty());
  // This rule looks at what the file holds, so it can't be decided from the path and has to wait
  // for the list of entries.
  set_view_rules({rule(ViewRule::Holds, "deep.manga", 2, ViewRule::kDirectionUnset, ViewRule::kCoverUnset)});
  FakeViewer viewer;
  const HWND window = viewer.open(nullptr);
  SettingsWindow* w = state_of(window);
  open_view_rules_editor(*w);
  layout(window);
  RulesEditor* e = w->rules.get();
  click_node(window, *w, e->try_box);
  // No Enter follows: typing alone is enough to start the examination.
  type_text(window, dir + "\\many.zip");
  // The keystrokes came back with the examination still asked of the worker.
  EXPECT_TRUE(e->pending);
  EXPECT_FALSE(e->examined);
  // The window paints the typed path meanwhile.
  layout(window);
  repaint(window);
  EXPECT_GT(inked(window, *w, e->try_box), 30);
  // Now the examined file is waited for as well, since the rule needs its entries.
  ASSERT_TRUE(pump_until([&] { return !e->pending && e->examined; }, 20000));
  ASSERT_TRUE(e->examined->entries);
  // More than ten thousand, so the list wasn't cut off at that round number.
  EXPECT_EQ(e->examined->entries->size(), 10001u);
  EXPECT_EQ(e->result.view_rule, 0u);
  // The rule's view code 2 is what the cell shows as Webtoon mode.
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(w->ui, e->cells[0].value)->text, "Webtoon mode");

  // The encrypted 7z: every source says so.
  kit::TextInput* box = kit::node_widget_mut<kit::TextInput>(w->ui, e->try_box);
  // Emptied through the widget, because typing would add to the path already there; the click then
  // puts the focus back.
  kit::textbox_clear(box->box);
  click_node(window, *w, e->try_box);
  type_text(window, dir + "\\locked.7z");
  press_enter(window);
  // The result for the zip is still held at first, so the locked mark is what tells the new answer
  // from the old one.
  ASSERT_TRUE(pump_until([&] { return !e->pending && e->examined && e->examined->locked; }, 20000));
  layout(window);
  repaint(window);
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(w->ui, e->cells[0].source)->text,
            "no matching rule (default), file list encrypted");
  save_screen_shot(window, "rules-locked");
  set_view_rules({});
}

TEST_F(AssocRulesScreen, KoreanPages) {
  FakeBackend backend;
  FakeViewer viewer;
  // Set before the window opens, so its first texts are already Korean. The record gets language 1
  // as well, so page and record agree.
  kit::set_ui_language(1);
  const HWND window = viewer.open(&backend, 1);
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_extension_chooser(*w, ExtensionChooserMode::ImageExtensions);
  layout(window);
  ExtensionChooser* page = w->chooser_page.get();
  click_node(window, *w, *page->text_box);
  type_text(window, "jpg_large");
  press_enter(window);
  kit::run_deferred_work();
  scroll_groups_to_end(window, *w);
  const std::string summary = kit::node_widget_mut<kit::Label>(w->ui, page->summary)->text;
  // Hangul syllables start with the bytes EA to ED in UTF-8, so one such byte shows that the
  // summary isn't the English text.
  EXPECT_TRUE(std::any_of(summary.begin(), summary.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xEA; }))
      << summary;
  EXPECT_GT(inked(window, *w, page->summary), 10);
  EXPECT_GT(inked(window, *w, page->group_nodes.back().block), 40);
  save_screen_shot(window, "chooser-korean");

  // The text "a" occurs in the path typed below, so this rule can be judged from the path alone.
  set_view_rules({rule(ViewRule::Contains, "a", 1, 1, ViewRule::kCoverUnset)});
  open_view_rules_editor(*w);
  layout(window);
  RulesEditor* e = w->rules.get();
  click_node(window, *w, e->try_box);
  // Hangul in the path also checks that typed characters outside ASCII reach the box.
  type_text(window, "C:\\만화\\a book.cbz");
  press_enter(window);
  // Waits for a shown result and not for an examined file, unlike the zip test.
  ASSERT_TRUE(pump_until([&] { return !e->pending && e->result_shown; }, 10000));
  layout(window);
  repaint(window);
  // Compared with the message table and not with a literal, so the check follows the translation.
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(w->ui, e->cards[0].if_label)->text, app_msg_text(AppMsg::SettingsRulesIf));
  EXPECT_GT(inked(window, *w, e->cells[0].value), 10);
  save_screen_shot(window, "rules-korean");
  set_view_rules({});
}

TEST_F(AssocRulesScreen, ApplyWithTheProgramsBackendWritesTheUserKeys) {
  FakeViewer viewer;
  // Unlike the fake, this backend writes to the current user's registry, so the test expects a
  // prefix where nothing is registered yet.
  const HWND window = viewer.open(&associations_backend());
  ASSERT_TRUE(window);
  SettingsWindow* w = state_of(window);
  open_extension_chooser(*w, ExtensionChooserMode::Associations);
  layout(window);
  ExtensionChooser* page = w->chooser_page.get();
  ASSERT_EQ(w->chooser->ticked.size(), 48u);  // nothing registered in a fresh prefix
  // The 48 ticks differ from the empty registration, so Apply can be clicked without changing one
  // first.
  click_node(window, *w, page->apply);
  kit::run_deferred_work();
  EXPECT_EQ(kit::node_widget_mut<kit::Label>(w->ui, page->summary)->text,
            "Registered 48 file types. Set VelkView as the default app in Windows Default Apps.");
  // After Apply the ticked set becomes the new baseline. Nothing differs from it any more, and so
  // the button goes disabled.
  EXPECT_EQ(w->chooser->baseline.size(), 48u);
  EXPECT_FALSE(kit::node_at(w->ui.tree, page->apply).enabled);
  layout(window);
  repaint(window);
  save_screen_shot(window, "chooser-applied");
}

}  // namespace assoc_rules_screen_test
}  // namespace velk::app
