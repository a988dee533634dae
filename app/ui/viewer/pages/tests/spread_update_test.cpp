/*
 * Drives the spread update through a ViewerCore with a fake host and a fake renderer, so the
 * checks need no window, GPU or real decoding. A test writes decoded images or error texts
 * straight into the page cache, calls refresh_after_turn or show_page, and reads the outcome from
 * the model, the renderer's counters and the host's record of timers, sounds, title and repaints.
 * The core compares a spread with what it showed before, so many tests refresh twice and the order
 * of those calls matters. The two hand-off tests also write a file in the test temp directory.
 */
#include <gtest/gtest.h>

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/core/loading/slow_read.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/pages/spread_update.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace spread_update_test {

using testing::CountingRenderer;
using testing::numbered_pages;
using testing::RecordingHost;
using testing::solid_page;

constexpr uint8_t kTwoPagesLtr = 0, kTwoPagesRtl = 1, kSinglePage = 2;

// A viewer over n numbered pages with the fake renderer.
struct Viewer {
  // The renderer goes into the model after the core is built. Without one the core takes the GDI
  // path and gpu stays null, so such a test must not touch gpu.
  explicit Viewer(size_t pages, uint8_t layout = kSinglePage, bool renderer = true) : core(host, model(pages, layout)) {
    if (renderer) {
      auto r = std::make_unique<CountingRenderer>();
      gpu = r.get();
      core.model().workers.renderer = std::move(r);
    }
  }
  // Static because it runs in the constructor's initializer list, before core exists.
  static ViewerModel model(size_t pages, uint8_t layout) {
    ViewerModel m;
    m.book.pages = numbered_pages(pages);
    m.book.view = {layout, false};
    return m;
  }
  const PageSource& page(size_t i) { return core.pages()[i]; }
  // Plays a finished load by replacing the page's cache entry. The returned pointer lets a test
  // check by identity which picture is shown, even after a later decode of the same page.
  std::shared_ptr<const image::DecodedImage> decode(size_t i, uint32_t w = 40, uint32_t h = 60,
                                                    image::Orientation o = 1) {
    auto image = solid_page(w, h, 255, o);
    core.page_cache().decoded_pages[page(i)] = image;
    return image;
  }
  // A cache entry holds either an image or an error text, so a string marks the page as failed,
  // while a page with no entry is still being waited for.
  void fail(size_t i, std::string error = "The file is damaged.") {
    core.page_cache().decoded_pages[page(i)] = std::move(error);
  }

  // Must stay declared before core, which is constructed with it.
  RecordingHost host;
  ViewerCore core;
  // Borrowed: the model owns the renderer, and resetting it there would leave this pointer
  // dangling.
  CountingRenderer* gpu = nullptr;
};

TEST(SpreadUpdate, ABookWithoutPagesHasAllFailedAndUploadsNothing) {
  Viewer v(0);
  v.core.refresh_after_turn();
  EXPECT_TRUE(v.core.model().view.all_pages_failed);
  EXPECT_EQ(v.gpu->uploads, 0);
  EXPECT_FALSE(v.core.model().overlay.problem_lines);
}

TEST(SpreadUpdate, AMissingPageArmsTheSlowReadTimerOnceAndChangesNothing) {
  Viewer v(4, kTwoPagesLtr);
  // Page 1 gets neither image nor error, so the spread is incomplete and the decoded first page
  // must not appear on its own.
  v.decode(0);
  v.core.refresh_after_turn();
  EXPECT_EQ(v.host.timers.at(kSlowReadTimer), kSlowReadTimerMs);
  // Emptying the fake's record makes a second arming visible, while the core still knows that it
  // is waiting.
  v.host.timers.clear();
  v.core.refresh_after_turn();
  EXPECT_FALSE(v.host.timers.contains(kSlowReadTimer)) << "armed once per wait";
  EXPECT_EQ(v.gpu->uploads, 0);
  EXPECT_TRUE(v.core.model().book.shown_images.empty());
  EXPECT_EQ(v.host.invalidations, 0);
}

TEST(SpreadUpdate, TheSecondPageFailingShowsTheFirstAloneWithProblemLines) {
  Viewer v(4, kTwoPagesLtr);
  const auto first = v.decode(0);
  v.fail(1);
  v.core.refresh_after_turn();
  ASSERT_EQ(v.gpu->uploads, 1);
  EXPECT_EQ(v.gpu->last_images, (std::vector<std::shared_ptr<const image::DecodedImage>>{first}));
  EXPECT_FALSE(v.core.model().view.all_pages_failed);
  // Index 1 is the page named 2.png. The first line names it and its error text follows as the
  // second.
  const auto& lines = v.core.model().overlay.problem_lines;
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{format_app_message(AppMsg::NoticeCannotOpenReason, {{"reason", "2.png"}}),
                                               "The file is damaged."}));
}

