// The few RAR structures the libarchive layer reads itself, because
// libarchive does not report them: the archive's main header (solid, volume,
// encrypted headers), the end-of-archive header of a volume (whether another
// volume follows), and the naming of the next volume.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::archive::rar_headers {

struct MainHeader {
  int version = 0;     // 4 (RAR 1.5 to 4) or 5
  uint32_t flags = 0;  // ROADF_*
};

// `bytes` starts at the archive's signature.
std::optional<MainHeader> parse_main_header(std::span<const uint8_t> bytes);

// `tail` is the end of a volume file. True when its end-of-archive header
// says another volume follows, false when it says none does, none when no
// end header is found.
std::optional<bool> end_header_continues(std::span<const uint8_t> tail, int version);

// The name of the volume after `path`: the last digits before the extension
// counted up in the new numbering (Book.part09.rar gives Book.part10.rar),
// the extension stepped in the old one (.rar gives .r00, .r99 gives .s00).
std::string next_volume_name(std::string_view path, bool new_numbering);

}  // namespace velk::archive::rar_headers
