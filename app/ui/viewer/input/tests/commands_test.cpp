/*
 * Runs viewer commands, mouse gestures and notices on a `ViewerCore` built over a `RecordingHost`,
 * then checks the page, the model and the host calls they leave behind. Time is `host.now` in
 * nanoseconds, which a test moves on by hand before it asks for the next step. Mouse bindings and
 * the log sink live outside the core, so the code that changes them also has to undo that, or
 * later tests would inherit it. Notices are checked twice over: as the overlay's record and as the
 * lines `LogRecorder` collects.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/jsonc.h"

namespace velk::app {
namespace commands_test {

using testing::decoded_book;
using testing::RecordingHost;

// One second in the unit of `host.now`, nanoseconds.
constexpr uint64_t kSecond = 1'000'000'000;

// The log's notice lines.
struct LogRecorder {
  // In order of arrival, so an index tells which notice wrote the line.
  std::vector<LogLine> lines;
  LogRecorder() {
    // The sink captures `this`: the recorder must stay where it was built for as long as the sink
    // is set. Other categories are dropped so that the tests can count lines exactly.
    set_log_sink([this](const LogLine& line) {
      if (line.category == LogCategory::Notice) lines.push_back(line);
    });
  }
  // Sets an empty sink, not the earlier one, so two recorders cannot be nested.
  ~LogRecorder() { set_log_sink({}); }
};

// Pages count from 0: Next gives 1, the jump of ten gives 11, Last gives 29 of 30, and a jump from
// there stays at 29 instead of running past the end.
TEST(ViewerCommands, TheSeamRunsCommandsOnTheViewer) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(30, 2));
  viewer_execute_command(core, CommandId::Next);
  EXPECT_EQ(core.current_page(), 1u);
  viewer_execute_command(core, CommandId::JumpForward);
  EXPECT_EQ(core.current_page(), 11u);
  viewer_execute_command(core, CommandId::Last);
  EXPECT_EQ(core.current_page(), 29u);
  viewer_execute_command(core, CommandId::JumpForward);
  EXPECT_EQ(core.current_page(), 29u);
  viewer_execute_command(core, CommandId::Fullscreen);
  EXPECT_EQ(host.full_screen_toggles, 1);
  // Set directly in the model: Maximize looks at this flag and must not reach the host in full
  // screen.
  core.model().frame.full_screen = true;
  viewer_execute_command(core, CommandId::Maximize);
  EXPECT_TRUE(host.maximize_calls.empty());
  core.model().frame.full_screen = false;
  // A window that is already maximized gets the opposite request, so the recorded argument is
  // false.
  host.is_zoomed = true;
  viewer_execute_command(core, CommandId::Maximize);
  EXPECT_EQ(host.maximize_calls, std::vector<bool>{false});
  viewer_execute_command(core, CommandId::Exit);
  // 0x0010 is WM_CLOSE: Exit posts it, and the close then goes through the window's message
  // handling.
  EXPECT_EQ(host.posts, std::vector<uint32_t>{0x0010});
}

// A zoom step may change the fit mode, the zoom value or both, so either difference counts. With
// one page shown CopyPath goes straight to the clipboard, and its failure ends in a notice.
TEST(ViewerCommands, LaterFeaturesNameThemselves) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(3, 2));
  const ViewFit before = core.model().book.fit;
  viewer_execute_command(core, CommandId::ZoomIn);
  const ViewFit after = core.model().book.fit;
  EXPECT_TRUE(after.fit != before.fit || after.zoom != before.zoom) << "ZoomIn is the zoom step's own";
  viewer_execute_command(core, CommandId::CopyPath);  // one page shown: no chooser, no clipboard here
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->lines.at(0), app_msg_text(AppMsg::FilesCouldNotCopyClipboard));
}

// The window's opening data is gathered from several places: the folder and the record from the
// startup config, the paths and the direction from the settings document, the placement from the
// state document.
TEST(ViewerCommands, SettingsOpensTheWindowWithThePathsRecordAndPlacement) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(3, 2));
  StartupConfig& config = core.model().saved.config;
  config.config_dir = "/cfg";
  config.settings.topmost = 1;
  auto settings = kit::jsonc_parse(R"({"editor": "C:\\Tools\\edit.exe", "favorites_dir": "", "direction": "ltr"})");
  // A failed parse must end the test here, before the result is dereferenced and moved from.
  ASSERT_TRUE(settings.ok());
  config.settings_document.doc = std::move(*settings);
  auto state = kit::jsonc_parse(R"({"settings_window": {"frame": [10, 20, 800, 600], "maximized": true}})");
  ASSERT_TRUE(state.ok());
  config.state_document.doc = std::move(*state);
  viewer_execute_command(core, CommandId::Settings);
  ASSERT_EQ(host.settings_opened.size(), 1u);
  const SettingsWindowOpen& open = host.settings_opened[0];
  EXPECT_EQ(open.config_dir, "/cfg");
  // The JSON text doubles its backslashes, so the parsed path has single ones, as this literal
  // has.
  EXPECT_EQ(open.paths[2], "C:\\Tools\\edit.exe");
  EXPECT_EQ(open.paths[0], std::nullopt);  // empty is unset
  // Comes from `config.settings`; the parsed document has no such key.
  EXPECT_EQ(open.record.record.topmost, 1);
  EXPECT_EQ(open.record.rtl, 0);
  // The four numbers of `frame` keep their order, and `maximized` becomes the last member.
  EXPECT_EQ(open.placement, (WindowPlacement{10, 20, 800, 600, true}));
}

// With two pages on screen a page command cannot tell which one is meant, so it stores a choice
// with a preview for each page and asks the host for a chooser.
TEST(ViewerCommands, TwoShownPagesOpenTheChooserOnThePageAreasCentre) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(4, 0));
  const std::vector<ShownPageRect> rects = viewer_page_rects(core);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_LT(rects[0].x, rects[1].x);
  viewer_execute_command(core, CommandId::Delete);
  // A reference into the model, so the checks after the second command below see the new choice.
  const auto& choice = core.model().overlay.page_choice;
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->choices.size(), 2u);
  ASSERT_EQ(choice->previews.size(), 2u);
  EXPECT_TRUE(choice->previews[0].image);
  ASSERT_EQ(host.choosers.size(), 1u);
  const PageSize area = core.viewer_view_size();
  EXPECT_EQ(host.choosers[0].x, int32_t(area.width / 2));
  // The page area starts under the title band, so the band is added to get from the area's middle
  // to a client point.
  EXPECT_EQ(host.choosers[0].y, int32_t(area.height / 2) + core.title_band());
  EXPECT_EQ(host.choosers[0].title, app_msg_text(AppMsg::CommandDelete));
  EXPECT_TRUE(core.model().overlay.chooser_open);

  // While the choice waits, gestures run nothing.
  viewer_run_mouse_gesture(core, MouseGesture::Forward);
  EXPECT_EQ(core.current_page(), 0u);

  // A right-to-left spread: the page drawn on the left is the second.
  core.model().book.view.layout = 1;
  // The host now reports that no chooser window was made. The choice must survive that, while
  // `chooser_open` must not claim a window.
  host.chooser_made = false;
  viewer_execute_command(core, CommandId::CopyImage);
  ASSERT_TRUE(choice);
  // Choices follow the screen from left to right, so the first one now targets page index 1.
  EXPECT_EQ(choice->choices.front().targets, std::vector<uint64_t>{1});
  EXPECT_FALSE(core.model().overlay.chooser_open) << "no window: the choice stays";
}

// A tilt that runs its command starts a pause, and tilts within it are dropped. The ten tilts here
// fall at 0, 30 and so on up to 270 ms, so the first turns the page and nine do nothing.
TEST(ViewerCommands, TiltsOneCommandPerThirdOfASecond) {
  // The tilts turn pages here, so that each command run shows in the page.
  const MouseBindings saved = current_mouse_bindings();
  MouseBindings turns = saved;
  turns[size_t(MouseGesture::TiltRight)] = uint8_t(CommandId::Next);
  turns[size_t(MouseGesture::TiltLeft)] = uint8_t(CommandId::Prev);
  // The bindings are shared by every core, hence the restore at the end. EXPECT does not leave the
  // test on failure, so that restore is still reached.
  set_mouse_bindings(turns);
  RecordingHost host;
  ViewerModel m = decoded_book(6, 2);
  m.saved.start_ns = host.now;
  ViewerCore core(host, std::move(m));
  host.now += 2 * kSecond;
  for (int i = 0; i < 10; ++i) {
    viewer_run_tilt(core, 120);
    host.now += 30'000'000;
  }
  EXPECT_EQ(core.current_page(), 1u) << "ten tilts within 0.3 s run one command";
  // 360 ms after the first tilt but 90 ms after the tenth: the pause is measured from the tilt
  // that ran, and dropped tilts do not extend it.
  host.now = core.model().saved.start_ns + 2 * kSecond + 360'000'000;
  viewer_run_tilt(core, -120);
  EXPECT_EQ(core.current_page(), 0u);
  set_mouse_bindings(saved);
}

// The bottom zone's top edge lies 136 pixels above the page area's lower edge: 136 hits and 137
// misses. The points are client points, hence the added title band.
TEST(ViewerCommands, PageAtPointAndTheBottomZoneOnTheViewer) {
  RecordingHost host;
  host.width = 200;
  host.height = 640;
  ViewerCore core(host, decoded_book(4, 2));
  EXPECT_EQ(viewer_page_at_point(core, 100, 300), std::nullopt) << "one page shown";
  const int32_t band = core.title_band();
  const PageSize area = core.viewer_view_size();
  EXPECT_TRUE(viewer_edge_zone_hit(core, 10, band + int32_t(area.height) - 136));
  EXPECT_FALSE(viewer_edge_zone_hit(core, 10, band + int32_t(area.height) - 137));
}

// The second notice comes 3 s into the first one's time. It must arm a fresh 5000 ms and not live
// on the 2 s that were left.
TEST(ViewerNotices, ASecondConfirmationIsShownAFullFiveSeconds) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(2, 2));
  LogRecorder log;
  viewer_show_notice(core, {"first"});
  host.now += 3 * kSecond;
  // Forgets the first notice's arming, so that the comparison below sees the second alone.
  host.armed.clear();
  viewer_show_notice(core, {"second"});
  EXPECT_EQ(host.armed, (std::vector<std::pair<uint32_t, uint32_t>>{{kNoticeTimer, 5000}}));
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->lines, std::vector<std::string>{"second"});
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[1].level, LogLevel::Notice);
  // The clock has not moved since the second notice was shown: the timer message by itself ends
  // it.
  EXPECT_TRUE(viewer_on_timer(core, kNoticeTimer));
  EXPECT_FALSE(core.model().overlay.notice);
}

// A line of 200 characters is cut in the middle: 44 from the front, an ellipsis, 44 from the back.
// The differing first and last letters show that both ends survive.
TEST(ViewerNotices, LongLinesAreShortenedAndFailuresLoggedAsErrors) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(2, 2));
  LogRecorder log;
  std::string name(200, 'n');
  name[0] = 'A';
  name[199] = 'Z';
  viewer_show_notice_logged(core, {"Couldn't open", name});
  ASSERT_TRUE(core.model().overlay.notice);
  const std::string& shown = core.model().overlay.notice->lines[1];
  EXPECT_EQ(shown, "A" + std::string(43, 'n') + "\u2026" + std::string(43, 'n') + "Z");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].level, LogLevel::Error);
  // The log joins a notice's lines with " / ".
  EXPECT_EQ(log.lines[0].text, "Couldn't open / " + name) << "the log keeps the whole line";
}

// `notice_done` at 0 suppresses the display but not the log line, which keeps its usual level and
// category.
TEST(ViewerNotices, ConfirmationsSwitchedOffAreOnlyLogged) {
  RecordingHost host;
  ViewerModel m = decoded_book(2, 2);
  m.saved.config.settings.notice_done = 0;
  ViewerCore core(host, std::move(m));
  LogRecorder log;
  viewer_show_confirmation(core, {std::string(app_msg_text(AppMsg::NoticeZoomLocked))});
  EXPECT_FALSE(core.model().overlay.notice);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].text, "Lock zoom: on");
  EXPECT_EQ(log.lines[0].level, LogLevel::Notice);
  EXPECT_EQ(log.lines[0].category, LogCategory::Notice);
}

// A sticky notice arms no timer, so passing time does not end it; `update_view` does. Replacing it
// with an ordinary notice must arm the timer, or the new one would stay too.
TEST(ViewerNotices, TheStickyNoticeStaysUntilTheNextViewUpdate) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(2, 2));
  core.set_notice({"Extracting"}, kNoticeSticky);
  EXPECT_FALSE(host.timers.contains(kNoticeTimer));
  host.now += 10 * kSecond;
  ASSERT_TRUE(core.model().overlay.notice);
  core.update_view();
  EXPECT_FALSE(core.model().overlay.notice);

  core.set_notice({"Extracting"}, kNoticeSticky);
  viewer_show_notice(core, {"replaced"});
  EXPECT_EQ(host.timers.at(kNoticeTimer), 5000u) << "the new notice brings its timeout";
}

// The hint shows the name without folder and extension: "Vol 3.cbz" becomes "Vol 3", which the
// comma right after it proves. A `dir:` key marks a folder, whose ".3" is part of the name and
// stays.
TEST(ViewerNotices, TheResumeSuggestionNamesTheBook) {
  RecordingHost host;
  ViewerCore core(host, decoded_book(2, 2));
  LogRecorder log;
  viewer_show_last_read_hint(core, "/books/Vol 3.cbz", "/books/Vol 3.cbz", 12);
  ASSERT_TRUE(core.model().overlay.notice);
  EXPECT_EQ(core.model().overlay.notice->kind, 2);
  const std::string& line = core.model().overlay.notice->lines[0];
  EXPECT_NE(line.find("Vol 3,"), std::string::npos) << line;
  EXPECT_NE(line.find("12"), std::string::npos) << line;
  EXPECT_EQ(log.lines.size(), 1u);
  viewer_show_last_read_hint(core, "/books/Vol.3", "dir:/books/Vol.3", 2);
  EXPECT_NE(core.model().overlay.notice->lines[0].find("Vol.3,"), std::string::npos);

  core.model().saved.config.settings.notice_hint = 0;
  viewer_clear_notice(core);
  viewer_show_last_read_hint(core, "/books/Vol 3.cbz", "/books/Vol 3.cbz", 12);
  EXPECT_FALSE(core.model().overlay.notice);
  // Still the two lines from before: a hint that is switched off is not logged either, unlike a
  // confirmation.
  EXPECT_EQ(log.lines.size(), 2u);
}

// The flash is a function of the time since its start: half strength at 0.1 s on the way up, half
// again at 1.25 s on the way down, and over at 1.45 s, when the step clears both flags.
TEST(ViewerNotices, TheZoneFlashFollowsTheClock) {
  RecordingHost host;
  ViewerModel m = decoded_book(2, 2);
  m.saved.start_ns = host.now;
  ViewerCore core(host, std::move(m));
  host.now += 3 * kSecond;
  start_zone_flash(core, false);
  EXPECT_EQ(host.timers.at(kRedrawTimer), 16u) << "GDI: the tick drives it";
  const ZoneHint& z = core.model().frame.zone_hint;
  host.now += kSecond / 10;
  step_zone_flash(core);
  EXPECT_NEAR(z.intensity, 0.5f, 1e-4);
  host.now += kSecond * 115 / 100;
  step_zone_flash(core);
  EXPECT_NEAR(z.intensity, 0.5f, 1e-4);
  host.now += kSecond / 5;
  step_zone_flash(core);
  EXPECT_FALSE(z.start);
  EXPECT_FALSE(z.on);
}

}  // namespace commands_test
}  // namespace velk::app
