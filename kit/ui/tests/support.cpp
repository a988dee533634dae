/*
 * Gives drawing tests repeatable text widths and a readable trace of what a frame paints. In
 * TableMeasure everything rests on char_width: line_count splits text at LF and has
 * paragraph_lines wrap each part, and fit_lines calls line_count until a shortened text fits.
 * PainterLog appends one formatted line per drawing call to a vector it shares with the helper
 * that made it. painter_calls returns that vector, while recorded returns the lines of the file
 * read back from the record folder. The frames at the end are sample drawings to run through these
 * helpers.
 */
#include "kit/ui/tests/support.h"

#include <fmt/format.h>

#include <cstdlib>

#include "kit/core/icons.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/text.h"

namespace velk::kit::test {
namespace {

// Covers the precomposed syllables only. A lone letter such as ㅎ lies outside, so it gets the
// default width of 7 and opens no break beside it.
bool hangul(char32_t c) { return c >= 0xac00 && c <= 0xd7a3; }

// A run of characters that stays on one line if it can. Its trailing blanks are kept apart so that
// they can hang past the line's end without forcing a break.
struct Piece {
  std::vector<float> chars;  // widths of the characters before the trailing blanks
  float content = 0;         // their sum
  float trailing = 0;        // the trailing blanks
};

// Lines of one paragraph (no LF inside); at least one.
uint64_t paragraph_lines(const std::vector<char32_t>& text, const TableMeasure& m, FontSpec font, float width) {
  // Starts with one empty piece, so back() is valid from the first character on and an empty
  // paragraph still yields a piece. Leading blanks are added to that piece's trailing width.
  std::vector<Piece> pieces(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const float w = m.char_width(c, font);
    if (c == ' ') {
      pieces.back().trailing += w;
      continue;
    }
    // The look at the previous character also catches a blank whose width is overridden to 0,
    // which leaves trailing at 0.
    const bool after_blank = pieces.back().trailing > 0 || (i > 0 && text[i - 1] == ' ');
    const bool between_syllables = i > 0 && hangul(c) && hangul(text[i - 1]);
    if ((after_blank || between_syllables) && !pieces.back().chars.empty()) pieces.emplace_back();
    pieces.back().chars.push_back(w);
    pieces.back().content += w;
  }
  uint64_t count = 0;
  bool open = false;
  float used = 0;
  // Greedy fill: a piece joins the open line if its content fits, and its blanks are added to used
  // afterwards. At size 12 and width 60, "가나다 라마 바사" reaches 12, 24, 39 and 51; 마 would make 63,
  // so it starts line two, which ends at 39. The result is 2.
  for (const Piece& p : pieces) {
    if (open && used + p.content <= width) {
      used += p.content + p.trailing;
      continue;
    }
    if (p.content <= width) {
      ++count;
      open = true;
      used = p.content + p.trailing;
      continue;
    }
    // A piece too wide for any line is split by character, starting in the room left on the open
    // line. A character wider than the line still gets a line of its own, so the loop always moves
    // on.
    for (const float w : p.chars) {
      if (open && used + w <= width) {
        used += w;
      } else {
        ++count;
        open = true;
        used = w;
      }
    }
    used += p.trailing;
  }
  // The empty first piece already counts as one line when the width is 0 or more; the fallback
  // serves an empty paragraph with a negative width.
  return count == 0 ? 1 : count;
}

// Four fixed decimals give equal values equal text, so logged calls can be compared as strings.
std::string num(float v) { return fmt::format("{:.4f}", v); }
std::string rect(Rect r) { return fmt::format("[{:.4f},{:.4f} {:.4f}x{:.4f}]", r.x, r.y, r.width, r.height); }
std::string color(uint32_t c, float a) { return fmt::format("#{:06x}@{:.4f}", c, a); }
std::string font(FontSpec f) {
  return fmt::format("{:.2f}/{}/{}/{}/{}", f.size, int(f.role), int(f.weight), int(f.style), int(f.stretch));
}
std::string image(ImageView v) { return image_cache_key(v); }

}  // namespace

// An entry in widths wins over the built-in table and is scaled like the rest: a syllable's 12
// becomes 18 at size 18.
float TableMeasure::char_width(char32_t c, FontSpec font) const {
  float w = 7;
  if (const auto it = widths.find(c); it != widths.end()) w = it->second;
  else if (c == ' ') w = 3;
  else if (c == 0x2026) w = 8;
  else if (c == 0x2060 || c == '\n') w = 0;
  else if (hangul(c)) w = 12;
  return w * font.size / 12;
}

// LF has width 0 unless overridden, so text of several lines measures as the sum of them all, not
// as the widest.
float TableMeasure::text_width(std::string_view text, FontSpec font) {
  ++width_calls;
  float w = 0;
  size_t pos = 0;
  while (pos < text.size()) w += char_width(next_code_point(text, pos), font);
  return w;
}

// Empty text has 0 lines, but the part after the last LF counts even when it is empty: "a"
// followed by LF gives 2.
uint64_t TableMeasure::line_count(std::string_view text, FontSpec font, float width) {
  ++count_calls;
  if (text.empty()) return 0;
  uint64_t lines = 0;
  std::vector<char32_t> paragraph;
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_code_point(text, pos);
    if (c == '\n') {
      lines += paragraph_lines(paragraph, *this, font, width);
      paragraph.clear();
    } else {
      paragraph.push_back(c);
    }
  }
  return lines + paragraph_lines(paragraph, *this, font, width);
}

