/*
 * Moves page files or a whole archive book to the recycle bin, or deletes them for good, and can
 * put back what was recycled. A command either acts at once or stores a confirmation record in the
 * model, which the window's answer later takes out. Loose pages go one by one; an archive is first
 * left as the open book, then removed by a job that retries on a timer until its deadline.
 * Successful recycling leaves an undo record with its own timer, and undoing restores the files
 * and rebuilds the page list or reopens the archive.
 */
#include "app/ui/viewer/files/trash.h"

#include <algorithm>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_listing.h"
#include "app/core/book/password_prompt.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/title_format.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/overlay/undo_bar.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/page_area.h"
#include "image/fit.h"
#include "kit/core/os.h"

namespace velk::app {

namespace {

std::string text_of(AppMsg id) { return std::string(app_msg_text(id)); }

// ⌊max(dpi, 96) × ui_scale / 100⌋.
int32_t preview_dpi(const ViewerCore& viewer) {
  // With a ui_scale of 150, a host at 72 dpi is raised to 96 and gives 144, while one at 120 gives
  // 180.
  const uint64_t dpi = std::max<uint32_t>(viewer.host().dpi(), 96);
  return int32_t(dpi * viewer.model().settings().ui_scale / 100);
}

// Null both when the page has no cache entry and when its entry holds something other than an
// image. The callers then leave out the preview.
std::shared_ptr<const image::DecodedImage> decoded_page(const ViewerCore& viewer, const PageSource& page) {
  const auto& decoded = viewer.model().book.cache.decoded_pages;
  const auto it = decoded.find(page);
  if (it == decoded.end()) return nullptr;
  const auto* image = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second);
  return image ? *image : nullptr;
}

// A folder or a path that can't be queried yields no value rather than zero, so callers choose
// whether to omit the size or count it as nothing.
std::optional<uint64_t> file_size(std::string_view path) {
  auto info = os::path_info(path);
  if (!info || info->folder) return std::nullopt;
  return info->size;
}

// The pointer leads into the model's page list, so it must not be used after the book is replaced
// or its pages change. An index past the end gives null.
const ArchivePage* archive_entry(const ViewerCore& viewer, uint64_t page) {
  const auto& pages = viewer.model().book.pages;
  return page < pages.size() ? std::get_if<ArchivePage>(&pages[page]) : nullptr;
}

// The record is what viewer_delete_answer acts on later; the request is just what the window
// shows. There is one record slot, so opening another confirmation replaces the earlier one.
void open_confirmation(ViewerCore& viewer, DeleteConfirmationRecord record, DeleteConfirmRequest request) {
  // Centred on the page area: below the custom title row, beside the info
  // panel and the dock's panels.
  const PageAreaRect area = viewer_page_area(viewer);
  request.anchor_x = area.x + int32_t(area.size.width / 2);
  request.anchor_y = area.y + int32_t(area.size.height / 2);
  request.dpi = dialog_dpi(viewer.host().dpi(), viewer.model().settings().ui_scale);
  // Stored even when no window could be made: it then waits for the next one.
  viewer.model().overlay.delete_confirmation = std::move(record);
  (void)viewer.host().open_delete_confirmation(request);
}

// Every page of archive books at `archive_path` (component-wise), and the
// book itself, leave the viewer's maps; the loader's queue drops their jobs.
void drop_archive_handles(ViewerCore& viewer, std::string_view archive_path) {
  // Loose files and archive entries without a book don't match. The book's own page list is not
  // touched below, which is why leave_archive_book comes before the first delete attempt.
  const auto of_archive = [&](const PageSource& page) {
    const auto* entry = std::get_if<ArchivePage>(&page);
    return entry && entry->book && same_path(entry->book->path, archive_path);
  };
  ViewerModel& m = viewer.model();
  PageCache& cache = m.book.cache;
  std::erase_if(cache.decoded_pages, [&](const auto& kv) { return of_archive(kv.first); });
  std::erase_if(cache.known_page_sizes, [&](const auto& kv) { return of_archive(kv.first); });
  std::erase_if(cache.page_transforms, [&](const auto& kv) { return of_archive(kv.first); });
  std::erase_if(cache.pages_in_flight, [&](const auto& page) { return of_archive(page); });
  std::erase_if(cache.wanted_pages, [&](const auto& page) { return of_archive(page); });
  std::erase_if(cache.decoded_regions, [&](const auto& kv) { return of_archive(kv.first.page); });
  std::erase_if(cache.regions_in_flight, [&](const auto& key) { return of_archive(key.page); });
  if (cache.pending_detail && of_archive(cache.pending_detail->page)) cache.pending_detail.reset();
  if (cache.loader_queue) cache.loader_queue->remove_queued(of_archive);
  std::erase_if(m.book.formats, [&](const auto& kv) { return of_archive(kv.first); });
  std::erase_if(m.book.thumbnails, [&](const auto& kv) { return of_archive(kv.first); });
  std::erase_if(m.book.pending_colour, [&](const auto& page) { return of_archive(page); });
  std::erase_if(m.book.thumbnail_requests, [&](const auto& page) { return of_archive(page); });
  for (NeighbourSlot& slot : m.flow.neighbour_listing.slots)
    if (slot.neighbour && same_path(slot.neighbour->path, archive_path)) slot = {};
  forget_cached_archive(archive_path);
}

// Leaves the archive's book: the next book of its folder, else the one
// before it, else the book closes. A book without pages is passed over, so
// the archive's book never stays open.
void leave_archive_book(ViewerCore& viewer, const std::string& archive_path) {
  const std::string folder = parent_or_dot(archive_path);
  // Each direction is tried once from the archive itself: if the next book has no pages, the loop
  // turns to the previous one instead of looking further ahead.
  for (const int8_t direction : {int8_t(1), int8_t(-1)}) {
    std::optional<NeighbourBook> found = list_sibling_books(folder, archive_path, direction);
    if (!found || same_path(found->path, archive_path)) continue;
    // A locked neighbour ends the search. The current book is closed first, so the archive is no
    // longer open while the password is being asked for, and the prompt carries what is needed to
    // open the neighbour.
    if (found->needs_password()) {
      viewer.viewer_close_book();
      queue_password_prompt(viewer, NeighbourReopen{found->path, direction, false, folder}, false);
      return;
    }
    if (found->pages->empty()) continue;
    viewer.model().flow.book_folder = folder;
    reset_neighbour_listing(viewer);
    viewer_install_book(viewer, std::move(*found->pages), 0, direction > 0);
    return;
  }
  viewer.viewer_close_book();
}

std::vector<std::string> file_names(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const std::string& p : paths) names.push_back(file_name_text(p));
  return names;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// A permanent whole-archive run: deletes the files still there; none when
// all are gone, else the failure text.
std::optional<std::string> delete_remaining(PendingBookDelete& job, const std::string& name) {
  // Progress is kept in the job, so a retry resumes. With files a, b and c, if b fails, the first
  // run records a and returns the failure; the next run skips a and begins again at b.
  for (const std::string& file : job.files) {
    if (std::find(job.deleted.begin(), job.deleted.end(), file) != job.deleted.end()) continue;
    auto removed = os::remove_file(file);
    if (removed) {
      job.deleted.push_back(file);
      continue;
    }
    // A file that has vanished counts as success but isn't added to the deleted list, since this
    // job did not remove it.
    if (removed.error().kind == os::OsError::Kind::NotFound) continue;  // gone already
    return name + ": " + removed.error().message;
  }
  return std::nullopt;
}

bool any_memory_page(const ViewerCore& viewer, const std::vector<uint64_t>& pages) {
  const auto& book = viewer.model().book.pages;
  return std::any_of(pages.begin(), pages.end(),
                     [&](uint64_t i) { return i < book.size() && std::holds_alternative<MemorySource>(book[i]); });
}

}  // namespace

