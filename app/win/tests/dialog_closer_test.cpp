/*
 * Checks that closing a modal dialog enables and undims its owner and destroys the dialog, and
 * that the owner is given back only once. The first tests use plain windows and Win32DialogCloser,
 * which is handed the owner or none; the later ones open a real kit::DialogWindow, whose handler
 * keeps the owner state itself. An answer button reaches the closer through a shared
 * DialogAnswerState, so the stored answer can be read after the window has gone. Each test makes
 * its own owner and destroys it last.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "app/ui/window_builders.h"
#include "app/win/dialog_closer_win32.h"
#include "kit/core/ui_update.h"
#include "kit/win/dialog_window.h"
#include "kit/win/modal.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace dialog_closer_test {

HWND plain_window(HWND owner) {
  // The class is registered once, on the first call: a second RegisterClassW under the same name
  // would fail and return 0.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelkTest.DialogCloser";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return CreateWindowExW(0, L"VelkTest.DialogCloser", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, owner, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Opens `dialog` modal over `owner` as the dialog openers do.
void make_modal(HWND owner) {
  EnableWindow(owner, FALSE);
  kit::set_window_dimmed(owner, true);
}

TEST(DialogCloser, ModalCloseRestoresTheOwnerAndDestroysTheDialog) {
  HWND owner = plain_window(nullptr);
  HWND dialog = plain_window(owner);
  ASSERT_TRUE(owner && dialog);
  make_modal(owner);
  ASSERT_FALSE(IsWindowEnabled(owner));
  Win32DialogCloser closer(dialog, owner);
  closer.close();
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(kit::is_window_dimmed(owner));
  EXPECT_FALSE(IsWindow(dialog));
  // A second close does nothing, even after the owner was disabled again.
  make_modal(owner);
  closer.close();
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_TRUE(kit::is_window_dimmed(owner));
  // The second close left the dimming on, so the test takes it off itself.
  kit::set_window_dimmed(owner, false);
  DestroyWindow(owner);
}

TEST(DialogCloser, NotModalLeavesTheOwnerAlone) {
  HWND owner = plain_window(nullptr);
  HWND dialog = plain_window(owner);
  // The owner is disabled beforehand, so a closer that touched it in spite of std::nullopt would
  // show.
  EnableWindow(owner, FALSE);
  Win32DialogCloser(dialog, std::nullopt).close();
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(dialog));
  DestroyWindow(owner);
}

TEST(DialogCloser, AnswerButtonClickStoresTheAnswerAndClosesTheDialog) {
  HWND owner = plain_window(nullptr);
  HWND dialog = plain_window(owner);
  make_modal(owner);
  kit::UiWindow tree;
  auto state = std::make_shared<DialogAnswerState>();
  state->closer = std::make_shared<Win32DialogCloser>(dialog, owner);
  add_dialog_answer_button(tree, tree.tree.root, "Keep", kit::ButtonStyle::Standard, 0, state);
  const kit::NodeId apply = add_dialog_answer_button(tree, tree.tree.root, "적용", kit::ButtonStyle::Accent, 1, state);
  kit::EventContext context;
  // The click is put in as a finished message, without mouse input. Delivery gathers the button's
  // callback and the next call runs it, which stores 1 for `apply` ("Keep" would store 0) and
  // closes the dialog.
  context.messages.push_back({kit::Payload::of(kit::Clicked{}), apply});
  auto callbacks = kit::deliver_node_messages(tree, context);
  kit::run_emitted_callbacks(callbacks, tree);
  EXPECT_EQ(*state->answer, 1);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(kit::is_window_dimmed(owner));
  EXPECT_FALSE(IsWindow(dialog));
  DestroyWindow(owner);
}

// A toolkit dialog opened modal over `owner`, attached to the host.
struct OpenDialog {
  HWND window = nullptr;
  // Not owned: the host has the handler, and `cell` keeps it readable after the window is
  // destroyed.
  kit::DialogWindow* handler = nullptr;
  std::shared_ptr<kit::WindowCell> cell;
};

OpenDialog open_dialog_window(HWND owner) {
  kit::WindowSpec spec;
  spec.class_name = L"VelkTest.CloserDialog";
  spec.parent = owner;
  spec.width = 200;
  spec.height = 100;
  spec.style = WS_POPUP;
  OpenDialog out;
  const kit::CreatedWindow created = kit::register_window_class(spec);
  if (!created.window) return out;
  auto handler =
      std::make_unique<kit::DialogWindow>(kit::DialogKind::Unapplied, kit::UiWindow(96), kit::test::test_cache());
  handler->self = created.window;
  out.window = created.window;
  // Taken before the handler is moved into the host, as the unique_ptr is null afterwards.
  out.handler = handler.get();
  out.cell = kit::attach_window_handler(created.window, std::move(handler));
  kit::open_modal_dialog(created.window, owner, out.handler->owner, kit::client_centre(owner));
  return out;
}

TEST(DialogCloser, DialogWindowAnswerThenEscGivesTheOwnerBackOnce) {
  HWND owner = plain_window(nullptr);
  OpenDialog d = open_dialog_window(owner);
  ASSERT_TRUE(d.window);
  std::shared_ptr<DialogAnswerState> state = dialog_answer_state(*d.handler);
  // A shared copy of the answer, since the handler is no longer held by the time it is read.
  const std::shared_ptr<uint8_t> answer = state->answer;
  EXPECT_EQ(answer, d.handler->answer) << "the window's own answer byte";
  ASSERT_FALSE(IsWindowEnabled(owner));
  // Esc closes the prompt first: the answer it leaves, the owner back.
  SendMessageW(d.window, WM_KEYDOWN, VK_ESCAPE, 0);
  // Lets go of the handler; d.handler must not be used after this.
  d.cell.reset();
  kit::test::pump(30);
  EXPECT_FALSE(IsWindow(d.window));
  EXPECT_EQ(*answer, 2);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(kit::is_window_dimmed(owner));
  // A late answer finds the window gone and touches nothing, not even an
  // owner disabled again by another dialog.
  EnableWindow(owner, FALSE);
  state->closer->close();
  EXPECT_FALSE(IsWindowEnabled(owner));
  EnableWindow(owner, TRUE);
  DestroyWindow(owner);
}

TEST(DialogCloser, DialogWindowClosesOnceThroughItsOwnerState) {
  HWND owner = plain_window(nullptr);
  OpenDialog d = open_dialog_window(owner);
  ASSERT_TRUE(d.window);
  DialogWindowCloser closer(*d.handler);
  closer.close();
  EXPECT_FALSE(IsWindow(d.window));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(kit::is_window_dimmed(owner));
  // Readable although the window is gone, because d.cell is dropped only afterwards.
  EXPECT_FALSE(d.handler->owner.modal()) << "taken, so the window's own destruction gives nothing back twice";
  d.cell.reset();
  DestroyWindow(owner);
}

}  // namespace dialog_closer_test
}  // namespace velk::app
