/*
 * Builds the image information panel's content from a page and turns it into text for copying. The
 * page's bytes are read once; the facts found in them fill the file section and then add animation
 * and camera sections where present. Dates go through a replaceable UTC offset function, held in
 * an atomic so that it can be swapped while other threads read it. The copy functions work on the
 * finished content alone and depend on its order of sections and rows.
 */
#include "app/core/command/image_info_text.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <ctime>

#include "app/core/base/app_messages.h"
#include "app/core/base/civil_date.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/loader.h"
#include "app/core/loading/page_decode.h"
#include "app/core/store/title_format.h"
#include "image/image_facts.h"
#include "kit/core/os.h"

namespace velk::app {
namespace image_info_text_detail {

// The Unix epoch as a Windows file time, which counts 100 ns steps from 1601.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

int64_t c_library_offset(int64_t utc_seconds) {
  std::tm local{};
  std::tm utc{};
  // Without calendar fields the offset is 0, which utc_zone_text shows as plain GMT.
  if (!os::calendar_fields(utc_seconds, local, utc)) return 0;
  const int64_t day_local = days_from_civil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1),
                                            unsigned(local.tm_mday));
  const int64_t day_utc = days_from_civil(int64_t(utc.tm_year) + 1900, unsigned(utc.tm_mon + 1), unsigned(utc.tm_mday));
  // Local and UTC fields describe the same instant, so their difference is the offset. Whole day
  // numbers keep it right across midnight and month ends: 01:00 local against 23:00 UTC the day
  // before gives (1440 - 1320) x 60 = 7200 seconds.
  return ((day_local - day_utc) * 1440 + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min)) * 60;
}

std::atomic<UtcOffsetFn> g_offset_source{c_library_offset};

std::string grouped_digits(uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 has seven, so commas
    // fall before the second and the fifth, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string msg(AppMsg m) { return std::string(app_msg_text(m)); }

void add_row(InfoSection& s, AppMsg label, std::string value, InfoValueForm form = InfoPlain{}) {
  s.rows.push_back(ExifInfoEntry{std::move(value), std::move(form), msg(label)});
}

AppMsg hdr_message(image::HdrKind kind) {
  switch (kind) {
    case image::HdrKind::UltraHdr: return AppMsg::InfoHdrUltraHdr;
    case image::HdrKind::IsoGainMap: return AppMsg::InfoHdrIsoGainMap;
    case image::HdrKind::AdobeGainMap: return AppMsg::InfoHdrAdobeGainMap;
    case image::HdrKind::AppleGainMap: return AppMsg::InfoHdrAppleGainMap;
    case image::HdrKind::Pq: return AppMsg::InfoHdrPq;
    case image::HdrKind::Hlg: return AppMsg::InfoHdrHlg;
    case image::HdrKind::Linear: return AppMsg::InfoHdrLinear;
  }
  // A kind without a case above gets the linear text.
  return AppMsg::InfoHdrLinear;
}

// After the last "/" or backslash.
std::string last_name_part(std::string_view name) {
  const size_t cut = name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

InfoSection animation_section(const image::AnimationFigures& a) {
  InfoSection s{{}, msg(AppMsg::InfoAnimation)};
  add_row(s, AppMsg::InfoFrames, std::to_string(a.frames));
  add_row(s, AppMsg::InfoDuration, app_text_with_args(AppMsg::InfoSeconds, {{"seconds", info_seconds_text(a.total_ms)}}));
  // No play count means that the animation loops forever.
  add_row(s, AppMsg::InfoLoop,
          a.plays ? app_text_with_args(AppMsg::InfoPlays, {{"count", double(*a.plays)}}) : msg(AppMsg::InfoLoopForever));
  return s;
}

InfoSection camera_section(const image::ExifInfoSection& from) {
  InfoSection s{{}, from.title};
  for (const image::ExifInfoEntry& e : from.entries) {
    InfoValueForm form = InfoPlain{};
    // The second value becomes the row's other form, which info_row_copy_text can return in place
    // of the first.
    if (e.second) form = InfoAlternative{*e.second};
    s.rows.push_back(ExifInfoEntry{e.value, std::move(form), e.label});
  }
  return s;
}

}  // namespace image_info_text_detail

int64_t local_utc_offset(int64_t utc_seconds) { return image_info_text_detail::g_offset_source.load()(utc_seconds); }

void install_local_utc_offset(UtcOffsetFn source) {
  // Null brings back the C library's offset, so the stored pointer can be called without a check.
  image_info_text_detail::g_offset_source.store(source ? source : image_info_text_detail::c_library_offset);
}

std::string info_size_text(uint64_t bytes) { return file_size_text(bytes); }

std::string info_bytes_text(uint64_t bytes) {
  return app_text_with_args(AppMsg::InfoBytes,
                            {{"count", double(bytes)}, {"bytes", image_info_text_detail::grouped_digits(bytes)}});
}

std::string utc_zone_text(int64_t o) {
  const char sign = o < -59 ? '-' : '+';
  // Division drops the seconds, so an offset under a minute either way reads GMT; the sign above
  // turns negative at -60 for the same reason. 19800 gives 330 minutes and GMT+5:30, -12600 gives
  // GMT-3:30.
  const int64_t m = std::llabs(o / 60);
  const int64_t h = m / 60, r = m % 60;
  if (m == 0) return "GMT";
  if (r == 0) return fmt::format("GMT{}{}", sign, h);
  return fmt::format("GMT{}{}:{:02}", sign, h, r);
}

std::string info_date_text(uint64_t file_time, UtcOffsetFn utc_offset) {
  // A time at or before the epoch becomes 0, because the unsigned subtraction would wrap. The
  // division turns 100 ns steps into seconds.
  const int64_t u = file_time > image_info_text_detail::kUnixEpochFileTime
                        ? int64_t((file_time - image_info_text_detail::kUnixEpochFileTime) / 10'000'000)
                        : 0;
  // Asked for the file's own instant, not for the present, so an offset that changes with daylight
  // saving fits the date shown.
  const int64_t o = utc_offset(u);
  const int64_t local = u + o;
  // Rounds down, where plain division would round towards zero and leave a negative time of day. A
  // local time of -3600 gives day -1 and second 82800, which is 1969-12-31 23:00.
  const int64_t day = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  const int64_t second = local - day * 86400;
  const CivilDate date = civil_from_days(day);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} ({})", date.year, date.month, date.day, second / 3600,
                     (second / 60) % 60, utc_zone_text(o));
}

