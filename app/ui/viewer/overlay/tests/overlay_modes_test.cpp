/*
 * Drives the viewer's overlay modes and checks what they leave in the model and the node tree:
 * page target highlights, the help sheet, drop feedback and the page chooser. A test sets overlay
 * state or sends a command, key or click, then reads the mode, the widgets under the transient
 * node or the painted calls. With a renderer in the model, highlights fade as the host's clock
 * moves on; without one, the GDI path, they jump to their end. The pending page_choice is the
 * shared state: keys, chooser answers and page clicks act on it, and the highlights follow.
 */
#include "app/ui/viewer/overlay/overlay_modes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/core/base/app_messages.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/input/input.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::app {
namespace overlay_modes_test {

using testing::CountingRenderer;
using testing::decoded_book;
using testing::RecordingHost;
using testing::solid_page;

// The host's clock counts nanoseconds, and this is one millisecond of it.
constexpr uint64_t kMs = 1'000'000;
// Windows virtual key codes, in the form in which a key message carries them.
constexpr uint16_t kLeft = 0x25, kRight = 0x27, kReturn = 0x0D, kEscape = 0x1B;

// Packs a point as a mouse message does, x in the low word and y in the high one. The casts
// through 16 bits keep a negative x from spilling its sign into y: at(-5, 30) is 0x001EFFFB.
int64_t at(int32_t x, int32_t y) { return int64_t((uint32_t(uint16_t(int16_t(y))) << 16) | uint16_t(int16_t(x))); }

std::string msg(AppMsg m) { return std::string(app_msg_text(m)); }
std::string msg(MessageIndex m) { return std::string(app_msg_text(m)); }

// A choice lists the pages it covers, then the pages shown, then its label. Its index is not a
// page number: index 2 covers pages 0 and 1. Page 1 has a null preview, so the case without a
// picture is present too.
PendingPageChoice left_right_both() {
  PendingPageChoice c;
  c.command = CommandId::CopyPath;
  c.choices = {{{0}, {0, 1}, "Left"}, {{1}, {0, 1}, "Right"}, {{0, 1}, {0, 1}, "Both pages"}};
  c.previews = {{0, solid_page(4, 6)}, {1, nullptr}};
  return c;
}

struct Fixture {
  // Declared before the core that is built on it, and therefore destroyed after it.
  RecordingHost host;
  std::unique_ptr<ViewerCore> core;
  // Layout 0 draws the first page on the left, layout 1 the second. A renderer has to go in before
  // the core is built, because the model is moved. The layout call at the end is there so that the
  // helpers below find an overlay tree.
  explicit Fixture(uint8_t layout = 0, bool renderer = false) {
    ViewerModel m = decoded_book(4, layout);
    if (renderer) m.workers.renderer = std::make_unique<CountingRenderer>();
    core = std::make_unique<ViewerCore>(host, std::move(m));
    layout_viewer_overlay(*core);
  }
  ViewerModel& m() { return core->model(); }
  // Puts the model into the state of a question already asked, with its window counted as open,
  // though the host was not asked to make one. The three fields belong together: with chooser_open
  // false the viewer sends the chooser no updates and no close.
  void pend(PendingPageChoice c) {
    m().overlay.page_choice = std::move(c);
    m().overlay.choice_pending = true;
    m().overlay.chooser_open = true;
  }
  // -1 means that the page has no fade entry, unlike 0, which is an entry that has yet to start
  // moving.
  float progress(uint64_t page) {
    for (const TargetFade& f : m().overlay.target_fades)
      if (f.page == page) return f.progress;
    return -1;
  }
  void tick(uint64_t ms) {
    host.now += ms * kMs;
    viewer_animation_tick(*core);
  }
  // The entries go into the caller's vector because the returned pointer leads into it. The
  // pointer is good until that vector is filled again.
  const TargetEntry* entry(uint64_t page, std::vector<TargetEntry>& all) {
    all = target_entries(*core);
    for (const TargetEntry& e : all)
      if (e.page == page) return &e;
    return nullptr;
  }
  // The transient node's children's widgets of type W.
  template <class W>
  std::vector<const W*> transient_widgets() {
    // The type id is compared before the cast. Without a transient node the list is empty, so an
    // empty result also fits a mode that shows nothing.
    std::vector<const W*> out;
    const ViewerOverlay& o = *m().overlay_tree;
    if (!o.transient) return out;
    for (kit::NodeId id : kit::node_at(o.window->tree, *o.transient).children) {
      const kit::Widget* w = kit::node_at(o.window->tree, id).widget.get();
      if (w && w->type_id() == kit::type_id_of<W>()) out.push_back(static_cast<const W*>(w));
    }
    return out;
  }
  // Paints the tree as it was last laid out and returns the draw calls as lines of text, so the
  // overlay has to be brought up to date first.
  std::vector<std::string> painted() {
    kit::UiWindow& w = *m().overlay_tree->window;
    return kit::test::painter_calls(host.table_measure, [&](kit::DrawContext& c) { kit::paint_tree(w, c); });
  }
};

TEST(PageTargets, InRightToLeftThePageDrawnOnTheLeftGetsLeft) {
  Fixture f(1);
  const std::vector<ShownPageRect> rects = viewer_page_rects(*f.core);
  ASSERT_EQ(rects.size(), 2u);
  // The side is worked out from x, not from the order in the list, which need not follow the
  // screen.
  const uint64_t drawn_left = rects[0].x < rects[1].x ? rects[0].page : rects[1].page;
  EXPECT_EQ(drawn_left, 1u) << "right to left: the second page on the left";
  f.m().files.menu_target = drawn_left;
  f.m().overlay.menu_hover_mark = true;
  update_target_highlights(*f.core);
  EXPECT_EQ(f.m().overlay.mode, kOverlayPageTargets);
  std::vector<TargetEntry> all;
  const TargetEntry* e = f.entry(1, all);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->label, msg(AppMsg::TargetLeft) + ": 2.png");
  EXPECT_EQ(f.entry(0, all)->label, std::nullopt) << "no fade, no label";
  // Both shown pages get a frame, the unmarked one included, although its entry has no label.
  const auto frames = f.transient_widgets<kit::PageTargetFrame>();
  ASSERT_EQ(frames.size(), 2u);
  // The menu's mark gone: the fade list empties at once on GDI, and the mode returns.
  f.m().files.menu_target.reset();
  update_target_highlights(*f.core);
  EXPECT_EQ(f.m().overlay.mode, kNoOverlayMode);
  EXPECT_FALSE(f.m().overlay_tree->transient);
}