// In strip layout this is the current page; otherwise it is the first page of the current spread,
// so a spread over pages 4 and 5 gives 4. No value means that there is no valid page to act on.
std::optional<uint64_t> trash_current_page(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return std::nullopt;
  if (viewer.strip_layout()) {
    if (m.book.current >= m.book.pages.size()) return std::nullopt;
    return m.book.current;
  }
  const ViewerSpreads spreads = viewer.viewer_spreads();
  if (spreads.current >= spreads.spreads.size()) return std::nullopt;
  const uint64_t first = spreads.spreads[spreads.current].first;
  if (first >= m.book.pages.size()) return std::nullopt;
  return first;
}

// Unlike trash_current_page, this returns both sides of a spread. The spread's end is exclusive
// and is also cut at the page count, so a spread from 4 to 6 in a book of five pages yields page 4
// alone.
std::vector<PageSource> viewer_current_page_entries(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  std::vector<PageSource> out;
  if (viewer.strip_layout()) {
    if (m.book.current < m.book.pages.size()) out.push_back(m.book.pages[m.book.current]);
    return out;
  }
  const ViewerSpreads spreads = viewer.viewer_spreads();
  if (spreads.current >= spreads.spreads.size()) return out;
  const Spread s = spreads.spreads[spreads.current];
  for (uint64_t i = s.first; i < s.end && i < m.book.pages.size(); ++i) out.push_back(m.book.pages[i]);
  return out;
}

