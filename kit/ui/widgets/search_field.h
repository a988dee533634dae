// A one-line text input with a leading icon and a clear button shown while
// the field holds text; Esc empties a non-empty field. Its editing, caret,
// input method and messages are the text input's. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "kit/core/icons.h"
#include "kit/ui/widgets/text_input.h"

namespace velk::kit {

// Posted by the clear button to its field.
struct SearchClearClicked {};

class SearchField final : public WidgetOf<SearchField> {
 public:
  TextInput input;
  std::optional<NodeId> clear_button;  // set by the mount
  std::optional<bool> has_text;        // as last told to the tree; unknown before the mount
  bool compact = false;
  Icon icon = Icon::Search;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  uint8_t edit_action(EditAction action) override { return input.edit_action(action); }
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
  bool accepts_text_input() const override { return true; }
  std::optional<TextInputState> text_input_state() const override { return input.text_input_state(); }
  Size measure(bool, float, TextMeasure&) override { return {240, compact ? 28.0f : 32.0f}; }
  bool tick(MonoInstant now, NodeContext& context) override;
  CursorKind cursor() const override { return CursorKind::IBeam; }

  // The insets for the text, and the clear button shown or hidden to match.
  void update_has_text(NodeContext& context);
};

SearchField search_field_new(std::string placeholder);

class SearchClearButton final : public WidgetOf<SearchClearButton> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
};

}  // namespace velk::kit
