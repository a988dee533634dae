#include "app/core/base/ellipsize_middle.h"

#include <vector>

namespace velk::app {

std::string ellipsize_middle(std::string_view text, size_t max_chars) {
  // Offsets of the code points' first bytes (continuation bytes are 10xxxxxx).
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= max_chars) return std::string(text);
  if (max_chars == 0) return std::string();
  const size_t keep = (max_chars - 1) / 2;
  std::string out(text.substr(0, starts[keep]));
  out += "…";
  if (keep > 0) out += text.substr(starts[starts.size() - keep]);
  return out;
}

}  // namespace velk::app
