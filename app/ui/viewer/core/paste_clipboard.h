// What the Paste command reads of the clipboard; the window supplies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::app {

// What the paste reads of the clipboard.
class PasteClipboard {
 public:
  virtual ~PasteClipboard() = default;
  // CF_HDROP's names, in order; empty when there are none.
  virtual std::vector<std::string> files() = 0;
  // "PNG", else a DIB (CF_DIBV5, then CF_DIB) as a BMP file.
  virtual std::optional<std::vector<uint8_t>> image() = 0;
  virtual std::optional<std::string> text() = 0;
  // A file or folder at the (absolute, Windows-form) path; the path to open.
  virtual std::optional<std::string> existing(const std::string& path) = 0;
};

}  // namespace velk::app
