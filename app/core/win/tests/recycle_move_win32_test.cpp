// The shell's move to the Recycle Bin on real temporary files, and the
// restore finding what it moved. Under Wine the file operation object is a
// stub, so this runs the older shell call and the shell's Recycle Bin
// folder (kept under XDG_DATA_HOME, which the test names); on Windows the
// file operation and the "$Recycle.Bin" folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/core/win/recycle_move_win32.h"
#include "app/core/win/system_paths_win32.h"
#include "app/core/win/system_text_win32.h"
#include "kit/core/os.h"

namespace velk::app {
namespace recycle_move_win32_test {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Folder {
  std::string path;
  explicit Folder(const std::string& name)
      : path(os::temp_dir() + "/velk-recycle-" + std::to_string(GetCurrentProcessId()) + "-" + name) {
    EXPECT_TRUE(os::create_folders(path));
  }
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string file = path + "/" + name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
};

TEST(RecycleMoveWin32, MovesAndPutsBackEachFileWithItsBytes) {
  for (const size_t count : {size_t{1}, size_t{2}}) {
    const Folder folder(std::to_string(count));
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i)
      paths.push_back(folder.write("page " + std::to_string(i) + ".png", "bytes of page " + std::to_string(i)));
    const RecycleOutcome outcome = move_to_recycle_bin(0, paths);
    const auto* moved = std::get_if<RecycleMoved>(&outcome);
    ASSERT_TRUE(moved) << (std::holds_alternative<RecycleFailed>(outcome) ? std::get<RecycleFailed>(outcome).text
                                                                         : "refused");
    ASSERT_EQ(moved->files.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_FALSE(os::path_info(paths[i])) << "moved, so gone from its folder";
      EXPECT_EQ(moved->files[i].path, paths[i]);
    }
    for (size_t i = 0; i < count; ++i) {
      const RestoreOutcome back = restore_trashed_win32(moved->files[i]);
      EXPECT_TRUE(std::holds_alternative<Restored>(back)) << paths[i];
      EXPECT_EQ(read_all(paths[i]), "bytes of page " + std::to_string(i)) << "back with its bytes: " << paths[i];
    }
    for (const std::string& p : paths) std::remove(p.c_str());
  }
}

TEST(RecycleMoveWin32, TheRestoreTakesItsOwnFolderAndNeverReplacesAFileMadeSince) {
  const Folder a("a"), b("b");
  const std::string in_a = a.write("same.png", "from a");
  const std::string in_b = b.write("same.png", "from b");
  const RecycleOutcome first = move_to_recycle_bin(0, {in_a});
  const RecycleOutcome second = move_to_recycle_bin(0, {in_b});
  ASSERT_TRUE(std::holds_alternative<RecycleMoved>(first));
  ASSERT_TRUE(std::holds_alternative<RecycleMoved>(second));

  // A new file at the old place stays; the moved one waits in the bin.
  a.write("same.png", "made since");
  const TrashedFile moved_a = std::get<RecycleMoved>(first).files.at(0);
  EXPECT_FALSE(std::holds_alternative<Restored>(restore_trashed_win32(moved_a)));
  EXPECT_EQ(read_all(in_a), "made since");

  EXPECT_TRUE(std::holds_alternative<Restored>(restore_trashed_win32(std::get<RecycleMoved>(second).files.at(0))));
  EXPECT_EQ(read_all(in_b), "from b") << "the file of its own folder";
  std::remove(in_a.c_str());
  EXPECT_TRUE(std::holds_alternative<Restored>(restore_trashed_win32(moved_a)));
  EXPECT_EQ(read_all(in_a), "from a");
  std::remove(in_a.c_str());
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_trashed_win32(moved_a))) << "taken out once";
  std::remove(in_b.c_str());
}

// A failure's notice names the system's text for the shell's code.
TEST(RecycleMoveWin32, AFailureNamesTheSystemsText) {
  for (const uint32_t code : {uint32_t(ERROR_ACCESS_DENIED), uint32_t(ERROR_SHARING_VIOLATION), uint32_t(E_FAIL)}) {
    const auto text = system_message(code);
    ASSERT_TRUE(text) << code;
    const std::string notice = recycle_failure_text(*text);
    EXPECT_EQ(notice.find("0x"), std::string::npos) << notice;
    EXPECT_NE(notice.find(text->substr(0, 6)), std::string::npos) << notice;
  }
  EXPECT_FALSE(system_message(0x2000FFFFu)) << "no text for a code the system does not know";
}

}  // namespace recycle_move_win32_test
}  // namespace velk::app
