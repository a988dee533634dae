// Arbitrary bytes through the text rules the backend applies before
// DirectWrite (middle dots, trailing space, the ellipsis search) and through
// the locale and VELKKIT_HDR parsers: no crash, and the fitted text keeps its
// promises against a line counter that wraps every 7 code points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kit/core/utf.h"
#include "kit/win/logic/fit_text.h"
#include "kit/win/logic/hdr_state.h"
#include "kit/win/logic/text_locale.h"

namespace {

uint64_t lines_of(std::string_view text) {
  uint64_t points = 0;
  for (size_t pos = 0; pos < text.size();) {
    velk::next_code_point(text, pos);
    ++points;
  }
  return points == 0 ? 1 : (points + 6) / 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint64_t max_lines = data[0] % 4;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string spaced = velk::kit::space_middle_dots(text);
  if (spaced.size() < text.size()) std::abort();
  const std::string_view trimmed = velk::kit::trim_trailing_space(text);
  if (trimmed.size() > text.size() || text.substr(0, trimmed.size()) != trimmed) std::abort();
  const std::string fitted = velk::kit::fit_text_lines(text, max_lines, lines_of);
  if (fitted != text) {
    if (fitted.size() < 3 || fitted.compare(fitted.size() - 3, 3, "\xE2\x80\xA6") != 0) std::abort();
    // Either it fits, or nothing shorter could: "…" alone.
    if (lines_of(fitted) > max_lines && fitted != "\xE2\x80\xA6") std::abort();
  }
  if (auto locale = velk::kit::cjk_locale(text)) {
    if (locale->size() < 2) std::abort();
  }
  const velk::kit::HdrInfo hdr = velk::kit::hdr_override(text);
  if (hdr.on && !(hdr.white_scale > 0)) std::abort();
  return 0;
}
