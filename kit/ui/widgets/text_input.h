// The single-line text field: a `TextBox` fed by keys, the pointer, the
// input method and the text context menu, telling its owner when the text
// changed, when Enter was pressed and when it lost focus. Password fields
// add a reveal button. Its painting and caret blink are in text_input_paint.
// UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/secret.h"
#include "kit/core/widget.h"
#include "kit/ui/textbox/textbox.h"

namespace velk::kit {

// Posted to the owner after an event that changed the text: the whole text.
struct TextChanged {
  Secret text;
};
// Posted on a plain Enter: the text without the composition.
struct TextSubmitted {
  Secret text;
};
struct TextFocusLost {};
// Posted by a reveal button to its text input.
struct RevealClicked {};

// Whether a password field shows its text; shared by the field and its button.
struct RevealState {
  bool shown = false;
};

class TextInput : public WidgetOf<TextInput> {
 public:
  TextBox box;
  std::string placeholder;
  MonoInstant blink_epoch;
  float font_size = 14;
  float left_inset = 12;
  float right_inset = 12;
  std::shared_ptr<RevealState> reveal;
  bool focused = false;
  bool error = false;
  bool borderless = false;
  bool dim_unfocused = false;
  uint64_t (*clock_ns)() = nullptr;  // the monotonic clock; none: os::monotonic_ns

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  uint8_t edit_action(EditAction action) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
  bool accepts_text_input() const override { return true; }
  std::optional<TextInputState> text_input_state() const override;
  Size measure(bool, float, TextMeasure&) override { return {200, 32}; }
  bool tick(MonoInstant now, NodeContext& context) override;
  CursorKind cursor() const override { return CursorKind::IBeam; }

  FontSpec font() const { return textbox_font(box, FontSpec{.size = font_size}); }
  MonoInstant now() const;
};

TextInput text_input_new(std::string placeholder);
// The same around a password model: secret and masked.
TextInput password_input_new(std::string placeholder);

// Adds the field at a rectangle, focusable, mounted before it is installed.
NodeId add_text_input(UiTree& tree, NodeId parent, Rect rect, TextInput state);

// The shared steps of the text input and the search field.
// After an event: `TextChanged` when the revision moved since `revision`,
// then the caret activity step.
void text_input_after_edit(TextInput& input, uint64_t revision, NodeContext& context);
// Restarts the blink, reports the caret to the input method, repaints.
void text_input_caret_activity(TextInput& input, NodeContext& context);
// The text area: placeholder, text, selection, composition and caret.
void text_input_paint_core(TextInput& input, DrawContext& context, const Rect& rect, const PaintState& state);

// The caret blink period: the system's, 530 ms without a metrics service,
// none when the caret does not blink.
std::optional<std::chrono::milliseconds> caret_blink_period();

// The eye button beside a password field's text.
class RevealButton final : public WidgetOf<RevealButton> {
 public:
  explicit RevealButton(std::shared_ptr<RevealState> state) : state_(std::move(state)) {}

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;

 private:
  std::shared_ptr<RevealState> state_;
};

}  // namespace velk::kit
