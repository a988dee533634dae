/*
 * Finds the files of a split archive from one member's name and joins them into one byte source. A
 * path is cut into folder and last component, sibling names are built from that component's
 * pattern, and each is tested on disk; when nothing fits, the given path comes back. For RAR sets
 * the code only finds the first volume, while for numbered and zip splits it lists the members in
 * order. Opening depends on that order, since each part's offset is the running total of the sizes
 * before it. The opened parts then move into a single SourceReader.
 */
#include "archive/volume.h"

#include <fmt/format.h>

#include "kit/core/os.h"

namespace velk::archive {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct SplitPath {
  std::string_view folder;  // up to and including the last separator
  std::string_view name;
};

// Scans back to the last separator of either kind, so "dir/" gives an empty name and "a.rar" an
// empty folder. Both views point into `path`, which must outlive them.
SplitPath split_path(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !is_separator(path[i - 1])) --i;
  return {path.substr(0, i), path.substr(i)};
}

// Bytes outside A-Z stay as they are and the length never changes, so an offset found in the
// lowered copy also fits the original name.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool all_digits(std::string_view s) {
  for (const char c : s)
    if (!is_digit(c)) return false;
  return !s.empty();
}

// Ends in "." + letter + two digits (".r00", ".z01"), longer than four bytes.
bool has_two_digit_extension(std::string_view lower, char letter) {
  const size_t n = lower.size();
  return n > 4 && lower[n - 4] == '.' && lower[n - 3] == letter && is_digit(lower[n - 2]) && is_digit(lower[n - 1]);
}

std::string numbered(uint64_t n, size_t digits) { return fmt::format("{:0{}}", n, digits); }

std::string in_folder(std::string_view folder, std::string_view name) {
  std::string out(folder);
  out += name;
  return out;
}

}  // namespace

std::string first_volume_path(std::string_view path) {
  const auto [folder, name] = split_path(path);
  if (name.empty()) return std::string(path);
  const std::string lower = lower_ascii(name);
  const size_t n = name.size();

  if (n >= 4 && (lower.ends_with(".rar") || lower.ends_with(".cbr"))) {
    const std::string_view body = std::string_view(lower).substr(0, n - 4);
    // For "Book.part03.rar" the body is "book.part03", the digits are "03", and the candidate
    // "Book.part01.rar" keeps their width of two.
    const size_t part = body.rfind(".part");
    if (part != std::string_view::npos) {
      const std::string_view digits = body.substr(part + 5);
      if (all_digits(digits)) {
        const std::string candidate = in_folder(
            folder, fmt::format("{}.part{}{}", name.substr(0, part), numbered(1, digits.size()), name.substr(n - 4)));
        if (os::is_regular_file(candidate)) return candidate;
      }
    }
  }
  if (has_two_digit_extension(lower, 'r')) {
    const std::string candidate = in_folder(folder, fmt::format("{}.rar", name.substr(0, n - 4)));
    if (os::is_regular_file(candidate)) return candidate;
  }
  return std::string(path);
}

// Walks both paths one component at a time, so "a//b\c" equals "a/b/c", but "/a" differs from "a".
// Letter case counts.
bool same_path_components(std::string_view a, std::string_view b) {
  if (a == b) return true;  // the usual case, a page against its own key
  // The root counts as a component of its own.
  if (!a.empty() && !b.empty() && is_separator(a[0]) != is_separator(b[0])) return false;
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && is_separator(a[i])) ++i;
    while (j < b.size() && is_separator(b[j])) ++j;
    const size_t ai = i, bj = j;
    while (i < a.size() && !is_separator(a[i])) ++i;
    while (j < b.size() && !is_separator(b[j])) ++j;
    if (a.substr(ai, i - ai) != b.substr(bj, j - bj)) return false;
    if (ai == a.size() || bj == b.size()) return ai == a.size() && bj == b.size();
  }
}

bool is_later_volume(std::string_view path) { return !same_path_components(first_volume_path(path), path); }

