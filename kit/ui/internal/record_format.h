// One draw-record line being built: a word, then fields each after one blank,
// in the record's formats. Built only while a record is open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/ui/painter.h"

namespace velk::kit::record {

struct RecordSlot;

// Writes straight into the thread's record, which it holds until append();
// without an open record it does nothing.
class Line {
 public:
  explicit Line(std::string_view word);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  Line& rect(Rect r);                      // [x,y wxh]
  Line& point(float x, float y);           // (x,y)
  Line& color(uint32_t color, float alpha);  // #rrggbb@a
  Line& font(FontSpec font);               // 12.0sb, 14.0m
  Line& text(std::string_view text);       // quoted and escaped
  Line& masked(std::string_view text);     // quoted, one mask character a character
  Line& number(std::string_view prefix, float value);  // r3.000, w1.000, s12.000
  Line& word(std::string_view word);

  // Ends the line in the record.
  void append();

 private:
  RecordSlot* slot_ = nullptr;
  std::string* text_ = nullptr;
  size_t start_ = 0;
};

std::string_view align_word(TextAlign align);

}  // namespace velk::kit::record
