// Reading records and the last-read suggestion: the open book's record
// written on every view update and saved two seconds after the last one
// (timer 1); the book last read in a newly opened folder offered once per
// folder (WM_APP+4) and reopened at its page by LastRead. UI thread.
#pragma once

namespace velk::app {

class ViewerCore;

void record_reading_position(ViewerCore& viewer);
// Timer 1: the history saved when a record is waiting.
void viewer_on_history_timer(ViewerCore& viewer);
// The viewer closes: a record still waiting for its timer is saved now,
// before the save channel closes.
void viewer_save_pending_history(ViewerCore& viewer);
// "Clear reading history": nothing pending, the header alone queued.
void viewer_clear_reading_history(ViewerCore& viewer);
void start_last_read_suggestion(ViewerCore& viewer);
// WM_APP+4: the hint shown when the answer is still the candidate's.
void viewer_on_last_read(ViewerCore& viewer);
// LastRead.
void viewer_open_last_read(ViewerCore& viewer);

}  // namespace velk::app
