/*
 * Carries the command palette through one round trip. Opening takes a snapshot of the viewer into
 * a context, queues the creation of the window and marks the overlay as being in palette mode. The
 * provider later posts a choice as a window message; viewer_on_palette_choice leaves that mode,
 * decodes the message and runs the command, page jump, book, zoom or bookmark. The palette_open
 * flag joins both halves: it is set when the task is queued and cleared by the answer, so a
 * dismissal has to be answered too.
 */
#include "app/ui/viewer/overlay/palette.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/book/book_open.h"
#include "app/core/process/handoff.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/bookmarks.h"
#include "app/core/store/record_rows.h"
#include "app/core/store/settings.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/pages/open.h"

namespace velk::app {

namespace {

// Rounds to a whole percent: a factor of 0.756 gives "76%" and 1.5 gives "150%".
std::string percent_text(float factor) { return std::to_string(std::lround(double(factor) * 100)) + "%"; }

// Clears the open flag in any case, but resets the overlay mode only if it is still the palette's,
// so a mode set in the meantime is kept.
void leave_palette_mode(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  m.overlay.palette_open = false;
  if (m.overlay.mode == kOverlayModePalette) {
    m.overlay.mode = kNoOverlayMode;
    update_viewer_overlay(viewer);
  }
}

// Moves the command to the front of the recent list without duplicates: with A, B, C stored,
// running C gives C, A, B. The list is cut to kRecentCommandLimit from the old end.
void remember_command(ViewerCore& viewer, CommandId id) {
  SavedSettings& saved = viewer.model().saved;
  std::vector<CommandId>& recent = saved.recent_commands;
  recent.erase(std::remove(recent.begin(), recent.end(), id), recent.end());
  recent.insert(recent.begin(), id);
  if (recent.size() > kRecentCommandLimit) recent.resize(kRecentCommandLimit);
  // The state document holds command names rather than enum values, and the file is saved only
  // when setting the list reports success.
  std::vector<std::string> names;
  for (const CommandId c : recent) names.emplace_back(command_name(c));
  ConfigDocument& state = saved.config.state_document;
  if (jsonc_set_string_list(state.doc, "recent_commands", names))
    save_state_file(state, saved.save_channel.get(), saved.config.config_dir);
}

// Goes to a bookmark, preferring the book already open. If the current page's book key matches,
// the page is looked up by file name and the first match wins; a page that is missing gives a
// notice and the book is not reopened. Otherwise the book is opened from the bookmark's path.
void open_bookmark(ViewerCore& viewer, const Bookmark& mark) {
  const ViewerModel& m = viewer.model();
  const std::vector<PageSource>& pages = m.book.pages;
  // The empty check must come first: size() - 1 would wrap round on an empty book. The clamp keeps
  // the index on an existing page.
  if (!pages.empty() && book_key(pages[std::min<uint64_t>(viewer.current_page(), pages.size() - 1)]) == mark.key) {
    for (uint64_t i = 0; i < pages.size(); ++i) {
      if (page_file_name(pages[i]) == mark.page) {
        viewer.go_to_page(i);
        return;
      }
    }
    viewer_show_notice(viewer, {std::string(app_msg_text(AppMsg::BookmarkBookmarkedPageNotBook)), mark.page});
    return;
  }
  Result<OpenedBook, BookOpenError> opened = open_book_path(mark.path);
  if (opened) {
    viewer_open_book_page(viewer, std::move(*opened), mark.page);
  } else if (opened.error().password_problem) {
    // A password problem is not reported as a failure. The path and page are queued with the
    // prompt, so that the bookmark's target is kept for the reopening.
    queue_password_prompt(viewer, PathReopen{mark.path, mark.page}, false);
  } else {
    viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::BookmarkCannotOpen)), opened.error().message});
  }
}

}  // namespace

// For example, at 96 dpi a page area 1000 high gives min(161, 398) = 161, while one 600 high gives
// negative candidates and so falls back to the 24 minimum.
int32_t palette_top_offset(uint32_t page_height, uint32_t dpi) {
  const double e = double(dpi) / 96.0, h = double(page_height);
  return int32_t(std::lround(std::max(24 * e, std::min(0.45 * h - 289 * e, h - 24 * e - 578 * e))));
}