TEST(PageTargets, BothPagesDimsNothingAndOnePageDimsTheOther) {
  Fixture f;
  PendingPageChoice c = left_right_both();
  // Choice 2 covers both pages, which leaves no page to dim. Choice 0 leaves out page 1, so that
  // page gets dim 1 and has no fade entry.
  c.selected = 2;
  f.pend(c);
  update_target_highlights(*f.core);
  std::vector<TargetEntry> all = target_entries(*f.core);
  ASSERT_EQ(all.size(), 2u);
  for (const TargetEntry& e : all) {
    EXPECT_EQ(e.fade, 1);
    EXPECT_EQ(e.dim, 0);
    EXPECT_EQ(e.label, std::nullopt) << "a pending choice shows no labels";
  }
  f.m().overlay.page_choice->selected = 0;
  update_target_highlights(*f.core);
  all = target_entries(*f.core);
  EXPECT_EQ(f.entry(0, all)->dim, 0);
  EXPECT_EQ(f.entry(1, all)->dim, 1) << "the page not chosen recedes";
  EXPECT_EQ(f.progress(1), -1) << "GDI: the list is only the targets";
}

TEST(PageTargets, TheGdiPathShowsFullStrengthAtOnce) {
  Fixture f;
  PendingPageChoice c = left_right_both();
  c.selected = 1;
  f.pend(c);
  update_target_highlights(*f.core);
  EXPECT_EQ(f.progress(1), 1);
  // Progress is set to 1 by the update itself, so there is no clock to run. The test did not tick
  // once.
  EXPECT_FALSE(f.m().overlay.target_fade_clock);
  const auto frames = f.transient_widgets<kit::PageTargetFrame>();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(std::max(frames[0]->highlight, frames[1]->highlight), 1);
}

