// A named argument of a catalogue message: `{ $name }` takes a text or a number.
#pragma once

#include <string>
#include <variant>

namespace velk::kit {

using MessageValue = std::variant<std::string, double>;

struct MessageArg {
  std::string name;  // without the dollar sign
  MessageValue value;

  friend bool operator==(const MessageArg&, const MessageArg&) = default;
};

}  // namespace velk::kit
