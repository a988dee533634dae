// Entry names: stored names are bytes in an encoding the archive rarely
// states. Valid UTF-8 is taken as it is; for the rest one legacy encoding is
// chosen for the whole archive by scoring what each candidate makes of the
// names, and every name is decoded with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velk::archive {

// As an option, Detect asks for detection; as a decoding code it is UTF-8.
enum class NameEncoding : uint8_t {
  Detect = 0,
  Utf8 = 1,
  EucKr = 2,  // windows-949
  ShiftJis = 3,
  Gbk = 4,
  Big5 = 5,
  Cp437 = 6,
  Windows1252 = 7,
  Ibm866 = 8,
};

// The encoding for all of an archive's names that are not valid UTF-8 (the
// caller passes only those). `code_page` is the system's ANSI code page.
NameEncoding detect_name_encoding(std::span<const std::string_view> names, NameEncoding option, uint32_t code_page);
// The same with the system's code page.
NameEncoding detect_name_encoding(std::span<const std::string_view> names, NameEncoding option);

// One name: valid UTF-8 as it is, else decoded with `encoding`, malformed
// sequences becoming U+FFFD.
std::string decode_name_bytes(std::string_view bytes, NameEncoding encoding);

// Strict decoding: false when any sequence is malformed or unmapped.
bool decode_name_strict(std::string_view bytes, NameEncoding encoding, std::u32string& out);

// The text without every leading "./".
std::string_view trim_dot_slash(std::string_view text);

}  // namespace velk::archive
