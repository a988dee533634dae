// The layout pass, measuring with its cache, the window's layout step with
// its scroll bars, and the visual bounds that painting culls with.
#include "kit/core/ui_layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "kit/core/fatal.h"
#include "kit/core/scroll_bar.h"

namespace velk::kit {
namespace {

// max and min that keep the other operand when one is NaN.
float maxf(float a, float b) { return std::fmax(a, b); }
// The header's fmin and fmax behaviour matters throughout: a NaN size never spreads through a
// limit whose other side is a number.
float minf(float a, float b) { return std::fmin(a, b); }

// Raised to the minimum, then lowered to the greater of the maximum and the
// minimum; a NaN bound is ignored.
float clamp_between(float v, float lo, float hi) { return minf(maxf(v, lo), maxf(hi, lo)); }

// Equal, or both the same NaN: a layout that gives NaN again changes nothing.
bool same(float a, float b) { return a == b || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same(Rect a, Rect b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.width, b.width) && same(a.height, b.height); }
bool same(Size a, Size b) { return same(a.width, b.width) && same(a.height, b.height); }

// Negative free space gives 0, so content too large for its container overflows past the end and
// never before the start. With 10 free, Center gives 5 and End gives 10.
float align_offset(Align a, float free) {
  switch (a) {
    case Align::Center: return maxf(free * 0.5f, 0.0f);
    case Align::End: return maxf(free, 0.0f);
    default: return 0;
  }
}

Align child_align(const NodeStyle& style, const ContainerLayout& layout) {
  // The mask keeps the cast within 0 to 3.
  return style.align_self == kAlignUnset ? layout.align_items : static_cast<Align>(style.align_self & 3);
}

// The container's padding plus the node's insets: left, top, right, bottom.
std::array<float, 4> effective_padding(const UiNode& node) {
  std::array<float, 4> p = node.layout->padding;
  for (size_t i = 0; i < 4; ++i) p[i] += node.insets[i];
  return p;
}

// The test also keeps n - 1 from wrapping round when there are no children.
float gaps(float gap, size_t n) { return n > 1 ? gap * static_cast<float>(n - 1) : 0.0f; }

float clamp_width(float v, const NodeStyle& s) { return clamp_between(v, s.min_size.width, s.max_size.width); }
float clamp_height(float v, const NodeStyle& s) { return clamp_between(v, s.min_size.height, s.max_size.height); }

// Passes no width, so the 0 beside the flag carries no meaning; a Fixed style width still applies
// inside measure_styled.
Size measured(UiTree& tree, const FlowChild& c, TextMeasure& m) { return measure_styled(tree, c.id, c.style, false, 0, m); }
float height_at(UiTree& tree, const FlowChild& c, float width, TextMeasure& m) {
  return measure_styled(tree, c.id, c.style, true, width, m).height;
}

// A child's width for breaking lines and collapsing: Fixed, Fit measured,
// Fill 0; clamped; with its margins.
float outer_basis(UiTree& tree, const FlowChild& c, TextMeasure& m) {
  float w = 0;
  if (c.style.width.kind == SizeKind::Fixed) w = c.style.width.value;
  if (c.style.width.kind == SizeKind::Fit) w = measured(tree, c, m).width;
  // Margins are added after the clamp, so the limits cover the child alone. A Fill child with a
  // minimum of 80 and side margins of 4 counts as 88.
  return clamp_width(w, c.style) + c.style.margin[0] + c.style.margin[2];
}

// A child's size on an axis within `room`: Fixed its value; Fill, or Fit
// when stretched, the room; Fit otherwise what it measures, at most the room.
template <class Measure>
float sized_within(const SizeSpec& spec, float room, bool stretch, Measure measure) {
  // A Fixed size may exceed the room, and none of the results is clamped to the style's limits
  // here; callers do that afterwards.
  if (spec.kind == SizeKind::Fixed) return spec.value;
  // The measure is passed as a callable so that only this case pays for it.
  if (spec.kind == SizeKind::Fit && !stretch) return minf(measure(), room);
  return room;
}

// Shares `space` among the Fill children at `shared` by their weights, on
// the width or the height, and stores their sizes.
void share_fill(std::span<const FlowChild> children, const std::vector<size_t>& shared, bool heights, float space,
                std::vector<float>& sizes) {
  std::vector<FlexItem> items;
  for (const size_t i : shared) {
    const NodeStyle& s = children[i].style;
    items.push_back(heights ? FlexItem{s.height.value, s.min_size.height, s.max_size.height}
                            : FlexItem{s.width.value, s.min_size.width, s.max_size.width});
  }
  const std::vector<float> shares = distribute_flex(items, space);
  // Shares come back in the order of the items, so share k belongs to child shared[k]; the sizes
  // of other children are left alone.
  for (size_t k = 0; k < shared.size(); ++k) sizes[shared[k]] = shares[k];
}

// The layout stamp is cleared on every live node.
void clear_all_stamps(UiTree& tree) {
  for (UiTree::Slot& slot : tree.arena) {
    if (slot.node) slot.node->layout_stamp.reset();
  }
}

struct Placement {
  NodeId id;
  Rect rect;
};

// The placements of one container's flow children, from its rectangle.
class Placer {
 public:
  // Reads the container's rectangle, so its own parent must have placed it first; layout_tree
  // walks parents before children for this reason.
  Placer(UiTree& tree, NodeId id, TextMeasure& measure) : tree_(tree), id_(id), m_(measure) {
    const UiNode& node = node_at(tree, id);
    layout_ = *node.layout;
    pad_ = effective_padding(node);
    size_ = Size{node.rect.width, node.rect.height};
    inner_w_ = maxf(size_.width - pad_[0] - pad_[2], 0.0f);
    inner_h_ = maxf(size_.height - pad_[1] - pad_[3], 0.0f);
  }

