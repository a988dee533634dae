/*
 * Parses JSONC text into a tree of nodes with byte spans, and offers copying, lookup and
 * comparison on the resulting values. jsonc_parse runs a Reader over the caller's text: document
 * skips trivia and calls value, which picks a reader by the first byte and recurses through array
 * and object. The methods share one cursor, and the first failure is recorded and passed up as
 * false, after which make_error turns its byte offset into a line and column. The other functions
 * work on finished trees and need no Reader.
 */
#include "kit/core/jsonc.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "kit/core/internal/jsonc_text.h"
#include "kit/core/utf.h"

namespace velk::kit {
namespace jsonc_detail {

// Stands in for a UTF-16 surrogate escape without its partner, which has no UTF-8 form of its own.
constexpr char32_t kReplacement = 0xFFFD;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p (p + 4 <= size checked by the caller), or -1.
int hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex_value(p[i]);
    if (h < 0) return -1;
    v = v << 4 | h;
  }
  return v;
}

// A recursive-descent reader over the bytes with one cursor. Functions return
// false after recording the first error; nothing is read after that.
class Reader {
 public:
  // Keeps a pointer into the text without copying it, so the text must outlive the Reader.
  explicit Reader(std::string_view text) : s_(text.data()), n_(text.size()) {}

  bool document(std::optional<JsoncNode>& root) {
    // The mark is stepped over rather than cut off, so offsets still count from the first byte of
    // the text.
    if (n_ >= 3 && std::memcmp(s_, "\xEF\xBB\xBF", 3) == 0) p_ = 3;
    if (!skip_trivia()) return false;
    // Text with nothing but trivia is a success that leaves root empty; callers have to tell this
    // from a null value.
    if (p_ == n_) return true;
    root.emplace();
    if (!value(*root, 0)) return false;
    if (!skip_trivia()) return false;
    if (p_ != n_) return fail("text after the value", p_);
    return true;
  }

  const char* error_message() const { return error_; }
  size_t error_position() const { return error_pos_; }

 private:
  // Returns false so that callers can record and leave in one statement. Only the pointer is kept,
  // so the message must be a string literal or live as long as the Reader.
  bool fail(const char* message, size_t pos) {
    error_ = message;
    error_pos_ = pos;
    return false;
  }

  bool skip_trivia() {
    // The sentinel is needed because offset 0 is a valid place for an unclosed comment.
    size_t unclosed = kNoOffset;
    p_ = skip_jsonc_trivia(std::string_view(s_, n_), p_, n_, &unclosed);
    if (unclosed != kNoOffset) return fail("a comment that doesn't end", unclosed);
    return true;
  }

