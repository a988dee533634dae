// The unapplied-changes prompt and the folders window: their texts, rows,
// buttons and the answer each button leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/ui/confirm.h"
#include "app/ui/folders.h"
#include "app/ui/tests/closure_support.h"
#include "app/ui/unapplied.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/label.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/frames.h"

namespace velk::app {
namespace settings_dialogs_test {

using kit::NodeId;

std::string text_at(const kit::UiWindow& w, NodeId id) {
  // The node must carry a widget. Types other than Label and Button give "?", so a wrong node id
  // shows up as a text mismatch.
  const kit::Widget& widget = *kit::node_at(w.tree, id).widget;
  if (widget.type_id() == kit::type_id_of<kit::Label>()) return static_cast<const kit::Label&>(widget).text;
  if (widget.type_id() == kit::type_id_of<kit::Button>()) return static_cast<const kit::Button&>(widget).label;
  return "?";
}

void labels_under(const kit::UiWindow& w, NodeId id, std::vector<std::string>& out) {
  const kit::Widget* widget = kit::node_at(w.tree, id).widget.get();
  // The widget is tested first because a container node may have none. Only labels are collected,
  // so button captions never appear in these lists.
  if (widget && widget->type_id() == kit::type_id_of<kit::Label>()) out.push_back(text_at(w, id));
  for (NodeId child : kit::node_at(w.tree, id).children) labels_under(w, child, out);
}

// The start value shows whether a button wrote its answer. The closer may be null in cases that
// press no button.
std::shared_ptr<DialogAnswerState> answer_state(uint8_t start, std::shared_ptr<test::CountingCloser> closer) {
  return std::make_shared<DialogAnswerState>(
      DialogAnswerState{.answer = std::make_shared<uint8_t>(start), .closer = std::move(closer)});
}

TEST(UnappliedView, CountsTheChangesAndEachButtonAnswersItsCode) {
  struct Case {
    uint64_t count;
    const char* changes;
  };
  // One and three cover both wordings: the singular "change isn't" and the plural "changes
  // aren't".
  for (const Case c : {Case{1, "1 change isn't applied yet."}, Case{3, "3 changes aren't applied yet."}}) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    auto closer = std::make_shared<test::CountingCloser>();
    auto state = answer_state(2, closer);
    const UnappliedViewNodes n = unapplied_view(d, c.count, state);
    std::vector<std::string> texts;
    labels_under(d.window, d.body, texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"Apply your changes?", c.changes,
                                               "They're lost if you don't apply them."}));
    // Left to right: Cancel, Don't apply, Apply (focused).
    EXPECT_EQ(kit::node_at(d.window.tree, d.buttons).children, (std::vector<NodeId>{n.cancel, n.discard, n.apply}));
    EXPECT_EQ(text_at(d.window, n.cancel), "Cancel");
    EXPECT_EQ(text_at(d.window, n.discard), "Don't apply");
    EXPECT_EQ(text_at(d.window, n.apply), "Apply");
    // The focus is still a request here, as the window has not been updated since it was built.
    // The ASSERT keeps the next line from reading an empty optional.
    ASSERT_TRUE(d.window.focus_request);
    EXPECT_EQ(d.window.focus_request->node, n.apply);
  }
  struct Click {
    const char* which;
    uint8_t want;
  };
  // The codes are 0 for Apply, 1 for Don't apply and 2 for Cancel.
  for (const Click k : {Click{"apply", 0}, Click{"discard", 1}, Click{"cancel", 2}}) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    auto closer = std::make_shared<test::CountingCloser>();
    auto state = answer_state(9, closer);  // not a code, so each write shows
    const UnappliedViewNodes n = unapplied_view(d, 1, state);
    const std::string which = k.which;
    // post delivers the message straight to the node, so no layout or pointer position is needed.
    test::post(d.window, which == "apply" ? n.apply : which == "discard" ? n.discard : n.cancel, kit::Clicked{});
    EXPECT_EQ(*state->answer, k.want) << which;
    EXPECT_EQ(closer->closes, 1) << which;
  }
}

