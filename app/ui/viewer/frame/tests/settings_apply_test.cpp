/*
 * Drives a viewer core with the messages a settings window sends and checks three results: the
 * model, the calls recorded by a fake host, and the texts queued for saving. A message is posted
 * through a callback that keeps its two words in globals, and the test then hands those words to
 * viewer_on_settings_changed. Later tests cover the display profile, HDR, the system theme and the
 * cross-fade by calling the viewer's functions directly. The theme flag, image switches, key and
 * mouse bindings, extension lists and password state outlive a single core, so they are put back
 * around the tests that change them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"
#include "app/core/base/posted_payloads.h"
#include "app/core/process/settings_channel.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/bindings_files.h"
#include "app/core/store/password_file.h"
#include "app/core/store/reading_history.h"
#include "app/core/store/remembered_books.h"
#include "app/core/tests/saved_requests.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/overlay_pass.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/frame/window_flags.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "image/switches.h"
#include "kit/core/jsonc.h"
#include "kit/core/os.h"
#include "kit/ui/display_list.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/theme.h"

namespace velk::app {
namespace settings_apply_test {

using testing::numbered_pages;
using testing::RecordingHost;
using testing::sent_requests;
using testing::request_text;
using testing::solid_page;

// What the settings window posts, kept so the viewer can take it.
uint64_t g_wparam = 0;
// Both words hold just the latest post, so a message has to be delivered before the next one is
// posted.
int64_t g_lparam = 0;
// Takes the place of the real posting call. Window and message number are dropped, which is why
// callers can pass 0 as the window; returning true tells the sender that the post succeeded.
bool keep_post(uintptr_t, uint32_t, uint64_t wparam, int64_t lparam) {
  g_wparam = wparam;
  g_lparam = lparam;
  return true;
}

// Writes exactly text.size() bytes, so no terminating zero ends up in the file. The result has to
// be checked by the caller.
bool write_text(const std::string& path, std::string_view text) {
  return bool(os::write_file(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
}

// The process id keeps test programs that run at the same time out of each other's folders. Within
// one process only the name tells folders apart, so callers need different names.
std::string fresh_dir(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "velk-applied-" + name + "-" + std::to_string(os::process_id());
  (void)os::create_folders(dir);
  return dir;
}

// Takes the value without looking at the parse result first, so the text must be valid JSONC.
kit::JsoncDocument parsed(std::string_view text) { return std::move(kit::jsonc_parse(text)).value(); }

// Holds what a core needs to run without a window. A test prepares a ViewerModel, calls make()
// once, sends messages, then reads model(), host and saved(). The helpers dereference core, so
// make() has to come before them.
class SettingsApplied : public ::testing::Test {
 protected:
  void SetUp() override {
    // The theme flag is global to the process. The theme tests expect the switch to light to be a
    // change, so it must start at 0 whatever ran before.
    kit::set_theme_flag(0);
    dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    kit::set_theme_flag(0);
    // The image switches are global too. A test that turned HDR off would otherwise leave a
    // headroom of 1.0 and SDR decoding to the tests after it.
    image::ImageSwitches& s = image::image_switches();
    s.display_headroom = std::numeric_limits<float>::infinity();
    s.hdr_decode_mode = image::HdrDecodeMode::Hdr;
  }

  // Completes the model and builds the core from it. A later call would replace the core and leave
  // references into the old model dangling.
  ViewerCore& make(ViewerModel m = {}) {
    m.saved.config.config_dir = dir;
    // A null root means that the test supplied no document. One that it did supply is kept, as
    // with the stored window placement in TheSameSettingsWindowPlacementWritesNothing.
    if (!m.saved.config.settings_document.doc.root) m.saved.config.settings_document.doc = parsed("{}");
    if (!m.saved.config.state_document.doc.root) m.saved.config.state_document.doc = parsed("{}");
    // The fixture shares the channel with the core, so saved() can read the requests the core has
    // queued without a file being written.
    m.saved.save_channel = channel;
    core = std::make_unique<ViewerCore>(host, std::move(m));
    return *core;
  }
  // Returns void because ASSERT_TRUE needs that. A failed post leaves this helper only; the test
  // that called it carries on.
  void send(const SettingsMessage& message) {
    ASSERT_TRUE(post_settings_message(keep_post, 0, message));
    viewer_on_settings_changed(*core, g_wparam, g_lparam);
  }
  // Sends the record together with the viewer's present reading direction, so a test about record
  // fields does not ask for a change of direction as well.
  void send_record(const SettingsRecord& record) {
    SettingsRecordBox box;
    box.record = record;
    box.rtl = core->model().flow.double_direction;
    send(SettingsChanged{box});
  }
  // The texts queued for a file of the folder, oldest first.
  std::vector<std::string> saved(std::string_view name) {
    // Paths are matched as whole strings, so name must be the bare file name and the separator a
    // forward slash, the same form the viewer builds from config_dir.
    std::vector<std::string> out;
    for (const SaveRequest& r : sent_requests(*channel))
      if (r.path == dir + "/" + std::string(name)) out.push_back(request_text(r));
    return out;
  }
  ViewerModel& model() { return core->model(); }

  std::string dir;
  RecordingHost host;
  std::shared_ptr<SaveChannel> channel = std::make_shared<SaveChannel>();
  // Declared last and so destroyed first, while the host and the channel it was given still exist.
  std::unique_ptr<ViewerCore> core;
};

// A book of three pages with the first one shown and decoded.
ViewerModel open_book() {
  // The decoded page, its known size and the shown image agree on 40 x 60. Pages 1 and 2 are left
  // undecoded.
  ViewerModel m;
  m.book.pages = numbered_pages(3);
  m.book.current = 0;
  m.book.cache.decoded_pages[m.book.pages[0]] = solid_page(40, 60);
  m.book.cache.known_page_sizes[m.book.pages[0]] = PageSize{40, 60};
  m.book.shown_images = {solid_page(40, 60)};
  return m;
}

// Every field of the record moved off its default.
SettingsRecord every_field_changed(const SettingsRecord& r) {
  // Starts from a copy, so fields not set below, such as layout, cover and cache, keep the value
  // they have in r.
  SettingsRecord n = r;
  n.ui_scale = 150;
  n.bar_opacity = 50;
  n.remember_passwords = 1;
  n.watch = 1;
  n.title_bar = 1;
  n.title_bar_icon = 0;
  n.topmost = 1;
  n.single_window = 0;
  n.render = 1;
  n.hdr = 1;
  n.page_gap = 8;
  n.theme = 1;
  n.language = 2;
  n.bottom_bar = 2;
  n.scrollbars = 1;
  n.file_name = 1;
  // The title is a buffer with a separate length, so both go through the helper instead of a plain
  // assignment.
  set_title_text(n.title, n.title_len, "{file}");
  n.fit_window = 1;
  n.background = 0x102030;
  n.exif = 0;
  n.prefetch = 0;
  return n;
}

TEST_F(SettingsApplied, ARecordChangingEveryFieldRunsTheStepsInOrder) {
  // The record switches remembered passwords on, and that state is shared by the whole process.
  reset_password_file_state();
  ViewerModel m = open_book();
  // Registered with cookie 7, so that turning single_window off has something to revoke; the
  // expected list shows it as "revoke:7".
  m.saved.delegate = {true, 7};
  // Without a renderer in place the later check that the render change drops it would pass for
  // nothing.
  m.workers.renderer = std::make_unique<testing::CountingRenderer>();
  make(std::move(m));
  const uint64_t generation = model().book.cache.load_generation;
  send_record(every_field_changed(model().settings()));
  // The host sees: title bar (5), its icon (6), the window flags (7), the
  // class object revoked (8), the render mode and the surfaces (9), the
  // light flag (10), the HDR permission (11), the theme (13), the language's
  // theme again (14).
  const std::vector<std::string> want{"hover:1", "forget-bar", "icon:0", "revoke:7", "render:1", "surfaces",
                                      "light:1", "forget-display", "windows:1", "forget-bar", "windows:1",
                                      "forget-bar"};
  // Comparing the whole list checks the order and also that the host got no further switch calls.
  EXPECT_EQ(host.switches, want);
  ASSERT_EQ(host.flags.size(), 1u);
  EXPECT_TRUE(host.flags[0].topmost);
  EXPECT_EQ(host.restarts, 1) << "a new device for the new render mode";
  EXPECT_FALSE(model().workers.renderer) << "GDI paints until the new device is ready";
  EXPECT_FALSE(model().saved.delegate.registered);
  // The record changes the HDR permission as well as exif, yet the generation rises by exactly
  // one: the pages are dropped once, not once per setting.
  EXPECT_EQ(model().book.cache.load_generation, generation + 1) << "exif changed: the pages decode again";
  EXPECT_EQ(kit::ui_language(), kit::UiLanguage::English);
}

TEST_F(SettingsApplied, ARecordDifferingOnlyInLayoutOrCoverChangesNothing) {
  ViewerModel m = open_book();
  // Settings and view both say webtoon without a cover, while the record below says single with a
  // cover. The viewer's own two values have to win.
  m.saved.config.settings.layout = kLayoutWebtoon;
  m.saved.config.settings.cover = 0;
  m.book.view.layout = kLayoutWebtoon;
  m.book.view.cover = false;
  make(std::move(m));
  const uint64_t generation = model().book.cache.load_generation;
  SettingsRecord sent = model().settings();
  sent.layout = kLayoutSingle;
  sent.cover = 1;
  send_record(sent);
  EXPECT_EQ(model().settings().layout, kLayoutWebtoon);
  EXPECT_EQ(model().settings().cover, 0);
  EXPECT_EQ(model().book.view.layout, kLayoutWebtoon);
  EXPECT_FALSE(model().book.view.cover);
  EXPECT_EQ(model().book.cache.load_generation, generation);
  EXPECT_TRUE(host.switches.empty());
  EXPECT_EQ(host.title_bar_paints, 0);
  // The record is still saved once, but the text carries the viewer's layout and cover, not those
  // of the message.
  const std::vector<std::string> texts = saved("settings.json");
  ASSERT_EQ(texts.size(), 1u);
  const kit::JsoncDocument doc = parsed(texts[0]);
  EXPECT_EQ(settings_get_string(doc, "layout"), "webtoon");
  EXPECT_EQ(settings_from_json(doc).record.cover, 0);
}

TEST_F(SettingsApplied, SingleWindowRegistersAgainOnlyAfterTheRevoke) {
  ViewerModel m;
  m.saved.delegate = {true, 7};
  // The cookie the fake host gives out at the next registration; it differs from 7 so that the old
  // and the new registration can be told apart.
  host.next_cookie = 20;
  make(std::move(m));
  SettingsRecord r = model().settings();
  r.single_window = 0;
  send_record(r);
  r.single_window = 1;
  send_record(r);
  // The same record a second time. single_window is already 1, so neither a revoke nor another
  // registration may follow.
  send_record(r);
  EXPECT_EQ(host.switches, (std::vector<std::string>{"revoke:7", "register"}));
  EXPECT_TRUE(model().saved.delegate.registered);
  EXPECT_EQ(model().saved.delegate.cookie, 20u);
}

TEST_F(SettingsApplied, CacheSettingsReplanWithoutDroppingPagesAndExifDecodesAgain) {
  make(open_book());
  // A reference into the live model, so the checks after each record see the current cache.
  PageCache& cache = model().book.cache;
  const PageSource first = model().book.pages[0];
  SettingsRecord r = model().settings();
  // Neither setting alters the pixels of a decoded page, so the page stays and the generation
  // remains 0.
  r.prefetch = 0;
  r.cache = 1;
  send_record(r);
  EXPECT_TRUE(cache.decoded_pages.contains(first)) << "re-planned, kept";
  EXPECT_EQ(cache.load_generation, 0u);
  // Exif does alter decoded pixels. Cached pages are stale now, so they are dropped, the
  // generation goes to 1 and the shown page is requested anew.
  r.exif = 0;
  send_record(r);
  EXPECT_FALSE(cache.decoded_pages.contains(first));
  EXPECT_EQ(cache.load_generation, 1u);
  EXPECT_TRUE(cache.pages_in_flight.contains(first)) << "the shown page is asked for again";
}

TEST_F(SettingsApplied, PageGapFollowsTheDpiAndBarsHideWhenTurnedOff) {
  // 144 DPI is 1.5 times the base of 96, so the gap of 8 set below becomes 8 x 1.5 = 12 pixels.
  host.window_dpi = 144;
  make(open_book());
  model().bars.shown = true;
  SettingsRecord r = model().settings();
  r.page_gap = 8;
  r.bottom_bar = 2;
  send_record(r);
  EXPECT_FLOAT_EQ(model().frame.page_gap_px, 12.0f);
  // The bars were on screen when the record came; turning them off hides them at once.
  EXPECT_FALSE(model().bars.shown);
}

TEST_F(SettingsApplied, TurningRememberedPasswordsOffShowsAFailedDelete) {
  reset_password_file_state();
  // The password state needs its folder and has to be on first, otherwise turning it off would
  // have no file to delete.
  set_passwords_folder(dir);
  set_remember_passwords(true);
  // A folder with a file inside in the file's place cannot be deleted.
  ASSERT_TRUE(os::create_folders(dir + "/passwords.dat"));
  ASSERT_TRUE(write_text(dir + "/passwords.dat/inside", "x"));
  ViewerModel m;
  // The model must agree that the setting is on, so that the 0 sent below counts as a change.
  m.saved.config.settings.remember_passwords = 1;
  make(std::move(m));
  SettingsRecord r = model().settings();
  r.remember_passwords = 0;
  send_record(r);
  EXPECT_FALSE(remember_passwords_on()) << "the setting stays off";
  ASSERT_TRUE(model().overlay.notice);
  ASSERT_EQ(model().overlay.notice->lines.size(), 2u);
  EXPECT_EQ(model().overlay.notice->lines[0], app_msg_text(AppMsg::PasswordCouldNotDelete));
  EXPECT_FALSE(model().overlay.notice->lines[1].empty()) << "the system's text";
  // The log is searched for a matching line instead of checked at a fixed place, because it may
  // hold lines from elsewhere in the process.
  const std::vector<LogLine> logged = recent_log_lines();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const LogLine& line) {
    return line.level == LogLevel::Error && line.category == LogCategory::Notice &&
           line.text.find("Couldn't delete the remembered passwords") != std::string::npos;
  }));
  // Takes the folder and the switch out of the global state again, so later tests do not work on
  // this test's folder.
  reset_password_file_state();
}

TEST_F(SettingsApplied, ClearingTheHistoryLeavesTheHeaderOnly) {
  ViewerModel m;
  m.saved.history["/a.cbz"] = HistoryEntry{};
  make(std::move(m));
  send(ClearHistory{});
  EXPECT_TRUE(model().saved.history.empty());
  const std::vector<std::string> texts = saved("history.tsv");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], serialize_history({}));
  // The comparison above would hold for whatever an empty history serializes to; a single newline
  // shows that it is one line.
  EXPECT_EQ(std::count(texts[0].begin(), texts[0].end(), '\n'), 1);
}

TEST_F(SettingsApplied, BindingsAreWrittenWithThePlatformAndTheirComments) {
  // The comment and the key "x", which is no binding, must both survive when the viewer writes its
  // bindings into the existing text.
  ASSERT_TRUE(write_text(dir + "/keys.json", ("{\n  // mine\n  \"keys\": {},\n  \"x\": 1\n}\n")));
  ASSERT_TRUE(write_text(dir + "/mouse.json", ("{\n  // clicks\n  \"mouse\": {}\n}\n")));
  // Next gets the chords of Prev, so a result that merely fell back to the defaults would not
  // match.
  const std::vector<UserKeyBinding> rows{{CommandId::Next, default_key_chords(CommandId::Prev)}};
  set_user_key_bindings(rows);
  MouseBindings mouse = default_mouse_bindings();
  mouse[size_t(MouseGesture::Middle)] = uint8_t(CommandId::Fullscreen);
  set_mouse_bindings(mouse);
  make();
  // KeysChanged and MouseChanged carry no bindings. The viewer takes them from the global tables,
  // which therefore have to be set before sending.
  send(KeysChanged{});
  send(MouseChanged{});
  // Restored before the first check, because a failing ASSERT below leaves the test early and
  // would pass the changed bindings on.
  set_user_key_bindings({});
  set_mouse_bindings(default_mouse_bindings());
  std::vector<SaveRequest> all = sent_requests(*channel);
  std::string keys, clicks;
  for (const SaveRequest& r : all) {
    // If a file was queued more than once, the last text wins, as it would on disk.
    if (r.path == dir + "/keys.json") keys = request_text(r);
    if (r.path == dir + "/mouse.json") clicks = request_text(r);
  }
  EXPECT_NE(keys.find("// mine"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\"x\": 1"), std::string::npos) << keys;
  EXPECT_NE(clicks.find("// clicks"), std::string::npos) << clicks;
  for (const std::string& text : {keys, clicks}) {
    const kit::JsoncDocument doc = parsed(text);
    EXPECT_FALSE(bindings_foreign_platform(doc));
    EXPECT_EQ(settings_get_string(doc, "platform"), "windows") << text;
  }
  const std::vector<UserKeyBinding> back = read_key_bindings(parsed(keys));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].command, CommandId::Next);
  EXPECT_EQ(back[0].chords, default_key_chords(CommandId::Prev));
  EXPECT_EQ(read_mouse_bindings(parsed(clicks)), mouse);
}

TEST_F(SettingsApplied, TheSameSettingsWindowPlacementWritesNothing) {
  ViewerModel m;
  // The same values as the first placement sent below, where the final 1 stands for maximized.
  // That message is no change; the second one moves x from 10 to 30 and clears maximized, so it is
  // the one write.
  m.saved.config.state_document.doc = parsed(R"({"settings_window": {"frame": [10, 20, 800, 600], "maximized": true}})");
  make(std::move(m));
  ASSERT_TRUE(post_settings_placement(keep_post, 0, SettingsPlacementBox{10, 20, 800, 600, 1}));
  viewer_on_settings_changed(*core, g_wparam, g_lparam);
  ASSERT_TRUE(post_settings_placement(keep_post, 0, SettingsPlacementBox{30, 20, 800, 600, 0}));
  viewer_on_settings_changed(*core, g_wparam, g_lparam);
  const std::vector<std::string> texts = saved("state.json");
  ASSERT_EQ(texts.size(), 1u) << "only the moved placement is written";
  EXPECT_EQ(read_state_settings_window_placement(parsed(texts[0])), (WindowPlacement{30, 20, 800, 600, false}));
}

TEST_F(SettingsApplied, ExtensionListsAreStoredAndTheFolderListedAgain) {
  ViewerModel m;
  // The page lies in the test's own folder, so listing that folder again touches no other files.
  m.book.pages = {FilePage{dir + "/a.png"}};
  make(std::move(m));
  // The first list holds the hidden extensions, the second the extra ones.
  send(ImageExtensionsChanged{ImageExtensionsBox{{"gif"}, {"xyz", "abc"}}});
  // The extension lists are global. They are emptied before the checks, so an early exit cannot
  // leave them changed.
  set_extension_settings({}, {});
  const std::vector<std::string> texts = saved("settings.json");
  ASSERT_FALSE(texts.empty());
  // Takes the newest text, since the message may lead to more than one write of the file.
  const kit::JsoncDocument doc = parsed(texts.back());
  EXPECT_EQ(json_member_strings(doc, "image_exts_hidden"), (std::vector<std::string>{"gif"}));
  EXPECT_EQ(json_member_strings(doc, "image_exts_extra"), (std::vector<std::string>{"xyz", "abc"}));
  ASSERT_TRUE(model().flow.source_job);
  EXPECT_EQ(model().flow.source_job->path, dir + "/a.png");
  // The listing runs on its own thread. Joining it here makes sure it has finished before the
  // fixture destroys the core.
  for (SourceThread& t : model().flow.source_threads) t.thread.join();
}

TEST_F(SettingsApplied, PreviewsShowTheirNoticesAndTheBarsOnlyWhereTheyFit) {
  struct Case {
    uint8_t kind;
    std::optional<AppMsg> notice;
  };
  const Case cases[] = {{0, AppMsg::NoticePreviewIndicator},
                        {1, AppMsg::NoticePreviewDone},
                        {2, AppMsg::NoticePreviewFrame},
                        {3, AppMsg::NoticePreviewHint}};
  make(open_book());
  for (const Case& c : cases) {
    send(Preview{c.kind});
    ASSERT_TRUE(model().overlay.notice) << int(c.kind);
    EXPECT_EQ(model().overlay.notice->lines, std::vector<std::string>{std::string(app_msg_text(*c.notice))});
  }
  // The bars: not in a page area 200 DIP wide, nor without a book.
  host.width = 200;
  // There is a book here but too little width, so only the width can keep the bars away. Next
  // comes the reverse: enough width and no book.
  send(Preview{5});
  EXPECT_FALSE(model().bars.shown);
  host.width = 1000;
  model().book.pages.clear();
  send(Preview{5});
  EXPECT_FALSE(model().bars.shown);
  model().book.pages = numbered_pages(3);
  send(Preview{5});
  EXPECT_TRUE(model().bars.shown);
  // Showing the bars also starts their timer, so a preview does not leave them up without an end.
  EXPECT_EQ(host.timers[kBarsTimer], 2000u);
}

TEST_F(SettingsApplied, ClearingRememberedLayoutsWithoutBooksTsvWritesOneFromMemory) {
  ViewerModel m = open_book();
  // Remembers both a cover choice and webtoon mode for the shown book, so that clearing has two
  // fields to empty.
  std::optional<RememberedBook> record = make_book_record(m.book.pages[0], {}, std::optional<bool>(false), std::optional<BookMode>(BookMode::Webtoon));
  ASSERT_TRUE(record);
  remember_book(m.saved.books, *record);
  m.book.view.layout = kLayoutWebtoon;
  make(std::move(m));
  send(ClearRememberedLayouts{});
  const std::vector<std::string> texts = saved("books.tsv");
  ASSERT_EQ(texts.size(), 1u);
  const BooksMap back = parse_books(texts[0]);
  // The book keeps its entry. Just mode and cover are emptied, and the time becomes the host's
  // current one.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back.begin()->second.mode);
  EXPECT_FALSE(back.begin()->second.cover);
  EXPECT_EQ(back.begin()->second.time, host.unix_ms);
  EXPECT_EQ(model().book.view.layout, kLayoutSingle) << "the view follows the settings again";
}

TEST_F(SettingsApplied, ClearingABookmarksFolderNeverSetStoresAnEmptyOne) {
  // A bookmarks file already in the config folder. Clearing a folder setting that was not set must
  // leave its bytes as they are.
  ASSERT_TRUE(write_text(dir + "/bookmarks.tsv", ("kept\n")));
  make();
  send(PathCleared{PathClearedBox{3}});
  const std::vector<std::string> texts = saved("settings.json");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(settings_get_string(parsed(texts[0]), "bookmarks_dir"), "");
  EXPECT_EQ(std::move(os::read_file(dir + "/bookmarks.tsv")).value(), (std::vector<uint8_t>{'k', 'e', 'p', 't', '\n'}));
  EXPECT_FALSE(model().overlay.notice);
}

TEST_F(SettingsApplied, PathSettingsGoToTheirKeys) {
  make();
  send(PathSet{PathSetBox{2, "/usr/bin/gimp"}});
  // Slot 9 is out of range and lands in favorites_dir, the key of slot 0.
  send(PathSet{PathSetBox{9, "/fav"}});
  send(PathCleared{PathClearedBox{4}});
  // Read from the document in the model, so this covers the value in memory, not the queued text.
  const kit::JsoncDocument& doc = model().saved.config.settings_document.doc;
  EXPECT_EQ(settings_get_string(doc, "editor"), "/usr/bin/gimp");
  EXPECT_EQ(settings_get_string(doc, "favorites_dir"), "/fav") << "an unknown slot counts as 0";
  EXPECT_EQ(settings_get_string(doc, "temp_dir"), "");
}

TEST_F(SettingsApplied, TwoQuickSettingsCommandsOpenOneWindow) {
  make();
  // The first call opens a window. The second comes before the window has reported itself, so it
  // raises window 0 instead of opening another.
  open_settings_window(*core);
  open_settings_window(*core);
  EXPECT_EQ(host.settings_opened.size(), 1u);
  ASSERT_TRUE(post_settings_opened(keep_post, 0, 0x4242));
  viewer_on_settings_changed(*core, g_wparam, g_lparam);
  open_settings_window(*core);
  EXPECT_EQ(host.settings_opened.size(), 1u);
  // 0 comes from the call made while the window was still opening, 0x4242 from the call after it
  // had reported its handle.
  EXPECT_EQ(host.settings_raised, (std::vector<uintptr_t>{0, 0x4242}));
  ASSERT_TRUE(post_settings_closed(keep_post, 0));
  viewer_on_settings_changed(*core, g_wparam, g_lparam);
  open_settings_window(*core);
  EXPECT_EQ(host.settings_opened.size(), 2u) << "closed: a new window";
}

TEST_F(SettingsApplied, TheOpenWindowHearsOfTheViewersOwnChanges) {
  ViewerModel m;
  // Layout and cover are set in the view only, not in the settings, so the record checked at the
  // end shows that the view's values are sent.
  m.book.view = {kLayoutWebtoon, false};
  m.flow.double_direction = kLayoutRightToLeft;
  make(std::move(m));
  EXPECT_FALSE(notify_settings_window(*core)) << "closed";
  open_settings_window(*core);
  EXPECT_FALSE(notify_settings_window(*core)) << "still opening";
  // Delivered without a post: the first word is the message code, the second the window's handle.
  viewer_on_settings_changed(*core, uint64_t(SettingsCode::WindowOpened), 0x4242);
  // The list is static and shared by all recording hosts, so posts from earlier have to go before
  // counting.
  RecordingHost::palette_posts().clear();
  ASSERT_TRUE(notify_settings_window(*core));
  ASSERT_EQ(RecordingHost::palette_posts().size(), 1u);
  const RecordingHost::PalettePost post = RecordingHost::palette_posts()[0];
  EXPECT_EQ(post.window, 0x4242u);
  EXPECT_EQ(post.message, kSettingsRecordMessage);
  // lparam identifies the posted box, and taking it hands the record over, as the settings window
  // would do.
  const std::optional<SettingsRecordBox> box = take_viewer_record(post.lparam);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->record.layout, kLayoutWebtoon);
  EXPECT_EQ(box->record.cover, 0);
  EXPECT_EQ(box->rtl, kLayoutRightToLeft);
}

// AlwaysOnTop and the interface size changed by command reach the open
// settings window as a new record; a size step that changes nothing sends
// nothing.
TEST_F(SettingsApplied, CommandsThatChangeASettingTellTheOpenWindow) {
  make();
  open_settings_window(*core);
  viewer_on_settings_changed(*core, uint64_t(SettingsCode::WindowOpened), 0x4242);
  // Collects the records sent to the window since the last call and empties the list, so each
  // check below sees the effect of one command only.
  auto records = [] {
    std::vector<SettingsRecordBox> out;
    for (const RecordingHost::PalettePost& post : RecordingHost::palette_posts())
      if (post.window == 0x4242u && post.message == kSettingsRecordMessage)
        if (std::optional<SettingsRecordBox> box = take_viewer_record(post.lparam)) out.push_back(*box);
    RecordingHost::palette_posts().clear();
    return out;
  };
  (void)records();
  viewer_toggle_topmost(*core);
  std::vector<SettingsRecordBox> got = records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record.topmost, 1);
  viewer_step_ui_scale(*core, 1);
  got = records();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].record.ui_scale, 125u);
  // Put straight into the model, which posts nothing. 200 is the largest size, so the step up
  // after it has nothing to change.
  model().saved.config.settings.ui_scale = 200;
  viewer_step_ui_scale(*core, 1);
  EXPECT_TRUE(records().empty()) << "200 stays 200";
}

TEST_F(SettingsApplied, AForgedPayloadIdIsIgnored) {
  make();
  const SettingsRecord before = model().settings();
  // The number of waiting boxes must be the same afterwards: an unknown id neither takes a box nor
  // leaves a new one behind.
  const size_t boxes = posted_payloads().size();
  // The second word is an id that no post handed out, so each of these codes finds no payload and
  // must do nothing. Code 99 below is no known message at all.
  for (const uint64_t code : {3u, 6u, 7u, 8u, 13u}) viewer_on_settings_changed(*core, code, 0x5eed1234);
  viewer_on_settings_changed(*core, 99, 0);
  EXPECT_EQ(model().settings(), before);
  EXPECT_EQ(posted_payloads().size(), boxes);
  EXPECT_TRUE(saved("settings.json").empty());
  EXPECT_TRUE(saved("state.json").empty());
}

// Theme and display.

DisplayReading sdr(std::vector<uint8_t> profile) {
  // HDR keeps its default. Each call makes a new profile object, so equal bytes in different
  // objects can be tested.
  DisplayReading r;
  r.profile = std::make_shared<const std::vector<uint8_t>>(std::move(profile));
  return r;
}

TEST_F(SettingsApplied, MovingOntoAnotherProfileRedecodesAndWithinOneMonitorNothing) {
  host.display = sdr({1, 2, 3});
  make(open_book());
  // Notes the first profile, which gives the refreshes below something to compare with.
  viewer_note_display_state(*core);
  PageCache& cache = model().book.cache;
  viewer_refresh_display_state(*core, false);
  host.display = sdr({1, 2, 3});  // the same bytes in another object
  viewer_refresh_display_state(*core, false);
  EXPECT_EQ(cache.load_generation, 0u);
  EXPECT_FALSE(cache.decoded_pages.empty());
  // Different bytes this time: the decoded pages were converted for the old profile, so they are
  // dropped and the generation rises.
  host.display = sdr({4, 5});
  viewer_refresh_display_state(*core, false);
  EXPECT_EQ(cache.load_generation, 1u);
  EXPECT_TRUE(cache.decoded_pages.empty());
  EXPECT_EQ(*model().book.monitor_profile, (std::vector<uint8_t>{4, 5}));
}

TEST_F(SettingsApplied, HdrOffCountsTheDisplayAsSdr) {
  // The display reports HDR on with a headroom of 4. Setting hdr to 1 forbids its use, so the
  // viewer has to end up with headroom 1.0 and SDR decoding all the same.
  host.display.hdr = HdrState{true, 2.5, 4.0f};
  ViewerModel m = open_book();
  m.saved.config.settings.hdr = 1;
  make(std::move(m));
  viewer_refresh_display_state(*core, true);
  EXPECT_FALSE(model().book.display.on);
  EXPECT_FLOAT_EQ(image::image_switches().display_headroom.load(), 1.0f);
  EXPECT_EQ(image::image_switches().hdr_decode_mode.load(), image::HdrDecodeMode::Sdr);
  EXPECT_EQ(host.display_reads, std::vector<bool>{false});
  // Allowed again: HDR output with its headroom.
  SettingsRecord r = model().settings();
  r.hdr = 0;
  // The record alone must lead to a new reading of the display; the test does not call the refresh
  // itself.
  send_record(r);
  EXPECT_TRUE(model().book.display.on);
  EXPECT_FLOAT_EQ(image::image_switches().display_headroom.load(), 4.0f);
  EXPECT_EQ(image::image_switches().hdr_decode_mode.load(), image::HdrDecodeMode::Hdr);
}

TEST_F(SettingsApplied, TheFirstReadingOfTheDisplayRedecodesNothing) {
  // viewer_note_display_state is not called here, so the first refresh has no earlier profile to
  // compare. It stores this one and keeps the pages.
  host.display = sdr({9});
  make(open_book());
  model().book.cache.decoded_pages[model().book.pages[0]] = solid_page(40, 60);
  const uint64_t first = model().book.cache.load_generation;
  viewer_refresh_display_state(*core, false);  // a move before the device noted the display
  EXPECT_EQ(model().book.cache.load_generation, first);
  EXPECT_FALSE(model().book.cache.decoded_pages.empty());
  EXPECT_EQ(*model().book.monitor_profile, (std::vector<uint8_t>{9}));
  host.display = sdr({7});
  viewer_refresh_display_state(*core, false);  // then another profile: redecoded
  EXPECT_GT(model().book.cache.load_generation, first);
}

TEST_F(SettingsApplied, ASecondSettingChangeWithoutADisplayChangeRedecodesNothing) {
  host.display = sdr({9});
  make(open_book());
  viewer_refresh_display_state(*core, true);
  // Taken after the first refresh, so only what the second one does is measured.
  const uint64_t first = model().book.cache.load_generation;
  model().book.cache.decoded_pages[model().book.pages[0]] = solid_page(40, 60);
  viewer_refresh_display_state(*core, true);
  EXPECT_EQ(model().book.cache.load_generation, first);
  EXPECT_FALSE(model().book.cache.decoded_pages.empty());
  // Both refreshes made the host forget its display reading, yet the fresh reading had the same
  // bytes, so no page was lost.
  EXPECT_EQ(std::count(host.switches.begin(), host.switches.end(), "forget-display"), 2);
}

TEST_F(SettingsApplied, TheSystemThemeIsFollowedOnlyWithThemeSystem) {
  ViewerModel m;
  m.saved.config.settings.theme = kThemeSystem;
  make(std::move(m));
  host.apps_light = true;
  viewer_follow_system_theme(*core);
  EXPECT_TRUE(kit::light_theme());
  EXPECT_TRUE(model().view.light_theme);
  EXPECT_EQ(host.switches, (std::vector<std::string>{"light:1", "windows:1", "forget-bar"}));
  viewer_follow_system_theme(*core);
  // Still the three entries from the first call: the flag already matches the system, so nothing
  // is repainted.
  EXPECT_EQ(host.switches.size(), 3u) << "no change, nothing done";
  host.apps_light = false;
  viewer_follow_system_theme(*core);
  EXPECT_FALSE(kit::light_theme());
  // With "dark" the system's switch changes nothing.
  SettingsRecord r = model().settings();
  r.theme = kThemeDark;
  send_record(r);
  // Drops what the change to dark recorded, so the list shows only the system switch that follows.
  host.switches.clear();
  host.apps_light = true;
  viewer_follow_system_theme(*core);
  EXPECT_FALSE(kit::light_theme());
  EXPECT_TRUE(host.switches.empty());
}

// The fills a drawing of the overlay makes, in order.
std::vector<uint32_t> fill_colours(const kit::DisplayList& list) {
  std::vector<uint32_t> out;
  // Commands other than fills are skipped. The order is kept, so two drawings can be compared as
  // whole lists.
  for (const kit::DrawCommand& c : list.commands())
    if (const auto* f = std::get_if<kit::cmd::Fill>(&c)) out.push_back(f->color);
  return out;
}

TEST_F(SettingsApplied, ATurnOfThemeCrossFadesFromTheOldOverlayInAQuarterSecond) {
  ViewerModel m = open_book();
  // The fade needs a renderer; the test after this one has none and expects no fade.
  m.workers.renderer = std::make_unique<testing::CountingRenderer>();
  make(std::move(m));
  layout_viewer_overlay(*core);
  ASSERT_TRUE(model().overlay_tree && model().overlay_tree->window);
  viewer_execute_command(*core, CommandId::Help);  // an overlay with fills of the theme's colours
  // Paints the overlay as it is at this moment into a fresh list at scale 1, so each call is a
  // separate snapshot.
  const auto drawn = [&] {
    kit::DisplayList list;
    kit::DrawContext c = kit::new_draw_context(std::make_unique<kit::DisplayListPainter>(list, 1.0f), host.table_measure);
    paint_viewer_overlay(*core, c);
    return list;
  };
  // Has to be taken before the theme turns, as the reference for the old overlay.
  const std::vector<uint32_t> dark = fill_colours(drawn());
  ASSERT_FALSE(dark.empty());

  viewer_set_light_theme(*core, true);
  viewer_apply_theme(*core);
  ASSERT_TRUE(model().frame.theme_fade);
  EXPECT_EQ(model().frame.theme_fade->level, 1.0f);
  EXPECT_EQ(fill_colours(*model().frame.theme_fade->old_overlay), dark) << "the old drawing keeps the dark colours";
  EXPECT_TRUE(kit::light_theme()) << "the flag stays the new one";

  // The overlay drawn now: the light overlay, then the old one over it at the fade's level.
  const kit::DisplayList now = drawn();
  // Searched from the back, because the fading overlay is drawn after the new one.
  const auto opacity = std::find_if(now.commands().rbegin(), now.commands().rend(),
                                    [](const kit::DrawCommand& c) { return std::holds_alternative<kit::cmd::Opacity>(c); });
  ASSERT_NE(opacity, now.commands().rend());
  // The opacity group closes the list, so nothing is drawn on top of the fading overlay.
  EXPECT_TRUE(std::holds_alternative<kit::cmd::EndOpacity>(now.commands().back()));
  EXPECT_EQ(std::get<kit::cmd::Opacity>(*opacity).opacity, 1.0f);
  EXPECT_NE(fill_colours(now), dark);

  // Timer 10: a long gap counts as 1/30 s; then 16 ms ticks end it after 250 ms in all.
  host.now += 500'000'000;
  viewer_animation_tick(*core);
  ASSERT_TRUE(model().frame.theme_fade);
  EXPECT_NEAR(model().frame.theme_fade->level, 1.0f - 4.0f / 30.0f, 1e-4);
  int ticks = 0;
  // Each 16 ms tick takes off 0.064, and 0.867 / 0.064 is about 13.5, hence 14 ticks. The limit of
  // 100 ends the loop should the fade not finish.
  while (model().frame.theme_fade && ticks < 100) {
    host.now += 16'000'000;
    viewer_animation_tick(*core);
    ++ticks;
  }
  EXPECT_FALSE(model().frame.theme_fade);
  EXPECT_EQ(ticks, 14) << "(1 - 4/30) / (4 x 0.016) rounded up";
  EXPECT_FALSE(core->animating());
}

TEST_F(SettingsApplied, TheGdiPathTurnsTheThemeWithoutAFade) {
  // No renderer is set, so GDI does the painting and the new theme appears at once.
  make(open_book());
  layout_viewer_overlay(*core);
  viewer_set_light_theme(*core, true);
  viewer_apply_theme(*core);
  EXPECT_FALSE(model().frame.theme_fade);
}

}  // namespace settings_apply_test

namespace testing {
using namespace settings_apply_test;

// settings.json as code 10 leaves it (viewer_layout_rules_test.cpp).
std::string layout_rules_written() {
  // Runs outside the fixture, so it needs a folder name of its own and sets up by hand what make()
  // otherwise fills in.
  const std::string dir = fresh_dir("layout-rules");
  // Host and channel come before the core, so they outlive it.
  RecordingHost host;
  auto channel = std::make_shared<SaveChannel>();
  ViewerModel m;
  m.saved.config.config_dir = dir;
  m.saved.config.settings_document.doc = parsed("{}");
  m.saved.save_channel = channel;
  ViewerCore core(host, std::move(m));
  // EXPECT, since an ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(post_settings_message(keep_post, 0, LayoutRulesChanged{}));
  viewer_on_settings_changed(core, g_wparam, g_lparam);
  // Ends up as the last text queued for settings.json, or stays empty if none was queued.
  std::string text;
  for (const SaveRequest& r : sent_requests(*channel))
    if (r.path == dir + "/settings.json") text = request_text(r);
  return text;
}
}  // namespace testing
}  // namespace velk::app
