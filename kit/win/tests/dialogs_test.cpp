// The hand-off window (in process and from a second process of the prefix),
// modal dialogs giving their owner back on every route, the dialog windows'
// own keys and the password prompt's shake, under Wine.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "kit/core/ui_update.h"
#include "kit/win/dialog_window.h"
#include "kit/win/frame.h"
#include "kit/win/instance.h"
#include "kit/win/tests/backend_support.h"

namespace velk::kit {
namespace dialogs_test {

using test::open_test_window;
using test::pump;

constexpr const WCHAR* kInstanceClass = L"VelkKit.TestInstance";
constexpr const char* kSenderFlag = "--handoff-sender";
// Two paths of 12 characters with a NUL between them and the literal's own NUL at the end: sizeof
// gives 26, and the closing NUL is sent too.
constexpr const char kSentBytes[] = "Z:\\tmp\\a.png\0Z:\\tmp\\b.zip";

// Started as a second process: finds the hand-off window and sends it one
// WM_COPYDATA, by the mode after the flag: "bytes" (the tag and the bytes),
// "tag" (another tag), "null" (the tag, a null pointer and a size of 5). Its
// exit code is the answer plus 10 (1 when there is no window).
struct SecondInstance {
  // Runs during static initialisation, before main. Without the flag it returns and the normal
  // test run goes on; with it the process ends in here, so the second process never starts the
  // tests.
  SecondInstance() {
    const std::string line = [] {
      const WCHAR* w = GetCommandLineW();
      std::string narrow;
      // Anything outside ASCII becomes '?', which is enough because the flag and the modes are
      // ASCII.
      for (; *w; ++w) narrow.push_back(static_cast<char>(*w < 128 ? *w : '?'));
      return narrow;
    }();
    const size_t flag = line.find(kSenderFlag);
    if (flag == std::string::npos) return;
    // The extra 1 skips the '=': "--handoff-sender=tag" gives "tag". The rest of the line is taken
    // whole, so the flag has to be the last argument.
    const std::string mode = line.substr(flag + std::strlen(kSenderFlag) + 1);
    // Message-only windows are left out of a search from the desktop; they are found by naming
    // HWND_MESSAGE as the parent.
    HWND target = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, nullptr);
    if (!target) ExitProcess(1);
    COPYDATASTRUCT data{kHandoffTag, sizeof kSentBytes, const_cast<char*>(kSentBytes)};
    if (mode == "tag") data.dwData = kHandoffTag + 1;
    if (mode == "null") data = {kHandoffTag, 5, nullptr};
    const LRESULT answer = SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    // Adding 10 keeps an answer of TRUE (11) apart from the 1 that means no window was found.
    ExitProcess(static_cast<UINT>(10 + answer));
  }
} second_instance;

// The window belongs to the calling thread in these tests, so SendMessageW calls its procedure
// directly and the handler has finished when this returns.
LRESULT send_copy(HWND window, ULONG_PTR tag, const void* data, DWORD size) {
  COPYDATASTRUCT block{tag, size, const_cast<void*>(data)};
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block));
}

// Made on the first call and kept for the rest of the program, so the tests share one window. A
// failed creation is kept as null as well, which is why tests assert on it.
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
  // Bit 40 above shows that the tag is compared in its full width, since a 32-bit comparison would
  // lose that bit; this one flips the lowest bit.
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
  // When there is no backslash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is
  // the name. A file called "tests.exe.so" then becomes "tests.exe" in the system directory.
  std::u16string name = exe.substr(exe.rfind(u'\\') + 1);
  if (name.size() > 3 && name.ends_with(u".so")) name.resize(name.size() - 3);
  WCHAR system[MAX_PATH];
  const UINT len = GetSystemDirectoryW(system, MAX_PATH);
  return std::u16string(reinterpret_cast<const char16_t*>(system), len) + u"\\" + name;
}

