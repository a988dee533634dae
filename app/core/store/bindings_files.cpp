/*
 * Turns the JSONC documents of the key and mouse files into binding tables, and turns those tables
 * back into document members. Reading is forgiving: a member that doesn't fit is skipped and the
 * rest still count. On the way back, a table becomes a list of name and value entries, which is
 * synced into the existing document so that its other members survive. At start-up `load_bindings`
 * installs both tables and hands the documents to the caller, who needs them for later saves.
 */
#include "app/core/store/bindings_files.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/key_chord.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

constexpr std::string_view kNotUsed = "the defaults are used, and it is left as it is";

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t pos = start;
    // `next_code_point` moves `pos` past the character it decodes. `start` follows only once that
    // character has proved to be white space, so the first other character stays in the result.
    if (!is_white_space(next_code_point(text, pos))) break;
    start = pos;
  }
  size_t end = text.size();
  while (end > start) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character.
    // A wide space such as U+3000 takes three bytes and can only be recognised when decoded from
    // its first one.
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    size_t pos = begin;
    if (!is_white_space(next_code_point(text, pos))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

// The member of the root object, copied; none when the root is not an object.
std::optional<kit::JsonValue> root_member_value(const kit::JsoncDocument& doc, std::string_view key) {
  if (!doc.root || doc.root->kind() != kit::JsonKind::Object) return std::nullopt;
  const kit::JsoncNode* node = kit::jsonc_node_get(*doc.root, key);
  if (!node) return std::nullopt;
  return kit::clone_json_value(*node);
}

// The command of a name, walking the rows of `COMMANDS`; none for Escape.
std::optional<CommandId> bindable_command(std::string_view name) {
  for (const CommandInfo& row : COMMANDS) {
    if (command_name(row.command) != name) continue;
    // Escape has a row in the table but can't be bound by the user, so its name is treated like an
    // unknown one, for keys and mouse alike.
    if (row.command == CommandId::Escape) return std::nullopt;
    return row.command;
  }
  return std::nullopt;
}

// An id without a row gets the position after the last one, so `set_command_chords` sorts it to
// the end.
size_t command_row_position(CommandId id) {
  for (size_t i = 0; i < COMMANDS.size(); ++i)
    if (COMMANDS[i].command == id) return i;
  return COMMANDS.size();
}

// The member made an empty object: an object loses its members in place,
// its comments kept; anything else is replaced.
void empty_member_object(kit::JsoncDocument& doc, std::string_view member) {
  const kit::JsoncNode* node = doc.root ? kit::jsonc_node_get(*doc.root, member) : nullptr;
  if (!node || !node->as_object()) {
    kit::jsonc_set(doc, {member}, kit::JsonValue(kit::JsonObject{}));
    return;
  }
  // The names are copied before anything is removed, because `jsonc_remove` edits the document
  // that `node` points into.
  std::vector<std::string> names;
  for (const kit::JsoncMember& m : *node->as_object()) names.push_back(m.key);
  for (const std::string& name : names) {
    const std::string_view path[] = {member, name};
    // Repeats until nothing is removed, so that a key written twice in the object goes completely.
    // Its second copy in `names` then finds nothing to do.
    while (kit::jsonc_remove(doc, path)) {
    }
  }
}

// A member of "keys" that passed the first pass of `read_key_bindings`. The name is stored without
// its leading '-' and without outer white space; `switched_off` remembers the '-'.
struct KeptMember {
  std::string name;
  bool switched_off = false;
  std::vector<kit::BindingEntry> entries;
};

}  // namespace

ConfigDocument read_bindings_json(std::string_view path, std::string_view display_name) {
  return read_config_document(path, display_name, kNotUsed, kNotUsed);
}

std::optional<std::string> bindings_foreign_platform(const kit::JsoncDocument& doc) {
  const auto value = root_member_value(doc, "platform");
  // `text` points into `value`, so the text is returned as a copy. A missing or non-string
  // "platform" counts as this platform, while the comparison is exact: "Windows" with a capital is
  // foreign.
  const std::string* text = value ? value->as_string() : nullptr;
  if (!text || *text == "windows") return std::nullopt;
  return *text;
}

