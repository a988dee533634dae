// The drop-down chooser: a field showing the chosen option that opens a
// panel listing the options, optionally with a search field that filters
// them, and type-ahead when it has none. The options live in a shared
// `SelectModel` that the creator and the widgets borrow per call; a choice
// reaches the owner as `SelectChanged` or `SelectRechosen`. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/widget.h"
#include "kit/ui/widgets/choice_messages.h"

namespace velk::kit {

struct SelectOption {
  std::string label;
  std::string key_text;  // drawn in a narrow column left of the label; empty for none
  std::string keywords;  // only the search reads them
  std::optional<std::string> badge;  // a pill at the row's right end; the row is dimmed
};

struct SelectModel {
  std::vector<SelectOption> options;
  std::vector<size_t> visible;   // option indices passing the filter, in display order
  std::optional<size_t> hovered; // a position in `visible`
  size_t chosen = 0;
  bool open = false;
};

// The user chose the option already chosen (`SelectChanged` for another).
struct SelectRechosen {
  size_t index = 0;
};

inline constexpr float kSelectRowHeight = 34;

// Trims and lower-cases the query and keeps the options whose label, key
// text and keywords hold it; the chosen option is hovered when it passes,
// else the first, and nothing when none passes.
void select_filter(SelectModel& model, std::string_view query);

// The first option, cyclically from `start`, whose lower-cased label starts
// with the needle; none when no option does.
std::optional<size_t> select_find_prefix(const SelectModel& model, std::string_view needle, size_t start);

// The opened panel's size and the list's first scroll offset.
struct SelectGeometry {
  float width = 0;
  float height = 0;
  float list_height = 0;
  float scroll_y = 0;
};
SelectGeometry select_open_geometry(const SelectModel& model, bool with_search, float select_width,
                                    TextMeasure& measure);

class Select final : public WidgetOf<Select> {
 public:
  enum class Mounted : uint8_t { No, Plain, WithSearch };

  std::optional<size_t> placeholder_option;
  std::string type_ahead;
  std::optional<MonoInstant> last_typed;
  std::optional<std::string> search_placeholder;  // present: the panel has a search field
  std::shared_ptr<SelectModel> model = std::make_shared<SelectModel>();
  Mounted mounted = Mounted::No;
  NodeId search, panel, viewport, rows;
  bool dimmed = false;
  bool compact = false;
  uint64_t (*clock_ns)() = nullptr;  // the monotonic clock; none: os::monotonic_ns

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool message(Payload& payload, NodeContext& context) override;
  bool interactive() const override { return true; }
  void mount(UiTree& tree, NodeId self) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  CursorKind cursor() const override { return CursorKind::Arrow; }

  void open(std::string_view typed, NodeContext& context);
  void close(NodeContext& context);
  void choose(size_t index, NodeContext& context);
  // Type-ahead from `start`; the match, if any.
  std::optional<size_t> type_ahead_from(std::string_view text, size_t start);

 private:
  bool closed_event(const WidgetEvent& event, NodeContext& context);
  bool open_event(const WidgetEvent& event, NodeContext& context);
  void hover(size_t position, NodeContext& context);
  // Closes the panel and answers the message the owner gets for a choice.
  Payload take_choice(size_t index, NodeContext& context);
  MonoInstant now() const;
};

class SelectPanel final : public WidgetOf<SelectPanel> {
 public:
  explicit SelectPanel(std::shared_ptr<SelectModel> model) : model_(std::move(model)) {}
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;

 private:
  std::shared_ptr<SelectModel> model_;
};

class SelectOptionList final : public WidgetOf<SelectOptionList> {
 public:
  explicit SelectOptionList(std::shared_ptr<SelectModel> model) : model_(std::move(model)) {}
  std::optional<int> pending_step;           // a Page Up (-1) or Page Down (+1) to take at the next tick
  std::optional<std::optional<size_t>> saved_hover;  // the hover at the last press

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  bool tick(MonoInstant now, NodeContext& context) override;

 private:
  std::shared_ptr<SelectModel> model_;
};

// Adds a select with the options, `chosen` chosen, at a rectangle.
NodeId add_select(UiTree& tree, NodeId parent, Rect rect, Select select);

}  // namespace velk::kit
