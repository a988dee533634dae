/*
 * Splits record text into lines, fields and numbers, builds the pieces written back, and reads the
 * files up to a size cap. Parsing goes from record_lines through the field splitters to
 * parse_record_number. Lines and fields are views into the caller's text, so that text must
 * outlive them. A malformed row or number gives none, which lets callers skip one row and keep the
 * others.
 */
#include "app/core/store/record_rows.h"

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/store/stored_files.h"
#include "kit/core/os.h"

namespace velk::app {

std::vector<std::string_view> record_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    // The test end > start keeps an empty line from looking at the byte before it. A CR ending a
    // last line without LF stays in the line.
    if (lf != std::string_view::npos && end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

std::optional<std::vector<std::string_view>> record_fields(std::string_view line, size_t count) {
  if (line.starts_with('#') || count == 0) return std::nullopt;
  auto fields = record_fields_at_most(line, count);
  // Extra fields are no error: with a count of 5, a row of seven yields its first five and a row
  // of four yields none.
  if (!fields || fields->size() < count) return std::nullopt;
  return fields;
}

std::optional<std::vector<std::string_view>> record_fields_at_most(std::string_view line, size_t max) {
  if (line.starts_with('#') || max == 0) return std::nullopt;
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < max) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  // An empty line arrives here as one empty field. Since max is at least 1, the loop has pushed
  // something and fields[0] exists.
  if (fields[0].empty()) return std::nullopt;
  return fields;
}

Result<std::string, os::OsError> read_record_text(std::string_view path) {
  auto head = read_text_file_head(path, kMaxRecordFileBytes);
  if (!head) return Err(std::move(head).error());
  log_left_out_lines(path, head->stored.left_out);
  if (head->whole_size > kMaxRecordFileBytes)
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("{}: {} bytes, more than the {} read - only its first rows are used", valid_text(path),
                          head->whole_size, kMaxRecordFileBytes));
  return std::move(head->stored.text);
}

std::optional<std::string> read_record_file_for_merge(std::string_view path) {
  auto text = read_record_text(path);
  if (!text) {
    log_event(LogLevel::Warning, LogCategory::Settings,
              fmt::format("{}: {} - not saved this time", path, text.error().message));
    return std::nullopt;
  }
  return std::move(text).value();
}

std::vector<std::vector<std::string_view>> record_rows(std::string_view text, size_t count) {
  std::vector<std::vector<std::string_view>> rows;
  for (const std::string_view line : record_lines(text))
    if (auto fields = record_fields(line, count)) rows.push_back(std::move(*fields));
  return rows;
}

std::optional<uint64_t> parse_record_number(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, as the product itself could wrap. With value 1844674407370955161,
    // digit 5 passes and gives exactly 2^64 - 1, while digit 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

uint64_t file_time_to_unix_ms(uint64_t file_time) {
  constexpr uint64_t kUnixEpoch = 116'444'736'000'000'000ull;
  // File times count 100 ns steps, so 10,000 make a millisecond: 15,000 steps past the epoch give
  // 1. The comparison comes first because the unsigned subtraction would wrap for earlier times.
  return file_time < kUnixEpoch ? 0 : (file_time - kUnixEpoch) / 10'000;
}

uint64_t record_time_now() { return file_time_to_unix_ms(os::precise_file_time()); }

std::string record_text_field(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string record_header(const std::vector<std::string_view>& columns) {
  // The leading # makes the field splitters pass over this line when the file is read back.
  std::string out = "# ";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) out += '\t';
    out += columns[i];
  }
  out += "\r\n";
  return out;
}

std::string page_container_path(const PageSource& page) {
  if (const auto* f = std::get_if<FilePage>(&page)) return std::string(path_parent(f->path));
  if (const auto* a = std::get_if<ArchivePage>(&page)) return a->book ? a->book->path : std::string();
  return {};
}

}  // namespace velk::app
