/*
 * Runs the settings subpage where file extensions are ticked as chips, in three modes: file
 * associations, Explorer thumbnails and image extensions. The window holds two parts, the lists
 * (ticked, baseline, added) and the page with its nodes and status text. A handler edits the
 * lists, then calls refresh_extension_chooser to write them into the widgets, or
 * rebuild_extension_chooser when the set of chips itself changes. The ticks leave the page in
 * apply_extension_chooser, which hands them to the backend or, for image extensions, to the host.
 */
#include "app/ui/settings/assoc_page.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/book/page_source.h"
#include "app/core/process/assoc.h"
#include "app/core/process/file_types.h"
#include "app/ui/settings/internal/page_parts.h"
#include "image/formats.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/label.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/counted_tab.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace assoc_page_detail {

using kit::NodeId;
using Mode = ExtensionChooserMode;
using namespace page_parts;

constexpr float kBarHeight = 64;
constexpr float kTextBoxWidth = 180;
constexpr float kChipGap = 8;

// Typed extensions that name archives, which open as books.
constexpr std::array<std::string_view, 8> kArchiveExtensions = {"7z", "cbz", "zip", "cbr", "rar", "cb7", "cbt", "tar"};
// What the thumbnail page ticks when nothing is registered, in this order.
constexpr std::array<std::string_view, 4> kThumbnailDefaults = {"cbz", "cbr", "cb7", "cbt"};

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

void remove_all(std::vector<std::string>& list, std::string_view s) {
  list.erase(std::remove(list.begin(), list.end(), s), list.end());
}

// Keeps a list free of duplicates. The comparisons on this page check sizes first and then
// membership, which works only while no extension is listed twice.
void append_once(std::vector<std::string>& list, std::string_view s) {
  if (!contains(list, s)) list.emplace_back(s);
}

std::vector<std::string> listed(std::span<const std::string_view> list) {
  return std::vector<std::string>(list.begin(), list.end());
}

ExtensionGroup group_of(const AssocGroup& group) {
  return ExtensionGroup{assoc_group_extensions(group), group.label, group.description, false};
}

// Order does not matter: {jpg, png} equals {png, jpg}. `b` must hold no duplicates, or {jpg, png}
// would match {jpg, jpg}.
bool same_set(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return a.size() == b.size() && std::all_of(b.begin(), b.end(), [&](const std::string& e) { return contains(a, e); });
}

// Both parts of the page exist only while it is open.
struct Open {
  // Both are references into the settings window, so an Open must not be kept once the page is
  // closed or opened anew.
  AssocChooserState& lists;
  ExtensionChooser& page;
};
// Functions that change the page start here and do nothing when it returns nullopt, so a call that
// arrives after the page has closed has no effect.
std::optional<Open> open_page(SettingsWindow& w) {
  if (!w.chooser || !w.chooser_page) return std::nullopt;
  return Open{*w.chooser, *w.chooser_page};
}

// The state the backend reports, read again after an Apply.
void reread_registration(AssocChooserState& lists, ExtensionChooser& page) {
  // Only the registered side is replaced. The ticks and badge_wanted stay as the user set them, so
  // whatever an Apply did not achieve still shows as a difference.
  ChooserInitial again = chooser_initial_state(lists.mode, page.backend);
  lists.baseline = std::move(again.lists.baseline);
  lists.badge_registered = again.lists.badge_registered;
  page.stale = again.stale;
}

