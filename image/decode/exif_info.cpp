/*
 * Turns an image's EXIF block into labelled text lines in up to four sections, plus a signed
 * position when one is found. parse_exif_info reads the offset of IFD0 from the header, follows
 * two pointers from there to the Exif and GPS directories, then asks for one tag at a time. Each
 * lookup goes through exif_find_entry, which checks the entry's type and extent; the text and
 * number readers built on it rely on that check. A missing or unreadable value comes back as an
 * empty optional and drops its line, so no error is reported.
 */
#include "image/decode/exif_info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "image/decode/tiff_ifd.h"
#include "image/messages.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace exif_info_detail {

constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagGpsIfd = 34853;

// Bytes per item of a TIFF field type. 0 marks an unknown type, which exif_find_entry turns into
// no entry.
uint32_t item_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: return 4;
    case 5: case 10: return 8;
    default: return 0;
  }
}

std::string msg(ImageMsg id) { return std::string(image_message_text(id)); }

std::string msg(ImageMsg id, std::initializer_list<kit::MessageArg> args) {
  return format_image_message(id, args).text;
}

std::string printf_double(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The shortest decimal text that reads back as the number.
std::string shortest(double v) {
  // Whole numbers skip the search below, because one significant digit of 100 prints as "1e+02",
  // which reads back as equal and would be returned.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return printf_double("%.0f", v);
  for (int precision = 1; precision <= 17; ++precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) return buf;
  }
  // Seventeen significant digits identify any double, so only NaN, which never equals itself, gets
  // this far.
  return printf_double("%.17g", v);
}

std::optional<double> first_number(const ExifView& e, std::optional<size_t> ifd, uint16_t tag) {
  if (!ifd) return std::nullopt;
  const auto numbers = exif_entry_numbers(e, *ifd, tag);
  if (!numbers || numbers->empty()) return std::nullopt;
  return numbers->front();
}

uint32_t clamp_u32(double v) {
  // Written as a negated test so that NaN also gives 0. Both range checks must come before the
  // cast, which is undefined for values outside uint32_t; fractions are cut, so 2.9 gives 2.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return uint32_t(v);
}

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

// Dropping empty values here keeps a section without content empty, and parse_exif_info then
// leaves it out.
void add(ExifInfoSection& section, std::string value, std::string label) {
  if (value.empty()) return;
  section.entries.push_back(ExifInfoEntry{std::move(value), std::nullopt, std::move(label)});
}

std::optional<size_t> ifd_pointer(const ExifView& e, size_t ifd0, uint16_t tag) {
  const auto entry = exif_find_entry(e, ifd0, tag);
  if (!entry) return std::nullopt;
  // The entry's type and count are not looked at, so it may hold fewer than four bytes; exif_u32
  // checks the bounds again.
  const auto v = exif_u32(e, entry->data_offset);
  if (!v) return std::nullopt;
  return size_t(*v);
}

// Avoids naming the maker twice by comparing only the first word of the make, ignoring ASCII case.
// "ACME Corp" with "Acme X1" gives "Acme X1", while "ACME Corp" with "X1" gives "ACME Corp X1".
std::string camera_value(std::optional<std::string> make, std::optional<std::string> model) {
  if (!make) return model.value_or("");
  if (!model) return *make;
  const std::string_view first_word = std::string_view(*make).substr(0, make->find_first_of(" \t\n\r\f\v"));
  if (starts_with_lower(*model, first_word)) return *model;
  return *make + " " + *model;
}

}  // namespace exif_info_detail

// The first entry with the tag decides: if its type is unknown or its data runs past the block,
// the result is none and later duplicates are not tried. A count of 0 passes, so callers must cope
// with an entry without items.
std::optional<ExifEntryRef> exif_find_entry(const ExifView& e, size_t ifd, uint16_t tag) {
  const TiffLayout layout{.bytes = e.bytes, .big_endian = e.big_endian};
  std::optional<TiffEntry> found;
  tiff_visit_ifd(layout, ifd, [&](const TiffEntry& entry) {
    if (entry.tag == tag) found = entry;
    return !found;
  });
  if (!found) return std::nullopt;
  const uint32_t size = exif_info_detail::item_size(found->type);
  if (size == 0) return std::nullopt;
  const uint64_t length = found->count * size;  // a 32-bit count
  const uint64_t data = found->value_offset;
  // The offset is compared first because the subtraction is unsigned and would wrap for an offset
  // past the end.
  if (data > e.bytes.size() || e.bytes.size() - data < length) return std::nullopt;
  return ExifEntryRef{uint32_t(found->count), size_t(data), found->type};
}