TEST(PageTargets, SwitchingTheSelectionCrossFades) {
  Fixture f(0, true);
  PendingPageChoice c = left_right_both();
  c.selected = 0;
  f.pend(c);
  update_target_highlights(*f.core);
  // The entry starts at 0, and the running clock makes animating() true so that frames keep
  // coming.
  EXPECT_EQ(f.progress(0), 0);
  ASSERT_TRUE(f.m().overlay.target_fade_clock);
  EXPECT_TRUE(f.core->animating());
  // A tick of 25 ms stays under the cap of 1/30 s for one step, so it counts in full, and six of
  // them make up the whole fade-in.
  for (int i = 0; i < 6; ++i) f.tick(25);  // 150 ms
  EXPECT_FLOAT_EQ(f.progress(0), 1);
  f.tick(25);
  EXPECT_FALSE(f.m().overlay.target_fade_clock) << "settled: the clock stops";
  // The other page: the old one out over 200 ms, the new one in over 150 ms.
  target_chooser_key(*f.core, kRight);
  EXPECT_EQ(f.m().overlay.page_choice->selected, 1u);
  for (int i = 0; i < 4; ++i) f.tick(25);  // 100 ms
  // The old page is at 1 - 100 / 200 = 0.5 and the new one at 100 / 150 = 0.667.
  EXPECT_NEAR(f.progress(0), 0.5, 1e-4);
  EXPECT_NEAR(f.progress(1), 0.6667, 1e-3);
  std::vector<TargetEntry> all;
  const float old_fade = f.entry(0, all)->fade, new_fade = f.entry(1, all)->fade;
  EXPECT_NEAR(old_fade, 0.5, 1e-4) << "smoothstep(0.5)";
  // Smoothstep turns the new page's 0.667 into 0.741, so the old page is dimmed by 0.741 x 0.5 =
  // 0.37. The product keeps a page undimmed while its own highlight is still at full strength.
  EXPECT_NEAR(f.entry(0, all)->dim, new_fade * (1 - old_fade), 1e-5) << "the old page dimmed while visible";
  f.tick(1000);  // a long gap moves at most 1/30 s
  // The capped step takes off 0.0333 / 0.2 = 0.167 and leaves 0.333. The next 100 ms are worth
  // 0.5, enough to finish the old page.
  EXPECT_NEAR(f.progress(0), 0.5 - (1.0 / 30) / 0.2, 1e-4);
  for (int i = 0; i < 4; ++i) f.tick(25);
  EXPECT_EQ(f.progress(0), -1) << "faded out: gone from the list";
  EXPECT_FLOAT_EQ(f.progress(1), 1);
  // The choice ends: the page fades out, then the mode returns to none.
  target_chooser_key(*f.core, kEscape);
  EXPECT_EQ(f.m().overlay.mode, kOverlayPageTargets);
  // Eight ticks make the 200 ms of a fade-out, and the ninth is a margin. Until the list is empty
  // the mode has to stay, or the fading highlight would vanish at once.
  for (int i = 0; i < 9; ++i) f.tick(25);
  EXPECT_TRUE(f.m().overlay.target_fades.empty());
  EXPECT_EQ(f.m().overlay.mode, kNoOverlayMode);
  EXPECT_FALSE(f.m().overlay_tree->transient);
}

TEST(PageTargets, ASpreadStillLoadingGivesNoRectangles) {
  Fixture f;
  ASSERT_EQ(viewer_page_rects(*f.core).size(), 2u);
  // A spread is not placed until the sizes of both its pages are known, so forgetting one size
  // takes away both rectangles, and the target frames with them.
  f.m().book.cache.known_page_sizes.erase(f.m().book.pages[1]);
  EXPECT_TRUE(viewer_page_rects(*f.core).empty());
  PendingPageChoice c = left_right_both();
  c.selected = 2;
  f.pend(c);
  update_target_highlights(*f.core);
  EXPECT_TRUE(f.transient_widgets<kit::PageTargetFrame>().empty());
}