std::vector<UserKeyBinding> read_key_bindings(const kit::JsoncDocument& doc) {
  std::vector<UserKeyBinding> rows;
  const auto keys = root_member_value(doc, "keys");
  const kit::JsonObject* members = keys ? keys->as_object() : nullptr;
  if (!members) return rows;

  // First pass: the members that count, the last of each name kept.
  std::vector<KeptMember> kept;
  for (const kit::JsonMember& member : *members) {
    std::string_view name = member.key;
    const bool switched_off = name.starts_with('-');
    // The '-' is looked for before trimming. "- Name" is therefore the switched-off "Name", while
    // " -Name" is an ordinary member whose name keeps its '-'.
    if (switched_off) name.remove_prefix(1);
    name = trim_white_space(name);
    const kit::JsonArray* elements = member.value.as_array();
    if (!elements) continue;
    kit::BindingWalk walk{*elements};
    std::vector<kit::BindingEntry> entries;
    while (auto entry = kit::next_binding_entry(walk)) entries.push_back(std::move(*entry));
    // `malformed` is checked after the walk has ended, because a bad element may come late. One
    // such element drops the whole member, and an earlier member of the same name then stays in
    // force.
    if (walk.malformed) continue;
    // An empty array is kept for a plain name: it becomes a row without chords, which leaves the
    // command with no key. With a '-' it says nothing and is dropped.
    if (name.empty() || (entries.empty() && switched_off)) continue;
    // Erasing the earlier member and appending the new one puts the name at the place of its last
    // mention. "Name" and "-Name" are kept side by side, so neither replaces the other.
    std::erase_if(kept, [&](const KeptMember& k) { return k.name == name && k.switched_off == switched_off; });
    kept.push_back({std::string(name), switched_off, std::move(entries)});
  }

  // Second pass: rows of the members that name a command plainly.
  for (const KeptMember& member : kept) {
    if (member.switched_off) continue;
    // One entry with a condition or with several chords drops the member as a whole, not just that
    // entry. This runs after the first pass, so such a member has already displaced an earlier
    // plain one of the same name, and the command gets no row.
    const bool plain = std::all_of(member.entries.begin(), member.entries.end(), [](const kit::BindingEntry& e) {
      return !e.when && e.chords.size() == 1;
    });
    if (!plain) continue;
    const auto command = bindable_command(member.name);
    if (!command) continue;
    std::vector<kit::KeyChord> chords;
    // A repeated chord is taken once, at its first place: A, B, A gives A, B. The order matters
    // because `set_command_chords` compares lists in order.
    for (const kit::BindingEntry& e : member.entries)
      if (std::find(chords.begin(), chords.end(), e.chords[0]) == chords.end()) chords.push_back(e.chords[0]);
    std::erase_if(rows, [&](const UserKeyBinding& r) { return r.command == *command; });
    rows.push_back({*command, std::move(chords)});
  }
  return rows;
}

MouseBindings read_mouse_bindings(const kit::JsoncDocument& doc) {
  // Starting from the built-in set means that a gesture the file doesn't mention, or a file
  // without a "mouse" object, keeps the built-in command.
  MouseBindings bindings = default_mouse_bindings();
  const auto mouse = root_member_value(doc, "mouse");
  const kit::JsonObject* members = mouse ? mouse->as_object() : nullptr;
  if (!members) return bindings;
  kit::NamedBindingWalk walk{*members};
  while (auto member = kit::next_named_binding(walk)) {
    const auto gesture = mouse_gesture_from_name(member->name);
    if (!gesture) continue;
    uint8_t& slot = bindings[static_cast<size_t>(*gesture)];
    // A member without text takes the command away from the gesture. Text that names no bindable
    // command changes nothing, so the slot keeps what it held before.
    if (!member->text) {
      slot = kNoCommand;
    } else if (const auto command = bindable_command(*member->text)) {
      slot = static_cast<uint8_t>(*command);
    }
  }
  return bindings;
}

BindingEntries key_binding_entries(const std::vector<UserKeyBinding>& rows) {
  BindingEntries entries;
  for (const UserKeyBinding& row : rows) {
    // A row without chords becomes an empty array, which `read_key_bindings` reads back as a row
    // without chords.
    kit::JsonArray chords;
    for (const kit::KeyChord& chord : row.chords) chords.emplace_back(kit::key_chord_text(chord));
    entries.emplace_back(std::string(command_name(row.command)), kit::JsonValue(std::move(chords)));
  }
  return entries;
}

