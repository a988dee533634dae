#include "app/core/command/viewer_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/core/tests/fake_command_viewer.h"

namespace velk::app {
namespace viewer_keys_test {

using testing::FakeCommandViewer;
using Calls = std::vector<std::string>;

constexpr uint16_t kShift = 0x10, kCtrl = 0x11, kAlt = 0x12, kZ = 0x5A, kA = 0x41;
constexpr uint64_t kMs = 1000000;

class FakeKeyViewer : public FakeCommandViewer, public KeyViewer {
 public:
  uint64_t clock_ns = 5000 * kMs;
  bool armed = false;
  std::optional<uint64_t> release;
  bool chooser_takes = false;
  int bookmark_undos = 0;  // how many bookmark undo records wait
  int trash_undos = 0;
  bool webtoon = false;
  float offset = 0;
  std::optional<uint8_t> notice;
  std::set<uint16_t> released_now;  // keys up at this instant, their messages still queued

  FakeKeyViewer() {
    for (int i = 0; i < 10; ++i) book.push_back(FilePage{"/b/" + std::to_string(i) + ".png"});
  }

  uint64_t input_time_ns() const override { return clock_ns; }
  bool& shift_armed() override { return armed; }
  std::optional<uint64_t>& shift_release_ns() override { return release; }
  bool target_chooser_key(uint16_t k) override {
    if (!chooser_takes) return false;
    calls.push_back("target_chooser_key " + std::to_string(k));
    return true;
  }
  bool bookmark_undo() override {
    if (bookmark_undos == 0) return false;
    --bookmark_undos;
    calls.push_back("bookmark_undo");
    return true;
  }
  bool viewer_undo_trash() override {
    if (trash_undos == 0) return false;
    --trash_undos;
    calls.push_back("viewer_undo_trash");
    return true;
  }
  bool webtoon_view() const override { return webtoon; }
  float strip_offset() const override { return offset; }
  void webtoon_scroll_by(float px) override { calls.push_back("webtoon_scroll_by " + std::to_string(int(px))); }
  void webtoon_go_to_page(uint64_t p) override { calls.push_back("webtoon_go_to_page " + std::to_string(p)); }
  void webtoon_reanchor() override { calls.push_back("webtoon_reanchor"); }
  void set_moved_forward(bool f) override { calls.push_back(f ? "forward" : "backward"); }
  void viewer_turn_past_end(bool f) override { calls.push_back(std::string("turn_past_end ") + (f ? "1" : "0")); }
  std::optional<uint8_t> current_notice_kind() const override { return notice; }
  bool key_held_now(uint16_t k) const override { return !released_now.contains(k); }

