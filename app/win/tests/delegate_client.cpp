// Plays Explorer's first step: asks COM for the verb's class object as a
// local server (which starts the registered program with -Embedding), makes
// one object and lets it go without executing. Then waits for the server
// process to end and reports its exit code and whether it showed a window.
// Exit 0 when the server made the object, showed no window and ended with 0.
#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <cstdio>

namespace {

constexpr CLSID kDelegate = {0x4a143225, 0xc143, 0x4fda, {0x83, 0x6f, 0xea, 0x55, 0x21, 0xca, 0xb3, 0x50}};

DWORD server_process() {
  DWORD found = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (lstrcmpiW(entry.szExeFile, L"velkview.exe") == 0) found = entry.th32ProcessID;
  CloseHandle(snapshot);
  return found;
}

struct WindowCount {
  DWORD pid;
  int visible;
};

BOOL CALLBACK count_window(HWND window, LPARAM param) {
  auto* count = reinterpret_cast<WindowCount*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == count->pid && IsWindowVisible(window)) ++count->visible;
  return TRUE;
}

int visible_windows(DWORD pid) {
  WindowCount count{pid, 0};
  EnumWindows(count_window, reinterpret_cast<LPARAM>(&count));
  return count.visible;
}

}  // namespace

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 10;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(kDelegate, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    std::printf("class object: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 11;
  }
  IUnknown* object = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || !object) {
    std::printf("object: 0x%08lx\n", static_cast<unsigned long>(hr));
    return 12;
  }
  std::printf("object made\n");
  const DWORD pid = server_process();
  if (!pid) return 13;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return 14;
  object->Release();
  factory->Release();
  const int windows_before = visible_windows(pid);
  // The server ends by its own timer; the test's time limit bounds the wait.
  WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  std::printf("server ended with %lu, %d windows\n", static_cast<unsigned long>(code), windows_before);
  CoUninitialize();
  return code == 0 && windows_before == 0 ? 0 : 15;
}