TEST(SpreadUpdate, AllPagesFailingChangesTheViewOnce) {
  Viewer v(4, kTwoPagesLtr);
  v.fail(0);
  v.fail(1);
  v.core.refresh_after_turn();
  EXPECT_TRUE(v.core.model().view.all_pages_failed);
  EXPECT_EQ(v.host.invalidations, 1) << "the overlay shows the failure";
  // The failure was a view change the first time; now the state is the same, so there must be no
  // further repaint.
  v.core.refresh_after_turn();
  EXPECT_EQ(v.host.invalidations, 1) << "nothing changed the second time";
  EXPECT_EQ(v.gpu->uploads, 0);
}

TEST(SpreadUpdate, TheSameSpreadAgainUploadsPlaysAndRetitlesNothing) {
  Viewer v(4);
  v.core.model().saved.config.settings.page_sound = 1;
  v.decode(0);
  v.core.refresh_after_turn();
  ASSERT_EQ(v.gpu->uploads, 1);
  // A marker that any new title would overwrite; comparing with the real title could not reveal
  // the same text being set again.
  v.host.title = "unchanged";
  const int invalidations = v.host.invalidations;
  v.core.refresh_after_turn();
  EXPECT_EQ(v.gpu->uploads, 1);
  EXPECT_EQ(v.host.sounds, 0);
  EXPECT_EQ(v.host.title, "unchanged");
  EXPECT_EQ(v.host.invalidations, invalidations);
  // A change pending from elsewhere still needs one repaint although the spread is the same, and
  // the refresh must clear the flag so that it is spent once.
  v.core.model().frame.view_changed = true;  // a notice, say
  v.core.refresh_after_turn();
  EXPECT_EQ(v.gpu->uploads, 1);
  EXPECT_EQ(v.host.title, "unchanged");
  EXPECT_EQ(v.host.invalidations, invalidations + 1);
  EXPECT_FALSE(v.core.model().frame.view_changed);
}

TEST(SpreadUpdate, TheDirectionAloneChangingUploadsAgain) {
  Viewer v(4, kTwoPagesLtr);
  v.decode(0);
  v.decode(1);
  v.core.refresh_after_turn();
  ASSERT_EQ(v.gpu->uploads, 1);
  EXPECT_FALSE(v.gpu->last_right_to_left);
  // Both images stay the same objects, so comparing images alone would miss this. The direction of
  // the last upload has to be compared too.
  v.core.model().book.view.layout = kTwoPagesRtl;
  v.core.refresh_after_turn();
  EXPECT_EQ(v.gpu->uploads, 2);
  EXPECT_TRUE(v.gpu->last_right_to_left);
  EXPECT_TRUE(v.core.model().book.uploaded_right_to_left);
}

TEST(SpreadUpdate, APlayingAnimationKeepsItsFrame) {
  Viewer v(4, kTwoPagesLtr);
  const auto playing = v.decode(0);
  v.decode(1);
  v.core.refresh_after_turn();
  // The first refresh has to come before this, because it puts `playing` into shown_images, from
  // where slot 0 keeps it.
  RunningAnimation entry;  // page 0 plays in slot 0 and has shown a frame
  entry.page = v.core.model().book.pages[0];
  entry.shown = true;
  v.core.model().animation.running.push_back(std::move(entry));
  v.decode(0);  // a new picture of the playing page
  const auto second = v.decode(1);
  v.core.refresh_after_turn();
  // Slot 0 keeps the old object although the cache holds a newer one; slot 1 has no running
  // animation and takes its new picture.
  const auto& shown = v.core.model().book.shown_images;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], playing);
  EXPECT_EQ(shown[1], second);
}