// Adds the one control that differs between the modes. The handlers keep a plain pointer to the
// settings window, so it must outlive them. The Thumbnails case reads w.chooser, which must
// therefore be set before this call.
void add_mode_control(SettingsWindow& w, ExtensionChooser& page, NodeId parent, Mode mode) {
  SettingsWindow* self = &w;
  switch (mode) {
    case Mode::Associations: {
      const NodeId button = add_plain_button(w.ui.tree, parent, AppMsg::SettingsAssocOpenWindowsDefaultApps,
                                             kit::ButtonStyle::Standard);
      kit::on_message<kit::Clicked>(w.ui, button, [self](kit::UiWindow&, NodeId, kit::Clicked&) {
        // The page and backend are looked up at the time of the click, as the page may have closed
        // and the backend may be null.
        if (self->chooser_page && self->chooser_page->backend) self->chooser_page->backend->open_default_apps();
      });
      page.default_apps = button;
      break;
    }
    case Mode::Thumbnails: {
      const NodeId row = add_box(w.ui.tree, parent, kit::NodeStyle{.width = fill(), .height = fit()},
                                 kit::ContainerLayout{.gap = 12, .align_items = kit::Align::Center,
                                                      .direction = kit::Direction::Row});
      add_label(w.ui, row, text_of(AppMsg::SettingsAssocShowFormatCorner), {.size = 14}, 20,
                kit::NodeStyle{.width = fit(), .height = fit()});
      kit::Toggle toggle;
      toggle.on = w.chooser->badge_wanted != 0;
      const NodeId id = kit::add_toggle(w.ui, row, std::move(toggle)).id;
      // The message's own value is not used: the handler flips badge_wanted, and the refresh that
      // follows writes the result back into the toggle.
      kit::on_message<kit::ToggleChanged>(w.ui, id, [self](kit::UiWindow&, NodeId, kit::ToggleChanged&) {
        toggle_thumbnail_badge(*self);
      });
      page.badge_toggle = id;
      break;
    }
    case Mode::ImageExtensions: {
      const NodeId row = add_box(w.ui.tree, parent, kit::NodeStyle{.width = fill(), .height = fit()},
                                 kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Center,
                                                      .direction = kit::Direction::Row});
      kit::TextInput input = kit::text_input_new(text_of(AppMsg::SettingsAssocExtensionEGJpg));
      input.font_size = 14;
      const NodeId box = kit::add_text_input(w.ui.tree, row, kit::Rect{}, std::move(input));
      set_style(w.ui.tree, box, kit::NodeStyle{.width = fixed(kTextBoxWidth), .height = fixed(32)});
      kit::on_message<kit::TextSubmitted>(w.ui, box, [self](kit::UiWindow&, NodeId, kit::TextSubmitted& m) {
        add_typed_extensions(*self, m.text.view());
      });
      const NodeId add = add_plain_button(w.ui.tree, row, AppMsg::SettingsAssocAdd, kit::ButtonStyle::Standard);
      kit::on_message<kit::Clicked>(w.ui, add, [self, box](kit::UiWindow& ui, NodeId, kit::Clicked&) {
        if (!kit::node_live(ui.tree, box)) return;
        const kit::TextInput* typed = kit::node_widget_mut<kit::TextInput>(ui, box);
        // The text is copied out first, because add_typed_extensions may clear this very box while
        // it works.
        if (typed) add_typed_extensions(*self, std::string(typed->box.text.view()));
      });
      page.text_box = box;
      break;
    }
  }
}

// Decides whether a group's button clears or selects. One unticked extension is enough for false;
// a group with no extensions would give true.
bool group_all_ticked(const AssocChooserState& lists, const ExtensionGroup& group) {
  return std::all_of(group.extensions.begin(), group.extensions.end(),
                     [&](const std::string& e) { return contains(lists.ticked, e); });
}

std::string typed_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

}  // namespace assoc_page_detail

// Builds the groups from fixed tables, with the user's own extensions as the last group in the
// image mode. That group is the one whose chips can be removed, and it is left out while nothing
// has been added.
std::vector<ExtensionGroup> extension_groups(ExtensionChooserMode mode, const std::vector<std::string>& added) {
  std::vector<ExtensionGroup> out;
  switch (mode) {
    case ExtensionChooserMode::Associations:
      for (const AssocGroup& group : ASSOC_GROUPS) out.push_back(assoc_page_detail::group_of(group));
      break;
    case ExtensionChooserMode::Thumbnails:
      for (const AssocGroup& group : THUMB_GROUPS) out.push_back(assoc_page_detail::group_of(group));
      break;
    case ExtensionChooserMode::ImageExtensions:
      // Starts at 1, so the first association group is not offered among the image extensions.
      for (size_t i = 1; i < ASSOC_GROUPS.size(); ++i) out.push_back(assoc_page_detail::group_of(ASSOC_GROUPS[i]));
      if (!added.empty())
        out.push_back(ExtensionGroup{added, AppMsg::SettingsAssocAddedExtensions,
                                     AppMsg::SettingsAssocOpenedDetectingFormatContent, true});
      break;
  }
  return out;
}

