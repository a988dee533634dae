// The Explorer verb's server in a host under Wine: the class object made the
// way the program registers it, created through COM, handed real files as a
// shell item array, and asked to execute toward a window and toward the
// start-up thread.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "app/core/process/viewer_messages.h"
#include "app/core/win/system_paths_win32.h"
#include "app/ui/viewer/core/core.h"
#include "app/win/delegate.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace delegate_test {

// WCHAR is 16 bits wide on Windows, as char16_t is, so the text is reinterpreted and not copied.
// The pointer is good only while the string lives; a temporary argument lasts until the API call
// around it returns.
const WCHAR* w(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

// Owns one COM reference and releases it at scope end, also when an ASSERT leaves the test early.
// Being an aggregate, Held<T>{pointer} takes over the caller's reference without an AddRef.
template <class T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  void** out() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
};

class Delegate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Both are reached through free functions and not through the fixture, so they are cleared
    // before each test as well as after it.
    reset_delegate_state();
    pending_handoff_slot().reset();
    WCHAR temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its result with a backslash, so the folder name follows directly. The
    // process id keeps test processes that run at the same time apart.
    folder = utf16_to_utf8(reinterpret_cast<const char16_t*>(temp)) + "velk-delegate-" +
             std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(w(utf8_to_utf16(folder)), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    // The names hold a space and a character outside ASCII, and they are not in alphabetical
    // order, so a sorted selection would differ from the expected one.
    for (const char* name : {"b page.jpg", "a.png", "\xed\x95\x9c.cbz"}) {
      const std::string path = folder + "\\" + name;
      HANDLE file = CreateFileW(w(utf8_to_utf16(path)), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      CloseHandle(file);
      files.push_back(path);
    }
    // A message-only window is never shown, yet messages posted to it land in this thread's queue,
    // where posted() counts them.
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    // RemoveDirectoryW takes only an empty folder, so the files go first.
    for (const std::string& path : files) DeleteFileW(w(utf8_to_utf16(path)));
    RemoveDirectoryW(w(utf8_to_utf16(folder)));
    MSG msg;
    // Empties the thread's queue, a leftover WM_QUIT included, so that the next test starts
    // without messages.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    pending_handoff_slot().reset();
    reset_delegate_state();
    CoUninitialize();
  }

  // The array Explorer hands over for these paths.
  static IShellItemArray* selection_of(const std::vector<std::string>& paths) {
    std::vector<PIDLIST_ABSOLUTE> lists;
    for (const std::string& path : paths) {
      PIDLIST_ABSOLUTE list = nullptr;
      // A path the shell cannot parse is left out, so the array can be shorter than `paths`.
      if (SUCCEEDED(SHParseDisplayName(w(utf8_to_utf16(path)), nullptr, &list, 0, nullptr))) lists.push_back(list);
    }
    IShellItemArray* array = nullptr;
    const HRESULT hr = SHCreateShellItemArrayFromIDLists(UINT(lists.size()),
                                                         const_cast<PCIDLIST_ABSOLUTE_ARRAY>(lists.data()), &array);
    for (PIDLIST_ABSOLUTE list : lists) ILFree(list);
    // The caller owns the returned reference; null means the array could not be made.
    return SUCCEEDED(hr) ? array : nullptr;
  }

  // Counts messages by taking them out of the queue, so a second call counts only what was posted
  // since. Giving the same number as both ends of the filter lets just that message through.
  int posted(UINT message) {
    int n = 0;
    MSG msg;
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) ++n;
    return n;
  }

  std::string folder;
  std::vector<std::string> files;
  HWND window = nullptr;
};

