// The layout rules editor: the settings sub-page of `layout_rules`, one card
// per view rule, and the Try it panel that shows which rule decides the page
// layout, the reading direction and the cover of a typed or picked book.
// Every edit replaces the process-wide rules at once and tells the viewer.
// The try-out's disk work runs on its worker; its answer arrives through the
// host's `post_rules_try_ready` and `take_rule_try_answer`. UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/store/view_rules.h"
#include "app/ui/settings/rules_try.h"
#include "app/ui/settings/settings_dialog_request.h"
#include "app/ui/settings/settings_window_state.h"

namespace velk::app {

// The try-out's text boxes and the rule text boxes hold this many characters.
inline constexpr size_t kRuleTextMaxChars = 32767;
// The pause after the last keystroke before a typed path is examined.
inline constexpr std::chrono::milliseconds kRuleTryDelay{250};

struct RuleCard {
  kit::NodeId item;  // the reorder list's child
  kit::NodeId frame;
  kit::NodeId badge;
  kit::NodeId if_label, open_label;
  kit::NodeId row1, row2;
  kit::NodeId condition, text, toggle;
  kit::NodeId up, down, remove;
  kit::NodeId view, direction, cover;
};

struct RuleTryCell {
  kit::NodeId name, value, source;
};

struct RulesEditor {
  std::vector<ViewRule> rules;  // the working list
  std::vector<RuleCard> cards;
  RuleTryResult result;
  bool result_shown = false;

  kit::NodeId page;
  kit::NodeId cards_view;  // the scrolling container
  std::optional<kit::NodeId> list;  // the reorder list, or none for the empty note
  kit::NodeId try_panel, try_box, browse, result_block;
  std::array<RuleTryCell, 3> cells{};
  std::optional<bool> wide;  // the move buttons' state as last fitted

  // The try-out: the box's text, the last examination and the request
  // waiting for the worker.
  std::string try_text;
  std::optional<TryBook> examined;
  std::optional<uint64_t> pending;  // generation
  std::string pending_path;
  bool pending_list = false;
  std::chrono::milliseconds try_delay = kRuleTryDelay;
  std::unique_ptr<RuleTryWorker> worker;
  uint64_t evaluations = 0;
  uint64_t builds = 0;
};

// Opens the sub-page with a copy of `current_view_rules`.
void open_view_rules_editor(SettingsWindow& window);
void build_view_rules_editor(SettingsWindow& window);
void apply_view_rules_edit(SettingsWindow& window);
void update_rule_try_result(SettingsWindow& window);
// True when a width or the move buttons changed (the window lays out again).
bool fit_rule_cards(SettingsWindow& window);

// The control handlers, by the rule index the card was built for.
void rule_kind_chosen(SettingsWindow& window, size_t rule, size_t index);
void rule_text_changed(SettingsWindow& window, size_t rule, std::string_view text);
void rule_switched(SettingsWindow& window, size_t rule, bool on);
void rule_view_chosen(SettingsWindow& window, size_t rule, size_t index);
void rule_direction_chosen(SettingsWindow& window, size_t rule, size_t index);
void rule_cover_chosen(SettingsWindow& window, size_t rule, size_t index);
void move_view_rule(SettingsWindow& window, size_t from, size_t to);
void remove_view_rule(SettingsWindow& window, size_t rule);
void add_view_rule(SettingsWindow& window);

// The Try it box changed (typing waits for a pause; Enter and a picked path
// are examined at once).
void rule_try_text_changed(SettingsWindow& window, std::string_view text, bool at_once);
// The file dialog's path for Try it: the box takes it and it is examined.
void rule_try_path_picked(SettingsWindow& window, std::string_view path);
// Browse: the open-file request for Try it ("Choose a book to try", any file).
DialogRequest rule_browse_request();
// The worker's answer has arrived (the window's wake-up message).
void take_rule_try_answer(SettingsWindow& window);

// The widths a card's controls get (the fitting rule): condition, layout,
// direction, cover, and whether the move buttons show.
struct RuleCardWidths {
  float condition = 0, view = 0, direction = 0, cover = 0;
  bool wide = false;
};
RuleCardWidths rule_card_widths(float row1_width, float row2_width);

// The three result texts and their sources as shown.
struct RuleTryTexts {
  std::array<std::string, 3> values;
  std::array<std::string, 3> sources;
};
RuleTryTexts rule_try_texts(const RuleTryResult& result);
// Whether card k is drawn highlighted (its rule decides in Try it).
bool rule_card_highlighted(SettingsWindow& window, size_t card);

}  // namespace velk::app