  std::vector<Placement> place() {
    std::vector<FlowChild> children = flow_children(tree_, id_);
    if (layout_.direction == Direction::Stack) return stack(children);
    if (layout_.direction == Direction::Row && layout_.wrap) return wrapping_row(children);
    // Collapsing applies only to a row that can neither wrap nor scroll, as those have another way
    // to deal with too little width.
    if (layout_.direction == Direction::Row && !layout_.scroll) children = collapse(std::move(children));
    return line(children, layout_.direction == Direction::Row);
  }

 private:
  // Conceals the collapsible children of the highest rank until the rest fits.
  std::vector<FlowChild> collapse(std::vector<FlowChild> children) {
    std::vector<float> outer;
    for (const FlowChild& c : children) outer.push_back(outer_basis(tree_, c, m_));
    // Every layout starts with all children kept, so concealed ones return as soon as there is
    // room.
    std::vector<bool> kept(children.size(), true);
    // Each round conceals all children of one rank together. With 200 available, a gap of 10 and
    // widths of 80, 80 and 60, the total is 240; if the last has the highest rank it goes first,
    // and 80 + 80 + 10 = 170 fits.
    for (;;) {
      bool any = false;
      uint8_t rank = 0;
      float total = 0;
      size_t n = 0;
      for (size_t i = 0; i < children.size(); ++i) {
        if (!kept[i]) continue;
        total += outer[i];
        ++n;
        if (children[i].style.collapsible) {
          rank = std::max(rank, children[i].style.collapse_rank);
          any = true;
        }
      }
      // Stops when nothing collapsible is left, even if the row is still too wide. The 0.01 keeps
      // rounding errors from concealing a child that fits exactly.
      if (!any || total + gaps(layout_.gap, n) <= inner_w_ + 0.01f) break;
      for (size_t i = 0; i < children.size(); ++i) {
        if (kept[i] && children[i].style.collapsible && children[i].style.collapse_rank == rank) kept[i] = false;
      }
    }
    std::vector<FlowChild> out;
    for (size_t i = 0; i < children.size(); ++i) {
      UiNode& node = node_at(tree_, children[i].id);
      const uint8_t concealed = kept[i] ? 0 : 1;
      // Written only on a change, so a layout that conceals the same children asks for no repaint.
      if (node.concealed != concealed) {
        node.concealed = concealed;
        tree_.needs_paint = 1;
      }
      if (kept[i]) out.push_back(children[i]);
    }
    return out;
  }