TEST(HelpOverlay, ColumnsAndScaleFollowThePageAreaWidth) {
  struct Case {
    float width;
    size_t columns;
    float scale;
  };
  // The panel gets the width less 48. Of 1200 that leaves 1152, enough for the 1100 of three
  // columns; of 1000 it leaves 952, enough for the 738.67 of two. The scale drops below 1 when
  // even one column does not fit: 300 leaves 252, and 252 / 377.33 = 0.668.
  const Case cases[] = {{1200, 3, 1}, {1000, 2, 1}, {700, 1, 1}, {500, 1, 1}, {300, 1, 252 / 377.33334f}};
  for (const Case& c : cases) {
    const HelpFit fit = help_fit(c.width);
    EXPECT_EQ(fit.columns, c.columns) << c.width;
    EXPECT_NEAR(fit.scale, c.scale, 1e-4) << c.width;
  }
  EXPECT_NEAR(help_fit(300).scale, 0.668, 1e-3);
}

TEST(HelpOverlay, HelpTogglesEscapeClosesAndAClickBesideThePanelCloses) {
  Fixture f;
  viewer_execute_command(*f.core, CommandId::Help);
  ASSERT_EQ(f.m().overlay.mode, kOverlayModeHelp);
  // The reference serves for the whole test, while transient and help_panel come and go with the
  // mode, so they are read again after a command.
  ViewerOverlay& o = *f.m().overlay_tree;
  ASSERT_TRUE(o.transient && o.help_panel);
  EXPECT_EQ(f.transient_widgets<kit::Backdrop>().size(), 1u);
  // Centred in the page area, at full size.
  const kit::Rect panel = kit::node_layer_rect(o.window->tree, o.help_panel->panel);
  const PageSize area = f.core->viewer_view_size();
  EXPECT_NEAR(panel.x + panel.width / 2, area.width / 2.0, 1);
  EXPECT_EQ(kit::node_at(o.window->tree, o.help_panel->panel).scale, 1);
  viewer_execute_command(*f.core, CommandId::Help);
  EXPECT_EQ(f.m().overlay.mode, kNoOverlayMode);
  EXPECT_FALSE(o.transient);

  viewer_execute_command(*f.core, CommandId::Help);
  ASSERT_EQ(f.m().overlay.mode, kOverlayModeHelp);
  viewer_on_key_down(*f.core, kEscape, false);
  EXPECT_EQ(f.m().overlay.mode, kNoOverlayMode);

  viewer_execute_command(*f.core, CommandId::Help);
  // Read after the sheet was opened again, since the earlier rectangle belongs to a panel that has
  // been closed.
  const kit::Rect p = kit::node_layer_rect(o.window->tree, o.help_panel->panel);
  const int32_t inside_x = int32_t(p.x + 30), inside_y = int32_t(p.y + 30);
  EXPECT_TRUE(viewer_help_panel_hit(*f.core, inside_x, inside_y));
  EXPECT_FALSE(viewer_help_panel_hit(*f.core, int32_t(p.x) - 5, inside_y));
  // Inside the panel both press and release are sent, to show that neither closes the sheet.
  // Beside it the press alone is enough.
  viewer_on_left_button_down(*f.core, kWmLButtonDown, 0, at(inside_x, inside_y));
  viewer_on_left_button_up(*f.core, kWmLButtonUp, 0, at(inside_x, inside_y));
  EXPECT_EQ(f.m().overlay.mode, kOverlayModeHelp) << "a click on the panel keeps it";
  viewer_on_left_button_down(*f.core, kWmLButtonDown, 0, at(int32_t(p.x) - 5, inside_y));
  EXPECT_EQ(f.m().overlay.mode, kNoOverlayMode) << "a click beside it closes it";
}

TEST(HelpOverlay, ANarrowWindowScalesThePanelAndAShortOneScrollsIt) {
  Fixture f;
  f.host.width = 300;
  f.host.height = 2000;
  // The host reports its size and on_resize tells the core, so the two are changed together. A
  // height of 2000 leaves room for the scaled column without scrolling.
  f.core->on_resize(300, 2000);
  viewer_execute_command(*f.core, CommandId::Help);
  ViewerOverlay& o = *f.m().overlay_tree;
  ASSERT_TRUE(o.help_panel);
  EXPECT_NEAR(kit::node_at(o.window->tree, o.help_panel->panel).scale, 0.668, 1e-3);
  EXPECT_FALSE(o.help_panel->scroll);
  f.host.width = 1000;
  f.host.height = 300;
  // A width of 1000 brings back two columns at full size, but now the height is short. The panel
  // is held to the area less 48, with 0.5 allowed for rounding.
  f.core->on_resize(1000, 300);
  ASSERT_TRUE(o.help_panel);
  ASSERT_TRUE(o.help_panel->scroll) << "taller than the area: the columns scroll";
  const kit::Rect panel = kit::node_layer_rect(o.window->tree, o.help_panel->panel);
  const PageSize area = f.core->viewer_view_size();
  EXPECT_LE(o.help_panel->size.height, float(area.height) - 48 + 0.5f);
  EXPECT_GE(panel.y, float(f.core->title_band()));
}

