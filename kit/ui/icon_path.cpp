/*
 * Turns path text into placed segments in one pass. The run loop finds each command letter, or
 * repeats the last one when a number comes first, and step() reads the arguments. A segment is
 * emitted only once all its arguments are read, so a broken command leaves nothing behind while
 * earlier segments stay. The current point is kept in the data's own units and is placed and
 * scaled only on output.
 */
#include "kit/ui/icon_path.h"

#include <cmath>
#include <optional>

#include "kit/core/icons.h"

namespace velk::kit {
namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

bool command_letter(char c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v': case 'C': case 'c':
    case 'S': case 's': case 'Q': case 'q': case 'T': case 't': case 'A': case 'a': case 'Z': case 'z':
      return true;
    default:
      return false;
  }
}

// Starts at zero, so a leading relative move acts like an absolute one.
struct Point {
  float x = 0, y = 0;
};

class Reader {
 public:
  Reader(std::string_view data, float ox, float oy, float factor, std::vector<PathSegment>& out)
      : data_(data), ox_(ox), oy_(oy), factor_(factor), out_(out) {}

  void run() {
    char command = 'M';  // numbers before any letter read as an absolute move
    char previous = 0;   // the last command carried out, upper case
    bool closed = false;
    for (;;) {
      while (at_ < data_.size() && separator(data_[at_])) ++at_;
      if (at_ >= data_.size()) return;
      const char c = data_[at_];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        if (!command_letter(c)) return;
        ++at_;
        command = c;
        if (c == 'Z' || c == 'z') {
          close();
          previous = 'Z';
          closed = true;
          continue;
        }
        closed = false;
      } else if (closed) {
        return;  // a number after Z ends the reading
      }
      if (!step(command, previous)) return;
      // Set before the switch to a line command below, so it names what was really carried out; S
      // and T depend on it.
      previous = upper(command);
      // Further pairs after a move are lines: "M0 0 10 0" gives a Move to (0,0) and a Line to
      // (10,0). The relative form stays relative.
      if (command == 'M') command = 'L';
      if (command == 'm') command = 'l';
    }
  }

 private:
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

  std::optional<float> number() { return next_path_number(data_, at_); }

  std::optional<Point> point(bool relative) {
    const auto x = number();
    if (!x) return std::nullopt;
    const auto y = number();
    if (!y) return std::nullopt;
    if (relative) return Point{current_.x + *x, current_.y + *y};
    return Point{*x, *y};
  }

  // Takes exactly one character, so flags may be written without separators: in "0110,10" the
  // flags are 0 and 1 and the end point is (10,10). Reading them with number() would swallow the
  // digits together.
  std::optional<uint8_t> flag() {
    while (at_ < data_.size() && separator(data_[at_])) ++at_;
    if (at_ >= data_.size() || (data_[at_] != '0' && data_[at_] != '1')) return std::nullopt;
    return static_cast<uint8_t>(data_[at_++] - '0');
  }

  float px(float x) const { return ox_ + x * factor_; }
  float py(float y) const { return oy_ + y * factor_; }

  void emit(PathSegment::Kind kind, std::initializer_list<float> values, uint8_t large = 0, uint8_t sweep = 0) {
    PathSegment s;
    s.kind = kind;
    s.large_arc = large;
    s.sweep = sweep;
    size_t i = 0;
    // Has no bound check: the longest list comes from cubic() with six values, so v needs room for
    // six.
    for (const float v : values) s.v[i++] = v;
    out_.push_back(s);
  }

  void close() {
    emit(PathSegment::Kind::Close, {});
    // Closing returns to the start of the subpath, so a relative command that follows is measured
    // from there.
    current_ = start_;
  }

  // One command's arguments; false when they cannot be read.
  bool step(char command, char previous) {
    const bool rel = command >= 'a' && command <= 'z';
    switch (upper(command)) {
      case 'M': {
        const auto p = point(rel);
        if (!p) return false;
        current_ = start_ = *p;
        emit(PathSegment::Kind::Move, {px(p->x), py(p->y)});
        return true;
      }
      case 'L': {
        const auto p = point(rel);
        if (!p) return false;
        line_to(*p);
        return true;
      }
      case 'H': {
        const auto x = number();
        if (!x) return false;
        line_to({rel ? current_.x + *x : *x, current_.y});
        return true;
      }
      case 'V': {
        const auto y = number();
        if (!y) return false;
        line_to({current_.x, rel ? current_.y + *y : *y});
        return true;
      }
      case 'C': {
        // All three points of a relative curve are measured from the point where the command
        // began, because current_ moves only in cubic(), after the last one is read.
        const auto c1 = point(rel);
        if (!c1) return false;
        const auto c2 = point(rel);
        if (!c2) return false;
        const auto p = point(rel);
        if (!p) return false;
        cubic(*c1, *c2, *p);
        return true;
      }
      case 'S': {
        const auto c2 = point(rel);
        if (!c2) return false;
        const auto p = point(rel);
        if (!p) return false;
        // The mirrored control point counts only directly after another cubic; after anything else
        // cubic_control_ is stale and the current point stands in.
        const Point c1 = previous == 'C' || previous == 'S' ? reflect(cubic_control_) : current_;
        cubic(c1, *c2, *p);
        return true;
      }
      case 'Q': {
        const auto c = point(rel);
        if (!c) return false;
        const auto p = point(rel);
        if (!p) return false;
        quadratic(*c, *p);
        return true;
      }
      case 'T': {
        const auto p = point(rel);
        if (!p) return false;
        // The same rule for quadratics. A reflected control is stored again by quadratic(), so a
        // chain of T commands keeps mirroring the previous one.
        const Point c = previous == 'Q' || previous == 'T' ? reflect(quad_control_) : current_;
        quadratic(c, *p);
        return true;
      }
      case 'A': {
        const auto rx = number();
        if (!rx) return false;
        const auto ry = number();
        if (!ry) return false;
        const auto rotation = number();
        if (!rotation) return false;
        const auto large = flag();
        if (!large) return false;
        const auto sweep = flag();
        if (!sweep) return false;
        const auto p = point(rel);
        if (!p) return false;
        // Negative radii lose their sign. The end point comes first in the values, before radii
        // and rotation.
        emit(PathSegment::Kind::Arc,
             {px(p->x), py(p->y), std::fabs(*rx) * factor_, std::fabs(*ry) * factor_, *rotation}, *large, *sweep);
        current_ = *p;
        return true;
      }
      default:
        return false;
    }
  }

  // Mirrors about the current point: with current (10,10), a control at (8,6) becomes (12,14).
  Point reflect(Point control) const { return {2 * current_.x - control.x, 2 * current_.y - control.y}; }

  void line_to(Point p) {
    emit(PathSegment::Kind::Line, {px(p.x), py(p.y)});
    current_ = p;
  }

  void cubic(Point c1, Point c2, Point p) {
    emit(PathSegment::Kind::Cubic, {px(c1.x), py(c1.y), px(c2.x), py(c2.y), px(p.x), py(p.y)});
    cubic_control_ = c2;
    current_ = p;
  }

  void quadratic(Point c, Point p) {
    emit(PathSegment::Kind::Quadratic, {px(c.x), py(c.y), px(p.x), py(p.y)});
    quad_control_ = c;
    current_ = p;
  }

  std::string_view data_;
  size_t at_ = 0;
  float ox_, oy_, factor_;
  std::vector<PathSegment>& out_;
  // Unplaced coordinates; px() and py() apply origin and factor on output. Storing placed values
  // here would scale relative arguments wrongly.
  Point current_, start_, cubic_control_, quad_control_;
};

}  // namespace

void append_icon_path(std::string_view data, float ox, float oy, float factor, std::vector<PathSegment>& out) {
  Reader(data, ox, oy, factor, out).run();
}

}  // namespace velk::kit
