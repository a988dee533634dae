// Small widgets of the program's own windows: the page preview bubble, the
// image preview, the chooser cell frame, the accent badges, the link label,
// and the boxes, frames and rules of the dialogs. Paint-only unless stated.
// Page images are shared with the decoders and only read here. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/decoded_image.h"
#include "kit/core/widget.h"
#include "kit/ui/label.h"

namespace velk::app {

using SharedImage = std::shared_ptr<const image::DecodedImage>;

// Posted by a chooser cell on the second press of a double click.
struct DoublePressed {};

// Where a box of `width` centred on `anchor` goes inside [left, left + span],
// 4 DIP in from either edge; a box too wide for the span keeps left + 4.
float place_centred(float anchor, float width, float left, float span);

// The label over the page slider with the pages it would show.
class PagePreviewBubble final : public kit::WidgetOf<PagePreviewBubble> {
 public:
  std::vector<SharedImage> images;
  std::optional<std::string> label;  // none: nothing is drawn
  float anchor_x = 0;                // DIP, drawing coordinates
  float pixel_scale = 1;             // image pixels per DIP
  bool reverse = false;              // right-to-left: images in reverse order

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};

// One picture fitted into the node, snapped to device pixels, with a
// one-pixel border, a selection ring or a dimming veil.
class ImagePreview final : public kit::WidgetOf<ImagePreview> {
 public:
  bool framed = false;
  float backdrop_threshold = 0;  // DIP of free width or height that shows the backdrop
  SharedImage image;
  float corner_radius = 0;
  bool dimmed = false;
  bool selected = false;

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  // The picture's rectangle for a node rectangle: natural size, shrunk to
  // fit, centred, edges on whole device pixels.
  static kit::Rect image_rect(const kit::DrawContext& context, const kit::Rect& rect, uint32_t width,
                              uint32_t height);
};

// The frame of a page chooser cell: `Clicked` on a click, `DoublePressed`
// on the second press of a double click and nothing on its release.
class ChoiceCellFrame final : public kit::WidgetOf<ChoiceCellFrame> {
 public:
  bool selected = false;
  bool double_latch = false;

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  bool event(const kit::WidgetEvent& event, kit::NodeContext& context) override;
};

enum class BadgeGlyph : uint8_t { Folder = 0, Padlock = 1, Check = 2 };

// The tinted square with a glyph at the head of a dialog.
class AccentBadge final : public kit::WidgetOf<AccentBadge> {
 public:
  BadgeGlyph glyph = BadgeGlyph::Folder;

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};

// The check icon's side in DIP at `scale` device pixels per DIP: the
// multiple of 4 plus 2 device pixels nearest to 22 DIP.
float check_icon_size(float scale);

// A label that turns accent on hover or press and clicks like a button.
class LinkLabel final : public kit::WidgetOf<LinkLabel> {
 public:
  kit::Label label;

  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
  bool event(const kit::WidgetEvent& event, kit::NodeContext& context) override;
  bool interactive() const override { return true; }
  kit::Size measure(bool has_width, float width, kit::TextMeasure& measure) override;
};

class PanelBox final : public kit::WidgetOf<PanelBox> {
 public:
  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};

// Outline in the border colour (variant 0) or the accent (variant 1).
class VariantBox final : public kit::WidgetOf<VariantBox> {
 public:
  uint8_t variant = 0;
  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};

class OutlineFrame final : public kit::WidgetOf<OutlineFrame> {
 public:
  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};

class TopRule final : public kit::WidgetOf<TopRule> {
 public:
  bool hidden = false;
  void paint(kit::DrawContext& context, const kit::Rect& rect, const kit::PaintState& state) override;
};

}  // namespace velk::app
