/*
 * Turns single root members of the state document into typed values and writes changed ones back.
 * Each reader falls back to a default, an empty list or no value when its member is missing or has
 * an unusable type. The zoom lock and placement setters first compare the new value with what the
 * matching reader returns, so an unchanged one leaves the document's text alone. Setters edit only
 * the document in memory; the result reaches the disk when the caller passes it to
 * save_state_file.
 */
#include "app/core/store/window_state.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/core/base/paths.h"
#include "app/core/store/settings.h"
#include "kit/core/jsonc_edit.h"

namespace velk::app {
namespace window_state_detail {

constexpr char kStateFile[] = "state.json";

const kit::JsoncNode* root_member(const kit::JsoncDocument& doc, std::string_view key) {
  return doc.root ? kit::jsonc_node_get(*doc.root, key) : nullptr;
}

const double* node_number(const kit::JsoncNode* node) {
  return node ? std::get_if<double>(&node->data) : nullptr;
}

struct LockWord {
  ZoomLock::Kind kind;
  std::string_view word;
};
constexpr LockWord kLockWords[] = {
    {ZoomLock::Kind::Fit, "fit"},
    {ZoomLock::Kind::Width, "width"},
    {ZoomLock::Kind::Height, "height"},
};

// The node is cloned into a plain JSON value because the toolkit's parser takes that form and not
// a document node. An absent member gives no placement.
std::optional<WindowPlacement> read_placement(const kit::JsoncDocument& doc, std::string_view key) {
  const kit::JsoncNode* node = root_member(doc, key);
  if (!node) return std::nullopt;
  return window_placement_from_json(kit::clone_json_value(*node));
}

}  // namespace window_state_detail

ConfigDocument load_state_file(std::string_view config_dir) {
  constexpr std::string_view kFirstTime = "windows open as they do the first time";
  return read_config_document(join_path(config_dir, window_state_detail::kStateFile), window_state_detail::kStateFile,
                              kFirstTime, kFirstTime);
}

void save_state_file(ConfigDocument& doc, SaveChannel* sender, std::string_view config_dir) {
  queue_config_save(sender, join_path(config_dir, window_state_detail::kStateFile), doc);
}

ZoomLock read_state_zoom_lock(const kit::JsoncDocument& doc) {
  const kit::JsoncNode* node = window_state_detail::root_member(doc, "zoom_lock");
  if (const double* n = window_state_detail::node_number(node)) {
    // Zero, negative and non-finite numbers mean no lock. NaN has to be caught here because
    // clamping would not bring it into range.
    if (!std::isfinite(*n) || *n <= 0) return {};
    // Clamped while still a double, so a huge number never has to be narrowed to float: 50 becomes
    // 16 and 0.05 becomes 0.1.
    return {ZoomLock::Kind::Factor, float(std::clamp(*n, double(kZoomLockMin), double(kZoomLockMax)))};
  }
  if (const std::string* word = node ? node->as_string() : nullptr) {
    for (const window_state_detail::LockWord& row : window_state_detail::kLockWords)
      if (row.word == *word) return {row.kind, 1.0f};
  }
  return {};
}

bool state_set_zoom_lock(kit::JsoncDocument& doc, const ZoomLock& lock) {
  // The comparison sees the clamped reading, so a stored 50 equals a new factor of 16 and stays as
  // it is in the text.
  if (read_state_zoom_lock(doc) == lock) return false;
  // No row of the word table has the kind None, so this false survives for it, and reads back as
  // no lock because it is neither a number nor a word.
  kit::JsonValue value(false);
  if (lock.kind == ZoomLock::Kind::Factor) {
    value = kit::JsonValue(double(lock.factor));
  } else {
    for (const window_state_detail::LockWord& row : window_state_detail::kLockWords)
      if (row.kind == lock.kind) value = kit::JsonValue(row.word);
  }
  return kit::jsonc_set(doc, {"zoom_lock"}, value);
}

bool read_state_lock_position(const kit::JsoncDocument& doc) {
  const kit::JsoncNode* node = window_state_detail::root_member(doc, "lock_position");
  const bool* flag = node ? std::get_if<bool>(&node->data) : nullptr;
  return flag && *flag;
}

float read_state_info_width(const kit::JsoncDocument& doc) {
  const double* n = window_state_detail::node_number(window_state_detail::root_member(doc, "info_width"));
  if (!n || !std::isfinite(*n)) return kInfoWidthDefault;
  return std::clamp(float(*n), kInfoWidthMin, kInfoWidthMax);
}

std::vector<CommandId> read_state_recent_commands(const kit::JsoncDocument& doc) {
  std::vector<CommandId> commands;
  const kit::JsoncNode* node = window_state_detail::root_member(doc, "recent_commands");
  const kit::JsoncNode::Array* items = node ? node->as_array() : nullptr;
  if (!items) return commands;
  for (const kit::JsoncNode& item : *items) {
    const std::string* name = item.as_string();
    if (!name) continue;
    const uint8_t id = command_from_name(*name);
    // The test for kNoCommand must come first, since command_info is then asked only about an id
    // that a name gave.
    if (id == kNoCommand || !command_info(CommandId(id)).in_palette) continue;
    commands.push_back(CommandId(id));
  }
  return commands;
}

// Rebuilds the list from what the reader accepts, so entries it skips disappear at the next push.
// With A, B, C, D, E stored, pushing C gives C, A, B, D, E, and pushing F gives F, A, B, C, D.
bool state_push_recent_command(kit::JsoncDocument& doc, CommandId command) {
  std::vector<std::string> names{std::string(command_name(command))};
  for (const CommandId earlier : read_state_recent_commands(doc)) {
    if (names.size() == kRecentCommandLimit) break;
    if (earlier != command) names.emplace_back(command_name(earlier));
  }
  return jsonc_set_string_list(doc, "recent_commands", names);
}

std::optional<WindowPlacement> read_state_window_placement(const kit::JsoncDocument& doc) {
  return window_state_detail::read_placement(doc, "window");
}

std::optional<WindowPlacement> read_state_settings_window_placement(const kit::JsoncDocument& doc) {
  return window_state_detail::read_placement(doc, "settings_window");
}

bool state_set_window_placement(kit::JsoncDocument& doc, const WindowPlacement& placement) {
  // A missing placement never equals a real one, so the first placement is written.
  if (read_state_window_placement(doc) == placement) return false;
  return kit::jsonc_set(doc, {"window"}, window_placement_to_json(placement));
}

bool state_set_settings_window_placement(kit::JsoncDocument& doc, const WindowPlacement& placement) {
  if (read_state_settings_window_placement(doc) == placement) return false;
  return kit::jsonc_set(doc, {"settings_window"}, window_placement_to_json(placement));
}

}  // namespace velk::app
