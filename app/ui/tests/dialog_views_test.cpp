/*
 * Builds the delete confirmation and the password prompt as dialog trees and checks their texts,
 * geometry and answers. Each case makes a tree with new_dialog_tree, lets the view fill it and
 * return its node ids, then reads labels directly or lays the tree out with a TableMeasure and
 * reads the rectangles. The input cases aim pointer events at those rectangles and run the
 * callbacks that dispatch_input returns, so the layout has to come before the first click.
 * Expected words go through msg, so most checks ask which message is shown, not how it is worded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/ui/confirm.h"
#include "app/ui/password.h"
#include "app/ui/window_closures.h"
#include "kit/core/ui_input.h"
#include "kit/core/ui_layout.h"
#include "kit/core/ui_update.h"
#include "kit/ui/check_box.h"
#include "kit/ui/label.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::app {
namespace dialog_views_test {

using kit::NodeId;

std::string label_text(const kit::UiWindow& w, NodeId id) {
  // The node must carry a widget, since the pointer is dereferenced untested. Each static_cast
  // follows a match on the exact type id; any other widget gives "?", which shows up as a mismatch
  // in the caller's comparison.
  const kit::Widget& widget = *kit::node_at(w.tree, id).widget;
  if (widget.type_id() == kit::type_id_of<kit::Label>()) return static_cast<const kit::Label&>(widget).text;
  if (widget.type_id() == kit::type_id_of<kit::Button>()) return static_cast<const kit::Button&>(widget).label;
  if (widget.type_id() == kit::type_id_of<kit::CheckBox>()) return static_cast<const kit::CheckBox&>(widget).label;
  return "?";
}

// Every label of the subtree, in tree order.
void texts_under(const kit::UiWindow& w, NodeId id, std::vector<std::string>& out) {
  // A node may have no widget, so the pointer is tested here before label_text dereferences it.
  const kit::Widget* widget = kit::node_at(w.tree, id).widget.get();
  if (widget && widget->type_id() == kit::type_id_of<kit::Label>()) out.push_back(label_text(w, id));
  // The "[ ] " prefix lets an expected list tell a check box from a label with the same words.
  // Button captions are left out of the list, so the cases read those by node id.
  if (widget && widget->type_id() == kit::type_id_of<kit::CheckBox>()) out.push_back("[ ] " + label_text(w, id));
  // The node's own text is added before its children's, so the list follows the tree from the top
  // down.
  for (NodeId child : kit::node_at(w.tree, id).children) texts_under(w, child, out);
}

// Returns an owning string, so that it can be joined to "[ ] " and kept in the case tables.
std::string msg(AppMsg id) { return std::string(app_msg_text(id)); }

TEST(DeleteConfirmationView, EachVariantShowsItsTitleLinesAndButtons) {
  struct Case {
    const char* what;
    bool permanent, no_recycle_bin, archive;
    std::vector<std::string> texts;  // the body's labels in order
    std::string confirm;
  };
  const Case cases[] = {
      {"a file to the Recycle Bin", false, false, false,
       {msg(AppMsg::ConfirmMoveRecycleBin), "p.png", "1 KB", "[ ] " + msg(AppMsg::ConfirmDonTAskAgain)},
       msg(AppMsg::ConfirmMoveRecycleBin2)},
      {"an archive to the Recycle Bin", false, false, true,
       {msg(AppMsg::ConfirmMoveArchiveRecycleBin), "p.png", "1 KB", msg(AppMsg::ConfirmArchiveInside),
        msg(AppMsg::ConfirmArchiveWhole)},
       msg(AppMsg::ConfirmMoveRecycleBin2)},
      {"deleted for good", true, false, false,
       {msg(AppMsg::ConfirmDeletePermanently), "p.png", "1 KB", msg(AppMsg::ConfirmDeletesRightAwayWithout),
        msg(AppMsg::ConfirmDeletedFilesCannotRestored)},
       msg(AppMsg::ConfirmDelete)},
      {"refused by the Recycle Bin", true, true, false,
       {msg(AppMsg::ConfirmDeletePermanently), "p.png", "1 KB", msg(AppMsg::ConfirmNoRecycleBin),
        msg(AppMsg::ConfirmDeletedFilesCannotRestored)},
       msg(AppMsg::ConfirmDelete)},
  };
  for (const Case& c : cases) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    DeleteConfirmRequest request{.name = "p.png", .detail = "1 KB"};
    request.permanent = c.permanent;
    request.no_recycle_bin = c.no_recycle_bin;
    request.archive = c.archive;
    const DeleteConfirmationNodes n = delete_confirmation_view(d, request);
    // Only the body is walked; Cancel and the confirming button are checked through their node ids
    // below.
    std::vector<std::string> texts;
    texts_under(d.window, d.body, texts);
    EXPECT_EQ(texts, c.texts) << c.what;
    // The check box exists only when a plain file goes to the Recycle Bin, which is the first
    // case. It is an optional node, so code that dereferences dont_ask must first know that the
    // request is neither permanent nor for an archive.
    EXPECT_EQ(n.dont_ask.has_value(), !c.permanent && !c.archive) << c.what;
    EXPECT_EQ(label_text(d.window, n.cancel), msg(AppMsg::ConfirmCancel));
    EXPECT_EQ(label_text(d.window, n.confirm), c.confirm) << c.what;
  }
}

TEST(DeleteConfirmationView, LaysOut420WideWithTheBoxesInPlace) {
  kit::NewUiTree d = kit::new_dialog_tree(96);
  kit::test::TableMeasure measure;
  DeleteConfirmRequest request{.name = "p.png", .detail = "1 KB"};
  const DeleteConfirmationNodes n = delete_confirmation_view(d, request);
  // Rectangles are valid only after this call, which also returns the dialog's height.
  const float h = lay_out_dialog(d, measure);
  const auto rect = [&](NodeId id) { return kit::node_layer_rect(d.window.tree, id); };
  EXPECT_EQ(rect(d.frame).width, 420);
  // The height is the frame's rounded up to a whole DIP, and the root takes the same value: a
  // frame of 200.5 would give 201 for both.
  EXPECT_EQ(h, std::ceil(rect(d.frame).height));
  EXPECT_EQ(rect(d.window.tree.root).height, h);
  EXPECT_EQ(rect(n.preview).width, 88);
  EXPECT_EQ(rect(n.preview).height, 88);
  EXPECT_EQ(rect(n.title).x, rect(n.preview).right() + 16) << "16 DIP beside the preview";
  EXPECT_EQ(rect(n.name).y, rect(n.title).bottom() + 4);
  EXPECT_EQ(rect(n.name).height, 20);
  EXPECT_EQ(rect(*n.dont_ask).height, 20);
  EXPECT_GE(rect(*n.dont_ask).y, rect(n.preview).bottom() + 16) << "below the row";
  EXPECT_GE(rect(n.cancel).width, 96);
  EXPECT_GE(rect(n.confirm).width, 96);
  EXPECT_LT(rect(n.cancel).x, rect(n.confirm).x) << "Cancel first";
  // Pixels are DIPs times the DPI over 96: 420 * 144 / 96 = 630, while at 96 DPI the width stays
  // 420.
  EXPECT_EQ(dialog_pixels(420, h, 144).width, 630);
  EXPECT_EQ(dialog_pixels(420, h, 96).width, 420);
}

// The permanent variant's explanation is longer than the column: it takes
// as many lines as it needs, and the dialog grows by them.
TEST(DeleteConfirmationView, TheExplanationWrapsInsteadOfBeingCut) {
  kit::test::TableMeasure measure;
  // Lays out one variant in a tree of its own, checks its title against delete_confirmation_title
  // and hands back the height of the second detail line, or 0 when the variant has none.
  const auto laid_out = [&](bool permanent, float& second_height) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    const DeleteConfirmationNodes n =
        delete_confirmation_view(d, DeleteConfirmRequest{.name = "p.png", .detail = "1 KB", .permanent = permanent});
    (void)lay_out_dialog(d, measure);
    second_height = n.second_detail ? kit::node_layer_rect(d.window.tree, *n.second_detail).height : 0;
    const kit::Label& label = static_cast<const kit::Label&>(*kit::node_at(d.window.tree, n.title).widget);
    EXPECT_EQ(label.text, msg(delete_confirmation_title(
                              DeleteConfirmRequest{.permanent = permanent})));
  };
  float second = 0;
  laid_out(true, second);
  // 420 - 88 - 16 = 316. Any frame padding would only narrow the real column, so a text wider than
  // 316 cannot fit on one line.
  const float column = 420 - 88 - 16;  // at most: beside the preview and its gap
  const float needed = measure.text_width(msg(AppMsg::ConfirmDeletesRightAwayWithout), {.size = 14});
  // Guards the premise: with a message short enough for one line the wrap checks below would prove
  // nothing, so the test stops here.
  ASSERT_GT(needed, column) << "the case needs a text wider than the column";
  EXPECT_GE(second, 40) << "two lines at least";
  // With 20 DIP lines a wrapped text is 40, 60 and so on high; a remainder would mean a line that
  // is partly cut.
  EXPECT_EQ(std::fmod(second, 20.0f), 0) << "whole 20 DIP lines";
  EXPECT_EQ(delete_confirmation_title(DeleteConfirmRequest{.permanent = true}), AppMsg::ConfirmDeletePermanently);
  EXPECT_EQ(delete_confirmation_title(DeleteConfirmRequest{.archive = true}), AppMsg::ConfirmMoveArchiveRecycleBin);
  EXPECT_EQ(delete_confirmation_title(DeleteConfirmRequest{}), AppMsg::ConfirmMoveRecycleBin);
}

TEST(DeleteConfirmationView, TheCheckBoxReachesTheAnswerOnlyForAConfirmedMove) {
  struct Case {
    bool tick, confirm;
    bool dont_ask;
  };
  // A tick counts only together with a confirm: ticked and cancelled answers (false, false), and a
  // confirm without a tick answers (true, false).
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    kit::NewUiTree d = kit::new_dialog_tree(96);
    const DeleteConfirmationNodes n = delete_confirmation_view(d, DeleteConfirmRequest{.name = "p.png"});
    auto state = std::make_shared<DeleteConfirmation>();
    std::vector<std::pair<bool, bool>> answers;
    state->result = [&](bool yes, bool dont) { answers.emplace_back(yes, dont); };
    // Dereferencing dont_ask holds here because the request has neither permanent nor archive set.
    bind_delete_confirmation(d.window, n.confirm, n.cancel, *n.dont_ask, state);
    kit::test::TableMeasure measure;
    d.window.text_measure = &measure;
    lay_out_dialog(d, measure);
    // A click is a press and a release at the same point, taken from the node's current rectangle.
    // The x is 4 DIP from the left edge, so it stays on the node however narrow it is laid out
    // beyond that.
    const auto click = [&](NodeId id) {
      const kit::Rect r = kit::node_layer_rect(d.window.tree, id);
      for (kit::InputKind k : {kit::InputKind::PointerDown, kit::InputKind::PointerUp}) {
        kit::DispatchOutcome out =
            kit::dispatch_input(d.window, &measure, kit::InputEvent::pointer(k, r.x + 4, r.y + r.height / 2), {}, 0);
        // dispatch_input only returns the callbacks; the confirmation state sees nothing until
        // they run here.
        kit::run_emitted_callbacks(out.callbacks, d.window);
      }
    };
    if (c.tick) click(*n.dont_ask);
    click(c.confirm ? n.confirm : n.cancel);
    // A further click after the dialog has answered must add nothing. In the cancelled case this
    // confirm comes second, and the one answer has to remain (false, false).
    click(n.confirm);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(c.confirm, c.dont_ask));
  }
}

// A password prompt that is laid out and ready for input, with counters for what it reports. The
// bound callbacks capture this and the window points at the measure member, so a Prompt must stay
// where it was built and not be copied or moved.
struct Prompt {
  kit::NewUiTree d = kit::new_dialog_tree(96);
  kit::test::TableMeasure measure;
  PasswordPromptNodes n;
  std::vector<std::string> submitted;
  int cancels = 0;

  explicit Prompt(bool wrong) {
    n = password_prompt_view(d, "locked.zip", wrong);
    // The Secret's text is copied into a plain string, so the cases can compare it after the
    // callback has returned.
    bind_password_prompt(
        d.window, n, [this](Secret s) { submitted.emplace_back(s.view()); }, [this] { ++cancels; });
    d.window.text_measure = &measure;
    lay_out_dialog(d, measure);
    d.window.window_active = 1;
    kit::update_ui_window(d.window);
  }
  // Dispatches one event, runs its callbacks and then updates the window, in that order, so a
  // check made after send sees what the event left behind.
  void send(kit::InputEvent e) {
    kit::DispatchOutcome out = kit::dispatch_input(d.window, &measure, std::move(e), {}, 0);
    kit::run_emitted_callbacks(out.callbacks, d.window);
    kit::update_ui_window(d.window);
  }
  // Sends the character event alone, without a key press around it. The cast takes the char as a
  // code point, so this suits ASCII only.
  void type(char c) { send(kit::InputEvent::character(kit::InputKind::Char, uint32_t(c))); }
  void key(uint16_t code) {
    send(kit::InputEvent::key_event(code, true));
    send(kit::InputEvent::key_event(code, false));
  }
  void click(NodeId id) {
    const kit::Rect r = kit::node_layer_rect(d.window.tree, id);
    send(kit::InputEvent::pointer(kit::InputKind::PointerDown, r.x + r.width / 2, r.y + r.height / 2));
    send(kit::InputEvent::pointer(kit::InputKind::PointerUp, r.x + r.width / 2, r.y + r.height / 2));
  }
  bool open_enabled() const { return kit::node_at(d.window.tree, n.open).enabled != 0; }
};

TEST(PasswordPromptView, OpenFollowsTheFieldAndOnlyATypedTextIsSubmitted) {
  Prompt p(false);
  EXPECT_EQ(p.d.window.tree.focused, p.n.field) << "the field has the focus";
  EXPECT_FALSE(p.open_enabled());
  // The key and the button are two separate ways to submit, and both have to be refused while the
  // field is empty.
  p.key(0x0D);
  p.click(p.n.open);
  EXPECT_TRUE(p.submitted.empty()) << "an empty field submits nothing";
  p.type('s');
  EXPECT_TRUE(p.open_enabled());
  // The field holds a single character at this point, so removing it must switch Open off again.
  p.key(0x08);
  EXPECT_FALSE(p.open_enabled()) << "emptied again";
  for (char c : std::string("secret")) p.type(c);
  p.click(p.n.open);
  p.key(0x0D);
  // Two equal entries, one from the click and one from the key: submitting neither clears the
  // field nor blocks a second submit.
  EXPECT_EQ(p.submitted, (std::vector<std::string>{"secret", "secret"}));
  p.click(p.n.cancel);
  EXPECT_EQ(p.cancels, 1);
}

TEST(PasswordPromptView, TheErrorLineShowsOnlyOnARetry) {
  for (bool wrong : {false, true}) {
    Prompt p(wrong);
    // The error node exists in both variants; on a first try its text is simply empty, so n.error
    // can be read either way.
    EXPECT_EQ(label_text(p.d.window, p.n.error), wrong ? msg(AppMsg::PasswordWrong) : "");
    EXPECT_EQ(label_text(p.d.window, p.n.name), "locked.zip");
    const kit::Rect field = kit::node_layer_rect(p.d.window.tree, p.n.field);
    EXPECT_EQ(field.height, 36);
    EXPECT_EQ(kit::node_layer_rect(p.d.window.tree, p.n.badge).width, 44);
  }
}

}  // namespace dialog_views_test
}  // namespace velk::app