void trash_pages_command(ViewerCore& viewer, std::vector<uint64_t> pages, bool chosen_in_chooser) {
  // One in-memory page refuses the whole request, before any file is moved, because such a page
  // has no file behind it.
  if (any_memory_page(viewer, pages)) {
    viewer_show_notice(viewer, {text_of(AppMsg::FilesImageNotFile)});
    return;
  }
  PageFileList files = selected_page_paths(viewer.model().book.pages, pages);
  if (!files) {
    // A selection refused as being in an archive turns into a question about the whole archive.
    // That question is built from the current page, not from the pages passed in.
    if (files.error() == PageFileRefusal::InArchive)
      confirm_delete_current(viewer, false, false);
    else
      viewer_show_notice_logged(viewer, {text_of(AppMsg::FilesPagesInsideArchiveCannot3)});
    return;
  }
  if (files->empty()) return;
  // Just a lone page from outside the chooser is asked about, and then only while the setting is
  // on. Several pages, or a choice made in the chooser, go straight to the bin and rely on undo.
  if (files->size() == 1 && !chosen_in_chooser && viewer.model().settings().confirm_delete != 0) {
    confirm_delete_page(viewer, files->front().page, false, false);
    return;
  }
  viewer_trash_pages(viewer, std::move(files).value());
}

// Permanent deletion of one loose page. It asks whatever confirm_delete says, since no undo record
// is made on this path.
void delete_page_command(ViewerCore& viewer, uint64_t page) {
  const std::vector<uint64_t> one{page};
  if (any_memory_page(viewer, one)) {
    viewer_show_notice(viewer, {text_of(AppMsg::FilesImageNotFile)});
    return;
  }
  PageFileList files = selected_page_paths(viewer.model().book.pages, one);
  if (!files) {
    viewer_show_notice_logged(viewer, {text_of(AppMsg::FilesPagesInsideArchiveCannot2)});
    return;
  }
  if (files->empty()) return;
  confirm_delete_page(viewer, page, true, false);
}