BindingEntries mouse_binding_entries(const MouseBindings& bindings) {
  BindingEntries entries;
  const MouseBindings defaults = default_mouse_bindings();
  for (size_t i = 0; i < kMouseGestureCount; ++i) {
    // Leaving out the gestures that match the built-in set lets them follow it if it changes
    // later.
    if (bindings[i] == defaults[i]) continue;
    const std::string name(mouse_gesture_name(static_cast<MouseGesture>(i)));
    // A slot outside the command range has no name to write, so it is stored as null.
    if (bindings[i] < kCommandCount) {
      entries.emplace_back(name, kit::JsonValue(command_name(static_cast<CommandId>(bindings[i]))));
    } else {
      entries.emplace_back(name, kit::JsonValue(nullptr));
    }
  }
  return entries;
}

void apply_binding_entries(kit::JsoncDocument& doc, std::string_view member, const BindingEntries& entries) {
  // The sync works on the document in place, which is why the caller passes the one that was
  // loaded and not a new one.
  kit::jsonc_sync_object(doc, member, entries);
}

void save_json_with_platform(ConfigDocument& doc, SaveChannel* sender, std::string path) {
  // Must come before queueing, so that the queued text carries the platform and `load_bindings`
  // doesn't take the file for a foreign one.
  kit::jsonc_set(doc.doc, {"platform"}, kit::JsonValue("windows"));
  queue_config_save(sender, std::move(path), doc);
}

Result<void, os::OsError> write_bindings_file(std::string_view read_path, std::string_view write_path,
                                              std::string_view member, const BindingEntries& entries) {
  kit::JsoncDocument doc;
  if (auto bytes = read_file_or_pending(read_path)) {
    const StoredText stored = stored_text_from_bytes(*bytes);
    // When reading or parsing fails, `doc` stays as constructed, and the export holds just the
    // entries and the platform.
    if (auto parsed = kit::jsonc_parse(stored.text)) doc = std::move(parsed).value();
  }
  // An export of the built-in set still names its member, so that it reads back as one.
  if (entries.empty()) empty_member_object(doc, member);
  else apply_binding_entries(doc, member, entries);
  kit::jsonc_set(doc, {"platform"}, kit::JsonValue("windows"));
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(doc.text.data()), doc.text.size());
  return save_chosen_file_atomically(write_path, bytes);
}

std::vector<UserKeyBinding> set_command_chords(const std::vector<UserKeyBinding>& rows, CommandId command,
                                               std::vector<kit::KeyChord> chords) {
  std::vector<UserKeyBinding> out;
  for (const UserKeyBinding& row : rows)
    if (row.command != command) out.push_back(row);
  // The comparison comes before the move, which empties `chords`. An empty list differs from a
  // non-empty built-in one and so keeps a row; that is how a command without any key is
  // remembered.
  if (chords != default_key_chords(command)) out.push_back({command, std::move(chords)});
  std::stable_sort(out.begin(), out.end(), [](const UserKeyBinding& a, const UserKeyBinding& b) {
    return command_row_position(a.command) < command_row_position(b.command);
  });
  return out;
}

std::pair<ConfigDocument, ConfigDocument> load_bindings(std::string_view config_dir) {
  ConfigDocument keys = read_bindings_json(join_path(config_dir, "keys.json"), "keys.json");
  ConfigDocument mouse = read_bindings_json(join_path(config_dir, "mouse.json"), "mouse.json");
  if (const auto platform = bindings_foreign_platform(keys.doc)) {
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("keys.json: made on {} - its keys aren't used here", *platform));
    // Installs an empty table, so no row of the foreign file takes effect. The document is still
    // returned to the caller unchanged.
    set_user_key_bindings({});
  } else {
    set_user_key_bindings(read_key_bindings(keys.doc));
  }
  set_mouse_bindings(read_mouse_bindings(mouse.doc));
  return {std::move(keys), std::move(mouse)};
}

}  // namespace velk::app
