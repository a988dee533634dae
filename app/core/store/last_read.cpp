/*
 * Picks the most recently read book of a folder from the history, then opens that book to turn its
 * remembered page name into a page number. Opening happens in the worker body, which passes the
 * answer on through the notifier.
 */
#include "app/core/store/last_read.h"

#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"

namespace velk::app {

std::optional<HistoryEntry> choose_last_read(const HistoryMap& history, std::string_view folder,
                                             std::string_view open_key) {
  const HistoryEntry* best = nullptr;
  for (const auto& [key, entry] : history) {
    if (key == open_key) continue;
    if (!same_path(entry.path, folder) && !same_path(path_parent(entry.path), folder)) continue;
    // With equal times the greater key wins, so the choice doesn't depend on the order in which
    // the map is walked.
    if (!best || entry.time > best->time || (entry.time == best->time && entry.key > best->key)) best = &entry;
  }
  if (!best) return std::nullopt;
  return *best;
}

LastReadAnswer find_last_read_page(const HistoryEntry& candidate) {
  LastReadAnswer answer{candidate.key, 0, candidate.time, false};
  auto opened = open_book_path(candidate.path);
  // In an incomplete page list a position might be wrong, so no number is offered.
  if (!opened || !opened->complete) return answer;
  for (uint64_t i = 0; i < opened->pages.size(); ++i)
    if (page_file_name(opened->pages[i]) == candidate.page) {
      answer.page_number = i + 1;
      answer.found = true;
      break;
    }
  return answer;
}

void last_read_thread_main(const HistoryEntry& candidate, const UiNotifier<LastReadAnswer>& notifier) {
  (void)notifier.notify(find_last_read_page(candidate));
}

}  // namespace velk::app
