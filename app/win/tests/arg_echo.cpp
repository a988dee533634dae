// A stand-in editor: writes the arguments it was started with, one a line,
// to the file named by VELK_ARG_ECHO_OUT (UTF-8), then ends.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  char out_path[MAX_PATH] = {};
  if (!argv || !GetEnvironmentVariableA("VELK_ARG_ECHO_OUT", out_path, MAX_PATH)) return 2;
  std::string text = std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) {
    char line[4 * MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line, sizeof line, nullptr, nullptr);
    text += line;
    text += "\n";
  }
  // Written whole under another name first, so a reader never sees half.
  const std::string tmp = std::string(out_path) + ".tmp";
  HANDLE f = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD wrote = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &wrote, nullptr);
  CloseHandle(f);
  return MoveFileA(tmp.c_str(), out_path) ? 0 : 4;
}