  // A row without wrap, or a column.
  std::vector<Placement> line(const std::vector<FlowChild>& children, bool row) {
    const size_t n = children.size();
    std::vector<float> main(n, 0), cross(n, 0);
    float used = gaps(layout_.gap, n);
    float leading = 0;
    if (row) {
      // Widths must be settled before heights, since a Fit child's height is measured at its final
      // width.
      main = row_widths(tree_, children, true, inner_w_, layout_.gap, layout_.scroll, m_);
      for (size_t i = 0; i < n; ++i) {
        const NodeStyle& s = children[i].style;
        const float avail = maxf(inner_h_ - s.margin[1] - s.margin[3], 0.0f);
        const Align a = child_align(s, layout_);
        const float h = sized_within(s.height, avail, a == Align::Stretch,
                                     [&] { return height_at(tree_, children[i], main[i], m_); });
        cross[i] = clamp_height(h, s);
        used += s.margin[0] + main[i] + s.margin[2];
      }
      // The used length includes the Fill children's widths, so justifying moves the row only by
      // what they could not take up, for instance because of a maximum.
      leading = align_offset(layout_.justify, inner_w_ - used);
    } else {
      // Two passes along a column: this loop settles every height that does not depend on the
      // others, and the Fill children then share what is left.
      std::vector<size_t> shared;
      float weights = 0;
      for (size_t i = 0; i < n; ++i) {
        const NodeStyle& s = children[i].style;
        const float avail = maxf(inner_w_ - s.margin[0] - s.margin[2], 0.0f);
        const Align a = child_align(s, layout_);
        const float w = sized_within(s.width, avail, a == Align::Stretch,
                                     [&] { return measured(tree_, children[i], m_).width; });
        cross[i] = clamp_width(w, s);
        used += s.margin[1] + s.margin[3];
        if (s.height.kind == SizeKind::Fixed) {
          main[i] = clamp_height(s.height.value, s);
        } else if (s.height.kind == SizeKind::Fit || layout_.scroll) {
          // In a scrolling column a Fill child is measured like a Fit one, because a length that
          // can grow has no remainder to share.
          main[i] = clamp_height(height_at(tree_, children[i], cross[i], m_), s);
        } else {
          shared.push_back(i);
          weights += s.height.value;
          continue;
        }
        used += main[i];
      }
      if (weights > 0) {
        // At this point used holds the gaps, all vertical margins and the settled heights, but not
        // the shared ones.
        share_fill(children, shared, true, inner_h_ - used, main);
      } else {
        // Without Fill weights the free height goes to justification instead.
        leading = align_offset(layout_.justify, inner_h_ - used);
      }
    }

    std::vector<Placement> out;
    float pos = leading;
    const float inner_cross = row ? inner_h_ : inner_w_;
    for (size_t i = 0; i < n; ++i) {
      const NodeStyle& s = children[i].style;
      const float lead_main = row ? s.margin[0] : s.margin[1];
      const float trail_main = row ? s.margin[2] : s.margin[3];
      const float lead_cross = row ? s.margin[1] : s.margin[0];
      const float trail_cross = row ? s.margin[3] : s.margin[2];
      pos += lead_main;
      const float main_at = pos;
      // Adds the gap after the last child too; the extent below takes it off again.
      pos += main[i] + trail_main + layout_.gap;
      // The margins come off the cross room first, so a centred child is centred between its
      // margins, not between the container's edges.
      const float cross_at =
          lead_cross + align_offset(child_align(s, layout_), inner_cross - lead_cross - trail_cross - cross[i]);
      out.push_back(row ? Placement{children[i].id, {pad_[0] + main_at, pad_[1] + cross_at, main[i], cross[i]}}
                        : Placement{children[i].id, {pad_[0] + cross_at, pad_[1] + main_at, cross[i], main[i]}});
    }
    if (layout_.scroll) {
      // Two children of 50 with a gap of 10 leave pos at 120, which gives 110 plus the padding.
      // With no children pos is 0, and the lower limit keeps the removed gap from making the
      // extent negative.
      const float extent = maxf(pos - layout_.gap, 0.0f) + (row ? pad_[0] + pad_[2] : pad_[1] + pad_[3]);
      // The cross size equals the container's own, so there is no scroll range on that axis.
      set_scroll_content_size(tree_, id_, row ? Size{extent, size_.height} : Size{size_.width, extent});
    }
    return out;
  }

  // Children overlap, each placed as if it were alone, with one alignment serving both axes.
  std::vector<Placement> stack(const std::vector<FlowChild>& children) {
    std::vector<Placement> out;
    for (const FlowChild& c : children) {
      const NodeStyle& s = c.style;
      const Align a = child_align(s, layout_);
      const float aw = maxf(inner_w_ - s.margin[0] - s.margin[2], 0.0f);
      const float ah = maxf(inner_h_ - s.margin[1] - s.margin[3], 0.0f);
      const bool stretch = a == Align::Stretch;
      const float w = clamp_width(sized_within(s.width, aw, stretch, [&] { return measured(tree_, c, m_).width; }), s);
      // Comes after the width because a Fit height is measured at the clamped width.
      const float h = clamp_height(sized_within(s.height, ah, stretch, [&] { return height_at(tree_, c, w, m_); }), s);
      out.push_back({c.id,
                     {pad_[0] + s.margin[0] + align_offset(a, aw - w), pad_[1] + s.margin[1] + align_offset(a, ah - h),
                      w, h}});
    }
    return out;
  }

