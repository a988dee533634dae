#include <gtest/gtest.h>

#include <windows.h>

#include <memory>

#include "app/ui/window_builders.h"
#include "app/win/dialog_closer_win32.h"
#include "kit/core/ui_update.h"
#include "kit/win/window_host.h"

namespace velk::app {
namespace {

HWND plain_window(HWND owner) {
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
  kit::set_window_dimmed(owner, false);
  DestroyWindow(owner);
}

TEST(DialogCloser, NotModalLeavesTheOwnerAlone) {
  HWND owner = plain_window(nullptr);
  HWND dialog = plain_window(owner);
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
  context.messages.push_back({kit::Payload::of(kit::Clicked{}), apply});
  auto callbacks = kit::deliver_node_messages(tree, context);
  kit::run_emitted_callbacks(callbacks, tree);
  EXPECT_EQ(*state->answer, 1);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(kit::is_window_dimmed(owner));
  EXPECT_FALSE(IsWindow(dialog));
  DestroyWindow(owner);
}

}  // namespace
}  // namespace velk::app
