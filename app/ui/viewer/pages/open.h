// Opening and installing books: every way in ends in viewer_install_book.
// A single file's folder is listed afterwards on a worker (WM_APP+2); the
// folder watch re-lists it (WM_APP+18); a book that needs a password asks
// for one, one prompt at a time (WM_APP+9). UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/viewer/core/model.h"

namespace velk::app {

class ViewerCore;

// `resume` values.
inline constexpr uint8_t kResumeAlways = 0, kResumeArchives = 1, kResumeFolders = 2, kResumeOff = 3;

// The start page of an opened book: resumed by the setting when the book is
// complete and not a given list, else its own start.
uint64_t opened_book_start(const OpenedBook& book, uint8_t resume_setting, const HistoryMap& history);

void viewer_open_path(ViewerCore& viewer, std::string_view path);
void viewer_install_opened_book(ViewerCore& viewer, OpenedBook book);
// After trash or restore: the book at the page of that name (page 0 when none).
void viewer_reopen_path(ViewerCore& viewer, std::string_view path, std::string_view page_name);
// A complete book at the page of that name (page 0 when none); an
// incomplete one changes nothing.
void viewer_open_book_page(ViewerCore& viewer, OpenedBook book, std::string_view page_name);
// Replaces the open book with the page list.
void viewer_install_book(ViewerCore& viewer, std::vector<PageSource> pages, uint64_t start, bool forward);

// Lists the current page's folder on a worker, when it is a plain file.
void spawn_source_job(ViewerCore& viewer);
// The start-up's book once the viewer holds it: a file named alone lists
// its folder, which becomes the book; a whole book plans its page cache.
void viewer_continue_startup_book(ViewerCore& viewer, bool complete);
// WM_APP+2.
void viewer_on_source_opened(ViewerCore& viewer);
// WM_APP+18: re-lists the watched folder unless a listing runs.
void viewer_on_folder_changed(ViewerCore& viewer);

// What the password prompt is opened with.
struct PasswordPromptArgs {
  int32_t anchor_x = 0, anchor_y = 0;  // client coordinates of the page area's centre
  uint32_t size_factor = 96;           // max(dpi, 96) x ui_scale / 100
  std::shared_ptr<Channel<PasswordAnswer>> answers;
  uintptr_t window = 0;
  PostMessageFn post = nullptr;
  std::string name;
  bool retry = false;
};
// The prompt window as the platform makes it: `open` answers whether a
// window was made (its answer then comes on the channel, then WM_APP+9);
// `close` closes an open one without an answer. Unset: no window.
struct PasswordPromptWindow {
  std::function<bool(const PasswordPromptArgs&)> open;
  std::function<void()> close;
};
PasswordPromptWindow& password_prompt_window();
// Opens the prompt window; when none can be made the request is answered as
// dismissed.
void open_password_prompt(const PasswordPromptArgs& args);

// One prompt at a time: a request while one waits is dropped.
void queue_password_prompt(ViewerCore& viewer, ReopenRequest request, bool retry);

// A failure notice of two lines, written to the log too.
void viewer_show_notice_logged(ViewerCore& viewer, std::vector<std::string> lines);

}  // namespace velk::app
