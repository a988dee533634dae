// Loading the UnRAR library: only by full path from the given folder, and
// nothing that is not a DLL with the library's calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "archive/win/unrar_dll.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::archive {
namespace unrar_dll_test {

// GetTempPathW returns a path ending in a backslash, so the leaf is appended directly. The result
// of CreateDirectoryW is ignored because the folder may remain from an earlier run.
std::string temp_folder(const char* leaf) {
  WCHAR buffer[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, buffer);
  std::string folder = utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), n)) + leaf;
  CreateDirectoryW(reinterpret_cast<const WCHAR*>(utf8_to_utf16(folder).c_str()), nullptr);
  return folder;
}

void write_file(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS replaces a leftover file. The share mode of 0 keeps others out until
  // CloseHandle, so the handle must be closed before the loader tries the file.
  HANDLE f = CreateFileW(reinterpret_cast<const WCHAR*>(utf8_to_utf16(path).c_str()), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

// Nothing is ever written to this folder, so the loader stops at its file attribute check.
TEST(UnrarDll, AbsentLibraryIsUnavailable) {
  EXPECT_EQ(load_unrar_library(temp_folder("velk-unrar-none")), nullptr);
}

// The file exists and passes the attribute check, so here it is LoadLibraryExW that fails.
TEST(UnrarDll, FileThatIsNoDllIsRefused) {
  const std::string folder = temp_folder("velk-unrar-fake");
  const std::string path = folder + "\\" + std::string(kUnrarDllName);
  write_file(path, "not a DLL at all");
  EXPECT_EQ(load_unrar_library(folder), nullptr);
  DeleteFileW(reinterpret_cast<const WCHAR*>(utf8_to_utf16(path).c_str()));
}

// Reaches the branch where the module loads but the lookups give null. The loader has to free the
// module there, since Windows does not delete a DLL that is still mapped.
TEST(UnrarDll, DllWithoutTheCallsIsRefused) {
  // A system DLL copied under the library's name loads but lacks its calls.
  WCHAR system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  std::u16string source(reinterpret_cast<const char16_t*>(system), n);
  source += u"\\version.dll";
  const std::string folder = temp_folder("velk-unrar-other");
  const std::string target = folder + "\\" + std::string(kUnrarDllName);
  ASSERT_TRUE(CopyFileW(reinterpret_cast<const WCHAR*>(source.c_str()),
                        reinterpret_cast<const WCHAR*>(utf8_to_utf16(target).c_str()), FALSE));
  EXPECT_EQ(load_unrar_library(folder), nullptr);
  DeleteFileW(reinterpret_cast<const WCHAR*>(utf8_to_utf16(target).c_str()));
}

TEST(UnrarDll, ProgramFolderHoldsTheProgram) {
  const std::optional<std::string> folder = os::program_folder();
  ASSERT_TRUE(folder);
  ASSERT_FALSE(folder->empty());
  // The folder comes without a trailing backslash, so joining it with one must give the start of
  // the executable's path.
  EXPECT_NE(folder->back(), '\\');
  EXPECT_TRUE(os::executable_path()->starts_with(*folder + "\\"));
}

}  // namespace unrar_dll_test
}  // namespace velk::archive
