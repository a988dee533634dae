// The viewer's context menu: its fixed model, with and without pages, and
// the marks and greyed items the view state gives. The Windows program draws
// it with the toolkit's menu engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/book/spread_layout.h"

namespace velk::app {

std::vector<MenuDescItem> viewer_menu_model(bool has_pages);

// What the marks and the greyed items depend on.
struct ViewerMenuState {
  bool has_pages = false;
  uint8_t layout = 2;            // 0/1 two pages, 2 single, 4 webtoon
  uint8_t double_direction = 0;  // the remembered two-page direction, 1 right to left
  bool cover = false;
  bool zoom_locked = false;
  bool position_locked = false;
  FitMode fit = FitMode::Window;
  float zoom = 1.0f;
  bool editor_set = false;
  // Where the view stands: spreads (webtoon: pages) and the current one.
  uint64_t spread_count = 0;
  uint64_t spread_index = 0;
  bool random = false;
  uint8_t book_end = 0;  // 0 next, 1 wrap, 2 stop, 3 ask
  // The neighbour lookup per direction: true a book exists or the listing is
  // not read yet, false the listing holds none.
  bool next_book_may_exist = true;
  bool prev_book_may_exist = true;
  bool memory_page = false;  // the menu page is a pasted image
  bool page_bookmarked = false;
};

MenuContext viewer_menu_context(const ViewerMenuState& state);

// The menu's rows for the engine: the model built with the state's context,
// each command row's item id its CommandId + 1.
std::vector<kit::MenuItem> viewer_menu_items(const ViewerMenuState& state, const MessageText& text);

// The command of a chosen item id; none for an id no row has.
std::optional<CommandId> viewer_menu_command(uint32_t item_id);

}  // namespace velk::app
