// The few RAR structures the libarchive layer reads itself, because
// libarchive does not report them: the archive's main header (solid, volume,
// encrypted headers), the end-of-archive header of a volume (whether another
// volume follows), and the naming of the next volume.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What the file headers of one volume hold beyond what libarchive reports.
struct FileHeader {
  uint64_t unpacked_size = 0;
  uint64_t packed_size = 0;
  uint32_t flags = 0;    // RHDF_*
  uint32_t host_os = 0;  // as the UnRAR library numbers hosts (2 Windows, 3 Unix)
  uint32_t file_attr = 0;
  uint32_t file_crc = 0;
  uint32_t file_time = 0;  // DOS date and time (RAR 1.5 to 4)
  uint32_t unp_ver = 0;
  uint32_t method = 0;  // 0x30 stored to 0x35 best
};

// Reads up to n bytes at an offset of the volume; fewer only at its end.
using ReadAt = std::function<std::optional<std::vector<uint8_t>>(uint64_t at, size_t n)>;

// The file headers of one volume from the archive's signature at `start`, in
// order, pieces continued from the previous volume included (RHDF_SPLITBEFORE
// set). Stops at the end header or at the first header that does not parse;
// `cut`, when given, tells whether a header or its data ran past the end.
std::vector<FileHeader> walk_file_headers(const ReadAt& read, uint64_t start, uint64_t volume_size, int version,
                                          size_t max_headers, bool* cut = nullptr);

// The name of the volume after `path`: the last digits before the extension
// counted up in the new numbering (Book.part09.rar gives Book.part10.rar),
// the extension stepped in the old one (.rar gives .r00, .r99 gives .s00).
std::string next_volume_name(std::string_view path, bool new_numbering);

}  // namespace velk::archive::rar_headers
