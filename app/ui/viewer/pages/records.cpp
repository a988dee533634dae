/*
 * Records how far each book has been read and offers to go back to a folder's last-read page.
 * Positions go to a HistoryRecorder made on first use, and are saved when its timer fires or when
 * a pending save is forced. For the offer, a candidate is chosen from the history, a worker looks
 * it up, and its answer leads to a hint only if the candidate is still the same; opening the offer
 * consumes the candidate.
 */
#include "app/ui/viewer/pages/records.h"

#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/pages/open.h"

namespace velk::app {

namespace {

class HostHistoryTimer final : public HistoryTimer {
 public:
  explicit HostHistoryTimer(ViewerHost& host) : host_(host) {}
  void restart(uint32_t delay_ms) override { host_.set_timer(kHistoryTimer, delay_ms); }
  void stop() override { host_.kill_timer(kHistoryTimer); }

 private:
  ViewerHost& host_;
};

// The timer is made before the recorder, which is given a reference to it. The clock and the timer
// both refer to the host, so the host must outlive them.
HistoryRecorder& history_recorder(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  if (!saved.history_recorder) {
    ViewerHost& host = viewer.host();
    saved.history_timer = std::make_unique<HostHistoryTimer>(host);
    saved.history_recorder = std::make_unique<HistoryRecorder>(saved.history, *saved.history_timer,
                                                               [&host] { return host.unix_time_ms(); });
  }
  return *saved.history_recorder;
}

void drop_suggestion_job(BookFlow& flow) {
  // The worker has its own reference to the channel, so dropping ours is not enough: closing the
  // receiving end marks the answer as unwanted. The thread itself is not joined here.
  if (flow.suggestion_job) flow.suggestion_job->close_receiver();
  flow.suggestion_job.reset();
}

}  // namespace

void viewer_clear_reading_history(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  // Going through history_recorder makes the recorder if need be, so clearing works even before a
  // position was recorded.
  history_recorder(viewer).clear(saved.save_channel.get(), saved.config.config_dir);
  viewer.host().kill_timer(kHistoryTimer);
}

void record_reading_position(ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty() || !m.settings().keep_history) return;
  const ViewerSpreads all = viewer.viewer_spreads();
  if (all.current >= all.spreads.size()) return;
  const uint64_t first = all.spreads[all.current].first;
  if (first >= m.book.pages.size()) return;
  // The spread's first page is what gets recorded, and the last spread counts as finished: with 5
  // spreads, index 4 showing pages 8 and 9 records page 8 as finished.
  const bool finished = all.current + 1 == all.spreads.size();
  history_recorder(viewer).record(m.book.pages[first], finished, true);
}

void viewer_on_history_timer(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  if (!saved.history_recorder) {
    viewer.host().kill_timer(kHistoryTimer);
    return;
  }
  saved.history_recorder->timer_fired(saved.save_channel.get(), saved.config.config_dir);
}

void viewer_save_pending_history(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  if (!saved.history_recorder || !saved.history_recorder->pending()) return;
  // The timer is stopped first, since this save does the work it was set for.
  viewer.host().kill_timer(kHistoryTimer);
  saved.history_recorder->save_pending(saved.save_channel.get(), saved.config.config_dir);
}

void start_last_read_suggestion(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookFlow& flow = m.flow;
  if (!flow.book_folder) return;
  const std::string folder = *flow.book_folder;
  if (flow.hinted_folder && same_path(*flow.hinted_folder, folder)) return;
  const std::string open_key = m.book.current < m.book.pages.size() ? book_key(m.book.pages[m.book.current]) : "";
  flow.resume_candidate = choose_last_read(m.saved.history, folder, open_key);
  // Set before the checks below, so a folder without a usable candidate is not searched again
  // until another folder has been looked at.
  flow.hinted_folder = folder;
  // An answer still on its way belongs to the previous folder.
  drop_suggestion_job(flow);
  if (!flow.resume_candidate || flow.resume_candidate->finished) return;
  auto channel = std::make_shared<Channel<LastReadAnswer>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  UiNotifier<LastReadAnswer> notifier{channel, m.workers.window, kMsgLastRead, m.workers.post};
  std::optional<WorkerThread> thread =
      start_worker_thread("last read", [candidate = *flow.resume_candidate, notifier, done] {
        last_read_thread_main(candidate, notifier);
        done->store(true);
      });
  if (!thread) return;
  flow.source_threads.push_back(SourceThread{std::move(done), std::move(*thread)});
  // Stored only once the thread runs, so a set suggestion_job means an answer is awaited.
  flow.suggestion_job = std::move(channel);
}

void viewer_on_last_read(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  BookFlow& flow = m.flow;
  if (!flow.suggestion_job) return;
  std::optional<LastReadAnswer> answer = flow.suggestion_job->try_receive();
  if (!answer) return;
  drop_suggestion_job(flow);
  const std::optional<HistoryEntry>& candidate = flow.resume_candidate;
  // The candidate may have been replaced or taken by viewer_open_last_read while the worker ran;
  // key and time together tell whether the answer is still about it.
  if (!candidate || candidate->key != answer->key || candidate->time != answer->time) return;
  if (!answer->found) return;
  viewer_show_last_read_hint(viewer, candidate->path, candidate->key, answer->page_number);
}

void viewer_open_last_read(ViewerCore& viewer) {
  // Taking the candidate out makes a second call do nothing, and a late worker answer then finds
  // none to match.
  std::optional<HistoryEntry> candidate = std::exchange(viewer.model().flow.resume_candidate, std::nullopt);
  if (!candidate) return;
  Result<OpenedBook, BookOpenError> opened = open_book_path(candidate->path);
  if (opened) {
    viewer_open_book_page(viewer, std::move(*opened), candidate->page);
  } else if (opened.error().password_problem) {
    // The page name travels with the path, so the request still knows where to resume once a
    // password is given.
    queue_password_prompt(viewer, PathReopen{candidate->path, candidate->page}, false);
  } else {
    viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::NoticeCannotOpen2)), opened.error().message});
  }
}

}  // namespace velk::app