// Starts this program again with a mode and returns its exit code. 0xFFFF (not started) and 0xFFFD
// (no exit code to be had) differ from the sender's own 1, 10 and 11. If 20 seconds pass with no
// message the wait ends too, and a sender still running reports STILL_ACTIVE (259), which matches
// no expectation.
DWORD run_second_instance(const std::u16string& mode) {
  // CreateProcessW may write into the command line it is given, so this has to be a modifiable
  // buffer and not a literal.
  std::u16string line = u"\"" + own_program() + u"\" --handoff-sender=" + mode;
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

// The window must exist before the second process starts, because the sender looks for it once and
// exits with 1 when it finds none.
TEST(HandoffWindow, SecondProcessFindsTheWindowAndSends) {
  ASSERT_TRUE(instance_window());
  std::vector<std::vector<uint8_t>> got;
  install_handoff_handler([&](std::span<const uint8_t> bytes) { got.emplace_back(bytes.begin(), bytes.end()); });
  // The exact bytes, NULs included, and TRUE.
  EXPECT_EQ(run_second_instance(u"bytes"), 10u + TRUE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<uint8_t>(kSentBytes, kSentBytes + sizeof kSentBytes));
  // Another tag: the default procedure's answer, the handler not called.
  EXPECT_EQ(run_second_instance(u"tag"), 10u);
  EXPECT_EQ(got.size(), 1u);
  // A null pointer with a size of 5: an empty range.
  EXPECT_EQ(run_second_instance(u"null"), 10u + TRUE);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].empty());
  // No handler: FALSE, so the second start opens the files itself.
  install_handoff_handler(nullptr);
  EXPECT_EQ(run_second_instance(u"bytes"), 10u + FALSE);
}

TEST(HandoffWindow, ReplacingTheHandlerDestroysTheOldOne) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  // Moving `alive` in makes the handler the sole owner of the int, so `watch` expires exactly when
  // the handler is destroyed.
  install_handoff_handler([held = std::move(alive)](std::span<const uint8_t>) { ++*held; });
  EXPECT_FALSE(watch.expired());
  int second = 0;
  install_handoff_handler([&](std::span<const uint8_t>) { ++second; });
  EXPECT_TRUE(watch.expired());
  const uint8_t byte = 7;
  EXPECT_EQ(send_copy(instance_window(), kHandoffTag, &byte, 1), TRUE);
  EXPECT_EQ(second, 1);
  install_handoff_handler(nullptr);
}

// Runs on a thread of its own. It copies the caller's shared pointer, moves the copy into a
// handler and returns without removing it, so what becomes of that handler is left to the end of
// the thread.
DWORD WINAPI install_and_leave(void* watched) {
  std::shared_ptr<int> held = *static_cast<std::shared_ptr<int>*>(watched);
  install_handoff_handler([held = std::move(held)](std::span<const uint8_t>) { ++*held; });
  return 0;
}

