// The viewer's side of the settings channel (WM_APP+12): each message taken
// out of its box, stored, written and followed by exactly the work it needs.
#include <algorithm>
#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/command/settings_steps.h"
#include "app/core/command/title_refresh.h"
#include "app/core/loading/folder_watch.h"
#include "app/core/loading/page_cache.h"
#include "app/core/process/settings_channel.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/bindings_files.h"
#include "app/core/store/password_file.h"
#include "app/core/store/reading_history.h"
#include "app/core/store/remembered_books.h"
#include "app/core/store/window_state.h"
#include "app/ui/viewer/core/book_view_lookup.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/frame/window_flags.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/records.h"
#include "image/switches.h"
#include "kit/core/i18n.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/utf.h"

namespace velk::app {

namespace {

// Index of bookmarks_dir in the order listed at SettingsWindowOpen::paths. path_set and
// path_cleared send this slot to the bookmarks folder operations instead of writing a plain
// setting.
constexpr uint8_t kBookmarksSlot = 3;

// The slot number arrives in a message, so it is checked before it indexes the table: a number
// past the end names the same key as slot 0.
std::string_view path_slot_key(uint8_t slot) { return kPathSlotKeys[slot < kPathSlotKeys.size() ? slot : 0]; }

// The process-wide switches that follow the record on every change.
void push_record_switches(ViewerCore& viewer, const SettingsRecord& r) {
  image::apply_image_settings(image::ImageSettings{r.raw, r.exif != 0, r.preview_first != 0, r.sdr_hdr});
  image::ImageSwitches& s = image::image_switches();
  s.color_management = r.image_profile != 0;
  s.background = r.background;
  s.transparency = r.transparency;
  // The loader's colour switches are held by pointer and may be absent; the other switches are
  // still pushed then.
  if (const auto& color = viewer.model().workers.loader_color) color->monitor_profile = r.monitor_profile != 0;
  viewer_set_light_theme(viewer, light_theme_for(r.theme, viewer.host().apps_use_light_theme()));
}

// Success is silent. On failure the notice has two lines: the app's own text, then the system's
// message.
void apply_remember_passwords(ViewerCore& viewer, bool on) {
  Result<void, os::OsError> switched = switch_remember_passwords(on);
  if (switched) return;
  viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::PasswordCouldNotDelete)),
                                     switched.error().message});
}

// Returns early when the host already has the wanted mode. Otherwise the shown flag and the host's
// title bar state are dropped before on_resize runs. The client size passed there is unchanged;
// the call is made so that the layout is worked out again for the new mode.
void apply_title_bar(ViewerCore& viewer, bool hover) {
  ViewerHost& host = viewer.host();
  if (host.title_bar_hover() == hover) return;
  host.set_title_bar_hover(hover);
  viewer.model().pointer.hover_title_bar_shown = false;
  host.forget_title_bar();
  viewer.on_resize(host.client_width(), host.client_height());
  viewer.refresh_after_turn();
}

// Switches the render mode by tearing down what was drawn with and starting the device maker
// again. The new mode is set first and the restart comes last, after the surfaces, the renderer,
// the swap chain watch and its timer are gone. The renderer pointer is null after this, which is
// why other steps test it before use.
void apply_render(ViewerCore& viewer, bool software) {
  ViewerHost& host = viewer.host();
  host.set_render_mode(software);
  host.release_window_surfaces();
  Workers& w = viewer.model().workers;
  w.renderer.reset();
  w.swap_chain_watch.reset();
  host.kill_timer(kSwapChainWatchTimer);
  host.restart_device_maker();
}

void apply_hdr(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // An hdr setting of 0 allows HDR surfaces; other values forbid them. The renderer is marked lost
  // only when the host call returns true.
  if (m.workers.renderer && viewer.host().set_surface_hdr_allowed(m.settings().hdr == 0)) m.workers.renderer->mark_lost();
  viewer_refresh_display_state(viewer, true);
}

// The setting is scaled by the window's dpi, so 10 becomes 15 px at 144 dpi (10 * 144 / 96). The
// scaled gap is stored before the pan is clamped, the cache planned and the pages laid out, so
// that these steps work with the new value.
void apply_page_gap(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  m.frame.page_gap_px = page_gap_px(m.settings().page_gap, viewer.host().dpi());
  viewer_clamp_pan(viewer);
  refresh_page_cache(viewer);
  viewer.relayout();
  evaluate_title_format(viewer.title_viewer());
  viewer_refresh_cursor(viewer);
  viewer_start_animation(viewer);
}

// The language is switched first, because the title, the theme and the overlay rebuilt after it
// take their texts from the current language.
void apply_language(ViewerCore& viewer) {
  kit::set_ui_language(viewer.model().settings().language);
  evaluate_title_format(viewer.title_viewer());
  viewer_apply_theme(viewer);
  rebuild_viewer_overlay_ui(viewer);
  viewer.refresh_after_turn();
}

