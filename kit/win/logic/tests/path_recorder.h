// A PathSink that writes what it receives as text lines; shared by the
// native and the Windows painter tests.
#pragma once

#include <string>
#include <vector>

#include "kit/win/logic/stroke_geometry.h"

namespace velk::kit {

// Appends one line per call, in call order, so a test can compare a whole translation with a list
// of strings. Nothing clears the lines, so each path needs a fresh recorder.
class PathRecorder final : public PathSink {
 public:
  std::vector<std::string> lines;

  void begin_figure(float x, float y) override { lines.push_back("begin " + n(x) + " " + n(y)); }
  void line_to(float x, float y) override { lines.push_back("line " + n(x) + " " + n(y)); }
  void bezier_to(float x1, float y1, float x2, float y2, float x3, float y3) override {
    lines.push_back("bezier " + n(x1) + " " + n(y1) + " " + n(x2) + " " + n(y2) + " " + n(x3) + " " + n(y3));
  }
  void quadratic_to(float x1, float y1, float x2, float y2) override {
    lines.push_back("quad " + n(x1) + " " + n(y1) + " " + n(x2) + " " + n(y2));
  }
  // Writes the end point before the radii and rotation, and spells both flags out.
  void arc_to(const ArcTo& a) override {
    lines.push_back("arc " + n(a.x) + " " + n(a.y) + " " + n(a.rx) + " " + n(a.ry) + " " + n(a.rotation) +
                    (a.clockwise ? " cw" : " ccw") + (a.large ? " large" : " small"));
  }
  void end_figure(bool closed) override { lines.push_back(closed ? "end closed" : "end open"); }

 private:
  // std::to_string gives six decimals; trailing zeros go first, then a bare point, so 10.000000
  // becomes 10 and 0.500000 becomes 0.5. The point stops the trimming before it reaches the zeros
  // of 10.
  static std::string n(float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
};

}  // namespace velk::kit
