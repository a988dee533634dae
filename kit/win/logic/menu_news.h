// What an open menu tells the window that asked for it, and the posted
// message words that carry it. A posted message can come from any process
// and the tree may change before it arrives: a receiver reads it only
// through `menu_news_input`, which checks it against the tree.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/core/ui_input.h"
#include "kit/core/ui_types.h"

namespace velk::kit {

class UiWindow;

struct MenuEvent {
  enum class Kind : uint8_t { Chosen = 0, Hot = 1, Closed = 2, BarSwitched = 3 };
  Kind kind = Kind::Closed;
  std::optional<uint32_t> value;  // Chosen: the id; Hot: the id, if any; BarSwitched: the index

  static MenuEvent chosen(uint32_t id) { return {Kind::Chosen, id}; }
  static MenuEvent hot(std::optional<uint32_t> id) { return {Kind::Hot, id}; }
  static MenuEvent closed() { return {Kind::Closed, std::nullopt}; }
  static MenuEvent bar_switched(uint32_t index) { return {Kind::BarSwitched, index}; }
  friend bool operator==(const MenuEvent&, const MenuEvent&) = default;
};

// wParam: the target's index in bits 32 to 63, its generation in 0 to 31.
// lParam: the payload in bits 0 to 31, the kind in 32 to 39 (0 chosen, 1 hot
// with an id, 2 hot without, 3 bar switched, 4 closed), the token's low 24
// bits in 40 to 63.
struct MenuNewsWords {
  uint64_t wparam = 0;
  uint64_t lparam = 0;
  friend bool operator==(const MenuNewsWords&, const MenuNewsWords&) = default;
};

struct MenuNews {
  NodeId target;
  uint32_t token = 0;  // 24 bits
  MenuEvent event;
  friend bool operator==(const MenuNews&, const MenuNews&) = default;
};

MenuNewsWords encode_menu_news(const MenuNews& news);
// None for an unknown kind or a payload where none belongs.
std::optional<MenuNews> decode_menu_news(uint64_t wparam, uint64_t lparam);

// The tree's menu-reply event for news words, or none (the news is dropped)
// when they do not decode, name a node outside the arena, of an old
// generation or removed, or carry a token this window never issued.
std::optional<InputEvent> menu_news_input(const UiWindow& window, uint64_t wparam, uint64_t lparam);

}  // namespace velk::kit