uint32_t palette_dpi(uint32_t window_dpi, uint32_t ui_scale) {
  // Multiplies in 64 bits so that large inputs cannot overflow, then truncates: 144 dpi at a scale
  // of 125 gives 180. A window dpi of 0 counts as 96.
  return uint32_t(uint64_t(std::max<uint32_t>(window_dpi, 96)) * ui_scale / 100);
}

std::string palette_zoom_text(const ViewerCore& viewer) {
  const std::optional<float> zoom = viewer_effective_zoom(viewer);
  const ViewFit fit = viewer.view_fit();
  // Picks the text with a percentage when the effective zoom is known, and the plain fit name when
  // it is not.
  const auto fitted = [&](AppMsg with, AppMsg without) {
    return zoom ? app_text_with_args(with, {{"percent", percent_text(*zoom)}}) : std::string(app_msg_text(without));
  };
  switch (fit.fit) {
    case FitMode::Window: return fitted(AppMsg::NoticeFitWindow2, AppMsg::NoticeFitWindow);
    case FitMode::Width: return fitted(AppMsg::NoticeFitWidth2, AppMsg::NoticeFitWidth);
    case FitMode::Height: return fitted(AppMsg::NoticeFitHeight2, AppMsg::NoticeFitHeight);
    case FitMode::Zoom: break;
  }
  // Reached for FitMode::Zoom; the stored zoom factor stands in when there is no effective one.
  return percent_text(zoom.value_or(fit.zoom));
}

kit::PaletteSpec palette_spec(const PaletteContext& context) {
  kit::PaletteSpec spec;
  spec.placeholder = std::string(app_msg_text(AppMsg::PaletteSearchCommandsOrPage));
  spec.initial_query = context.preset_query;
  spec.empty_text = std::string(app_msg_text(AppMsg::PaletteNoResults));
  spec.hints = {{{"↑", "↓"}, std::string(app_msg_text(AppMsg::PaletteKeysSelect))},
                {{"Enter"}, std::string(app_msg_text(AppMsg::PaletteKeysRun))},
                {{"Shift"}, std::string(app_msg_text(AppMsg::PaletteKeysOpen))}};
  spec.footer = app_text_with_args(AppMsg::PaletteCommandsWork,
                                   {{"ready", double(palette_ready_count(context.page_count))},
                                    {"listed", double(kPaletteListed)}});
  return spec;
}

