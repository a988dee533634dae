// Multi-volume sets: the naming rules of RAR sets (Name.partN.rar, Name.rar
// with Name.r00 on), numbered splits (Name.ext.001 on) and zip splits
// (Name.z01 on with Name.zip), and the joining of volume files into one
// source. Names are compared ASCII case-insensitively; built names keep the
// given prefix as written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/error.h"
#include "archive/io.h"
#include "kit/core/result.h"

namespace velk::archive {

// Extensions that make a file an archive book in folder listings.
inline constexpr std::array<std::string_view, 8> ARCHIVE_BOOK_EXTENSIONS = {"cbz", "zip", "cbr", "rar",
                                                                            "cb7", "7z",  "cbt", "tar"};

// The first volume of the RAR set the path belongs to, when that file
// exists; otherwise the path itself.
std::string first_volume_path(std::string_view path);

// True when the path is a later volume of a RAR set whose first volume exists.
bool is_later_volume(std::string_view path);

struct NumberedExtension {
  std::string_view stem;  // the name without the final "." and digits
  size_t digits = 0;
};
// Book.7z.003 gives {Book.7z, 3}; a stem without a "." of its own gives none.
std::optional<NumberedExtension> split_numbered_extension(std::string_view name);

// The members, in order, of the numbered or zip split set the path belongs
// to; the path alone when it belongs to none or the set is not found.
std::vector<std::string> volume_set_paths(std::string_view path);

struct VolumeParts {
  std::vector<std::string> paths;
  std::vector<SourcePart> parts;
  uint64_t total = 0;
};

// Opens every file and joins them. A later volume that does not exist is
// MissingVolume; any other failure File.
Result<VolumeParts, ArchiveError> open_volume_parts(std::span<const std::string> paths);

// The joined files as one source.
std::shared_ptr<const SourceReader> volume_source(VolumeParts volumes);

// The name's extension is an archive book's, and a .rar or .cbr name is its
// own first volume.
bool is_book_archive_name(std::string_view path);

// Whether two paths name the same components ("/" and "\" alike, repeated
// separators ignored).
bool same_path_components(std::string_view a, std::string_view b);

}  // namespace velk::archive
