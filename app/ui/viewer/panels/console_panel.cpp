// The console's docked panel: the view built once and moved between the
// viewer's slot and the console window, laid out at the panel, polled and
// painted; the `Console` and `ConsoleDock` commands and the window's tasks.
#include <algorithm>
#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/base/log_file.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/window_state.h"
#include "app/ui/console/console_view.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/files/files.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/page_area.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/core/ui_update.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/paint_tree.h"
#include "kit/win/logic/clipboard_codec.h"

namespace velk::app {

namespace {

constexpr std::string_view kConsole = kit::kConsolePanel;
// Period of the timer that install_console_panel starts; viewer_poll_console stops that timer
// again once the panel has no place.
constexpr uint32_t kConsolePollMs = 250;
// The size a new view is first laid out at, before a panel or window has given it one;
// refresh_console_panel replaces it with the panel's own rectangle.
constexpr float kUnsizedWidth = 1120, kUnsizedHeight = 760;
// The docked size when the dock has no record of the panel and no remembered place.
constexpr float kPreferredSize = 280;

bool listed(const std::vector<std::string>& list, std::string_view panel) {
  return std::find(list.begin(), list.end(), panel) != list.end();
}

// Says nothing about the hidden list, so callers have to test that as well.
bool floats(const kit::DockLayout& layout) {
  return listed(layout.floating, kConsole) || listed(layout.standalone, kConsole);
}

// Empty when the layout holds no rectangle for the console; the request to open the window then
// goes out without one.
std::optional<ConsoleWindowRect> remembered_rect(const kit::DockLayout& layout) {
  for (const kit::DockWindowRect& w : layout.windows)
    if (w.panel == kConsole) return w.rect;
  return std::nullopt;
}

// The monitor's DPI and the user's UI scale are combined here, so a change of either gives the
// view a new scale.
float console_scale(const ViewerCore& viewer) {
  return float(ui_pixels_per_dip(viewer.host().dpi(), viewer.model().settings().ui_scale));
}

std::string log_file_of(const ViewerModel& m) { return m.saved.config.config_dir + "/velkview.log"; }

// The slot emptied: the UI timer no longer steps the view.
ConsoleViewPtr take_slot(ViewerModel& m) {
  // The pointer leads into the view that is about to move out, so it is cleared before the slot
  // gives the view up.
  m.pointer.console_tree = nullptr;
  return std::move(m.console);
}

// Fixes the root node to the size of its container while keeping the rest of its style. An
// unchanged size returns early, so a refresh at the same size does not mark the tree dirty.
void set_fixed_size(ConsoleView& view, float width, float height) {
  kit::UiNode& top = kit::node_at(view.window.tree, view.ids.top);
  kit::NodeStyle style = top.style.value_or(kit::NodeStyle{});
  const kit::SizeSpec w{kit::SizeKind::Fixed, width}, h{kit::SizeKind::Fixed, height};
  if (style.width == w && style.height == h) return;
  style.width = w;
  style.height = h;
  top.style = style;
  kit::mark_node_dirty(view.window.tree, view.ids.top);
}

// Needs a finished layout, because it reads the measured sizes. Content 900 high in a viewport of
// 300 scrolls to 600; content of 200 gives a negative end, which is raised to 0.
void scroll_to_end(ConsoleView& view) {
  const kit::UiNode& viewport = kit::node_at(view.window.tree, view.ids.viewport);
  const float end = std::max(viewport.content_size.height - viewport.rect.height, 0.0f);
  kit::set_scroll_offset(view.window.tree, view.ids.viewport, 0, end);
}

// Reading the answer also clears repaint_wanted, so the caller must act on it: a second call can
// return false. The needs_paint flag stays set until paint_console_panel has drawn the tree.
bool wants_paint(kit::UiWindow& window) {
  const bool wanted = window.tree.needs_paint || window.repaint_wanted;
  window.repaint_wanted = 0;
  return wanted;
}

// The view can be had: in the slot, in the window, or built now.
bool view_available(ViewerCore& viewer) {
  // The commands ask this before they touch the layout, so a console that cannot be shown leaves
  // the layout as it was. Building a view needs the host's text measure.
  const std::shared_ptr<ConsoleWindowPort>& port = console_dock_seams().windows;
  return viewer.model().console || (port && port->window_open()) || viewer.host().text_measure();
}

void notice_unavailable(ViewerCore& viewer) {
  viewer_show_notice_logged(viewer, {std::string(app_msg_text(AppMsg::ConsoleUnavailable))});
}

// Closes the window; its view goes to the slot and its rectangle to the layout.
void close_window(ViewerCore& viewer) {
  // Holds its own reference, so the port stays alive through close() even if the seam is changed
  // meanwhile.
  const std::shared_ptr<ConsoleWindowPort> port = console_dock_seams().windows;
  if (!port) return;
  ClosedConsoleWindow closed = port->close();
  ViewerModel& m = viewer.model();
  // A close that hands back no view leaves the slot's present content alone.
  if (closed.view) m.console = std::move(closed.view);
  if (closed.rect) kit::dock_set_window_rect(viewer_dock_layout(viewer), *closed.rect);
}

// At the remembered place, else along the bottom at the preferred size.
void dock_at_remembered_place(ViewerOverlay& o) {
  // The size starts from the panel's default and is overridden by a remembered place. The loop has
  // no break, so the last matching place wins.
  kit::DockLayout& layout = o.dock.layout;
  kit::DockSide side = kit::DockSide::Bottom;
  const kit::DockPanel* panel = kit::find_panel_by_name(o.dock.panels, kConsole);
  float size = panel ? panel->default_size : kPreferredSize;
  for (const kit::DockPlace& place : layout.places)
    if (place.panel == kConsole) {
      side = place.side;
      size = place.size;
    }
  kit::dock_insert_panel(layout, kConsole, side, size);
}

// The window is closed first, so its rectangle is already in the layout when viewer_dock_changed
// saves it. The view itself stays in the slot, and the next show takes it from there instead of
// loading the history again.
void hide_console(ViewerCore& viewer) {
  close_window(viewer);
  ViewerOverlay* o = built_overlay(viewer.model());
  if (!o) return;
  kit::dock_hide_console(o->dock.layout);
  kit::dock_area_sync(o->dock, *o->window);
  // The slot still holds the view, but it has no place on screen, so it must not be stepped.
  viewer.model().pointer.console_tree = nullptr;
  viewer_dock_changed(viewer, true);
}

// Moves the docked console into its own window. The layout is changed and synced first;
// show_console_panel then takes the view out of the slot, and the new layout is saved last.
void undock(ViewerCore& viewer) {
  ViewerOverlay* o = built_overlay(viewer.model());
  if (!o) return;
  const std::optional<ConsoleWindowRect> rect = remembered_rect(o->dock.layout);
  kit::dock_float_console(o->dock.layout, rect);
  kit::dock_area_sync(o->dock, *o->window);
  show_console_panel(viewer, rect, true);
  viewer_dock_changed(viewer, true);
}

// Callers close the console window beforehand, so its view is in the slot and gets reused. The
// sync has to come before the install, because the install looks for the panel's node and
// rectangle.
void dock_and_install(ViewerCore& viewer) {
  ViewerOverlay* o = built_overlay(viewer.model());
  if (!o) return;
  dock_at_remembered_place(*o);
  kit::dock_area_sync(o->dock, *o->window);
  install_console_panel(viewer);
  viewer_dock_changed(viewer, true);
}

// The state file is written only when jsonc_set reports true.
void write_milliseconds(ViewerModel& m, bool shown) {
  SavedSettings& saved = m.saved;
  if (kit::jsonc_set(saved.config.state_document.doc, {"console_milliseconds"}, kit::JsonValue(shown)))
    save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
}

// Milliseconds are shown by default: a missing document, a missing key and a value that is not a
// boolean all give true.
bool read_milliseconds(const kit::JsoncDocument& doc) {
  if (!doc.root) return true;
  const kit::JsoncNode* node = kit::jsonc_node_get(*doc.root, "console_milliseconds");
  const bool* value = node ? std::get_if<bool>(&node->data) : nullptr;
  return value ? *value : true;
}

}  // namespace

ConsoleDockSeams& console_dock_seams() {
  // One set of seams per thread: what is assigned on one thread is not seen on another, so the
  // setup and the code that uses it must run on the same thread.
  thread_local ConsoleDockSeams seams;
  return seams;
}

// ---- building and installing ----

ConsoleViewPtr build_console_panel(ViewerCore& viewer, bool docked) {
  ViewerModel& m = viewer.model();
  // Taking the view leaves the slot empty, so the caller must store the result or the view is lost
  // with its lines.
  if (m.console) return take_slot(m);
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (!measure) return nullptr;
  ConsoleModel model;
  // Without a shared ring the model gets an empty one of its own, so its source is not null.
  model.source = console_dock_seams().ring ? console_dock_seams().ring : std::make_shared<ProgramLogRing>();
  model.today = console_local_date;
  const std::optional<std::string> log_file = log_file_path();
  const std::optional<std::string> stamp = log_start_stamp();
  // Reading the history needs both the log's path and its start stamp; with either missing the
  // model starts from the ring alone.
  if (log_file && stamp) {
    const size_t slash = log_file->find_last_of("/\\");
    // The folder is the part before the last separator of either kind: "logs/a.log" gives "logs",
    // and a bare "a.log" gives ".".
    console_load_history(model, slash == std::string::npos ? "." : log_file->substr(0, slash), *stamp);
  } else {
    console_fetch_new(model);
  }
  model.milliseconds = read_milliseconds(m.saved.config.state_document.doc);
  ConsoleViewPtr view = new_console_view(std::move(model), console_scale(viewer));
  view->window.text_measure = measure;
  // The first layout needs a measure and some size, since the refresh below works on a view that
  // has been laid out.
  set_fixed_size(*view, kUnsizedWidth, kUnsizedHeight);
  kit::layout_fit_root(view->window, view->ids.top, *measure);
  // Reads the ring again just before the refresh, so lines logged while the model and view were
  // being set up are in the first picture.
  console_fetch_new(view->model);
  console_refresh(*view, *measure);
  console_set_docked(*view, docked);
  return view;
}

void install_console_panel(ViewerCore& viewer) {
  ConsoleViewPtr view = build_console_panel(viewer, true);
  if (!view) return;
  // A view out of the slot may have come back from the console window, where it was used at
  // another scale, so scale and measure are set again here.
  console_set_scale(*view, console_scale(viewer));
  view->window.text_measure = viewer.host().text_measure();
  if (built_overlay(viewer.model()))
    if (const auto& port = console_dock_seams().windows) port->adopt_docked(*view);
  // The slot must be filled before the refresh: refresh_console_panel calls back into this
  // function when it finds a place but an empty slot, and the two would call each other without
  // end.
  viewer.model().console = std::move(view);
  refresh_console_panel(viewer);
  // Started even when the refresh found no place for the panel; the first tick then stops it.
  viewer.host().set_timer(kConsoleTimer, kConsolePollMs);
}

void refresh_console_panel(ViewerCore& viewer) {
  // Brings the view in line with the panel's present place and can be called at any time. It may
  // instead relayout the page area, install a missing view, or stop the stepping when there is
  // nothing to show.
  ViewerModel& m = viewer.model();
  ViewerOverlay* o = built_overlay(m);
  // The page area follows the dock tree the overlay now has (the central
  // area alone shares the page area as no dock does).
  const bool central_only = o && o->dock.layout.tree.kind == kit::DockNodeKind::Central;
  // viewer_dock_changed copies the overlay's tree into m.view.dock, so the next pass finds the two
  // equal and goes on. Nothing is saved, because the page area is only catching up with the
  // layout.
  if (o && (m.view.dock ? !(*m.view.dock == o->dock.layout.tree) : !central_only)) {
    viewer_dock_changed(viewer, false);
    return;
  }
  const std::optional<kit::Rect> rect = o ? find_console_panel(*o) : std::nullopt;
  if (o && rect && !m.console) {
    const std::shared_ptr<ConsoleWindowPort>& port = console_dock_seams().windows;
    // The open window holds the view, so a second one must not be built for the panel.
    if (port && port->window_open() && port->window_rect()) return;
    install_console_panel(viewer);
    return;
  }
  kit::TextMeasure* measure = viewer.host().text_measure();
  // With the overlay, view, measure or place missing there is nothing to lay out, and clearing the
  // pointer stops the stepping.
  if (!measure || !o || !m.console || !rect) {
    m.pointer.console_tree = nullptr;
    return;
  }
  ConsoleView& view = *m.console;
  const float s = o->window->ui_scale;
  if (view.window.ui_scale != s) console_set_scale(view, s);
  // Asked before the resize, because a new height moves the end. At offset 700 a list of 1000 in a
  // viewport of 300 is at its end; shrunk to 200 the end is 800, and the list has to be scrolled
  // there to keep following the log.
  const bool at_end = console_list_at_end(view);
  set_fixed_size(view, rect->width, rect->height);
  // Snaps the origin to whole pixels as paint_console_panel does, so that input and picture agree.
  // At scale 1.5 an x of 10.3 is 15.45 pixels, rounded to 15, which is 10 DIP.
  view.window.embedding_origin = std::pair{std::round(rect->x * s) / s, std::round(rect->y * s) / s};
  kit::layout_fit_root(view.window, view.ids.top, *measure);
  if (at_end) scroll_to_end(view);
  // Set once the layout is done; step_console_panel updates the view only while this pointer is
  // set.
  m.pointer.console_tree = &view.window;
  if (wants_paint(view.window)) viewer.request_redraw();
}

void viewer_poll_console(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  kit::TextMeasure* measure = viewer.host().text_measure();
  // The timer ends itself when the panel is hidden, floating or without a view;
  // install_console_panel starts it again.
  if (!m.console || !built_overlay(m) || !find_console_panel(viewer) || !measure) {
    viewer.host().kill_timer(kConsoleTimer);
    return;
  }
  ConsoleView& view = *m.console;
  // No new lines means no layout and no redraw, so an idle console costs little per tick.
  if (!console_fetch_new(view.model)) return;
  console_refresh(view, *measure);
  kit::layout_fit_root(view.window, view.ids.top, *measure);
  // The redraw requested next covers this wish, so it is cleared to avoid a second one on the
  // following refresh.
  view.window.repaint_wanted = 0;
  viewer.request_redraw();
}

// ---- the view's events ----

void handle_console_panel_event(ViewerCore& viewer, std::vector<ConsoleCommand> events) {
  ViewerModel& m = viewer.model();
  kit::TextMeasure* measure = viewer.host().text_measure();
  // An empty list returns before the layout and the timer below.
  if (!m.console || !measure || events.empty()) return;
  const ConsoleProcessed done = console_process_events(*m.console, std::move(events), *measure);
  if (done.repaint) viewer.request_redraw();
  // Events the view could not finish alone are carried out here in order. Undocking takes the view
  // out of the slot, so later events and the code after the loop test m.console again.
  for (const ConsoleCommand& e : done.handed_on) {
    switch (static_cast<ConsoleEventKind>(e.form)) {
      case ConsoleEventKind::CopyAll:
        if (m.console) {
          const std::string text = console_all_text(*m.console->model.store);
          (void)viewer_file_shell().set_clipboard({ClipBlock{ClipFormat::UnicodeText, kit::clipboard_text_bytes(text)}});
        }
        break;
      case ConsoleEventKind::SaveAs:
        if (m.console) {
          std::string text = console_all_text(*m.console->model.store);
          const uintptr_t owner = m.workers.window;
          // The task owns its copy of the text, so it can run after the view has moved or gone.
          // The port is looked up when the task runs, not now.
          viewer_task_queue().push_front([text = std::move(text), owner] {
            if (const auto& port = console_dock_seams().windows) port->save_text(text, owner);
          });
        }
        break;
      case ConsoleEventKind::OpenLogFolder: (void)viewer_file_shell().reveal(log_file_of(m)); break;
      case ConsoleEventKind::ToggleDock: undock(viewer); break;
      case ConsoleEventKind::Close: hide_console(viewer); break;
      case ConsoleEventKind::Milliseconds: write_milliseconds(m, e.byte != 0); break;
      default: break;
    }
  }
  // Empty after an undock, when the view is on its way to the window.
  if (m.console) {
    kit::layout_ui_window(m.console->window, *measure);
    if (wants_paint(m.console->window)) viewer.request_redraw();
  }
  schedule_ui_timer(viewer);
}

void step_console_panel(ViewerCore& viewer) {
  refresh_console_panel(viewer);
  ViewerModel& m = viewer.model();
  // The refresh above may have installed the view or cleared the pointer, so both are tested after
  // it.
  if (!m.console || !m.pointer.console_tree) return;
  kit::update_ui_window(m.console->window);
  // The events are taken out of the view first, because handling them may move the view elsewhere.
  handle_console_panel_event(viewer, take_console_events(*m.console));
}

// ---- the window ----

void show_console_panel(ViewerCore& viewer, std::optional<ConsoleWindowRect> rect, bool activate) {
  const std::shared_ptr<ConsoleWindowPort> port = console_dock_seams().windows;
  // An open window is just brought forward; the rectangle and the activate flag are ignored then.
  if (port && port->window_open()) {
    port->raise();
    return;
  }
  ConsoleViewPtr view = build_console_panel(viewer, false);
  if (!view) return;
  ViewerModel& m = viewer.model();
  if (!port) {
    m.console = std::move(view);  // no window can hold it: the slot keeps it
    return;
  }
  ConsoleWindowRequest request;
  request.log_file = log_file_of(m);
  request.rect = rect;
  // A lower or zero DPI is raised to 96, while 144 stays 144.
  request.viewer_dpi = std::max<uint32_t>(viewer.host().dpi(), 96);
  request.ui_percent = m.settings().ui_scale;
  request.activate = activate;
  // The task is not mutable, so a view captured directly would be const and could not be moved on;
  // the shared holder allows it. Until the task runs the view is in neither the slot nor the
  // window.
  auto held = std::make_shared<ConsoleViewPtr>(std::move(view));
  viewer_task_queue().push_front([port, held, request] { port->open(std::move(*held), request); });
}

// ---- the commands ----

void viewer_toggle_console(ViewerCore& viewer) {
  ViewerOverlay* o = built_overlay(viewer.model());
  if (!o) return;
  kit::DockLayout& layout = o->dock.layout;
  const bool docked = kit::dock_panel_docked(layout, kConsole);
  const bool hidden = listed(layout.hidden, kConsole);
  // A visible console, docked or floating, is hidden. The code below deals with one that is hidden
  // or has no place yet.
  if ((docked || floats(layout)) && !hidden) {
    hide_console(viewer);
    return;
  }
  // Tested before the hidden entry is erased, so a refused command changes nothing in the layout.
  if (!view_available(viewer)) {
    notice_unavailable(viewer);
    return;
  }
  // Only the hidden mark goes; what the layout still says about docked or floating then decides
  // where the console comes back.
  std::erase(layout.hidden, std::string(kConsole));
  if (!docked && floats(layout)) {
    kit::dock_area_sync(o->dock, *o->window);
    show_console_panel(viewer, remembered_rect(layout), true);
    viewer_dock_changed(viewer, true);
    return;
  }
  // A console that was hidden while still docked keeps its place, and any other gets the
  // remembered one.
  if (!docked) dock_at_remembered_place(*o);
  kit::dock_area_sync(o->dock, *o->window);
  install_console_panel(viewer);
  viewer_dock_changed(viewer, true);
}

void viewer_toggle_console_dock(ViewerCore& viewer) {
  ViewerOverlay* o = built_overlay(viewer.model());
  if (!o) return;
  if (kit::dock_panel_docked(o->dock.layout, kConsole)) {
    undock(viewer);
    return;
  }
  if (!view_available(viewer)) {
    notice_unavailable(viewer);
    return;
  }
  // Closing first returns the view to the slot for reuse and records the window's rectangle for
  // the next undock.
  close_window(viewer);
  dock_and_install(viewer);
}

// ---- the tasks ----

void run_console_command(ViewerCore& viewer, CommandId command) {
  if (command == CommandId::Console) viewer_toggle_console(viewer);
  if (command == CommandId::ConsoleDock) viewer_toggle_console_dock(viewer);
  recover_lost_device(viewer);
}

void store_console_milliseconds(ViewerCore& viewer, bool shown) {
  write_milliseconds(viewer.model(), shown);
  recover_lost_device(viewer);
}

// Makes no check that a view can be had: closing the window normally supplies it.
void dock_console_back(ViewerCore& viewer) {
  close_window(viewer);
  dock_and_install(viewer);
  recover_lost_device(viewer);
}

void reopen_floating_console(ViewerCore& viewer) {
  // Works on a copy of the layout, so nothing done while opening can change the lists being read.
  const kit::DockLayout layout = viewer_dock_layout(viewer);
  if (!floats(layout) || listed(layout.hidden, kConsole) || kit::dock_panel_docked(layout, kConsole)) return;
  // Opened without activation, so the restored console does not ask for the focus.
  show_console_panel(viewer, remembered_rect(layout), false);
}

void restore_panels_task(ViewerCore& viewer) {
  const kit::DockLayout& layout = viewer_dock_layout(viewer);
  // A docked console waits for the overlay, since its rectangle comes from the overlay's tree; a
  // floating one can be opened directly.
  if (kit::dock_panel_docked(layout, kConsole) && !listed(layout.hidden, kConsole)) {
    // The overlay's pass installs the view once the panel has its place.
    layout_viewer_overlay(viewer);
  } else {
    reopen_floating_console(viewer);
  }
  recover_lost_device(viewer);
}

void save_console_task(ViewerCore&, const std::string& text, uintptr_t owner_window) {
  if (const auto& port = console_dock_seams().windows) port->save_text(text, owner_window);
}

// ---- painting ----

void paint_console_panel(ViewerCore& viewer, kit::DrawContext& context) {
  ViewerModel& m = viewer.model();
  ViewerOverlay* o = built_overlay(m);
  if (!o || !m.console) return;
  const std::optional<kit::Rect> rect = find_console_panel(*o);
  if (!rect) return;
  kit::UiWindow& window = m.console->window;
  // Remembers the caller's transform, which is put back at the end so later painting is not
  // shifted.
  const float scale = context.transform_scale(), dx = context.offset_x(), dy = context.offset_y();
  // A device scale of zero or less would spoil the divisions below, so 1 stands in for it.
  const float device = context.device_scale() > 0 ? context.device_scale() : 1.0f;
  const float s = o->window->ui_scale;
  const float x = std::round(rect->x * s), y = std::round(rect->y * s);
  // The view paints in its own DIP: its scale and the rounded pixel origin are both divided by the
  // device scale the context applies.
  kit::draw_set_transform(context, window.ui_scale / device, x / device, y / device);
  // The view's own DIP: the panel's size scaled by the ratio of the two scales.
  const float ratio = s / window.ui_scale;
  // A panel 400 DIP wide at overlay scale 1.5 covers 600 pixels; for a view at scale 2 the ratio
  // is 0.75 and the clip 300, again 600 pixels.
  kit::draw_push_clip(context, kit::Rect{0, 0, rect->width * ratio, rect->height * ratio});
  kit::paint_tree(window, context);
  kit::draw_pop_clip(context);
  // Cleared after the painting, so wants_paint reports changes made from here on.
  window.tree.needs_paint = 0;
  kit::draw_set_transform(context, scale, dx, dy);
}

}  // namespace velk::app