void refresh_overlay_parts(ViewerCore& viewer) {
  rebuild_viewer_overlay_ui(viewer);
  // A strip with pages takes the batched strip refresh; a paged view, or a strip layout with no
  // book, takes the ordinary one.
  if (viewer.strip_layout() && !viewer.model().book.pages.empty())
    viewer.refresh_strip_batched();
  else
    viewer.refresh_after_turn();
}

// Carries out one step of the list that apply_record works out. The new record is already stored
// by then, so `now` and the helpers that read the model's settings see the same new values.
void run_step(ViewerCore& viewer, SettingsStep step, const SettingsRecord& old) {
  ViewerModel& m = viewer.model();
  const SettingsRecord& now = m.settings();
  using S = SettingsStep;
  switch (step) {
    case S::UiScale: viewer_apply_ui_scale(viewer); break;
    case S::BarOpacity: viewer.update_status_bar(); break;
    case S::RememberPasswords: apply_remember_passwords(viewer, now.remember_passwords != 0); break;
    case S::Watch: start_folder_watch(viewer); break;
    case S::TitleBar: apply_title_bar(viewer, now.title_bar == 1); break;
    case S::TitleBarIcon:
      viewer.host().set_title_bar_icon(now.title_bar_icon != 0);
      viewer.host().paint_title_bar(false);
      break;
    case S::WindowFlags: viewer_apply_window_flags(viewer); break;
    case S::SingleWindow: apply_single_window(viewer, now.single_window != 0); break;
    case S::Render: apply_render(viewer, now.render == 1); break;
    case S::ProcessSwitches: push_record_switches(viewer, now); break;
    case S::Hdr: apply_hdr(viewer); break;
    case S::PageGap: apply_page_gap(viewer); break;
    case S::Theme: viewer_apply_theme(viewer); break;
    case S::Language: apply_language(viewer); break;
    case S::BottomBar:
      // Only turning the bar off while it is on screen needs work here; other changes of this
      // setting do nothing in this step.
      if (now.bottom_bar == kBottomBarOff && m.bars.shown) viewer_hide_bars(viewer);
      break;
    case S::OverlayParts: refresh_overlay_parts(viewer); break;
    case S::Title:
      evaluate_title_format(viewer.title_viewer());
      viewer.relayout();
      break;
    case S::FitWindow:
      m.flow.fit_window_pending = true;
      viewer_fit_window_to_page(viewer);
      break;
    case S::Background:
      // Without a renderer there is nothing to tell, but the relayout still runs.
      if (m.workers.renderer) m.workers.renderer->set_background(now.background, now.transparency);
      viewer.relayout();
      break;
    case S::Redecode: viewer_redecode_pages(viewer); break;
    case S::ReplanCache: refresh_page_cache(viewer); break;
  }
  (void)old;
}

// Stores a record sent by the settings window, saves it, then runs the steps that the difference
// between old and new calls for. The old record has to be copied before the overwrite, since
// `record` is a reference into the model.
void apply_record(ViewerCore& viewer, const SettingsRecordBox& box) {
  ViewerModel& m = viewer.model();
  SettingsRecord& record = m.saved.config.settings;
  const SettingsRecord old = record;
  record = box.record;
  // Cover and layout belong to the view, not to the settings window, so the stored values are put
  // back. If the window sends cover 1 and a single layout while cover 0 and webtoon are stored,
  // cover 0 and webtoon stay. Being equal in old and new, the two also give settings_steps no
  // difference to act on.
  record.cover = old.cover;
  record.layout = old.layout;
  // The direction travels beside the record in the box, so it is set separately, before the save.
  m.flow.double_direction = box.rtl ? kLayoutRightToLeft : kLayoutLeftToRight;
  save_settings_file(viewer);
  for (const SettingsStep step : settings_steps(old, record)) run_step(viewer, step, old);
}

// keys.json or mouse.json as it stands (queued saves included), read once.
ConfigDocument& bindings_document(std::optional<ConfigDocument>& slot, const std::string& path) {
  if (!slot) {
    // The slot is filled before the read, so a file that can't be read leaves an empty document
    // and is not tried again on the next call.
    slot.emplace();
    if (auto bytes = read_file_or_pending(path)) {
      const StoredText stored = stored_text_from_bytes(*bytes);
      if (auto parsed = kit::jsonc_parse(stored.text)) slot->doc = std::move(parsed).value();
      else slot->broken = true;
    }
  }
  return *slot;
}