TEST(SpreadUpdate, AnUploadOnALostDeviceMarksItLost) {
  struct Case {
    int32_t code, reason;
    UploadVerdict verdict;
  };
  // The last two rows share a result code and differ in the removed reason alone: a removed device
  // turns an error to report into a lost device.
  const Case cases[] = {
      {0, 0, UploadVerdict::Ok},
      {kDeviceRemoved, 0, UploadVerdict::DeviceLost},
      {kDeviceHung, 0, UploadVerdict::DeviceLost},
      {kDeviceReset, 0, UploadVerdict::DeviceLost},
      {kDriverInternalError, 0, UploadVerdict::DeviceLost},
      {int32_t(0x80070057u), kDeviceRemoved, UploadVerdict::DeviceLost},
      {int32_t(0x80070057u), 0, UploadVerdict::Report},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_upload_result(c.code, c.reason), c.verdict) << std::hex << c.code;
    Viewer v(2);
    v.gpu->upload_result = c.code;
    v.gpu->removed_reason = c.reason;
    v.decode(0);
    v.core.refresh_after_turn();
    EXPECT_EQ(v.gpu->is_lost, c.verdict == UploadVerdict::DeviceLost) << std::hex << c.code;
  }
}

TEST(SpreadUpdate, APageChangeDropsThePendingDetailAndArmsTheSettleTimer) {
  Viewer v(4);
  v.decode(0);
  v.decode(1);
  // Both optionals get a value, even if an empty one, so the checks below can tell that the
  // refresh reset them.
  v.core.page_cache().pending_detail = RegionKey{};
  v.core.model().view.strip_rects = std::vector<PageRect>{};
  v.core.refresh_after_turn();
  EXPECT_EQ(v.gpu->pieces_cleared, 1);
  EXPECT_FALSE(v.core.page_cache().pending_detail);
  EXPECT_FALSE(v.core.model().view.strip_rects);
  EXPECT_EQ(v.host.timers.at(kSettleTimer), kSettleTimerMs);
  EXPECT_TRUE(v.core.model().view.gdi_copies_stale);
}

TEST(SpreadUpdate, TheSoundPlaysOncePerFirstPageChangeNeverAtTheFirstUpdate) {
  Viewer v(4);
  v.core.model().saved.config.settings.page_sound = 1;
  // Decoding the pages ahead lets show_page complete each spread at once, so the count can be
  // checked right after the call.
  for (size_t i = 0; i < 4; ++i) v.decode(i);
  v.core.refresh_after_turn();
  EXPECT_EQ(v.host.sounds, 0) << "the first update is silent";
  v.core.show_page(1, true);
  EXPECT_EQ(v.host.sounds, 1);
  v.core.refresh_after_turn();
  EXPECT_EQ(v.host.sounds, 1);
  v.core.show_page(2, true);
  EXPECT_EQ(v.host.sounds, 2);
  v.core.model().saved.config.settings.page_sound = 0;
  v.core.show_page(3, true);
  EXPECT_EQ(v.host.sounds, 2);
}

class TallImageHint : public ::testing::Test {
 protected:
  // The bindings are not part of a viewer and outlive it, so a test that unbinds Webtoon would
  // otherwise affect the tests after it.
  void TearDown() override { set_user_key_bindings({}); }
};

// The hint's text with the first chord of `Webtoon`.
std::vector<std::string> hint_lines() {
  // Joins the parts of the first chord with plus signs, so parts A and B give A+B. With no
  // shortcut the key text stays empty.
  const std::vector<ShortcutText> keys = command_shortcut_texts(CommandId::Webtoon);
  std::string key;
  if (!keys.empty())
    for (const auto& part : keys.front().parts) key += (key.empty() ? "" : "+") + part;
  return {format_app_message(AppMsg::NoticeTallImage, {{"key", key}})};
}

// Compares the whole text, so another notice does not count as the hint.
bool hint_shown(const Viewer& v) {
  const auto& notice = v.core.model().overlay.notice;
  return notice && notice->lines == hint_lines();
}

