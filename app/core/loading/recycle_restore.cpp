/*
 * Finds the index file that recorded a given path and renames its data file back to that place.
 * The path's prefix leads to the bin folder, the user's SID picks the subfolder, and the index
 * files there are tried from newest to oldest. The first recorded path that matches decides the
 * outcome, even when moving its file back fails. Matching uses lower-cased text, while the move
 * uses the path as the caller wrote it.
 */
#include "app/core/loading/recycle_restore.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

#include "app/core/base/paths.h"
#include "kit/core/byte_reader.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {

namespace {

// In a verbatim path a forward slash is an ordinary character, so only the backslash splits it.
bool is_separator(char c, bool verbatim) { return c == '\\' || (!verbatim && c == '/'); }

bool is_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The length of "server\share" at the start of `text` (the share may be
// empty when the text ends after the server); 0 without a server.
size_t server_and_share(std::string_view text, bool verbatim) {
  size_t i = 0;
  while (i < text.size() && !is_separator(text[i], verbatim)) ++i;
  if (i == 0) return 0;
  if (i == text.size()) return i;
  // Steps over the separator: "server\share\dir" gives 12, and "server\" gives 7 with an empty
  // share.
  ++i;
  while (i < text.size() && !is_separator(text[i], verbatim)) ++i;
  return i;
}

// The root locale keeps the result independent of the user's language; Turkish rules, for example,
// would lower-case "I" to a dotless letter.
std::string lower_text(std::string_view utf8) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

struct IndexFile {
  std::string path;
  std::string name;
  uint64_t modified = 0;
  uint64_t size = 0;
};

// The current user's "$I" files in the folder, newest first.
std::vector<IndexFile> index_files(const std::string& folder) {
  std::vector<IndexFile> files;
  auto listing = os::list_folder_entries(folder);
  if (!listing) return files;
  for (const auto& entry : *listing) {
    if (!entry.name.starts_with("$I")) continue;
    std::string path = join_path(folder, entry.name);
    auto info = os::path_info(path);
    if (!info || info->folder) continue;
    files.push_back({std::move(path), entry.name, info->modified, info->size});
  }
  // Newest first matters when the same path was deleted more than once: the latest deletion is the
  // one restored. Equal times keep the listing's order.
  std::stable_sort(files.begin(), files.end(),
                   [](const IndexFile& a, const IndexFile& b) { return a.modified > b.modified; });
  // Cut only after sorting, so the entries dropped are the oldest.
  if (files.size() > kRecycleIndexesExamined) files.resize(kRecycleIndexesExamined);
  return files;
}

std::optional<std::string> recorded_path_lower(const IndexFile& file) {
  if (file.size > kMaxRecycleIndexBytes) return std::nullopt;
  auto bytes = os::read_file(file.path);
  // The file may have grown since its size was listed, so the bytes actually read are checked as
  // well.
  if (!bytes || bytes->size() > kMaxRecycleIndexBytes) return std::nullopt;
  auto recorded = parse_recycle_index(*bytes);
  if (!recorded) return std::nullopt;
  return lower_text(utf16_to_utf8(*recorded));
}

RestoreOutcome move_back(const IndexFile& index, const std::string& folder, std::string_view path,
                         const RecycleBinSystem& system) {
  const auto target = system.local_path(path);
  if (!target) return DriveMissing{};
  // "$IAB12.cbz" pairs with "$RAB12.cbz". Cutting two characters is valid because index_files
  // admits only names that start with "$I".
  const std::string data = join_path(folder, "$R" + index.name.substr(2));
  if (const std::string_view parent = path_parent(*target); !parent.empty())
    if (auto made = os::create_folders(parent); !made) return RestoreError{made.error().message};
  // The index goes only after the data file has moved, so a failed move leaves the pair in the bin
  // for another try. A failed removal is ignored, since the file is already back.
  if (auto moved = os::rename_file_no_replace(data, *target); !moved) return RestoreError{moved.error().message};
  (void)os::remove_file(index.path);
  return Restored{};
}

}  // namespace

// The result is a view into `path` and lives no longer than its text. "\\?\UNC\srv\pub\a.cbz"
// gives its first 15 characters: 8 for the lead-in and 7 for "srv\pub".
std::optional<std::string_view> path_prefix(std::string_view path) {
  if (path.starts_with("\\\\?\\")) {
    const std::string_view rest = path.substr(4);
    if (rest.size() >= 4 && ascii_iequal(rest.substr(0, 3), "UNC") && rest[3] == '\\') {
      const size_t n = server_and_share(rest.substr(4), true);
      if (n == 0) return std::nullopt;
      return path.substr(0, 8 + n);
    }
    if (is_drive(rest)) return path.substr(0, 6);
    return std::nullopt;
  }
  if (path.size() >= 2 && is_separator(path[0], false) && is_separator(path[1], false)) {
    if (path.size() > 2 && (path[2] == '?' || path[2] == '.')) return std::nullopt;  // device names
    const size_t n = server_and_share(path.substr(2), false);
    if (n == 0) return std::nullopt;
    return path.substr(0, 2 + n);
  }
  if (is_drive(path)) return path.substr(0, 2);
  return std::nullopt;
}

std::optional<std::u16string> parse_recycle_index(std::span<const uint8_t> bytes) {
  ByteReader in(bytes);
  const uint64_t version = in.u64le();
  if (!in || (version != 1 && version != 2)) return std::nullopt;
  in.skip(16);  // file size, deletion time
  // Version 1 has a fixed field of 260 units, 520 bytes, padded after the path; version 2 stores
  // its own unit count before the text.
  size_t units = 260;
  if (version == 2) {
    units = in.u32le();
    if (!in) return std::nullopt;
  }
  const auto field = in.take(units * 2);
  if (!field) return std::nullopt;
  std::u16string path;
  ByteReader text(*field);
  // The field is a whole number of 2-byte units, so no read straddles its end; a path that fills
  // it needs no closing 0.
  while (!text.at_end()) {
    const char16_t unit = static_cast<char16_t>(text.u16le());
    if (unit == 0) break;
    path.push_back(unit);
  }
  return path;
}

RestoreOutcome restore_from_recycle_bin(std::string_view path, const RecycleBinSystem& system) {
  const auto prefix = path_prefix(path);
  if (!prefix) return DriveMissing{};
  const std::string target = lower_text(valid_text(path));
  const auto root = system.local_path(std::string(*prefix) + "\\$Recycle.Bin");
  if (!root) return DriveMissing{};
  auto listing = os::list_folder_entries(*root);
  if (!listing) return RestoreError{listing.error().message};

  // Only the current user's own folder: another user's deletions are not ours
  // to bring back.
  const auto sid = system.user_sid ? system.user_sid() : std::nullopt;
  if (!sid || sid->empty()) return NotInRecycleBin{};
  for (const auto& entry : *listing) {
    if (entry.kind == os::EntryKind::Error || !ascii_iequal(entry.name, *sid)) continue;
    const std::string folder = join_path(*root, entry.name);
    auto info = os::path_info(folder);
    if (!info || !info->folder) continue;
    for (const IndexFile& index : index_files(folder)) {
      // An unreadable or malformed index gives none, which never equals the target, so it is
      // passed over instead of ending the search.
      if (recorded_path_lower(index) == target) return move_back(index, folder, path, system);
    }
  }
  return NotInRecycleBin{};
}

}  // namespace velk::app
