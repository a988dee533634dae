/*
 * Sorts the arguments into a launch kind, the first match winning: a registration switch in first
 * place, then the COM switch anywhere, then an ordinary start whose options and path are read in
 * one pass. register_launch resolves its list against program_extensions.
 */
#include "app/core/process/launch.h"

#include "app/core/base/app_messages.h"
#include "app/core/process/file_types.h"

namespace velk::app {
namespace {

bool is_com_switch(std::string_view arg) {
  // One prefix character plus the nine letters of kName.
  if (arg.size() != 10 || (arg[0] != '-' && arg[0] != '/')) return false;
  constexpr std::string_view kName = "embedding";
  for (size_t i = 0; i < kName.size(); ++i) {
    char c = arg[i + 1];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

RegisterLaunch register_launch(std::span<const std::string> args) {
  RegisterLaunch launch;
  if (args.size() < 2) return launch;
  if (args[1] == "all") {
    launch.scope = RegisterLaunch::Scope::All;
    return launch;
  }
  launch.scope = RegisterLaunch::Scope::Listed;
  std::span<const std::string> rest = program_extensions();
  // Each call moves `rest` on, so "zip,7z,zip" gives 7z, then zip, once each.
  while (const std::optional<std::string_view> ext = next_listed_extension(args[1], rest))
    launch.extensions.emplace_back(*ext);
  return launch;
}

}  // namespace

Launch parse_launch(std::span<const std::string> args, const LaunchPathMaker& make_path) {
  if (!args.empty() && args[0] == "--register") return register_launch(args);
  if (!args.empty() && args[0] == "--unregister") return UnregisterLaunch{};
  for (const std::string& arg : args)
    if (is_com_switch(arg)) return ComLaunch{};

  LaunchRequest request;
  std::optional<std::string> path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--bench-out") {
      if (i + 1 == args.size()) {
        // The UI language is not chosen yet: always English.
        const auto text = app_message_catalog().format_message(
            kit::UiLanguage::English, size_t(AppMsg::AppBenchOutNeedsFile), {});
        return LaunchError{text.value_or(std::string(app_message_id(AppMsg::AppBenchOutNeedsFile)))};
      }
      // The next argument is taken whatever it looks like, even "--new".
      request.bench_out = args[++i];
    } else if (args[i] == "--new") {
      request.new_instance = true;
    } else {
      // An argument that matches no option counts as a path, and the last one wins.
      path = args[i];
    }
  }
  if (path) request.path = make_path ? make_path(*path) : *path;
  return request;
}

}  // namespace velk::app