std::optional<std::string> exif_entry_text(const ExifView& e, size_t ifd, uint16_t tag) {
  const auto entry = exif_find_entry(e, ifd, tag);
  if (!entry || (entry->type != 2 && entry->type != 7)) return std::nullopt;
  const std::string_view raw(reinterpret_cast<const char*>(e.bytes.data() + entry->data_offset), entry->count);
  std::string text;
  // The loop has no step of its own; it relies on next_code_point moving pos forward.
  for (size_t pos = 0; pos < raw.size();) append_utf8(text, next_code_point(raw, pos));
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  size_t end = text.size();
  while (end > start && space(text[end - 1])) --end;
  // Blank text counts as absent, which lets a caller fall back to another tag.
  if (start == end) return std::nullopt;
  return text.substr(start, end - start);
}

std::optional<std::vector<double>> exif_entry_numbers(const ExifView& e, size_t ifd, uint16_t tag) {
  const auto entry = exif_find_entry(e, ifd, tag);
  if (!entry || entry->type == 2 || entry->type == 7) return std::nullopt;
  std::vector<double> numbers;
  // Every accepted type takes at least one byte per item, so the checked extent limits this count
  // to the size of the block.
  numbers.reserve(entry->count);
  const uint32_t size = exif_info_detail::item_size(entry->type);
  for (uint32_t i = 0; i < entry->count; ++i) {
    const size_t at = entry->data_offset + size_t(i) * size;
    switch (entry->type) {
      case 1: numbers.push_back(e.bytes[at]); break;
      case 6: numbers.push_back(int8_t(e.bytes[at])); break;
      // The optional reads in this switch can be dereferenced unchecked, as exif_find_entry has
      // verified count * size bytes from data_offset.
      case 3: numbers.push_back(*exif_u16(e, at)); break;
      case 8: numbers.push_back(int16_t(*exif_u16(e, at))); break;
      case 4: numbers.push_back(*exif_u32(e, at)); break;
      case 9: numbers.push_back(int32_t(*exif_u32(e, at))); break;
      case 5:
      case 10: {
        const uint32_t num = *exif_u32(e, at), den = *exif_u32(e, at + 4);
        // A single zero denominator discards the whole field, including the numbers already read.
        if (den == 0) return std::nullopt;
        // Type 10 is the signed ratio: the bits FFFFFFFF over 3 give -1/3, where type 5 would give
        // about 1.4 billion.
        numbers.push_back(entry->type == 5 ? double(num) / double(den) : double(int32_t(num)) / double(int32_t(den)));
        break;
      }
      default: return std::nullopt;
    }
  }
  return numbers;
}

// Joins degrees, minutes and seconds into signed degrees: 40, 26, 46 gives 40 + 26/60 + 46/3600 =
// 40.44611, and a reference of "S" or "W" makes it negative. Without a reference the value stays
// positive.
std::optional<double> exif_gps_coordinate(const ExifView& e, size_t gps, uint16_t value_tag, uint16_t reference_tag) {
  const auto v = exif_entry_numbers(e, gps, value_tag);
  if (!v || v->size() < 3) return std::nullopt;
  double degrees = (*v)[0] + (*v)[1] / 60.0 + (*v)[2] / 3600.0;
  const auto ref = exif_entry_text(e, gps, reference_tag);
  if (ref && ref->size() == 1 && ((*ref)[0] == 'S' || (*ref)[0] == 'W')) degrees = -degrees;
  return degrees;
}

std::string format_decimal_trimmed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // Only text with a point is trimmed, or "100" with no decimals would shrink to "1". With one
  // decimal 50 goes from "50.0" to "50", and -0.04 from "-0.0" to "-0", which the last test turns
  // into "0".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

