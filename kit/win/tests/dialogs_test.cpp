// The hand-off window (in process and from a second process of the prefix),
// modal dialogs giving their owner back on every route, the dialog windows'
// own keys and the password prompt's shake, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/win/dialog_window.h"
#include "kit/win/instance.h"
#include "kit/win/tests/backend_support.h"

namespace velk::kit {
namespace {

using test::open_test_window;
using test::pump;

constexpr const WCHAR* kInstanceClass = L"VelkKit.TestInstance";
constexpr const char* kSenderFlag = "--handoff-sender";
constexpr const char kSentBytes[] = "Z:\\tmp\\a.png\0Z:\\tmp\\b.zip";

// Started as a second process: finds the hand-off window and sends the
// bytes; its exit code is the answer plus 10 (1 when there is no window).
struct SecondInstance {
  SecondInstance() {
    const std::string line = [] {
      const WCHAR* w = GetCommandLineW();
      std::string narrow;
      for (; *w; ++w) narrow.push_back(static_cast<char>(*w < 128 ? *w : '?'));
      return narrow;
    }();
    if (line.find(kSenderFlag) == std::string::npos) return;
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, nullptr);
    if (!target) ExitProcess(1);
    COPYDATASTRUCT data{kHandoffTag, sizeof kSentBytes, const_cast<char*>(kSentBytes)};
    const LRESULT answer = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    ExitProcess(static_cast<UINT>(10 + answer));
  }
} second_instance;

LRESULT send_copy(HWND window, ULONG_PTR tag, const void* data, DWORD size) {
  COPYDATASTRUCT block{tag, size, const_cast<void*>(data)};
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block));
}

HWND instance_window() {
  static HWND window = create_instance_window(kInstanceClass);
  return window;
}

TEST(HandoffWindow, TagEmptyRangeAndNoHandler) {
  HWND window = instance_window();
  ASSERT_TRUE(window);
  std::vector<std::vector<uint8_t>> got;
  install_handoff_handler([&](std::span<const uint8_t> bytes) { got.emplace_back(bytes.begin(), bytes.end()); });
  const uint8_t bytes[] = {1, 2, 3, 0, 255};
  EXPECT_EQ(send_copy(window, kHandoffTag, bytes, 5), TRUE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<uint8_t>(bytes, bytes + 5));
  // Any other bit of the tag: the default procedure's answer, handler untouched.
  EXPECT_EQ(send_copy(window, kHandoffTag ^ (ULONG_PTR{1} << 40), bytes, 5), 0);
  EXPECT_EQ(send_copy(window, kHandoffTag ^ 1, bytes, 5), 0);
  EXPECT_EQ(got.size(), 1u);
  // A null pointer is an empty range whatever the size says.
  EXPECT_EQ(send_copy(window, kHandoffTag, nullptr, 5), TRUE);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].empty());
  // No handler: FALSE, so the sender opens the files itself.
  install_handoff_handler(nullptr);
  EXPECT_EQ(send_copy(window, kHandoffTag, bytes, 5), FALSE);
  // Other messages go to the default procedure.
  EXPECT_EQ(SendMessageW(window, WM_USER + 3, 0, 0), 0);
}

// Wine starts a winelib program as a Windows process when it is named as a
// program of system32 (the launch script puts a stub there).
std::u16string own_program() {
  WCHAR path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string exe(reinterpret_cast<const char16_t*>(path), n);
  std::u16string name = exe.substr(exe.rfind(u'\\') + 1);
  if (name.size() > 3 && name.ends_with(u".so")) name.resize(name.size() - 3);
  WCHAR system[MAX_PATH];
  const UINT len = GetSystemDirectoryW(system, MAX_PATH);
  return std::u16string(reinterpret_cast<const char16_t*>(system), len) + u"\\" + name;
}

DWORD run_second_instance() {
  std::u16string line = u"\"" + own_program() + u"\" --handoff-sender";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, reinterpret_cast<WCHAR*>(line.data()), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return 0xFFFF;
  // The sender waits in SendMessageW: keep serving sent messages.
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) pump();
  DWORD code = 0xFFFE;
  if (!GetExitCodeProcess(process.hProcess, &code)) code = 0xFFFD;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST(HandoffWindow, SecondProcessDeliversTheExactBytes) {
  ASSERT_TRUE(instance_window());
  std::vector<uint8_t> got;
  int calls = 0;
  install_handoff_handler([&](std::span<const uint8_t> bytes) {
    got.assign(bytes.begin(), bytes.end());
    ++calls;
  });
  EXPECT_EQ(run_second_instance(), 10u + TRUE);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(got, std::vector<uint8_t>(kSentBytes, kSentBytes + sizeof kSentBytes));
  install_handoff_handler(nullptr);
  EXPECT_EQ(run_second_instance(), 10u + FALSE);
}