void save_bindings(ViewerCore& viewer, std::optional<ConfigDocument>& slot, std::string_view file,
                   std::string_view member, const BindingEntries& entries) {
  SavedSettings& saved = viewer.model().saved;
  const std::string path = join_path(saved.config.config_dir, file);
  ConfigDocument& doc = bindings_document(slot, path);
  // Writing now would replace a file whose contents could not be read into the document, so the
  // change is not saved to it.
  if (doc.broken) return;
  apply_binding_entries(doc.doc, member, entries);
  save_json_with_platform(doc, saved.save_channel.get(), path);
}

// The message is only a signal: the bindings written are the process's current ones, so they must
// be in place before it is handled. An overlay that is showing is updated as well.
void keys_changed(ViewerCore& viewer) {
  save_bindings(viewer, viewer.model().saved.config.keys_document, "keys.json", "keys",
                key_binding_entries(current_key_bindings()));
  if (viewer.model().overlay.mode != kNoOverlayMode) update_viewer_overlay(viewer);
  viewer.refresh_after_turn();
}

void mouse_changed(ViewerCore& viewer) {
  save_bindings(viewer, viewer.model().saved.config.mouse_document, "mouse.json", "mouse",
                mouse_binding_entries(current_mouse_bindings()));
}

void clear_history(ViewerCore& viewer) {
  viewer_clear_reading_history(viewer);
  // The resume candidate is dropped along with the history, so no offer to resume outlives the
  // entries it could have come from.
  viewer.model().flow.resume_candidate.reset();
}

void path_set(ViewerCore& viewer, const PathSetBox& box) {
  if (box.slot == kBookmarksSlot) {
    viewer_move_bookmarks_folder(viewer, box.path);
    return;
  }
  viewer_set_path_setting(viewer, path_slot_key(box.slot), box.path);
}

// A cleared path is written as an empty string under its key rather than removed;
// settings_window_open_request reads an empty string as unset.
void path_cleared(ViewerCore& viewer, const PathClearedBox& box) {
  if (box.slot == kBookmarksSlot) {
    viewer_reset_bookmarks_folder(viewer);
    return;
  }
  viewer_set_path_setting(viewer, path_slot_key(box.slot), "");
}

void placement_changed(ViewerCore& viewer, const SettingsPlacementBox& box) {
  SavedSettings& saved = viewer.model().saved;
  const WindowPlacement placement{box.x, box.y, box.width, box.height, box.maximized != 0};
  // When the setter returns false, the state file is not written.
  if (!state_set_settings_window_placement(saved.config.state_document.doc, placement)) return;
  save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
}

// Both lists go into the settings document and are saved, then become the process's current ones.
// The source job is spawned last, so that it starts after the new lists are in force.
void extensions_changed(ViewerCore& viewer, const ImageExtensionsBox& box) {
  SavedSettings& saved = viewer.model().saved;
  kit::JsoncDocument& doc = saved.config.settings_document.doc;
  jsonc_set_string_list(doc, "image_exts_hidden", box.hidden);
  jsonc_set_string_list(doc, "image_exts_extra", box.extra);
  save_settings_file(viewer);
  set_extension_settings(box.hidden, box.extra);
  spawn_source_job(viewer);
}

// Shows a sample of an on-screen element. Kinds 0 to 3 index the notice table, 4 and 6 flash the
// zones (6 passes true to start_zone_flash), and 5 shows the bars if they are allowed. Higher
// numbers do nothing.
void preview(ViewerCore& viewer, uint8_t kind) {
  static constexpr AppMsg kNotices[] = {AppMsg::NoticePreviewIndicator, AppMsg::NoticePreviewDone,
                                        AppMsg::NoticePreviewFrame, AppMsg::NoticePreviewHint};
  ViewerModel& m = viewer.model();
  if (kind < 4) {
    viewer_show_notice(viewer, {std::string(app_msg_text(kNotices[kind]))});
    return;
  }
  if (kind == 4 || kind == 6) {
    // The flash is skipped when there is no renderer.
    if (!m.workers.renderer) return;
    start_zone_flash(viewer, kind == 6);
    step_zone_flash(viewer);
    return;
  }
  if (kind != 5 || !bars_allowed(viewer)) return;
  viewer_show_bars(viewer);
}

// The message carries no rules. The process's current ones are turned into JSON and set as the
// whole `layout_rules` member.
void layout_rules_changed(ViewerCore& viewer) {
  kit::JsoncDocument& doc = viewer.model().saved.config.settings_document.doc;
  kit::jsonc_set(doc, {"layout_rules"}, current_layout_rules_json());
  save_settings_file(viewer);
}