TEST_F(TallImageHint, ShownOncePerBookForPagesMoreThanTwiceAsTall) {
  ASSERT_FALSE(command_shortcut_texts(CommandId::Webtoon).empty());
  struct Case {
    uint32_t w, h;
    image::Orientation orientation;
    bool hint;
  };
  // The height must be more than twice the width after the Exif rotation: 250 against 200 gives
  // the hint, exactly 200 does not. Orientation 6 swaps the sides, so 250 x 100 counts as 100 x
  // 250.
  const Case cases[] = {{100, 250, 1, true}, {250, 100, 6, true}, {100, 200, 1, false}, {250, 100, 1, false}};
  for (const Case& c : cases) {
    Viewer v(2);
    v.core.model().view.tall_image_hint = true;
    v.decode(0, c.w, c.h, c.orientation);
    v.core.refresh_after_turn();
    EXPECT_EQ(hint_shown(v), c.hint) << c.w << "x" << c.h << " exif " << int(c.orientation);
    EXPECT_FALSE(v.core.model().view.tall_image_hint);
    // The first page has used up the flag, hint or not. Removing its notice keeps it from being
    // mistaken for one on the second page.
    v.core.model().overlay.notice.reset();
    v.core.show_page(1, true);
    v.decode(1, c.w, c.h, c.orientation);
    v.core.refresh_after_turn();
    EXPECT_FALSE(hint_shown(v)) << "once per opened book";
  }
}

TEST_F(TallImageHint, NoneWhenWebtoonHasNoShortcut) {
  // A binding with an empty chord list takes the command's shortcut away, which leaves the hint no
  // key to name.
  set_user_key_bindings({UserKeyBinding{CommandId::Webtoon, {}}});
  ASSERT_TRUE(command_shortcut_texts(CommandId::Webtoon).empty());
  Viewer v(1);
  v.core.model().view.tall_image_hint = true;
  v.decode(0, 100, 250);
  v.core.refresh_after_turn();
  EXPECT_FALSE(hint_shown(v));
  EXPECT_FALSE(v.core.model().view.tall_image_hint);
}

TEST(SpreadUpdate, TheFileNameCaptionListsTheShownPages) {
  Viewer v(4, kTwoPagesLtr);
  v.core.model().saved.config.settings.file_name = 1;
  v.decode(0);
  v.decode(1);
  v.core.refresh_after_turn();
  EXPECT_EQ(v.core.model().view.file_name_caption, "1.png, 2.png");
  v.core.model().saved.config.settings.file_name = 0;
  // Called directly because the setting changed without a page turn; the old names must go.
  update_file_name_caption(v.core);
  EXPECT_EQ(v.core.model().view.file_name_caption, "");
}

TEST(SpreadUpdate, ThePresentMarkIsTheHandOffsAndWrittenOnce) {
  const std::string out = ::testing::TempDir() + "/velk-present.json";
  // A file left by an earlier run would let the read below succeed with nothing written.
  std::remove(out.c_str());
  Viewer v(2, kSinglePage, false);
  v.core.model().saved.handoff_bench = BenchRecord{{}, out};
  v.decode(0);
  v.core.refresh_after_turn();  // GDI: the batch end records it
  EXPECT_FALSE(v.core.model().saved.handoff_bench);
  EXPECT_FALSE(v.core.model().frame.present_mark_pending);
  const auto written = os::read_file(out);
  ASSERT_TRUE(written);
  EXPECT_NE(std::string(written->begin(), written->end()).find("present"), std::string::npos);
  std::remove(out.c_str());
}

}  // namespace spread_update_test
}  // namespace velk::app

namespace velk::app {
namespace spread_update_test {

TEST(SpreadUpdate, WithARendererThePaintAfterTheChangeWritesTheHandOffBench) {
  const std::string out = ::testing::TempDir() + "/velk-present-gpu.tsv";
  std::remove(out.c_str());
  Viewer v(2, kSinglePage, true);
  v.core.model().saved.handoff_bench = BenchRecord{{}, out};
  v.decode(0);
  v.core.refresh_after_turn();
  EXPECT_TRUE(v.core.model().frame.present_mark_pending) << "left for the frame";
  // With a renderer the refresh just sets the mark; the record is written and dropped by the paint
  // that draws the frame.
  viewer_paint(v.core);
  EXPECT_FALSE(v.core.model().saved.handoff_bench);
  const auto written = os::read_file(out);
  ASSERT_TRUE(written) << "the bench file is written once the frame is drawn";
  EXPECT_NE(std::string(written->begin(), written->end()).find("present"), std::string::npos);
  std::remove(out.c_str());
}

}  // namespace spread_update_test
}  // namespace velk::app