  // The lines come from the same wrap_lines that measure_container uses, so placing breaks where
  // measuring did at an equal inner width.
  std::vector<Placement> wrapping_row(const std::vector<FlowChild>& children) {
    std::vector<Placement> out;
    float top = pad_[1];
    for (const WrapLine& ln : wrap_lines(tree_, children, inner_w_, layout_.gap, layout_.scroll, m_)) {
      float used = gaps(layout_.gap, ln.items.size());
      bool fill = false;
      for (size_t k = 0; k < ln.items.size(); ++k) {
        const NodeStyle& s = children[ln.items[k]].style;
        used += ln.widths[k] + s.margin[0] + s.margin[2];
        fill = fill || s.width.kind == SizeKind::Fill;
      }
      // A line with a Fill child starts at the padding, since that child is there to take up the
      // free width; other lines are justified one by one.
      float x = pad_[0] + (fill ? 0.0f : align_offset(layout_.justify, inner_w_ - used));
      for (size_t k = 0; k < ln.items.size(); ++k) {
        const FlowChild& c = children[ln.items[k]];
        const NodeStyle& s = c.style;
        const Align a = child_align(s, layout_);
        // Heights and alignment are relative to the line, not the container, so a Fill or
        // stretched child becomes as tall as its line.
        const float avail = maxf(ln.height - s.margin[1] - s.margin[3], 0.0f);
        const float w = ln.widths[k];
        const float h = clamp_height(
            sized_within(s.height, avail, a == Align::Stretch, [&] { return height_at(tree_, c, w, m_); }), s);
        out.push_back({c.id, {x + s.margin[0], top + s.margin[1] + align_offset(a, avail - h), w, h}});
        x += s.margin[0] + w + s.margin[2] + layout_.gap;
      }
      top += ln.height + layout_.line_gap;
    }
    return out;
  }

  UiTree& tree_;
  NodeId id_;
  TextMeasure& m_;
  ContainerLayout layout_;
  std::array<float, 4> pad_{};
  Size size_;
  float inner_w_ = 0;
  float inner_h_ = 0;
};

// Stores each rectangle snapped to device pixels in its parent's coordinates.
void apply_placements(UiTree& tree, const std::vector<Placement>& placements) {
  // Without a positive scale the rectangles are stored unrounded.
  const std::optional<float> s = tree.layout_scale;
  for (const Placement& p : placements) {
    Rect r = p.rect;
    if (s && *s > 0) {
      auto snap = [&](float v) { return std::round(v * *s) / *s; };
      const float x = snap(r.x), y = snap(r.y);
      // Rounds the two edges and derives the size from them, so neighbours that touch still touch.
      // At scale 1.5, x = 10.3 and width 20.3 give edges at device pixels 15 and 46, hence x = 10
      // and a width of about 20.67. Rounding the width by itself could open a gap.
      r = Rect{x, y, snap(r.x + r.width) - x, snap(r.y + r.height) - y};
    }
    UiNode& child = node_at(tree, p.id);
    if (!same(child.rect, r)) {
      child.rect = r;
      tree.needs_paint = 1;
    }
  }
}

// Marks the node's measure cache in use for one measure; a measure of the
// same node while it is under way is a broken invariant.
class CacheGuard {
 public:
  explicit CacheGuard(UiNode& node) : cache_(node.measure_cache) {
    // Catches a widget whose measuring leads back to its own node, which would otherwise recurse
    // without end.
    if (cache_.in_use) fatal("already borrowed");
    cache_.in_use = true;
  }
  ~CacheGuard() { cache_.in_use = false; }
  // A copy would clear the flag when it is destroyed while the first guard is still measuring.
  CacheGuard(const CacheGuard&) = delete;
  CacheGuard& operator=(const CacheGuard&) = delete;

