// keys.json and mouse.json: reading the user's key table and mouse set from
// their documents, writing them back in place (comments and other members
// kept), the export, and editing the key table one command at a time. The
// tables themselves live in commands.h, behind their locks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/store/stored_files.h"
#include "kit/core/jsonc.h"

namespace velk::app {

using BindingEntries = std::vector<std::pair<std::string, kit::JsonValue>>;

// The file as a document; a missing or empty one has no value, one that
// cannot be read or is not JSONC is empty, broken and logged.
ConfigDocument read_bindings_json(std::string_view path, std::string_view display_name);

// The "platform" text when it is a string other than "windows".
std::optional<std::string> bindings_foreign_platform(const kit::JsoncDocument& doc);

// The rows of "keys": per command its chords, in the order of the last
// mention of each command; Escape, unknown names, switched-off ("-Name")
// members, "when" conditions and chord sequences leave no row.
std::vector<UserKeyBinding> read_key_bindings(const kit::JsoncDocument& doc);
// The built-in set with the gestures of "mouse" applied.
MouseBindings read_mouse_bindings(const kit::JsoncDocument& doc);

// One entry per row: the command's name and its chord texts.
BindingEntries key_binding_entries(const std::vector<UserKeyBinding>& rows);
// One entry per gesture whose command is not its built-in one (null: none).
BindingEntries mouse_binding_entries(const MouseBindings& bindings);

// Makes the document's member ("keys" or "mouse") hold exactly the entries.
void apply_binding_entries(kit::JsoncDocument& doc, std::string_view member, const BindingEntries& entries);

// Sets "platform" to "windows" and, unless the document is broken, queues
// its text for `path`.
void save_json_with_platform(ConfigDocument& doc, SaveChannel* sender, std::string path);

// The export: the current text of `read_path` (queued saves included; an
// unreadable or broken one counts as empty) with the entries applied and
// "platform" set, written to `write_path` at once through a fresh temporary
// sibling.
Result<void, os::OsError> write_bindings_file(std::string_view read_path, std::string_view write_path,
                                              std::string_view member, const BindingEntries& entries);

// The table with the command's row replaced: no row when the chords equal
// its built-in ones in the same order; rows in `COMMANDS` order.
std::vector<UserKeyBinding> set_command_chords(const std::vector<UserKeyBinding>& rows, CommandId command,
                                               std::vector<kit::KeyChord> chords);

// The start-up: reads both files from the folder, installs the key table
// (none for a keys.json of another platform, with a warning) and the mouse
// set, and returns the documents (keys first) for later saves.
std::pair<ConfigDocument, ConfigDocument> load_bindings(std::string_view config_dir);

}  // namespace velk::app
