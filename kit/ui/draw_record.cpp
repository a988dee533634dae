/*
 * Collects the lines of a frame as text, one record per thread, and writes them to a file in the
 * folder named by VELKKIT_RECORD. start_draw_record opens the record, record::Line and
 * append_draw_record add to it, and flush_draw_record takes it out and saves it; with no record
 * open, adding does nothing. A Line writes straight into the record's text and holds the slot
 * until it is appended or destroyed, so starting, adding or flushing in between ends in fatal().
 */
#include "kit/ui/draw_record.h"

#include <fmt/format.h>

#include <bit>
#include <utility>
#include <vector>

#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/ui/internal/record_format.h"

namespace velk::kit {

// Set once this thread's slot has been destroyed; plain data, so it stays
// readable while the thread's other objects are torn down.
thread_local bool t_record_gone = false;
// Number of CaptureScope objects alive on this thread; a count rather than a flag, so that
// captures can nest.
thread_local uint32_t t_capture_depth = 0;

namespace record {

struct DrawRecord {
  std::string name;
  std::string text;  // every line followed by LF
};

struct RecordSlot {
  std::optional<DrawRecord> record;
  bool borrowed = false;
  ~RecordSlot() { t_record_gone = true; }
};

}  // namespace record

namespace {

using record::RecordSlot;
thread_local RecordSlot t_slot;

RecordSlot& slot() {
  // Tested before t_slot is touched, because drawing code run by a later thread-local destructor
  // would otherwise reach a destroyed object.
  if (t_record_gone) fatal("the draw record was used while its thread ends");
  return t_slot;
}

// Holds the slot for one change; a second hold at the same time is a broken
// invariant.
class Borrow {
 public:
  explicit Borrow(RecordSlot& s) : s_(s) {
    if (s_.borrowed) fatal("the draw record is already in use");
    s_.borrowed = true;
  }
  ~Borrow() { s_.borrowed = false; }
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;

 private:
  RecordSlot& s_;
};

// A record name becomes a file name in the folder: no separators, no "..".
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

bool printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return false;
  if (c == 0xad || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f))
    return false;
  if (c == 0xfeff || (c >= 0xfff9 && c <= 0xfffb)) return false;
  // The mask catches the last two code points of every plane: both 0x1fffe and 0x1ffff give
  // 0xfffe.
  if ((c & 0xfffe) == 0xfffe || (c >= 0xfdd0 && c <= 0xfdef)) return false;  // noncharacters
  return true;
}

}  // namespace

const std::optional<std::string>& draw_record_folder() {
  // Read once per process, so later changes to the variable have no effect. An empty value counts
  // as unset.
  static const std::optional<std::string> folder = []() -> std::optional<std::string> {
    auto value = os::environment_variable("VELKKIT_RECORD");
    if (!value || value->empty()) return std::nullopt;
    return value;
  }();
  return folder;
}

// Does not look at the capture depth: a record opened before a capture stays active during it.
bool draw_record_active() { return slot().record.has_value(); }

void start_draw_record(std::string name) {
  if (!draw_record_folder() || t_capture_depth > 0) return;
  RecordSlot& s = slot();
  Borrow hold(s);
  if (!plain_file_name(name)) {
    // A name that cannot be used also drops the record already open, so the lines that follow are
    // not filed under the previous name.
    s.record.reset();
    return;
  }
  // Replaces an open record without saving it; lines not flushed by then are lost.
  s.record = record::DrawRecord{std::move(name), {}};
}

std::string draw_record_name(std::string_view window_class, uint32_t owner_count) {
  // Class "Panel" with a count of 2 gives "Panel.2", saved as "Panel.2.txt".
  return fmt::format("{}.{}", window_class, owner_count);
}

void append_draw_record(std::string_view line) {
  RecordSlot& s = slot();
  if (!s.record) return;
  Borrow hold(s);
  s.record->text += line;
  s.record->text += '\n';
}

void flush_draw_record() {
  RecordSlot& s = slot();
  std::optional<record::DrawRecord> record;
  {
    Borrow hold(s);
    // Emptying the slot first makes a second flush do nothing, and the hold is gone before the
    // slower file work begins.
    record = std::exchange(s.record, std::nullopt);
  }
  const auto& folder = draw_record_folder();
  if (!record || !folder) return;
  // The lines joined with LF and one LF more: a frame without lines is a lone LF.
  const std::string_view text = record->text.empty() ? std::string_view("\n") : std::string_view(record->text);
  const std::string base = *folder + "/";
  const std::string part = base + fmt::format("{}.part", record->name);
  const std::string done = base + fmt::format("{}.txt", record->name);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // Written under a temporary name, so the .txt name is given only after the whole write has
  // succeeded. A failure is dropped silently and does not disturb painting.
  if (!os::write_file(part, {bytes, text.size()})) return;  // a diagnostic: no flush to disk
  if (!os::rename_file(part, done)) (void)os::remove_file(part);
}

uint32_t capture_depth() { return t_capture_depth; }

CaptureScope::CaptureScope() { ++t_capture_depth; }
CaptureScope::~CaptureScope() { --t_capture_depth; }

