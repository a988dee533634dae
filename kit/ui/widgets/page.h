// The structure of a settings-style page: the page frame (breadcrumb, title,
// description, action area, toolbar strip, rule and a scrolling content
// column), the breadcrumb, the section header that opens a group of rows
// (optionally in a card) and the rule line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/ui_window.h"

namespace velk::kit {

class SectionHeader final : public WidgetOf<SectionHeader> {
 public:
  std::string title;
  std::optional<std::string> description;
  std::optional<NodeId> body;  // where the page adds its rows
  bool card = false;

  void mount(UiTree& tree, NodeId self) override;
};

// A rounded panel whose children lie 1 DIP inside its border.
class Card final : public WidgetOf<Card> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  void mount(UiTree& tree, NodeId self) override;
};

struct BreadcrumbEntry {
  std::string text;
};

class PageFrame final : public WidgetOf<PageFrame> {
 public:
  std::vector<BreadcrumbEntry> crumbs;
  std::string title;
  std::string description;
  std::optional<NodeId> text_column;
  std::optional<NodeId> actions;
  std::optional<NodeId> toolbar;
  std::optional<NodeId> content;

  void mount(UiTree& tree, NodeId self) override;
};

// The last item is the current page; the others are links.
class Breadcrumb final : public WidgetOf<Breadcrumb> {
 public:
  std::vector<std::string> items;

  void mount(UiTree& tree, NodeId self) override;
  Size measure(bool, float, TextMeasure&) override { return {0, 20}; }
};

// A link posts `SelectChanged` with its position when activated.
class Crumb final : public WidgetOf<Crumb> {
 public:
  std::string text;
  uint64_t id = 0;
  bool link = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
  bool event(const WidgetEvent& event, NodeContext& context) override;
  bool interactive() const override { return link; }
  Size measure(bool has_width, float width, TextMeasure& measure) override;
  CursorKind cursor() const override { return link ? CursorKind::Hand : CursorKind::None; }
};

class CrumbSeparator final : public WidgetOf<CrumbSeparator> {
 public:
  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

class RuleLine final : public WidgetOf<RuleLine> {
 public:
  bool faint = false;

  void paint(DrawContext& context, const Rect& rect, const PaintState& state) override;
};

NodeRef add_section_header(UiWindow& window, NodeId parent, SectionHeader header);

}  // namespace velk::kit
