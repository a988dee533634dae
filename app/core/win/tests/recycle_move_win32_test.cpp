// The shell's move to the Recycle Bin on real temporary files. Wine has no
// Recycle Bin behind IFileOperation, so this checks the contract only:
// nothing is lost. Each file is either moved and put back by the restore
// with its bytes, or left in place by a refusal or a clean failure.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/core/win/recycle_move_win32.h"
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

TEST(RecycleMoveWin32, NothingIsLostWhateverTheShellAnswers) {
  for (const size_t count : {size_t{1}, size_t{2}}) {
    const std::string folder =
        os::temp_dir() + "/velk-recycle-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count);
    ASSERT_TRUE(os::create_folders(folder));
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
      paths.push_back(folder + "/page " + std::to_string(i) + ".png");
      std::ofstream(paths.back(), std::ios::binary) << "bytes of page " << i;
    }
    const RecycleOutcome outcome = move_to_recycle_bin(0, paths);
    if (const auto* moved = std::get_if<RecycleMoved>(&outcome)) {
      ASSERT_EQ(moved->files.size(), count);
      for (size_t i = 0; i < count; ++i) {
        EXPECT_FALSE(os::path_info(paths[i])) << "moved, so gone from its folder";
        EXPECT_EQ(moved->files[i].path, paths[i]);
        const RestoreOutcome back = restore_trashed_win32(moved->files[i]);
        EXPECT_TRUE(std::holds_alternative<Restored>(back)) << paths[i];
      }
    } else if (const auto* failed = std::get_if<RecycleFailed>(&outcome)) {
      EXPECT_FALSE(failed->text.empty()) << "a failure names itself";
    }
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(read_all(paths[i]), "bytes of page " + std::to_string(i)) << "in place with its bytes: " << paths[i];
    for (const std::string& p : paths) std::remove(p.c_str());
  }
}

}  // namespace recycle_move_win32_test
}  // namespace velk::app