// A sheet taller than the page area: the wheel over it scrolls its columns,
// and a key lighting a keycap leaves the sheet where the wheel put it.
TEST(HelpOverlay, TheWheelScrollsTheSheetAndAKeyKeepsItsPosition) {
  Fixture f;
  f.host.width = 1000;
  f.host.height = 300;
  f.core->on_resize(1000, 300);
  viewer_execute_command(*f.core, CommandId::Help);
  ViewerOverlay& o = *f.m().overlay_tree;
  ASSERT_TRUE(o.help_panel && o.help_panel->scroll);
  const kit::NodeId viewport = kit::scroll_view_viewport(o.window->tree, *o.help_panel->scroll);
  // Looks up the tree, the panel and the viewport afresh on a call, so the reading does not depend
  // on nodes kept from before a relayout.
  const auto offset = [&] {
    return kit::node_at(f.m().overlay_tree->window->tree,
                        kit::scroll_view_viewport(f.m().overlay_tree->window->tree, *f.m().overlay_tree->help_panel->scroll))
        .scroll_y;
  };
  const kit::Rect r = kit::node_layer_rect(o.window->tree, viewport);
  const float scale = kit::node_at(o.window->tree, o.help_panel->panel).scale;
  // Half the size is multiplied by the panel's scale to reach the middle of the viewport on
  // screen. At this width the scale is 1.
  const int32_t x = int32_t(r.x + r.width * scale / 2), y = int32_t(r.y + r.height * scale / 2);
  ASSERT_EQ(offset(), 0);
  // A wheel message carries its delta as a signed 16-bit value in the high word. One notch is 120,
  // and a negative value scrolls down.
  const uint64_t down = uint64_t(uint16_t(int16_t(-120))) << 16;
  viewer_on_mouse_wheel(*f.core, down, at(x, y));
  viewer_on_mouse_wheel(*f.core, down, at(x, y));
  const float scrolled = offset();
  EXPECT_GT(scrolled, 0) << "the wheel scrolled the sheet";
  EXPECT_EQ(f.m().overlay.mode, kOverlayModeHelp);

  f.host.held_keys = {0x11};  // Ctrl held: its keycaps light
  viewer_on_key_down(*f.core, 0x11, false);
  // Cleared before the key-up call, which gets no key of its own, so the core sees Ctrl as
  // released.
  f.host.held_keys.clear();
  viewer_on_key_up(*f.core);
  layout_viewer_overlay(*f.core);
  ASSERT_TRUE(f.m().overlay_tree->help_panel);
  EXPECT_EQ(offset(), scrolled) << "lighting keycaps keeps the sheet's position";
}

