/*
 * Carries out the commands that act on page files, the bookmarks and the context menu.
 * run_file_command sends page indices to helpers that look up the pages, work through the
 * installed FileShell and end in a confirmation or a notice. Copying an image spans two calls:
 * start_copy_image_job starts a worker, and viewer_on_image_copied later takes its result to the
 * clipboard. The menu does too: show_viewer_menu records the page under the pointer, and
 * viewer_on_menu_choice uses and clears it. Both keep their state between calls in the model's
 * FileActions.
 */
#include "app/ui/viewer/files/files.h"

#include <algorithm>
#include <utility>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/command/file_commands.h"
#include "app/core/command/viewer_menu.h"
#include "app/core/loading/page_removal.h"
#include "app/core/process/worker_wakeups.h"
#include "app/core/store/bookmarks.h"
#include "app/core/store/record_rows.h"
#include "app/core/store/settings.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/trash.h"
#include "app/ui/viewer/overlay/overlay_modes.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/services.h"
#include "image/fit.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "kit/win/logic/clipboard_blocks.h"
#include "kit/win/logic/clipboard_codec.h"

namespace velk::app {

namespace {

// The shell in use while none is installed. Its actions report failure, so callers take their
// usual failure path and need no null test; the temp folder alone is a real answer, taken from the
// system.
class NoShell final : public FileShell {
 public:
  bool set_clipboard(std::vector<ClipBlock>) override { return false; }
  bool copy_file_list(const std::vector<std::string>&) override { return false; }
  Result<void, std::string> reveal(std::string_view) override { return Err(std::string("no shell")); }
  Result<void, std::string> start_program(std::string_view, std::string_view) override {
    return Err(std::string("no shell"));
  }
  Result<void, std::string> set_wallpaper(std::string_view) override { return Err(std::string("no shell")); }
  std::string system_temp_folder() override { return os::temp_dir(); }
  bool open_menu(std::vector<kit::MenuEntry>, int32_t, int32_t, float, bool) override { return false; }
};

// Not owned, and null until set_viewer_file_shell is called. Callers go through viewer_file_shell,
// which handles the null.
FileShell* g_shell = nullptr;

std::string text(AppMsg m) { return std::string(app_msg_text(m)); }

// A key that is missing, not a string or empty counts as not set.
std::optional<std::string> string_setting(const ViewerCore& viewer, std::string_view key) {
  std::optional<std::string> v = settings_get_string(viewer.model().saved.config.settings_document.doc, key);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// The separator goes in once the output holds text, so {"a", "b"} with ", " gives "a, b" and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

void clipboard_failed(ViewerCore& viewer) {
  viewer_show_notice_logged(viewer, {text(AppMsg::FilesCouldNotCopyClipboard),
                                     text(AppMsg::FilesAnotherProgramUsingClipboard)});
}

// An index past the end or a page from memory does nothing. A loose file is shown itself; a page
// inside an archive shows the archive that holds it.
void reveal_page(ViewerCore& viewer, uint64_t index) {
  const std::vector<PageSource>& pages = viewer.model().book.pages;
  if (index >= pages.size() || is_memory_page(pages[index])) return;
  const auto* file = std::get_if<FilePage>(&pages[index]);
  const std::string path = file ? file->path : page_container_path(pages[index]);
  if (auto shown = viewer_file_shell().reveal(path); !shown)
    viewer_show_notice_logged(viewer, {text(AppMsg::FilesCouldNotOpenExplorer), viewer_file_shell().shown_path(path)});
}

// The clipboard gets one path per line, the confirmation the same paths on one line. Both use the
// shell's shown form of the path, not the one the viewer opened.
void copy_page_paths(ViewerCore& viewer, std::span<const uint64_t> indices) {
  FileShell& shell = viewer_file_shell();
  std::vector<std::string> texts;
  for (const PageSource& page : collect_pages_at(viewer, indices)) {
    // The file or archive path as the user knows it; an entry's part is the
    // archive's own.
    std::string t = page_copy_path(page);
    if (const auto* file = std::get_if<FilePage>(&page)) {
      t = shell.shown_path(file->path);
    } else if (const auto* arc = std::get_if<ArchivePage>(&page)) {
      // Swaps only the archive's own path at the front: with a path of 12 bytes, the text from
      // byte 12 on is kept as it is. Text that does not start with that path stays unchanged.
      if (t.starts_with(arc->book->path)) t = shell.shown_path(arc->book->path) + t.substr(arc->book->path.size());
    }
    texts.push_back(std::move(t));
  }
  if (texts.empty()) return;
  if (!shell.set_clipboard({ClipBlock{ClipFormat::UnicodeText, kit::clipboard_text_bytes(joined(texts, "\r\n"))}})) {
    clipboard_failed(viewer);
    return;
  }
  viewer_show_confirmation(viewer, {text(AppMsg::FilesFilePathCopied), joined(texts, ", ")});
}

// All or nothing: the first page that is not a loose file ends the command before the clipboard is
// touched, so a mixed selection never copies only some of its files.
void copy_pages_to_clipboard(ViewerCore& viewer, std::span<const uint64_t> indices) {
  const std::vector<PageSource> pages = collect_pages_at(viewer, indices);
  std::vector<std::string> paths, names;
  for (const PageSource& page : pages) {
    const auto* file = std::get_if<FilePage>(&page);
    if (!file) {
      viewer_show_notice_logged(viewer, {text(AppMsg::FilesPagesInsideArchiveCannot),
                                         text(AppMsg::FilesUseCopyImageCopy)});
      return;
    }
    paths.push_back(file->path);
    names.push_back(page_base_name(page));
  }
  if (paths.empty()) return;
  if (!viewer_file_shell().copy_file_list(paths)) {
    clipboard_failed(viewer);
    return;
  }
  viewer_show_confirmation(viewer, {text(AppMsg::FilesFileCopied), joined(names, ", ")});
}

void export_pages_to_folder(ViewerCore& viewer, const std::string& folder, std::span<const uint64_t> indices) {
  const std::vector<PageSource> pages = collect_pages_at(viewer, indices);
  if (pages.empty()) return;
  // On success this holds the names of the exported files, which the confirmation lists; on
  // failure it holds the text for the notice.
  auto names = export_pages(pages, folder);
  if (!names) {
    viewer_show_notice_logged(viewer, {text(AppMsg::FilesCouldNotCopyFavorites), names.error()});
    return;
  }
  const std::string last(path_last_component(folder));
  viewer_show_confirmation(viewer,
                           {app_text_with_args(AppMsg::FilesCopied, {{"folder", last}}), joined(*names, ", ")});
}

// Starts the editor once per page. A page that fails shows its notice and the loop goes on with
// the next.
void open_in_editor(ViewerCore& viewer, const std::string& editor, std::span<const uint64_t> indices) {
  FileShell& shell = viewer_file_shell();
  for (const PageSource& page : collect_pages_at(viewer, indices)) {
    // A loose file is opened in place, so saving in the editor changes the book's own file. Other
    // pages are first written out as a copy, to temp_dir or else a folder under the system's temp
    // folder, and edits stay in that copy.
    Result<std::string, std::string> path = [&]() -> Result<std::string, std::string> {
      if (const auto* file = std::get_if<FilePage>(&page)) return file->path;
      const std::string folder =
          string_setting(viewer, "temp_dir").value_or(join_path(shell.system_temp_folder(), "VelkView"));
      const std::string name = is_memory_page(page) ? export_file_name(page) : page_base_name(page);
      return write_page_copy(page, folder, name);
    }();
    if (path) {
      // A failed start replaces the path with its error, so writing the copy and starting the
      // editor share the one notice below.
      if (auto started = shell.start_program(editor, *path); !started) path = Err(std::move(started.error()));
    }
    if (!path) viewer_show_notice_logged(viewer, {text(AppMsg::FilesCouldNotOpenEditor), path.error()});
  }
}

// Works in two steps: the page is prepared under the config folder's Wallpaper folder, then the
// resulting path goes to the shell. An error from either step ends up in `used` and stops before
// the confirmation.
void set_page_as_wallpaper(ViewerCore& viewer, uint64_t index) {
  const std::vector<PageSource>& pages = viewer.model().book.pages;
  if (index >= pages.size()) return;
  const PageSource page = pages[index];
  Result<std::string, std::string> used =
      prepare_wallpaper(page, join_path(viewer.model().saved.config.config_dir, "Wallpaper"));
  if (used) {
    if (auto set = viewer_file_shell().set_wallpaper(*used); !set) used = Err(std::move(set.error()));
  }
  if (!used) {
    viewer_show_notice_logged(viewer, {text(AppMsg::FilesCouldNotSetWallpaper), used.error()});
    return;
  }
  viewer_show_confirmation(viewer, {text(AppMsg::FilesWallpaperSet), page_base_name(page)});
}

// Drops the replaced jobs whose worker has set its done flag as its last act. Those still running
// stay in the list, so the UI thread does not wait for them; each new copy and each copy message
// tries again.
void join_replaced_jobs(FileActions& files) {
  std::erase_if(files.replaced_copy_jobs, [](const CopyImageJob& job) { return job.done->load(); });
}

// A picture with transparency is laid on white first, since many programs that read a DIB ignore
// its alpha. The PNG block made beside it gets the picture unflattened.
std::vector<uint8_t> dib_of(const image::DecodedImage& picture) {
  if (picture.opaque) return kit::clipboard_dib_from_image({picture.stored_width, picture.stored_height, picture.pixels});
  const image::DecodedImage flat = image::flatten_onto_color(picture, 0xFFFFFF);
  return kit::clipboard_dib_from_image({flat.stored_width, flat.stored_height, flat.pixels});
}

// The page the menu's items describe.
std::optional<uint64_t> menu_page(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  // The page under the pointer comes first. Without one it is the strip's current page or the
  // first page of the shown spread: a spread of pages 2 and 3 gives 2. Nothing is returned only
  // when there is neither a target nor a page.
  if (m.files.menu_target) return m.files.menu_target;
  if (m.book.pages.empty()) return std::nullopt;
  if (m.book.view.layout == kLayoutWebtoon) return m.book.current;
  const ViewerSpreads s = viewer.viewer_spreads();
  if (s.current < s.spreads.size()) return s.spreads[s.current].first;
  return m.book.current;
}

// Reads the bookmarks file anew on each call. Key and page name must both match, as pages in
// different books can share a name.
bool page_bookmarked(const ViewerCore& viewer, const PageSource& page) {
  const std::string key = book_key(page);
  const std::string name = page_file_name(page);
  for (const Bookmark& b : read_bookmarks(viewer_bookmarks_path(viewer)))
    if (b.key == key && b.page == name) return true;
  return false;
}

// Collects what the menu needs to decide on its items. menu_target has to be set before the call,
// because the page fields come from menu_page.
ViewerMenuState menu_state(ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  ViewerMenuState s;
  s.has_pages = !m.book.pages.empty();
  s.layout = m.book.view.layout;
  s.double_direction = m.flow.double_direction;
  s.cover = m.book.view.cover;
  s.zoom_locked = m.saved.zoom_lock.kind != ZoomLock::Kind::None;
  s.position_locked = m.saved.lock_position;
  s.fit = m.book.fit.fit;
  s.zoom = m.book.fit.zoom;
  s.editor_set = string_setting(viewer, "editor").has_value();
  s.random = m.settings().random != 0;
  s.book_end = m.settings().book_end;
  // An empty book leaves the spread, neighbour and page fields at their defaults, and no lookup or
  // file read is made for it.
  if (!s.has_pages) return s;
  // In the strip each page counts as a spread of its own: 40 pages at page index 5 give count 40
  // and index 5.
  if (s.layout == kLayoutWebtoon) {
    s.spread_count = m.book.pages.size();
    s.spread_index = m.book.current;
  } else {
    const ViewerSpreads spreads = viewer.viewer_spreads();
    s.spread_count = spreads.spreads.size();
    s.spread_index = spreads.current;
  }
  // Any state but None sets the flag, so it says that a neighbour is not ruled out, not that one
  // was found.
  s.next_book_may_exist = lookup_neighbour(viewer, 1).state != NeighbourLookup::State::None;
  s.prev_book_may_exist = lookup_neighbour(viewer, -1).state != NeighbourLookup::State::None;
  if (const std::optional<uint64_t> page = menu_page(viewer); page && *page < m.book.pages.size()) {
    s.memory_page = is_memory_page(m.book.pages[*page]);
    // The file read is skipped for a page from memory.
    s.page_bookmarked = !s.memory_page && page_bookmarked(viewer, m.book.pages[*page]);
  }
  return s;
}

}  // namespace

// Never yields null, but the shell can change between calls, so the reference should not be kept
// across a set_viewer_file_shell.
FileShell& viewer_file_shell() {
  static NoShell none;
  return g_shell ? *g_shell : none;
}
// Takes no ownership: the shell must outlive its use here. Passing null brings back the one that
// reports failure.
void set_viewer_file_shell(FileShell* shell) { g_shell = shell; }

// Takes the indices by value because Trash moves them on. Reveal, Delete, CopyImage and
// SetWallpaper act on the first index alone; an empty list does nothing.
void run_file_command(ViewerCore& viewer, CommandId command, std::vector<uint64_t> pages, bool chosen_in_chooser) {
  if (pages.empty()) return;
  const std::vector<PageSource>& book = viewer.model().book.pages;
  // Checked over the whole selection before anything runs, so one page from memory stops the
  // command for the other pages too. Indices past the end are skipped here and left to the
  // helpers.
  if (command_needs_page_file(command)) {
    for (uint64_t i : pages)
      if (i < book.size() && is_memory_page(book[i])) {
        viewer_show_notice(viewer, {text(AppMsg::FilesImageNotFile)});
        return;
      }
  }
  const uint64_t first = pages.front();
  switch (command) {
    case CommandId::RevealFile: reveal_page(viewer, first); break;
    case CommandId::CopyPath: copy_page_paths(viewer, pages); break;
    case CommandId::CopyFile: copy_pages_to_clipboard(viewer, pages); break;
    case CommandId::Trash: trash_pages_command(viewer, std::move(pages), chosen_in_chooser); break;
    case CommandId::Delete: delete_page_command(viewer, first); break;
    case CommandId::Bookmark: toggle_page_bookmarks(viewer, pages); break;
    case CommandId::CopyImage:
      // The span points at the local `first`; that is enough, because the job copies the page out
      // before it returns. Without a view the request asks for the first page alone.
      if (first < book.size()) start_copy_image_job(viewer, std::span<const uint64_t>(&first, 1), std::nullopt);
      break;
    case CommandId::CopyToFavorites:
    case CommandId::CopyToFavorites2: {
      const bool second = command == CommandId::CopyToFavorites2;
      // The second folder does not fall back on the first: each has its own setting and its own
      // notice when unset.
      if (auto folder = string_setting(viewer, second ? "favorites2_dir" : "favorites_dir"))
        export_pages_to_folder(viewer, *folder, pages);
      else if (second)
        viewer_show_notice(viewer, {text(AppMsg::FilesNoSecondFavoritesFolder), text(AppMsg::FilesChooseOneSettingsFiles2)});
      else
        viewer_show_notice(viewer, {text(AppMsg::FilesNoFavoritesFolder), text(AppMsg::FilesChooseOneSettingsFiles)});
      break;
    }
    case CommandId::OpenInEditor:
      if (auto editor = string_setting(viewer, "editor"))
        open_in_editor(viewer, *editor, pages);
      else
        viewer_show_notice(viewer, {text(AppMsg::FilesNoEditor), text(AppMsg::FilesChooseOneSettingsFiles3)});
      break;
    case CommandId::SetWallpaper: set_page_as_wallpaper(viewer, first); break;
    default: break;
  }
}

// An unset or empty bookmarks_dir is passed on as an empty string, beside the config folder.
std::string viewer_bookmarks_path(const ViewerCore& viewer) {
  return bookmarks_file_path(string_setting(viewer, "bookmarks_dir").value_or(""),
                             viewer.model().saved.config.config_dir);
}

// Toggles the pages as one step. The file is written first: when that fails or nothing changed,
// the function returns before the confirmation and the earlier undo stays as it was.
void toggle_page_bookmarks(ViewerCore& viewer, std::span<const uint64_t> indices) {
  ViewerModel& m = viewer.model();
  std::vector<BookmarkTarget> targets;
  for (uint64_t i : indices)
    if (i < m.book.pages.size()) targets.push_back(BookmarkTarget{m.book.pages[i], i});
  if (targets.empty()) return;
  auto changes = toggle_bookmarks(viewer_bookmarks_path(viewer), targets, viewer.host().unix_time_ms());
  if (!changes) {
    viewer_show_notice_logged(viewer, {text(AppMsg::BookmarkCouldNotSaveBookmark)});
    return;
  }
  if (changes->empty()) return;
  std::vector<std::string> lines;
  for (const BookmarkChange& c : *changes) {
    const AppMsg msg = c.message == kBookmarkRemoved ? AppMsg::BookmarkRemoved : AppMsg::BookmarkAdded;
    lines.push_back(app_text_with_args(msg, {{"page", double(c.number)}}));
  }
  viewer_show_confirmation(viewer, std::move(lines));
  // Keeps the pages themselves, not their indices, so an undo still finds them after pages have
  // moved. The first page's key ties the undo to this book, and storing it replaces the one
  // before: there is one step of undo.
  BookmarkUndo undo{book_key(m.book.pages.front()), {}};
  for (const BookmarkTarget& t : targets) undo.pages.push_back(t.page);
  m.files.bookmark_undo = std::move(undo);
}

// Undoes by toggling the same pages once more. True means the undo belonged to the open book, even
// if none of its pages are left.
bool viewer_undo_bookmark(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Taken out before the checks, so an undo that turns out to belong to another book is spent as
  // well.
  std::optional<BookmarkUndo> undo = std::exchange(m.files.bookmark_undo, std::nullopt);
  if (!undo) return false;
  if (m.book.pages.empty() || book_key(m.book.pages.front()) != undo->book_key) return false;
  // The pages where they are now; those gone since are skipped.
  std::vector<uint64_t> indices;
  // A page that was at index 5 is found at 4 once an earlier one has been removed.
  for (const PageSource& page : undo->pages)
    for (uint64_t i = 0; i < m.book.pages.size(); ++i)
      if (page_source_eq(m.book.pages[i], page)) {
        indices.push_back(i);
        break;
      }
  toggle_page_bookmarks(viewer, indices);
  // The toggle above has just recorded an undo of its own; left in place, a second undo would
  // bring the change back.
  m.files.bookmark_undo.reset();
  return true;
}

// The file goes first and the setting after it. viewer_bookmarks_path reads that setting, so in
// the other order the source would already name the new folder. A failed move leaves the setting
// alone.
bool viewer_move_bookmarks_folder(ViewerCore& viewer, std::string_view folder) {
  if (auto moved = move_bookmarks_file(viewer_bookmarks_path(viewer), folder); !moved) {
    viewer_show_notice_logged(viewer, {text(AppMsg::BookmarkCouldNotCopyBookmarks), moved.error().message});
    return false;
  }
  viewer_set_path_setting(viewer, "bookmarks_dir", folder);
  return true;
}

bool viewer_reset_bookmarks_folder(ViewerCore& viewer) {
  if (auto moved = move_bookmarks_file(viewer_bookmarks_path(viewer), viewer.model().saved.config.config_dir); !moved) {
    viewer_show_notice_logged(viewer, {text(AppMsg::BookmarkCouldNotCopyBookmarks), moved.error().message});
    return false;
  }
  // An empty value counts as not set in string_setting, so later paths are built from the config
  // folder again.
  viewer_set_path_setting(viewer, "bookmarks_dir", "");
  return true;
}

// Starts a worker that makes one picture of the pages and posts when it has a result. `view` holds
// the orientation and whether to join right to left; without it only the first page is copied.
// Indices that give no page start nothing, and the running job goes on.
void start_copy_image_job(ViewerCore& viewer, std::span<const uint64_t> indices,
                          std::optional<std::pair<image::Orientation, bool>> view) {
  ViewerModel& m = viewer.model();
  CopyImageRequest request;
  std::vector<std::string> names;
  for (const PageSource& page : collect_pages_at(viewer, indices)) {
    std::shared_ptr<const image::DecodedImage> cached;
    // An image already decoded is shared with the worker, and the shared pointer keeps it alive if
    // the cache drops it meanwhile. An entry holding anything else is passed on as no image.
    if (auto it = m.book.cache.decoded_pages.find(page); it != m.book.cache.decoded_pages.end())
      if (const auto* img = std::get_if<std::shared_ptr<const image::DecodedImage>>(&it->second)) cached = *img;
    names.push_back(page_base_name(page));
    request.pages.push_back(copy_image_page(page, std::move(cached)));
  }
  if (request.pages.empty()) return;
  if (view) {
    request.view_orientation = view->first;
    request.mode = view->second ? kCopyJoinRightToLeft : kCopyJoinLeftToRight;
  } else {
    request.mode = kCopyFirstPage;
  }
  FileActions& files = m.files;
  join_replaced_jobs(files);
  // The channel and the flag are shared by the job and its worker, so a job that has been replaced
  // can still finish without touching the new one's state.
  auto channel = std::make_shared<Channel<CopyImageResult>>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  UiNotifier<CopyImageResult> notifier{channel, m.workers.window, kMsgCopyImageResult, m.workers.post};
  std::optional<WorkerThread> thread =
      start_worker_thread("copy image", [request = std::move(request), notifier, done] {
        copy_image_thread_main(request, notifier);
        // Set after the thread's main has returned, so a result, if there is one, was sent before.
        // viewer_on_image_copied relies on this order.
        done->store(true);
      });
  if (!thread) velk::fatal("the copy-image worker could not be started");
  if (files.copy_job) {
    // Its result is dropped unread; it is joined once it has ended.
    files.copy_job->results->close_receiver();
    files.replaced_copy_jobs.push_back(std::move(*files.copy_job));
  }
  files.copy_job = CopyImageJob{joined(names, ", "), std::move(channel), std::move(done), std::move(*thread)};
}

void copy_view_to_clipboard(ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return;
  std::vector<uint64_t> pages;
  if (m.book.view.layout == kLayoutWebtoon) {
    pages.push_back(m.book.current);
  } else {
    const ViewerSpreads s = viewer.viewer_spreads();
    if (s.current >= s.spreads.size()) return;
    // `end` is one past the last page: a spread {2, 4} copies pages 2 and 3.
    for (uint64_t p = s.spreads[s.current].first; p < s.spreads[s.current].end; ++p) pages.push_back(p);
  }
  // Layout 1 sets the flag that start_copy_image_job turns into a right-to-left join; other
  // layouts join left to right.
  start_copy_image_job(viewer, pages, std::pair<image::Orientation, bool>{m.book.orientation, m.book.view.layout == 1});
}

// Runs on each copy message, whichever worker posted it, so it first clears finished replaced jobs
// and then checks whether the current job really has a result.
void viewer_on_image_copied(ViewerCore& viewer) {
  FileActions& files = viewer.model().files;
  join_replaced_jobs(files);
  if (!files.copy_job) return;
  // A replaced worker's post finds this job's result not sent yet: it stays.
  std::optional<CopyImageResult> result = files.copy_job->results->try_receive();
  if (!result) {
    if (!files.copy_job->done->load()) return;
    // The worker may have sent its result and set the flag between the first try and the load, so
    // the channel is read once more. If it is still empty, the worker ended without a result and
    // the job goes without a notice.
    result = files.copy_job->results->try_receive();
  }
  // Moved out so that the slot is free on each path below, while the label lives on for the
  // confirmation.
  CopyImageJob job = std::move(*files.copy_job);
  files.copy_job.reset();
  if (!result) return;
  if (!*result) {
    viewer_show_notice_logged(viewer, {text(AppMsg::FilesCouldNotCopyImage), result->error()});
    return;
  }
  const image::DecodedImage& picture = *result->value();
  // Programs choose between the two forms. A PNG that cannot be made is left out and the DIB goes
  // alone.
  std::vector<ClipBlock> blocks{ClipBlock{ClipFormat::Dib, dib_of(picture)}};
  if (std::optional<std::vector<uint8_t>> png = picture_png(picture))
    blocks.push_back(ClipBlock{ClipFormat::Png, std::move(*png)});
  if (!viewer_file_shell().set_clipboard(std::move(blocks))) {
    clipboard_failed(viewer);
    return;
  }
  // Two pages joined to 600 by 400 read "p1.png, p2.png, 600 × 400".
  viewer_show_confirmation(viewer, {text(AppMsg::FilesImageCopied),
                                    job.label + ", " + std::to_string(picture.stored_width) + " × " +
                                        std::to_string(picture.stored_height)});
}

// Opens the menu at the pointer, or in the middle of the view when the pointer is outside the
// window. The choice arrives later in viewer_on_menu_choice. Does nothing while a menu, a delete
// confirmation or a page choice is open.
void show_viewer_menu(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (m.files.menu_open || m.overlay.delete_confirmation || m.overlay.page_choice) return;
  if (m.overlay.mode == kOverlayModeHelp) {
    m.overlay.mode = kNoOverlayMode;
    update_viewer_overlay(viewer);
  }
  ViewerHost& host = viewer.host();
  const int32_t w = int32_t(host.client_width()), h = int32_t(host.client_height());
  // With no cursor position the point becomes (-1, -1), which fails the range test below and so
  // takes the keyboard placement.
  std::pair<int32_t, int32_t> at = host.cursor_client_point().value_or(std::pair<int32_t, int32_t>{-1, -1});
  bool keyboard = false;
  // Cleared first, so a menu placed without the pointer cannot act on the page of an earlier one.
  m.files.menu_target.reset();
  if (at.first >= 0 && at.first < w && at.second >= 0 && at.second < h) {
    m.files.menu_target = viewer_page_at_point(viewer, at.first, at.second);
  } else {
    const PageSize area = viewer.viewer_view_size();
    // The middle of the view, moved down past the title band: an 800 x 600 area under a band of 32
    // gives (400, 332).
    at = {int32_t(area.width / 2), int32_t(area.height / 2) + viewer.title_band()};
    keyboard = true;
  }
  std::vector<kit::MenuEntry> items =
      viewer_menu_items(menu_state(viewer), [](MessageIndex i) { return std::string(app_msg_text(i)); });
  // The interface scale is folded into the DPI: 144 at a scale of 125 gives 180. A host DPI under
  // 96 counts as 96.
  const float dpi = float(std::max<uint32_t>(host.dpi(), 96)) * float(m.settings().ui_scale) / 100.0f;
  if (!viewer_file_shell().open_menu(std::move(items), at.first, at.second, dpi, keyboard)) {
    log_event(LogLevel::Error, LogCategory::App, "The context menu could not be drawn");
    // menu_open is still false here, so a later request can try again.
    m.files.menu_target.reset();
    return;
  }
  m.files.menu_open = true;
}

namespace {

// The command acts on the archive of the page the viewer acts on (in the
// strip the page at the position, else the spread's first page).
bool acts_archive_wide(const ViewerCore& viewer, CommandId command) {
  if (!acts_on_whole_archive(command)) return false;
  const ViewerModel& m = viewer.model();
  uint64_t page = m.book.current;
  if (!viewer.strip_layout()) {
    const ViewerSpreads s = viewer.viewer_spreads();
    // A position past the last spread is held to the last one: 7 of 5 spreads uses index 4. With
    // no spreads the page is 0, and the bounds test below turns that down for an empty book.
    page = s.spreads.empty() ? 0 : s.spreads[std::min(s.current, s.spreads.size() - 1)].first;
  }
  return page < m.book.pages.size() && std::holds_alternative<ArchivePage>(m.book.pages[page]);
}

}  // namespace

// Handles the menu's messages: wparam 2 is an item hovered, 1 an item chosen, 0 the menu closed
// without a choice, and other values are ignored. lparam is an index into COMMANDS.
void viewer_on_menu_choice(ViewerCore& viewer, uint64_t wparam, int64_t lparam) {
  FileActions& files = viewer.model().files;
  bool& highlighted = viewer.model().overlay.menu_hover_mark;
  // A negative or too large index reads no table entry; the default command put in its place is
  // not used, as each use below asks for `known` first.
  const bool known = lparam >= 0 && uint64_t(lparam) < COMMANDS.size();
  const CommandId command = known ? COMMANDS[size_t(lparam)].command : CommandId{};
  // The page under the menu is framed only while a command on that page's
  // file is hovered.
  const bool on_page =
      known && files.menu_target && is_page_file_command(command) && !acts_archive_wide(viewer, command);
  if (wparam == 2) {
    // Moving between items with the same answer changes nothing, so the highlights are not
    // updated.
    if (on_page == highlighted) return;
    highlighted = on_page;
    update_target_highlights(viewer);
    return;
  }
  if (wparam != 0 && wparam != 1) return;
  // The menu's state is cleared before the command runs, so a command that opens another menu or
  // changes the book meets no leftover target or highlight.
  const std::optional<uint64_t> target = std::exchange(files.menu_target, std::nullopt);
  files.menu_open = false;
  if (std::exchange(highlighted, false)) update_target_highlights(viewer);
  if (wparam == 0 || !known) return;
  // True only when there was a target, so reading it is valid. A command that takes in the whole
  // archive goes the general way even when the menu was opened over a page.
  if (on_page)
    run_file_command(viewer, command, {*target}, false);
  else
    viewer_execute_command(viewer, command);
}

}  // namespace velk::app
