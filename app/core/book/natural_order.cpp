/*
 * Compares names in natural order and lower-cases text. compare_natural walks plain bytes while
 * both sides are ASCII and, at the first other byte, hands both positions to a pair of Folding
 * readers that finish the comparison. Both stages settle digit runs with compare_runs. Characters
 * outside ASCII are lowered by fold, which lower_case_text shares.
 */
#include "app/core/book/natural_order.h"

#include <unicode/ustring.h>

#include <array>

#include "kit/core/utf.h"

namespace velk::app {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A character's full lower-case form: one to three code points.
struct Folded {
  std::array<char32_t, 4> cp{};
  int n = 0;
};

// Below U+00C0 only A to Z have a different lower-case form, so ICU is skipped there. Each
// character is lowered alone, so its form never depends on its neighbours. The result holds at
// least one code point, which Folding::next relies on.
Folded fold(char32_t c) {
  Folded f;
  if (c < 0xC0) {
    f.cp[0] = c >= 'A' && c <= 'Z' ? c + 32 : c;
    f.n = 1;
    return f;
  }
  UChar in[2];
  int32_t in_len = 0;
  if (c <= 0xFFFF) {
    in[in_len++] = UChar(c);
  } else {
    // 0xD7C0 is 0xD800 less 0x10000 >> 10, so U+10400 becomes 0xD801 and 0xDC00.
    in[in_len++] = UChar(0xD7C0 + (c >> 10));
    in[in_len++] = UChar(0xDC00 | (c & 0x3FF));
  }
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t len = u_strToLower(out, 8, in, in_len, "", &status);
  if (U_FAILURE(status) || len <= 0) {
    f.cp[0] = c;
    f.n = 1;
    return f;
  }
  // One character can give several code points: U+0130 becomes i and U+0307. Surrogate pairs in
  // ICU's UTF-16 output are joined again, so that comparisons see whole code points.
  for (int32_t i = 0; i < len && f.n < 3;) {
    char32_t v = out[i++];
    if (v >= 0xD800 && v <= 0xDBFF && i < len && out[i] >= 0xDC00 && out[i] <= 0xDFFF)
      v = 0x10000 + ((v - 0xD800) << 10) + (out[i++] - 0xDC00);
    f.cp[size_t(f.n++)] = v;
  }
  return f;
}

// The digit run starting at `pos`, consumed.
std::string_view digit_run(std::string_view s, size_t& pos) {
  const size_t start = pos;
  while (pos < s.size() && is_digit(s[pos])) ++pos;
  return s.substr(start, pos - start);
}

// With leading zeros cut, the longer run is the larger number: 9 < 10 by length alone. At equal
// length the byte order is the numeric order. A run of zeros is cut to nothing, so 00 and 0 are
// told apart by the last line.
std::strong_ordering compare_runs(std::string_view a, std::string_view b) {
  const size_t za = a.find_first_not_of('0'), zb = b.find_first_not_of('0');
  const std::string_view sa = za == std::string_view::npos ? std::string_view() : a.substr(za);
  const std::string_view sb = zb == std::string_view::npos ? std::string_view() : b.substr(zb);
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  if (const int c = sa.compare(sb); c != 0) return c <=> 0;
  // More leading zeros sort first: 001 < 01 < 1.
  return b.size() <=> a.size();
}

}  // namespace

namespace {

// One side of a comparison: the text read as the stream of its characters'
// lower-case forms.
class Folding {
 public:
  Folding(std::string_view text, size_t pos) : s_(text), pos_(pos) {}

  // Both conditions are needed: the last character may be consumed from the text while part of its
  // folded form is still to be read.
  bool at_end() const { return pending_ == folded_.n && pos_ >= s_.size(); }
  // At an ASCII digit of the text itself (not inside a folded form).
  bool at_digit() const { return pending_ == folded_.n && pos_ < s_.size() && is_digit(s_[pos_]); }
  std::string_view take_digits() { return digit_run(s_, pos_); }

  // Must not be called at the end, since it reads s_[pos_] unchecked. ASCII is returned directly
  // and leaves folded_ used up, so at_digit stays correct.
  char32_t next() {
    if (pending_ == folded_.n) {
      const unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c < 0x80) {
        ++pos_;
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
      }
      folded_ = fold(next_code_point(s_, pos_));
      pending_ = 0;
    }
    return folded_.cp[size_t(pending_++)];
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  Folded folded_;
  int pending_ = 0;
};

}  // namespace

std::strong_ordering compare_natural(std::string_view a, std::string_view b) {
  // ASCII on both sides: bytes, only A to Z change.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca >= 0x80 || cb >= 0x80) break;
    if (is_digit(char(ca)) && is_digit(char(cb))) {
      // Both runs are consumed whole before comparing, so neither stage can start in the middle of
      // a number.
      const std::string_view ra = digit_run(a, i), rb = digit_run(b, j);
      if (const auto c = compare_runs(ra, rb); c != 0) return c;
      continue;
    }
    const unsigned char la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
    const unsigned char lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
    if (la != lb) return la <=> lb;
    ++i, ++j;
  }
  // Everything before i and j compared equal, so the readers need no earlier context. They also
  // settle the case where one text ran out: "img" sorts before "img1".
  Folding x(a, i), y(b, j);
  while (true) {
    if (y.at_end()) return x.at_end() ? std::strong_ordering::equal : std::strong_ordering::greater;
    if (x.at_end()) return std::strong_ordering::less;
    if (x.at_digit() && y.at_digit()) {
      const std::string_view rx = x.take_digits(), ry = y.take_digits();
      if (const auto c = compare_runs(rx, ry); c != 0) return c;
      continue;
    }
    // An ASCII letter can meet a folded one here: the Kelvin sign U+212A lowers to k and equals K.
    const char32_t cx = x.next(), cy = y.next();
    if (cx != cy) return cx <=> cy;
  }
}

std::string lower_case_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : char(c));
      ++i;
      continue;
    }
    const Folded f = fold(next_code_point(text, i));
    for (int k = 0; k < f.n; ++k) append_utf8(out, f.cp[size_t(k)]);
  }
  return out;
}

}  // namespace velk::app