// Does nothing for an index out of range or a page that isn't a loose file. The record keeps path
// and index together, because the index may be stale by the time the answer comes.
void confirm_delete_page(ViewerCore& viewer, uint64_t page, bool permanent, bool no_recycle_bin) {
  const auto& pages = viewer.model().book.pages;
  if (page >= pages.size()) return;
  const auto* file = std::get_if<FilePage>(&pages[page]);
  if (!file) return;
  const auto image = decoded_page(viewer, pages[page]);
  DeleteConfirmRequest request;
  request.name = file_name_text(file->path);
  if (const auto size = file_size(file->path)) request.detail = file_size_text(*size);
  if (image) {
    uint32_t w = image->full_width, h = image->full_height;
    // Orientations 5 to 8 exchange width and height, so an image stored as 6000 by 4000 with
    // orientation 6 is listed as 4000 × 6000.
    if (image->pending_orientation >= 5 && image->pending_orientation <= 8) std::swap(w, h);
    request.detail += ", " + std::to_string(w) + " \u00d7 " + std::to_string(h);
    request.preview = image::fit_preview_thumbnail(image, preview_dpi(viewer));
  }
  request.permanent = permanent;
  request.no_recycle_bin = no_recycle_bin;
  open_confirmation(viewer, {file->path, page, permanent, false}, request);
}

// Asks about the whole archive that holds the current page, and returns silently if that page
// isn't from one. Callers must therefore have the archive open at this point.
void confirm_delete_current(ViewerCore& viewer, bool permanent, bool no_recycle_bin) {
  const std::optional<uint64_t> page = trash_current_page(viewer);
  if (!page) return;
  const ArchivePage* entry = archive_entry(viewer, *page);
  if (!entry || !entry->book) return;
  const ArchiveBook& book = *entry->book;
  uint64_t bytes = 0;
  // An archive can span several files, so their sizes are added up; one that can't be read adds
  // zero.
  for (const std::string& f : book.files) bytes += file_size(f).value_or(0);
  DeleteConfirmRequest request;
  request.name = file_name_text(book.path);
  request.detail = file_size_text(bytes) + ", " +
                   app_text_with_args(AppMsg::ConfirmArchivePages,
                                      {{"count", double(viewer.model().book.pages.size())}});
  if (const auto image = decoded_page(viewer, viewer.model().book.pages[*page]))
    request.preview = image::fit_preview_thumbnail(image, preview_dpi(viewer));
  request.permanent = permanent;
  request.no_recycle_bin = no_recycle_bin;
  request.archive = true;
  open_confirmation(viewer, {book.path, *page, permanent, true}, request);
}

// A wparam of 1 is the sole confirming answer; any other value counts as a refusal. A nonzero
// lparam carries the request not to ask again.
void viewer_on_delete_confirmed(ViewerCore& viewer, uint64_t wparam, int64_t lparam) {
  viewer_delete_answer(viewer, wparam == 1, lparam != 0);
}

void viewer_delete_answer(ViewerCore& viewer, bool confirmed, bool dont_ask) {
  ViewerModel& m = viewer.model();
  // The record is taken out before anything else, so a refusal clears it too and a repeated answer
  // finds nothing to act on.
  std::optional<DeleteConfirmationRecord> record = std::exchange(m.overlay.delete_confirmation, std::nullopt);
  if (!record || !confirmed) return;

  if (record->whole_archive) {
    const std::optional<uint64_t> page = trash_current_page(viewer);
    if (!page) return;
    // The file list and page name are copied now because leave_archive_book replaces the page list
    // they are read from. The archive's own path stands in when the book gives no file list.
    std::vector<std::string> files{record->path};
    if (const ArchivePage* entry = archive_entry(viewer, *page); entry && entry->book && !entry->book->files.empty())
      files = entry->book->files;
    std::string page_name = page_file_name(m.book.pages[*page]);
    leave_archive_book(viewer, record->path);
    // The first attempt runs immediately below; the deadline only limits how long failed attempts
    // are repeated.
    m.trash.pending_delete = PendingBookDelete{record->path, std::move(files), std::move(page_name),
                                               viewer.host().now_ns() + kPendingDeleteWindowNs,
                                               record->permanent, {}};
    viewer_run_pending_delete(viewer);
    return;
  }

  const std::string name = file_name_text(record->path);
  if (record->permanent) {
    // The file goes before the page does, so a failed delete leaves the book as it was and shows
    // the error.
    if (auto removed = os::remove_file(record->path); !removed) {
      viewer_show_notice_logged(viewer, {text_of(AppMsg::FilesCouldNotDelete), name + ": " + removed.error().message});
      return;
    }
    // The page may have moved while the window was open: find it by path.
    const auto& pages = m.book.pages;
    // The recorded index is tried first, then the list is scanned for the path. If the page has
    // left the book, index ends at the page count and nothing is removed from it.
    uint64_t index = record->page;
    const auto same = [&](uint64_t i) {
      const auto* f = i < pages.size() ? std::get_if<FilePage>(&pages[i]) : nullptr;
      return f && f->path == record->path;
    };
    if (!same(index))
      for (index = 0; index < pages.size() && !same(index); ++index) {
      }
    if (index < pages.size()) remove_page_from_book(viewer, index);
    viewer_clear_notice(viewer);
    viewer.refresh_after_turn();
    viewer_show_notice(viewer, {text_of(AppMsg::FilesDeleted), name});
    return;
  }

  // Reached only after a confirmed move to the bin. Ticking the box and then refusing, or
  // confirming a permanent or whole-archive delete, does not change the setting.
  if (dont_ask) {
    m.saved.config.settings.confirm_delete = 0;
    save_settings_file(viewer);
  }
  viewer_trash_pages(viewer, {{record->page, record->path}});
}