TEST(HandoffWindow, TheSlotGoesWithItsThreadUncalled) {
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  HANDLE thread = CreateThread(nullptr, 0, install_and_leave, &alive, 0, nullptr);
  ASSERT_TRUE(thread);
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
  // Still 0: the handler would have incremented it if the thread's end had called it.
  EXPECT_EQ(*alive, 0);
  // Drops the test's own reference. From here the thread's handler is the last owner, and `watch`
  // can expire only once that handler has gone.
  alive.reset();
  // The thread's handle is signalled a moment before its storage goes.
  EXPECT_TRUE(test::pump_until([&] { return watch.expired(); }, 30'000));
}

// A dialog window beside its owner, attached to the host.
struct OpenDialog {
  HWND window = nullptr;
  // Not owned here: the unique_ptr was moved into attach_window_handler. The tests set its
  // callbacks while the dialog is open and leave it alone after the teardown.
  DialogWindow* handler = nullptr;
  // A shared reference that would keep the cell alive past its window; the tests reset it before
  // they check what the teardown left.
  std::shared_ptr<WindowCell> cell;
};

// Creates the window, gives it a DialogWindow and opens it, modally or not. `self` is set before
// the handler is attached. When the window can't be made the result is empty, so callers assert on
// `window` before touching `handler`.
OpenDialog make_dialog(DialogKind kind, HWND owner, bool modal) {
  WindowSpec spec;
  spec.class_name = L"VelkKit.TestDialog";
  spec.parent = owner;
  // To the right of the owners, which start at x 20 with a client width of 300: the dialog must
  // not cover the owner's pixel that the dimming tests read from the screen.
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

// Takes plain handles because the dialog is gone by now; its old handle serves as a key to show
// that no owner point is still recorded for it.
void expect_owner_back(HWND owner, HWND dialog) {
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(is_window_dimmed(owner));
  EXPECT_FALSE(dialog_owner_point(dialog));
}

// The owner's screen pixel in the middle of its client area.
uint32_t owner_pixel(HWND owner) {
  // Forces a fresh paint and gives it 100 ms to reach the screen before the pixel is read.
  InvalidateRect(owner, nullptr, FALSE);
  pump(100);
  // With the variable set, the current state stays on screen for that many milliseconds with
  // messages still served, long enough to take a picture of it.
  if (const char* hold = std::getenv("VELK_SCREENSHOT_HOLD_MS")) pump(std::atoi(hold));
  return test::client_pixel(owner, 150, 100);
}

TEST(ModalDialog, OwnerDimmedUntilEscOrCloseAndTheAnswersLeft) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  const uint32_t undimmed = owner_pixel(owner->window);
  EXPECT_TRUE(test::close_to(undimmed, 0xF4F4F6, 1)) << std::hex << undimmed;  // the light theme's background
  const struct {
    DialogKind kind;
    UINT message;
    WPARAM key;
    // The answer expected after the close. The test writes 7 beforehand, so a 7 here means the
    // dialog left the value alone, while 0 or 2 was written by the dialog.
    uint8_t left;
  } cases[] = {
      {DialogKind::Folders, WM_KEYDOWN, VK_ESCAPE, 0},
      {DialogKind::Folders, WM_CLOSE, 0, 0},
      {DialogKind::Unapplied, WM_KEYDOWN, VK_ESCAPE, 2},
      {DialogKind::Unapplied, WM_CLOSE, 0, 2},
      {DialogKind::Password, WM_KEYDOWN, VK_ESCAPE, 7},  // writes no answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.message);
    OpenDialog d = make_dialog(c.kind, owner->window, true);
    ASSERT_TRUE(d.window);
    EXPECT_FALSE(IsWindowEnabled(owner->window));
    EXPECT_TRUE(is_window_dimmed(owner->window));
    ASSERT_TRUE(dialog_owner_point(d.window));
    // The owner's left edge, 20, plus half its client width of 300. A WS_POPUP window without
    // borders has its client area start at the window's corner.
    EXPECT_EQ(dialog_owner_point(d.window)->x, 20 + 150);
    const uint32_t dimmed = owner_pixel(owner->window);
    EXPECT_TRUE(test::close_to(dimmed, 0xB5B5BA, 1)) << std::hex << dimmed;
    // A copy of the shared pointer, so that the value can still be read after the dialog has been
    // destroyed.
    std::shared_ptr<uint8_t> answer = d.handler->answer;
    EXPECT_EQ(*answer, c.kind == DialogKind::Unapplied ? 2 : 0);  // what each starts with
    *answer = 7;
    int completions = 0;
    DialogResult result;
    d.handler->completion = [&](DialogResult r) {
      ++completions;
      result = std::move(r);
    };
    // Enter that no widget took is swallowed.
    EXPECT_EQ(SendMessageW(d.window, WM_KEYDOWN, VK_RETURN, 0), 0);
    EXPECT_TRUE(IsWindow(d.window));
    EXPECT_EQ(*answer, 7);
    EXPECT_EQ(SendMessageW(d.window, c.message, c.key, 0), 0);
    d.cell.reset();
    // Lets the owner handle whatever the close left in the queue before its state is checked.
    pump(30);
    expect_owner_back(owner->window, d.window);
    EXPECT_EQ(*answer, c.left);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(result.answer, c.left);
    EXPECT_FALSE(result.text) << "no text entered";
    const uint32_t back = owner_pixel(owner->window);
    EXPECT_TRUE(test::close_to(back, undimmed, 1)) << std::hex << back;
  }
}

// DWM attributes as the frame sets them, recorded (Wine's do nothing).
struct RecordingDwm final : DwmAttributes {
  std::vector<std::tuple<HWND, DWORD, DWORD>> sets;
  // Records DWORD-sized values, which the caption colours are; other sizes are accepted but left
  // out of the list.
  HRESULT set(HWND window, DWORD attribute, const void* value, DWORD size) override {
    if (size == sizeof(DWORD)) sets.emplace_back(window, attribute, *static_cast<const DWORD*>(value));
    return S_OK;
  }
  HRESULT get(HWND, DWORD, void*, DWORD) override { return E_NOTIMPL; }
};

TEST(ModalDialog, ACaptionedOwnerTakesTheDimCaptionColoursThroughDwm) {
  RecordingDwm dwm;
  set_frame_seams({&dwm, nullptr});
  auto owner = open_test_window(20, 20, 300, 200, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(owner);
  // Forgets what opening the owner has set, so the comparison below sees the dialog's calls alone.
  // Comparing whole vectors also fixes their order and number: caption first, then text, and
  // nothing more.
  dwm.sets.clear();
  OpenDialog d = make_dialog(DialogKind::Folders, owner->window, true);
  ASSERT_TRUE(d.window);
  constexpr DWORD kCaption = 35, kText = 36, kDefault = 0xFFFFFFFF;
  // RGB() packs these bytes as the COLORREF 0x00BAB5B5, the same colour that the dimmed client
  // area shows as 0xB5B5BA in the test above.
  const std::vector<std::tuple<HWND, DWORD, DWORD>> dimmed = {{owner->window, kCaption, RGB(0xB5, 0xB5, 0xBA)},
                                                              {owner->window, kText, RGB(0x17, 0x17, 0x1D)}};
  EXPECT_EQ(dwm.sets, dimmed);
  dwm.sets.clear();
  SendMessageW(d.window, WM_KEYDOWN, VK_ESCAPE, 0);
  d.cell.reset();
  pump(30);
  const std::vector<std::tuple<HWND, DWORD, DWORD>> restored = {{owner->window, kCaption, kDefault},
                                                                {owner->window, kText, kDefault}};
  EXPECT_EQ(dwm.sets, restored);
  // The seams hold a pointer to the local `dwm`, so they are reset before it goes out of scope.
  // The owner's window, still open here, is then destroyed without it.
  set_frame_seams({});
}

TEST(ModalDialog, OwnerDestructionRunsTheTeardown) {
  for (DialogKind kind : {DialogKind::Password, DialogKind::Confirm}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
    ASSERT_TRUE(owner);
    OpenDialog d = make_dialog(kind, owner->window, true);
    ASSERT_TRUE(d.window);
    // make_dialog doesn't fill the slot for open dialogs, so the test does, to see the teardown
    // empty it again.
    set_open_dialog(kind, d.window);
    // Copied because the callback and the checks below need the handles after the windows have
    // gone.
    HWND owner_window = owner->window, dialog_window = d.window;
    bool given_back_first = false;
    std::optional<Secret> text;
    if (kind == DialogKind::Password) d.handler->entered_text.assign("hunter2");
    d.handler->completion = [&](DialogResult r) {
      // Read inside the callback, since only there can it be seen whether the owner was given back
      // before the completion ran.
      given_back_first = IsWindowEnabled(owner_window) && !is_window_dimmed(owner_window);
      text = std::move(r.text);
    };
    int answers = 0;
    d.handler->confirm_result = [&](bool, bool) { ++answers; };
    d.cell.reset();
    // Destroying the owner must add to this count: WM_ENABLE arrives when its enabled state
    // changes. The owner's handler can still be asked afterwards because the TestWindow holds the
    // cell.
    const size_t enables = owner->handler->count(WM_ENABLE);
    // Windows destroys owned windows before their owner, so the dialog's teardown runs while the
    // owner's handle is still valid.
    DestroyWindow(owner->window);
    pump(30);
    EXPECT_FALSE(IsWindow(dialog_window));
    EXPECT_TRUE(given_back_first);  // enabled and undimmed before anything else of the dialog goes
    EXPECT_GT(owner->handler->count(WM_ENABLE), enables);
    EXPECT_FALSE(is_window_dimmed(owner_window));
    EXPECT_FALSE(dialog_owner_point(dialog_window));
    EXPECT_EQ(open_dialog(kind), nullptr);
    EXPECT_EQ(answers, 0);  // closed without an answer
    if (kind == DialogKind::Password) {
      ASSERT_TRUE(text);
      EXPECT_EQ(text->view(), "hunter2") << "the prompt's completion gets the entered text";
    } else {
      EXPECT_FALSE(text);
    }
  }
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
    std::vector<bool> dont_ask;
    DialogWindow* handler = d.handler;
    // True here means that the owner was still disabled when the answer came, the reverse of what
    // the name suggests. It starts as true, so a callback that never runs is caught by the size of
    // `answers` instead.
    bool owner_back_at_answer = true;
    // Ticked in all three cases, so the false that a no reports must come from the dialog and not
    // from an unticked box.
    d.handler->confirm_options.dont_ask_again = true;
    d.handler->confirm_result = [&](bool yes, bool dont_ask_again) {
      answers.push_back(yes);
      dont_ask.push_back(dont_ask_again);
      owner_back_at_answer = !IsWindowEnabled(owner->window);  // the answer comes before the close
      handler->finish(!yes);                                     // a second finish does nothing
    };
    EXPECT_FALSE(SendMessageW(d.window, WM_KEYDOWN, 'A', 0));  // other keys stay unhandled
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(SendMessageW(d.window, c.message, c.wparam, 0), 0);
    d.cell.reset();
    pump(30);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.yes);
    EXPECT_EQ(dont_ask[0], c.yes) << "the choice takes effect for a yes only";
    EXPECT_TRUE(owner_back_at_answer);
    expect_owner_back(owner->window, d.window);
  }
}

// A focused widget that takes every key and emits it.
struct KeyTaken {
  uint16_t key = 0;
};
class KeyTaker final : public WidgetOf<KeyTaker> {
 public:
  bool interactive() const override { return true; }
  // Takes key presses and lets releases and other events pass. Nothing is called here: the key
  // goes into the context's message list under this node, and the callback registered for the node
  // receives it when that list is run.
  bool event(const WidgetEvent& e, NodeContext& c) override {
    if (e.kind != WidgetEventKind::Key || !e.down) return false;
    c.context.messages.push_back({Payload::of(KeyTaken{e.chord.key}), c.node});
    return true;
  }
};

// Rectangles and focus are set by hand so that keys reach the new node. The callback keeps a
// reference to `taken`, which must therefore outlive any message run on this window.
NodeId add_key_taker(UiWindow& window, std::vector<uint16_t>& taken) {
  UiTree& tree = window.tree;
  node_at(tree, tree.root).rect = Rect{0, 0, 200, 120};
  const NodeId node = add_widget_with_rect(tree, tree.root, Rect{10, 10, 100, 30}, KeyTaker{});
  tree.focused = node;
  on_message<KeyTaken>(window, node, [&](UiWindow&, NodeId, KeyTaken& k) { taken.push_back(k.key); });
  return node;
}

// Enter and Esc would answer yes and no in a confirm dialog. With the focused widget taking both,
// they must reach `taken` and leave `answers` at 0, with the dialog open and its owner still
// disabled.
TEST(DialogWindow, AKeyAWidgetTookIsNotLookedAtAgain) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  OpenDialog d = make_dialog(DialogKind::Confirm, owner->window, true);
  ASSERT_TRUE(d.window);
  std::vector<uint16_t> taken;
  add_key_taker(d.handler->window, taken);
  int answers = 0;
  d.handler->confirm_result = [&](bool, bool) { ++answers; };
  // The dialog form runs the emitted callbacks itself.
  EXPECT_EQ(SendMessageW(d.window, WM_KEYDOWN, VK_RETURN, 0), 0);
  EXPECT_EQ(SendMessageW(d.window, WM_KEYDOWN, VK_ESCAPE, 0), 0);
  EXPECT_EQ(taken, (std::vector<uint16_t>{VK_RETURN, VK_ESCAPE}));
  EXPECT_EQ(answers, 0);
  EXPECT_TRUE(IsWindow(d.window));
  EXPECT_FALSE(IsWindowEnabled(owner->window));
  // Esc no longer closes this dialog, so it is destroyed directly; its teardown has to enable the
  // owner on this route as well.
  DestroyWindow(d.window);
  d.cell.reset();
  pump(20);
  EXPECT_TRUE(IsWindowEnabled(owner->window));
}