std::optional<NumberedExtension> split_numbered_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view digits = name.substr(dot + 1);
  // At least three digits are required, so "Book.7z.01" is no numbered split.
  if (digits.size() < 3 || !all_digits(digits)) return std::nullopt;
  const std::string_view stem = name.substr(0, dot);
  if (stem.find('.') == std::string_view::npos) return std::nullopt;
  return NumberedExtension{stem, digits.size()};
}

std::vector<std::string> volume_set_paths(std::string_view path) {
  const auto [folder, name] = split_path(path);
  std::vector<std::string> members;

  if (const auto numbered_name = split_numbered_extension(name)) {
    // Counts up from 1 whichever member was given and stops at the first gap: with 001, 002 and
    // 004 on disk the result has two members.
    for (uint64_t n = 1;; ++n) {
      std::string candidate =
          in_folder(folder, fmt::format("{}.{}", numbered_name->stem, numbered(n, numbered_name->digits)));
      if (!os::is_regular_file(candidate)) break;
      members.push_back(std::move(candidate));
    }
    if (!members.empty()) return members;
  }

  const std::string lower = lower_ascii(name);
  if (lower.ends_with(".zip") || has_two_digit_extension(lower, 'z')) {
    // Both ".zip" and ".zNN" are four bytes long, so "Book.z02" and "Book.zip" lead to the same
    // stem, "Book".
    const std::string_view stem = name.substr(0, name.size() - 4);
    for (int k = 1; k <= 99; ++k) {
      std::string candidate = in_folder(folder, fmt::format("{}.z{:02}", stem, k));
      if (!os::is_regular_file(candidate)) break;
      members.push_back(std::move(candidate));
    }
    std::string last = in_folder(folder, fmt::format("{}.zip", stem));
    // The .zip file is the final segment and holds the end of the archive, so it goes last.
    // Without it, or without a .z01, the name counts as a single file.
    if (!members.empty() && os::is_regular_file(last)) {
      members.push_back(std::move(last));
      return members;
    }
  }
  return {std::string(path)};
}

Result<VolumeParts, ArchiveError> open_volume_parts(std::span<const std::string> paths) {
  VolumeParts out;
  out.paths.assign(paths.begin(), paths.end());
  out.parts.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    auto file = os::File::open_read(paths[i]);
    if (!file) {
      IoError error = IoError::from_os(file.error());
      // Only files after the first can be a missing volume; if the first is absent, that is a
      // plain file error.
      if (error.kind == IoError::Kind::NotFound && i > 0) return Err(ArchiveError::missing_volume(paths[i]));
      return Err(ArchiveError::file(paths[i], std::move(error)));
    }
    auto size = file->size();
    if (!size) return Err(ArchiveError::file(paths[i], IoError::from_os(size.error())));
    // Tested before the addition, which would otherwise wrap. Sizes 100 and 50 give offsets 0 and
    // 100 and a total of 150.
    if (*size > UINT64_MAX - out.total) return Err(ArchiveError::limit("volumes of more than 2^64 bytes"));
    out.parts.push_back(SourcePart{std::move(*file), out.total, *size});
    out.total += *size;
  }
  return out;
}

std::shared_ptr<const SourceReader> volume_source(VolumeParts volumes) {
  return SourceReader::parts(std::move(volumes.paths), std::move(volumes.parts));
}

bool is_book_archive_name(std::string_view path) {
  const std::string_view name = split_path(path).name;
  const size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so a file called just ".zip" is no book.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = lower_ascii(name.substr(dot + 1));
  bool listed = false;
  for (const std::string_view e : ARCHIVE_BOOK_EXTENSIONS) listed = listed || extension == e;
  if (!listed) return false;
  // Keeps a set to one listing entry: "Book.part2.rar" is refused while "Book.part1.rar" exists.
  if (extension == "rar" || extension == "cbr") return same_path_components(first_volume_path(path), path);
  return true;
}

}  // namespace velk::archive
