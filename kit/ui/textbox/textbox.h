// The editing model behind every single-line editable text: the text, the
// input method's pending composition, caret and anchor, the undo and redo
// history, and the password behaviour. It knows nothing of events, painting
// or the tree. Positions are indices of Unicode scalar values. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/secret.h"
#include "kit/core/text_measure.h"

namespace velk::kit {

inline constexpr size_t kTextBoxMaxChars = 200;
inline constexpr size_t kTextBoxMaxUndo = 100;

enum class EditKind : uint8_t { Typing = 0, Deleting = 1, Other = 2 };

// The context-menu commands; the ids of the text menu's entries.
enum class TextEditAction : uint8_t { Undo = 0, Cut = 1, Copy = 2, Paste = 3, Delete = 4, SelectAll = 5 };

struct EditOutcome {
  enum class Kind : uint8_t { Refused, Unchanged, TextChanged, Clipboard, PasteRequested };
  Kind kind = Kind::Refused;
  Secret clipboard;  // Clipboard: the selected text
};

// What `textbox_key` answers.
enum class KeyResult : uint8_t { Handled = 0, TextChanged = 1, NotHandled = 2 };

struct UndoSnapshot {
  Secret text;
  size_t caret = 0;
  size_t anchor = 0;
};

// Every text buffer is a `Secret`: wiped over its whole capacity whenever
// it is emptied, grows or is released.
struct TextBox {
  Secret text;
  Secret composition;
  std::vector<UndoSnapshot> undo;  // oldest first
  std::vector<UndoSnapshot> redo;  // the most recently undone last
  size_t caret = 0;
  size_t anchor = 0;
  uint64_t revision = 0;
  float scroll = 0;
  bool dragging = false;
  bool masked = false;
  bool secret = false;
  EditKind last_edit = EditKind::Other;
  // The most characters the box holds; typing, pasting and setting stop there.
  size_t max_chars = kTextBoxMaxChars;

  size_t selection_start() const { return caret < anchor ? caret : anchor; }
  size_t selection_end() const { return caret < anchor ? anchor : caret; }
  bool has_selection() const { return caret != anchor; }
};

// A password model: masked and secret, its text buffer reserved for 200
// characters of four bytes so that it never grows.
TextBox secret_textbox_new();

// Characters (scalar values) of UTF-8 text: bytes that are not continuation bytes.
size_t utf8_char_count(std::string_view text);
// Byte offset of character `index`; the end for an index past the last.
size_t utf8_byte_offset(std::string_view text, size_t index);
// Unicode White_Space.
bool is_white_space(char32_t c);
size_t word_start_before(std::string_view text, size_t position);
size_t word_end_after(std::string_view text, size_t position);

void textbox_set_text(TextBox& box, std::string_view text);
void textbox_clear(TextBox& box);
bool textbox_insert(TextBox& box, EditKind kind, std::string_view text);
// Typing or an input-method commit: empties the composition first.
bool textbox_type(TextBox& box, std::string_view text);
bool textbox_backspace(TextBox& box, bool word);
KeyResult textbox_key(TextBox& box, uint16_t key, bool shift, bool ctrl);
EditOutcome textbox_edit_action(TextBox& box, TextEditAction action);
bool textbox_delete_selection(TextBox& box, EditKind kind);
bool textbox_undo(TextBox& box);
bool textbox_redo(TextBox& box);
Secret textbox_selected_text(const TextBox& box);
// Replaces the composition; the old buffer is zeroed first when secret.
void textbox_set_composition(TextBox& box, std::string_view text);

// Pointer operations; x is DIP from the text area's left edge, the model adds
// its scroll. `font` is the widget's font.
void textbox_press(TextBox& box, TextMeasure& measure, FontSpec font, float x, bool select_all, bool extend);
void textbox_drag(TextBox& box, TextMeasure& measure, FontSpec font, float x);
void textbox_right_press(TextBox& box, TextMeasure& measure, FontSpec font, float x);
size_t textbox_hit_test(const TextBox& box, TextMeasure& measure, FontSpec font, float x);
float textbox_caret_x(const TextBox& box, TextMeasure& measure, FontSpec font);

// The text with the composition at the caret.
Secret textbox_display_text(const TextBox& box);
// What is drawn and measured for the first `chars` characters: the text
// itself, or one U+25CF a character when masked.
Secret textbox_display_prefix(const TextBox& box, size_t chars);
// `chars` times U+25CF.
Secret mask_text(size_t chars);
// The font a model is measured in: a secret model's texts bypass caches.
FontSpec textbox_font(const TextBox& box, FontSpec font);

}  // namespace velk::kit