std::string info_seconds_text(uint64_t milliseconds) {
  // Two decimals, then trailing zeros and a bare point are cut: 1500 gives 1.5 and 2000 gives 2.
  // The point stops the zero cutting, so 100000 stays 100.
  std::string s = fmt::format("{:.2f}", double(milliseconds) / 1000.0);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::optional<std::string> info_location_text(const PageSource& page, const ShownPathFn& shown_path) {
  const auto shown = [&](std::string_view path) {
    // An empty shown_path function is allowed and leaves the path as it is.
    return path_display_text(shown_path ? shown_path(path) : std::string(path));
  };
  if (const auto* file = std::get_if<FilePage>(&page)) return shown(path_parent(file->path));
  if (const auto* entry = std::get_if<ArchivePage>(&page)) {
    const ArchiveBook& book = *entry->book;
    std::string name;
    // The page index leads to an entry index and that to the name. If either is out of range the
    // name stays empty, and the archive's path alone is returned.
    if (entry->page_index < book.page_entries.size() && book.page_entries[entry->page_index] < book.entries.size())
      name = book.entries[book.page_entries[entry->page_index]].name;
    for (char& c : name)
      if (c == '/') c = '\\';
    const std::string archive = shown(book.path);
    // Only the entry's folder is kept: ch1/p01.png in D:\book.zip gives D:\book.zip\ch1, and an
    // entry at the top level gives just the archive.
    const size_t cut = name.rfind('\\');
    if (cut == std::string::npos) return archive;
    return archive + "\\" + name.substr(0, cut);
  }
  return std::nullopt;
}

InfoContent image_info_text(const PageSource& page, std::optional<std::pair<uint32_t, uint32_t>> known_size,
                            UtcOffsetFn utc_offset, const ShownPathFn& shown_path) {
  InfoContent content;
  InfoSection file{{}, image_info_text_detail::msg(AppMsg::InfoFiles)};
  image_info_text_detail::add_row(file, AppMsg::InfoName, image_info_text_detail::last_name_part(page_file_name(page)),
                                  InfoPath{});

  std::optional<image::ImageFacts> facts;
  auto bytes = read_page_bytes(page);
  // A page that cannot be read is no error here: its size, resolution and format rows and the
  // later sections are left out, while name, date and location are still tried.
  if (bytes) {
    const std::span<const uint8_t> data = bytes->bytes();
    facts = image::image_facts(data, page_extension_hint(page), !known_size);
    image_info_text_detail::add_row(file, AppMsg::InfoSize, info_size_text(data.size()),
                                    InfoAlternative{info_bytes_text(data.size())});
    // The caller's size wins over the one found in the bytes; with neither, the row is dropped.
    std::optional<std::pair<uint32_t, uint32_t>> size = known_size;
    if (!size && facts->size) size = std::pair{facts->size->width, facts->size->height};
    if (size)
      image_info_text_detail::add_row(file, AppMsg::InfoResolution,
                                      fmt::format("{} \u00d7 {}", size->first, size->second));
    if (facts->format != image::ImageFormat::None) {
      image_info_text_detail::add_row(file, AppMsg::InfoFormat, format_display_name(facts->format));
      if (facts->hdr)
        image_info_text_detail::add_row(file, AppMsg::InfoHdr,
                                        image_info_text_detail::msg(image_info_text_detail::hdr_message(*facts->hdr)));
    }
  }
  // Pages inside an archive and pages in memory get no date row.
  if (const auto* plain = std::get_if<FilePage>(&page)) {
    if (const auto t = os::file_modified_time(plain->path))
      image_info_text_detail::add_row(file, AppMsg::InfoDateModified, info_date_text(*t, utc_offset));
  }
  if (auto location = info_location_text(page, shown_path))
    image_info_text_detail::add_row(file, AppMsg::InfoLocation, std::move(*location), InfoPath{});

  // The section is moved away, so its rows must all be added before this. It comes first, and rows
  // are later counted from it.
  content.sections.push_back(std::move(file));
  if (facts) {
    if (facts->animation) content.sections.push_back(image_info_text_detail::animation_section(*facts->animation));
    if (facts->exif) {
      for (const image::ExifInfoSection& s : facts->exif->sections)
        content.sections.push_back(image_info_text_detail::camera_section(s));
      content.camera_data = !facts->exif->sections.empty();
      // Set apart from camera_data: a position is kept even when there are no camera sections to
      // list.
      if (facts->exif->has_position) content.position = std::pair{facts->exif->latitude, facts->exif->longitude};
    }
  }
  return content;
}

std::string info_copy_all_text(const InfoContent& content) {
  std::string out;
  for (size_t i = 0; i < content.sections.size(); ++i) {
    const InfoSection& s = content.sections[i];
    // Ends the previous section's last row and leaves one blank line. Breaks go between items, so
    // the text has none after its last row.
    if (i > 0) out += "\r\n\r\n";
    out += s.title;
    out += "\r\n";
    for (size_t r = 0; r < s.rows.size(); ++r) {
      if (r > 0) out += "\r\n";
      // Copies the main value even where a row has an alternative form.
      out += s.rows[r].label + ": " + s.rows[r].value;
    }
  }
  return out;
}

std::optional<std::string> info_row_copy_text(const InfoContent& content, uint64_t row, const InfoRowForms& forms) {
  uint64_t n = 0;
  for (const InfoSection& s : content.sections) {
    for (const ExifInfoEntry& e : s.rows) {
      // Rows are counted from 0 through all sections, and titles do not count: after a first
      // section of five rows, row 5 is the first of the second. An index past the end falls
      // through to none.
      if (n++ != row) continue;
      const auto* alternative = std::get_if<InfoAlternative>(&e.form);
      // A row listed in forms yields its alternative text; being listed has no effect on a row
      // without one.
      if (alternative && forms.contains(row)) return alternative->text;
      return e.value;
    }
  }
  return std::nullopt;
}

}  // namespace velk::app