TEST(FoldersView, ListsUpToFiveFoldersAndCountsTheRestFromSix) {
  // Numbering starts at 0, so the last of n folders is "Label n-1" with the path "/p/n-1"; for
  // five folders that is "Label 4" and "/p/4".
  const auto folders_of = [](size_t n) {
    std::vector<MissingFolder> out;
    for (size_t i = 0; i < n; ++i) out.push_back({"Label " + std::to_string(i), "/p/" + std::to_string(i), 0});
    return out;
  };
  struct Case {
    size_t folders;
    size_t rows;
    std::string last;  // the last row's first label
  };
  // Up to five folders get a row each. From six on, four are listed and the fifth row counts the
  // others: 6 - 4 = 2 and 7 - 4 = 3. The count therefore starts at 2 and needs no singular
  // wording.
  for (const Case& c : {Case{2, 2, "Label 1"}, Case{5, 5, "Label 4"}, Case{6, 5, "2 more folders"},
                        Case{7, 5, "3 more folders"}}) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    const std::vector<MissingFolder> folders = folders_of(c.folders);
    const FoldersViewNodes n = folders_view(d, folders, answer_state(0, nullptr));
    // Has to stop the test on a mismatch, because rows.back() below needs at least one row.
    ASSERT_EQ(n.rows.size(), c.rows) << c.folders;
    std::vector<std::string> last;
    labels_under(d.window, n.rows.back(), last);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.front(), c.last) << c.folders;
    // A folder's row holds its label and then its path, while the count row holds its text alone.
    if (c.folders <= 5) EXPECT_EQ(last, (std::vector<std::string>{c.last, "/p/" + std::to_string(c.folders - 1)}));
    else EXPECT_EQ(last.size(), 1u) << "the count row has no path";
  }
}

TEST(FoldersView, CreateIsFocusedAndTheButtonsAnswerSkipAndCreate) {
  for (const bool create : {false, true}) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    auto closer = std::make_shared<test::CountingCloser>();
    // 9 is neither answer, so a button that wrote nothing would be noticed even when 0 is
    // expected.
    auto state = answer_state(9, closer);
    const std::vector<MissingFolder> folders{{"Favorites folder", "C:\\Comics\\New", 0}};
    const FoldersViewNodes n = folders_view(d, folders, state);
    EXPECT_EQ(kit::node_at(d.window.tree, d.buttons).children, (std::vector<NodeId>{n.skip, n.create}));
    EXPECT_EQ(text_at(d.window, n.skip), "Don't create");
    EXPECT_EQ(text_at(d.window, n.create), "Create");
    EXPECT_EQ(d.window.focus_request->node, n.create);
    test::post(d.window, create ? n.create : n.skip, kit::Clicked{});
    // Create answers 1 and Don't create 0. In the unapplied-changes prompt 0 belongs to the
    // accepting button, so the two sets of codes must not be mixed up.
    EXPECT_EQ(*state->answer, create ? 1 : 0);
    EXPECT_EQ(closer->closes, 1);
  }
}

TEST(FoldersView, LongPathsWrapInside420Dip) {
  kit::NewUiTree d = kit::new_dialog_tree(96);
  kit::test::TableMeasure measure;
  d.window.text_measure = &measure;
  // The 300 letters contain no space, so the path can only fit if a line may break inside a word.
  const std::string path = "C:\\" + std::string(300, 'a');
  const std::vector<MissingFolder> folders{{"Temporary folder", path, 4}};
  const FoldersViewNodes n = folders_view(d, folders, answer_state(0, nullptr));
  // The reference height: the same dialog with a path short enough for one line, built in its own
  // tree and measured with the same table.
  const float one_row = [&] {
    kit::NewUiTree e = kit::new_dialog_tree(96);
    const std::vector<MissingFolder> short_one{{"Temporary folder", "C:\\a", 4}};
    folders_view(e, short_one, answer_state(0, nullptr));
    return lay_out_dialog(e, measure);
  }();
  const float h = lay_out_dialog(d, measure);
  EXPECT_EQ(kit::node_layer_rect(d.window.tree, d.frame).width, 420);
  // A second path line adds 18 DIP, so growth of 17 or less would mean that the path did not wrap.
  EXPECT_GT(h, one_row + 17) << "the long path takes more than one 18-DIP line";
  // Wrapping must also keep the row inside the frame; a taller dialog alone would not show that.
  EXPECT_LE(kit::node_layer_rect(d.window.tree, n.rows[0]).right(), 420);
}

}  // namespace settings_dialogs_test
}  // namespace velk::app
