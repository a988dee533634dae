// UTF-8 and UTF-16 conversions. Paths and text cross between the Windows and
// the portable halves as UTF-8; Win32 calls take UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

// Malformed input (bad or overlong sequences, surrogates in UTF-8, lone
// surrogates in UTF-16) becomes U+FFFD, one per maximal bad subpart.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

bool is_valid_utf8(std::string_view text);

// Appends one code point (U+0000 to U+10FFFF, not a surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// Decodes the code point at `pos` and advances it; U+FFFD for a malformed
// sequence (pos then moves past its maximal subpart). Requires pos < size.
char32_t next_code_point(std::string_view text, size_t& pos);

// The simple (one-to-one) lower-case mapping of a code point; below U+00C0
// only A to Z change.
char32_t simple_lowercase(char32_t c);
// Every code point of the text lower-cased so; malformed input becomes U+FFFD.
std::string lowercase_utf8(std::string_view text);
// The same appended to `out`.
void append_lowercase_utf8(std::string& out, std::string_view text);

}  // namespace velk
