// The JSON writer used by the editor: objects over several lines, arrays on
// one line unless they hold objects, whole numbers as integers.
#include <charconv>
#include <cmath>

#include "kit/core/jsonc_edit.h"

namespace velk::kit {
namespace jsonc_write_detail {

// The same step as the editor uses for a member put into an empty object, so nested lines from
// both line up.
constexpr std::string_view kIndentStep = "    ";
// Whole numbers below this magnitude are written as integers.
constexpr double kIntegerLimit = 9e15;

bool is_nonempty_object(const JsonValue& v) {
  const JsonObject* o = v.as_object();
  return o && !o->empty();
}

// True for an empty object as well, which the compact form writes as {}.
bool has_only_scalar_members(const JsonObject& o) {
  for (const JsonMember& m : o) {
    if (m.value.kind() == JsonKind::Array || m.value.kind() == JsonKind::Object) return false;
  }
  return true;
}

void write_number(std::string& out, double d) {
  // JSON has no spelling for NaN or infinity. Returning here also keeps them away from the integer
  // cast below.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  // Room for the longest fixed form of a double: about 309 digits for the largest, some 330
  // characters for the smallest fractions. The conversion therefore cannot run out of space, and
  // its error code is not read.
  char buf[400];
  std::to_chars_result r;
  // Whole doubles below the limit are exact and fit int64_t, so 3.0 becomes 3. Negative zero comes
  // out as 0.
  if (std::trunc(d) == d && std::fabs(d) < kIntegerLimit) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
  } else {
    // Fixed format avoids exponents: 1e20 is written as 1 followed by twenty zeros.
    r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  }
  out.append(buf, r.ptr);
}

void write_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Start of the bytes not yet copied. Stretches without escapes are appended in one piece when
  // the next escape or the end is reached.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up compare above 0x20 and pass through unescaped.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

// Declared ahead because the compact form and this function call each other.
void write_value(std::string& out, const JsonValue& v, const std::string& base, std::string_view eol);

// {"key": "value", "when": "x"} on one line; only for objects of scalars.
void write_compact_object(std::string& out, const JsonObject& o, const std::string& base, std::string_view eol) {
  out.push_back('{');
  for (size_t i = 0; i < o.size(); ++i) {
    if (i) out += ", ";
    write_string(out, o[i].key);
    out += ": ";
    write_value(out, o[i].value, base, eol);
  }
  out.push_back('}');
}

// `base` is the indent of the line on which the value begins. The first line gets no indent, since
// it may follow a key, and no line end is written after the value.
void write_value(std::string& out, const JsonValue& v, const std::string& base, std::string_view eol) {
  switch (v.kind()) {
    case JsonKind::Null: out += "null"; return;
    case JsonKind::Bool: out += *v.as_bool() ? "true" : "false"; return;
    case JsonKind::Number: write_number(out, *v.as_number()); return;
    case JsonKind::String: write_string(out, *v.as_string()); return;
    case JsonKind::Object: {
      const JsonObject& o = *v.as_object();
      if (o.empty()) {
        out += "{}";
        return;
      }
      const std::string inner = base + std::string(kIndentStep);
      out.push_back('{');
      out += eol;
      for (size_t i = 0; i < o.size(); ++i) {
        // Separators go in front of all members but the first, so no comma trails.
        if (i) {
          out.push_back(',');
          out += eol;
        }
        out += inner;
        write_string(out, o[i].key);
        out += ": ";
        write_value(out, o[i].value, inner, eol);
      }
      out += eol;
      out += base;
      out.push_back('}');
      return;
    }
    case JsonKind::Array: {
      const JsonArray& a = *v.as_array();
      bool multiline = false;
      // Only direct elements decide. [1, [2, 3]] and [{}] stay on one line, while [{"a": 1}] gets
      // a line per element.
      for (const JsonValue& e : a) multiline = multiline || is_nonempty_object(e);
      if (!multiline) {
        out.push_back('[');
        for (size_t i = 0; i < a.size(); ++i) {
          if (i) out += ", ";
          write_value(out, a[i], base, eol);
        }
        out.push_back(']');
        return;
      }
      const std::string inner = base + std::string(kIndentStep);
      out.push_back('[');
      out += eol;
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) {
          out.push_back(',');
          out += eol;
        }
        out += inner;
        const JsonObject* o = a[i].as_object();
        // An element such as {"key": "A"} takes one line; one that holds an array or object is
        // spread out with the deeper indent.
        if (o && has_only_scalar_members(*o)) {
          write_compact_object(out, *o, inner, eol);
        } else {
          write_value(out, a[i], inner, eol);
        }
      }
      out += eol;
      out += base;
      out.push_back(']');
      return;
    }
  }
}

}  // namespace jsonc_write_detail

std::string write_json_value(const JsonValue& value, std::string_view base_indent, std::string_view line_ending) {
  std::string out;
  jsonc_write_detail::write_value(out, value, std::string(base_indent), line_ending);
  return out;
}

std::string write_json_string(std::string_view text) {
  std::string out;
  // Two more for the quotes; escapes may still make the string grow.
  out.reserve(text.size() + 2);
  jsonc_write_detail::write_string(out, text);
  return out;
}

}  // namespace velk::kit