std::vector<std::string> default_extensions(ExtensionChooserMode mode) {
  switch (mode) {
    case ExtensionChooserMode::Associations:
      return assoc_page_detail::listed(DEFAULT_ASSOC_EXTS);
    case ExtensionChooserMode::Thumbnails:
      return assoc_page_detail::listed(assoc_page_detail::kThumbnailDefaults);
    case ExtensionChooserMode::ImageExtensions:
      // add_typed_extensions runs a binary search over this same list, so it has to stay sorted.
      return image::image_file_extensions();
  }
  // Reached only with a value outside the enum; the cases above all return.
  return {};
}

// Works out what the page shows when it opens, and serves again after an Apply to read the
// registration back. The image mode takes its state from the stored Hidden and Extra lists, the
// other two from the backend.
ChooserInitial chooser_initial_state(ExtensionChooserMode mode, AssociationsBackend* backend) {
  ChooserInitial out;
  AssocChooserState& s = out.lists;
  s.mode = mode;
  if (mode == ExtensionChooserMode::ImageExtensions) {
    const std::vector<std::string> hidden = extension_list_snapshot(ExtensionList::Hidden);
    const std::vector<std::string> extra = extension_list_snapshot(ExtensionList::Extra);
    // Ticked means built-in or extra, but not hidden. With jpg and png built in, abc extra and png
    // hidden, the ticks are jpg and abc.
    for (const std::string& e : image::image_file_extensions())
      if (!assoc_page_detail::contains(hidden, e)) assoc_page_detail::append_once(s.ticked, e);
    for (const std::string& e : extra)
      if (!assoc_page_detail::contains(hidden, e)) assoc_page_detail::append_once(s.ticked, e);
    // The baseline equals the ticks, so the image page opens with nothing to apply.
    s.baseline = s.ticked;
    s.added = extra;
    s.added_baseline = extra;
  } else if (backend) {
    if (mode == ExtensionChooserMode::Associations) {
      AssociationState state = backend->association_state();
      s.baseline = std::move(state.registered);
      out.stale = state.stale;
    } else {
      ThumbnailState state = backend->thumbnail_state();
      s.baseline = std::move(state.extensions);
      // A broken thumbnail registration and a stale association registration share one flag from
      // here on.
      out.stale = state.broken;
    }
    // When nothing is registered the defaults are ticked but the baseline stays empty. The
    // thumbnail page then opens with 4 ticks against 0 registered, so Apply is enabled at once.
    s.ticked = s.baseline.empty() ? default_extensions(mode) : s.baseline;
  } else {
    s.ticked = default_extensions(mode);
  }
  // Without a backend the badge counts as off. Wanted and registered start out equal, so the badge
  // is no pending change.
  const uint8_t badge = backend && backend->badge_enabled() ? 1 : 0;
  s.badge_registered = badge;
  s.badge_wanted = badge;
  return out;
}

