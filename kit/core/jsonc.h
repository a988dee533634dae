// JSONC: JSON with comments and trailing commas, the form of every
// configuration file. jsonc_parse keeps the text and a tree of nodes that know
// their byte spans in it, so that edits (jsonc_edit.h) can change the text in
// place; readers copy values out as plain JsonValue trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kit/core/result.h"

namespace velk::kit {

// The variant tags of JsonValue and JsoncNode, in this order.
enum class JsonKind : uint8_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

// A JSON value in memory. Object members keep the order of the text; duplicate
// keys are all kept.
struct JsonValue {
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data;

  // Defined below, once JsonMember is complete.
  JsonValue();
  JsonValue(std::nullptr_t);
  JsonValue(bool b);
  JsonValue(double d);
  JsonValue(int i);
  JsonValue(int64_t i);
  JsonValue(const char* s);
  JsonValue(std::string_view s);
  JsonValue(std::string s);
  JsonValue(Array a);
  JsonValue(Object o);

  JsonKind kind() const { return static_cast<JsonKind>(data.index()); }
  bool is_null() const { return kind() == JsonKind::Null; }
  // Each gives the payload, or null when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&data); }
  const double* as_number() const { return std::get_if<double>(&data); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const Array* as_array() const { return std::get_if<Array>(&data); }
  const Object* as_object() const { return std::get_if<Object>(&data); }
  Array* as_array() { return std::get_if<Array>(&data); }
  Object* as_object() { return std::get_if<Object>(&data); }
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

inline JsonValue::JsonValue() : data(nullptr) {}
inline JsonValue::JsonValue(std::nullptr_t) : data(nullptr) {}
inline JsonValue::JsonValue(bool b) : data(b) {}
inline JsonValue::JsonValue(double d) : data(d) {}
inline JsonValue::JsonValue(int i) : data(static_cast<double>(i)) {}
inline JsonValue::JsonValue(int64_t i) : data(static_cast<double>(i)) {}
inline JsonValue::JsonValue(const char* s) : data(std::string(s)) {}
inline JsonValue::JsonValue(std::string_view s) : data(std::string(s)) {}
inline JsonValue::JsonValue(std::string s) : data(std::move(s)) {}
inline JsonValue::JsonValue(Array a) : data(std::move(a)) {}
inline JsonValue::JsonValue(Object o) : data(std::move(o)) {}

using JsonArray = JsonValue::Array;
using JsonObject = JsonValue::Object;

struct JsoncMember;

// One value of a document and its span: the offset of its first byte and the
// offset just after its last (after the closing quote, bracket or brace).
struct JsoncNode {
  using Array = std::vector<JsoncNode>;
  using Object = std::vector<JsoncMember>;
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data;
  size_t start = 0;
  size_t end = 0;

  JsonKind kind() const { return static_cast<JsonKind>(data.index()); }
  const std::string* as_string() const { return std::get_if<std::string>(&data); }
  const Array* as_array() const { return std::get_if<Array>(&data); }
  const Object* as_object() const { return std::get_if<Object>(&data); }
};

struct JsoncMember {
  std::string key;       // escapes resolved
  JsoncNode value;
  size_t key_start = 0;  // offset of the key's opening quote
};

struct JsoncDocument {
  // The whole text as parsed, a leading byte-order mark included; every
  // offset counts from its first byte.
  std::string text;
  // None when the text holds only whitespace and comments.
  std::optional<JsoncNode> root;
};

struct JsoncError {
  std::string message;
  uint32_t line = 0;    // 1 plus the line feeds before the position
  uint32_t column = 0;  // 1 plus the characters since the last line feed
  // "line 3, column 12: a value was expected"
  std::string text() const;
};

// Containers nest at most this deep: a value may sit inside 64 of them.
inline constexpr int kJsoncMaxDepth = 64;

Result<JsoncDocument, JsoncError> jsonc_parse(std::string_view text);

// Independent copies; a node's arrays and objects keep their members in order,
// duplicates included.
JsonValue clone_json_value(const JsoncNode& node);
JsonValue clone_json_value(const JsonValue& value);

// The value of the member `key`, the last of that name; null when `value` is
// not an object or has no such member.
const JsonValue* jsonc_object_get(const JsonValue& value, std::string_view key);
// The same lookup on a document node, for reading a root without copying it.
const JsoncNode* jsonc_node_get(const JsoncNode& node, std::string_view key);

// Deep equality: same kind and payload, arrays element by element, objects
// member by member with keys compared in order.
bool json_values_equal(const JsonValue& a, const JsonValue& b);

// Releases everything the value owns and leaves it null.
void drop_json_value(JsonValue& value);

}  // namespace velk::kit