 private:
  // A reference into the node, so the node must stay in the tree until the guard is gone.
  MeasureCache& cache_;
};

// The content size of a container measured at a width or without one.
Size measure_container(UiTree& tree, NodeId id, const NodeStyle& style, bool has_width, float width, TextMeasure& m) {
  const UiNode& node = node_at(tree, id);
  const ContainerLayout layout = *node.layout;
  const std::array<float, 4> pad = effective_padding(node);
  // Means something only with has_width; the calls below pass that flag along with it.
  const float iw = maxf(width - pad[0] - pad[2], 0.0f);
  const std::vector<FlowChild> children = flow_children(tree, id);

  // A wrapping row at a known width takes its height from its lines alone, without asking the
  // widget. Without a width there is nothing to break against, so it is measured below as a single
  // line.
  if (layout.direction == Direction::Row && layout.wrap && has_width) {
    const std::vector<WrapLine> lines = wrap_lines(tree, children, iw, layout.gap, layout.scroll, m);
    float h = pad[1] + pad[3];
    for (const WrapLine& l : lines) h += l.height;
    h += gaps(layout.line_gap, lines.size());
    return Size{width, h};
  }

  std::vector<Size> outer;
  if (layout.direction == Direction::Row) {
    // Each child is then measured at the width the row gives it, so text that wraps there counts
    // with its wrapped height.
    const std::vector<float> widths = row_widths(tree, children, has_width, iw, layout.gap, layout.scroll, m);
    for (size_t i = 0; i < children.size(); ++i) {
      const NodeStyle& s = children[i].style;
      const Size sz = measure_styled(tree, children[i].id, s, true, widths[i], m);
      outer.push_back({sz.width + s.margin[0] + s.margin[2], sz.height + s.margin[1] + s.margin[3]});
    }
  } else {
    for (const FlowChild& c : children) {
      const NodeStyle& s = c.style;
      const bool stretch = child_align(s, layout) == Align::Stretch;
      // A Fit child is measured at the container's width only where a column would stretch it; in
      // a stack it keeps its natural width even when stretched. Fixed children also pass through
      // here, and measure_styled replaces the width with their own.
      const bool at_width = has_width && (s.width.kind != SizeKind::Fit ||
                                          (layout.direction == Direction::Column && stretch));
      const Size sz = measure_styled(tree, c.id, s, at_width, maxf(iw - s.margin[0] - s.margin[2], 0.0f), m);
      outer.push_back({sz.width + s.margin[0] + s.margin[2], sz.height + s.margin[1] + s.margin[3]});
    }
  }
  Size content;
  for (const Size& o : outer) {
    switch (layout.direction) {
      case Direction::Row:
        content = {content.width + o.width, maxf(content.height, o.height)};
        break;
      case Direction::Column:
        content = {maxf(content.width, o.width), content.height + o.height};
        break;
      case Direction::Stack:
        content = {maxf(content.width, o.width), maxf(content.height, o.height)};
        break;
    }
  }
  // A stack has no gaps, as its children share one place.
  if (layout.direction == Direction::Row) content.width += gaps(layout.gap, outer.size());
  if (layout.direction == Direction::Column) content.height += gaps(layout.gap, outer.size());

  // The widget's own size is a lower bound for the container, so one with few or no children can
  // still ask for room.
  const Size own = node_at(tree, id).widget->measure(has_width, width, m);
  const float w = has_width ? width : maxf(pad[0] + pad[2] + content.width, own.width);
  // A Fixed height replaces both the content and the widget's size; the style's limits are applied
  // by the caller, measure_styled.
  const float h = style.height.kind == SizeKind::Fixed ? style.height.value
                                                       : maxf(pad[1] + pad[3] + content.height, own.height);
  return Size{w, h};
}

}  // namespace

// Shares the space by weight while keeping each item within its limits, fixing the items that hit
// a limit and sharing again among the rest. With 300 for three equal weights and one maximum of
// 50, the targets are 100 each; the limited item is fixed at 50 and the others get 250 / 2 = 125.
std::vector<float> distribute_flex(std::span<const FlexItem> items, float space) {
  std::vector<float> sizes(items.size(), 0.0f);
  std::vector<size_t> active(items.size());
  for (size_t i = 0; i < active.size(); ++i) active[i] = i;
  float frozen = 0;
  while (!active.empty()) {
    float weights = 0;
    for (const size_t i : active) weights += items[i].weight;
    // Fixed minimums can use up more than the space; the rest then share 0 and fall back to their
    // own minimums.
    const float room = maxf(space - frozen, 0.0f);
    std::vector<float> target(items.size()), clamped(items.size());
    float excess = 0;
    for (const size_t i : active) {
      // Zero weights give a target of 0 instead of a division by zero, and the minimum still
      // applies.
      target[i] = weights > 0 ? items[i].weight * room / weights : 0.0f;
      clamped[i] = clamp_between(target[i], items[i].min, items[i].max);
      excess += target[i] - clamped[i];
    }
    std::vector<size_t> freeze, rest;
    for (const size_t i : active) {
      // Only items limited in the direction of the total error are fixed in a round. With targets
      // of 100, a maximum of 50 and a minimum of 120, the excess is 50 - 20 = 30, so only the
      // maximum is fixed. The next target is 125, which meets the minimum by itself; fixing both
      // at once would have left that item at 120.
      const bool frozen_here = (excess > 0 && clamped[i] < target[i]) || (excess < 0 && clamped[i] > target[i]);
      (frozen_here ? freeze : rest).push_back(i);
    }
    // Either no item hit a limit or the cuts and raises cancel out, so the clamped sizes stand.
    // Otherwise at least one item leaves the active list each round, so the loop ends.
    if (freeze.empty()) {
      for (const size_t i : active) sizes[i] = clamped[i];
      break;
    }
    for (const size_t i : freeze) {
      sizes[i] = clamped[i];
      frozen += clamped[i];
    }
    active = std::move(rest);
  }
  return sizes;
}

std::vector<FlowChild> flow_children(const UiTree& tree, NodeId id) {
  std::vector<FlowChild> out;
  for (const NodeId child : node_at(tree, id).children) {
    const UiNode& node = node_at(tree, child);
    // Concealed children are still answered, because collapse must see them to bring them back.
    // Layers are placed by open_layer and hidden nodes take no room.
    if (is_layer_root(tree, child) || !node.shown || !node.style) continue;
    out.push_back({child, *node.style});
  }
  return out;
}

// Answers one width per child, without margins, in the order of the children.
std::vector<float> row_widths(UiTree& tree, std::span<const FlowChild> children, bool constrained, float available,
                              float gap, bool scroll, TextMeasure& m) {
  std::vector<float> widths(children.size(), 0.0f);
  std::vector<size_t> shared;
  // Starts with all gaps and gathers every margin, also those of Fill children, so the shared
  // space is what remains for the children themselves.
  float used = gaps(gap, children.size());
  float weights = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    const NodeStyle& s = children[i].style;
    used += s.margin[0] + s.margin[2];
    if (s.width.kind == SizeKind::Fixed) {
      widths[i] = clamp_width(s.width.value, s);
    } else if (s.width.kind == SizeKind::Fit || !constrained || scroll) {
      // Without a limit on the width, or when the row scrolls, a Fill child has no remainder to
      // take and is measured like a Fit one.
      widths[i] = clamp_width(measured(tree, children[i], m).width, s);
    } else {
      shared.push_back(i);
      weights += s.width.value;
      continue;
    }
    used += widths[i];
  }
  if (constrained && weights > 0) share_fill(children, shared, false, available - used, widths);
  return widths;
}