// Samples every 61st pixel to stay cheap, so images that differ only in between share a key. For
// 10x10, pixels 0 and 61 count: values 1 and 2 give (1 rotated by 5) ^ 2 = 0x22, hence
// "10x10#00000022". No pixels give a hash of zero.
std::string image_cache_key(ImageView image) {
  uint32_t hash = 0;
  if (!image.pixels.empty()) {
    hash = image.pixels[0];
    for (size_t k = 61; k < image.pixels.size(); k += 61) hash = std::rotl(hash, 5) ^ image.pixels[k];
  }
  return fmt::format("{}x{}#{:08x}", image.width, image.height, hash);
}

void record_faded(float opacity) {
  if (draw_record_active()) record::Line("faded").number("", opacity).append();
}

void record_bitmap(std::string_view image_key, Rect rect) {
  if (draw_record_active()) record::Line("bitmap").word(image_key).rect(rect).append();
}

void record_thumbnail(std::string_view image_key, Rect rect, float radius, uint32_t color, float alpha) {
  if (draw_record_active())
    record::Line("thumbnail").word(image_key).rect(rect).number("r", radius).color(color, alpha).append();
}

void record_glyph(std::string_view word, float x, float y, uint32_t color, float alpha) {
  if (draw_record_active()) record::Line(word).point(x, y).color(color, alpha).append();
}

void record_eye(float x, float y, uint32_t color, float alpha, bool open) {
  if (draw_record_active()) record::Line("eye").point(x, y).color(color, alpha).word(open ? "true" : "false").append();
}

namespace record {

Line::Line(std::string_view word) {
  RecordSlot& s = slot();
  // Without a record the line stays detached and the field calls return at once, so chains need no
  // check of their own.
  if (!s.record) return;
  if (s.borrowed) fatal("the draw record is already in use");
  s.borrowed = true;
  slot_ = &s;
  text_ = &s.record->text;
  // Remembers where the line begins, so the destructor can cut an unfinished one off again.
  start_ = text_->size();
  *text_ += word;
}

Line::~Line() {
  if (!slot_) return;
  text_->resize(start_);  // a line never appended leaves nothing behind
  slot_->borrowed = false;
}

// Has to come last in a chain: it ends the line, frees the slot and, by clearing slot_, keeps the
// destructor from cutting the text back.
void Line::append() {
  if (!slot_) return;
  *text_ += '\n';
  slot_->borrowed = false;
  slot_ = nullptr;
}

Line& Line::rect(Rect r) {
  if (!text_) return *this;
  fmt::format_to(std::back_inserter(*text_), " [{:.3f},{:.3f} {:.3f}x{:.3f}]", r.x, r.y, r.width, r.height);
  return *this;
}

Line& Line::point(float x, float y) {
  if (!text_) return *this;
  fmt::format_to(std::back_inserter(*text_), " ({:.3f},{:.3f})", x, y);
  return *this;
}

Line& Line::color(uint32_t color, float alpha) {
  if (!text_) return *this;
  fmt::format_to(std::back_inserter(*text_), " #{:06x}@{:.3f}", color & 0xffffffu, alpha);
  return *this;
}

Line& Line::font(FontSpec font) {
  if (!text_) return *this;
  static constexpr std::string_view kRoles[] = {"", "s", "i", "m"};
  const auto role = static_cast<size_t>(font.role);
  // Size 13, semibold, role 2 gives "13.0sbi"; role 0 and roles outside the table add no letter.
  fmt::format_to(std::back_inserter(*text_), " {:.1f}{}{}", font.size, font.semibold() ? "sb" : "",
                 role < 4 ? kRoles[role] : "");
  return *this;
}

Line& Line::number(std::string_view prefix, float value) {
  if (!text_) return *this;
  fmt::format_to(std::back_inserter(*text_), " {}{:.3f}", prefix, value);
  return *this;
}

// Copied without quotes or escapes, so a line break in it would split the record line; free text
// belongs in text().
Line& Line::word(std::string_view word) {
  if (!text_) return *this;
  *text_ += ' ';
  *text_ += word;
  return *this;
}

Line& Line::text(std::string_view text) {
  if (!text_) return *this;
  *text_ += " \"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    switch (c) {
      case '"': *text_ += "\\\""; break;
      case '\\': *text_ += "\\\\"; break;
      case '\t': *text_ += "\\t"; break;
      case '\r': *text_ += "\\r"; break;
      case '\n': *text_ += "\\n"; break;
      case 0: *text_ += "\\0"; break;
      default:
        if (!printable(c)) fmt::format_to(std::back_inserter(*text_), "\\u{{{:x}}}", static_cast<uint32_t>(c));
        else if (c == 0xfffd) *text_ += "\xef\xbf\xbd";  // a malformed sequence, shown as the replacement
        else text_->append(text.substr(start, pos - start));
    }
  }
  *text_ += '"';
  return *this;
}

// One bullet per code point, so the record shows the length of the text but none of its
// characters.
Line& Line::masked(std::string_view text) {
  if (!text_) return *this;
  *text_ += " \"";
  size_t pos = 0;
  while (pos < text.size()) {
    if (next_code_point(text, pos) == 0x2060) continue;  // joiners the wrapping added
    *text_ += "\xe2\x80\xa2";  // U+2022
  }
  *text_ += '"';
  return *this;
}

std::string_view align_word(TextAlign align) {
  switch (align) {
    case TextAlign::Center: return "center";
    case TextAlign::Right: return "right";
    // Also covers values outside the enum, so a word is always returned.
    default: return "left";
  }
}

}  // namespace record
}  // namespace velk::kit
