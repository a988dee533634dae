// What the information panel lists for a page: the File section (name,
// size, dimensions, format, HDR kind, date modified, location), the
// Animation section and the camera data of the EXIF block, with the photo's
// position. Built on the panel's job thread; never decodes pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/core/book/page_source.h"

namespace velk::app {

// How a row's value may be switched: a second text, or a path shown
// shortened or whole.
struct InfoAlternative {
  std::string text;
  friend bool operator==(const InfoAlternative&, const InfoAlternative&) = default;
};
struct InfoPlain {
  friend bool operator==(const InfoPlain&, const InfoPlain&) = default;
};
struct InfoPath {
  friend bool operator==(const InfoPath&, const InfoPath&) = default;
};
using InfoValueForm = std::variant<InfoPlain, InfoAlternative, InfoPath>;

struct ExifInfoEntry {
  std::string value;
  InfoValueForm form;
  std::string label;
  friend bool operator==(const ExifInfoEntry&, const ExifInfoEntry&) = default;
};

struct InfoSection {
  std::vector<ExifInfoEntry> rows;
  std::string title;
  friend bool operator==(const InfoSection&, const InfoSection&) = default;
};

struct InfoContent {
  std::optional<std::pair<double, double>> position;  // latitude, longitude
  std::vector<InfoSection> sections;
  bool camera_data = false;  // a section came from the EXIF block
};

// The rows shown in their other form, numbered over all sections from 0.
using InfoRowForms = std::set<uint64_t>;

// Local time minus UTC in seconds at a moment (seconds since 1970, UTC).
using UtcOffsetFn = int64_t (*)(int64_t utc_seconds);

// The local zone's offset by the installed source: the C library's local
// time until the Windows program installs the system's time-zone calls;
// 0 when the conversion fails.
int64_t local_utc_offset(int64_t utc_seconds);
void install_local_utc_offset(UtcOffsetFn source);

// A file or folder path as the user knows it (under Wine the Windows path
// the program opened); none leaves the path as it is.
using ShownPathFn = std::function<std::string(std::string_view)>;

// Never fails: what cannot be read or recognised is left out.
InfoContent image_info_text(const PageSource& page, std::optional<std::pair<uint32_t, uint32_t>> known_size,
                            UtcOffsetFn utc_offset = local_utc_offset, const ShownPathFn& shown_path = {});

// "1.0 MB"-style size (the units are powers of two) and its exact form.
std::string info_size_text(uint64_t bytes);
std::string info_bytes_text(uint64_t bytes);
// "2026-12-17 13:05 (GMT+9)" for a Windows file time.
std::string info_date_text(uint64_t file_time, UtcOffsetFn utc_offset);
// "GMT", "GMT+9", "GMT-3:30".
std::string utc_zone_text(int64_t offset_seconds);
// "2", "1.5", "0.35" seconds.
std::string info_seconds_text(uint64_t milliseconds);

// Where the page lives as shown: a file's folder, an archive's path and the
// entry's folders; none for a memory page. The folder or archive path goes
// through `shown_path`, the entry's folders are the archive's own.
std::optional<std::string> info_location_text(const PageSource& page, const ShownPathFn& shown_path = {});

// The copied texts: every section with its rows' values, and one row's value
// or, when shown in its other form, its alternative.
std::string info_copy_all_text(const InfoContent& content);
std::optional<std::string> info_row_copy_text(const InfoContent& content, uint64_t row, const InfoRowForms& forms);

}  // namespace velk::app
