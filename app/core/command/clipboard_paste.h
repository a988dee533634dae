// What a paste can find on the clipboard, portable half: a DIB (CF_DIB or
// CF_DIBV5) made into a BMP file, and a path or file URL copied as text.
// Both read bytes another program put there: every field is checked.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

// The BMP file of a DIB: a 14-byte file header before the DIB's bytes.
// None when the header is short or its size field larger than the data,
// when the palette is larger than the bit count allows (2^bits up to 8
// bits, else 256 entries), or when the pixels would start past the end.
std::optional<std::vector<uint8_t>> dib_to_bmp(std::span<const uint8_t> dib);

// The path a pasted text names: trimmed, one line, without surrounding
// double quotes; a file:// URL (with or without "localhost") percent-
// decoded to valid UTF-8, the "/" before a drive dropped. None when the
// text is rejected. Absolute and existing are asked separately.
std::optional<std::string> pasted_text_path(std::string_view text);

// Drive and root ("C:\", "C:/"), a UNC share or a verbatim or device
// prefix ("\\?\", "\\.\"), Windows path rules.
bool is_absolute_windows_path(std::string_view path);

}  // namespace velk::app