// The order matters here: the state and the page go into the window first, then the controls that
// read them are added, then the groups are built and the refresh fills in texts, ticks and enabled
// states.
void open_extension_chooser(SettingsWindow& w, ExtensionChooserMode mode) {
  struct Texts {
    AppMsg parent, title, description;
  };
  const Texts t = mode == ExtensionChooserMode::Associations
                      ? Texts{AppMsg::SettingsSectionFiles, AppMsg::SettingsAssocFileAssociations,
                              AppMsg::SettingsAssocRegistersVelkviewChosenExtensions}
                  : mode == ExtensionChooserMode::Thumbnails
                      ? Texts{AppMsg::SettingsSectionFiles, AppMsg::SettingsAssocExplorerThumbnails,
                              AppMsg::SettingsAssocVelkviewMakesExplorerThumbnails}
                      : Texts{AppMsg::SettingsSectionImages, AppMsg::SettingsAssocImageExtensions,
                              AppMsg::SettingsAssocUncheckedExtensionsSkipped};
  const SubpageNodes frame =
      open_settings_subpage(w, t.parent, page_parts::text_of(t.title), page_parts::text_of(t.description));
  auto page = std::make_shared<ExtensionChooser>();
  page->backend = w.host->association_backend();
  ChooserInitial initial = chooser_initial_state(mode, page->backend);
  page->stale = initial.stale;
  w.chooser = std::move(initial.lists);
  w.chooser_page = page;

  kit::UiTree& tree = w.ui.tree;
  const kit::NodeId top =
      page_parts::add_box(tree, frame.toolbar, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                          kit::ContainerLayout{.padding = {0, 4, 0, 0}, .gap = 12, .align_items = kit::Align::Start});
  assoc_page_detail::add_mode_control(w, *page, top, mode);
  kit::NoteBox notice;
  notice.text = page_parts::text_of(AppMsg::SettingsAssocRegisteredProgramLocationDiffers);
  notice.warning = true;
  // Added in each mode, whether it applies or not; refresh_extension_chooser shows or hides it by
  // the stale flag.
  page->stale_notice = kit::add_widget_with_rect(tree, top, kit::Rect{}, std::move(notice));
  page_parts::set_style(tree, page->stale_notice,
                        kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});

  const kit::NodeId bar = page_parts::add_box(
      tree, top,
      kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fixed(assoc_page_detail::kBarHeight)},
      kit::ContainerLayout{.gap = 8, .align_items = kit::Align::Center, .direction = kit::Direction::Row});
  // Left empty here, as the refresh at the end writes the text.
  page->summary = page_parts::add_label(w.ui, bar, {}, {.size = 12}, 16,
                                        kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                                        kit::LabelColor::Secondary, 2);
  page->restore =
      page_parts::add_plain_button(w.ui.tree, bar, AppMsg::SettingsRestoreDefaults, kit::ButtonStyle::Standard);
  page->apply = page_parts::add_plain_button(w.ui.tree, bar, AppMsg::SettingsAssocApply, kit::ButtonStyle::Accent);
  SettingsWindow* self = &w;
  kit::on_message<kit::Clicked>(
      w.ui, page->restore, [self](kit::UiWindow&, kit::NodeId, kit::Clicked&) { restore_default_extensions(*self); });
  kit::on_message<kit::Clicked>(w.ui, page->apply,
                                [self](kit::UiWindow&, kit::NodeId, kit::Clicked&) { apply_extension_chooser(*self); });
  // build_extension_groups puts its blocks under this node, so it must be set before that call.
  page->groups_view = frame.content;
  build_extension_groups(w);
  refresh_extension_chooser(w);
}

