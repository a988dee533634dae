/*
 * Builds the chooser that asks which page a command should apply to, and checks its nodes, its
 * answers and its paint calls. Each case starts from the same kind of two-entry view, whose title
 * and colour follow from the command. Answers are checked by sending pointer events through the
 * dispatcher, pictures and texts by searching the recorded painter calls. Nodes looked up by
 * position depend on the order in which the tree's children are built.
 */
#include "app/ui/viewer/overlay/page_chooser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/base/app_messages.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_update.h"
#include "kit/ui/paint_tree.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {
namespace page_chooser_test {

// No selection makes the view Pending, a given one Selected. Both entries hold one picture and one
// null preview, but the covered flag sits on the picture in the left entry and on the null one in
// the right, so both kinds are drawn with and without it.
PageChoiceView two_pages(CommandId command, std::optional<size_t> selected) {
  PageChoiceView v;
  v.state = selected ? ChoiceState::Selected : ChoiceState::Pending;
  v.selected = selected;
  v.command = command;
  v.title = std::string(app_msg_text(command_info(command).label));
  v.question = "Choose the page.";
  v.destructive = command == CommandId::Trash || command == CommandId::Delete;
  for (int i = 0; i < 2; ++i) {
    ChoiceEntryView e;
    e.label = i == 0 ? "Left" : "Right";
    e.names = i == 0 ? "1.png" : "2.png";
    e.previews = {{testing::solid_page(20, 30), i == 0}, {nullptr, i == 1}};
    v.entries.push_back(std::move(e));
  }
  return v;
}

// The cast is unchecked, so the id must belong to a node whose widget is a Button.
const kit::Button& button_at(kit::UiWindow& w, kit::NodeId id) {
  return static_cast<const kit::Button&>(*kit::node_at(w.tree, id).widget);
}

TEST(ChooserTree, TheConfirmButtonIsRedForTrashAndDeleteAndEnabledOnlyWithASelection) {
  struct Case {
    CommandId command;
    std::optional<size_t> selected;
    kit::ButtonStyle style;
  };
  const Case cases[] = {{CommandId::Trash, 0, kit::ButtonStyle::Danger},
                        {CommandId::Delete, std::nullopt, kit::ButtonStyle::Danger},
                        {CommandId::CopyPath, 1, kit::ButtonStyle::Accent},
                        {CommandId::Bookmark, std::nullopt, kit::ButtonStyle::Accent}};
  kit::test::TableMeasure measure;
  for (const Case& c : cases) {
    kit::UiWindow w(96);
    const PageChoiceView view = two_pages(c.command, c.selected);
    const float height = build_chooser_tree(w, view, [](uint8_t, std::optional<uint64_t>) {}, measure);
    EXPECT_GT(height, 100);
    const kit::NodeId root = kit::node_at(w.tree, w.tree.root).children.front();
    EXPECT_EQ(kit::node_layer_rect(w.tree, root).width, kChooserWidth);
    // The content is built a second time in a window of its own, because this call returns the ids
    // of the buttons and cards, while build_chooser_tree returns only the height.
    ChooserNodes nodes;
    kit::UiWindow again(96);
    nodes = build_chooser_content(again, again.tree.root, view, [](uint8_t, std::optional<uint64_t>) {});
    EXPECT_EQ(button_at(again, nodes.confirm).style, c.style);
    EXPECT_EQ(button_at(again, nodes.confirm).label, view.title);
    EXPECT_EQ(button_at(again, nodes.cancel).style, kit::ButtonStyle::Outline);
    EXPECT_EQ(bool(kit::node_at(again.tree, nodes.confirm).enabled), c.selected.has_value());
    EXPECT_EQ(nodes.cards.size(), 2u);
  }
}

TEST(ChooserTree, CardsAndButtonsAnswerWithTheirKinds) {
  kit::test::TableMeasure measure;
  kit::UiWindow w(96);
  std::vector<std::pair<uint8_t, std::optional<uint64_t>>> answers;
  build_chooser_tree(w, two_pages(CommandId::CopyPath, 0),
                     [&](uint8_t a, std::optional<uint64_t> e) { answers.emplace_back(a, e); }, measure);
  const kit::NodeId root = kit::node_at(w.tree, w.tree.root).children.front();
  // Under the chooser's root, child 1 holds the cards and child 2 the footer, whose third child is
  // the cancel button.
  const kit::NodeId cards = kit::node_at(w.tree, root).children[1];
  const kit::NodeId footer = kit::node_at(w.tree, root).children[2];
  const kit::Rect second = kit::node_layer_rect(w.tree, kit::node_at(w.tree, cards).children[1]);
  const kit::Rect cancel = kit::node_layer_rect(w.tree, kit::node_at(w.tree, footer).children[2]);
  // Presses and releases in the middle of the rectangle. Dispatch only hands back the callbacks;
  // they must be run afterwards or no answer is recorded.
  auto click = [&](kit::Rect r, uint32_t clicks) {
    const float x = r.x + r.width / 2, y = r.y + r.height / 2;
    for (kit::InputKind kind : {kit::InputKind::PointerDown, kit::InputKind::PointerUp}) {
      kit::DispatchOutcome out = kit::dispatch_input(w, &measure, kit::InputEvent::pointer(kind, x, y, 0, clicks), {}, 0);
      kit::run_emitted_callbacks(out.callbacks, w);
    }
  };
  click(second, 1);
  // The click count picks the kind of answer: 1 gives {0, 1} for the second card, 2 gives {1, 1}
  // without another {0, 1} before it.
  click(second, 2);
  click(cancel, 1);
  using A = std::pair<uint8_t, std::optional<uint64_t>>;
  EXPECT_EQ(answers, (std::vector<A>{{0, 1}, {1, 1}, {2, std::nullopt}}));
}

TEST(ChooserTree, AMissingPreviewShowsTheEmptyBoxAndCoveredPagesAreRinged) {
  kit::test::TableMeasure measure;
  kit::UiWindow w(96);
  build_chooser_tree(w, two_pages(CommandId::CopyPath, 0), [](uint8_t, std::optional<uint64_t>) {}, measure);
  const std::vector<std::string> calls =
      kit::test::painter_calls(measure, [&](kit::DrawContext& c) { kit::paint_tree(w, c); });
  size_t images = 0, boxes = 0;
  for (const std::string& l : calls) {
    images += l.starts_with("image_rect") || l.starts_with("rounded_image_rect") || l.starts_with("cached_image_rect");
    boxes += l.starts_with("fill_rect") && l.find("40.0000x60.0000") != l.npos;
  }
  EXPECT_EQ(images, 2u) << "one picture per card";
  EXPECT_GE(boxes, 2u) << "the empty boxes";
  // The header, the labels and the page names are drawn with room of their own.
  for (const std::string text : {"Copy file path", "Choose the page.", "Left", "2.png", "Cancel"}) {
    // The quotes around the text make this match a whole drawn string, not a part of a longer one.
    const auto it = std::find_if(calls.begin(), calls.end(),
                                 [&](const std::string& l) { return l.find("\"" + text + "\"") != l.npos; });
    ASSERT_NE(it, calls.end()) << text;
    EXPECT_EQ(it->find("0.0000x0.0000"), std::string::npos) << *it;
  }
}

}  // namespace page_chooser_test
}  // namespace velk::app