  bool value(JsoncNode& node, int depth) {
    // The root has depth 0, so a value inside 64 containers has depth 64 and still passes. An
    // empty array may stand there, but an element in it would have depth 65 and fail. This check
    // also keeps the depth within the scratch arrays, which have 65 entries.
    if (depth > kJsoncMaxDepth) return fail("nested too deep", p_);
    if (p_ == n_) return fail("the text ends where a value was expected", p_);
    node.start = p_;
    const char c = s_[p_];
    switch (c) {
      case '"': {
        // The payload is created inside the node first and filled in place, so a failed parse can
        // leave a partly built tree; jsonc_parse then returns only the error.
        std::string& out = node.data.emplace<std::string>();
        if (!string(out)) return false;
        break;
      }
      case '[':
        if (!array(node.data.emplace<JsoncNode::Array>(), depth)) return false;
        break;
      case '{':
        if (!object(node.data.emplace<JsoncNode::Object>(), depth)) return false;
        break;
      case 't':
        if (!keyword("true", 4)) return false;
        node.data = true;
        break;
      case 'f':
        if (!keyword("false", 5)) return false;
        node.data = false;
        break;
      case 'n':
        if (!keyword("null", 4)) return false;
        node.data = nullptr;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          double d;
          if (!number(d)) return false;
          node.data = d;
          break;
        }
        return fail("a value was expected", p_);
    }
    node.end = p_;
    return true;
  }

  bool keyword(const char* word, size_t len) {
    // Only the word itself is compared. For "trueish" this accepts "true", and the caller then
    // fails on the "i" where it expects a comma, a closing bracket or the end.
    if (n_ - p_ < len || std::memcmp(s_ + p_, word, len) != 0) return fail("a value was expected", p_);
    p_ += len;
    return true;
  }

  bool number(double& out) {
    const size_t start = p_;
    size_t p = p_;
    if (s_[p] == '-') ++p;
    if (p == n_ || !is_digit(s_[p])) return fail("a number was expected", start);
    // A leading zero stands alone: "01" is read as 0, and the caller then rejects the leftover 1.
    if (s_[p] == '0') {
      ++p;
    } else {
      while (p < n_ && is_digit(s_[p])) ++p;
    }
    if (p < n_ && s_[p] == '.') {
      ++p;
      if (p == n_ || !is_digit(s_[p])) return fail("digits were expected after the point", p);
      while (p < n_ && is_digit(s_[p])) ++p;
    }
    if (p < n_ && (s_[p] == 'e' || s_[p] == 'E')) {
      ++p;
      if (p < n_ && (s_[p] == '+' || s_[p] == '-')) ++p;
      if (p == n_ || !is_digit(s_[p])) return fail("digits were expected in the exponent", p);
      while (p < n_ && is_digit(s_[p])) ++p;
    }
    // The cursor moves only once the whole number has matched, so the failures above leave it at
    // the start.
    p_ = p;
    out = to_double(s_ + start, s_ + p);
    return true;
  }

  // The nearest double of a matched JSON number; beyond the range it is an
  // infinity, below it zero.
  static double to_double(const char* first, const char* last) {
    double d = 0;
    const auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc()) return d;
    const bool negative = *first == '-';
    // Out of range: the decimal magnitude tells overflow from underflow.
    int64_t magnitude = 0;  // the power of ten of the first nonzero digit, roughly
    // Once a nonzero digit is seen, further integer digits raise the magnitude; zeros before it
    // lower it only after the point. "123e400" gives 2 + 400 = 402 and so infinity, while
    // "0.01e-400" gives -2 - 400 = -402 and so zero.
    bool seen_nonzero = false, in_fraction = false;
    const char* p = negative ? first + 1 : first;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        in_fraction = true;
        continue;
      }
      if (!seen_nonzero && *p != '0') {
        seen_nonzero = true;
        if (in_fraction) --magnitude;
        continue;
      }
      if (!seen_nonzero && in_fraction) --magnitude;
      if (seen_nonzero && !in_fraction) ++magnitude;
    }
    if (p < last) {
      ++p;
      bool exp_negative = false;
      if (*p == '+' || *p == '-') exp_negative = *p++ == '-';
      int64_t exponent = 0;
      // The cap at 2^40 keeps a very long exponent from overflowing the integer and is still far
      // beyond the range of a double.
      for (; p < last; ++p) exponent = std::min<int64_t>(exponent * 10 + (*p - '0'), int64_t{1} << 40);
      magnitude += exp_negative ? -exponent : exponent;
    }
    // Only the sign of the magnitude matters here, because ordinary numbers have already returned
    // above.
    const double big = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -big : big;
  }

  bool string(std::string& out) {
    const size_t open = p_;
    size_t p = p_ + 1;
    for (;;) {
      const size_t run = p;
      while (p < n_) {
        const char c = s_[p];
        // Plain bytes are gathered in runs and appended at once. A line feed is the only raw
        // control character refused; a raw tab, for instance, goes into the string unchanged.
        if (c == '"' || c == '\\' || c == '\n') break;
        ++p;
      }
      out.append(s_ + run, p - run);
      if (p == n_) return fail("a string that doesn't end", open);
      const char c = s_[p];
      if (c == '"') {
        p_ = p + 1;
        return true;
      }
      if (c == '\n') return fail("a string that doesn't end on its line", open);
      // A backslash.
      ++p;
      if (p == n_) return fail("an unknown escape in a string", p);
      switch (s_[p]) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          ++p;
          // p is at most n_ here, so the unsigned subtraction can't wrap, and the length test must
          // come before hex4 reads four bytes.
          if (n_ - p < 4 || hex4(s_ + p) < 0) return fail("four hex digits were expected after \\u", p);
          char32_t cp = static_cast<char32_t>(hex4(s_ + p));
          p += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            int low = -1;
            if (n_ - p >= 6 && s_[p] == '\\' && s_[p + 1] == 'u') low = hex4(s_ + p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
              p += 6;
            } else {
              // p stays just after the first escape, so whatever follows is read on its own: a
              // valid escape is still decoded, and a malformed one still gets its error.
              cp = kReplacement;
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
          }
          append_utf8(out, cp);
          // p is already past the hex digits; falling through to the increment below would swallow
          // the next character.
          continue;
        }
        default:
          return fail("an unknown escape in a string", p);
      }
      ++p;
    }
  }

  // A long list is handed over whole (copying it would cost more than its
  // slack); a short one is copied to its exact size and the scratch kept.
  template <class T>
  static void take_children(std::vector<T>& scratch, std::vector<T>& out) {
    constexpr size_t kHandOver = 64;
    // From 64 children on, the list's buffer goes to the node along with any spare capacity, and
    // the scratch starts again empty. Below that, the children are moved one by one into a list
    // reserved to fit, and the scratch keeps its buffer for the next container.
    if (scratch.size() >= kHandOver) {
      out = std::move(scratch);
      scratch = {};
      return;
    }
    out.reserve(scratch.size());
    for (T& child : scratch) out.push_back(std::move(child));
    scratch.clear();
  }

  // Children are collected in a scratch list per depth, reused by every
  // container at that depth, so that a container allocates its list once.
  bool array(JsoncNode::Array& out, int depth) {
    // Nested containers use the list of the next depth. That keeps this one from growing while a
    // child is being read, so the reference that emplace_back hands to value stays valid.
    std::vector<JsoncNode>& elements = array_scratch_[static_cast<size_t>(depth)];
    elements.clear();
    ++p_;  // [
    for (;;) {
      if (!skip_trivia()) return false;
      // Testing for the bracket at the top of each round is what allows a trailing comma: "[1,]"
      // ends here after the comma, while "[,]" fails in value.
      if (p_ < n_ && s_[p_] == ']') break;
      if (!value(elements.emplace_back(), depth + 1)) return false;
      if (!skip_trivia()) return false;
      if (p_ < n_ && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < n_ && s_[p_] == ']') break;
      return fail(", or ] was expected", p_);
    }
    ++p_;
    take_children(elements, out);
    return true;
  }

  bool object(JsoncNode::Object& out, int depth) {
    std::vector<JsoncMember>& members = object_scratch_[static_cast<size_t>(depth)];
    members.clear();
    ++p_;  // {
    for (;;) {
      if (!skip_trivia()) return false;
      if (p_ < n_ && s_[p_] == '}') break;
      if (p_ == n_ || s_[p_] != '"') return fail("a key in quotes or } was expected", p_);
      // Members are appended without looking for an earlier one of the same key, so duplicates
      // survive in text order, and the lookups below decide which one counts.
      JsoncMember& member = members.emplace_back();
      member.key_start = p_;
      if (!string(member.key)) return false;
      if (!skip_trivia()) return false;
      if (p_ == n_ || s_[p_] != ':') return fail(": was expected after the key", p_);
      ++p_;
      if (!skip_trivia()) return false;
      if (!value(member.value, depth + 1)) return false;
      if (!skip_trivia()) return false;
      if (p_ < n_ && s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (p_ < n_ && s_[p_] == '}') break;
      return fail(", or } was expected", p_);
    }
    ++p_;
    take_children(members, out);
    return true;
  }

  const char* s_;
  size_t n_;
  size_t p_ = 0;
  const char* error_ = nullptr;
  size_t error_pos_ = 0;
  std::array<std::vector<JsoncNode>, kJsoncMaxDepth + 1> array_scratch_;
  std::array<std::vector<JsoncMember>, kJsoncMaxDepth + 1> object_scratch_;
};

