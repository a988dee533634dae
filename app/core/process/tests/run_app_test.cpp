/*
 * Runs the whole of run_app against fake system calls and real files made in a scratch folder.
 * FakeSystem supplies the seams, notes the order of the main calls and keeps the window requests
 * and the viewer for the tests to look at. The RunApp fixture makes a two-page book and a
 * configuration folder, and RunAppPassword adds an encrypted archive and scripted prompt answers.
 * Files and recorded calls stay from one run to the next within a test, so tests that run twice
 * clear what they compare. Language, image switches, thread starter and password state belong to
 * the process and have to be put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "app/core/base/app_log.h"
#include "app/core/process/run_app.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/password_test_state.h"
#include "image/switches.h"
#include "kit/core/i18n.h"

namespace velk::app {
namespace run_app_test {

// Seams that record what start-up asked of the system, in order.
struct FakeSystem {
  std::optional<std::string> config;
  std::vector<std::string> calls;
  std::vector<StartupWindowRequest> windows;
  std::optional<StartupViewer> viewer;
  std::optional<ClientSize> saved_size;
  WorkArea area{1920, 1040};
  uint32_t dpi = 96;
  bool system_light = false;
  std::optional<bool> light;

  // The callbacks hold a pointer to this object, so it must outlive the seams. They read its
  // fields when called: a test may change dpi or saved_size right up to the run. Seams not set
  // here keep their defaults, and a test that needs one sets it on the returned copy.
  RunAppSeams seams() {
    RunAppSeams s;
    s.make_path = [](std::string_view arg) { return std::string(arg); };
    s.config_dir = [this] {
      calls.push_back("config");
      return config;
    };
    s.push_toolkit_switches = [this](const SettingsRecord&) { calls.push_back("toolkit"); };
    s.start_log = [this](const std::string&) { calls.push_back("log"); };
    s.system_light_theme = [this] { return system_light; };
    s.set_light_theme = [this](bool on) { light = on; };
    s.work_area = [this]() -> Result<WorkArea, std::string> {
      calls.push_back("work-area");
      return area;
    };
    s.system_dpi = [this] { return dpi; };
    s.saved_client_size = [this](const WindowPlacement&) { return saved_size; };
    s.create_window = [this](const StartupWindowRequest& request) -> Result<uintptr_t, std::string> {
      // Pushed at the call and not at the return, so calls holds the true order of start-up.
      calls.push_back("window");
      windows.push_back(request);
      // An arbitrary handle; the book test expects the viewer to be given the same value.
      return uintptr_t(7);
    };
    s.create_viewer = [this](StartupViewer v) {
      calls.push_back("viewer");
      viewer = std::move(v);
    };
    s.run_message_loop = [this] { calls.push_back("loop"); };
    s.thread_start_error = [] { return std::string("Not enough memory resources are available."); };
    return s;
  }
};

std::vector<std::string> mark_names(const StartupTimeline& t) {
  std::vector<std::string> names;
  for (const TimelineMark& m : t.marks) names.push_back(m.name);
  return names;
}

class RunApp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The page sizes matter to the tests: p1 is 400 x 300 and p2 is 300 x 500, both small enough
    // for the fake work area without scaling. The images are made with ImageMagick, which must be
    // installed.
    ASSERT_TRUE(dir_.run_here(
        "mkdir -p config book && convert -size 400x300 -seed 1 plasma:fractal -quality 90 book/p1.jpg && "
        "convert -size 300x500 xc:'#c08020' -quality 90 book/p2.jpg"));
    fake_.config = dir_.path("config");
    // The recent lines are kept per process, so those of an earlier test would otherwise be
    // counted here.
    clear_recent_log_lines();
  }
  // Some tests choose another language through the settings; the tests that follow expect this
  // one.
  void TearDown() override { kit::set_ui_language(2); }

  StartupStatus run(std::vector<std::string> args) {
    StartupTimeline timeline;
    timeline.origin = os::precise_file_time();
    return run_app(args, std::move(timeline), fake_.seams());
  }
  // Replaces the whole file, and it stays in force for later runs of the same test until it is
  // written again.
  void settings(const std::string& json) {
    ASSERT_TRUE(os::write_file(dir_.path("config/settings.json"),
                               {reinterpret_cast<const uint8_t*>(json.data()), json.size()}));
  }

  testing::ScratchFolder dir_{"run-app"};
  FakeSystem fake_;
};

TEST_F(RunApp, ABookStartsInOrderWithItsFirstPageDecodedAtTheWindowsSize) {
  ASSERT_TRUE(run({dir_.path("book"), "--bench-out", dir_.path("bench.tsv")}));
  // The log starts after the settings are read, and the window exists before the viewer is
  // created, as the viewer takes its handle.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"config", "toolkit", "log", "work-area", "window", "viewer", "loop"}));
  ASSERT_EQ(fake_.windows.size(), 1u);
  EXPECT_EQ(fake_.windows[0].title, "p1.jpg - VelkView");
  EXPECT_EQ(fake_.windows[0].client, (ClientSize{400, 300}));
  EXPECT_FALSE(fake_.windows[0].saved);

  ASSERT_TRUE(fake_.viewer && fake_.viewer->book);
  EXPECT_EQ(fake_.viewer->window, 7u);
  const StartupBookPages& book = *fake_.viewer->book;
  EXPECT_EQ(book.book.pages.size(), 2u);
  EXPECT_EQ(book.start, 0u);
  const auto* page = std::get_if<DecodedPage>(&book.first.value().outcome);
  ASSERT_TRUE(page);
  // The page and the window have the same size, so the decoded width equals the view width of the
  // job without any reduction.
  EXPECT_EQ(page->image->stored_width, 400u);
  EXPECT_EQ(book.first.value().job.view_width, 400u);
  ASSERT_TRUE(fake_.viewer->bench);
  EXPECT_EQ(fake_.viewer->bench->path, dir_.path("bench.tsv"));
  // The marks tell the order of the work: the file is read before the window is made and decoded
  // after it, when the view size is known.
  EXPECT_EQ(mark_names(fake_.viewer->bench->timeline),
            (std::vector<std::string>{"main", "settings", "open", "history", "read", "window", "decode", "shrink"}));
}

TEST_F(RunApp, TheViewerGetsEachPagesPreparedCopyAndItsBytesForTheColourJob) {
  // Stored 1200 x 400 with EXIF orientation 6: shown 400 x 1200, a tall page
  // fitted into the window's 936 rows.
  ASSERT_TRUE(dir_.run_here(
      "mkdir turned && printf 'Exif\\0\\0MM\\0\\052\\0\\0\\0\\010\\0\\001\\001\\022\\0\\003\\0\\0\\0\\001"
      "\\0\\001\\0\\0\\0\\0\\0\\0' > one.exif && convert -size 1200x400 gradient:red-blue "
      "-profile APP1:one.exif -quality 90 upright.jpg && convert upright.jpg -orient RightTop turned/t.jpg"));
  ASSERT_TRUE(run({dir_.path("turned/t.jpg")}));
  ASSERT_TRUE(fake_.viewer && fake_.viewer->book);
  const StartupBookPages& book = *fake_.viewer->book;
  const auto* page = std::get_if<DecodedPage>(&book.first.value().outcome);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->image->pending_orientation, 6) << "the cached image keeps its orientation";
  ASSERT_TRUE(book.first_prepared);
  const image::DecodedImage& shown = *book.first_prepared;
  EXPECT_EQ(shown.pending_orientation, 1);
  EXPECT_TRUE(shown.opaque);
  // The prepared copy has the view's size and is already turned, so its orientation is back to 1,
  // while full_width and full_height still give the whole page as shown, 400 x 1200. The 1:3 page
  // counts as a tall strip, which is why the window takes all of the 936 rows.
  EXPECT_EQ(shown.stored_height, book.first.value().job.view_height);
  EXPECT_EQ(shown.stored_width, book.first.value().job.view_width);
  EXPECT_LT(shown.stored_width, shown.stored_height);
  EXPECT_EQ((std::pair{shown.full_width, shown.full_height}), (std::pair{400u, 1200u}));
  const auto file = os::read_file(dir_.path("turned/t.jpg"));
  ASSERT_TRUE(file && book.first_bytes);
  // The bytes kept for the colour job are those of the file itself, unchanged.
  EXPECT_TRUE(std::ranges::equal(book.first_bytes->view(), *file));
  // One page is shown, so there is no partner to prepare.
  EXPECT_FALSE(book.partner_prepared);
  EXPECT_FALSE(book.partner_bytes);

  // A page that does not decode gives no copy and no colour job: a
  // progressive file cut short puts out no row.
  ASSERT_TRUE(dir_.run_here("convert turned/t.jpg -interlace JPEG turned/p.jpg && head -c 1500 turned/p.jpg > turned/cut.jpg"));
  ASSERT_TRUE(run({dir_.path("turned/cut.jpg")}));
  // The outcome is a variant: a DecodedPage on success, an error text on failure. The text is
  // still handed to the viewer.
  EXPECT_TRUE(std::holds_alternative<std::string>(fake_.viewer->book->first.value().outcome));
  EXPECT_FALSE(fake_.viewer->book->first_prepared);
  EXPECT_FALSE(fake_.viewer->book->first_bytes);
}

TEST_F(RunApp, AStartPageTooLargeToDecodeBeforeTheWindowIsLeftToTheLoader) {
  // 6000 x 6000: a 137 MiB canvas. The window is sized for it all the same.
  ASSERT_TRUE(dir_.run_here("mkdir large && convert -size 6000x6000 xc:white large/big.png"));
  ASSERT_TRUE(run({dir_.path("large/big.png"), "--bench-out", dir_.path("bench.tsv")}));
  ASSERT_TRUE(fake_.viewer && fake_.viewer->book);
  ASSERT_EQ(fake_.windows.size(), 1u);
  EXPECT_EQ(fake_.windows[0].title, "big.png - VelkView");
  // At four bytes a pixel, 6000 x 6000 makes 144,000,000 bytes. An empty first means the page was
  // not tried, which differs from an outcome that holds an error.
  EXPECT_FALSE(fake_.viewer->book->first) << "decoded before the window";
  EXPECT_FALSE(fake_.viewer->book->first_prepared);
  ASSERT_TRUE(fake_.viewer->bench);
  const std::vector<std::string> marks = mark_names(fake_.viewer->bench->timeline);
  // The missing mark shows that the decode was skipped, and not merely that its result was
  // dropped.
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "decode"), 0);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), "window"), 1);
}

TEST_F(RunApp, NoPathOpensTheStartScreenByTheSizeRule) {
  fake_.dpi = 144;
  ASSERT_TRUE(run({"--bench-out", dir_.path("bench.tsv")}));
  ASSERT_EQ(fake_.windows.size(), 1u);
  EXPECT_EQ(fake_.windows[0].title, "VelkView");
  // 1024 x 768 DIP at 144 dpi is 1536 x 1152, fitted into 1728 x 936.
  EXPECT_EQ(fake_.windows[0].client, (ClientSize{1248, 936}));
  ASSERT_TRUE(fake_.viewer);
  EXPECT_FALSE(fake_.viewer->book);
  EXPECT_EQ(mark_names(fake_.viewer->bench->timeline), (std::vector<std::string>{"main", "settings", "window"}));
  // Without a bench path the timeline is dropped.
  fake_.viewer.reset();
  ASSERT_TRUE(run({}));
  EXPECT_FALSE(fake_.viewer->bench);
}

TEST_F(RunApp, ASavedPlacementIsUsedOnlyWithFitWindowNever) {
  const std::string state = R"({"window": {"frame": [100, 80, 900, 700], "maximized": false}})";
  ASSERT_TRUE(os::write_file(dir_.path("config/state.json"), {reinterpret_cast<const uint8_t*>(state.data()), state.size()}));
  // Stands for the client size the system would give for the saved frame; it is smaller than the
  // 900 x 700 frame.
  fake_.saved_size = ClientSize{880, 600};
  ASSERT_TRUE(run({dir_.path("book/p2.jpg")}));
  // No settings file exists yet, so this run shows that the default fit_window ignores the saved
  // placement although state.json holds one.
  EXPECT_FALSE(fake_.windows.back().saved);
  // p2 is 300 x 500; the width is raised to the minimum of 320 and the height fits as it is.
  EXPECT_EQ(fake_.windows.back().client, (ClientSize{320, 500}));

  settings(R"({"fit_window": "never"})");
  ASSERT_TRUE(run({dir_.path("book/p2.jpg")}));
  ASSERT_TRUE(fake_.windows.back().saved);
  EXPECT_EQ(fake_.windows.back().saved->x, 100);
  EXPECT_EQ(fake_.windows.back().client, (ClientSize{880, 600}));
  // Off every monitor: the size rule again.
  fake_.saved_size.reset();
  ASSERT_TRUE(run({dir_.path("book/p2.jpg")}));
  EXPECT_FALSE(fake_.windows.back().saved);
}

TEST_F(RunApp, TheRecordsSwitchesArePushedBeforeTheWindow) {
  struct Case {
    std::string theme;
    bool system_light, light;
  };
  // An explicit theme wins over the system's setting, so the first two cases give the system the
  // opposite value. Only "system" follows it.
  const Case cases[] = {{"dark", true, false}, {"light", false, true}, {"system", true, true}, {"system", false, false}};
  for (const Case& c : cases) {
    settings(R"({"preview_first": false, "image_profile": false, "background": "#102030", "theme": ")" + c.theme +
             R"("})");
    fake_.system_light = c.system_light;
    // Emptied before each run, so a run that sets no theme fails instead of passing on the last
    // value.
    fake_.light.reset();
    ASSERT_TRUE(run({}));
    EXPECT_EQ(fake_.light, c.light) << c.theme;
  }
  EXPECT_FALSE(image::image_switches().decode_at_target_size.load());
  EXPECT_FALSE(image::image_switches().color_management.load());
  EXPECT_EQ(image::image_switches().background.load(), 0x102030u);
  // An empty record brings the defaults back. This checks them and also puts the shared switches
  // right for the tests that follow.
  settings("{}");
  ASSERT_TRUE(run({}));
  EXPECT_TRUE(image::image_switches().decode_at_target_size.load());
  EXPECT_TRUE(image::image_switches().color_management.load());
}

TEST_F(RunApp, ABrokenStartPageStillOpensTheViewerWithItsError) {
  // p1 keeps its header (it probes, then fails to decode); p2 is empty.
  ASSERT_TRUE(dir_.run_here("head -c 1500 book/p1.jpg > cut.jpg && mv cut.jpg book/p1.jpg && : > book/p2.jpg"));
  // p1 still tells its size, so its window is 400 x 300. The empty p2 tells none and gets 1024 x
  // 768, which at 96 dpi needs no scaling.
  const std::pair<std::string, ClientSize> cases[] = {{"p1.jpg", {400, 300}}, {"p2.jpg", {1024, 768}}};
  for (const auto& [name, client] : cases) {
    // The error is counted below and must come from this case alone.
    clear_recent_log_lines();
    fake_.viewer.reset();
    ASSERT_TRUE(run({dir_.path("book/" + name)})) << name;
    ASSERT_TRUE(fake_.viewer && fake_.viewer->book) << name;
    const auto* error = std::get_if<std::string>(&fake_.viewer->book->first.value().outcome);
    ASSERT_TRUE(error) << name;
    EXPECT_FALSE(error->empty());
    // A page of no known size opens at the start screen's size; the error
    // is logged once under page.
    EXPECT_EQ(fake_.windows.back().client, client) << name;
    const auto lines = recent_log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const LogLine& l) { return l.category == LogCategory::Page && l.text == *error; }),
              1);
  }
}

TEST_F(RunApp, ABookThatDoesNotOpenEndsStartUpBeforeAnyWindow) {
  const StartupStatus status = run({dir_.path("no-such-book.cbz")});
  // A status is false when it holds an error; a book that cannot be opened is reported through it,
  // unlike a page that cannot be decoded.
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("no-such-book.cbz"), std::string::npos);
  EXPECT_TRUE(fake_.windows.empty());
  EXPECT_FALSE(fake_.viewer);
}

TEST_F(RunApp, NoConfigurationFolderIsAnErrorText) {
  fake_.config.reset();
  const StartupStatus status = run({dir_.path("book")});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "no APPDATA environment variable");
  // Start-up stops at the first seam: no toolkit switch, log or window comes after a missing
  // folder.
  EXPECT_EQ(fake_.calls, std::vector<std::string>{"config"});
}

// An empty result tells the caller that the system gave no thread; the function given is not run.
std::optional<WorkerThread> refuse_threads(std::string_view, std::function<void()>) { return std::nullopt; }

TEST_F(RunApp, ARefusedThreadEndsStartUpWithTheSystemsText) {
  set_worker_thread_starter(refuse_threads);
  const StartupStatus status = run({dir_.path("book")});
  // The starter is shared by the process, so it is put back before any ASSERT can leave the test.
  set_worker_thread_starter(nullptr);
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("Not enough memory resources are available."), std::string::npos);
  EXPECT_TRUE(fake_.windows.empty());
}

TEST_F(RunApp, TheOtherLaunchModesEndBeforeTheConfiguration) {
  // A copy to change: runs through the fixture's run() build fresh seams and do not see these two.
  RunAppSeams seams = fake_.seams();
  std::vector<std::string> asked;
  seams.register_files = [&asked](const RegisterLaunch&) -> StartupStatus {
    asked.push_back("register");
    return Err(std::string("Couldn't write the registry."));
  };
  seams.unregister_files = [&asked]() -> StartupStatus {
    asked.push_back("unregister");
    return {};
  };
  const StartupStatus reg = run_app(std::vector<std::string>{"--register", "jpg"}, StartupTimeline{}, seams);
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error(), "Couldn't write the registry.") << "the registration's own result";
  EXPECT_TRUE(run_app(std::vector<std::string>{"--unregister"}, StartupTimeline{}, seams));
  EXPECT_EQ(asked, (std::vector<std::string>{"register", "unregister"}));
  // A COM start the shell delivered nothing to ends with success.
  EXPECT_TRUE(run({"/Embedding"}));
  // Checked after all three modes: none of them asked for the configuration folder, nor for a
  // window.
  EXPECT_TRUE(fake_.calls.empty());
  // The options' error comes before the language is chosen.
  settings(R"({"language": "ko"})");
  // This run switches the language, so the English text below is not just the result of the
  // default one. TearDown sets the language back.
  ASSERT_TRUE(run({}));
  const StartupStatus bench = run({"--bench-out"});
  ASSERT_FALSE(bench);
  EXPECT_EQ(bench.error(), "--bench-out needs a file path");
}

}  // namespace run_app_test
}  // namespace velk::app

namespace velk::app {
namespace run_app_test {

TEST_F(RunApp, ALaterStartHandsOverBeforeTheLogUnlessNewOrSingleWindowIsOff) {
  std::vector<LaunchRequest> asked;
  // The answer has two layers. An empty optional means this process is the first and goes on; a
  // filled one ends start-up with the status inside, success for a finished hand-off or an error
  // for a failed one.
  auto with_instance = [&](std::optional<StartupStatus> answer) {
    RunAppSeams s = fake_.seams();
    s.single_instance = [&, answer](const LaunchRequest& r) {
      asked.push_back(r);
      return answer;
    };
    StartupTimeline timeline;
    return run_app(std::vector<std::string>{dir_.path("book/p2.jpg")}, std::move(timeline), s);
  };
  EXPECT_TRUE(with_instance(StartupStatus{}));
  // Without "log" in the list, a start that only hands over leaves the log to the instance already
  // running.
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"config", "toolkit"})) << "ended after the hand-off";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, dir_.path("book/p2.jpg"));

  fake_.calls.clear();
  const StartupStatus stuck = with_instance(StartupStatus(Err(std::string("not responding"))));
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "not responding");
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"config", "toolkit", "log"})) << "the failure reaches the log";

  fake_.calls.clear();
  asked.clear();
  // One set of seams serves the three runs below. Its callback would let each of them go on, so
  // asked alone tells whether the question was put.
  RunAppSeams s = fake_.seams();
  s.single_instance = [&](const LaunchRequest& r) {
    asked.push_back(r);
    return std::optional<StartupStatus>{};
  };
  ASSERT_TRUE(run_app(std::vector<std::string>{"--new", dir_.path("book/p2.jpg")}, StartupTimeline{}, s));
  EXPECT_TRUE(asked.empty()) << "--new takes no mutex";
  settings(R"({"single_window": false})");
  ASSERT_TRUE(run_app(std::vector<std::string>{dir_.path("book/p2.jpg")}, StartupTimeline{}, s));
  EXPECT_TRUE(asked.empty()) << "single_window off";
  // Back to the default, where a single window is on, to show that the silence above came from the
  // setting.
  settings("{}");
  ASSERT_TRUE(run_app(std::vector<std::string>{dir_.path("book/p2.jpg")}, StartupTimeline{}, s));
  EXPECT_EQ(asked.size(), 1u) << "the first instance goes on";
  EXPECT_EQ(fake_.calls.back(), "loop");
}

// With -Embedding the request comes from com_activation and carries from_shell, which leads to the
// wait after the hand-off. The second run hands over in the same way but from the command line,
// and the count stays at 1.
TEST_F(RunApp, AShellRequestHandedOverWaitsForTheServersRelease) {
  int waited = 0;
  RunAppSeams s = fake_.seams();
  s.wait_delegate_handoff = [&waited] { ++waited; };
  s.single_instance = [](const LaunchRequest&) { return std::optional<StartupStatus>(StartupStatus{}); };
  const std::string page = dir_.path("book/p2.jpg");
  s.com_activation = [page] {
    LaunchRequest r;
    r.path = page;
    r.shell_items = {page};
    r.from_shell = true;
    return std::optional<LaunchRequest>(r);
  };
  ASSERT_TRUE(run_app(std::vector<std::string>{"-Embedding"}, StartupTimeline{}, s));
  EXPECT_EQ(waited, 1);
  // A start from the command line has no server to wait for.
  ASSERT_TRUE(run_app(std::vector<std::string>{page}, StartupTimeline{}, s));
  EXPECT_EQ(waited, 1);
}

class RunAppPassword : public RunApp {
 protected:
  void TearDown() override {
    testing::reset_password_test_state();
    RunApp::TearDown();
  }
  void SetUp() override {
    // Passwords are remembered for the process, so the state is cleared before and after each
    // test. The archives are made after the base SetUp, which creates the pages they hold: two in
    // locked.zip, one in other.zip.
    testing::reset_password_test_state();
    RunApp::SetUp();
    ASSERT_TRUE(dir_.run_here(
        "cd book && 7z a -tzip -psecret -mem=AES256 ../locked.zip p1.jpg p2.jpg >/dev/null && cd .. && "
        "7z a -tzip other.zip book/p2.jpg >/dev/null"));
  }
  // Opens locked.zip with a prompt that gives the listed answers in turn and records what it was
  // asked to show. There must be an answer for each prompt, as front() on an empty deque is
  // undefined; with a hand-off path the list is not used.
  StartupStatus run_with(std::deque<Result<PromptAnswer, std::string>> answers, std::vector<PromptShow>& shown,
                         std::optional<std::string> handoff = std::nullopt, int* cancelled = nullptr) {
    testing::reset_password_test_state();
    RunAppSeams s = fake_.seams();
    // The prompt has its own copy of handoff, so it does not change when take_handoff_path empties
    // the parameter.
    s.password_prompt = [&shown, answers = std::move(answers), handoff](const PromptShow& show) mutable
        -> Result<PromptAnswer, std::string> {
      shown.push_back(show);
      // An empty answer closes the prompt; the path from take_handoff_path then tells a hand-off
      // from a plain cancel.
      if (handoff) return PromptAnswer{};
      Result<PromptAnswer, std::string> a = std::move(answers.front());
      answers.pop_front();
      return a;
    };
    // Gives the path once and leaves nothing behind, so a second question gets an empty result.
    // The reference is good for as long as run_app runs, which is within this function.
    s.take_handoff_path = [&handoff] { return std::exchange(handoff, std::nullopt); };
    s.end_cancelled = [this, cancelled] {
      fake_.calls.push_back("cancelled");
      if (cancelled) ++*cancelled;
    };
    return run_app(std::vector<std::string>{dir_.path("locked.zip")}, StartupTimeline{}, s);
  }
};

PromptAnswer typed(const char* t) { return archive::Secret(std::string_view(t)); }

TEST_F(RunAppPassword, AWrongPasswordAsksAgainAndTheRightOneOpensTheBook) {
  std::vector<PromptShow> shown;
  ASSERT_TRUE(run_with({typed("wrong"), typed("secret")}, shown));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].name, "locked.zip");
  // The first prompt is no retry; the second one is, since the wrong password came before it.
  EXPECT_FALSE(shown[0].retry);
  EXPECT_TRUE(shown[1].retry);
  ASSERT_TRUE(fake_.viewer && fake_.viewer->book);
  EXPECT_EQ(fake_.viewer->book->book.pages.size(), 2u);
  EXPECT_TRUE(std::get_if<DecodedPage>(&fake_.viewer->book->first.value().outcome)) << "the first page decodes";
}

TEST_F(RunAppPassword, ACancelEndsWithoutAWindowAndAHandoffReplacesTheArchive) {
  std::vector<PromptShow> shown;
  int cancelled = 0;
  // A cancel counts as success: the status is good, yet there is no window and end_cancelled is
  // the last call.
  ASSERT_TRUE(run_with({PromptAnswer{}}, shown, std::nullopt, &cancelled));
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(fake_.windows.empty());
  EXPECT_EQ(fake_.calls.back(), "cancelled");

  shown.clear();
  fake_.calls.clear();
  ASSERT_TRUE(run_with({}, shown, dir_.path("other.zip")));
  EXPECT_EQ(shown.size(), 1u) << "the handed-over book needs no password";
  ASSERT_EQ(fake_.windows.size(), 1u);
  // One page proves that other.zip was opened, as locked.zip has two.
  EXPECT_EQ(fake_.viewer->book->book.pages.size(), 1u);
}

TEST_F(RunAppPassword, APromptThatCannotBeMadeEndsWithTheSystemsText) {
  std::vector<PromptShow> shown;
  const StartupStatus status = run_with({Err(std::string("Not enough memory resources are available."))}, shown);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Not enough memory resources are available.");
  EXPECT_TRUE(fake_.windows.empty());
}

}  // namespace run_app_test
}  // namespace velk::app