std::vector<WrapLine> wrap_lines(UiTree& tree, std::span<const FlowChild> children, float available, float gap,
                                 bool scroll, TextMeasure& m) {
  std::vector<WrapLine> lines;
  float current = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    const float outer = outer_basis(tree, children[i], m);
    // The first child of a line is taken whatever its width, so a child wider than the row gets a
    // line to itself. With 100 available, a gap of 10 and widths of 40, 40 and 30, the first two
    // need 90 and the third would need 130, so it opens a new line.
    if (!lines.empty() && current + gap + outer <= available) {
      current += gap + outer;
    } else {
      lines.emplace_back();
      current = outer;
    }
    lines.back().items.push_back(i);
  }
  for (WrapLine& line : lines) {
    // Widths are worked out line by line, so Fill children share only what their own line leaves.
    // The resulting widths are indexed by position in the line, while items holds positions in the
    // full list.
    std::vector<FlowChild> members;
    for (const size_t i : line.items) members.push_back(children[i]);
    line.widths = row_widths(tree, members, true, available, gap, scroll, m);
    for (size_t k = 0; k < members.size(); ++k) {
      const NodeStyle& s = members[k].style;
      const float h = s.height.kind == SizeKind::Fixed ? s.height.value : height_at(tree, members[k], line.widths[k], m);
      line.height = maxf(line.height, s.margin[1] + s.margin[3] + h);
    }
  }
  return lines;
}

Size measure_styled(UiTree& tree, NodeId id, const NodeStyle& style, bool has_width, float width, TextMeasure& m) {
  if (style.width.kind == SizeKind::Fixed) {
    // A Fixed width overrides whatever the caller asked for, so calls with and without a width
    // share one cache entry.
    has_width = true;
    width = style.width.value;
  }
  // The key is the exact bit pattern of the width, so even a tiny difference is a new measure,
  // while a NaN width can still match itself.
  const uint32_t key = has_width ? std::bit_cast<uint32_t>(width) : MeasureCache::kNoWidth;
  {
    const UiNode& node = node_at(tree, id);
    // Checked before the lookup so that a nested measure of the same node fails even when its size
    // is cached.
    if (node.measure_cache.in_use) fatal("already borrowed");
    for (const MeasureCache::Entry& e : node.measure_cache.entries) {
      if (e.key == key) return e.size;
    }
  }
  Size size;
  {
    CacheGuard guard(node_at(tree, id));
    if (!node_at(tree, id).layout) {
      const Size own = node_at(tree, id).widget->measure(has_width, width, m);
      // For a node without a layout the given width stands whatever the widget answers; the widget
      // then decides only the height, unless that is Fixed.
      size = Size{has_width ? width : own.width, style.height.kind == SizeKind::Fixed ? style.height.value : own.height};
    } else {
      size = measure_container(tree, id, style, has_width, width, m);
    }
  }
  // The limits also apply to a width the caller gave, so the answer can be narrower or wider than
  // what was asked for.
  size = Size{clamp_width(size.width, style), clamp_height(size.height, style)};
  // Stored after the clamp, so a cache hit returns the final size. The entries stay valid only
  // while the style and content are the same.
  std::vector<MeasureCache::Entry>& entries = node_at(tree, id).measure_cache.entries;
  // Drops the oldest entry, not the least used one, as a hit does not reorder the list.
  if (entries.size() >= MeasureCache::kEntries) entries.erase(entries.begin());
  entries.push_back({key, size});
  return size;
}

Size measure_node(UiTree& tree, NodeId id, TextMeasure& m) {
  const std::optional<NodeStyle>& own = node_at(tree, id).style;
  const NodeStyle style = own ? *own : NodeStyle{};
  const float w = measure_styled(tree, id, style, false, 0, m).width;
  // The first measure gives the natural width after clamping, but its height may belong to the
  // unclamped width. Text 320 wide and one line high, limited to 200, needs this second measure to
  // learn the height of its wrapped lines.
  return measure_styled(tree, id, style, true, w, m);
}

