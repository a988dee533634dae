// In-place editing of a JSONC document and the JSON writer. Edits change the
// user's text with plain insertions, replacements and deletions, so comments,
// blank lines, key order, unknown keys, indentation, line ends and the
// trailing-comma style survive; each edit then parses the whole text again.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/jsonc.h"

namespace velk::kit {

// A key path: member names from the root object down.
using JsonPath = std::span<const std::string_view>;

// Sets the member at `path` to `value`, creating it and any missing object on
// the way. Returns false, leaving the document unchanged, when the path cannot
// be set: the root or a member on the way is not an object, or the value
// would nest too deep. Setting a member to the value it has changes nothing.
bool jsonc_set(JsoncDocument& doc, JsonPath path, const JsonValue& value);
inline bool jsonc_set(JsoncDocument& doc, std::initializer_list<std::string_view> path, const JsonValue& value) {
  return jsonc_set(doc, JsonPath(path.begin(), path.size()), value);
}

// Removes one member at `path`, the last of that name; false when there is none.
bool jsonc_remove(JsoncDocument& doc, JsonPath path);
inline bool jsonc_remove(JsoncDocument& doc, std::initializer_list<std::string_view> path) {
  return jsonc_remove(doc, JsonPath(path.begin(), path.size()));
}

// Makes the object at the top-level `key` hold exactly `entries`: names that
// are not listed go, existing members keep their places and comments, new
// names are appended in order. No entries removes every member `key`.
// Returns false when the object could not be written (see jsonc_set).
bool jsonc_sync_object(JsoncDocument& doc, std::string_view key,
                       const std::vector<std::pair<std::string, JsonValue>>& entries);

// The value's JSON text; lines after the first start with `base_indent`.
std::string write_json_value(const JsonValue& value, std::string_view base_indent, std::string_view line_ending);
// The text as a JSON string literal.
std::string write_json_string(std::string_view text);

// Parses `text` and installs it as the document's text and tree; the document
// is left as it was when the text does not parse.
Result<void, JsoncError> reparse_document(JsoncDocument& doc, std::string text);

}  // namespace velk::kit
