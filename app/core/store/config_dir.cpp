/*
 * Decides which folder holds the program's settings. The decision works on a probe of three facts
 * (executable path, file test, environment), and `find_config_dir` fills that probe from the real
 * system. The portable folder is tried first and %APPDATA% second; `resolve_config_dir` ends the
 * program when neither gives an answer.
 */
#include "app/core/store/config_dir.h"

#include "app/core/base/paths.h"
#include "app/core/book/natural_order.h"
#include "kit/core/fatal.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

constexpr std::string_view kProgramFilesVariables[] = {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"};

// The executable's folder when it holds settings.json and lies under none of
// the Program Files folders (a plain prefix of the lower-cased texts).
std::optional<std::string> portable_folder(const ConfigDirProbe& probe) {
  if (!probe.executable) return std::nullopt;
  const std::string_view folder = path_parent(*probe.executable);
  if (folder.empty()) return std::nullopt;
  if (!probe.is_file(join_path(folder, "settings.json"))) return std::nullopt;
  const std::string folder_text = lower_case_text(folder);
  for (const std::string_view name : kProgramFilesVariables) {
    const auto value = probe.environment(name);
    // A variable that isn't set rules nothing out, so the next one is tried.
    if (!value) continue;
    if (folder_text.starts_with(lower_case_text(*value))) return std::nullopt;
  }
  return std::string(folder);
}

}  // namespace

std::optional<std::string> config_dir_for(const ConfigDirProbe& probe) {
  // The portable folder wins even when APPDATA is set: D:\Tools\view.exe beside
  // D:\Tools\settings.json gives D:\Tools.
  if (auto portable = portable_folder(probe)) return portable;
  const auto appdata = probe.environment("APPDATA");
  if (!appdata) return std::nullopt;
  return join_path(*appdata, "VelkView");
}

std::optional<std::string> find_config_dir() {
  ConfigDirProbe probe;
  probe.executable = os::executable_path();
  probe.is_file = [](std::string_view path) {
    const auto info = os::path_info(path);
    // `info` may be read only after `ok()`, so the order of the two tests matters.
    return info.ok() && !info->folder;
  };
  probe.environment = [](std::string_view name) { return os::environment_variable(name); };
  return config_dir_for(probe);
}

std::string resolve_config_dir() {
  auto dir = find_config_dir();
  if (!dir) fatal("no APPDATA environment variable");
  return *std::move(dir);
}

}  // namespace velk::app
