// The keyboard-shortcut help: the sheet of groups and rows built from the
// command table and the bindings in force, its panel in the overlay tree
// (header, divider, columns balanced by height, optionally scrolled) and
// the keycap lighting that follows the held keys. UI thread only.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/command/command_input.h"
#include "kit/core/key_caps.h"
#include "kit/core/text_measure.h"
#include "kit/core/ui_window.h"

namespace velk::app {

struct HelpRow {
  std::vector<kit::KeyCaps> chords;
  std::string label;
  std::vector<std::string> label_lines;  // filled by the wrapping step
  size_t chord_lines = 1;                // likewise
};

struct HelpGroup {
  std::string title;
  std::vector<HelpRow> rows;
};

using HelpSheet = std::vector<HelpGroup>;

inline constexpr float kHelpColumnWidth = 329.33334f;
inline constexpr float kHelpChordWidth = 148.2f;
inline constexpr float kHelpColumnGap = 32;
inline constexpr float kHelpGroupGap = 18;

// Appends to the group titled `title` (bytes compared), or a new group.
void help_add_row(HelpSheet& sheet, std::string_view title, HelpRow row);
kit::KeyCaps chord_from_texts(std::vector<std::string> texts);
// A label split at blanks into lines of at most `width` at 14 px; a word
// wider than that stays whole on its line.
std::vector<std::string> wrap_help_label(kit::TextMeasure& measure, const std::string& label, float width);
// The sheet for the current bindings and language, wrapped.
HelpSheet help_view(kit::TextMeasure& measure, bool webtoon);

// A group's estimated height, and the groups (by index, in order) placed in
// at most n columns.
float help_group_height(const HelpGroup& group);
std::vector<std::vector<size_t>> balance_help_columns(std::span<const float> heights, size_t n);

// The panel's width for n columns.
float help_panel_width(size_t columns);

struct HelpPanel {
  kit::NodeId panel;
  kit::NodeId header;
  kit::Size size;
  float header_height = 0;  // at the panel's width
  std::vector<kit::NodeId> keycaps;  // every row's chips, in sheet order
  std::optional<kit::NodeId> scroll;  // the columns' scroll view in scroll mode
};

// Makes the panel under `parent`, fills it and measures it.
HelpPanel help_overlay_panel(kit::UiWindow& window, kit::NodeId parent, kit::TextMeasure& measure, bool webtoon,
                             size_t columns, bool scroll, float scroll_height);
// Fills `root` with the header, the divider and the columns.
HelpPanel build_help_overlay(kit::UiWindow& window, kit::NodeId root, kit::TextMeasure& measure, bool webtoon,
                             size_t columns, bool scroll, float scroll_height);

// Lights the panel's keycaps for the chord: held modifiers light their
// keycaps in the chords that hold all of them; a full chord lights the
// chords equal to it (never a press-twice or a mouse chord). True when a
// full chord matched; the first match is then scrolled into view.
bool light_help_keycaps(kit::UiWindow& window, const HelpPanel& panel, const HeldChord& chord);

}  // namespace velk::app
