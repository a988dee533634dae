// The Windows clipboard, opened and closed by each call. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk::kit {

struct ClipboardItem {
  uint32_t format = 0;  // CF_UNICODETEXT or a registered format
  std::vector<uint8_t> bytes;
};

std::optional<std::string> clipboard_get_text(HWND owner);
// The clipboard must already be open.
std::optional<std::vector<uint8_t>> clipboard_get_bytes(uint32_t format);
// Replaces the contents; true only when every item was stored. The other
// items are still tried after one fails.
bool set_clipboard(HWND owner, std::vector<ClipboardItem> items);
bool set_clipboard_text(HWND owner, std::string_view text);
// The files (UTF-8 Windows paths) as CF_HDROP with "Preferred DropEffect"
// = copy, so that Explorer's paste copies them; what set_clipboard answers.
bool clipboard_file_list(HWND owner, std::span<const std::string> paths);

}  // namespace velk::kit
