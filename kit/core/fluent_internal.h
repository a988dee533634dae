// A small Fluent engine: the FTL syntax the catalogues use (messages and
// terms with attributes, multiline patterns, variables, literals, message and
// term references, function calls, select expressions) and its formatter
// with the cardinal plural rules of English and Korean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kit/core/message_arg.h"

namespace velk::kit::fluent {

struct Expression;

// A pattern is text and placeables in turn; a placeable holds an expression.
struct PatternElement {
  std::string text;
  std::unique_ptr<Expression> placeable;  // set for a placeable
};
using Pattern = std::vector<PatternElement>;

struct NumberLiteral {
  double value = 0;
  int fraction_digits = 0;  // as written: "1.50" keeps two
};

struct Variant {
  bool numeric = false;
  NumberLiteral number;  // numeric keys
  std::string key;       // identifier keys
  Pattern value;
};

struct Expression {
  enum class Kind : uint8_t { String, Number, Variable, Message, Term, Function, Select, Placeable };
  Kind kind = Kind::String;
  std::string name;       // literal text, or the referenced name
  std::string attribute;  // message and term references
  NumberLiteral number;
  bool has_call = false;  // term references with arguments
  std::vector<Expression> positional;
  std::vector<std::string> named;         // named arguments: names,
  std::vector<Expression> named_values;  // and their literal values
  std::unique_ptr<Expression> inner;  // the selector, or a nested placeable
  std::vector<Variant> variants;
  size_t default_variant = 0;
};

struct Entry {
  std::string id;  // without the leading dash of a term
  bool term = false;
  std::optional<Pattern> value;
  std::vector<std::pair<std::string, Pattern>> attributes;
};

struct Resource {
  std::vector<Entry> entries;  // messages and terms, in the order of the text
  size_t junk = 0;             // entries that did not parse and were skipped
};

Resource parse(std::string_view ftl);

// The variables a message's value and attributes name, in order of first use.
std::vector<std::string> variables_of(const Entry& entry);

// A resolved value: a text, a number, or a failed expression whose text is
// Fluent's placeholder ("{$count}").
struct Value {
  enum class Kind : uint8_t { Text, Number, Error };
  Kind kind = Kind::Text;
  std::string text;
  double number = 0;
  int min_fraction_digits = 0;
};

// Numbers print in their shortest round-trip decimal form, without grouping
// or exponent, padded to the minimum fraction digits.
std::string format_number(double value, int min_fraction_digits = 0);

enum class PluralRules : uint8_t { English, Korean };
// The CLDR cardinal category ("one", "other") of a number as it prints.
std::string_view plural_category(PluralRules rules, double value, int fraction_digits);

using Function = Value (*)(std::span<const Value> positional);

class Bundle {
 public:
  explicit Bundle(PluralRules rules) : rules_(rules) {}

  // Registers the resource's messages and terms in order; an id that is
  // already registered keeps its first definition.
  void add_resource(Resource resource);
  void add_function(std::string name, Function function);

  bool has_message(std::string_view id) const;
  // The message's value formatted with the arguments, or nothing when there
  // is no such message or it has no value. Formatting errors are dropped; the
  // placeholders stay in the text.
  std::optional<std::string> format(std::string_view id, std::span<const MessageArg> args) const;

 private:
  friend class Resolver;
  const Entry* find(std::string_view id, bool term) const;

  PluralRules rules_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> messages_;
  std::unordered_map<std::string, size_t> terms_;
  std::vector<std::pair<std::string, Function>> functions_;
};

}  // namespace velk::kit::fluent
