// The configuration folder and stored files over the Win32 seam.
#include <gtest/gtest.h>
#define NOMINMAX
#include <windows.h>

#include <string>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/log_file.h"
#include "app/core/store/config_dir.h"
#include "app/core/store/settings.h"
#include "app/core/tests/saved_requests.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace stored_files_win32_test {

std::u16string wide(const std::string& s) { return utf8_to_utf16(s); }
// Points into the string it is given. In w(wide(path)) the temporary lives until the end of the
// whole statement, long enough for a call but not for keeping the pointer.
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

std::string scratch(const char* name) {
  const std::string dir = os::temp_dir() + "\\velk-app-core-" + name + "-" + std::to_string(os::process_id());
  EXPECT_TRUE(os::create_folders(dir).ok()) << dir;
  return dir;
}

void write(const std::string& path, std::string_view text) {
  ASSERT_TRUE(os::write_file(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}).ok()) << path;
}

// A failed read gives a marker instead of an empty string, so a comparison cannot mistake it for
// an empty file.
std::string read(const std::string& path) {
  auto bytes = os::read_file(path);
  return bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

// Another program holding velkview.log without sharing: the lines of that
// time are lost without a sound, and logging resumes once it lets go.
TEST(LogFileWin32, ALogHeldWithoutSharingLosesLinesAndLoggingResumes) {
  const std::string dir = scratch("held-log");
  const std::string path = dir + "\\velkview.log";
  write(path, "before\n");
  set_log_file_path(path);
  const auto line = [](const char* text) { return LogLine{LogLevel::Warning, LogCategory::App, text}; };

  // With a share mode of 0, other attempts to open the file fail until this handle is closed.
  HANDLE held = CreateFileW(w(wide(path)), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  write_log_record(line("while held"));
  // Must come before CloseHandle: otherwise the writer might make its attempt only after the file
  // is free, and the line would be written after all.
  stop_log_writer();  // the writer has tried and given up
  CloseHandle(held);
  EXPECT_EQ(read(path), "before\n");

  // The writer was stopped above, so this also shows that a new record gets it going again.
  write_log_record(line("after"));
  stop_log_writer();
  const std::string text = read(path);
  EXPECT_TRUE(text.starts_with("before\n")) << text;
  // Level, category and text are separated by tabs. The leading tab leaves out the field before
  // them, which the test does not fix.
  EXPECT_NE(text.find("\twarning\tapp\tafter\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("while held"), std::string::npos) << text;
}

TEST(StoredFilesWin32, ALockedSettingsFileGivesDefaultsAndIsNotWritten) {
  const std::string dir = scratch("locked");
  const std::string path = dir + "\\settings.json";
  write(path, "{\"theme\": \"light\"}");
  // Asking only to read is enough to keep others out: the share mode of 0 decides that, not the
  // access asked for.
  HANDLE held = CreateFileW(w(wide(path)), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  auto direct = read_text_file(path);
  ASSERT_FALSE(direct.ok());
  // A file that is locked must not look like one that is missing, because it still holds settings
  // that defaults must not replace.
  EXPECT_NE(direct.error().kind, os::OsError::Kind::NotFound);

  clear_recent_log_lines();
  {
    // The block ends the save thread while the file is still held; only then is the handle closed
    // and the content compared.
    auto queue = std::make_unique<testing::SaveThread>();
    ASSERT_TRUE(queue->running());
    LoadedSettings loaded = load_settings(dir);
    EXPECT_EQ(loaded.record.theme, 0);  // the default, not the file's light
    // The mark travels with the document into save_settings below, along with the changed record,
    // and the file must stay as it was.
    EXPECT_TRUE(loaded.document.broken);
    ASSERT_EQ(recent_log_lines().size(), 1u);
    EXPECT_NE(recent_log_lines()[0].text.find("settings.json: "), std::string::npos);
    loaded.record.topmost = 1;
    save_settings(queue->sender(), dir, loaded.record, true, loaded.document);
  }
  CloseHandle(held);
  EXPECT_EQ(read(path), "{\"theme\": \"light\"}");
  // No half-done save may stay behind either: the temporary sibling takes the file's name with
  // .tmp for its extension.
  EXPECT_FALSE(os::file_exists(dir + "\\settings.tmp"));
  os::remove_file(path);
}

TEST(StoredFilesWin32, SavesGoThroughTheTmpSibling) {
  // The two inner folders do not exist yet, so the save has to make them before it can write.
  const std::string dir = scratch("save") + "\\made\\here";
  const std::string path = dir + "\\history.tsv";
  // The line end must come back as the same two bytes; a write in text mode would turn it into
  // \r\r\n.
  const std::string text = "# key\r\n";
  ASSERT_TRUE(save_file_atomically(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}).ok());
  EXPECT_EQ(read(path), text);
  EXPECT_FALSE(os::file_exists(dir + "\\history.tmp"));
  os::remove_file(path);
}

TEST(StoredFilesWin32, FolderBesideTheExecutableOrUnderAppData) {
  const auto exe = os::executable_path();
  ASSERT_TRUE(exe.has_value());
  // Taken without the closing separator, the form the last comparison expects. Its first three
  // characters, such as C:\, serve below as the Program Files folder, which puts the test program
  // inside it wherever it lies on that drive.
  const std::string folder = exe->substr(0, exe->find_last_of("\\/"));
  const std::string beside = folder + "\\settings.json";
  const auto appdata = os::environment_variable("APPDATA");
  ASSERT_TRUE(appdata.has_value());

  // A settings file left beside the program would make the first answer wrong, so the test stops
  // here if there is one.
  ASSERT_FALSE(os::file_exists(beside));
  EXPECT_EQ(resolve_config_dir(), *appdata + "\\VelkView");

  write(beside, "{}");
  // Under Program Files the file beside it does not count.
  SetEnvironmentVariableW(L"ProgramFiles", w(wide(folder.substr(0, 3))));
  EXPECT_EQ(resolve_config_dir(), *appdata + "\\VelkView");
  // Changes the variable for this process only; with the program outside that folder, the file
  // beside it counts.
  SetEnvironmentVariableW(L"ProgramFiles", L"C:\\Program Files");
  EXPECT_EQ(resolve_config_dir(), folder);
  os::remove_file(beside);

  // The name exists again, but as a folder, so a check for the bare name would choose the wrong
  // place.
  ASSERT_TRUE(CreateDirectoryW(w(wide(beside)), nullptr));
  EXPECT_EQ(resolve_config_dir(), *appdata + "\\VelkView");  // a folder named settings.json
  RemoveDirectoryW(w(wide(beside)));
}

}  // namespace stored_files_win32_test
}  // namespace velk::app