void set_scroll_content_size(UiTree& tree, NodeId id, Size size) {
  UiNode& node = node_at(tree, id);
  if (!same(node.content_size, size)) {
    node.content_size = size;
    tree.needs_paint = 1;
    tree.bounds_stale = 1;
  }
  // Runs even when the content size is unchanged: the node's own rectangle may have changed, and
  // with it the range the offset must lie in.
  set_scroll_offset(tree, id, node.scroll_x, node.scroll_y);
}

void layout_tree(UiTree& tree, TextMeasure& m) {
  if (!tree.needs_layout) return;
  // Cleared before the pass, so a request raised during it is kept for the next call.
  tree.needs_layout = 0;
  // Nodes can move under a pointer that stays still.
  if (tree.pointer_inside) tree.hover_stale = 1;

  std::vector<NodeId> stack{tree.root};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const UiNode& node = node_at(tree, id);
    const Size size{node.rect.width, node.rect.height};
    if (node.layout) {
      // An equal size skips the whole subtree, so a change further down must have cleared the
      // stamps of the containers above it or it will not be reached. Only the size counts: a
      // container that merely moved keeps its children's rectangles, which are relative to it.
      if (node.layout_stamp && same(*node.layout_stamp, size)) continue;
      apply_placements(tree, Placer(tree, id, m).place());
      node_at(tree, id).layout_stamp = size;
    }
    // Nodes without a layout leave their children's rectangles alone, but containers further down
    // must still be visited.
    const std::vector<NodeId>& children = node_at(tree, id).children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }

  // Waits until the pass has set the content sizes that offsets depend on. The list is emptied
  // first, so scrolls queued meanwhile are not lost; targets removed since are skipped.
  for (const UiTree::PendingScroll& p : std::exchange(tree.pending_scrolls, {})) {
    if (node_live(tree, p.node)) set_scroll_offset(tree, p.node, p.x, p.y);
  }
  // Comes last because the bounds are built from the final rectangles and scroll offsets.
  if (tree.bounds_stale) {
    tree.bounds_stale = 0;
    update_visual_bounds(tree);
  }
}

std::pair<float, float> scroll_bar_insets(const UiWindow& window, NodeId bar, bool vertical) {
  const UiTree& tree = window.tree;
  const Rect r = node_layer_rect(tree, bar);
  const Rect root = node_at(tree, tree.root).rect;
  const float top = window.corner_top;
  const float bottom = window.corner_bottom;
  if (vertical) {
    const float gap = root.width - r.right() + 7;
    // An inset is needed only where the bar lies close enough to the window's side to meet its
    // corner. A bar touching the right side, starting at y = 0 with a top corner of 20, has a gap
    // of 7 and gets 20 - 6 - 0 = 14; one starting at y = 30 gets 0.
    const float start = top > 0 && gap < top ? maxf(top - 6 - r.y, 0.0f) : 0.0f;
    const float end = bottom > 0 && gap < bottom ? maxf(r.bottom() - root.height + bottom - 6, 0.0f) : 0.0f;
    return {start, end};
  }
  // A horizontal bar considers only the bottom corners, one at each end, and only when it lies
  // near the bottom side.
  if (bottom <= 0 || !(root.height - r.bottom() + 7 < bottom)) return {0.0f, 0.0f};
  return {maxf(bottom - 6 - r.x, 0.0f), maxf(r.right() - root.width + bottom - 6, 0.0f)};
}