// Scans the text from its start, which is paid only when parsing fails. Columns count code points
// rather than bytes, so a three-byte character before the error adds one. pos must not exceed the
// size of the text.
JsoncError make_error(std::string_view text, const char* message, size_t pos) {
  JsoncError e;
  e.message = message;
  size_t line_start = 0;
  uint64_t line = 1;
  for (size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  uint64_t column = 1;
  for (size_t i = line_start; i < pos;) {
    next_code_point(text, i);
    ++column;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // Both counters are 64-bit and are capped, so a huge input reports the largest 32-bit value
  // instead of wrapping round.
  e.line = static_cast<uint32_t>(std::min(line, kMax));
  e.column = static_cast<uint32_t>(std::min(column, kMax));
  return e;
}

// Serves both JsoncNode and JsonValue, since each has a data variant and its own Array and Object
// types. Containers are rebuilt child by child and scalars are copied, so the result shares
// nothing with its source; spans and key offsets are dropped. The recursion goes as deep as the
// tree, which the parser limits for nodes but nothing here limits for values built in memory.
template <class Source>
JsonValue clone_from(const Source& v) {
  return std::visit(
      [](const auto& x) -> JsonValue {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, typename Source::Array>) {
          JsonArray out;
          out.reserve(x.size());
          for (const auto& e : x) out.push_back(clone_from(e));
          return out;
        } else if constexpr (std::is_same_v<T, typename Source::Object>) {
          JsonObject out;
          out.reserve(x.size());
          for (const auto& m : x) out.push_back(JsonMember{m.key, clone_from(m.value)});
          return out;
        } else {
          return JsonValue(x);
        }
      },
      v.data);
}

}  // namespace jsonc_detail

