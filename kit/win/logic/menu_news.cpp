/*
 * Packs a menu event, its target node and its token into two 64-bit message words, and turns such
 * words back into an input event for the tree. Encoding and decoding share one bit layout and the
 * kind numbers below, which differ from the values of MenuEvent::Kind. On arrival the words are
 * decoded first, then the target must be live and the token must match a recent serial of the
 * window before a reply is filled in.
 */
#include "kit/win/logic/menu_news.h"

#include <algorithm>

#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"

namespace velk::kit {
namespace {

// Hot takes two kinds because the payload has no spare value for "no id": id 0 travels as kHotId
// with payload 0.
constexpr uint8_t kChosen = 0, kHotId = 1, kHotNone = 2, kBarSwitched = 3, kClosed = 4;
constexpr uint32_t kTokenMask = 0xFFFFFF;

// The tree's reply kinds: a value, nothing, an optional value, a pair.
constexpr uint32_t kReplyValue = 0, kReplyEmpty = 1, kReplyOptional = 2, kReplyPair = 3;

}  // namespace

MenuNewsWords encode_menu_news(const MenuNews& news) {
  uint8_t kind = kClosed;
  uint32_t payload = 0;
  switch (news.event.kind) {
    case MenuEvent::Kind::Chosen:
      kind = kChosen;
      payload = news.event.value.value_or(0);
      break;
    case MenuEvent::Kind::Hot:
      kind = news.event.value ? kHotId : kHotNone;
      payload = news.event.value.value_or(0);
      break;
    case MenuEvent::Kind::BarSwitched:
      kind = kBarSwitched;
      payload = news.event.value.value_or(0);
      break;
    case MenuEvent::Kind::Closed:
      break;
  }
  // Index and token are widened before the shift, since a 32-bit value cannot be shifted by 32 or
  // more. Index 5 with generation 2 gives 0x0000000500000002.
  return {uint64_t{news.target.index} << 32 | news.target.generation,
          uint64_t{news.token & kTokenMask} << 40 | uint64_t{kind} << 32 | payload};
}

std::optional<MenuNews> decode_menu_news(uint64_t wparam, uint64_t lparam) {
  MenuNews news;
  news.target = {static_cast<uint32_t>(wparam >> 32), static_cast<uint32_t>(wparam)};
  news.token = static_cast<uint32_t>(lparam >> 40);
  const auto payload = static_cast<uint32_t>(lparam);
  switch (static_cast<uint8_t>(lparam >> 32)) {
    case kChosen:
      news.event = MenuEvent::chosen(payload);
      return news;
    case kHotId:
      news.event = MenuEvent::hot(payload);
      return news;
    case kBarSwitched:
      news.event = MenuEvent::bar_switched(payload);
      return news;
    case kHotNone:
      if (payload != 0) return std::nullopt;
      news.event = MenuEvent::hot(std::nullopt);
      return news;
    case kClosed:
      if (payload != 0) return std::nullopt;
      news.event = MenuEvent::closed();
      return news;
    default:
      return std::nullopt;
  }
}

std::optional<InputEvent> menu_news_input(const UiWindow& window, uint64_t wparam, uint64_t lparam) {
  const std::optional<MenuNews> news = decode_menu_news(wparam, lparam);
  if (!news || !node_live(window.tree, news->target)) return std::nullopt;
  const auto& issued = window.recent_menu_serials;
  // Just 24 bits travelled, so the full serials are masked too; serial 0x1000001 matches token 1.
  if (std::none_of(issued.begin(), issued.end(), [&](uint32_t s) { return (s & kTokenMask) == news->token; })) {
    return std::nullopt;
  }
  InputEvent e;
  e.kind = InputKind::MenuReply;
  e.target = news->target;
  e.serial = news->token;
  switch (news->event.kind) {
    case MenuEvent::Kind::Chosen:
      e.reply = kReplyValue;
      e.reply_value = *news->event.value;
      break;
    case MenuEvent::Kind::Closed:
      e.reply = kReplyEmpty;
      break;
    case MenuEvent::Kind::Hot:
      e.reply = kReplyOptional;
      // Id 7 gives 1 and 7, no id gives 0 and 0, so id 0 stays distinct.
      e.reply_value = news->event.value ? 1 : 0;
      e.wide = news->event.value.value_or(0);
      break;
    case MenuEvent::Kind::BarSwitched:
      e.reply = kReplyPair;
      e.wide = *news->event.value;
      break;
  }
  return e;
}

}  // namespace velk::kit
