/*
 * Rebuilds the one overlay node that shows the current mode, and runs the choice of target pages.
 * A change of selection or menu target goes through update_target_highlights, which adjusts the
 * fades, settles the mode and calls update_viewer_overlay; that removes the old node and fills a
 * new one. While the fade clock is set, step_target_fades moves the fades on and rebuilds in the
 * same way. The chooser's keys, commands and page clicks change `page_choice`, and confirming
 * closes the chooser and clears the choice before the file command runs.
 */
#include "app/ui/viewer/overlay/overlay_modes.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/loading/page_removal.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/overlay/help_overlay.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/overlay/palette.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/strip.h"
#include "kit/core/fatal.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_update.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"

namespace velk::app {

namespace {

using kit::NodeId;
using kit::Rect;

constexpr uint16_t kKeyReturn = 0x0D, kKeyEscape = 0x1B, kKeyLeft = 0x25, kKeyUp = 0x26, kKeyRight = 0x27,
                   kKeyDown = 0x28;

// Window pixels for each UI unit: an effective DPI of 144 gives 1.5. Page rectangles are divided
// by it, and positions multiplied by it are in whole-pixel terms.
float overlay_scale(const ViewerCore& viewer) {
  return float(overlay_effective_dpi(viewer.host().dpi(), viewer.model().settings().ui_scale)) / 96.0f;
}

// An index past the page list gives an empty name instead of reading beyond it.
std::string base_name(const ViewerModel& m, uint64_t page) {
  return page < m.book.pages.size() ? page_base_name(m.book.pages[page]) : std::string();
}

bool webtoon_with_pages(const ViewerCore& viewer) {
  return viewer.strip_layout() && !viewer.model().book.pages.empty();
}

float smoothstep(float v) { return (3 - 2 * v) * v * v; }


kit::Label line(std::string text, float size, float line_height, bool semibold) {
  kit::Label l;
  l.text = std::move(text);
  l.font = kit::FontSpec{.size = size, .weight = uint8_t(semibold ? 1 : 0)};
  l.line_height = line_height;
  l.align = kit::TextAlign::Center;
  return l;
}

// The rectangle starts at 0, 0 because the parent node already sits at the area's position.
void fill_backdrop(kit::UiWindow& window, NodeId node, Rect area) {
  kit::add_widget_with_rect(window.tree, node, Rect{0, 0, area.width, area.height}, kit::Backdrop{});
}

// Builds the panel at its natural height first, and only if that is too high builds it again with
// scrolling columns. The first attempt is what tells the header's height, which the scroll height
// depends on.
void fill_help(ViewerCore& viewer, ViewerOverlay& o, NodeId node, Rect area, kit::TextMeasure& measure) {
  kit::UiWindow& window = *o.window;
  fill_backdrop(window, node, area);
  const HelpFit fit = help_fit(area.width);
  const bool webtoon = webtoon_with_pages(viewer);
  HelpPanel panel = help_overlay_panel(window, node, measure, webtoon, fit.columns, false, 0);
  // The panel is laid out unscaled and scaled as a whole, so the room is converted to its units:
  // an area 648 high at scale 0.8 offers (648 - 48) / 0.8 = 750.
  const float available = (area.height - 48) / fit.scale;
  if (panel.size.height > available) {
    const float header = panel.header_height;
    // The first panel has to go, or both would remain under the node.
    kit::remove_ui_node(window, panel.panel);
    panel = help_overlay_panel(window, node, measure, webtoon, fit.columns, true, std::max(available - header - 1, 32.0f));
  }
  const float s = overlay_scale(viewer);
  // Centres the scaled size, then rounds in window pixels so that the panel starts on a whole one.
  // At s = 1.5 an offset of 33.5 is 50.25 pixels, rounded to 50, which is 33.33 units.
  const float x = std::round((area.width - panel.size.width * fit.scale) * 0.5f * s) / s;
  const float y = std::round((area.height - panel.size.height * fit.scale) * 0.5f * s) / s;
  // The rectangle keeps the unscaled size, because the node's own scale shrinks it.
  kit::set_node_rect(window.tree, panel.panel, Rect{x, y, panel.size.width, panel.size.height});
  kit::node_at(window.tree, panel.panel).scale = fit.scale;
  o.help_panel = std::move(panel);
}

void fill_targets(ViewerCore& viewer, kit::UiWindow& window, NodeId node) {
  // Pages that are not targets get a frame too, as they carry the dimming.
  for (const TargetEntry& e : target_entries(viewer)) {
    kit::PageTargetFrame frame;
    frame.label = e.label;
    frame.highlight = e.fade;
    frame.dim = e.dim;
    kit::add_widget_with_rect(window.tree, node, e.rect, std::move(frame));
  }
}

// The drop zone is the node's own widget and fills the area; glyph, title and detail are stacked
// in a column above it.
void fill_drop(kit::UiWindow& window, NodeId node, Rect area, const DropFeedback& drop) {
  kit::UiTree& tree = window.tree;
  const bool accepted = drop.kind != DropKind::Refused;
  kit::node_at(tree, node).widget = std::make_unique<kit::DropZone>(kit::DropZone{});
  static_cast<kit::DropZone&>(*kit::node_at(tree, node).widget).active = accepted;
  const NodeId column = kit::add_empty_child(tree, node);
  kit::node_at(tree, column).layout =
      kit::ContainerLayout{.padding = {0, std::round(area.height / 2 - 56), 0, 0},
                           .align_items = kit::Align::Center,
                           .direction = kit::Direction::Column};
  kit::set_node_rect(tree, column, Rect{0, 0, area.width, area.height});
  kit::DropGlyph glyph;
  glyph.active = accepted;
  kit::add_widget_child(window, column, glyph);
  std::string title(app_msg_text(accepted ? AppMsg::DropOpen : AppMsg::DropRefused));
  std::string detail;
  switch (drop.kind) {
    case DropKind::Images: detail = app_text_with_args(AppMsg::DropImages, {{"count", double(drop.count)}}); break;
    case DropKind::Folder: detail = app_text_with_args(AppMsg::DropFolder, {{"name", drop.name}}); break;
    case DropKind::Archive: detail = app_text_with_args(AppMsg::DropArchive, {{"name", drop.name}}); break;
    case DropKind::Open:
    case DropKind::Refused: detail = drop.name; break;
  }
  const float width = std::max(area.width - 64, 0.0f);
  kit::node_fixed_size(kit::add_label_child(window, column, line(std::move(title), 20, 28, true)), width, 28);
  kit::node_fixed_size(kit::add_label_child(window, column, line(std::move(detail), 14, 20, false)), width, 20);
}

// Switches only between the page targets and no mode, so help, the palette or drop feedback is not
// displaced. The targets mode lasts while any fade is left, which lets the frames fade out after
// the choice is gone.
void set_highlight_mode(ViewerCore& viewer) {
  OverlayPanels& o = viewer.model().overlay;
  if (o.mode != kOverlayPageTargets && o.mode != kNoOverlayMode) return;
  o.mode = o.page_choice || !o.target_fades.empty() ? kOverlayPageTargets : kNoOverlayMode;
}

// Clears the state only. Callers close the chooser beforehand and call update_target_highlights
// afterwards, so that the frames follow.
void drop_choice(ViewerCore& viewer) {
  OverlayPanels& o = viewer.model().overlay;
  o.page_choice.reset();
  o.choice_pending = false;
}

// Needs a pending choice and an index within it; the callers check both. The selection is stored
// first because both updates read it.
void select_choice(ViewerCore& viewer, size_t index) {
  viewer.model().overlay.page_choice->selected = index;
  update_target_highlights(viewer);
  update_chooser_view(viewer, build_page_choices(viewer));
}

}  // namespace

// The thresholds are the panel widths for three and two columns, so those fit at about full size,
// and real shrinking happens with one column: w = 300 gives 300 / 377.33 = 0.795. Below a scale of
// 0.4 the panel is no longer reduced.
HelpFit help_fit(float area_width) {
  const float w = area_width - 48;
  HelpFit fit;
  fit.columns = w >= 1100 ? 3 : w >= 738.6667f ? 2 : 1;
  fit.scale = std::clamp(w / help_panel_width(fit.columns), 0.4f, 1.0f);
  return fit;
}

std::vector<TargetEntry> target_entries(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const std::vector<ShownPageRect> rects = viewer_page_rects(viewer);
  std::vector<TargetEntry> out;
  if (rects.empty()) return out;
  const float s = overlay_scale(viewer);
  // The page furthest left is named the left one and the others the right; the webtoon strip
  // stacks its pages, so there the name stands alone.
  float min_x = rects.front().x;
  for (const ShownPageRect& r : rects) min_x = std::min(min_x, r.x);
  const bool webtoon = webtoon_with_pages(viewer);
  for (const ShownPageRect& r : rects) {
    TargetEntry e;
    e.page = r.page;
    const auto it = std::find_if(m.overlay.target_fades.begin(), m.overlay.target_fades.end(),
                                 [&](const TargetFade& f) { return f.page == r.page; });
    if (it != m.overlay.target_fades.end()) e.fade = smoothstep(std::clamp(it->progress, 0.0f, 1.0f));
    if (e.fade > 0 && m.overlay.menu_hover_mark) {
      if (webtoon) {
        e.label = base_name(m, r.page);
      } else {
        const AppMsg side = r.x <= min_x ? AppMsg::TargetLeft : AppMsg::TargetRight;
        e.label = app_text_with_args(AppMsg::TargetTag,
                                     {{"side", std::string(app_msg_text(side))}, {"name", base_name(m, r.page)}});
      }
    }
    e.rect = Rect{r.x / s, r.y / s, r.width / s, r.height / s};  // within the transient node
    out.push_back(std::move(e));
  }
  // A second pass, because dimming needs the fades of all pages. Each page is dimmed by the
  // strongest fade among the others, less its own share: fades of 1 and 0 give dims of 0 and 1.
  for (TargetEntry& e : out) {
    float others = 0;
    for (const TargetEntry& f : out)
      if (&f != &e) others = std::max(others, f.fade);
    e.dim = others * (1 - e.fade);
  }
  return out;
}

// The entries keep the order of the choices, so an index that comes back from the chooser can be
// used on `choices` directly. Without a pending choice the default view is returned.
PageChoiceView build_page_choices(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  PageChoiceView view;
  if (!m.overlay.page_choice) return view;
  const PendingPageChoice& c = *m.overlay.page_choice;
  view.state = c.selected ? ChoiceState::Selected : ChoiceState::Pending;
  view.selected = c.selected;
  view.command = c.command;
  // command_info is asked only after the command is known to be in the table; a missing one ends
  // in a fatal error.
  bool found = false;
  for (const CommandInfo& row : COMMANDS) found |= row.command == c.command;
  if (!found) velk::fatal("command missing from COMMANDS");
  view.title = std::string(app_msg_text(command_info(c.command).label));
  view.question = std::string(target_prompt(c.command));
  for (const PageChoice& choice : c.choices) {
    ChoiceEntryView e;
    e.label = choice.label;
    for (size_t i = 0; i < choice.targets.size(); ++i) e.names += (i ? ", " : "") + base_name(m, choice.targets[i]);
    for (uint64_t page : choice.shown) {
      ChoicePreviewView p;
      // A page without a stored preview keeps an empty entry, so the previews still match the
      // shown pages in number and order.
      for (const ChoicePreview& cp : c.previews)
        if (cp.page == page) p.image = cp.image;
      // A choice can show pages it does not act on; this marks those it does.
      p.covered = std::find(choice.targets.begin(), choice.targets.end(), page) != choice.targets.end();
      e.previews.push_back(std::move(p));
    }
    view.entries.push_back(std::move(e));
  }
  view.destructive = c.command == CommandId::Trash || c.command == CommandId::Delete;
  view.vertical = webtoon_with_pages(viewer);
  return view;
}

// Tells whether a point in window pixels lies on the mode's content rather than on its background.
bool overlay_content_hit(const ViewerOverlay& o, int32_t x, int32_t y) {
  if (!o.window || !o.transient || !kit::node_live(o.window->tree, *o.transient)) return false;
  const kit::UiTree& tree = o.window->tree;
  const float s = o.window->ui_scale > 0 ? o.window->ui_scale : 1;
  const std::optional<NodeId> hit = kit::hit_test_nodes(tree, float(x) / s, float(y) / s);
  if (!hit || !kit::in_subtree(tree, *hit, *o.transient)) return false;
  const kit::UiNode& node = kit::node_at(tree, *o.transient);
  if (node.children.empty()) return true;
  // Help and the palette add their backdrop as the first child, so a hit on it, or on the node
  // itself, is not content.
  return *hit != *o.transient && *hit != node.children.front();
}

void update_viewer_overlay(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerHost& host = viewer.host();
  kit::TextMeasure* measure = host.text_measure();
  // A tree built for another effective DPI counts as outdated and is laid out anew before anything
  // is added to it.
  const uint32_t e = overlay_effective_dpi(host.dpi(), m.settings().ui_scale);
  // 1. The tree for this effective DPI.
  if (measure && (!m.overlay_tree || !m.overlay_tree->window || m.overlay_tree->built_at_dpi != e))
    layout_viewer_overlay(viewer);
  // 4. Nothing without a measure or a tree.
  if (!measure || !m.overlay_tree || !m.overlay_tree->window) return;
  ViewerOverlay& o = *m.overlay_tree;
  kit::UiWindow& window = *o.window;
  // 2. The page area in UI units.
  const float s = float(e) / 96.0f;
  const PageSize size = viewer.viewer_view_size();
  // The page area starts below the title band, and all of it is converted from pixels to UI units.
  const Rect area{0, float(viewer.title_band()) / s, float(size.width) / s, float(size.height) / s};
  // 5, 6. The old node goes; a new one for a mode with content.
  if (o.transient && kit::node_live(window.tree, *o.transient)) kit::remove_ui_node(window, *o.transient);
  // Both refer to nodes of the subtree just removed. Clearing `help_panel` also stops
  // viewer_light_help_rows until help is filled again.
  o.transient.reset();
  o.help_panel.reset();
  const uint8_t mode = m.overlay.mode;
  // Drop feedback needs its data as well as the mode; this test is what allows the dereference in
  // the fill below.
  const bool content = mode == kOverlayModeHelp || mode == kOverlayModePalette || mode == kOverlayPageTargets ||
                       (mode == kOverlayDropFeedback && m.frame.drag_feedback);
  if (content) {
    const NodeId node = kit::add_empty_child(window.tree, o.root);
    kit::set_node_rect(window.tree, node, area);
    kit::node_at(window.tree, node).hit_self = 0;
    if (mode == kOverlayModeHelp) fill_help(viewer, o, node, area, *measure);
    if (mode == kOverlayModePalette) fill_backdrop(window, node, area);
    if (mode == kOverlayPageTargets) fill_targets(viewer, window, node);
    if (mode == kOverlayDropFeedback) fill_drop(window, node, area, *m.frame.drag_feedback);
    // Frames and drop feedback only display something, so the pointer is let through to what lies
    // beneath.
    if (mode == kOverlayPageTargets || mode == kOverlayDropFeedback) kit::make_pointer_transparent(window.tree, node);
    // 7.
    o.transient = node;
  }
  // Also runs when the mode has no content, so that a node just removed disappears from the
  // screen.
  clear_overlay_measures(window.tree);
  // 8. The update step and a redraw.
  kit::layout_ui_window(window, *measure);
  viewer.request_redraw();
}

// A pending choice takes precedence over the menu: while nothing in it is selected there are no
// targets, even if a menu entry is hovered.
std::vector<uint64_t> target_pages(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (const auto& c = m.overlay.page_choice) {
    if (c->selected && *c->selected < c->choices.size()) return c->choices[*c->selected].targets;
    return {};
  }
  if (m.files.menu_target && m.overlay.menu_hover_mark) return {*m.files.menu_target};
  return {};
}

// Without a renderer the highlights jump straight to their end state. With one, this adds the
// missing pages and starts the clock, and step_target_fades does the rest.
void update_target_highlights(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  OverlayPanels& o = m.overlay;
  const std::vector<uint64_t> targets = target_pages(viewer);
  const bool gdi = !m.workers.renderer;
  if (gdi) {
    o.target_fades.clear();
    for (uint64_t p : targets) o.target_fades.push_back({p, 1});
  } else {
    // New targets start at 0. Pages already listed keep their progress, so a target that returns
    // during its fade-out continues from there.
    for (uint64_t p : targets)
      if (std::none_of(o.target_fades.begin(), o.target_fades.end(), [&](const TargetFade& f) { return f.page == p; }))
        o.target_fades.push_back({p, 0});
    const bool moving = std::any_of(o.target_fades.begin(), o.target_fades.end(), [&](const TargetFade& f) {
      const bool target = std::find(targets.begin(), targets.end(), f.page) != targets.end();
      return f.progress != (target ? 1.0f : 0.0f);
    });
    // A running clock is left alone, as setting it again would lose the time since the last step.
    if (moving && !o.target_fade_clock) {
      o.target_fade_clock = double(viewer.host().now_ns()) / 1e9;
      viewer.request_redraw();
    }
  }
  const uint8_t before = o.mode;
  set_highlight_mode(viewer);
  // Tests the mode from before the change: if the targets mode has just ended, its frames still
  // have to be removed. Other modes show no targets and need no rebuild.
  if (before == kOverlayPageTargets || before == kNoOverlayMode) update_viewer_overlay(viewer);
}

// Returns false when no clock runs, so there is nothing to animate.
bool step_target_fades(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  OverlayPanels& o = m.overlay;
  if (!o.target_fade_clock) return false;
  const double now = double(viewer.host().now_ns()) / 1e9;
  // A clock that goes backwards counts as 0, and a long pause is cut to the limit so that the fade
  // does not jump to its end.
  const float dt = float(std::clamp(now - *o.target_fade_clock, 0.0, kFadeStepLimit));
  o.target_fade_clock = now;
  const std::vector<uint64_t> targets = target_pages(viewer);
  bool settled = true;
  for (TargetFade& f : o.target_fades) {
    const bool target = std::find(targets.begin(), targets.end(), f.page) != targets.end();
    // Progress is linear in seconds; the easing is applied in target_entries. A step of a quarter
    // of kTargetFadeIn adds 0.25. min and max land exactly on 1 and 0, which the comparison below
    // relies on.
    f.progress = target ? std::min(1.0f, f.progress + dt / kTargetFadeIn) : std::max(0.0f, f.progress - dt / kTargetFadeOut);
    settled &= f.progress == (target ? 1.0f : 0.0f);
  }
  // Pages that have faded out are dropped before set_highlight_mode runs, as a leftover entry
  // would keep the targets mode alive.
  std::erase_if(o.target_fades, [&](const TargetFade& f) {
    return f.progress <= 0 && std::find(targets.begin(), targets.end(), f.page) == targets.end();
  });
  if (settled) o.target_fade_clock.reset();
  set_highlight_mode(viewer);
  update_viewer_overlay(viewer);
  return true;
}

void close_target_chooser(ViewerCore& viewer) {
  OverlayPanels& o = viewer.model().overlay;
  if (!o.chooser_open) return;
  // Cleared before the host is called, so a nested call finds the chooser closed and returns.
  o.chooser_open = false;
  viewer.host().close_chooser();
}

void update_chooser_view(ViewerCore& viewer, PageChoiceView view) {
  if (!viewer.model().overlay.chooser_open) return;
  viewer.host().update_chooser(view);
}

void confirm_target_choice(ViewerCore& viewer) {
  OverlayPanels& o = viewer.model().overlay;
  if (!o.page_choice || !o.page_choice->selected || *o.page_choice->selected >= o.page_choice->choices.size()) return;
  // Pages and command are copied out because drop_choice destroys the choice they live in. The
  // command runs last, when chooser and selection are already gone.
  std::vector<uint64_t> pages = o.page_choice->choices[*o.page_choice->selected].targets;
  const CommandId command = o.page_choice->command;
  close_target_chooser(viewer);
  drop_choice(viewer);
  update_target_highlights(viewer);
  run_file_command(viewer, command, std::move(pages), true);
}

void target_chooser_command(ViewerCore& viewer, uint64_t kind, int64_t value) {
  OverlayPanels& o = viewer.model().overlay;
  // Confirm and key messages may pass without a choice, since their handlers test for it; the
  // select cases read it directly.
  if (!o.page_choice && kind != kChooserConfirm && kind != kChooserKey) return;
  switch (kind) {
    case kChooserSelect:
    case kChooserSelectConfirm:
      // The negative case is tested before the cast, which would turn it into a huge index.
      if (value < 0 || uint64_t(value) >= o.page_choice->choices.size()) return;
      if (kind == kChooserSelect) {
        select_choice(viewer, size_t(value));
      } else {
        // Sets the selection without refreshing the chooser, because confirming closes it at once.
        o.page_choice->selected = size_t(value);
        confirm_target_choice(viewer);
      }
      break;
    case kChooserCancel:
      close_target_chooser(viewer);
      drop_choice(viewer);
      update_target_highlights(viewer);
      break;
    case kChooserConfirm: confirm_target_choice(viewer); break;
    case kChooserKey: target_chooser_key(viewer, uint16_t(value)); break;
    default: break;
  }
}

// Returns true while a choice is pending, even for a key that does nothing here, and false
// otherwise.
bool target_chooser_key(ViewerCore& viewer, uint16_t key) {
  OverlayPanels& o = viewer.model().overlay;
  if (!o.page_choice) return false;
  const size_t count = o.page_choice->choices.size();
  const std::optional<size_t> at = o.page_choice->selected;
  switch (key) {
    case kKeyReturn: confirm_target_choice(viewer); break;
    case kKeyEscape:
      close_target_chooser(viewer);
      drop_choice(viewer);
      update_target_highlights(viewer);
      break;
    case kKeyLeft:
    case kKeyUp:
      // The selection stops at both ends. With three choices, Left at 0 stays at 0 and Right at 2
      // stays at 2; with none selected yet, Left or Up takes the first and Right or Down the last.
      if (count) select_choice(viewer, at ? (*at == 0 ? 0 : *at - 1) : 0);
      break;
    case kKeyRight:
    case kKeyDown:
      // The count test also keeps count - 1 from wrapping when there are no choices.
      if (count) select_choice(viewer, at ? std::min(*at + 1, count - 1) : count - 1);
      break;
    default: break;
  }
  return true;
}

bool viewer_help_panel_hit(const ViewerCore& viewer, int32_t x, int32_t y) {
  const auto& o = viewer.model().overlay_tree;
  return o && viewer.model().overlay.mode == kOverlayModeHelp && overlay_content_hit(*o, x, y);
}

void viewer_pick_target_at(ViewerCore& viewer, int32_t x, int32_t y, bool confirm) {
  OverlayPanels& o = viewer.model().overlay;
  if (!o.page_choice) return;
  const std::optional<uint64_t> page = viewer_page_at_point(viewer, x, y);
  if (!page) return;
  const std::vector<PageChoice>& choices = o.page_choice->choices;
  // Only a choice whose sole target is the page under the pointer matches; one that covers several
  // pages cannot be picked this way.
  const auto it = std::find_if(choices.begin(), choices.end(),
                               [&](const PageChoice& c) { return c.targets == std::vector<uint64_t>{*page}; });
  if (it == choices.end()) return;
  const size_t index = size_t(it - choices.begin());
  if (confirm) {
    o.page_choice->selected = index;
    confirm_target_choice(viewer);
  } else {
    select_choice(viewer, index);
  }
}

bool viewer_light_help_rows(ViewerCore& viewer, const HeldChord& chord) {
  ViewerModel& m = viewer.model();
  if (!m.overlay_tree || !m.overlay_tree->window || !m.overlay_tree->help_panel) return false;
  const bool matched = light_help_keycaps(*m.overlay_tree->window, *m.overlay_tree->help_panel, chord);
  // Asks for a redraw when any light changed, even if no full chord matched, for example when just
  // a modifier is held.
  if (m.overlay_tree->window->tree.needs_paint) viewer.request_redraw();
  return matched;
}

}  // namespace velk::app