std::string JsoncError::text() const { return fmt::format("line {}, column {}: {}", line, column, message); }

Result<JsoncDocument, JsoncError> jsonc_parse(std::string_view text) {
  JsoncDocument doc;
  jsonc_detail::Reader reader(text);
  if (!reader.document(doc.root))
    return Err(jsonc_detail::make_error(text, reader.error_message(), reader.error_position()));
  // Nodes hold offsets and strings of their own, not pointers into the input, so they fit this
  // copy and the caller's text may go afterwards.
  doc.text.assign(text);
  return doc;
}

JsonValue clone_json_value(const JsoncNode& node) { return jsonc_detail::clone_from(node); }
JsonValue clone_json_value(const JsonValue& value) { return jsonc_detail::clone_from(value); }

const JsonValue* jsonc_object_get(const JsonValue& value, std::string_view key) {
  const JsonObject* members = value.as_object();
  if (!members) return nullptr;
  // Searching from the back lets the last duplicate win: {"a":1,"a":2} gives 2 for "a". The
  // pointer refers into the value and is good only until that object changes or goes away.
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

const JsoncNode* jsonc_node_get(const JsoncNode& node, std::string_view key) {
  const JsoncNode::Object* members = node.as_object();
  if (!members) return nullptr;
  for (auto it = members->rbegin(); it != members->rend(); ++it) {
    // Searched backwards like the value lookup, so both agree on duplicates. A member whose value
    // is null gives a node, not a null pointer.
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

bool json_values_equal(const JsonValue& a, const JsonValue& b) {
  // With the kinds known to be equal, the dereferences below can't meet a null pointer.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JsonKind::Null: return true;
    case JsonKind::Bool: return *a.as_bool() == *b.as_bool();
    // Compared as doubles: 1 and 1.0 are equal, as are 0 and -0, but a NaN isn't equal even to
    // itself.
    case JsonKind::Number: return *a.as_number() == *b.as_number();
    case JsonKind::String: return *a.as_string() == *b.as_string();
    case JsonKind::Array: {
      const JsonArray& x = *a.as_array();
      const JsonArray& y = *b.as_array();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!json_values_equal(x[i], y[i])) return false;
      }
      return true;
    }
    case JsonKind::Object: {
      const JsonObject& x = *a.as_object();
      const JsonObject& y = *b.as_object();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        // Members are compared by position, so {"a":1,"b":2} and {"b":2,"a":1} differ, and
        // duplicates must match one for one.
        if (x[i].key != y[i].key || !json_values_equal(x[i].value, y[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

void drop_json_value(JsonValue& value) { value = JsonValue(); }

}  // namespace velk::kit