// A dialog window beside its owner, attached to the host.
struct OpenDialog {
  HWND window = nullptr;
  DialogWindow* handler = nullptr;
  std::shared_ptr<WindowCell> cell;
};

OpenDialog make_dialog(DialogKind kind, HWND owner, bool modal) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestDialog";
  spec.parent = owner;
  spec.x = 420;
  spec.y = 40;
  spec.width = 200;
  spec.height = 120;
  spec.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  OpenDialog out;
  const CreatedWindow created = register_window_class(spec);
  if (!created.window) return out;
  auto handler = std::make_unique<DialogWindow>(kind, UiWindow(96), test::test_cache());
  handler->self = created.window;
  out.window = created.window;
  out.handler = handler.get();
  out.cell = attach_window_handler(created.window, std::move(handler));
  if (modal) open_modal_dialog(created.window, owner, out.handler->owner, client_centre(owner));
  else show_dialog(created.window);
  pump(50);
  return out;
}

void expect_owner_back(HWND owner, HWND dialog) {
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(is_window_dimmed(owner));
  EXPECT_FALSE(dialog_owner_point(dialog));
}

TEST(ModalDialog, OwnerDimmedUntilEscAndCloseAndAnswers) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  OpenDialog d = make_dialog(DialogKind::Folders, owner->window, true);
  ASSERT_TRUE(d.window);
  EXPECT_FALSE(IsWindowEnabled(owner->window));
  EXPECT_TRUE(is_window_dimmed(owner->window));
  ASSERT_TRUE(dialog_owner_point(d.window));
  EXPECT_EQ(dialog_owner_point(d.window)->x, 20 + 150);
  InvalidateRect(owner->window, nullptr, FALSE);
  pump(100);
  // The light theme's background under the dimming.
  EXPECT_TRUE(test::close_to(test::client_pixel(owner->window, 150, 100), 0xB5B5BA, 1))
      << std::hex << test::client_pixel(owner->window, 150, 100);
  std::shared_ptr<uint8_t> answer = d.handler->answer;
  *answer = 7;
  int completions = 0;
  d.handler->completion = [&] { ++completions; };
  // Enter that no widget took is swallowed; Esc closes.
  EXPECT_EQ(SendMessageW(d.window, WM_KEYDOWN, VK_RETURN, 0), 0);
  EXPECT_TRUE(IsWindow(d.window));
  SendMessageW(d.window, WM_KEYDOWN, VK_ESCAPE, 0);
  d.cell.reset();
  pump(30);
  expect_owner_back(owner->window, d.window);
  EXPECT_EQ(*answer, 0);
  EXPECT_EQ(completions, 1);
  InvalidateRect(owner->window, nullptr, FALSE);
  pump(100);
  EXPECT_TRUE(test::close_to(test::client_pixel(owner->window, 150, 100), 0xF4F4F6, 1));

  OpenDialog u = make_dialog(DialogKind::Unapplied, owner->window, true);
  ASSERT_TRUE(u.window);
  answer = u.handler->answer;
  EXPECT_EQ(*answer, 2);
  *answer = 0;
  EXPECT_EQ(SendMessageW(u.window, WM_CLOSE, 0, 0), 0);
  u.cell.reset();
  pump(30);
  expect_owner_back(owner->window, u.window);
  EXPECT_EQ(*answer, 2);
}

TEST(ModalDialog, OwnerDestructionRunsTheTeardown) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  OpenDialog d = make_dialog(DialogKind::Password, owner->window, true);
  ASSERT_TRUE(d.window);
  set_open_dialog(DialogKind::Password, d.window);
  bool owner_enabled_at_completion = false;
  HWND owner_window = owner->window, dialog_window = d.window;
  d.handler->completion = [&] { owner_enabled_at_completion = IsWindowEnabled(owner_window) != FALSE; };
  d.cell.reset();
  const size_t enables = owner->handler->count(WM_ENABLE);
  DestroyWindow(owner->window);
  pump(30);
  EXPECT_FALSE(IsWindow(dialog_window));
  EXPECT_TRUE(owner_enabled_at_completion);  // given back before anything else
  EXPECT_GT(owner->handler->count(WM_ENABLE), enables);
  EXPECT_FALSE(dialog_owner_point(dialog_window));
  EXPECT_EQ(open_dialog(DialogKind::Password), nullptr);
}

