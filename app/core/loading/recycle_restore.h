// Putting a file that was moved to the Recycle Bin back where it was: the
// drive or share prefix of the path names the drive's "$Recycle.Bin", the
// current user's folder there holds "$I" index files naming where each file
// was and "$R" data files holding it. Runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace velk::app {

// What the restore needs of the system: where a Windows path lies for the OS
// seam (under Wine its Unix path, on Windows the path itself; tests map it
// to a folder of their own) and the current user's SID, which names that
// user's folder in the Recycle Bin.
struct RecycleBinSystem {
  std::function<std::optional<std::string>(std::string_view windows_path)> local_path;
  std::function<std::optional<std::string>()> user_sid;
};

struct Restored {};
struct DriveMissing {};
struct NotInRecycleBin {};
struct RestoreError {
  std::string text;  // the system's text
};
using RestoreOutcome = std::variant<Restored, DriveMissing, NotInRecycleBin, RestoreError>;

// The path's drive or share prefix ("C:", "\\server\share", "\\?\C:",
// "\\?\UNC\server\share"), none when it has none.
std::optional<std::string_view> path_prefix(std::string_view path);

// A "$I" index file's recorded path (UTF-16, up to its first 0 unit); none
// for a file that is not a version 1 or 2 index file.
std::optional<std::u16string> parse_recycle_index(std::span<const uint8_t> bytes);

// Index files larger than this are not read.
inline constexpr uint64_t kMaxRecycleIndexBytes = 64 * 1024;
// The newest index files examined per folder.
inline constexpr size_t kRecycleIndexesExamined = 64;

// Moves the data file whose index file names `path` (compared after full
// Unicode lower-casing) back to `path`, re-creating its folder; a file made
// there since is never replaced.
RestoreOutcome restore_from_recycle_bin(std::string_view path, const RecycleBinSystem& system);

}  // namespace velk::app