TEST(EmbeddedTree, EmittedCallbacksComeBackUnrun) {
  auto shell = open_test_window(20, 20, 200, 120, WS_POPUP);
  ASSERT_TRUE(shell);
  // This tree belongs to no window of its own; `shell` just lends the handle that the message
  // functions ask for.
  UiWindow window(96);
  UiWindowInput input;
  std::vector<uint16_t> taken;
  add_key_taker(window, taken);
  EmbeddedStep step = ui_handle_embedded_message(window, input, nullptr, shell->window, WM_KEYDOWN, 'K', 0);
  EXPECT_TRUE(step.answer);
  ASSERT_EQ(step.callbacks.size(), 1u);
  EXPECT_TRUE(taken.empty());  // the owning window runs them, or not
  run_emitted_callbacks(step.callbacks, window);
  EXPECT_EQ(taken, std::vector<uint16_t>{'K'});
  // The full step of a window of its own runs them before it returns.
  taken.clear();
  ui_handle_window_message(window, input, nullptr, shell->window, WM_KEYDOWN, 'L', 0);
  EXPECT_EQ(taken, std::vector<uint16_t>{'L'});
}

TEST(ChooserDialog, TakesEveryKeyAndReportsClose) {
  auto owner = open_test_window(20, 20, 300, 200, WS_POPUP);
  ASSERT_TRUE(owner);
  OpenDialog d = make_dialog(DialogKind::Chooser, owner->window, false);
  ASSERT_TRUE(d.window);
  EXPECT_TRUE(IsWindowEnabled(owner->window));
  set_open_dialog(DialogKind::Chooser, d.window);
  std::vector<std::pair<uint8_t, uint32_t>> events;
  // As the expected list shows, kind 4 carries a pressed key's code and kind 2, with the value 0,
  // reports the request to close.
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
  // The owner's handle stands for the other chooser. The slot still holds it, so the teardown
  // clears the slot only when it names the dialog being destroyed.
  EXPECT_EQ(open_dialog(DialogKind::Chooser), owner->window);
  // Empties the slot by hand, or it would go on naming the owner's window after that is destroyed.
  set_open_dialog(DialogKind::Chooser, nullptr);
}

// In nanoseconds, and global because fake_clock takes no argument to read it from.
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
  // Set before the shake starts, so that its start is taken from the fake clock at 1 s. The step
  // at 64 ms then runs at 1'064'000'000.
  fake_now = 1'000'000'000;
  d.handler->start_shake(field);
  const struct {
    uint64_t ms;
    float offset;
    bool invalidated;
  } steps[] = {{64, -7, true}, {128, 6, true}, {192, -4, true}, {256, 2, true}, {320, 0, false}, {400, 0, false}};
  for (const auto& s : steps) {
    fake_now = 1'000'000'000 + s.ms * 1'000'000;
    // Clears the update region left by the step before, so that GetUpdateRect below reports this
    // update alone. Nothing is pumped inside the loop, so no paint message can clear it in
    // between.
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

}  // namespace dialogs_test
}  // namespace velk::kit