// Tries ever shorter prefixes, cut at code points, each with an ellipsis. At size 12, width 29 and
// one line, "abcdef" needs 42, "abcd…" 36 and "abc…" exactly 29, so that is returned. The bare
// ellipsis comes back even if the limit is 0. Each try adds to count_calls.
std::string TableMeasure::fit_lines(std::string_view text, FontSpec font, float width, uint64_t line_limit) {
  if (line_count(text, font, width) <= line_limit) return std::string(text);
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos < text.size()) {
    starts.push_back(pos);
    next_code_point(text, pos);
  }
  for (size_t n = starts.size(); n-- > 0;) {
    std::string candidate(text.substr(0, starts[n]));
    candidate += "\xe2\x80\xa6";
    if (line_count(candidate, font, width) <= line_limit) return candidate;
  }
  return "\xe2\x80\xa6";
}

void PainterLog::set_output(uint32_t mode, float white) { lines_->push_back(fmt::format("output {} {}", mode, num(white))); }
void PainterLog::fill_rect(Rect r, float radius, uint32_t c, float a) {
  lines_->push_back(fmt::format("fill_rect {} r{} {}", rect(r), num(radius), color(c, a)));
}
void PainterLog::stroke_rect(Rect r, float radius, uint32_t c, float a, float width) {
  lines_->push_back(fmt::format("stroke_rect {} r{} {} w{}", rect(r), num(radius), color(c, a), num(width)));
}
void PainterLog::dash_rect(Rect r, float radius, uint32_t c, float a, float width, float dash, float gap) {
  lines_->push_back(fmt::format("dash_rect {} r{} {} w{} {}/{}", rect(r), num(radius), color(c, a), num(width),
                                num(dash), num(gap)));
}
void PainterLog::stroke_line(float x1, float y1, float x2, float y2, uint32_t c, float a, float width) {
  lines_->push_back(
      fmt::format("stroke_line {},{} {},{} {} w{}", num(x1), num(y1), num(x2), num(y2), color(c, a), num(width)));
}
// Kind and the two flags are run together as the head of each segment, followed by all its values,
// whatever the kind.
void PainterLog::stroke_path(std::span<const PathSegment> segments, uint32_t c, float a, float width) {
  std::string line = fmt::format("stroke_path {} w{}", color(c, a), num(width));
  for (const PathSegment& s : segments) {
    line += fmt::format(" {}{}{}", int(s.kind), int(s.large_arc), int(s.sweep));
    for (const float v : s.v) line += "," + num(v);
  }
  lines_->push_back(std::move(line));
}
void PainterLog::text_line(std::string_view text, FontSpec f, uint32_t c, float a, Rect r, TextAlign align) {
  lines_->push_back(fmt::format("text_line \"{}\" {} {} {} {}", text, font(f), color(c, a), rect(r), int(align)));
}
void PainterLog::text_layout(std::string_view text, FontSpec f, uint32_t c, float a, Rect r, float lh,
                             TextAlign align) {
  lines_->push_back(
      fmt::format("text_layout \"{}\" {} {} {} l{} {}", text, font(f), color(c, a), rect(r), num(lh), int(align)));
}
void PainterLog::image_rect(ImageView v, Rect dest) {
  lines_->push_back(fmt::format("image_rect {} {}", image(v), rect(dest)));
}
// Leaves the slot untouched and reports true, so drawing the same image again logs the same line.
bool PainterLog::cached_image_rect(ImageCacheSlot&, ImageView v, Rect dest) {
  lines_->push_back(fmt::format("cached_image_rect {} {}", image(v), rect(dest)));
  return true;
}
void PainterLog::rounded_image_rect(ImageView v, Rect dest, Rect clip, float radius) {
  lines_->push_back(fmt::format("rounded_image_rect {} {} {} r{}", image(v), rect(dest), rect(clip), num(radius)));
}
void PainterLog::push_clip(Rect r) { lines_->push_back("push_clip " + rect(r)); }
void PainterLog::pop_clip() { lines_->push_back("pop_clip"); }
void PainterLog::push_opacity(float opacity) { lines_->push_back("push_opacity " + num(opacity)); }
void PainterLog::pop_opacity() { lines_->push_back("pop_opacity"); }
void PainterLog::set_transform(float scale, float dx, float dy) {
  lines_->push_back(fmt::format("set_transform {} {} {}", num(scale), num(dx), num(dy)));
}