TEST(ConfirmDialog, EnterYesEscAndCloseNoOnce) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  struct Case {
    UINT message;
    WPARAM wparam;
    bool yes;
  } cases[] = {{WM_KEYDOWN, VK_RETURN, true}, {WM_KEYDOWN, VK_ESCAPE, false}, {WM_CLOSE, 0, false}};
  for (const Case& c : cases) {
    OpenDialog d = make_dialog(DialogKind::Confirm, owner->window, true);
    ASSERT_TRUE(d.window);
    std::vector<bool> answers;
    d.handler->confirm_result = [&](bool yes) { answers.push_back(yes); };
    SendMessageW(d.window, WM_KEYDOWN, 'A', 0);  // other keys stay unhandled
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(SendMessageW(d.window, c.message, c.wparam, 0), 0);
    d.cell.reset();
    pump(30);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.yes);
    expect_owner_back(owner->window, d.window);
  }
}

TEST(ChooserDialog, TakesEveryKeyAndReportsClose) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  OpenDialog d = make_dialog(DialogKind::Chooser, owner->window, false);
  ASSERT_TRUE(d.window);
  EXPECT_TRUE(IsWindowEnabled(owner->window));
  set_open_dialog(DialogKind::Chooser, d.window);
  std::vector<std::pair<uint8_t, uint32_t>> events;
  d.handler->chooser_sink = [&](uint8_t kind, uint32_t value) { events.emplace_back(kind, value); };
  for (WPARAM key : {WPARAM{VK_TAB}, WPARAM{VK_LEFT}, WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}})
    EXPECT_EQ(SendMessageW(d.window, WM_KEYDOWN, key, 0), 0);
  EXPECT_EQ(SendMessageW(d.window, WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(IsWindow(d.window));  // the viewer closes it
  const std::vector<std::pair<uint8_t, uint32_t>> want = {
      {4, VK_TAB}, {4, VK_LEFT}, {4, VK_RETURN}, {4, VK_ESCAPE}, {2, 0}};
  EXPECT_EQ(events, want);
  // Another chooser took the slot: this one's teardown leaves it alone.
  set_open_dialog(DialogKind::Chooser, owner->window);
  DestroyWindow(d.window);
  d.cell.reset();
  pump(20);
  EXPECT_EQ(open_dialog(DialogKind::Chooser), owner->window);
  set_open_dialog(DialogKind::Chooser, nullptr);
}

uint64_t fake_now = 0;
uint64_t fake_clock() { return fake_now; }

TEST(PasswordShake, KeyframesOnAFakeClock) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  OpenDialog d = make_dialog(DialogKind::Password, owner->window, false);
  ASSERT_TRUE(d.window);
  UiTree& tree = d.handler->window.tree;
  d.handler->window.clock_ns = fake_clock;
  const NodeId field = add_widget_with_rect(tree, tree.root, Rect{10, 10, 100, 30}, EmptyWidget{});
  fake_now = 1'000'000'000;
  d.handler->start_shake(field);
  const struct {
    uint64_t ms;
    float offset;
    bool invalidated;
  } steps[] = {{64, -7, true}, {128, 6, true}, {192, -4, true}, {256, 2, true}, {320, 0, false}, {400, 0, false}};
  for (const auto& s : steps) {
    fake_now = 1'000'000'000 + s.ms * 1'000'000;
    ValidateRect(d.window, nullptr);
    tree.needs_paint = 0;
    d.handler->update();
    EXPECT_NEAR(node_at(tree, field).paint_offset_x, s.offset, 1e-3) << s.ms;
    EXPECT_EQ(node_at(tree, field).paint_offset_y, 0.0f);
    EXPECT_EQ(GetUpdateRect(d.window, nullptr, FALSE) != FALSE, s.invalidated) << s.ms;
  }
  DestroyWindow(d.window);
  d.cell.reset();
  pump(20);
}

}  // namespace
}  // namespace velk::kit
