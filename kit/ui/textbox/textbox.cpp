/*
 * Holds the editing logic of a text box, from typed input and undo to selection with the pointer.
 * Caret and anchor are character indexes while the text is UTF-8 bytes, so utf8_byte_offset
 * translates before the text is cut or changed. User edits run inside edit(), which keeps
 * revision, history and last_edit in step; clearing, setting the text and undo or redo do this
 * themselves. Caret moves set last_edit to Other, which ends a run of typing, so the next input
 * opens a new undo step.
 */
#include "kit/ui/textbox/textbox.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kit/core/event_handlers.h"
#include "kit/core/fatal.h"
#include "kit/core/utf.h"

namespace velk::kit {
namespace {

constexpr std::string_view kMaskChar = "\xe2\x97\x8f";  // U+25CF
constexpr size_t kSecretCapacity = kTextBoxMaxChars * 4;

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Appends one scalar value without a temporary string.
void append_char(Secret& out, char32_t c) {
  char bytes[4];
  size_t n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.append(std::string_view(bytes, n));
  // The stack copy is wiped because the character may belong to a secret.
  secure_zero(bytes, sizeof bytes);
}

// At most `limit` characters of outside text, malformed sequences as U+FFFD,
// control characters dropped when asked.
Secret clean_text(std::string_view text, size_t limit, bool drop_controls) {
  Secret out;
  size_t pos = 0, kept = 0;
  while (pos < text.size() && kept < limit) {
    const char32_t c = next_code_point(text, pos);
    // Skipped controls do not count toward the limit: with a limit of 3, a tab followed by abc
    // still yields abc.
    if (drop_controls && is_control(c)) continue;
    append_char(out, c);
    ++kept;
  }
  return out;
}

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

size_t char_count(const TextBox& box) { return utf8_char_count(box.text.view()); }

// Removes the characters [start, end); caret and anchor go to start.
bool delete_range(TextBox& box, size_t start, size_t end) {
  const std::string_view text = box.text.view();
  const size_t from = utf8_byte_offset(text, start), to = utf8_byte_offset(text, end);
  if (to < from) fatal("a text range that ends before it starts");
  box.text.erase(from, to);
  // Clamped because start may lie past the end of the text. Both indexes move even when the range
  // is empty and the result is false.
  box.caret = box.anchor = std::min(start, char_count(box));
  return to > from;
}

bool delete_selection_core(TextBox& box) {
  return box.has_selection() && delete_range(box, box.selection_start(), box.selection_end());
}

bool insert_core(TextBox& box, std::string_view text) {
  // The selection goes first so that its characters free room: a full box of 10 with 4 selected
  // accepts 4 new ones. Its removal counts as a change even if nothing gets inserted.
  const bool removed = delete_selection_core(box);
  const size_t n = char_count(box);
  if (n >= box.max_chars || text.empty()) return removed;
  const Secret kept = clean_text(text, box.max_chars - n, true);
  if (kept.empty()) return removed;
  box.text.insert(utf8_byte_offset(box.text.view(), box.caret), kept.view());
  box.caret = box.anchor = box.caret + utf8_char_count(kept.view());
  return true;
}

enum class Rule : uint8_t { Typing, Deleting, Kind };

// Decides whether an edit opens a new undo step or joins the previous one. Typing a, b, c after a
// caret move pushes once, before a, so one undo removes all three. Under Kind, equal kinds join
// too, except Other, which pushes each time.
bool pushes(Rule rule, EditKind kind, EditKind last) {
  switch (rule) {
    case Rule::Typing: return last != EditKind::Typing;
    case Rule::Deleting: return last != EditKind::Deleting;
    case Rule::Kind: return kind != last || kind == EditKind::Other;
  }
  return true;
}

void push_undo(TextBox& box, UndoSnapshot snapshot) {
  if (box.undo.size() >= kTextBoxMaxUndo) box.undo.erase(box.undo.begin());
  box.undo.push_back(std::move(snapshot));
}

UndoSnapshot snapshot_of(const TextBox& box) { return UndoSnapshot{box.text, box.caret, box.anchor}; }

// One edit with its history rule: a secret model keeps no snapshots.
template <class Edit>
bool edit(TextBox& box, Rule rule, EditKind kind, Edit&& apply) {
  // Taken before apply() runs, because that changes text, caret and anchor in place.
  std::optional<UndoSnapshot> before;
  if (!box.secret) before = snapshot_of(box);
  const bool push = pushes(rule, kind, box.last_edit);
  // An edit that does nothing leaves revision, history and last_edit as they were, so apply must
  // return true only for a real change.
  if (!apply()) return false;
  ++box.revision;
  if (before) {
    if (push) push_undo(box, std::move(*before));
    // Redo is dropped even when the edit joins the previous step, since its states no longer
    // follow from the current text.
    box.redo.clear();
  }
  box.last_edit = kind;
  return true;
}

// Clamps to the text, so callers may pass an index past the end. Without shift the anchor follows
// and the selection collapses; with shift it stays and the selection stretches.
KeyResult move_caret(TextBox& box, size_t to, bool shift) {
  box.last_edit = EditKind::Other;
  box.caret = std::min(to, char_count(box));
  if (!shift) box.anchor = box.caret;
  return KeyResult::Handled;
}

// Undo and redo are this one function with the stacks swapped: the current state goes onto the
// other stack before the stored one replaces it. For a secret box edit() stores nothing, so there
// is nothing to restore.
bool restore(TextBox& box, std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to) {
  if (from.empty()) return false;
  UndoSnapshot state = std::move(from.back());
  from.pop_back();
  to.push_back(snapshot_of(box));
  box.text = std::move(state.text);
  const size_t n = char_count(box);
  box.caret = std::min(state.caret, n);
  box.anchor = std::min(state.anchor, n);
  // Typing after an undo must open its own step instead of joining an earlier run.
  box.last_edit = EditKind::Other;
  ++box.revision;
  return true;
}

}  // namespace

TextBox secret_textbox_new() {
  TextBox box;
  box.masked = box.secret = true;
  box.text.reserve(kSecretCapacity);
  return box;
}

size_t utf8_char_count(std::string_view text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Steps over one lead byte and its continuation bytes per index. In the text a, U+00E9, b, index 2
// gives byte 3; an index past the end gives text.size().
size_t utf8_byte_offset(std::string_view text, size_t index) {
  size_t pos = 0;
  for (size_t i = 0; i < index && pos < text.size(); ++i) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Skips white space first, then the word: in "ab cd  " position 7 goes back to 5 and ends at 3.
size_t word_start_before(std::string_view text, size_t position) {
  const std::vector<char32_t> chars = decode(text);
  size_t i = std::min(position, chars.size());
  while (i > 0 && is_white_space(chars[i - 1])) --i;
  while (i > 0 && !is_white_space(chars[i - 1])) --i;
  return i;
}

size_t word_end_after(std::string_view text, size_t position) {
  const std::vector<char32_t> chars = decode(text);
  size_t i = std::min(position, chars.size());
  while (i < chars.size() && is_white_space(chars[i])) ++i;
  while (i < chars.size() && !is_white_space(chars[i])) ++i;
  return i;
}

// Drops the history too, so a clear cannot be undone. The character limit, masking and the
// dragging flag are left alone.
void textbox_clear(TextBox& box) {
  box.text.clear();
  box.composition.clear();
  ++box.revision;
  box.scroll = 0;
  box.caret = box.anchor = 0;
  box.undo.clear();
  box.redo.clear();
  box.last_edit = EditKind::Other;
}

void textbox_set_text(TextBox& box, std::string_view text) {
  textbox_clear(box);
  // Unlike insert_core, this keeps control characters.
  box.text.append(clean_text(text, box.max_chars, false).view());
  box.caret = box.anchor = char_count(box);
}

bool textbox_insert(TextBox& box, EditKind kind, std::string_view text) {
  return edit(box, Rule::Kind, kind, [&] { return insert_core(box, text); });
}

bool textbox_type(TextBox& box, std::string_view text) {
  // The pending composition goes even if the box is full and nothing is inserted.
  box.composition.clear();
  return edit(box, Rule::Typing, EditKind::Typing, [&] { return insert_core(box, text); });
}

bool textbox_backspace(TextBox& box, bool word) {
  return edit(box, Rule::Deleting, EditKind::Deleting, [&] {
    if (box.has_selection()) return delete_selection_core(box);
    if (word) return delete_range(box, word_start_before(box.text.view(), box.caret), box.caret);
    // The caret check stops the unsigned caret - 1 from wrapping; at 0 nothing is deleted and
    // edit() records nothing.
    return box.caret > 0 && delete_range(box, box.caret - 1, box.caret);
  });
}

bool textbox_delete_selection(TextBox& box, EditKind kind) {
  return edit(box, Rule::Kind, kind, [&] { return delete_selection_core(box); });
}

KeyResult textbox_key(TextBox& box, uint16_t key, bool shift, bool ctrl) {
  const size_t n = char_count(box);
  switch (key) {
    case kKeyEnd:
      return ctrl ? KeyResult::NotHandled : move_caret(box, n, shift);
    case kKeyHome:
      return ctrl ? KeyResult::NotHandled : move_caret(box, 0, shift);
    case kKeyLeft:
      if (ctrl) return move_caret(box, word_start_before(box.text.view(), box.caret), shift);
      // A plain arrow on a selection collapses it to the edge in that direction instead of
      // stepping one character.
      if (box.has_selection() && !shift) return move_caret(box, box.selection_start(), false);
      return move_caret(box, box.caret > 0 ? box.caret - 1 : 0, shift);
    case kKeyRight:
      if (ctrl) return move_caret(box, word_end_after(box.text.view(), box.caret), shift);
      if (box.has_selection() && !shift) return move_caret(box, box.selection_end(), false);
      return move_caret(box, box.caret + 1, shift);
    case kKeyDelete: {
      const bool changed = edit(box, Rule::Deleting, EditKind::Deleting, [&] {
        if (box.has_selection()) return delete_selection_core(box);
        const size_t end = ctrl ? word_end_after(box.text.view(), box.caret) : std::min(box.caret + 1, n);
        return delete_range(box, box.caret, end);
      });
      return changed ? KeyResult::TextChanged : KeyResult::Handled;
    }
    default:
      return KeyResult::NotHandled;
  }
}

bool textbox_undo(TextBox& box) { return restore(box, box.undo, box.redo); }
bool textbox_redo(TextBox& box) { return restore(box, box.redo, box.undo); }

EditOutcome textbox_edit_action(TextBox& box, TextEditAction action) {
  using K = EditOutcome::Kind;
  if (!box.composition.empty()) return {};
  switch (action) {
    case TextEditAction::Undo:
      return textbox_undo(box) ? EditOutcome{K::TextChanged, {}} : EditOutcome{};
    case TextEditAction::Cut:
    case TextEditAction::Copy: {
      if (box.secret || !box.has_selection()) return {};
      // Copied out before Cut deletes the selection. Cut reports Clipboard rather than
      // TextChanged, so the removal shows in revision, not in the outcome.
      EditOutcome out{K::Clipboard, textbox_selected_text(box)};
      if (action == TextEditAction::Cut) textbox_delete_selection(box, EditKind::Other);
      return out;
    }
    case TextEditAction::Paste:
      return {K::PasteRequested, {}};
    case TextEditAction::Delete:
      return textbox_delete_selection(box, EditKind::Other) ? EditOutcome{K::TextChanged, {}} : EditOutcome{};
    case TextEditAction::SelectAll:
      box.anchor = 0;
      box.caret = char_count(box);
      box.last_edit = EditKind::Other;
      return {K::Unchanged, {}};
  }
  return {};
}

Secret textbox_selected_text(const TextBox& box) {
  const std::string_view text = box.text.view();
  const size_t from = utf8_byte_offset(text, box.selection_start());
  const size_t to = utf8_byte_offset(text, box.selection_end());
  return Secret(text.substr(from, to - from));
}

void textbox_set_composition(TextBox& box, std::string_view text) {
  box.composition.assign(clean_text(text, box.max_chars, true).view());
}

Secret textbox_display_prefix(const TextBox& box, size_t chars) {
  if (!box.masked) return Secret(box.text.view().substr(0, utf8_byte_offset(box.text.view(), chars)));
  // Masked prefixes depend on the count alone, so caret positions and hit tests follow the mask
  // characters, not the real ones.
  return mask_text(chars);
}

Secret mask_text(size_t chars) {
  Secret out;
  out.reserve(chars * kMaskChar.size());
  for (size_t i = 0; i < chars; ++i) out.append(kMaskChar);
  return out;
}

Secret textbox_display_text(const TextBox& box) {
  const std::string_view text = box.text.view();
  // The composition is shown at the caret but is not part of box.text, so caret indexes do not
  // count it.
  const size_t at = utf8_byte_offset(text, box.caret);
  Secret out;
  out.reserve(text.size() + box.composition.size());
  out.append(text.substr(0, at));
  out.append(box.composition.view());
  out.append(text.substr(at));
  return out;
}

FontSpec textbox_font(const TextBox& box, FontSpec font) {
  if (box.secret) font.uncached = 1;
  return font;
}

size_t textbox_hit_test(const TextBox& box, TextMeasure& measure, FontSpec font, float x) {
  const FontSpec f = textbox_font(box, font);
  const float target = x + box.scroll;
  const size_t n = char_count(box);
  size_t best = 0;
  float best_distance = INFINITY;
  // Tries each caret position, 0 to n inclusive; the strict < below gives a tie to the lower
  // index. With prefix widths 0, 8, 16, x = 5 and scroll = 6, the target 11 picks index 1.
  for (size_t i = 0; i <= n; ++i) {
    const float distance = std::fabs(measure.text_width(textbox_display_prefix(box, i).view(), f) - target);
    if (distance < best_distance) {
      best_distance = distance;
      best = i;
    }
  }
  return best;
}

// Reverse of the hit test: scroll is subtracted here and added there, so a caret scrolled out to
// the left has a negative x.
float textbox_caret_x(const TextBox& box, TextMeasure& measure, FontSpec font) {
  return measure.text_width(textbox_display_prefix(box, box.caret).view(), textbox_font(box, font)) - box.scroll;
}

void textbox_press(TextBox& box, TextMeasure& measure, FontSpec font, float x, bool select_all, bool extend) {
  box.last_edit = EditKind::Other;
  const size_t n = char_count(box);
  if (select_all) {
    box.anchor = 0;
    box.caret = n;
    // Returns before dragging is set, so this press does not itself start a drag that would change
    // the full selection.
    return;
  }
  box.caret = std::min(textbox_hit_test(box, measure, font, x), n);
  if (!extend) box.anchor = box.caret;
  box.dragging = true;
}

void textbox_drag(TextBox& box, TextMeasure& measure, FontSpec font, float x) {
  if (!box.dragging) return;
  box.caret = std::min(textbox_hit_test(box, measure, font, x), char_count(box));
  box.last_edit = EditKind::Other;
}

void textbox_right_press(TextBox& box, TextMeasure& measure, FontSpec font, float x) {
  const size_t i = textbox_hit_test(box, measure, font, x);
  // A press inside the selection, edges included, keeps it; anywhere else the selection collapses
  // to the pressed position.
  if (box.has_selection() && box.selection_start() <= i && i <= box.selection_end()) return;
  box.last_edit = EditKind::Other;
  box.caret = box.anchor = std::min(i, char_count(box));
}

}  // namespace velk::kit