// The inner scope ends the context before the lines are copied, so calls made during its
// destruction are included. The shared vector outlives the painter.
std::vector<std::string> painter_calls(TextMeasure& measure, const std::function<void(DrawContext&)>& frame,
                                       float scale) {
  auto lines = std::make_shared<std::vector<std::string>>();
  {
    DrawContext c = new_draw_context(std::make_unique<PainterLog>(lines, scale), measure);
    frame(c);
  }
  return *lines;
}

std::string record_dir() {
  const char* dir = std::getenv("VELKKIT_RECORD");
  return dir ? dir : "";
}

// Returns nothing if the file can't be read, and raw is then left as it was. That differs from an
// empty list, which stands for a frame without lines.
std::optional<std::vector<std::string>> read_record(std::string_view name, std::string* raw) {
  auto bytes = os::read_file(record_dir() + "/" + std::string(name) + ".txt");
  if (!bytes) return std::nullopt;
  const std::string text(bytes->begin(), bytes->end());
  if (raw) *raw = text;
  // Lines joined with LF and one LF after the last; a frame without lines is a lone LF.
  std::vector<std::string> lines;
  // The marker becomes a line of the result, so a missing final LF shows up in a comparison.
  if (text.empty() || text.back() != '\n') lines.push_back("(no final LF)");
  const std::string body = text.substr(0, text.empty() ? 0 : text.size() - 1);
  if (body.empty()) return lines;
  size_t at = 0;
  for (;;) {
    const size_t end = body.find('\n', at);
    lines.push_back(body.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The painter's own log is dropped here; the result comes from the file, read once the context is
// gone. A missing file turns into a marker line, so a comparison fails with readable text.
std::vector<std::string> recorded(std::string_view name, TextMeasure& measure,
                                  const std::function<void(DrawContext&)>& frame, float scale) {
  auto calls = std::make_shared<std::vector<std::string>>();
  {
    DrawContext c = new_draw_context(std::make_unique<PainterLog>(calls, scale), measure, std::string(name));
    frame(c);
  }
  auto lines = read_record(name);
  return lines ? *lines : std::vector<std::string>{"(no record written)"};
}

const std::vector<Frame>& test_frames() {
  static const std::vector<Frame> frames = [] {
    // Static because the stored closures keep using the picture long after this initializer has
    // returned.
    static const uint8_t pixels[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
    const ImageView picture{pixels, 2, 2};
    std::vector<Frame> out;
    out.push_back({"shapes", [](DrawContext& c) {
                     draw_fill(c, {0.4f, 0.4f, 10, 10}, 2, 0x1e1e1e, 0.5f);
                     draw_stroke(c, {1, 1, 20, 10}, 0.3f, 0xffffff, 1, 0.2f);
                     draw_dashed(c, {2, 2, 30, 12}, 4, 0x112233, 1, 1, 3, 2);
                     draw_line(c, 5, 10, 5, 2, 0xff0000, 1, 1);
                     draw_line(c, 1, 7, 9, 7, 0x00ff00, 1, 2);
                     draw_line(c, 0, 0, 10, 10, 0x0000ff, 1, 1.5f);
                   }});
    out.push_back({"icons", [](DrawContext& c) {
                     for (size_t i = 0; i < kIconCount; ++i)
                       draw_icon(c, static_cast<Icon>(i), float(i) * 20, 3, 16, 0xececf1, 1, 1.5f);
                     draw_folder_glyph(c, 4, 4, 0xf0c45c, 1);
                   }});
    // The transform is set, not pushed, so the frame puts it back to scale 1 and offset 0 by hand
    // before popping the clip.
    out.push_back({"clips and transforms", [](DrawContext& c) {
                     draw_push_clip(c, {0, 0, 100, 50});
                     draw_set_transform(c, 1.25f, 8, -4);
                     draw_push_opacity(c, 0.5f);
                     draw_fill(c, {3, 3, 7, 7}, 0, 0x141417, 1);
                     draw_pop_opacity(c);
                     draw_set_transform(c, 1, 0, 0);
                     draw_pop_clip(c);
                   }});
    // Under TableMeasure at size 12 the ten letters need 70 and the box has 43, room for five
    // letters and the ellipsis. The second text needs 90 in 60, so it has to wrap.
    out.push_back({"texts", [](DrawContext& c) {
                     TextBlock line;
                     line.text = "abcdefghij";
                     line.overflow = TextOverflow::EllipsisMiddle;
                     draw_text(line, c, {0, 0, 43, 16}, 0xececf1, 1);
                     TextBlock para;
                     para.text = "가나다 라마 바사";
                     para.wrap = TextWrap::Narrow;
                     para.align = TextAlign::Center;
                     para.font.weight = 1;
                     draw_text(para, c, {10, 20, 60, 16}, 0xa3a3ae, 1);
                   }});
    out.push_back({"images", [picture](DrawContext& c) {
                     // The slot is local, so each run of the frame starts with a fresh one.
                     ImageCacheSlot slot;
                     draw_bitmap(c, picture, {0, 0, 4, 4});
                     draw_cached_bitmap(c, slot, picture, {4, 0, 4, 4});
                     c.painter().rounded_image_rect(picture, {8, 0, 4, 4}, {8, 0, 3, 3}, 1);
                   }});
    out.push_back({"keycaps and tooltips", [](DrawContext& c) {
                     const KeyCaps save{{"Ctrl", "Shift", "S"}, false};
                     const KeyCaps twice{{"G", "G"}, true};
                     const KeyCaps mouse{{"mouse:Left"}, false};
                     // Two entries for a chord of three keys, so the list is shorter than the
                     // chord.
                     const bool held[] = {true, false};
                     draw_key_chord(c, save, 0, 0, dark_theme_colors(), held);
                     const KeyCaps chords[] = {twice, mouse};
                     draw_key_chords(c, chords, 0, 30, light_theme_colors());
                     draw_tooltip_bubble({"Save as", &save}, c, 50, 80, {0, 0, 300, 200});
                     draw_menu_item(c, "Save &As", FontSpec{}, 0xececf1, 1, {0, 120, 100, 24}, true);
                   }});
    return out;
  }();
  return frames;
}

}  // namespace velk::kit::test
