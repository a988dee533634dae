// Where the program keeps its files: beside the executable when a
// settings.json lies there outside the Program Files folders (portable use),
// else %APPDATA%\VelkView.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velk::app {

// What resolving the folder asks of the system, so that it can be tried
// with any executable path and environment.
struct ConfigDirProbe {
  std::optional<std::string> executable;  // the running program's full path
  std::function<bool(std::string_view path)> is_file;  // exists and is not a folder
  std::function<std::optional<std::string>(std::string_view name)> environment;
};

// The configuration folder for these facts; none when %APPDATA% is needed
// and not set. Creates nothing.
std::optional<std::string> config_dir_for(const ConfigDirProbe& probe);

// The configuration folder of this process; none when it would need
// %APPDATA% and has none.
std::optional<std::string> find_config_dir();

// The configuration folder of this process; ends the program with
// "no APPDATA environment variable" when it would need %APPDATA% and has none.
std::string resolve_config_dir();

}  // namespace velk::app