// Throws the group blocks away and makes them anew from the lists, on opening and whenever an
// extension is added or removed. It does not write the summary or the button labels and does not
// keep the scroll position; the callers see to that.
void build_extension_groups(SettingsWindow& w) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  ExtensionChooser& page = open->page;
  kit::UiTree& tree = w.ui.tree;
  // A block may already be gone from the tree, so each one is checked before it is removed.
  for (const ChooserGroupNodes& g : page.group_nodes)
    if (kit::node_live(tree, g.block)) kit::remove_ui_node(w.ui, g.block);
  page.group_nodes.clear();
  page.groups = extension_groups(open->lists.mode, open->lists.added);
  SettingsWindow* self = &w;
  for (size_t i = 0; i < page.groups.size(); ++i) {
    const ExtensionGroup& group = page.groups[i];
    ChooserGroupNodes nodes;
    nodes.block = page_parts::add_box(tree, page.groups_view,
                                      kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                                      kit::ContainerLayout{.gap = 12, .align_items = kit::Align::Stretch});
    const kit::NodeId header = page_parts::add_box(
        tree, nodes.block, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
        kit::ContainerLayout{.gap = 16, .align_items = kit::Align::Center, .direction = kit::Direction::Row});
    const kit::NodeId column =
        page_parts::add_box(tree, header, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                            kit::ContainerLayout{.gap = 2, .align_items = kit::Align::Stretch});
    page_parts::add_label(w.ui, column, page_parts::text_of(group.title), {.size = 14, .weight = 1}, 20,
                          kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()});
    page_parts::add_label(w.ui, column, page_parts::text_of(group.description), {.size = 12}, 16,
                          kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                          kit::LabelColor::Secondary, 0);
    nodes.button =
        page_parts::add_plain_button(w.ui.tree, header, AppMsg::SettingsAssocSelectAll, kit::ButtonStyle::Standard);
    // The handler holds the group's index, which stays right because the groups and their buttons
    // are replaced together; toggle_group still checks the range.
    kit::on_message<kit::Clicked>(w.ui, nodes.button,
                                  [self, i](kit::UiWindow&, kit::NodeId, kit::Clicked&) { toggle_group(*self, i); });
    const kit::NodeId chips =
        page_parts::add_box(tree, nodes.block, kit::NodeStyle{.width = page_parts::fill(), .height = page_parts::fit()},
                            kit::ContainerLayout{.gap = assoc_page_detail::kChipGap,
                                                 .line_gap = assoc_page_detail::kChipGap,
                                                 .direction = kit::Direction::Row,
                                                 .wrap = true});
    for (const std::string& extension : group.extensions) {
      kit::CountedTab chip;
      chip.label = "." + extension;
      chip.pill = false;
      chip.closable = group.removable;
      // `check` and `selected` are kept in step, here and in refresh_extension_chooser, so the
      // tick and the chip's highlight agree.
      chip.check = assoc_page_detail::contains(open->lists.ticked, extension) ? 1 : 0;
      chip.selected = chip.check == 1;
      const kit::NodeId node = kit::add_widget_with_rect(tree, chips, kit::Rect{}, std::move(chip));
      page_parts::set_style(tree, node, kit::NodeStyle{.width = page_parts::fit(), .height = page_parts::fit()});
      // The handler owns a copy of the extension, since page.groups is replaced on the next build.
      kit::on_message<kit::ToggleChanged>(w.ui, node,
                                          [self, extension](kit::UiWindow&, kit::NodeId, kit::ToggleChanged& m) {
                                            set_extension_ticked(*self, extension, m.on);
                                          });
      if (group.removable)
        kit::on_message<kit::TabCloseClicked>(w.ui, node,
                                              [self, extension](kit::UiWindow&, kit::NodeId, kit::TabCloseClicked&) {
                                                remove_added_extension(*self, extension);
                                              });
      nodes.chips.push_back(ChooserChip{node, extension});
    }
    page.group_nodes.push_back(std::move(nodes));
  }
  ++page.builds;
}

// A status message from the last action hides the counts until another action resets it. Otherwise
// the text gives the size of the baseline, not the number of ticks: with 5 registered and 2
// changes it is made from 5 and 2.
std::string extension_chooser_summary(const SettingsWindow& w) {
  if (!w.chooser || !w.chooser_page) return {};
  const ExtensionChooser& page = *w.chooser_page;
  if (page.status) return *page.status;
  const AssocChooserState& s = *w.chooser;
  const double pending = static_cast<double>(count_assoc_changes(s));
  const double in_force = static_cast<double>(s.baseline.size());
  if (s.mode == ExtensionChooserMode::ImageExtensions) {
    if (pending == 0)
      return app_text_with_args(AppMsg::SettingsAssocExtensionsShownAdded,
                                {{"shown", in_force}, {"added", static_cast<double>(s.added.size())}});
    return app_text_with_args(AppMsg::SettingsAssocExtensionsPending, {{"shown", in_force}, {"pending", pending}});
  }
  if (pending == 0) return app_text_with_args(AppMsg::SettingsAssocRegisteredCount, {{"registered", in_force}});
  return app_text_with_args(AppMsg::SettingsAssocRegisteredPending, {{"registered", in_force}, {"pending", pending}});
}

// Compares the ticks alone, as a set. Extensions that were added but are not ticked do not enable
// the button, nor does the badge.
bool chooser_restore_enabled(const SettingsWindow& w) {
  if (!w.chooser) return false;
  return !assoc_page_detail::same_set(w.chooser->ticked, default_extensions(w.chooser->mode));
}