// Files are moved singly so that one failure doesn't hold back the rest. The book changes only
// after all moves were tried, and just for the pages whose files really went.
void viewer_trash_pages(ViewerCore& viewer, std::vector<PageFilePath> pages) {
  std::vector<TrashedPage> moved;
  std::optional<NoticeRecord> failure;  // the request's last failure notice
  for (const PageFilePath& page : pages) {
    const std::string name = file_name_text(page.path);
    RecycleOutcome outcome = viewer.host().move_to_recycle_bin({page.path});
    if (auto* done = std::get_if<RecycleMoved>(&outcome)) {
      TrashedFile file{page.path, std::nullopt};
      // When the host reports success without a record of the moved file, the original path alone
      // is kept for the undo.
      if (!done->files.empty()) file = std::move(done->files.front());
      moved.push_back({std::move(file), page.page});
    } else if (std::holds_alternative<RecycleRefused>(outcome)) {
      // A lone page that the bin refuses becomes a question about permanent deletion. In a larger
      // request the refusal is only reported, and the loop goes on.
      if (pages.size() == 1) {
        confirm_delete_page(viewer, page.page, true, true);
        return;
      }
      viewer_show_notice(viewer, {text_of(AppMsg::ConfirmNoRecycleBin), name});
      // Copied because viewer_clear_notice below would otherwise lose it. Each later failure
      // overwrites the earlier one.
      failure = viewer.model().overlay.notice;
    } else {
      viewer_show_notice(viewer, {std::get<RecycleFailed>(outcome).text, name});
      failure = viewer.model().overlay.notice;
    }
  }
  // With nothing moved, the book and any earlier undo record stay as they are, and the failure
  // notice remains.
  if (moved.empty()) return;
  // Indexes refer to the list before any removal. Trashing B and D from A B C D E removes 3, then
  // 1, so neither shifts the other; undo inserts in ascending order, at 1 and then 3, and gets the
  // same list back.
  std::sort(moved.begin(), moved.end(), [](const TrashedPage& a, const TrashedPage& b) { return a.index < b.index; });
  viewer.begin_refresh_batch();
  for (auto it = moved.rbegin(); it != moved.rend(); ++it)
    if (it->index < viewer.model().book.pages.size()) remove_page_from_book(viewer, it->index);
  viewer_clear_notice(viewer);
  viewer.refresh_after_turn();
  // A failure of the same request stays on screen beside the undo card.
  if (failure) viewer.set_notice(failure->lines, failure->kind);
  // The names must be collected before the list is moved into the undo record.
  std::vector<std::string> names;
  for (const TrashedPage& p : moved) names.push_back(file_name_text(p.file.path));
  TrashUndo undo;
  undo.pages = std::move(moved);
  undo.text = joined(names);
  viewer_replace_pending_overlay_action(viewer, std::move(undo));
  viewer.end_refresh_batch();
}

