// The last-read suggestion: the book of a folder read most recently, and the
// worker that finds its remembered page so the viewer can offer it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/base/ui_notifier.h"
#include "app/core/store/reading_history.h"

namespace velk::app {

// Among the records whose path is the folder or a child of it, other than
// the open book's: the latest, equal times by the greater key.
std::optional<HistoryEntry> choose_last_read(const HistoryMap& history, std::string_view folder,
                                             std::string_view open_key);

// The worker's answer: the page number (from 1) of the record's page name.
struct LastReadAnswer {
  std::string key;
  uint64_t page_number = 0;
  uint64_t time = 0;
  bool found = false;
};

// Opens the candidate's book and looks for its page; false when the book did
// not open, is not complete, or has no such page.
LastReadAnswer find_last_read_page(const HistoryEntry& candidate);

// The worker's body: the answer sent, then WM_APP+4 posted.
void last_read_thread_main(const HistoryEntry& candidate, const UiNotifier<LastReadAnswer>& notifier);

}  // namespace velk::app
