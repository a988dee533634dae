/*
 * Builds the viewer's menu rows from a snapshot of the view state and turns a chosen row back into
 * a command. viewer_menu_items picks the fixed model for pages or no pages, has build_command_menu
 * combine it with the marked and disabled lists from viewer_menu_context, and then numbers the
 * rows. viewer_menu_command undoes that numbering, so the two must change together. No state is
 * kept between calls, so a menu is only as current as the snapshot passed in.
 */
#include "app/core/command/viewer_menu.h"

#include "app/core/base/app_messages.h"

namespace velk::app {

namespace {

using D = MenuDescItem;
using C = CommandId;

MessageIndex index_of(AppMsg m) { return static_cast<MessageIndex>(m); }

// Descends into submenus and numbers the action rows that carry a command; other rows keep the id
// they came with. The + 1 keeps 0 free, which viewer_menu_command reads as no command.
void number_items(std::vector<kit::MenuItem>& items) {
  for (kit::MenuItem& item : items) {
    if (item.kind == kit::MenuItem::Kind::Submenu)
      number_items(item.items);
    else if (item.kind == kit::MenuItem::Kind::Action && item.command != kNoCommand)
      item.id = uint32_t(item.command) + 1;
  }
}

}  // namespace

std::vector<MenuDescItem> viewer_menu_model(bool has_pages) {
  if (!has_pages)
    return {D::of(C::OpenFile), D::of(C::OpenFolder), D::separator(),
            D::of(C::Fullscreen), D::of(C::Settings), D::of(C::Exit)};
  return {
      D::of(C::Next),
      D::of(C::Prev),
      D::submenu(index_of(AppMsg::MenuGo), {D::of(C::NextBook), D::of(C::PrevBook), D::separator(), D::of(C::First),
                                            D::of(C::Last), D::of(C::LastRead)}),
      D::separator(),
      D::submenu(index_of(AppMsg::MenuView), {D::of(C::Single), D::of(C::Double), D::of(C::Webtoon), D::separator(),
                                              D::of(C::RightToLeft), D::of(C::Cover)}),
      D::submenu(index_of(AppMsg::CommandGroupZoom),
                 {D::of(C::FitWindow), D::of(C::FitWidth), D::of(C::FitHeight), D::of(C::Original),
                  D::of(C::OriginalOrFit), D::separator(), D::of(C::ZoomIn), D::of(C::ZoomOut), D::separator(),
                  D::of(C::LockZoom), D::of(C::LockPosition)}),
      D::submenu(index_of(AppMsg::CommandGroupRotate), {D::of(C::RotateCw), D::of(C::RotateCcw), D::of(C::Mirror),
                                                        D::of(C::Flip), D::separator(), D::of(C::ResetRotation)}),
      D::separator(),
      D::submenu(index_of(AppMsg::MenuCopy), {D::of(C::CopyImage), D::of(C::CopyView), D::of(C::CopyPath),
                                              D::of(C::CopyFile), D::separator(), D::of(C::CopyToFavorites)}),
      D::of(C::Paste),
      D::separator(),
      D::of(C::Bookmark),
      D::of(C::ImageInfo),
      D::of(C::RevealFile),
      D::of(C::OpenInEditor),
      D::of(C::SetWallpaper),
      D::separator(),
      D::of(C::Trash),
      D::separator(),
      D::of(C::Fullscreen),
      D::of(C::Settings),
      D::of(C::Exit),
  };
}

MenuContext viewer_menu_context(const ViewerMenuState& s) {
  MenuContext ctx;
  ctx.page_bookmarked = s.page_bookmarked;
  const bool webtoon = s.layout == 4;
  const bool two_pages = s.layout == 0 || s.layout == 1;
  ctx.marked.push_back(webtoon ? C::Webtoon : two_pages ? C::Double : C::Single);
  // In a two-page layout the mark follows the layout itself; in the others it shows the remembered
  // direction. Layout 0 with double_direction 1 therefore gets no mark, while layout 2 with the
  // same value does.
  if (two_pages ? s.layout == 1 : s.double_direction == 1) ctx.marked.push_back(C::RightToLeft);
  if (s.cover) ctx.marked.push_back(C::Cover);
  if (s.zoom_locked) ctx.marked.push_back(C::LockZoom);
  if (s.position_locked) ctx.marked.push_back(C::LockPosition);
  switch (s.fit) {
    case FitMode::Window: ctx.marked.push_back(C::FitWindow); break;
    case FitMode::Width: ctx.marked.push_back(C::FitWidth); break;
    case FitMode::Height: ctx.marked.push_back(C::FitHeight); break;
    case FitMode::Zoom:
      // The comparison is exact: at a zoom of 1.25 none of the fit rows is marked.
      if (s.zoom == 1.0f) ctx.marked.push_back(C::Original);
      break;
  }

  if (!s.editor_set) ctx.disabled.push_back(C::OpenInEditor);
  if (!s.has_pages) return ctx;
  if (webtoon) {
    ctx.disabled.push_back(C::FitHeight);
    ctx.disabled.push_back(C::RightToLeft);
  }
  const bool several = s.spread_count >= 2;
  // Tells whether a step past the first or last spread can still lead somewhere. Random order
  // overrides book_end once there are two spreads; otherwise wrapping needs two spreads, and
  // values 0 and 3 depend on the neighbour lookup.
  auto edge_enabled = [&](bool book_may_exist) {
    if (several && s.random) return true;
    switch (s.book_end) {
      case 1: return several;  // wrap
      case 2: return false;    // stop
      default: return book_may_exist;
    }
  };
  // Adding 1 to the index avoids count - 1, which would wrap at zero in the unsigned type. With 5
  // spreads, index 4 gives 5 >= 5 and is the last.
  const bool at_last = s.spread_count == 0 || s.spread_index + 1 >= s.spread_count;
  const bool at_first = s.spread_index == 0;
  if (at_last && !edge_enabled(s.next_book_may_exist)) ctx.disabled.push_back(C::Next);
  if (at_first && !edge_enabled(s.prev_book_may_exist)) ctx.disabled.push_back(C::Prev);
  if (!s.next_book_may_exist) ctx.disabled.push_back(C::NextBook);
  if (!s.prev_book_may_exist) ctx.disabled.push_back(C::PrevBook);
  if (s.memory_page)
    for (C c : {C::RevealFile, C::CopyPath, C::CopyFile, C::Trash, C::Delete, C::Bookmark}) ctx.disabled.push_back(c);
  return ctx;
}

std::vector<kit::MenuItem> viewer_menu_items(const ViewerMenuState& state, const MessageText& text) {
  const std::vector<MenuDescItem> model = viewer_menu_model(state.has_pages);
  std::vector<kit::MenuItem> items = build_command_menu(model, viewer_menu_context(state), text);
  number_items(items);
  return items;
}

std::optional<CommandId> viewer_menu_command(uint32_t item_id) {
  // Valid ids run from 1 to kCommandCount, so id 1 is the command with value 0. The check must
  // precede the subtraction, which would wrap for 0.
  if (item_id == 0 || item_id > kCommandCount) return std::nullopt;
  return CommandId(item_id - 1);
}

}  // namespace velk::app