// Runs one attempt of the pending archive job. Timer and job are both cleared up front, so a stray
// call does nothing; a failed attempt puts the job back if there is time left.
void viewer_run_pending_delete(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  viewer.host().kill_timer(kPendingDeleteTimer);
  std::optional<PendingBookDelete> job = std::exchange(m.trash.pending_delete, std::nullopt);
  if (!job) return;
  // Repeated on every attempt, before the files are touched, because caches and queued loads for
  // the archive may have filled again since the last one.
  drop_archive_handles(viewer, job->archive_path);
  const std::string name = file_name_text(job->archive_path);

  std::optional<std::string> failure;
  if (job->permanent) {
    failure = delete_remaining(*job, name);
    if (!failure) {
      viewer_show_notice(viewer, {text_of(AppMsg::FilesDeleted), name});
      return;
    }
  } else {
    RecycleOutcome outcome = viewer.host().move_to_recycle_bin(job->files);
    if (auto* done = std::get_if<RecycleMoved>(&outcome)) {
      viewer_clear_notice(viewer);
      TrashUndo undo;
      // The undo needs one entry for each file. If three files were sent and the host returned two
      // records, the third entry has just its path.
      for (size_t i = 0; i < job->files.size(); ++i)
        undo.book_files.push_back(i < done->files.size() ? std::move(done->files[i])
                                                         : TrashedFile{job->files[i], std::nullopt});
      undo.archive_path = job->archive_path;
      undo.page_name = job->page_name;
      undo.text = name;
      viewer_replace_pending_overlay_action(viewer, std::move(undo));
      return;
    }
    if (std::holds_alternative<RecycleRefused>(outcome)) {
      // The book was already left, so it is reopened at its old page first: confirm_delete_current
      // finds the archive through the current page.
      viewer_reopen_path(viewer, job->archive_path, job->page_name);
      confirm_delete_current(viewer, true, true);
      return;
    }
    failure = std::get<RecycleFailed>(outcome).text;
  }

  // The clock is read after the attempt, so an attempt that fails past the deadline is the last.
  // The job goes back whole, with its list of files already deleted.
  if (viewer.host().now_ns() < job->deadline_ns) {
    m.trash.pending_delete = std::move(job);
    viewer.host().set_timer(kPendingDeleteTimer, kPendingDeleteRetryMs);
    return;
  }
  // Out of time: the archive is opened again at the remembered page. The notice also names any
  // files that permanent deletion had already removed, as those are not coming back.
  viewer_reopen_path(viewer, job->archive_path, job->page_name);
  std::vector<std::string> lines{*failure, name};
  if (!job->deleted.empty())
    lines.push_back(text_of(AppMsg::FilesDeleted) + ": " + joined(file_names(job->deleted)));
  viewer_show_notice(viewer, std::move(lines));
}

void viewer_replace_pending_overlay_action(ViewerCore& viewer, TrashUndo undo) {
  ViewerModel& m = viewer.model();
  // Starts as not hovered so that the first hover counts as a change and stops the timer.
  // Assigning the record drops any earlier undo, which can no longer be taken back from here.
  undo.hovered = false;
  m.trash.undo = std::move(undo);
  // Ctrl+Z now means this trash, and the bars make room for its card.
  m.files.bookmark_undo.reset();
  if (m.bars.shown) viewer_hide_bars(viewer);
  viewer.host().set_timer(kUndoBarTimer, kTrashUndoMs);
  rebuild_viewer_overlay_ui(viewer);
  viewer_show_undo_bar(viewer);
  viewer.request_redraw();
}