// wparam is the index of the alternative in PaletteChoice, and viewer_on_palette_choice switches
// on the same numbers. Small values travel in lparam itself; books and bookmarks travel as an id
// into the posted payload table. Taking a payload removes it, so an id works once and a second use
// gives nullopt.
std::optional<PaletteChoice> palette_choice_from_params(uint64_t wparam, int64_t lparam) {
  switch (wparam) {
    case 0: return PaletteChoice{};
    case 1: return PaletteChoice{PaletteCommandRow{size_t(uint64_t(lparam))}};
    case 2: return PaletteChoice{PaletteGoToPage{uint64_t(lparam)}};
    case 3:
      if (auto book = posted_payloads().take<PaletteOpenBook>(uint64_t(lparam))) return PaletteChoice{std::move(*book)};
      return std::nullopt;
    case 4: return PaletteChoice{PaletteZoom{uint32_t(uint64_t(lparam))}};
    case 5:
      if (auto mark = posted_payloads().take<Bookmark>(uint64_t(lparam))) return PaletteChoice{std::move(*mark)};
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Gathers what the palette needs while the viewer's state is at hand, then defers creating the
// window. A second call while the palette is open or queued does nothing.
void open_command_palette(ViewerCore& viewer, std::string_view preset) {
  ViewerModel& m = viewer.model();
  if (m.overlay.palette_open) return;
  if (m.overlay.mode == kOverlayModeHelp) {
    m.overlay.mode = kNoOverlayMode;
    update_viewer_overlay(viewer);
  }
  // A client area the system cannot give counts as empty: no palette.
  const std::optional<std::pair<uint32_t, uint32_t>> area = viewer.host().client_area();
  if (!area || area->first == 0 || area->second == 0) return;
  const int32_t band = viewer.title_band();
  const auto [left, band_y] = viewer.host().client_to_screen(0, band);
  const uint32_t dpi = palette_dpi(viewer.host().dpi(), m.settings().ui_scale);
  const uint32_t height = viewer.viewer_view_size().height;

  PaletteContext c;
  c.recent_commands = m.saved.recent_commands;
  c.books_folder = m.flow.book_folder.value_or(std::string());
  const uint64_t pages = m.book.pages.size();
  // The index is clamped to the last page, and the container stays unset for an empty book.
  if (pages > 0) c.current_container = page_container_path(m.book.pages[std::min(viewer.current_page(), pages - 1)]);
  c.zoom_text = palette_zoom_text(viewer);
  c.bookmarks = read_bookmarks(bookmarks_file_path("", m.saved.config.config_dir));
  c.preset_query = std::string(preset);
  const ViewerSpreads spreads = viewer.viewer_spreads();
  // This is the first page of the current spread, which can differ from viewer.current_page() when
  // a spread holds two pages.
  c.current_page =
      spreads.spreads.empty() ? 0 : spreads.spreads[std::min(spreads.current, spreads.spreads.size() - 1)].first;
  c.page_count = pages;
  c.owner = m.workers.window;
  c.centre_x = left + int32_t(area->first / 2);
  c.top_y = band_y + palette_top_offset(height, dpi);
  c.dpi = dpi;
  c.answer_message = kMsgPaletteChoice;

  // The task owns the context by move, hence the mutable lambda, but holds the viewer by
  // reference, so the viewer must outlive the queued task.
  viewer_task_queue().push_front([&viewer, c = std::move(c)]() mutable { open_palette_window(viewer, std::move(c)); });
  // Set before the window exists, which blocks a second opening while the task waits. If creation
  // fails, the dismissed answer clears it again.
  m.overlay.palette_open = true;
  m.overlay.mode = kOverlayModePalette;
  update_viewer_overlay(viewer);
}

// Everything read from the context (callback target, spec, dpi and position) must be taken before
// the context is moved into the provider.
void open_palette_window(ViewerCore& viewer, PaletteContext context) {
  const PostCallback to{context.owner, context.answer_message, viewer.host().post_params_fn()};
  PaletteWindowRequest request;
  request.title = std::string(app_msg_text(AppMsg::PaletteCommandPalette));
  request.spec = palette_spec(context);
  request.dpi = context.dpi;
  // Converts the width to pixels: 640 at 144 dpi gives 960, so x lies 480 left of the centre.
  request.width = int32_t(std::lround(double(kPaletteWidthDip) * context.dpi / 96.0));
  request.x = context.centre_x - request.width / 2;
  request.y = context.top_y;
  auto provider = std::make_unique<CommandPaletteProvider>(
      std::move(context),
      [to](PaletteChoice choice) { post_event_to_window(to.post, to.window, to.message, std::move(choice)); });
  // A failure drops the provider, which answers dismissed.
  viewer.host().open_palette_window(std::move(request), std::move(provider));
}

void viewer_on_palette_choice(ViewerCore& viewer, uint64_t wparam, int64_t lparam) {
  // Comes before decoding, so that even an unreadable or stale answer ends palette mode and lets
  // the palette be opened again.
  leave_palette_mode(viewer);
  std::optional<PaletteChoice> choice = palette_choice_from_params(wparam, lparam);
  if (!choice) return;
  switch (choice->index()) {
    case 1: {
      const size_t row = std::get<PaletteCommandRow>(*choice).row;
      // The row comes from a message parameter, so it is checked before it indexes COMMANDS.
      if (row >= COMMANDS.size()) return;
      const CommandId id = COMMANDS[row].command;
      remember_command(viewer, id);
      viewer_execute_command(viewer, id);
      return;
    }
    case 2: {
      const uint64_t page = std::get<PaletteGoToPage>(*choice).page;
      // The book may have changed since the palette took its page count, so a page now out of
      // range is ignored.
      if (page < viewer.page_count()) viewer.go_to_page(page);
      return;
    }
    case 3: viewer_open_path(viewer, std::get<PaletteOpenBook>(*choice).path); return;
    case 4: viewer_zoom_to(viewer, float(std::get<PaletteZoom>(*choice).percent) / 100.0f, std::nullopt); return;
    case 5: open_bookmark(viewer, std::get<Bookmark>(*choice)); return;
    default: return;
  }
}

}  // namespace velk::app
