/*
 * Checks how menu news is packed into two 64-bit message words, unpacked again and turned into an
 * input event for a window. The first word names the node and the second carries token, kind and
 * payload. Decoding refuses words that break the format; menu_news_input also compares them with
 * the window's tree and its list of recent menu serials. The tests encode news first and then pass
 * the words on, so both directions must agree on the layout.
 */
#include "kit/win/logic/menu_news.h"

#include <gtest/gtest.h>

#include "kit/core/ui_tree.h"
#include "kit/core/ui_window.h"

namespace velk::kit {
namespace menu_news_test {

// The node's index fills the high half of wparam and its generation the low half. In lparam the
// token starts at bit 40, the kind at bit 32, and the payload takes the low 32 bits: 42 becomes
// 0x2A at the bottom.
TEST(MenuNews, WordsCarryNodeKindPayloadAndToken) {
  const MenuNews chosen{{5, 7}, 0x123456, MenuEvent::chosen(42)};
  EXPECT_EQ(encode_menu_news(chosen), (MenuNewsWords{0x0000000500000007, 0x123456000000002A}));
  struct Case {
    MenuEvent event;
    uint64_t kind_and_payload;
  };
  const Case cases[] = {
      {MenuEvent::chosen(0xFFFFFFFF), 0x00FFFFFFFF},
      {MenuEvent::hot(9), 0x0100000009},
      {MenuEvent::hot(std::nullopt), 0x0200000000},
      {MenuEvent::bar_switched(3), 0x0300000003},
      {MenuEvent::closed(), 0x0400000000},
  };
  for (const Case& c : cases) {
    const MenuNews news{{0xFFFFFFFF, 1}, 0xABCDEF, c.event};
    const MenuNewsWords words = encode_menu_news(news);
    EXPECT_EQ(words.lparam, 0xABCDEF0000000000 | c.kind_and_payload);
    // The round trip is exact because this token fits in 24 bits; a wider one would come back cut.
    EXPECT_EQ(decode_menu_news(words.wparam, words.lparam), news);
  }
  // The token keeps its low 24 bits.
  EXPECT_EQ(encode_menu_news({{1, 1}, 0x7F000001, MenuEvent::closed()}).lparam >> 40, 1u);
}

TEST(MenuNews, MalformedWordsDecodeToNothing) {
  EXPECT_EQ(decode_menu_news(0, 0x0500000000), std::nullopt);  // no such kind
  EXPECT_EQ(decode_menu_news(0, 0xFF00000000), std::nullopt);
  EXPECT_EQ(decode_menu_news(0, 0x0200000001), std::nullopt);  // a hot without id carries no payload
  EXPECT_EQ(decode_menu_news(0, 0x0400000001), std::nullopt);  // nor does closing
}

// A window with one live child node and two issued menu tokens. The order of the members matters,
// since node is created in the tree that made holds.
struct Window {
  NewUiTree made = new_ui_tree(96);
  NodeId node = add_empty_child(made.window.tree, made.window.tree.root);
  Window() { made.window.recent_menu_serials = {0x000101, 0x000102}; }
  // The token and event given here do not reach wparam, so it depends on the node alone.
  uint64_t wparam(NodeId id) const { return encode_menu_news({id, 0x102, MenuEvent::closed()}).wparam; }
};

// Reply numbers are not the kinds in the message: closing is kind 4 there but reply 1 here. For a
// hot row, the value tells whether there is an id and wide holds it. The token used is the older
// entry of the list, so accepting just the latest would fail.
TEST(MenuNews, LiveNodeAndIssuedTokenGiveAReply) {
  Window w;
  struct Case {
    MenuEvent event;
    uint32_t reply;
    uint32_t value;
    uint64_t wide;
  };
  const Case cases[] = {
      {MenuEvent::chosen(17), 0, 17, 0},
      {MenuEvent::closed(), 1, 0, 0},
      {MenuEvent::hot(4), 2, 1, 4},
      {MenuEvent::hot(std::nullopt), 2, 0, 0},
      {MenuEvent::bar_switched(2), 3, 0, 2},
  };
  for (const Case& c : cases) {
    const MenuNewsWords words = encode_menu_news({w.node, 0x101, c.event});
    const auto e = menu_news_input(w.made.window, words.wparam, words.lparam);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, InputKind::MenuReply);
    EXPECT_EQ(e->target, w.node);
    EXPECT_EQ(e->serial, 0x101u);
    EXPECT_EQ(e->reply, c.reply);
    EXPECT_EQ(e->reply_value, c.value);
    EXPECT_EQ(e->wide, c.wide);
  }
}

TEST(MenuNews, ForgedOrStaleNewsIsDropped) {
  Window w;
  const NodeId live = w.node;
  const uint64_t lparam = encode_menu_news({live, 0x102, MenuEvent::chosen(1)}).lparam;
  // Shows that the unchanged pair is accepted, so each refusal below comes from the one part that
  // differs.
  ASSERT_TRUE(menu_news_input(w.made.window, w.wparam(live), lparam));
  // Outside the arena, another generation, a token never issued.
  EXPECT_FALSE(menu_news_input(w.made.window, w.wparam({live.index + 1000, live.generation}), lparam));
  EXPECT_FALSE(menu_news_input(w.made.window, w.wparam({0xFFFFFFFF, 0xFFFFFFFF}), lparam));
  EXPECT_FALSE(menu_news_input(w.made.window, w.wparam({live.index, live.generation + 1}), lparam));
  EXPECT_FALSE(menu_news_input(w.made.window, w.wparam(live),
                               encode_menu_news({live, 0x103, MenuEvent::chosen(1)}).lparam));
  // The node removed before the news arrived.
  remove_node(w.made.window.tree, live);
  // The same two words that were accepted above must now fail, because the node is looked up when
  // the news arrives.
  EXPECT_FALSE(menu_news_input(w.made.window, w.wparam(live), lparam));
}

}  // namespace menu_news_test
}  // namespace velk::kit
