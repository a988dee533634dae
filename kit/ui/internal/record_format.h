// The fields of draw-record lines, appended to a line being built.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kit/ui/painter.h"

namespace velk::kit::record {

void rect(std::string& out, Rect r);
void point(std::string& out, float x, float y);
void color(std::string& out, uint32_t color, float alpha);
void font(std::string& out, FontSpec font);
void number(std::string& out, float value);
// Between double quotes, with \" \\ \t \r \n \0 and \u{...} escapes.
void text(std::string& out, std::string_view text);
// The same field with every character replaced by a mask character.
void masked_text(std::string& out, std::string_view text);
std::string_view align(TextAlign align);

}  // namespace velk::kit::record