bool chooser_apply_enabled(const SettingsWindow& w) {
  if (!w.chooser || !w.chooser_page) return false;
  const AssocChooserState& s = *w.chooser;
  // A stale registration can be applied again even when the ticks have not changed, which is how
  // it gets renewed.
  if (w.chooser_page->stale) return true;
  // The badge alone is worth applying only when some thumbnails are registered. With an empty
  // baseline it goes along with the ticks instead.
  if (s.mode == ExtensionChooserMode::Thumbnails && !s.baseline.empty() && s.badge_wanted != s.badge_registered)
    return true;
  // Different sizes settle it. With equal sizes and no duplicates, finding each tick in the
  // baseline is enough to prove the two sets equal.
  if (s.ticked.size() != s.baseline.size()) return true;
  for (const std::string& e : s.ticked)
    if (!assoc_page_detail::contains(s.baseline, e)) return true;
  // Catches what the ticks cannot show: removing an added extension that was already unticked
  // leaves ticked equal to the baseline but shortens `added`.
  return s.added != s.added_baseline;
}

// Writes the current lists into widgets that already exist, without adding or removing nodes. Each
// edit ends here, directly or through a rebuild, so a new edit function has to do the same or the
// page shows old state.
void refresh_extension_chooser(SettingsWindow& w) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  ExtensionChooser& page = open->page;
  kit::UiTree& tree = w.ui.tree;
  if (kit::Label* summary = kit::node_widget_mut<kit::Label>(w.ui, page.summary))
    summary->text = extension_chooser_summary(w);
  for (size_t i = 0; i < page.group_nodes.size() && i < page.groups.size(); ++i) {
    const ChooserGroupNodes& nodes = page.group_nodes[i];
    const std::string label = page_parts::text_of(assoc_page_detail::group_all_ticked(open->lists, page.groups[i])
                                                      ? AppMsg::SettingsAssocClearAll
                                                      : AppMsg::SettingsAssocSelectAll);
    kit::Widget& widget = *kit::node_at(tree, nodes.button).widget;
    // The label is compared first, and the widget is opened for writing only when it differs, so
    // unchanged buttons are left alone. The chips below follow the same pattern.
    if (widget.type_id() == kit::type_id_of<kit::Button>() && static_cast<kit::Button&>(widget).label != label) {
      if (kit::Button* button = kit::node_widget_mut<kit::Button>(w.ui, nodes.button)) button->label = label;
    }
    for (const ChooserChip& chip : nodes.chips) {
      const uint8_t check = assoc_page_detail::contains(open->lists.ticked, chip.extension) ? 1 : 0;
      kit::Widget& held = *kit::node_at(tree, chip.node).widget;
      // The type is checked before the cast below, which has no check of its own.
      if (held.type_id() != kit::type_id_of<kit::CountedTab>()) continue;
      if (static_cast<kit::CountedTab&>(held).check == check) continue;
      if (kit::CountedTab* tab = kit::node_widget_mut<kit::CountedTab>(w.ui, chip.node)) {
        tab->check = check;
        tab->selected = check == 1;
      }
    }
  }
  // Set in the Thumbnails mode only, where the toggle exists.
  if (page.badge_toggle)
    if (kit::Toggle* toggle = kit::node_widget_mut<kit::Toggle>(w.ui, *page.badge_toggle))
      toggle->on = open->lists.badge_wanted != 0;
  kit::set_node_visible(tree, page.stale_notice, page.stale);
  kit::set_node_enabled(tree, page.restore, chooser_restore_enabled(w));
  kit::set_node_enabled(tree, page.apply, chooser_apply_enabled(w));
  w.host->invalidate();
}

// Rebuilds the chips without making the list jump: the scroll offset is saved, the blocks are
// replaced and the offset is put back.
void rebuild_extension_chooser(SettingsWindow& w) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  const kit::NodeId view = open->page.groups_view;
  const kit::UiNode& before = kit::node_at(w.ui.tree, view);
  // Copied as values before the build, since removing and adding nodes can change the node that
  // `before` refers to.
  const float x = before.scroll_x, y = before.scroll_y;
  build_extension_groups(w);
  refresh_extension_chooser(w);
  // The new blocks get their sizes from this layout, so it has to run before the scroll offset is
  // restored against them.
  if (w.ui.text_measure) kit::layout_ui_window(w.ui, *w.ui.text_measure);
  kit::set_scroll_offset(w.ui.tree, view, x, y);
}

