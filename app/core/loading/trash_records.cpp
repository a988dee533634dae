/*
 * Restores files from the Recycle Bin and words the failures of moving and restoring. A restore
 * first tries the exact item recorded at the move, and trusts it only if its index file still
 * names the original path. Otherwise it hands over to the search by path. Each outcome can then be
 * turned into text for the notice.
 */
#include "app/core/loading/trash_records.h"

#include <fmt/format.h>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {

namespace {

// The recorded item's data file, when its index file still names `path`.
std::optional<std::string> recorded_data_file(const TrashedFile& file, const RecycleBinSystem& system) {
  if (!file.recycled || !system.local_path) return std::nullopt;
  const std::string_view item = *file.recycled;
  const size_t cut = item.find_last_of('\\');
  const std::string_view name = item.substr(cut == std::string_view::npos ? 0 : cut + 1);
  if (!name.starts_with("$R") || cut == std::string_view::npos) return std::nullopt;
  const auto data = system.local_path(item);
  if (!data) return std::nullopt;
  const std::string index = join_path(path_parent(*data), "$I" + std::string(name.substr(2)));
  auto bytes = os::read_file(index);
  if (!bytes || bytes->size() > kMaxRecycleIndexBytes) return std::nullopt;
  const auto recorded = parse_recycle_index(*bytes);
  // The item may since stand for another file, so the path in the index must match, with ASCII
  // case ignored.
  if (!recorded || !ascii_iequal(utf16_to_utf8(*recorded), file.path)) return std::nullopt;
  // The index can outlast its data file; without the data there is nothing to move back.
  if (auto info = os::path_info(*data); !info) return std::nullopt;
  return *data;
}

}  // namespace

std::string recycle_failure_text(uint32_t hresult) {
  return app_text_with_args(AppMsg::RecycleCouldNotMoveRecycle, {{"value", fmt::format("0x{:x}", hresult)}});
}

std::string recycle_failure_text(std::string_view system_text) {
  while (!system_text.empty() && (system_text.back() == '.' || system_text.back() == ' ')) system_text.remove_suffix(1);
  // Text made only of full stops and spaces falls back to the code form, which then reads 0x0.
  if (system_text.empty()) return recycle_failure_text(uint32_t(0));
  return app_text_with_args(AppMsg::RecycleCouldNotMoveRecycle, {{"value", std::string(system_text)}});
}

RestoreOutcome restore_trashed_file(const TrashedFile& file, const RecycleBinSystem& system) {
  if (const auto data = recorded_data_file(file, system)) {
    const auto target = system.local_path(file.path);
    if (!target) return DriveMissing{};
    // The original folder may have been removed since the move, and the rename needs it.
    if (const std::string_view parent = path_parent(*target); !parent.empty())
      if (auto made = os::create_folders(parent); !made) return RestoreError{made.error().message};
    if (auto moved = os::rename_file_no_replace(*data, *target); !moved) return RestoreError{moved.error().message};
    // The index file goes only after the data is back, and a failure to remove it does not undo
    // the restore.
    const std::string_view name = path_last_component(*data);
    (void)os::remove_file(join_path(path_parent(*data), "$I" + std::string(name.substr(2))));
    return Restored{};
  }
  if (!system.local_path) return DriveMissing{};
  return restore_from_recycle_bin(file.path, system);
}

std::string restore_failure_text(const RestoreOutcome& outcome) {
  if (std::holds_alternative<DriveMissing>(outcome)) return std::string(app_msg_text(AppMsg::RecycleDriveMissing));
  if (std::holds_alternative<NotInRecycleBin>(outcome))
    return std::string(app_msg_text(AppMsg::RecycleNotFoundRecycleBin));
  if (const auto* error = std::get_if<RestoreError>(&outcome)) return error->text;
  // Empty for Restored, the outcome with nothing to report.
  return {};
}

}  // namespace velk::app
