/*
 * Checks where the configuration folder is looked for, using a table of made-up machines. Each
 * case supplies the executable path, the files that exist and the environment through the probe's
 * functions, so Windows paths are tested without touching the real disk or environment.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/core/store/config_dir.h"

namespace velk::app {
namespace config_dir_test {

// An empty `expected` means that no configuration folder can be named.
struct Case {
  const char* what;
  std::optional<std::string> executable;
  std::set<std::string> files;  // paths that exist and are not folders
  std::map<std::string, std::string> environment;
  std::optional<std::string> expected;
};

TEST(ConfigDir, PortableOnlyOutsideProgramFiles) {
  const std::map<std::string, std::string> env = {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"},
                                                  {"ProgramFiles", "C:\\Program Files"},
                                                  {"ProgramFiles(x86)", "C:\\Program Files (x86)"}};
  const std::string roaming = "C:\\Users\\u\\AppData\\Roaming\\VelkView";
  // A settings.json beside the executable makes its folder the configuration folder, unless that
  // folder is under Program Files. That test is a plain text prefix without regard to case, so
  // "C:\Program Files Extra" also falls back to APPDATA. The portable folder is decided first and
  // needs no APPDATA.
  const Case cases[] = {
      {"settings.json beside it", "D:\\Tools\\Velk\\velk.exe", {"D:\\Tools\\Velk\\settings.json"}, env,
       "D:\\Tools\\Velk"},
      {"no settings.json", "D:\\Tools\\Velk\\velk.exe", {}, env, roaming},
      {"a folder named settings.json is no file", "D:\\Tools\\Velk\\velk.exe", {}, env, roaming},
      {"under Program Files", "C:\\Program Files\\Velk\\velk.exe", {"C:\\Program Files\\Velk\\settings.json"}, env,
       roaming},
      {"a text prefix: Program Files Extra counts", "C:\\Program Files Extra\\velk.exe",
       {"C:\\Program Files Extra\\settings.json"}, env, roaming},
      {"case ignored", "c:\\program files\\x\\velk.exe", {"c:\\program files\\x\\settings.json"},
       {{"APPDATA", "C:\\A"}, {"ProgramW6432", "C:\\PROGRAM FILES"}}, "C:\\A\\VelkView"},
      {"no executable path", std::nullopt, {}, env, roaming},
      {"no APPDATA", "D:\\velk.exe", {}, {}, std::nullopt},
      {"portable needs no APPDATA", "D:\\V\\velk.exe", {"D:\\V\\settings.json"}, {}, "D:\\V"},
  };
  for (const Case& c : cases) {
    ConfigDirProbe probe;
    probe.executable = c.executable;
    // Both functions refer to the case of the current turn, which outlives the probe.
    probe.is_file = [&](std::string_view p) { return c.files.count(std::string(p)) > 0; };
    // An unset variable is reported as no value, not as an empty text.
    probe.environment = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.environment.find(std::string(name));
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(config_dir_for(probe), c.expected) << c.what;
  }
}

}  // namespace config_dir_test
}  // namespace velk::app