TEST_F(Delegate, ExecutePostsOneRequestWithTheSelectionInOrder) {
  // A window and a message with thread id 0 direct the request to the window; the start-up test
  // fills in the thread id alone.
  Held<IClassFactory> factory{make_delegate_factory(DelegateTarget{window, kMsgHandoff, 0})};
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kDelegateClassId, factory.p, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  Held<IExecuteCommand> command;
  // Going through COM and not through factory.p also proves that the class id leads to the
  // registered factory.
  ASSERT_EQ(CoCreateInstance(kDelegateClassId, nullptr, CLSCTX_INPROC_SERVER, kIidExecuteCommand, command.out()),
            S_OK);
  Held<IObjectWithSelection> with_selection;
  ASSERT_EQ(command->QueryInterface(kIidObjectWithSelection, with_selection.out()), S_OK);
  // Starts non-null, so the null check below shows that the refused call cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(with_selection->GetSelection(IID_IShellItemArray, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  Held<IShellItemArray> items{selection_of(files)};
  ASSERT_TRUE(items.p);
  ASSERT_EQ(with_selection->SetSelection(items.p), S_OK);
  Held<IShellItemArray> back;
  EXPECT_EQ(with_selection->GetSelection(IID_IShellItemArray, back.out()), S_OK);
  EXPECT_EQ(back.p, items.p);

  EXPECT_EQ(command->SetParameters(L"--bench-start +123 --bench-out x.txt"), S_OK);
  EXPECT_EQ(command->Execute(), S_OK);
  EXPECT_EQ(posted(kMsgHandoff), 1);
  ASSERT_TRUE(pending_handoff_slot());
  std::vector<std::string> expected;
  for (const std::string& path : files) expected.push_back(portable_path_of(path).value_or(path));
  EXPECT_EQ(pending_handoff_slot()->paths, expected);
  EXPECT_EQ(pending_handoff_slot()->sender_start, 123u);
  EXPECT_EQ(pending_handoff_slot()->bench_out, "x.txt");

  // Parameters that are not UTF-16 count as none.
  pending_handoff_slot().reset();
  // 0xD800 is a high surrogate that needs a low one after it, but u'x' follows, so the string is
  // ill-formed. The selection set earlier still stands, so Execute posts a request, now without
  // bench_out.
  const char16_t broken[] = {u'-', u'-', u'b', u'e', u'n', u'c', u'h', u'-', u'o', u'u', u't', u' ', 0xD800, u'x', 0};
  EXPECT_EQ(command->SetParameters(reinterpret_cast<LPCWSTR>(broken)), S_OK);
  EXPECT_EQ(command->Execute(), S_OK);
  EXPECT_EQ(posted(kMsgHandoff), 1);
  ASSERT_TRUE(pending_handoff_slot());
  EXPECT_EQ(pending_handoff_slot()->bench_out, std::nullopt);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

// Tries Execute with no selection, then with one that yields no path. Both answer S_OK, so only
// the message count and the empty slot at the end tell that neither made a request.
TEST_F(Delegate, NothingToOpenDoesNothing) {
  Held<IClassFactory> factory{make_delegate_factory(DelegateTarget{window, kMsgHandoff, 0})};
  Held<IExecuteCommand> command;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidExecuteCommand, command.out()), S_OK);
  EXPECT_EQ(command->Execute(), S_OK);  // no selection
  // "This PC" has no file-system path.
  PIDLIST_ABSOLUTE computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
  Held<IShellItemArray> items;
  ASSERT_EQ(SHCreateShellItemArrayFromIDLists(1, const_cast<PCIDLIST_ABSOLUTE_ARRAY>(&computer), &items.p), S_OK);
  ILFree(computer);
  Held<IObjectWithSelection> with_selection;
  ASSERT_EQ(command->QueryInterface(kIidObjectWithSelection, with_selection.out()), S_OK);
  ASSERT_EQ(with_selection->SetSelection(items.p), S_OK);
  EXPECT_EQ(command->Execute(), S_OK);
  EXPECT_EQ(posted(kMsgHandoff), 0);
  EXPECT_FALSE(pending_handoff_slot());
}

TEST_F(Delegate, FactoryRefusesAnOuterObjectAndAnswersItsIdentity) {
  Held<IClassFactory> factory{make_delegate_factory(DelegateTarget{window, kMsgHandoff, 0})};
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(factory.p, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  Held<IUnknown> command;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, command.out()), S_OK);
  for (const IID& iid : {IID_IAgileObject, IID_IMarshal, kIidExecuteCommand, kIidObjectWithSelection}) {
    Held<IUnknown> got;
    EXPECT_EQ(command->QueryInterface(iid, got.out()), S_OK);
  }
  Held<IUnknown> none;
  EXPECT_EQ(command->QueryInterface(IID_IClassFactory, none.out()), E_NOINTERFACE);
}

TEST_F(Delegate, AtStartUpTheRequestIsStoredAndTheLoopEndedAtOnce) {
  // Without a start-up object there is nothing to wait for.
  wait_delegate_handoff();
  // No window, only this thread's id: Execute then ends the thread's loop with WM_QUIT and leaves
  // the request for take_startup_delegate_request.
  Held<IClassFactory> factory{make_delegate_factory(DelegateTarget{nullptr, 0, GetCurrentThreadId()})};
  Held<IExecuteCommand> command;
  ASSERT_EQ(factory->CreateInstance(nullptr, kIidExecuteCommand, command.out()), S_OK);
  Held<IObjectWithSelection> with_selection;
  ASSERT_EQ(command->QueryInterface(kIidObjectWithSelection, with_selection.out()), S_OK);
  Held<IShellItemArray> items{selection_of({files[1], files[0]})};
  ASSERT_EQ(with_selection->SetSelection(items.p), S_OK);
  ASSERT_EQ(command->SetParameters(L"--bench-out b.txt"), S_OK);
  // Execute returns with no window published: it does not wait for one.
  EXPECT_EQ(command->Execute(), S_OK);
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  const std::optional<DelegateRequest> request = take_startup_delegate_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->paths, (std::vector<std::string>{files[1], files[0]}));
  EXPECT_EQ(request->bench_out, "b.txt");
  EXPECT_FALSE(pending_handoff_slot());

  // The server lives until the object goes.
  EXPECT_FALSE(wait_delegate_release(std::chrono::milliseconds(0)));
  // Each pointer is nulled after its manual Release, or the Held destructor would release it a
  // second time.
  with_selection.p->Release();
  with_selection.p = nullptr;
  command.p->Release();
  command.p = nullptr;
  // The factory is still held here, so the wait depends on the command object and not on the
  // factory.
  EXPECT_TRUE(wait_delegate_release(std::chrono::hours(1)));
}

}  // namespace delegate_test
}  // namespace velk::app