TEST(DropFeedback, TextsByKindAndARefusedFileHasAGreyFrameAndNoTint) {
  struct Case {
    DropFeedback drop;
    std::string title, detail;
  };
  const Case cases[] = {
      {{DropKind::Images, 5, ""}, msg(AppMsg::DropOpen), "5 images"},
      {{DropKind::Folder, 0, "Comics"}, msg(AppMsg::DropOpen), "Folder: Comics"},
      {{DropKind::Archive, 0, "a.zip"}, msg(AppMsg::DropOpen), "Archive: a.zip"},
      {{DropKind::Open, 0, "p.png"}, msg(AppMsg::DropOpen), "p.png"},
      {{DropKind::Refused, 0, "notes.txt"}, msg(AppMsg::DropRefused), "notes.txt"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.m().frame.drag_feedback = c.drop;
    // The mode and the drop state are both needed, and the update builds the node from the two.
    // The last part of the test sets the mode alone and gets no node.
    f.m().overlay.mode = kOverlayDropFeedback;
    update_viewer_overlay(*f.core);
    const std::vector<std::string> calls = f.painted();
    auto has = [&](std::string_view part) {
      return std::any_of(calls.begin(), calls.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    };
    EXPECT_TRUE(has("\"" + c.title + "\"")) << c.detail;
    EXPECT_TRUE(has("\"" + c.detail + "\"")) << c.detail;
    const bool refused = c.drop.kind == DropKind::Refused;
    const kit::ThemeColors& t = kit::theme_colors();
    const kit::ThemeColor accent = t[kit::ThemeRole::Accent];
    const std::string accent_hex = fmt::format("{:06x}", accent.color);
    bool dashed_accent = false, dashed_other = false, tinted = false;
    for (const std::string& l : calls) {
      // A dashed rectangle is sorted by colour: the conditional in brackets picks which of the two
      // flags is set. The tint is known by its radius of 12 together with the accent colour.
      if (l.starts_with("dash_rect")) (l.find(accent_hex) != l.npos ? dashed_accent : dashed_other) = true;
      if (l.starts_with("fill_rect") && l.find(" r12.0000 ") != l.npos && l.find(accent_hex) != l.npos) tinted = true;
    }
    EXPECT_EQ(dashed_accent, !refused) << c.detail;
    EXPECT_EQ(dashed_other, refused) << c.detail;
    EXPECT_EQ(tinted, !refused) << c.detail;
  }
  // The drag leaves: the node goes.
  Fixture f;
  f.m().overlay.mode = kOverlayDropFeedback;
  update_viewer_overlay(*f.core);
  EXPECT_FALSE(f.m().overlay_tree->transient) << "no drop state, no content";
}

TEST(PageChooser, ArrowKeysMoveTheSelectionWithinTheChoices) {
  Fixture f;
  // With nothing selected, Right takes the last choice and Left the first. At the ends the
  // selection stays put and does not wrap round.
  struct Case {
    std::optional<size_t> from;
    uint16_t key;
    size_t to;
  };
  const Case cases[] = {{std::nullopt, kRight, 2}, {std::nullopt, kLeft, 0}, {2, kRight, 2},
                        {1, kRight, 2},           {0, kLeft, 0},           {2, kLeft, 1}};
  for (const Case& c : cases) {
    PendingPageChoice p = left_right_both();
    p.selected = c.from;
    f.pend(p);
    const size_t views = f.host.chooser_views.size();
    EXPECT_TRUE(target_chooser_key(*f.core, c.key));
    EXPECT_EQ(f.m().overlay.page_choice->selected, c.to);
    // A view is sent even when the selection does not move, as with Right at index 2.
    ASSERT_EQ(f.host.chooser_views.size(), views + 1) << "the chooser follows";
    EXPECT_EQ(f.host.chooser_views.back().selected, c.to);
  }
  // Any other key is swallowed; Enter with nothing selected does nothing.
  PendingPageChoice p = left_right_both();
  f.pend(p);
  EXPECT_TRUE(target_chooser_key(*f.core, 'B'));
  EXPECT_TRUE(target_chooser_key(*f.core, kReturn));
  // Enter with nothing selected must leave the question open and the window up, which the count of
  // 0 closes confirms.
  EXPECT_TRUE(f.m().overlay.page_choice);
  EXPECT_EQ(f.host.chooser_closes, 0);
  // Escape drops the choice and closes the chooser.
  EXPECT_TRUE(target_chooser_key(*f.core, kEscape));
  EXPECT_FALSE(f.m().overlay.page_choice);
  EXPECT_FALSE(f.m().overlay.choice_pending);
  EXPECT_EQ(f.host.chooser_closes, 1);
  EXPECT_FALSE(target_chooser_key(*f.core, 'B')) << "nothing pending: keys pass";
}

TEST(PageChooser, AClickSelectsADoubleClickRunsAndAnIndexPastTheChoicesSelectsNothing) {
  Fixture f;
  f.pend(left_right_both());
  // There are three choices, so 7 is past the end. It is ignored and not pulled back to the last
  // one.
  target_chooser_command(*f.core, kChooserSelect, 7);
  EXPECT_EQ(f.m().overlay.page_choice->selected, std::nullopt);
  target_chooser_command(*f.core, kChooserConfirm, 0);
  EXPECT_TRUE(f.m().overlay.page_choice) << "confirm with nothing selected does nothing";
  target_chooser_command(*f.core, kChooserSelect, 1);
  EXPECT_EQ(f.m().overlay.page_choice->selected, 1u);
  EXPECT_EQ(f.progress(1), 1) << "the highlight moved";
  EXPECT_FALSE(f.m().overlay.notice) << "a single click runs nothing";
  // The index comes with the answer, so this selects choice 0 in place of 1 and runs the command
  // at once. The clipboard notice is the sign that CopyPath ran.
  target_chooser_command(*f.core, kChooserSelectConfirm, 0);
  EXPECT_FALSE(f.m().overlay.page_choice);
  EXPECT_EQ(f.host.chooser_closes, 1);
  ASSERT_TRUE(f.m().overlay.notice) << "CopyPath ran (no clipboard here)";
  EXPECT_EQ(f.m().overlay.notice->lines.at(0), msg(AppMsg::FilesCouldNotCopyClipboard));
  // Cancel (and Alt+F4's close, which answers the same).
  f.pend(left_right_both());
  target_chooser_command(*f.core, kChooserCancel, 0);
  EXPECT_FALSE(f.m().overlay.page_choice);
  EXPECT_EQ(f.host.chooser_closes, 2);
  // A key answer is the viewer's key.
  f.pend(left_right_both());
  // The key code travels in the index argument and takes the same path as a key pressed in the
  // viewer, so Left with nothing selected gives choice 0.
  target_chooser_command(*f.core, kChooserKey, kLeft);
  EXPECT_EQ(f.m().overlay.page_choice->selected, 0u);
}

TEST(PageChooser, APageClickSelectsItsChoiceAndADoubleClickConfirms) {
  Fixture f;
  f.pend(left_right_both());
  const std::vector<ShownPageRect> rects = viewer_page_rects(*f.core);
  const ShownPageRect& right = rects[0].x < rects[1].x ? rects[1] : rects[0];
  // Page rectangles are measured from the top of the view, below the title band, while mouse
  // messages count from the top of the window. Without the band added, the click would land too
  // high.
  const int32_t x = int32_t(right.x + right.width / 2), y = f.core->title_band() + int32_t(right.y + right.height / 2);
  viewer_on_left_button_down(*f.core, kWmLButtonDown, 0, at(x, y));
  ASSERT_TRUE(f.m().overlay.page_choice);
  EXPECT_EQ(f.m().overlay.page_choice->selected, 1u);
  // Windows sends the double-click message in place of the second press, so it arrives after a
  // first press that has already selected the page.
  viewer_on_left_button_down(*f.core, kWmLButtonDblClk, 0, at(x, y));
  EXPECT_FALSE(f.m().overlay.page_choice) << "confirmed";
  ASSERT_TRUE(f.m().overlay.notice);
}

TEST(PageChooser, WithoutAWindowTheChoiceStaysAndTheKeysAndPageClicksStillChoose) {
  Fixture f;
  // Makes the host report that no chooser window could be made. The question must survive that,
  // since keys and page clicks can still answer it.
  f.host.chooser_made = false;
  viewer_execute_command(*f.core, CommandId::CopyPath);
  ASSERT_TRUE(f.m().overlay.page_choice);
  EXPECT_FALSE(f.m().overlay.chooser_open);
  ASSERT_EQ(f.host.chooser_views.size(), 1u) << "the one attempt";
  EXPECT_EQ(f.host.chooser_views[0].title, msg(command_info(CommandId::CopyPath).label));
  EXPECT_EQ(f.host.chooser_views[0].question, msg(AppMsg::TargetAskCopyPath));
  target_chooser_key(*f.core, kRight);
  EXPECT_TRUE(f.m().overlay.page_choice->selected);
  EXPECT_EQ(f.host.chooser_views.size(), 1u) << "no window to update";
  target_chooser_key(*f.core, kReturn);
  EXPECT_FALSE(f.m().overlay.page_choice);
  // No window was opened, so finishing the choice must not ask the host to close one.
  EXPECT_EQ(f.host.chooser_closes, 0);
}

TEST(PageChooser, CopyViewHandsBothShownPagesToOneJobAndNeverAsks) {
  Fixture f;
  // The command covers whatever is shown, so there is no page to ask about. Both names appear on
  // the one job.
  viewer_execute_command(*f.core, CommandId::CopyView);
  EXPECT_FALSE(f.m().overlay.page_choice);
  EXPECT_TRUE(f.host.chooser_views.empty());
  ASSERT_TRUE(f.m().files.copy_job);
  EXPECT_EQ(f.m().files.copy_job->label, "1.png, 2.png");
}

// A 30 x 40 page whose first channel is `value` everywhere.
std::shared_ptr<const image::DecodedImage> tinted_page(uint8_t value) {
  // Works on its own copy of the solid page, because the finished image is handed out as const.
  // Pixels are four bytes, so steps of 4 touch the first channel alone.
  auto image = std::make_shared<image::DecodedImage>(*solid_page(30, 40));
  for (size_t i = 0; i < image->pixels.size(); i += 4) image->pixels[i] = value;
  return image;
}

TEST(PageChooser, CopyViewJoinsTheSpreadRightToLeftOnlyInLayoutOne) {
  for (const uint8_t layout : {uint8_t(0), uint8_t(1)}) {
    Fixture f(layout);
    // The values tell the pages apart, 200 for the first and 20 for the second. They go into the
    // cache before the command, so that the job picks up these images.
    f.m().book.cache.decoded_pages[f.m().book.pages[0]] = tinted_page(200);
    f.m().book.cache.decoded_pages[f.m().book.pages[1]] = tinted_page(20);
    viewer_execute_command(*f.core, CommandId::CopyView);
    ASSERT_TRUE(f.m().files.copy_job);
    CopyImageJob& job = *f.m().files.copy_job;
    // The job finishes on another thread. The loop waits at most 1000 x 10 ms, that is 10 s, and
    // the assert after it turns a job that hangs into a failed test.
    for (int i = 0; i < 1000 && !job.done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(job.done->load());
    std::optional<CopyImageResult> result = job.results->try_receive();
    ASSERT_TRUE(result && *result) << "layout " << int(layout);
    // The stars open the received optional, then the result inside it, then the pointer to the
    // image. The assert above has checked the first two.
    const image::DecodedImage& joined = ***result;
    ASSERT_EQ(joined.stored_width, 60u);
    ASSERT_EQ(joined.stored_height, 40u);
    // Two pages of 30 make a row of 60 pixels at four bytes. Index 0 is the first pixel of the top
    // row and 59 x 4 its last, so they show which page went to which side.
    const uint8_t left = joined.pixels[0], right = joined.pixels[size_t(59) * 4];
    if (layout == 1) {
      EXPECT_EQ(left, 20) << "right to left: the second page on the left";
      EXPECT_EQ(right, 200);
    } else {
      EXPECT_EQ(left, 200);
      EXPECT_EQ(right, 20);
    }
  }
}

TEST(PageChoices, TheViewNamesTheCoveredPagesAndMarksThePreviews) {
  Fixture f;
  PendingPageChoice c = left_right_both();
  // Trash is what makes the view destructive; the choices themselves are the same as for copying.
  c.command = CommandId::Trash;
  c.selected = 2;
  f.pend(c);
  const PageChoiceView v = build_page_choices(*f.core);
  EXPECT_EQ(v.state, ChoiceState::Selected);
  EXPECT_EQ(v.selected, 2u);
  EXPECT_TRUE(v.destructive);
  EXPECT_FALSE(v.vertical);
  ASSERT_EQ(v.entries.size(), 3u);
  EXPECT_EQ(v.entries[0].names, "1.png");
  EXPECT_EQ(v.entries[2].names, "1.png, 2.png");
  // An entry holds a preview for both shown pages and marks those it covers, so the choice of the
  // left page has two previews with one covered.
  ASSERT_EQ(v.entries[0].previews.size(), 2u);
  EXPECT_TRUE(v.entries[0].previews[0].covered);
  EXPECT_FALSE(v.entries[0].previews[1].covered);
  EXPECT_TRUE(v.entries[0].previews[0].image);
  EXPECT_FALSE(v.entries[0].previews[1].image) << "no preview: the empty box";
  f.m().overlay.page_choice.reset();
  EXPECT_EQ(build_page_choices(*f.core).state, ChoiceState::None);
}

}  // namespace overlay_modes_test
}  // namespace velk::app
