// The command line: which kind of run this is (a registration run, a COM
// activation, or an ordinary start with its options and path), read from the
// process's arguments without the program's own path.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velk::app {

// What start-up was asked to open.
struct LaunchRequest {
  std::optional<std::string> path;       // absolute, in the book layer's form
  std::optional<std::string> bench_out;  // as given
  bool new_instance = false;
  std::vector<std::string> shell_items;  // delivered by the shell, in order
  bool from_shell = false;
};

// "--register": no list (what is registered now, else the defaults), every
// extension, or the table's extensions the list names.
struct RegisterLaunch {
  enum class Scope : uint8_t { Current, All, Listed };
  Scope scope = Scope::Current;
  std::vector<std::string> extensions;  // Listed only, in table order
};
struct UnregisterLaunch {};
// Started by COM as the local server of the Explorer verb.
struct ComLaunch {};
// The run ends with this text.
struct LaunchError {
  std::string text;
};

using Launch = std::variant<RegisterLaunch, UnregisterLaunch, ComLaunch, LaunchRequest, LaunchError>;

// Makes an argument the path the book layer opens: absolute by the system's
// full-path rule (unchanged when that fails), then in the portable form.
using LaunchPathMaker = std::function<std::string(std::string_view argument)>;

// The arguments are UTF-8 (a lone surrogate of the command line already
// U+FFFD). Options compare byte for byte; the COM switch ignores ASCII case.
Launch parse_launch(std::span<const std::string> args, const LaunchPathMaker& make_path);

}  // namespace velk::app