// Lays out first, so that the scroll ranges are known, then updates the bars from them, then lays
// out again for bars that appeared or vanished.
void layout_ui_window(UiWindow& window, TextMeasure& measure) {
  UiTree& tree = window.tree;
  CachedTextMeasure m(measure, window.measure_caches);
  if (!tree.layout_scale || *tree.layout_scale != window.ui_scale) {
    tree.layout_scale = window.ui_scale;
    // Stored rectangles were snapped for the old scale, and with unchanged sizes the stamps would
    // keep them from being placed again.
    clear_all_stamps(tree);
    tree.needs_layout = 1;
    tree.bounds_stale = 1;
  }
  layout_tree(tree, m);

  // A copy, so that neither this loop nor the search inside it depends on the tree's list while
  // nodes are being changed.
  const std::vector<ScrollBarLink> links = tree.scroll_bar_links;
  for (const ScrollBarLink& link : links) {
    if (!node_live(tree, link.bar) || !node_live(tree, link.target)) continue;
    const UiNode& target = node_at(tree, link.target);
    auto range_on = [&](uint8_t axis) {
      return axis ? maxf(target.content_size.height - target.rect.height, 0.0f)
                  : maxf(target.content_size.width - target.rect.width, 0.0f);
    };
    ScrollBarState next;
    next.offset = link.axis ? target.scroll_y : target.scroll_x;
    next.range = range_on(link.axis);
    next.viewport = link.axis ? target.rect.height : target.rect.width;
    if (next.range > 0) {
      // Two bars share a corner only if the other axis has a live bar of its own and something to
      // scroll as well.
      const auto other = std::find_if(links.begin(), links.end(), [&](const ScrollBarLink& l) {
        return l.target == link.target && l.axis != link.axis && node_live(tree, l.bar);
      });
      next.both = other != links.end() && range_on(other->axis) > 0;
    }
    const bool shown = next.range > 0;
    // Called only when the visibility really changes, so a settled window is not disturbed on each
    // layout.
    if (static_cast<bool>(node_at(tree, link.bar).shown) != shown) set_node_visible(tree, link.bar, shown);
    std::tie(next.start_inset, next.end_inset) = scroll_bar_insets(window, link.bar, link.axis == 1);

    Widget& widget = *node_at(tree, link.bar).widget;
    // The type is checked before the cast below, so a linked node with another widget is shown and
    // hidden but gets no state.
    if (widget.type_id() != type_id_of<ScrollBar>()) continue;
    ScrollBarState& state = static_cast<ScrollBar&>(widget).state;
    // Stops here when nothing changed, which keeps a layout from requesting a repaint each time it
    // runs.
    if (state == next) continue;
    state = next;
    // An embedded window only raises a flag, while one with a host of its own asks it directly.
    if (window.embedding_origin) {
      window.repaint_wanted = 1;
    } else if (window.host) {
      window.host->invalidate();
    }
  }
  // Returns at once unless the bar changes asked for a new layout.
  layout_tree(tree, m);
}

Size layout_fit_root(UiWindow& window, NodeId id, TextMeasure& measure) {
  UiTree& tree = window.tree;
  // With no layout pending the root keeps its size and nothing is measured.
  if (tree.needs_layout) {
    const std::optional<NodeStyle>& style = node_at(tree, id).style;
    Size size;
    // Both sizes are known from the style, so measuring the whole tree can be skipped.
    if (style && style->width.kind == SizeKind::Fixed && style->height.kind == SizeKind::Fixed) {
      size = Size{style->width.value, style->height.value};
    } else {
      CachedTextMeasure m(measure, window.measure_caches);
      size = measure_node(tree, id, m);
    }
    set_node_rect(tree, tree.root, Rect{0, 0, size.width, size.height});
  }
  layout_ui_window(window, measure);
  // Answers the rectangle as laid out, which can differ from the measured size after snapping to
  // device pixels.
  const Rect r = node_at(tree, id).rect;
  return Size{r.width, r.height};
}

void update_visual_bounds(UiTree& tree) {
  std::vector<NodeId> order;  // parents before children
  std::vector<NodeId> stack{tree.root};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    order.push_back(id);
    const std::vector<NodeId>& children = node_at(tree, id).children;
    stack.insert(stack.end(), children.begin(), children.end());
  }
  // Going backwards reaches children before their parents, so each node merges bounds that are
  // already up to date.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    UiNode& node = node_at(tree, *it);
    const Rect& r = node.rect;
    // Leaves 8 on each side for painting beyond the rectangle: 100 by 20 at (10, 10) becomes 116
    // by 36 at (2, 2).
    Rect own{r.x - 8, r.y - 8, maxf(r.width + 16, 0.0f), maxf(r.height + 16, 0.0f)};
    // A node that clips, or whose content overflows it, keeps just this box, since children cannot
    // show beyond it.
    const bool clips = node.clips || node.content_size.width > r.width || node.content_size.height > r.height;
    if (!clips) {
      float left = own.x, top = own.y, right = own.right(), bottom = own.bottom();
      for (const NodeId child_id : node.children) {
        const UiNode& child = node_at(tree, child_id);
        if (!child.shown || child.concealed || is_layer_root(tree, child_id)) continue;
        Rect b = child.visual_bounds;
        if (child.scale != 1.0f) {
          const float s = child.scale;
          // Scales around the top left corner of the child's rectangle, which stays put. With that
          // corner at 100, bounds starting at 92 and a scale of 0.5, the new start is 0.5 * -8 +
          // 100 = 96.
          b = Rect{s * (b.x - child.rect.x) + child.rect.x, s * (b.y - child.rect.y) + child.rect.y, b.width * s,
                   b.height * s};
        }
        // A child's bounds are in this node's coordinates; adding the node's position and taking
        // off its scroll brings them into its parent's, where the node's own bounds are kept.
        b.x += child.paint_offset_x + r.x - node.scroll_x;
        b.y += child.paint_offset_y + r.y - node.scroll_y;
        left = minf(left, b.x);
        top = minf(top, b.y);
        right = maxf(right, b.right());
        bottom = maxf(bottom, b.bottom());
      }
      own = Rect{left, top, right - left, bottom - top};
    }
    node.visual_bounds = own;
  }
}

}  // namespace velk::kit
