// Random editing operations on a text box, with texts taken from the input
// as they come (clipboard and input-method text are outside input): the
// caret and anchor stay on the text, the text stays valid UTF-8 of at most
// 200 characters, the history within its bounds, a secret model without one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kit/core/utf.h"
#include "kit/ui/textbox/textbox.h"

namespace {

using namespace velk::kit;

// Half the font size for each byte, so at size 14 a byte is 7 wide and a two-byte character 14.
class ByteWidths final : public TextMeasure {
 public:
  float text_width(std::string_view text, FontSpec font) override { return float(text.size()) * font.size / 2; }
  uint64_t line_count(std::string_view, FontSpec, float) override { return 1; }
  LineMetrics line_metrics(FontSpec font) override { return {font.size, font.size}; }
  std::string fit_lines(std::string_view text, FontSpec, float, uint64_t) override { return std::string(text); }
  float baseline_nudge() override { return 0; }
};

// Hands the input out from front to back. Past the end byte() gives 0, so an operation cut short
// still gets its remaining arguments.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool done() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  std::string_view text() {
    const size_t n = std::min<size_t>(byte() % 48, size - std::min(pos, size));
    const std::string_view t(reinterpret_cast<const char*>(data) + pos, n);
    pos += n;
    return t;
  }
};

// Runs after each operation. Caret and anchor are held against a count of characters, not bytes,
// and may equal n, the place after the last character: for a lone two-byte "é" the highest allowed
// value is 1.
void check(const TextBox& box) {
  const std::string_view text = box.text.view();
  const size_t n = utf8_char_count(text);
  if (!velk::is_valid_utf8(text) || !velk::is_valid_utf8(box.composition.view())) std::abort();
  if (n > kTextBoxMaxChars || box.caret > n || box.anchor > n) std::abort();
  if (box.undo.size() > kTextBoxMaxUndo) std::abort();
  if (box.secret && !(box.undo.empty() && box.redo.empty())) std::abort();
  if (!velk::is_valid_utf8(textbox_display_text(box).view())) std::abort();
  if (!velk::is_valid_utf8(textbox_selected_text(box).view())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  TextBox box = in.byte() & 1 ? secret_textbox_new() : TextBox{};
  ByteWidths measure;
  const FontSpec font{.size = 14};
  // The step limit bounds the time a long input can take; a short one ends the loop sooner.
  for (int step = 0; step < 256 && !in.done(); ++step) {
    const uint8_t op = in.byte();
    switch (op % 16) {
      case 0: textbox_insert(box, static_cast<EditKind>(in.byte() % 3), in.text()); break;
      case 1: textbox_type(box, in.text()); break;
      case 2: textbox_backspace(box, in.byte() & 1); break;
      case 3: {
        // Bits 0 and 1 of one byte serve as two separate flags, so a value of 3 sets both.
        const uint8_t flags = in.byte();
        textbox_key(box, in.byte(), flags & 1, flags & 2);
        break;
      }
      case 4: textbox_edit_action(box, static_cast<TextEditAction>(in.byte() % 6)); break;
      case 5: textbox_delete_selection(box, static_cast<EditKind>(in.byte() % 3)); break;
      case 6: textbox_undo(box); break;
      case 7: textbox_redo(box); break;
      case 8: textbox_set_composition(box, in.text()); break;
      case 9: textbox_set_text(box, in.text()); break;
      case 10: textbox_press(box, measure, font, float(in.byte()) - 20, in.byte() & 1, in.byte() & 1); break;
      case 11: textbox_drag(box, measure, font, float(in.byte()) * 2 - 40); break;
      case 12: textbox_right_press(box, measure, font, float(in.byte())); break;
      // Sets the field directly, from 0 to 255 whatever the text's width, so later presses and
      // drags also start from a scroll that no text box function chose.
      case 13: box.scroll = float(in.byte()); break;
      case 14: textbox_clear(box); break;
      default: {
        // p runs to 255 while the text holds at most 200 characters, so both word functions also
        // get positions past the end. Their order is judged only for p up to the character count.
        const size_t p = in.byte();
        if (word_start_before(box.text.view(), p) > word_end_after(box.text.view(), p) &&
            p <= utf8_char_count(box.text.view())) {
          std::abort();
        }
        break;
      }
    }
    check(box);
  }
  return 0;
}