void set_extension_ticked(SettingsWindow& w, std::string_view extension, bool ticked) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  // Removing first and then adding keeps the extension listed once, even when it was already
  // ticked. It may move to the end, which does not matter as the ticks are compared as a set.
  assoc_page_detail::remove_all(open->lists.ticked, extension);
  if (ticked) open->lists.ticked.emplace_back(extension);
  open->page.status.reset();
  refresh_extension_chooser(w);
}

// With one of three extensions ticked the first call ticks the other two, and the next call clears
// all three. An index past the groups is ignored.
void toggle_group(SettingsWindow& w, size_t index) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open || index >= open->page.groups.size()) return;
  const ExtensionGroup& group = open->page.groups[index];
  if (assoc_page_detail::group_all_ticked(open->lists, group)) {
    for (const std::string& e : group.extensions) assoc_page_detail::remove_all(open->lists.ticked, e);
  } else {
    for (const std::string& e : group.extensions) assoc_page_detail::append_once(open->lists.ticked, e);
  }
  open->page.status.reset();
  refresh_extension_chooser(w);
}

// Added extensions keep their chips but lose their ticks, since the ticks are replaced by the
// built-in defaults. The badge is not touched.
void restore_default_extensions(SettingsWindow& w) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  AssocChooserState& s = open->lists;
  s.ticked.clear();
  for (const std::string& e : default_extensions(s.mode)) assoc_page_detail::append_once(s.ticked, e);
  open->page.status.reset();
  // Tells the user that the added extensions are now off. It is set after the reset above and only
  // when the restore leaves something to apply.
  if (s.mode == ExtensionChooserMode::ImageExtensions && !s.added.empty() && count_assoc_changes(s) > 0)
    open->page.status = app_text_with_args(AppMsg::SettingsAssocRestoredAddedOff,
                                           {{"count", static_cast<double>(s.added.size())}});
  refresh_extension_chooser(w);
}

// Sorts each typed extension into refused, already shown or newly ticked. If jpg is ticked and the
// entry holds jpg, cbz and a new abc, then abc is added and ticked, cbz is refused, and the status
// names only cbz because a refusal takes precedence over the note about jpg.
void add_typed_extensions(SettingsWindow& w, std::string_view text) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open || open->lists.mode != ExtensionChooserMode::ImageExtensions) return;
  AssocChooserState& s = open->lists;
  auto [valid, refused] = parse_extension_entry(text);
  // Nothing usable was typed, so the status asks for an extension and the lists stay as they are.
  if (valid.empty() && refused.empty()) {
    open->page.status = page_parts::text_of(AppMsg::SettingsAssocEnterExtension110);
    refresh_extension_chooser(w);
    return;
  }
  const size_t added_before = s.added.size();
  const std::vector<std::string>& built_in = image::image_file_extensions();
  std::vector<std::string> shown;
  for (const std::string& e : valid) {
    if (std::find(assoc_page_detail::kArchiveExtensions.begin(), assoc_page_detail::kArchiveExtensions.end(), e) !=
        assoc_page_detail::kArchiveExtensions.end()) {
      // Archives parse as valid but join the refused names here, so one message covers both kinds.
      refused.push_back(e);
      continue;
    }
    // Built-in extensions already have a chip and are only ticked; the others also join `added`,
    // which gives them one.
    if (!std::binary_search(built_in.begin(), built_in.end(), e)) assoc_page_detail::append_once(s.added, e);
    if (assoc_page_detail::contains(s.ticked, e)) {
      shown.push_back("." + e);
    } else {
      s.ticked.push_back(e);
    }
  }
  open->page.status.reset();
  if (!refused.empty()) {
    open->page.status =
        app_text_with_args(AppMsg::SettingsAssocNotAdded, {{"names", assoc_page_detail::typed_names(refused)}});
  } else if (!shown.empty()) {
    open->page.status =
        app_text_with_args(AppMsg::SettingsAssocAlreadyShown, {{"names", assoc_page_detail::typed_names(shown)}});
  }
  // The box is cleared once something parsed as valid, even if that was only an archive. An entry
  // with nothing valid stays in the box for the user to correct.
  if (!valid.empty() && open->page.text_box && kit::node_live(w.ui.tree, *open->page.text_box))
    if (kit::TextInput* input = kit::node_widget_mut<kit::TextInput>(w.ui, *open->page.text_box))
      kit::textbox_clear(input->box);
  // New chips need a rebuild. Ticking an extension that already has a chip, built in or added
  // earlier, needs only a refresh.
  if (s.added.size() != added_before) {
    rebuild_extension_chooser(w);
  } else {
    refresh_extension_chooser(w);
  }
}