  // Shift pressed (not a repeat) and released at `at_ms`.
  void shift_tap(uint64_t at_ms) {
    keys_down.insert(kShift);
    viewer_on_key_down(*this, kShift, false);
    keys_down.erase(kShift);
    clock_ns = at_ms * kMs;
    viewer_on_key_up(*this);
  }
  bool press(uint16_t key) { return viewer_on_key_down(*this, key, false); }
  bool palette_opened() const {
    return std::count(calls.begin(), calls.end(), "open_command_palette ") > 0;
  }
};

TEST(DoubleShift, ReleasesAtMost400MsApartOpenThePalette) {
  const struct {
    uint64_t first, second;
    bool opens;
  } cases[] = {{0, 400, true}, {0, 401, false}, {1000, 1000, true}, {0, 399, true}};
  for (const auto& c : cases) {
    FakeKeyViewer v;
    v.shift_tap(10000 + c.first);
    EXPECT_FALSE(v.palette_opened());
    v.shift_tap(10000 + c.second);
    EXPECT_EQ(v.palette_opened(), c.opens) << c.first << " " << c.second;
    EXPECT_FALSE(v.release && c.opens);  // the time is taken when it opens
  }
}

TEST(DoubleShift, AnotherKeyBetweenBreaksIt) {
  FakeKeyViewer v;
  v.shift_tap(10000);
  EXPECT_FALSE(v.press(kA));  // unbound: default processing
  v.shift_tap(10100);
  EXPECT_FALSE(v.palette_opened());
  v.shift_tap(10200);  // the tap after is a new pair with the last one
  EXPECT_TRUE(v.palette_opened());
}

TEST(DoubleShift, ThirdReleaseAfterALateSecondOpens) {
  FakeKeyViewer v;
  v.shift_tap(10000);
  v.shift_tap(10401);
  EXPECT_FALSE(v.palette_opened());
  v.shift_tap(10700);
  EXPECT_TRUE(v.palette_opened());
}

TEST(DoubleShift, HeldShiftRepeatsThenATapOpens) {
  FakeKeyViewer v;
  v.keys_down.insert(kShift);
  EXPECT_FALSE(viewer_on_key_down(v, kShift, false));  // never consumed
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(viewer_on_key_down(v, kShift, true));
  v.keys_down.erase(kShift);
  v.clock_ns = 12000 * kMs;
  viewer_on_key_up(v);
  v.shift_tap(12300);
  EXPECT_TRUE(v.palette_opened());
  // A release without its own press (the press went to another window) does nothing.
  FakeKeyViewer w;
  w.clock_ns = 1 * kMs;
  viewer_on_key_up(w);
  w.shift_tap(100);
  EXPECT_FALSE(w.palette_opened());
  EXPECT_EQ(w.release, 100 * kMs);
}

TEST(KeyChain, ChooserTakesEveryKeyFirstButShiftStillArms) {
  FakeKeyViewer v;
  v.chooser_takes = true;
  v.overlay = kOverlayModeHelp;
  v.bookmark_undos = 1;
  v.keys_down = {kCtrl};
  EXPECT_TRUE(v.press(kZ));
  EXPECT_TRUE(v.press(vk::Escape));
  v.keys_down.clear();
  EXPECT_TRUE(v.press(vk::Right));
  EXPECT_EQ(v.actions(), (Calls{"target_chooser_key 90", "target_chooser_key 27", "target_chooser_key 39"}));
  EXPECT_EQ(v.overlay, kOverlayModeHelp);
  EXPECT_EQ(v.bookmark_undos, 1);
  v.calls.clear();
  v.overlay = kOverlayModeNone;
  v.shift_tap(100);
  v.shift_tap(200);
  EXPECT_TRUE(v.palette_opened());
}

TEST(KeyChain, CtrlZUndoesTheBookmarkThenTheTrash) {
  FakeKeyViewer v;
  v.bookmark_undos = 1;
  v.trash_undos = 1;
  v.keys_down = {kCtrl};
  EXPECT_TRUE(v.press(kZ));
  EXPECT_EQ(v.actions(), Calls{"bookmark_undo"});
  EXPECT_TRUE(v.press(kZ));
  EXPECT_EQ(v.actions(), (Calls{"bookmark_undo", "viewer_undo_trash"}));
  // Nothing left to undo: Ctrl+Z goes to the bindings (none by default).
  EXPECT_FALSE(v.press(kZ));
  // Ctrl+Shift+Z is no undo: it never restores trashed files.
  v.trash_undos = 1;
  v.keys_down = {kCtrl, kShift};
  EXPECT_FALSE(v.press(kZ));
  EXPECT_EQ(v.trash_undos, 1);
  EXPECT_EQ(v.actions(), (Calls{"bookmark_undo", "viewer_undo_trash"}));
}

TEST(KeyChain, HelpOverlayKeysCloseOrLightAndRunNothing) {
  FakeKeyViewer v;
  v.overlay = kOverlayModeHelp;
  EXPECT_TRUE(v.press(vk::Right));
  EXPECT_EQ(v.actions(), Calls{});  // no page turn
  ASSERT_EQ(v.highlights.size(), 1u);
  EXPECT_EQ(v.highlights[0], (HeldChord{HeldChord::Kind::Full, vk::Right, false, false, false}));
  // The chord stays shown while a modifier is pressed before all were let go.
  v.keys_down = {kCtrl};
  EXPECT_TRUE(v.press(kCtrl));
  EXPECT_EQ(v.highlights.size(), 1u);
  v.held.released = true;
  EXPECT_TRUE(v.press(kCtrl));
  ASSERT_EQ(v.highlights.size(), 2u);
  EXPECT_EQ(v.highlights[1], (HeldChord{HeldChord::Kind::Modifiers, 0, true, false, false}));
  // A Shift press lights the held modifiers too, and is not consumed.
  v.held = {};
  v.keys_down = {kShift};
  EXPECT_FALSE(v.press(kShift));
  EXPECT_EQ(v.highlights.back(), (HeldChord{HeldChord::Kind::Modifiers, 0, false, true, false}));
  v.keys_down.clear();
  EXPECT_TRUE(v.press(vk::Escape));
  EXPECT_EQ(v.overlay, kOverlayModeNone);
  EXPECT_EQ(v.actions(), Calls{"update_viewer_overlay"});
}

TEST(KeyChain, WebtoonKeys) {
  const struct {
    uint16_t key;
    bool shift;
    uint64_t current;
    float offset;
    Calls want;
  } cases[] = {
      {vk::Next, false, 3, 0, {"webtoon_scroll_by 720"}},
      {vk::Space, false, 3, 0, {"webtoon_scroll_by 720"}},
      {vk::Back, false, 3, 0, {"webtoon_scroll_by -720"}},
      {vk::Down, true, 3, 0, {"webtoon_scroll_by 120"}},
      {vk::Up, false, 3, 0, {"webtoon_scroll_by -120"}},
      {vk::Next, true, 3, 0, {"forward", "webtoon_go_to_page 4"}},
      {vk::Right, false, 9, 0, {"turn_past_end 1"}},
      {vk::Left, false, 3, 1, {"backward", "webtoon_go_to_page 3"}},
      {vk::Left, false, 3, 0.5f, {"backward", "webtoon_go_to_page 2"}},
      {vk::Prior, true, 0, 0, {"turn_past_end 0"}},
      {vk::Home, false, 5, 30, {"webtoon_go_to_page 0"}},
      {vk::End, false, 5, 0, {"webtoon_reanchor"}},
      // Shift+Space is the bound command (Next: a page turn).
      {vk::Space, true, 3, 0, {"turn_page 1"}},
  };
  for (const auto& c : cases) {
    FakeKeyViewer v;
    v.webtoon = true;
    v.current = c.current;
    v.offset = c.offset;
    if (c.shift) v.keys_down = {kShift};
    EXPECT_TRUE(v.press(c.key)) << c.key;
    EXPECT_EQ(v.actions(), c.want) << c.key << " shift " << c.shift;
  }
  // Ctrl+Right is not a strip key: its binding runs (a pan).
  FakeKeyViewer v;
  v.webtoon = true;
  v.keys_down = {kCtrl};
  EXPECT_TRUE(v.press(vk::Right));
  ASSERT_EQ(v.actions().size(), 1u);
  EXPECT_EQ(v.actions()[0].rfind("viewer_pan", 0), 0u);
}

TEST(KeyChain, EnterOpensTheLastReadHintOnly) {
  FakeKeyViewer v;
  EXPECT_FALSE(v.press(vk::Return));  // nothing bound: default processing
  v.notice = 0;
  EXPECT_FALSE(v.press(vk::Return));
  v.notice = kNoticeLastRead;
  EXPECT_TRUE(v.press(vk::Return));
  EXPECT_EQ(v.actions(), Calls{"viewer_open_last_read"});
  v.webtoon = true;
  EXPECT_TRUE(v.press(vk::Return));
  EXPECT_EQ(v.actions(), (Calls{"viewer_open_last_read", "viewer_open_last_read"}));
}

TEST(KeyChain, BindingsRunWithoutAlt) {
  FakeKeyViewer v;
  v.keys_down = {kAlt};  // Alt is the Alt path's; here it counts as not held
  EXPECT_TRUE(v.press(vk::Space));
  EXPECT_EQ(v.actions(), Calls{"turn_page 1"});
  v.keys_down = {kCtrl, kShift};
  EXPECT_TRUE(v.press(vk::letter('P')));
  EXPECT_EQ(v.actions().back(), "open_command_palette ");
}

// Holding Page Down queues a repeat per auto-repeat; those still queued when
// the key comes up turn nothing, while the held ones and a new press do.
TEST(KeyChain, RepeatsOfAReleasedKeyTurnNothing) {
  FakeKeyViewer v;
  v.keys_down = {vk::Next};
  EXPECT_TRUE(viewer_on_key_down(v, vk::Next, false));
  EXPECT_TRUE(viewer_on_key_down(v, vk::Next, true));
  EXPECT_EQ(v.actions(), (Calls{"turn_page 1", "turn_page 1"}));
  v.released_now = {vk::Next};
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(viewer_on_key_down(v, vk::Next, true));  // taken, not passed on
  EXPECT_EQ(v.actions().size(), 2u);
  // Only the released key's repeats go: another held key still repeats.
  v.keys_down = {vk::Space};
  EXPECT_TRUE(viewer_on_key_down(v, vk::Space, true));
  EXPECT_EQ(v.actions().back(), "turn_page 1");
  EXPECT_TRUE(viewer_on_key_down(v, vk::Next, false));  // a new press is no repeat
  EXPECT_EQ(v.actions().size(), 4u);
}

TEST(AltKeys, PageFileChordWaitsForThePendingChoice) {
  set_user_key_bindings({{CommandId::CopyPath, {kit::KeyChord{vk::letter('C'), false, false, true, false}}}});
  FakeKeyViewer v;
  v.keys_down = {kAlt};
  v.choice = PendingPageChoice{};
  EXPECT_TRUE(on_alt_key_down(v, vk::letter('C')));
  EXPECT_EQ(v.actions(), Calls{});
  EXPECT_TRUE(on_alt_key_down(v, vk::Return));  // other Alt chords still run
  EXPECT_EQ(v.actions(), Calls{"viewer_toggle_fullscreen"});
  v.choice.reset();
  EXPECT_TRUE(on_alt_key_down(v, vk::letter('C')));
  EXPECT_GT(v.actions().size(), 1u);
  set_user_key_bindings({});
}

}  // namespace viewer_keys_test
}  // namespace velk::app