// Shared by undo and by expiry: stops the timer, hides the card and hands the record to the
// caller, leaving none in the model. A second call returns no value.
std::optional<TrashUndo> viewer_take_undo_record(ViewerCore& viewer) {
  viewer.host().kill_timer(kUndoBarTimer);
  std::optional<TrashUndo> undo = std::exchange(viewer.model().trash.undo, std::nullopt);
  if (undo) viewer_hide_undo_bar(viewer);
  // What lay under the card is hovered again: the bars' reveal and the
  // trees' hover follow the changed layout.
  if (viewer.host().pointer_in_window()) {
    if (const std::optional<std::pair<int32_t, int32_t>> p = viewer.host().cursor_client_point()) {
      viewer_show_bars_on_hover(viewer, p->first, p->second);
      viewer_route_pointer_move(viewer, p->first, p->second);
    }
  }
  viewer.request_redraw();
  return undo;
}

// The card doesn't expire under the pointer. Leaving it starts a fresh kTrashUndoAfterHoverMs
// rather than the time that was left, and repeated calls with the same state return early so they
// don't restart the timer.
void viewer_undo_bar_hover(ViewerCore& viewer, bool hovered) {
  std::optional<TrashUndo>& undo = viewer.model().trash.undo;
  if (!undo || undo->hovered == hovered) return;
  undo->hovered = hovered;
  if (hovered)
    viewer.host().kill_timer(kUndoBarTimer);
  else
    viewer.host().set_timer(kUndoBarTimer, kTrashUndoAfterHoverMs);
}

// Expiry discards the record and ends the offer to undo; the files themselves are not touched.
void viewer_on_undo_bar_timer(ViewerCore& viewer) { (void)viewer_take_undo_record(viewer); }

// False means there was nothing to undo. A restore that fails still returns true, since the record
// was used up and a notice was shown.
bool viewer_undo_trash(ViewerCore& viewer) {
  std::optional<TrashUndo> undo = viewer_take_undo_record(viewer);
  if (!undo) return false;
  ViewerModel& m = viewer.model();
  const auto failed = [&](const RestoreOutcome& outcome) {
    viewer_show_notice_logged(viewer, {text_of(AppMsg::FilesCouldNotRestore), restore_failure_text(outcome)});
  };

  // An archive is reopened only once all its files are back, so the first failure ends the
  // restore.
  if (undo->book_form()) {
    for (const TrashedFile& file : undo->book_files) {
      const RestoreOutcome outcome = viewer.host().restore_trashed(file);
      if (!std::holds_alternative<Restored>(outcome)) {
        failed(outcome);
        return true;
      }
    }
    viewer_reopen_path(viewer, *undo->archive_path, undo->page_name);
    viewer_show_notice(viewer, {text_of(AppMsg::FilesRestored), undo->text});
    return true;
  }

  // Work goes on in a copy, so the model keeps its list if nothing can be restored. Here a failed
  // page is skipped and the others still return.
  std::vector<PageSource> pages = m.book.pages;
  std::optional<uint64_t> first;
  for (const TrashedPage& page : undo->pages) {
    const RestoreOutcome outcome = viewer.host().restore_trashed(page.file);
    if (!std::holds_alternative<Restored>(outcome)) {
      failed(outcome);
      continue;
    }
    // The index is capped at the list's length, as the book may have become shorter: index 7 in a
    // list of four inserts at the end, position 4.
    const uint64_t at = std::min<uint64_t>(page.index, pages.size());
    pages.insert(pages.begin() + std::ptrdiff_t(at), FilePage{page.file.path});
    if (!first) first = at;
  }
  // The records are in ascending order, so first is the earliest page restored, and the viewer
  // turns to it.
  if (!first) return true;
  viewer.begin_refresh_batch();
  // With no pages open the list is installed as a new book. Otherwise it is swapped in place, and
  // the shuffle and shown view are reset before current is set, because insertion moves later
  // pages.
  if (m.book.pages.empty()) {
    viewer_install_book(viewer, std::move(pages), *first, true);
  } else {
    m.book.pages = std::move(pages);
    m.book.shuffle.reset();
    viewer.reset_shown_view();
    m.book.current = *first;
    viewer.viewer_restore_book_view();
    viewer.viewer_after_page_change();
  }
  viewer_show_notice(viewer, {text_of(AppMsg::FilesRestored), undo->text});
  viewer.end_refresh_batch();
  return true;
}

}  // namespace velk::app