// Drops the extension from both lists, so no tick is left without a chip. `extension` may point
// into the handler of the chip being removed, so it is used before the rebuild takes that chip
// away.
void remove_added_extension(SettingsWindow& w, std::string_view extension) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  assoc_page_detail::remove_all(open->lists.added, extension);
  assoc_page_detail::remove_all(open->lists.ticked, extension);
  open->page.status.reset();
  rebuild_extension_chooser(w);
}

// Changes the wanted value only; the registered one moves when the state is read again after an
// Apply.
void toggle_thumbnail_badge(SettingsWindow& w) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return;
  open->lists.badge_wanted = open->lists.badge_wanted ? 0 : 1;
  open->page.status.reset();
  refresh_extension_chooser(w);
}

// Returns false when the page is not open or the registration failed, and true otherwise. The page
// is refreshed in both outcomes, with the result as its status.
bool apply_extension_chooser(SettingsWindow& w) {
  const std::optional<assoc_page_detail::Open> open = assoc_page_detail::open_page(w);
  if (!open) return false;
  AssocChooserState& s = open->lists;
  ExtensionChooser& page = open->page;
  bool applied = true;
  if (s.mode == ExtensionChooserMode::ImageExtensions) {
    ImageExtensionsBox box;
    // The inverse of chooser_initial_state: whatever is not ticked becomes hidden. With jpg and
    // png built in, abc added and only jpg ticked, hidden is png and abc while extra still holds
    // abc, so its chip survives.
    for (const std::string& e : image::image_file_extensions())
      if (!assoc_page_detail::contains(s.ticked, e)) box.hidden.push_back(e);
    for (const std::string& e : s.added)
      if (!assoc_page_detail::contains(s.ticked, e)) box.hidden.push_back(e);
    box.extra = s.added;
    // This mode has no backend to read back from, so the page takes its own lists as the new
    // baseline and nothing stays pending.
    s.baseline = s.ticked;
    s.added_baseline = s.added;
    page.status = page_parts::text_of(AppMsg::SettingsAssocAppliedTakesEffectCurrent);
    w.host->send_settings_message(ImageExtensionsChanged{std::move(box)});
  } else {
    const double count = static_cast<double>(s.ticked.size());
    // A missing backend becomes an ordinary error status, so it is reported in the same way as a
    // failed registration.
    const AssocStatus status = !page.backend ? AssocStatus(Err(std::string("the program's path is unknown")))
                               : s.mode == ExtensionChooserMode::Thumbnails
                                   ? page.backend->apply_thumbnail_handlers(s.ticked, s.badge_wanted != 0)
                                   : page.backend->apply_associations(s.ticked);
    if (!status.ok()) {
      applied = false;
      page.status = app_text_with_args(AppMsg::SettingsAssocCouldNotRegister, {{"error", status.error()}});
    } else if (s.mode == ExtensionChooserMode::Thumbnails) {
      // Applying with no ticks is allowed and is reported as removing the registration.
      page.status = s.ticked.empty()
                        ? page_parts::text_of(AppMsg::SettingsAssocAllExplorerThumbnailsRemoved)
                        : app_text_with_args(AppMsg::SettingsAssocRegisteredThumbnails, {{"count", count}});
    } else {
      page.status = s.ticked.empty()
                        ? page_parts::text_of(AppMsg::SettingsAssocAllFileAssociationsRemoved)
                        : app_text_with_args(AppMsg::SettingsAssocRegisteredChooseDefault, {{"count", count}});
    }
    // Runs after a failure too, so the summary's counts and the Apply button rest on what the
    // backend reports and not on what was asked for.
    assoc_page_detail::reread_registration(s, page);
  }
  refresh_extension_chooser(w);
  return applied;
}

}  // namespace velk::app