// Clears the stored layouts, then brings the open book in line. The view is looked up again from
// the cleared records and copied into the model before viewer_after_page_change runs. If the
// clearing reports false, the open view is left as it is.
void remembered_layouts_cleared(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  SavedSettings& saved = m.saved;
  if (!clear_remembered_layouts(saved.save_channel.get(), saved.config.config_dir, saved.books,
                                viewer.host().unix_time_ms()))
    return;
  BookPages& b = m.book;
  // This also covers having no book: with no pages, index 0 is already out of range.
  if (b.current >= b.pages.size()) return;
  const OpenBookView view = open_book_view(saved.books, b.pages[b.current], m.flow.double_direction == kLayoutRightToLeft);
  b.view.cover = view.cover;
  b.view.layout = view.layout;
  m.flow.book_cover = view.book_cover;
  m.flow.book_layout = view.book_layout;
  viewer_after_page_change(viewer);
}

}  // namespace

// `registered` and `cookie` change together, so the cookie has meaning only while registered is
// true. Asking for the state already held does nothing, and after a failed registration a later
// call with `on` tries again.
void apply_single_window(ViewerCore& viewer, bool on) {
  DelegateRegistration& d = viewer.model().saved.delegate;
  if (on && !d.registered) {
    if (const std::optional<uint32_t> cookie = viewer.host().register_delegate_class()) {
      d.registered = true;
      d.cookie = *cookie;
    }
  } else if (!on && d.registered) {
    viewer.host().revoke_delegate_class(d.cookie);
    d.registered = false;
    d.cookie = 0;
  }
}

// The three window codes are handled first: opened carries the window's handle in lParam, closed
// needs nothing from it, and placement has its own box type. The remaining codes go through
// take_settings_message, which yields one typed message to dispatch on.
void viewer_on_settings_changed(ViewerCore& viewer, uint64_t wparam, int64_t lparam) {
  SettingsWindowLink& link = viewer.model().saved.settings_window;
  switch (SettingsCode(wparam)) {
    case SettingsCode::WindowOpened:
      // The handle is kept from here on, and notify_settings_window posts only in this state.
      link = {SettingsWindowLink::State::Open, uintptr_t(lparam)};
      return;
    case SettingsCode::WindowClosed: link = {}; return;
    case SettingsCode::WindowPlacement:
      if (const std::optional<SettingsPlacementBox> box = take_settings_placement(lparam))
        placement_changed(viewer, *box);
      return;
    default: break;
  }
  // lParam names a boxed payload, never memory: an id this process did not
  // issue (a message forged by another process) finds nothing.
  std::optional<SettingsMessage> message = take_settings_message(wparam, lparam);
  if (!message) return;
  // The taken message is a local value, so the handlers may use its box by reference until this
  // call returns. A message type without a branch does nothing.
  std::visit(
      [&viewer](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, SettingsChanged>) apply_record(viewer, m.box);
        else if constexpr (std::is_same_v<M, ClearHistory>) clear_history(viewer);
        else if constexpr (std::is_same_v<M, KeysChanged>) keys_changed(viewer);
        else if constexpr (std::is_same_v<M, MouseChanged>) mouse_changed(viewer);
        else if constexpr (std::is_same_v<M, PathSet>) path_set(viewer, m.box);
        else if constexpr (std::is_same_v<M, PathCleared>) path_cleared(viewer, m.box);
        else if constexpr (std::is_same_v<M, ImageExtensionsChanged>) extensions_changed(viewer, m.box);
        else if constexpr (std::is_same_v<M, Preview>) preview(viewer, m.kind);
        else if constexpr (std::is_same_v<M, LayoutRulesChanged>) layout_rules_changed(viewer);
        else if constexpr (std::is_same_v<M, ClearRememberedLayouts>) remembered_layouts_cleared(viewer);
      },
      *message);
}

void viewer_set_path_setting(ViewerCore& viewer, std::string_view key, std::string_view path) {
  // The text written is what the path's UTF-16 form gives back in UTF-8, not the bytes as
  // received.
  const std::string text = utf16_to_utf8(utf8_to_utf16(path));
  kit::jsonc_set(viewer.model().saved.config.settings_document.doc, {key}, kit::JsonValue(text));
  save_settings_file(viewer);
}

// Sends the current record to an open settings window and returns false if there is none or no way
// to post. This is the counterpart of apply_record: cover and layout are taken from the view now
// shown, not from the stored record, so the window sees what the reader sees.
bool notify_settings_window(ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const SettingsWindowLink& link = m.saved.settings_window;
  if (link.state != SettingsWindowLink::State::Open || !link.handle) return false;
  const PostParamsFn post = viewer.host().post_params_fn();
  if (!post) return false;
  SettingsRecordBox box;
  box.record = m.settings();
  box.record.cover = m.book.view.cover ? 1 : 0;
  box.record.layout = m.book.view.layout;
  box.rtl = m.flow.double_direction;
  return post_viewer_record(post, link.handle, box);
}

}  // namespace velk::app
