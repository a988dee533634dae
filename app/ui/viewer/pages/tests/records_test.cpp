/*
 * Follows the reading history from page turns to the save file, and from the history back to a
 * "last read" offer. Opening or turning a page updates a record in the model and arms a timer; the
 * timer, closing or teardown then queues one save. Opening a folder picks an unfinished or
 * finished book inside it as the candidate, and for an unfinished one starts a lookup whose answer
 * becomes a hint. No thread runs: the tests send the lookup's answer and deliver its message
 * themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/record_rows.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/saved_requests.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/frame/frame.h"
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace records_test {

using testing::RecordingHost;

// In milliseconds, the unit of the host's clock and of the record times.
constexpr uint64_t kDay = 86'400'000;

// The thread starter is a plain function with no state of its own, so the names live in a static
// list. It outlasts each test, which is why SetUp clears it.
std::vector<std::string>& started() {
  static std::vector<std::string> names;
  return names;
}
// Drops the job but returns a filled optional, so the caller takes the thread as started.
std::optional<WorkerThread> record_worker(std::string_view name, std::function<void()>) {
  started().emplace_back(name);
  return WorkerThread{};
}
// Counts by name, so workers started for other work do not disturb the number.
size_t lookups() { return size_t(std::count(started().begin(), started().end(), "last read")); }

// Page index i is named i + 1, so index 3 is "4.png". Nothing is created on disk; these are paths
// only.
std::vector<PageSource> pages_of(const std::string& folder, size_t n) {
  std::vector<PageSource> pages;
  for (size_t i = 0; i < n; ++i) pages.push_back(FilePage{folder + "/" + std::to_string(i + 1) + ".png"});
  return pages;
}

// Gives each test a viewer with an empty or prepared history, a fresh save channel and a scratch
// config folder. The core keeps using host, so host is declared first and is destroyed after it.
class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    started().clear();
    // Set before the core is built, so that no worker of the viewer can start a real thread.
    set_worker_thread_starter(record_worker);
    make({});
  }
  void TearDown() override {
    // The core goes first, while the recording starter is still in place, so its destruction
    // cannot start a real thread either.
    core.reset();
    set_worker_thread_starter(nullptr);
  }
  // May be called again in a test to start over with a given history. The host is kept, together
  // with its clock and timers; only the core and its model are new.
  void make(HistoryMap history) {
    core.reset();
    ViewerModel m;
    // One page per spread, so the last page alone is the last spread and the finished mark can be
    // checked by page index.
    m.saved.config.settings.layout = kLayoutSingle;
    m.saved.config.config_dir = config.path();
    m.saved.save_channel = std::make_shared<SaveChannel>();
    m.saved.history = std::move(history);
    core = std::make_unique<ViewerCore>(host, std::move(m));
  }
  const HistoryMap& history() const { return core->model().saved.history; }
  // The key comes from the folder's first page, however far the book has been turned. at() throws
  // when there is no record, which fails the test.
  const HistoryEntry& record_of(const std::string& folder) const {
    return history().at(book_key(FilePage{folder + "/1.png"}));
  }
  // Requests are told apart by path, so saves of other files through the same channel are not
  // counted.
  size_t history_saves() {
    size_t n = 0;
    for (const SaveRequest& r : testing::sent_requests(*core->model().saved.save_channel))
      n += r.path == config.path("history.tsv");
    return n;
  }

  testing::ScratchFolder config{"records"};
  RecordingHost host;
  std::unique_ptr<ViewerCore> core;
};

TEST_F(Records, QuickTurnsRecordEachTimeAndSaveOnceTwoSecondsAfterTheLast) {
  viewer_open_book_page(*core, OpenedBook{pages_of("/b", 5), "/b"}, "");
  for (uint64_t page : {1, 2, 3}) {
    host.unix_ms += 300;
    core->go_to_page(page);
    EXPECT_EQ(record_of("/b").page, std::to_string(page + 1) + ".png");
    EXPECT_EQ(record_of("/b").time, host.unix_ms);
    EXPECT_EQ(host.timers.at(kHistoryTimer), 2000u) << "armed again with each record";
  }
  // Index 3 of 5 pages is not the last spread yet.
  EXPECT_FALSE(record_of("/b").finished);
  viewer_on_timer(*core, kHistoryTimer);
  EXPECT_FALSE(host.timers.contains(kHistoryTimer));
  viewer_on_timer(*core, kHistoryTimer);  // nothing new: nothing saved
  EXPECT_EQ(history_saves(), 1u);
}

TEST_F(Records, AClosingViewerSavesTheRecordStillWaitingForItsTimer) {
  viewer_save_pending_history(*core);  // nothing recorded yet
  viewer_open_book_page(*core, OpenedBook{pages_of("/b", 5), "/b"}, "");
  core->go_to_page(3);
  ASSERT_TRUE(host.timers.contains(kHistoryTimer));
  core->on_close();
  EXPECT_FALSE(host.timers.contains(kHistoryTimer)) << "the timer has nothing left to save";
  // The close already queued the record, so this call and the one before the book was opened add
  // nothing: the total stays at one.
  viewer_save_pending_history(*core);  // nothing new
  EXPECT_EQ(history_saves(), 1u);
}

TEST_F(Records, TheTeardownSavesTheWaitingRecordAndRevokesWhatTheWindowRegistered) {
  viewer_open_book_page(*core, OpenedBook{pages_of("/b", 5), "/b"}, "");
  core->go_to_page(2);
  ASSERT_TRUE(host.timers.contains(kHistoryTimer));
  // A registration made up for the test; its 9 must come back in the "revoke:9" entry below.
  core->model().saved.delegate = {true, 9};
  auto renderer = std::make_unique<testing::CountingRenderer>();
  renderer->mark_lost();
  core->model().workers.renderer = std::move(renderer);
  viewer_teardown(*core);
  EXPECT_EQ(host.switches, (std::vector<std::string>{"revoke-drop", "revoke:9"}));
  EXPECT_FALSE(host.timers.contains(kHistoryTimer));
  EXPECT_EQ(history_saves(), 1u) << "the record waiting for its timer is queued before the save channel closes";
  EXPECT_FALSE(core->model().saved.delegate.registered);
  EXPECT_FALSE(core->model().workers.renderer) << "the lost device is checked last";
}

TEST_F(Records, TheLastSpreadMarksTheBookFinishedUntilTurningBack) {
  viewer_open_book_page(*core, OpenedBook{pages_of("/b", 3), "/b"}, "");
  // Index 2 is the last of three pages. The mark is worked out again at each turn, so going back
  // one page clears it.
  core->go_to_page(2);
  EXPECT_TRUE(record_of("/b").finished);
  core->go_to_page(1);
  EXPECT_FALSE(record_of("/b").finished);
}

TEST_F(Records, NothingIsRecordedForMemoryPagesOrWithTheSettingOff) {
  auto pasted = std::make_shared<MemoryPage>();
  pasted->name = "pasted.png";
  viewer_install_book(*core, {MemorySource{pasted}}, 0, true);
  EXPECT_TRUE(history().empty());
  // The history is still empty from the pasted page, so the second check stands for the setting
  // alone.
  core->model().saved.config.settings.keep_history = 0;
  viewer_open_book_page(*core, OpenedBook{pages_of("/b", 3), "/b"}, "");
  EXPECT_TRUE(history().empty());
  EXPECT_FALSE(host.timers.contains(kHistoryTimer));
}

TEST_F(Records, AThousandRecordsAndANewBookDropTheOldest) {
  // Filled exactly to the limit, with rising times, so "dir:1000" is the oldest. The new book must
  // take its place and leave the size unchanged, not push it past the limit.
  HistoryMap full;
  for (uint64_t i = 0; i < kHistoryLimit; ++i) {
    const std::string key = "dir:" + std::to_string(1000 + i);
    full[key] = HistoryEntry{key, "1.png", false, 1000 + i, "/old/" + std::to_string(i)};
  }
  make(std::move(full));
  viewer_open_book_page(*core, OpenedBook{pages_of("/new", 2), "/new"}, "");
  EXPECT_EQ(history().size(), kHistoryLimit);
  EXPECT_FALSE(history().contains("dir:1000")) << "the oldest";
  EXPECT_TRUE(history().contains("dir:1001"));
  EXPECT_TRUE(history().contains(book_key(FilePage{"/new/1.png"})));
}

TEST_F(Records, TheLatestUnfinishedBookOfAFolderIsOfferedOncePerFolder) {
  const uint64_t today = host.unix_ms;
  HistoryMap history;
  // Candidates are matched by the folder that holds the book: A and B lie in /x, C in /y. B wins
  // over A because it was read a day later.
  history["dir:a"] = HistoryEntry{"dir:a", "2.png", false, today - kDay, "/x/A"};
  history["dir:b"] = HistoryEntry{"dir:b", "3.png", false, today, "/x/B"};
  history["dir:c"] = HistoryEntry{"dir:c", "1.png", false, today, "/y/C"};
  make(std::move(history));

  viewer_open_book_page(*core, OpenedBook{pages_of("/x", 2), "/x"}, "");
  ASSERT_TRUE(core->model().flow.resume_candidate);
  EXPECT_EQ(core->model().flow.resume_candidate->key, "dir:b");
  EXPECT_EQ(lookups(), 1u);
  // The trailing slash must not make this a different folder, or the lookup would start a second
  // time.
  viewer_open_book_page(*core, OpenedBook{pages_of("/x", 3), "/x/"}, "");
  EXPECT_EQ(lookups(), 1u) << "the same folder: not looked at again";
  viewer_open_book_page(*core, OpenedBook{pages_of("/y", 2), "/y"}, "");
  EXPECT_EQ(core->model().flow.resume_candidate->key, "dir:c");
  EXPECT_EQ(lookups(), 2u);

  // The lookup's answer shows the hint while it is still the candidate's.
  auto answers = core->model().flow.suggestion_job;
  ASSERT_TRUE(answers);
  answers->send(LastReadAnswer{"dir:c", 4, today, true});
  viewer_on_app_message(*core, kMsgLastRead, 0, 0);
  ASSERT_TRUE(core->model().overlay.notice);
  EXPECT_EQ(core->model().overlay.notice->lines,
            std::vector<std::string>{format_app_message(AppMsg::NoticeLastReadFolderP, {{"name", "C"}, {"number", 4.0}})});
  EXPECT_FALSE(core->model().flow.suggestion_job);
}

// The log's notice lines.
struct NoticeLog {
  std::vector<std::string> lines;
  // The sink holds this object's address, so the object must stay where it is until its destructor
  // takes the sink away; a later log line would otherwise write to a dead vector.
  NoticeLog() {
    set_log_sink([this](const LogLine& line) {
      if (line.category == LogCategory::Notice) lines.push_back(line.text);
    });
  }
  ~NoticeLog() { set_log_sink({}); }
};

TEST_F(Records, TheHintForAnArchiveNamesItWithoutItsExtensionAndIsLogged) {
  HistoryMap history;
  history["arc:v3"] = HistoryEntry{"arc:v3", "p12.png", false, 50, "/x/Vol 3.cbz"};
  make(std::move(history));
  viewer_open_book_page(*core, OpenedBook{pages_of("/x", 2), "/x"}, "");
  ASSERT_TRUE(core->model().flow.suggestion_job);
  // Created after the book is open, so lines logged during opening stay out and the hint must be
  // the only one.
  NoticeLog log;
  core->model().flow.suggestion_job->send(LastReadAnswer{"arc:v3", 12, 50, true});
  viewer_on_app_message(*core, kMsgLastRead, 0, 0);
  const std::string want = format_app_message(AppMsg::NoticeLastReadFolderP, {{"name", "Vol 3"}, {"number", 12.0}});
  ASSERT_TRUE(core->model().overlay.notice);
  EXPECT_EQ(core->model().overlay.notice->lines, std::vector<std::string>{want});
  EXPECT_EQ(log.lines, std::vector<std::string>{want}) << "the hint is in the log too";
}

TEST_F(Records, AnAnswerForAnOlderCandidateShowsNothing) {
  HistoryMap history;
  history["dir:b"] = HistoryEntry{"dir:b", "3.png", false, 50, "/x/B"};
  make(std::move(history));
  viewer_open_book_page(*core, OpenedBook{pages_of("/x", 2), "/x"}, "");
  // The key matches but the time is 49 against the candidate's 50: the record has changed since
  // the lookup began, so its answer is out of date.
  core->model().flow.suggestion_job->send(LastReadAnswer{"dir:b", 3, 49, true});
  viewer_on_app_message(*core, kMsgLastRead, 0, 0);
  EXPECT_FALSE(core->model().overlay.notice);
}

TEST_F(Records, LastReadOpensAFinishedCandidateAtItsPage) {
  const std::string v2 = testing::fixture_in("VELK_FIXTURES_APP_NEIGHBOURS", "shelf/Vol2.cbz");
  const std::string shelf(path_parent(v2));
  HistoryMap history;
  history["arc:v2"] = HistoryEntry{"arc:v2", "p3.png", true, 5, v2};
  make(std::move(history));
  viewer_open_book_page(*core, OpenedBook{pages_of(shelf, 1), shelf}, "");
  ASSERT_TRUE(core->model().flow.resume_candidate);
  // A finished book is still kept as the candidate for viewer_open_last_read; only the hint is
  // left out.
  EXPECT_EQ(lookups(), 0u) << "no hint for a finished book";
  viewer_open_last_read(*core);
  EXPECT_FALSE(core->model().flow.resume_candidate);
  ASSERT_EQ(core->page_count(), 3u);
  EXPECT_EQ(page_container_path(core->pages().front()), v2);
  // "p3.png" is the third page of the archive, thus index 2.
  EXPECT_EQ(core->current_page(), 2u);
  const uint64_t before = core->page_count();
  viewer_open_last_read(*core);  // no candidate: nothing
  EXPECT_EQ(core->page_count(), before);
}

TEST_F(Records, LastReadOnABookThatFailsShowsTheOpenFailure) {
  HistoryMap history;
  // A path in the scratch folder that was never created, so opening it must fail.
  history["dir:gone"] = HistoryEntry{"dir:gone", "1.png", false, 5, config.path("gone")};
  make(std::move(history));
  viewer_open_book_page(*core, OpenedBook{pages_of(config.path(), 2), config.path()}, "");
  viewer_open_last_read(*core);
  ASSERT_TRUE(core->model().overlay.notice);
  ASSERT_EQ(core->model().overlay.notice->lines.size(), 2u);
  EXPECT_EQ(core->model().overlay.notice->lines[0], app_msg_text(AppMsg::NoticeCannotOpen2));
  // The failed open leaves the earlier book of two pages in place.
  EXPECT_EQ(core->page_count(), 2u);
}

}  // namespace records_test
}  // namespace velk::app