ExifInfo parse_exif_info(const ExifView& e) {
  ExifInfo info;
  std::optional<size_t> ifd0, exif_ifd, gps_ifd;
  // The IFD0 offset fills bytes 4 to 7, so this size check is what allows the dereference below.
  // In a shorter block all three directories stay unset and no section gets a line.
  if (e.bytes.size() >= 8) {
    ifd0 = *exif_u32(e, 4);
    exif_ifd = exif_info_detail::ifd_pointer(e, *ifd0, exif_info_detail::kTagExifIfd);
    gps_ifd = exif_info_detail::ifd_pointer(e, *ifd0, exif_info_detail::kTagGpsIfd);
  }
  const auto text = [&](std::optional<size_t> ifd, uint16_t tag) -> std::optional<std::string> {
    return ifd ? exif_entry_text(e, *ifd, tag) : std::nullopt;
  };

  ExifInfoSection camera{exif_info_detail::msg(ImageMsg::ExifCamera), {}};
  if (ifd0)
    exif_info_detail::add(camera, exif_info_detail::camera_value(text(ifd0, 271), text(ifd0, 272)),
                          exif_info_detail::msg(ImageMsg::ExifCamera));
  if (exif_ifd) {
    // The lens line needs a model; a make alone adds nothing. Here the whole make, not its first
    // word, must begin the model for it to be left out.
    if (const auto model = text(exif_ifd, 42036)) {
      const auto make = text(exif_ifd, 42035);
      exif_info_detail::add(camera,
                            !make || exif_info_detail::starts_with_lower(*model, *make) ? *model : *make + " " + *model,
                            exif_info_detail::msg(ImageMsg::ExifLens));
    }
  }
  if (const auto software = text(ifd0, 305))
    exif_info_detail::add(camera, *software, exif_info_detail::msg(ImageMsg::ExifProgram));

  ExifInfoSection exposure{exif_info_detail::msg(ImageMsg::ExifShooting), {}};
  // The date in the Exif directory wins over the one in IFD0.
  auto date = text(exif_ifd, 36867);
  if (!date) date = text(ifd0, 306);
  if (date) {
    const size_t space = date->find(' ');
    // Only colons before the first space change: "YYYY:MM:DD hh:mm:ss" becomes "YYYY-MM-DD
    // hh:mm:ss". Text without a space is shown as stored.
    if (space != std::string::npos) {
      std::string day = date->substr(0, space);
      for (char& c : day)
        if (c == ':') c = '-';
      *date = day + " " + date->substr(space + 1);
    }
    exif_info_detail::add(exposure, *date, exif_info_detail::msg(ImageMsg::ExifDateTaken));
  }
  if (exif_ifd) {
    // Times between 0 and 1 second become a fraction, so 0.008 gives the denominator round(1 /
    // 0.008) = 125. Others are shown in seconds with at most one decimal.
    if (const auto t = exif_info_detail::first_number(e, exif_ifd, 33434)) {
      exif_info_detail::add(
          exposure,
          *t > 0 && *t < 1
              ? exif_info_detail::msg(ImageMsg::ExifFractionSeconds, {{"denominator", std::round(1.0 / *t)}})
              : exif_info_detail::msg(ImageMsg::ExifSeconds, {{"seconds", format_decimal_trimmed(*t, 1)}}),
          exif_info_detail::msg(ImageMsg::ExifExposureTime));
    }
    // The two escaped bytes are the UTF-8 form of the hooked f. The slash also ends the second
    // escape; a hex digit there would be read as part of it.
    if (const auto f = exif_info_detail::first_number(e, exif_ifd, 33437))
      exif_info_detail::add(exposure, "\xC6\x92/" + format_decimal_trimmed(*f, 1),
                            exif_info_detail::msg(ImageMsg::ExifAperture));
    if (const auto iso = exif_info_detail::first_number(e, exif_ifd, 34855))
      exif_info_detail::add(exposure, exif_info_detail::shortest(*iso), "ISO");
    // Zero compensation gets no line. The sign is always printed, so 1/3 shows as "+0.3 EV".
    if (const auto bias = exif_info_detail::first_number(e, exif_ifd, 37380); bias && *bias != 0)
      exif_info_detail::add(exposure, exif_info_detail::printf_double("%+.1f", *bias) + " EV",
                            exif_info_detail::msg(ImageMsg::ExifExposureCompensation));
    if (const auto focal = exif_info_detail::first_number(e, exif_ifd, 37386)) {
      std::string value = format_decimal_trimmed(*focal, 1) + " mm";
      if (const auto ff = exif_info_detail::first_number(e, exif_ifd, 41989); ff && *ff > 0)
        value = exif_info_detail::msg(ImageMsg::ExifMm35mm, {{"focal", value}, {"ff", *ff}});
      exif_info_detail::add(exposure, value, exif_info_detail::msg(ImageMsg::ExifFocalLength));
    }
    if (const auto program = exif_info_detail::first_number(e, exif_ifd, 34850)) {
      constexpr ImageMsg kPrograms[] = {ImageMsg::ExifManual,           ImageMsg::ExifProgram,
                                        ImageMsg::ExifAperturePriority, ImageMsg::ExifShutterPriority,
                                        ImageMsg::ExifCreative,         ImageMsg::ExifAction,
                                        ImageMsg::ExifPortrait,         ImageMsg::ExifLandscape};
      const uint32_t p = exif_info_detail::clamp_u32(*program);
      // Table order follows the stored values from 1, so 3 picks kPrograms[2], aperture priority.
      // This test keeps the index inside the table; 0 and values above 8 add no line.
      if (p >= 1 && p <= 8)
        exif_info_detail::add(exposure, exif_info_detail::msg(kPrograms[p - 1]),
                              exif_info_detail::msg(ImageMsg::ExifExposureMode));
    }
    if (const auto metering = exif_info_detail::first_number(e, exif_ifd, 37383)) {
      constexpr ImageMsg kModes[] = {ImageMsg::ExifAverage,   ImageMsg::ExifCenterWeighted,
                                     ImageMsg::ExifSpot,      ImageMsg::ExifMultiSpot,
                                     ImageMsg::ExifEvaluativePattern, ImageMsg::ExifPartial};
      const uint32_t m = exif_info_detail::clamp_u32(*metering);
      if (m >= 1 && m <= 6)
        exif_info_detail::add(exposure, exif_info_detail::msg(kModes[m - 1]),
                              exif_info_detail::msg(ImageMsg::ExifMetering));
    }
    // Only the lowest bit decides between on and off: 25 counts as on, 16 as off.
    if (const auto flash = exif_info_detail::first_number(e, exif_ifd, 37385))
      exif_info_detail::add(
          exposure,
          exif_info_detail::msg(exif_info_detail::clamp_u32(*flash) & 1 ? ImageMsg::ExifOn : ImageMsg::ExifOff),
          exif_info_detail::msg(ImageMsg::ExifFlash));
    if (const auto wb = exif_info_detail::first_number(e, exif_ifd, 41987))
      exif_info_detail::add(exposure, exif_info_detail::msg(*wb == 0 ? ImageMsg::ExifAuto : ImageMsg::ExifManual),
                            exif_info_detail::msg(ImageMsg::ExifWhiteBalance));
  }

  ExifInfoSection location{exif_info_detail::msg(ImageMsg::ExifLocation), {}};
  if (gps_ifd) {
    const auto lat = exif_gps_coordinate(e, *gps_ifd, 2, 1);
    const auto lon = exif_gps_coordinate(e, *gps_ifd, 4, 3);
    // Half a position is useless, so the line and the position fields are set together or not at
    // all. The text takes absolute values because the letter carries the sign: -33.5 shows as
    // "33.50000° S", while info keeps -33.5.
    if (lat && lon) {
      exif_info_detail::add(
          location,
          exif_info_detail::printf_double("%.5f", std::fabs(*lat)) + "\xC2\xB0 " + (*lat < 0 ? "S" : "N") + ", " +
              exif_info_detail::printf_double("%.5f", std::fabs(*lon)) + "\xC2\xB0 " + (*lon < 0 ? "W" : "E"),
          exif_info_detail::msg(ImageMsg::ExifLatitudeLongitude));
      info.has_position = true;
      info.latitude = *lat;
      info.longitude = *lon;
    }
    // Altitude does not depend on the coordinates. A reference of 1 puts a minus before it, so
    // 12.6 becomes "-13 m".
    if (const auto altitude = exif_info_detail::first_number(e, gps_ifd, 6)) {
      const auto ref = exif_info_detail::first_number(e, gps_ifd, 5);
      exif_info_detail::add(
          location,
          std::string(ref && *ref == 1 ? "-" : "") + exif_info_detail::printf_double("%.0f", *altitude) + " m",
          exif_info_detail::msg(ImageMsg::ExifAltitude));
    }
  }

  ExifInfoSection copyright{exif_info_detail::msg(ImageMsg::ExifCopyright), {}};
  if (const auto artist = text(ifd0, 315))
    exif_info_detail::add(copyright, *artist, exif_info_detail::msg(ImageMsg::ExifArtist));
  if (const auto owner = text(ifd0, 33432))
    exif_info_detail::add(copyright, *owner, exif_info_detail::msg(ImageMsg::ExifCopyright));

  // This order is the order of the sections in the result. Each one kept is moved from, so the
  // locals must not be read afterwards.
  for (ExifInfoSection* s : {&camera, &exposure, &location, &copyright})
    if (!s->entries.empty()) info.sections.push_back(std::move(*s));
  return info;
}

}  // namespace velk::image
