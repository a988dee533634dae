// The FTL parser and the Fluent formatter. The parser follows Fluent 1.0's
// grammar: an entry that does not parse becomes junk, skipped up to the next
// line that starts like an entry.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "kit/core/byte_reader.h"
#include "kit/core/fluent_internal.h"
#include "kit/core/utf.h"

namespace velk::kit::fluent {
namespace {

// Lies outside 0 to 255, so it cannot be mistaken for a byte of the text.
constexpr int kEnd = -1;
// Deeper nesting than this is refused, so hostile text cannot exhaust the stack.
constexpr int kMaxNesting = 48;
// Placeables resolved per format call, as in the reference implementations:
// references cannot multiply a text without bound.
constexpr int kMaxPlaceables = 100;

// Only ASCII letters begin an identifier. The tests take an int so that kEnd can be passed and
// fails them.
bool is_id_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_id_char(int c) { return is_id_start(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A checked cursor over the text: peeks past the end read kEnd.
class Cursor {
 public:
  // reader_ and text_ view the same bytes, one for the checked position and one for slices. Both
  // borrow, so the text must outlive the cursor.
  explicit Cursor(std::string_view text)
      : reader_(reinterpret_cast<const uint8_t*>(text.data()), text.size()), text_(text) {}

  int peek(size_t ahead = 0) const {
    const auto rest = reader_.rest();
    return ahead < rest.size() ? rest[ahead] : kEnd;
  }
  bool at_end() const { return reader_.at_end(); }
  // Clamped to what is left, since ByteReader would otherwise mark itself failed; a step at the
  // end does nothing.
  void next(size_t n = 1) { reader_.skip(std::min(n, reader_.remaining())); }
  size_t pos() const { return reader_.position(); }
  void seek(size_t at) { reader_.seek(at); }
  std::string_view slice(size_t from, size_t to) const { return text_.substr(from, to - from); }
  size_t last_newline_at_or_before(size_t at) const { return text_.rfind('\n', at); }

 private:
  ByteReader reader_;
  std::string_view text_;
};

class Parser {
 public:
  explicit Parser(std::string_view text) : c_(text) {}

  // Each round takes one entry from the start of a non-blank line. A comment comes back empty
  // without failing, so it is dropped and not counted as junk. failed_ and depth_ are reset here
  // for each entry, which is why the methods below may return at a failure without restoring
  // anything.
  Resource run() {
    Resource out;
    skip_blank_block();
    while (!c_.at_end()) {
      const size_t start = c_.pos();
      failed_ = false;
      depth_ = 0;
      std::optional<Entry> entry = get_entry();
      // Anything left on the line after an entry turns the whole entry into junk.
      if (!failed_ && !expect_line_end()) failed_ = true;
      if (failed_) {
        ++out.junk;
        skip_to_next_entry_start(start);
      } else if (entry) {
        out.entries.push_back(std::move(*entry));
      }
      skip_blank_block();
    }
    return out;
  }

 private:
  // ---- whitespace ----
  size_t skip_blank_inline() {
    size_t n = 0;
    while (c_.peek() == ' ') c_.next(), ++n;
    return n;
  }
  // Blank means spaces and line ends; a tab is not blank.
  void skip_blank() {
    while (c_.peek() == ' ' || c_.peek() == '\n') c_.next();
  }
  // Skips whole blank lines; stays at the start of the first other line.
  size_t skip_blank_block() {
    size_t lines = 0;
    for (;;) {
      const size_t line_start = c_.pos();
      skip_blank_inline();
      if (c_.peek() == '\n') {
        c_.next();
        ++lines;
        continue;
      }
      // At the end of the text the trailing spaces stay consumed, so run stops instead of reading
      // them as one more entry.
      if (!c_.at_end()) c_.seek(line_start);
      return lines;
    }
  }
  bool expect_line_end() {
    if (c_.at_end()) return true;
    if (c_.peek() == '\n') {
      c_.next();
      return true;
    }
    return false;
  }
  bool expect(int ch) {
    if (c_.peek() != ch) return fail();
    c_.next();
    return true;
  }
  bool fail() {
    failed_ = true;
    return false;
  }

  // Skips to a line that begins with a letter, '-' or '#'. Parsing may have run on into the next
  // entry: in "a = {" followed by the line "b = 1", b is read as a reference and the failure comes
  // at its '='. Going back to the last line end lets b be parsed as an entry of its own. The
  // cursor always ends up past the junk's start, or run would meet the same junk forever.
  void skip_to_next_entry_start(size_t junk_start) {
    // Resume at the last line end inside the junk, never at the junk's own start.
    const size_t last_newline = c_.last_newline_at_or_before(c_.pos());
    if (last_newline != std::string_view::npos && last_newline > junk_start) c_.seek(last_newline);
    while (!c_.at_end()) {
      if (c_.peek() != '\n') {
        c_.next();
        continue;
      }
      c_.next();
      const int first = c_.peek();
      if (is_id_start(first) || first == '-' || first == '#') break;
    }
  }

  // ---- entries ----
  std::optional<Entry> get_entry() {
    const int ch = c_.peek();
    if (ch == '#') {
      get_comment();
      return std::nullopt;
    }
    if (ch == '-') return get_message(true);
    if (is_id_start(ch)) return get_message(false);
    fail();
    return std::nullopt;
  }

  // One to three '#' must be followed by a space or the line end, so "#x" and "####" fail. The
  // text is not kept. The last line end is left for run to check.
  void get_comment() {
    for (;;) {
      int level = 0;
      while (c_.peek() == '#' && level < 3) c_.next(), ++level;
      if (c_.peek() == ' ') {
        while (!c_.at_end() && c_.peek() != '\n') c_.next();
      } else if (!c_.at_end() && c_.peek() != '\n') {
        fail();
        return;
      }
      // A comment block continues on the next line that starts with '#'.
      if (c_.peek() == '\n' && c_.peek(1) == '#') {
        c_.next();
        continue;
      }
      return;
    }
  }

  // An empty value without failed_ set means there was no pattern. That is allowed for a message
  // that has attributes; a term needs a value.
  std::optional<Entry> get_message(bool term) {
    Entry e;
    e.term = term;
    if (term) c_.next();
    if (!get_identifier(e.id)) return std::nullopt;
    skip_blank_inline();
    if (!expect('=')) return std::nullopt;
    e.value = maybe_get_pattern();
    if (failed_) return std::nullopt;
    get_attributes(e.attributes);
    if (failed_) return std::nullopt;
    if (!e.value && (term || e.attributes.empty())) {
      fail();
      return std::nullopt;
    }
    return e;
  }

  // Looks past blanks for a '.' and goes back to the mark when there is none, so that the line end
  // is still there for run's check.
  void get_attributes(std::vector<std::pair<std::string, Pattern>>& out) {
    for (;;) {
      const size_t mark = c_.pos();
      skip_blank();
      if (c_.peek() != '.') {
        c_.seek(mark);
        return;
      }
      c_.next();
      std::string name;
      if (!get_identifier(name)) return;
      skip_blank_inline();
      if (!expect('=')) return;
      std::optional<Pattern> value = maybe_get_pattern();
      if (failed_) return;
      if (!value) {
        fail();
        return;
      }
      out.emplace_back(std::move(name), std::move(*value));
    }
  }

  // Since '-' may be part of an identifier, "$n->" reads the name as "n-" and the arrow is lost; a
  // variable used as a selector needs a blank before "->".
  bool get_identifier(std::string& out) {
    if (!is_id_start(c_.peek())) return fail();
    const size_t start = c_.pos();
    while (is_id_char(c_.peek())) c_.next();
    out.assign(c_.slice(start, c_.pos()));
    return true;
  }

  // ---- patterns ----
  struct Raw {
    // Text and Indent stay apart until dedent, because the indent to remove is known only once the
    // whole pattern has been read.
    enum class Kind : uint8_t { Text, Indent, Placeable } kind;
    std::string text;  // Text; Indent: newlines then blanks
    std::unique_ptr<Expression> placeable;
  };

  // After a line end: true when the next non-blank line continues the pattern.
  bool is_value_continuation() {
    // Only looks ahead: the cursor returns to the first column. A '{' continues the pattern even
    // there. Other text must be indented, and a line that opens with '}', '.', '[' or '*' is left
    // to the select or the attributes around it.
    const size_t column1 = c_.pos();
    const size_t indent = skip_blank_inline();
    const int ch = c_.peek();
    c_.seek(column1);
    if (ch == '{') return true;
    if (indent == 0) return false;
    return ch != kEnd && ch != '}' && ch != '.' && ch != '[' && ch != '*';
  }

  // When there is no pattern the cursor returns to the mark and failed_ stays unset, so a caller
  // must test failed_ before it takes an empty result for absence.
  std::optional<Pattern> maybe_get_pattern() {
    const size_t mark = c_.pos();
    skip_blank_inline();
    if (!c_.at_end() && c_.peek() != '\n') return get_pattern(false);
    // A pattern may start on the next lines.
    if (c_.peek() == '\n') {
      c_.next();
      skip_blank_block();
      if (is_value_continuation()) return get_pattern(true);
    }
    c_.seek(mark);
    return std::nullopt;
  }

  std::optional<Pattern> get_pattern(bool block) {
    std::vector<Raw> raw;
    // Starts at the largest value because a pattern that begins on the line of its '=' or variant
    // key has no indent to count there.
    size_t common_indent = std::numeric_limits<size_t>::max();
    if (block) {
      const size_t indent = skip_blank_inline();
      raw.push_back({Raw::Kind::Indent, std::string(indent, ' '), nullptr});
      common_indent = indent;
    }
    while (!c_.at_end()) {
      const int ch = c_.peek();
      if (ch == '\n') {
        const size_t at_line_end = c_.pos();
        c_.next();
        const size_t blank_lines = skip_blank_block();
        if (is_value_continuation()) {
          const size_t indent = skip_blank_inline();
          common_indent = std::min(common_indent, indent);
          // Holds the line end just passed, one more for each blank line skipped, and this line's
          // indent, so blank lines inside a pattern survive.
          raw.push_back({Raw::Kind::Indent, std::string(1 + blank_lines, '\n') + std::string(indent, ' '), nullptr});
          continue;
        }
        // The line end is put back: whoever asked for the pattern checks for it.
        c_.seek(at_line_end);
        break;
      }
      if (ch == '{') {
        std::unique_ptr<Expression> p = get_placeable();
        if (failed_) return std::nullopt;
        raw.push_back({Raw::Kind::Placeable, {}, std::move(p)});
        continue;
      }
      if (ch == '}') {
        fail();
        return std::nullopt;
      }
      const size_t start = c_.pos();
      while (!c_.at_end() && c_.peek() != '{' && c_.peek() != '}' && c_.peek() != '\n') c_.next();
      raw.push_back({Raw::Kind::Text, std::string(c_.slice(start, c_.pos())), nullptr});
    }
    return dedent(std::move(raw), common_indent);
  }

  // Cuts the common indent off the end of each Indent, joins neighbouring texts and trims the end
  // of the pattern. Take x indented by 4 and, on the next line, y indented by 6: the common indent
  // is 4, the first Indent becomes empty and is dropped, and the second becomes a line end and two
  // spaces. The common indent is no larger than any counted line's own, so the cut removes spaces
  // and leaves line ends alone.
  static Pattern dedent(std::vector<Raw> raw, size_t common_indent) {
    Pattern out;
    for (Raw& r : raw) {
      if (r.kind == Raw::Kind::Placeable) {
        out.push_back({{}, std::move(r.placeable)});
        continue;
      }
      if (r.kind == Raw::Kind::Indent) {
        r.text.resize(r.text.size() - std::min(common_indent, r.text.size()));
        if (r.text.empty()) continue;
      }
      if (!out.empty() && !out.back().placeable) {
        out.back().text += r.text;
      } else {
        out.push_back({std::move(r.text), nullptr});
      }
    }
    if (!out.empty() && !out.back().placeable) {
      std::string& t = out.back().text;
      while (!t.empty() && (t.back() == ' ' || t.back() == '\n')) t.pop_back();
      if (t.empty()) out.pop_back();
    }
    return out;
  }

  // ---- expressions ----
  std::unique_ptr<Expression> get_placeable() {
    // depth_ counts open placeables and argument lists together, because both recurse. A failure
    // leaves it raised, as run resets it for the next entry.
    if (++depth_ > kMaxNesting) {
      fail();
      return nullptr;
    }
    c_.next();  // '{'
    skip_blank();
    std::unique_ptr<Expression> e = get_expression();
    if (failed_) return nullptr;
    skip_blank();
    if (!expect('}')) return nullptr;
    --depth_;
    return e;
  }

  // Parses the inline part first and decides afterwards: with "->" behind it, it becomes the inner
  // expression of a Select. Only in that role may it be a term's attribute.
  std::unique_ptr<Expression> get_expression() {
    auto selector = std::make_unique<Expression>();
    if (!get_inline_expression(*selector)) return nullptr;
    skip_blank();
    if (c_.peek() == '-' && c_.peek(1) == '>') {
      // Messages, terms without an attribute and placeables cannot select.
      if (selector->kind == Expression::Kind::Message ||
          (selector->kind == Expression::Kind::Term && selector->attribute.empty()) ||
          selector->kind == Expression::Kind::Placeable) {
        fail();
        return nullptr;
      }
      c_.next(2);
      skip_blank_inline();
      if (!expect_line_end()) {
        fail();
        return nullptr;
      }
      auto select = std::make_unique<Expression>();
      select->kind = Expression::Kind::Select;
      select->inner = std::move(selector);
      if (!get_variants(*select)) return nullptr;
      return select;
    }
    if (selector->kind == Expression::Kind::Term && !selector->attribute.empty()) {
      fail();  // a term's attributes are private: only a selector may read them
      return nullptr;
    }
    return selector;
  }

  bool get_variants(Expression& select) {
    bool has_default = false;
    skip_blank();
    while (c_.peek() == '[' || (c_.peek() == '*' && c_.peek(1) == '[')) {
      Variant v;
      const bool is_default = c_.peek() == '*';
      if (is_default) {
        if (has_default) return fail();
        c_.next();
        has_default = true;
        // This is the index of the variant about to be added below. A second default and a list
        // without one are both refused, so Resolver::select may use default_variant unchecked.
        select.default_variant = select.variants.size();
      }
      c_.next();  // '['
      skip_blank();
      // The key is a number or an identifier, and numeric records which of the two fields holds
      // it.
      if (c_.peek() == '-' || is_digit(c_.peek())) {
        v.numeric = true;
        if (!get_number(v.number)) return false;
      } else if (!get_identifier(v.key)) {
        return false;
      }
      skip_blank();
      if (!expect(']')) return false;
      std::optional<Pattern> value = maybe_get_pattern();
      if (failed_) return false;
      if (!value) return fail();
      v.value = std::move(*value);
      select.variants.push_back(std::move(v));
      // Each variant must end its line; skip_blank then reaches the next variant or the closing
      // '}'.
      if (!expect_line_end()) return fail();
      skip_blank();
    }
    if (select.variants.empty() || !has_default) return fail();
    return true;
  }

  bool get_number(NumberLiteral& out) {
    const size_t start = c_.pos();
    if (c_.peek() == '-') c_.next();
    if (!is_digit(c_.peek())) return fail();
    while (is_digit(c_.peek())) c_.next();
    if (c_.peek() == '.') {
      c_.next();
      if (!is_digit(c_.peek())) return fail();
      const size_t frac = c_.pos();
      while (is_digit(c_.peek())) c_.next();
      // Kept because 1.0 and 1 are the same double but print and pluralise differently. The cap
      // bounds the zeros that format_number may later append.
      out.fraction_digits = static_cast<int>(std::min<size_t>(c_.pos() - frac, 100));
    }
    const std::string_view text = c_.slice(start, c_.pos());
    double value = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec == std::errc::result_out_of_range) {
      // Too many digits for a double: huge numbers become infinite, tiny ones 0.
      const std::string_view whole = text.substr(0, text.find('.'));
      const bool huge = whole.find_first_not_of("-0") != std::string_view::npos;
      value = huge ? std::numeric_limits<double>::infinity() : 0.0;
      if (text.front() == '-') value = -value;
    }
    out.value = value;
    return true;
  }

  // Bytes other than escapes are copied as they come, so UTF-8 text passes through. A string may
  // not run over a line end. The escape u takes exactly 4 hex digits and U exactly 6, which fits
  // the 32-bit cp without overflow.
  bool get_string(std::string& out) {
    c_.next();  // '"'
    for (;;) {
      const int ch = c_.peek();
      if (ch == kEnd || ch == '\n') return fail();
      c_.next();
      if (ch == '"') return true;
      if (ch != '\\') {
        out.push_back(static_cast<char>(ch));
        continue;
      }
      const int esc = c_.peek();
      c_.next();
      if (esc == '\\' || esc == '"') {
        out.push_back(static_cast<char>(esc));
      } else if (esc == 'u' || esc == 'U') {
        const int digits = esc == 'u' ? 4 : 6;
        uint32_t cp = 0;
        for (int i = 0; i < digits; ++i) {
          const int h = c_.peek();
          int v;
          if (h >= '0' && h <= '9') v = h - '0';
          else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
          else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
          else return fail();
          cp = cp * 16 + static_cast<uint32_t>(v);
          c_.next();
        }
        append_utf8(out, cp);
      } else {
        return fail();
      }
    }
  }

  static void append_utf8(std::string& out, uint32_t cp) {
    // Surrogates and values past the last code point become U+FFFD, so an escape for D800 cannot
    // put invalid UTF-8 into the text.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    velk::append_utf8(out, static_cast<char32_t>(cp));
  }


  // Chooses the kind from the first byte or two. The number test comes before the term test
  // because both may begin with '-': "-5" is a number, "-brand" a term.
  bool get_inline_expression(Expression& e) {
    const int ch = c_.peek();
    if (ch == '{') {
      e.kind = Expression::Kind::Placeable;
      e.inner = get_placeable();
      return !failed_;
    }
    if (is_digit(ch) || (ch == '-' && is_digit(c_.peek(1)))) {
      e.kind = Expression::Kind::Number;
      return get_number(e.number);
    }
    if (ch == '"') {
      e.kind = Expression::Kind::String;
      return get_string(e.name);
    }
    if (ch == '$') {
      c_.next();
      e.kind = Expression::Kind::Variable;
      return get_identifier(e.name);
    }
    if (ch == '-') {
      c_.next();
      e.kind = Expression::Kind::Term;
      if (!get_identifier(e.name)) return false;
      if (c_.peek() == '.') {
        c_.next();
        if (!get_identifier(e.attribute)) return false;
      }
      const size_t mark = c_.pos();
      skip_blank();
      if (c_.peek() == '(') {
        e.has_call = true;
        return get_call_arguments(e);
      }
      c_.seek(mark);
      return true;
    }
    if (is_id_start(ch)) {
      if (!get_identifier(e.name)) return false;
      const size_t mark = c_.pos();
      skip_blank();
      if (c_.peek() == '(') {
        const bool upper = std::all_of(e.name.begin(), e.name.end(), [](char k) {
          return (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') || k == '_' || k == '-';
        });
        if (!upper) return fail();
        e.kind = Expression::Kind::Function;
        return get_call_arguments(e);
      }
      // Blanks are allowed before '(' but not before '.', so the cursor goes back before it looks
      // for an attribute.
      c_.seek(mark);
      e.kind = Expression::Kind::Message;
      if (c_.peek() == '.') {
        c_.next();
        if (!get_identifier(e.attribute)) return false;
      }
      return true;
    }
    return fail();
  }

  bool get_call_arguments(Expression& call) {
    if (++depth_ > kMaxNesting) return fail();
    c_.next();  // '('
    skip_blank();
    // At the end of the text peek gives kEnd, get_inline_expression fails on it and the loop is
    // left. A comma right before ')' is accepted.
    while (c_.peek() != ')') {
      Expression arg;
      if (!get_inline_expression(arg)) return false;
      skip_blank();
      // A named argument first parses as a message reference, and the ':' behind it shows that it
      // was a name. Its value must be a literal, which is why collect_variables need not look into
      // named_values.
      if (arg.kind == Expression::Kind::Message && arg.attribute.empty() && c_.peek() == ':') {
        c_.next();
        skip_blank();
        Expression value;
        if (!get_inline_expression(value)) return false;
        if (value.kind != Expression::Kind::String && value.kind != Expression::Kind::Number) return fail();
        if (std::find(call.named.begin(), call.named.end(), arg.name) != call.named.end()) return fail();
        call.named.push_back(std::move(arg.name));
        call.named_values.push_back(std::move(value));
      } else {
        if (!call.named.empty()) return fail();  // positional arguments come first
        call.positional.push_back(std::move(arg));
      }
      skip_blank();
      if (c_.peek() == ',') {
        c_.next();
        skip_blank();
      } else if (c_.peek() != ')') {
        return fail();
      }
    }
    c_.next();  // ')'
    --depth_;
    return true;
  }

  Cursor c_;
  // Once set, it stays set until run starts the next entry.
  bool failed_ = false;
  int depth_ = 0;
};

void collect_variables(const Pattern& pattern, std::vector<std::string>& out);

// Adds names in the order they are first met, each once. The inner expression is a select's
// selector or a nested placeable. References are not followed, so variables used by another
// message or term are not listed.
void collect_variables(const Expression& e, std::vector<std::string>& out) {
  if (e.kind == Expression::Kind::Variable) {
    if (std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(e.name);
  }
  if (e.inner) collect_variables(*e.inner, out);
  for (const Expression& a : e.positional) collect_variables(a, out);
  for (const Variant& v : e.variants) collect_variables(v.value, out);
}

void collect_variables(const Pattern& pattern, std::vector<std::string>& out) {
  for (const PatternElement& el : pattern)
    if (el.placeable) collect_variables(*el.placeable, out);
}

// Drops a CR only in front of an LF, so the parser has a single kind of line end to handle; a lone
// CR stays as text.
std::string normalize_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

Resource parse(std::string_view ftl) {
  // The parser borrows this copy, which may go when parse returns because the entries hold strings
  // of their own.
  const std::string text = normalize_line_ends(ftl);
  return Parser(text).run();
}

std::vector<std::string> variables_of(const Entry& entry) {
  std::vector<std::string> out;
  if (entry.value) collect_variables(*entry.value, out);
  for (const auto& attribute : entry.attributes) collect_variables(attribute.second, out);
  return out;
}

// Writes a plain decimal that reads back as the same double, without an exponent.
// min_fraction_digits pads and does not round: with 2, the value 3 gives 3.00, 1.5 gives 1.50, and
// 1.234 stays as it is.
std::string format_number(double value, int min_fraction_digits) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return "NaN";  // cannot happen: every double fits the buffer
  std::string out(buffer, r.ptr);
  if (min_fraction_digits > 0) {
    size_t point = out.find('.');
    if (point == std::string::npos) {
      out.push_back('.');
      point = out.size() - 1;
    }
    const size_t have = out.size() - point - 1;
    if (have < static_cast<size_t>(min_fraction_digits)) out.append(static_cast<size_t>(min_fraction_digits) - have, '0');
  }
  return out;
}

// English compares the number as it will be shown: 1 is "one", but 1 with one fraction digit reads
// "1.0" and is "other".
std::string_view plural_category(PluralRules rules, double value, int fraction_digits) {
  if (rules == PluralRules::Korean) return "other";
  // English: "one" is i = 1 with no visible fraction digits.
  const std::string shown = format_number(value, fraction_digits);
  return shown == "1" ? "one" : "other";
}

// ---- formatting ----

class Resolver {
 public:
  struct Scope {
    std::span<const MessageArg> args;                              // the caller's
    const std::vector<std::pair<std::string, Value>>* local = nullptr;  // a term's
  };

  // One Resolver serves one format call: placeables_ and active_ carry over from pattern to
  // pattern within it.
  explicit Resolver(const Bundle& bundle) : bundle_(bundle) {}

  void write_pattern(const Pattern& pattern, const Scope& scope, std::string& out) {
    for (const PatternElement& el : pattern) {
      if (!el.placeable) {
        out += el.text;
        continue;
      }
      if (++placeables_ > kMaxPlaceables) {
        out += "{???}";
        return;
      }
      const Value v = resolve(*el.placeable, scope);
      // Numbers stay numbers until this point, so that select and functions can work on the value.
      out += v.kind == Value::Kind::Number ? format_number(v.number, v.min_fraction_digits) : v.text;
    }
  }

 private:
  Value text(std::string t) { return Value{Value::Kind::Text, std::move(t)}; }
  Value error(std::string placeholder) { return Value{Value::Kind::Error, std::move(placeholder)}; }

  Value resolve(const Expression& e, const Scope& scope) {
    switch (e.kind) {
      case Expression::Kind::String: return text(e.name);
      case Expression::Kind::Number:
        return Value{Value::Kind::Number, {}, e.number.value, e.number.fraction_digits};
      case Expression::Kind::Placeable: return resolve(*e.inner, scope);
      case Expression::Kind::Variable: return variable(e.name, scope);
      case Expression::Kind::Message: return reference(e, false, scope);
      case Expression::Kind::Term: return reference(e, true, scope);
      case Expression::Kind::Function: return call(e, scope);
      case Expression::Kind::Select: return select(e, scope);
    }
    return error("{???}");
  }

  Value variable(const std::string& name, const Scope& scope) {
    // Inside a term the caller's arguments are hidden, even when the term's call did not pass the
    // name.
    if (scope.local) {
      for (const auto& [n, v] : *scope.local)
        if (n == name) return v;
      return error("{$" + name + "}");
    }
    // A name given twice keeps its later value.
    for (size_t i = scope.args.size(); i-- > 0;) {
      const MessageArg& a = scope.args[i];
      if (a.name != name) continue;
      if (const double* d = std::get_if<double>(&a.value)) return Value{Value::Kind::Number, {}, *d, 0};
      return text(std::get<std::string>(a.value));
    }
    return error("{$" + name + "}");
  }

  // Turns a message, a term or one of their attributes into text. When the entry or its pattern is
  // missing, the result is an Error that spells out the reference, such as {-brand.case}.
  Value reference(const Expression& e, bool term, const Scope& scope) {
    std::string placeholder = "{";
    if (term) placeholder += '-';
    placeholder += e.name;
    if (!e.attribute.empty()) placeholder += "." + e.attribute;
    placeholder += '}';

    const Entry* entry = bundle_.find(e.name, term);
    if (!entry) return error(std::move(placeholder));
    const Pattern* pattern = nullptr;
    if (e.attribute.empty()) {
      if (entry->value) pattern = &*entry->value;
    } else {
      for (const auto& [name, value] : entry->attributes)
        if (name == e.attribute) pattern = &value;
    }
    if (!pattern) return error(std::move(placeholder));
    // active_ holds the patterns entered through references and not yet finished. Meeting one of
    // them again is a cycle, which is cut here.
    if (std::find(active_.begin(), active_.end(), pattern) != active_.end()) return error("{???}");

    std::vector<std::pair<std::string, Value>> local;
    // A message reference keeps the current scope, so within a term it still sees only the term's
    // arguments.
    Scope inner = scope;
    if (term) {
      // A term sees only the arguments of its own call.
      for (size_t i = 0; i < e.named.size(); ++i) local.emplace_back(e.named[i], resolve(e.named_values[i], scope));
      // The pointer is to a local of this frame, which outlasts the write_pattern call that uses
      // it. The values were resolved in the outer scope, before the switch.
      inner.local = &local;
    }
    active_.push_back(pattern);
    std::string out;
    write_pattern(*pattern, inner, out);
    active_.pop_back();
    return text(std::move(out));
  }

  // The first function added under a name is the one used. Positional arguments are resolved in
  // order and passed as values, so a number arrives as a number.
  Value call(const Expression& e, const Scope& scope) {
    for (const auto& [name, function] : bundle_.functions_) {
      if (name != e.name) continue;
      std::vector<Value> args;
      for (const Expression& a : e.positional) args.push_back(resolve(a, scope));
      return function(args);
    }
    return error("{" + e.name + "()}");
  }

  // An equal number wins over a plural category wherever the variants stand: for 1, [1] is taken
  // even when [one] comes first. Text matches identifier keys only, so the text "1" does not match
  // [1]. An Error, as from a missing variable, takes the default.
  Value select(const Expression& e, const Scope& scope) {
    const Value selector = resolve(*e.inner, scope);
    if (selector.kind == Value::Kind::Number) {
      for (const Variant& v : e.variants)
        if (v.numeric && v.number.value == selector.number) return variant(v, scope);
      const std::string_view category =
          plural_category(bundle_.rules_, selector.number, selector.min_fraction_digits);
      for (const Variant& v : e.variants)
        if (!v.numeric && v.key == category) return variant(v, scope);
    } else if (selector.kind == Value::Kind::Text) {
      for (const Variant& v : e.variants)
        if (!v.numeric && v.key == selector.text) return variant(v, scope);
    }
    return variant(e.variants[e.default_variant], scope);
  }

  // The result is text even when the variant holds a single number, so a select nested in a
  // placeable no longer counts as a number.
  Value variant(const Variant& v, const Scope& scope) {
    std::string out;
    write_pattern(v.value, scope, out);
    return text(std::move(out));
  }

  const Bundle& bundle_;
  int placeables_ = 0;
  std::vector<const Pattern*> active_;
};

// The first definition of an id wins, within a resource and across calls, so a resource meant to
// take precedence has to be added first. Terms and messages have separate indexes, so brand and
// -brand may coexist.
void Bundle::add_resource(Resource resource) {
  for (Entry& e : resource.entries) {
    auto& index = e.term ? terms_ : messages_;
    if (index.count(e.id)) continue;
    // Records the position that the push_back below will fill, so the two lines must keep this
    // order.
    index.emplace(e.id, entries_.size());
    entries_.push_back(std::move(e));
  }
}

void Bundle::add_function(std::string name, Function function) {
  functions_.emplace_back(std::move(name), function);
}

const Entry* Bundle::find(std::string_view id, bool term) const {
  const auto& index = term ? terms_ : messages_;
  const auto it = index.find(std::string(id));
  return it == index.end() ? nullptr : &entries_[it->second];
}

// True also for a message that has attributes only, for which format returns nothing.
bool Bundle::has_message(std::string_view id) const { return find(id, false) != nullptr; }

// Returns nothing for an unknown id or a message without a value. A missing variable or reference
// does not fail the call; its placeholder appears in the text instead.
std::optional<std::string> Bundle::format(std::string_view id, std::span<const MessageArg> args) const {
  const Entry* entry = find(id, false);
  if (!entry || !entry->value) return std::nullopt;
  Resolver resolver(*this);
  std::string out;
  resolver.write_pattern(*entry->value, Resolver::Scope{args, nullptr}, out);
  return out;
}

}  // namespace velk::kit::fluent
