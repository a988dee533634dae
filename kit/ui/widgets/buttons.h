// The clickable widgets: the push button with its eight styles, the
// two-step confirm button, the tool button, the sidebar item, the command
// row and the Esc key cap; the click rule they share and the check-box
// glyph. Each activation posts `Clicked` to the widget's own node.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/core/event_handlers.h"
#include "kit/core/icons.h"
#include "kit/core/key_caps.h"
#include "kit/core/ui_window.h"
#include "kit/ui/composite_button.h"

namespace velk::kit {

// Posted by a clickable widget to its own node; carries nothing.
struct Clicked {};

// The click rule: a left press is consumed, a click, a first Enter down and
// a Space up activate (Shift allowed, not Ctrl, Alt or Cmd), an Enter repeat
// and a Space down are consumed; events bubbling from descendants are not
// handled. Runs `activate` on an activation; answers handled.
template <class Activate>
bool click_rule(const WidgetEvent& event, NodeContext& context, Activate&& activate) {
  const PressOutcome outcome = press_outcome(event, context);
  if (outcome == PressOutcome::Activate) activate();
  return outcome != PressOutcome::NotHandled;
}
// Posts `Clicked` to the context's node and asks for an update.
void post_clicked(NodeContext& context);

enum class ButtonStyle : uint8_t {
  Standard = 0,
  Accent = 1,
  Outline = 2,
  Link = 3,
  AccentOutline = 4,
  WarningOutline = 5,
  Warning = 6,
  Danger = 7,
};

enum class ButtonMark : uint8_t { EmptyBox = 0, CheckedBox = 1, Plus = 2, None = 255 };

class Button final : public WidgetOf<Button> {
 public:
  std::string label;
  ButtonFlash flash;  // a label shown instead until its deadline
  bool compact = false;  // 12 px and 28 high, else 14 px and 32
  bool semibold = false;
  ButtonMark mark = ButtonMark::None;
  ButtonStyle style = ButtonStyle::Standard;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  bool tick(MonoInstant now, NodeContext& context) override;
};

// The check-box glyph in a 14 x 14 box.
void draw_check_glyph(DrawContext& context, Rect box, bool checked, const PaintState& state);

// What a confirm button and its face share; UI thread only.
struct ConfirmShared {
  std::string label;
  std::string confirm_label;
  ButtonFlash flash;
  bool armed = false;
};

// The focusable face of a confirm button: the first activation arms it, the
// second posts `Clicked` from the face; losing the focus disarms it.
class ConfirmButtonFace final : public WidgetOf<ConfirmButtonFace> {
 public:
  explicit ConfirmButtonFace(std::shared_ptr<ConfirmShared> record) : shared(std::move(record)) {}
  std::shared_ptr<ConfirmShared> shared;

  // The button it looks like now.
  Button look() const;
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class ConfirmButton final : public WidgetOf<ConfirmButton> {
 public:
  std::shared_ptr<ConfirmShared> shared = std::make_shared<ConfirmShared>();
  std::optional<NodeId> face;
  bool fit_current = false;  // measure the current look, not the widest

  void mount(UiTree& tree, NodeId self) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  bool tick(MonoInstant now, NodeContext& context) override;
};

class ToolButton final : public WidgetOf<ToolButton> {
 public:
  std::optional<std::string> text;  // none: the icon
  Icon icon = Icon::More;
  std::optional<Tooltip> tip;
  bool on = false;      // pressed-in look
  bool framed = false;  // an outline
  bool muted = false;   // secondary text while not on

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  std::optional<Tooltip> tooltip() const override { return tip; }
};

class SidebarItem final : public WidgetOf<SidebarItem> {
 public:
  std::string label;
  bool selected = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

class CommandRow final : public WidgetOf<CommandRow> {
 public:
  std::string label;
  std::optional<KeyCaps> chord;  // the key texts and the press-twice flag
  FontSpec text_style{.size = 14};
  // The roles of the light (true) or the dark theme, for a row over a
  // background of its own; none: the window's theme.
  std::optional<bool> light_roles;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return true; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

// The "Esc" key cap that closes a kit window.
class EscHint final : public WidgetOf<EscHint> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
};

// The building helpers of these widgets.
NodeId add_button(UiTree& tree, NodeId parent, Rect rect, Button button);
NodeRef add_confirm_button(UiWindow& window, NodeId parent, ConfirmButton button);

}  // namespace velk::kit
