// Each widget's draw record in the dark and the light theme, at scales 1 and
// 1.5, at rest, hovered, disabled and with the focus ring, compared with the
// reviewed records in golden/widgets/. VELK_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ui/keycaps.h"
#include "kit/ui/tests/support.h"
#include "kit/ui/tests/widgets/golden.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/boxes.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/frames.h"
#include "kit/ui/widgets/page.h"
#include "kit/ui/widgets/paint_rules.h"
#include "kit/ui/widgets/rows.h"
#include "kit/ui/widgets/scroll.h"

namespace velk::kit {
namespace golden_test {

// One widget to record, with the rect it is painted in. The name goes into the record's heading,
// so renaming a case changes the golden text.
struct Case {
  std::string name;
  std::function<std::unique_ptr<Widget>()> make;
  Rect rect;
  bool states = true;  // paint it hovered, disabled and focused too
};

template <class W>
std::function<std::unique_ptr<Widget>()> make(W w) {
  // Keeps a copy of the filled-in widget and hands out a new copy on each call, so what one
  // painting changes in the widget's own fields does not reach the next. State held through a
  // shared pointer is still common to all copies.
  return [w]() { return std::make_unique<W>(w); };
}

Button button(ButtonStyle style, ButtonMark mark = ButtonMark::None, bool compact = false) {
  Button b;
  b.label = "Apply";
  b.style = style;
  b.mark = mark;
  b.compact = compact;
  return b;
}

// Cases are recorded in the order of this list. Moving one changes the golden text even when its
// drawing stays the same.
std::vector<Case> button_cases() {
  std::vector<Case> out;
  const char* names[] = {"standard", "accent", "outline", "link", "accent-outline", "warning-outline", "warning",
                         "danger"};
  // The number is cast straight to ButtonStyle, so the names above must stand in the order of that
  // enum, and both the list and the bound of 8 must follow if a style is added.
  for (uint8_t s = 0; s < 8; ++s) {
    out.push_back({std::string("button-") + names[s], make(button(ButtonStyle(s))), {10, 10, 90, 32}});
  }
  out.push_back({"button-plus", make(button(ButtonStyle::Standard, ButtonMark::Plus)), {10, 10, 90, 32}});
  out.push_back({"button-box", make(button(ButtonStyle::Standard, ButtonMark::EmptyBox)), {10, 10, 100, 32}});
  out.push_back({"button-checked", make(button(ButtonStyle::Accent, ButtonMark::CheckedBox, true)), {10, 10, 100, 28}});
  Button flash = button(ButtonStyle::Standard);
  // Filling in the text by hand is enough here, as the widget is painted directly and no clock
  // runs.
  flash.flash.text = "Done";
  out.push_back({"button-flash", make(flash), {10, 10, 90, 32}});
  // Armed from the start, so the face shows its second label without any input.
  auto shared = std::make_shared<ConfirmShared>(ConfirmShared{.label = "Reset", .confirm_label = "Sure?", .armed = true});
  out.push_back({"confirm-armed", make(ConfirmButtonFace(shared)), {10, 10, 90, 32}});
  ToolButton icon;
  icon.icon = Icon::Search;
  out.push_back({"tool-icon", make(icon), {10, 10, 32, 28}});
  ToolButton text;
  text.text = "Fit";
  text.on = true;
  text.framed = true;
  out.push_back({"tool-text-on", make(text), {10, 10, 40, 28}});
  // The same object is changed from case to case, so the muted button is still framed. Each make()
  // copies the state at that moment, and later changes do not touch earlier cases.
  text.on = false;
  text.muted = true;
  out.push_back({"tool-text-muted", make(text), {10, 10, 40, 28}});
  SidebarItem item;
  item.label = "General";
  out.push_back({"sidebar", make(item), {10, 10, 160, 36}});
  item.selected = true;
  out.push_back({"sidebar-selected", make(item), {10, 10, 160, 36}});
  CommandRow row;
  row.label = "Open file";
  row.chord = key_caps_for(KeyChord{.key = 'O', .ctrl = 1});
  out.push_back({"command-row", make(row), {10, 10, 220, 32}});
  out.push_back({"esc-hint", make(EscHint{}), {10, 10, 40, 24}, false});
  return out;
}

std::vector<Case> icon_cases() {
  std::vector<Case> out;
  // The nominal size goes to draw_snapped_icon with the centre of the same 24 x 24 rect, so the
  // sizes differ and the place does not. 0.5 is the extreme case, smaller than a pixel at both
  // scales.
  for (float nominal : {14.0f, 10.0f, 0.5f}) {
    struct IconProbe final : WidgetOf<IconProbe> {
      float n = 14;
      void paint(DrawContext& c, const Rect& r, const PaintState&) override {
        draw_snapped_icon(c, Icon::Check, r.x + r.width / 2, r.y + r.height / 2, n, theme_colors()[ThemeRole::Text], 1.4f);
      }
    };
    IconProbe p;
    p.n = nominal;
    // Ten times the size gives a name without a decimal point: 14 becomes icon-140 and 0.5 becomes
    // icon-5.
    out.push_back({"icon-" + std::to_string(static_cast<int>(nominal * 10)), make(p), {10, 10, 24, 24}, false});
  }
  // The lambda is called on the spot. It gives the local type a scope of its own and passes one
  // finished widget to make().
  out.push_back({"check-glyph", make([] {
                   struct Glyph final : WidgetOf<Glyph> {
                     void paint(DrawContext& c, const Rect& r, const PaintState& s) override {
                       draw_check_glyph(c, {r.x, r.y, 14, 14}, true, s);
                       // The second glyph starts 20 to the right and is 14 wide, which gives the
                       // rect its width of 34.
                       draw_check_glyph(c, {r.x + 20, r.y, 14, 14}, false, s);
                     }
                   };
                   return Glyph{};
                 }()),
                 {10, 10, 34, 14}});
  return out;
}

std::vector<Case> bar_cases() {
  std::vector<Case> out;
  ScrollBarWidget bar;
  // The upright bar stands at the right edge of a 200 x 100 area (188 + 12) and the level one
  // along its bottom (88 + 12).
  bar.axis = 1;
  bar.state = ScrollBarState{.offset = 450, .range = 900, .viewport = 100};
  out.push_back({"bar-rest", make(bar), {188, 0, 12, 100}, false});
  // The settings build up from here, so a value meant for one case is put back before the next, as
  // with dragging and contrast below.
  bar.progress = 1;
  bar.dragging = true;
  out.push_back({"bar-dragged", make(bar), {188, 0, 12, 100}, false});
  bar.dragging = false;
  bar.progress = 0.5f;
  bar.contrast = true;
  out.push_back({"bar-contrast", make(bar), {188, 0, 12, 100}, false});
  bar.contrast = false;
  bar.axis = 0;
  bar.opacity = 0.5f;
  bar.state.both = true;
  out.push_back({"bar-horizontal-faded", make(bar), {0, 88, 200, 12}, false});
  // A fully transparent bar is recorded as well, so a change in what it draws shows up.
  bar.opacity = 0;
  out.push_back({"bar-invisible", make(bar), {0, 88, 200, 12}, false});
  return out;
}

std::vector<Case> marker_cases() {
  std::vector<Case> out;
  // All times are fixed, and the row gets its clock by hand, so the records do not depend on when
  // the test runs.
  const MonoInstant t0{100, 0};
  // Turns seconds after t0 into an instant by splitting off the whole part: at(1.13) is second 101
  // and about 130 million nanoseconds. It is meant for s of 0 or more, since the parts are
  // unsigned.
  auto at = [&](double s) { return MonoInstant{100 + static_cast<uint64_t>(s), static_cast<uint32_t>((s - static_cast<uint64_t>(s)) * 1e9)}; };
  LabeledRow row;
  row.top_rule = true;
  row.marker = RowMarker{.shown_at = t0, .anim_at = t0};
  // 0.17 s after the marker appeared, which catches it on the way in; the next case looks at 1 s,
  // when it has settled.
  row.clock = at(0.17);
  out.push_back({"marker-appearing", make(row), {0, 0, 300, 52}});
  row.clock = at(1);
  out.push_back({"marker-shown", make(row), {0, 0, 300, 52}});
  // The marker is given a new target at 1 s and painted 0.13 s later, then again at 2 s. The row
  // is reused, so the times must keep rising from case to case.
  row.marker.retarget(true, at(1));
  row.clock = at(1.13);
  out.push_back({"marker-expanding", make(row), {0, 0, 300, 52}});
  row.clock = at(2);
  out.push_back({"marker-expanded", make(row), {0, 0, 300, 52}});
  row.marker.retarget(false, at(2));
  // The marker shrinks back and disappears from the same moment, and the picture is taken 0.09 s
  // into both.
  row.marker.hidden_at = at(2);
  row.clock = at(2.09);
  out.push_back({"marker-disappearing", make(row), {0, 0, 300, 52}});
  LabeledRow none;
  out.push_back({"marker-none", make(none), {0, 0, 300, 52}});
  return out;
}

std::vector<Case> choice_cases() {
  std::vector<Case> out;
  Toggle t;
  out.push_back({"toggle-off", make(t), {10, 10, 40, 22}});
  t.on = true;
  out.push_back({"toggle-on", make(t), {10, 10, 40, 22}});
  t.small = true;
  out.push_back({"toggle-small-on", make(t), {10, 10, 32, 18}});
  // One shared cell says which option is chosen, and an item compares it with its own index. With
  // 1 in the cell, the item at index 1 is painted as chosen and the one at 0 is not.
  auto chosen = std::make_shared<uint64_t>(1);
  OptionItem item;
  item.label = "Width";
  item.chosen = chosen;
  item.index = 1;
  out.push_back({"option-chosen", make(item), {10, 10, 70, 32}});
  item.index = 0;
  out.push_back({"option-other", make(item), {10, 10, 70, 32}});
  // The group is painted on its own, outside a tree, so the record holds what the group itself
  // draws and not its items.
  OptionGroup group;
  out.push_back({"option-group", make(group), {10, 10, 200, 32}});
  auto cell = std::make_shared<std::optional<uint64_t>>(2);
  Swatch sw;
  sw.chosen = cell;
  sw.index = 2;
  sw.colour = 0x336699;
  out.push_back({"swatch-chosen", make(sw), {10, 10, 24, 24}});
  sw.index = 0;
  out.push_back({"swatch-other", make(sw), {10, 10, 24, 24}});
  SwatchGroup swatches;
  swatches.chosen = cell;
  // Three swatches of 24 with two gaps of 6 make 84, which agrees with swatches 30 apart.
  out.push_back({"swatch-group", make(swatches), {10, 10, 84, 24}});
  return out;
}

std::vector<Case> frame_cases() {
  std::vector<Case> out;
  out.push_back({"dialog-frame", make(PaintedDialogFrame{}), {0, 0, 420, 200}, false});
  out.push_back({"dialog-footer", make(DialogFooter{}), {0, 140, 420, 60}, false});
  Splitter sp;
  // A splitter is 7 thick across its line, so the rect turns with the axis: 7 x 300 here and 300 x
  // 7 below.
  out.push_back({"splitter-row", make(sp), {100, 0, 7, 300}});
  sp.axis = 1;
  out.push_back({"splitter-column", make(sp), {0, 100, 300, 7}});
  out.push_back({"tab-close", make(TabCloseButton{}), {10, 10, 22, 22}});
  out.push_back({"card", make(Card{}), {10, 10, 300, 120}, false});
  Crumb crumb;
  crumb.text = "Settings";
  crumb.link = true;
  out.push_back({"crumb-link", make(crumb), {10, 10, 60, 20}});
  // The same text once as a link and once as the current place, so the two records differ by the
  // link flag and not by the label.
  crumb.link = false;
  out.push_back({"crumb-current", make(crumb), {10, 10, 60, 20}});
  out.push_back({"crumb-separator", make(CrumbSeparator{}), {70, 10, 18, 20}});
  RuleLine rule;
  out.push_back({"rule", make(rule), {0, 50, 300, 1}, false});
  rule.faint = true;
  out.push_back({"rule-faint", make(rule), {0, 50, 300, 1}, false});
  return out;
}

// These widgets are painted at rest only, so each case passes false for the states and gives four
// sections.
std::vector<Case> box_cases() {
  std::vector<Case> out;
  TagLabel tag;
  tag.text = "Default";
  out.push_back({"tag", make(tag), {10, 10, 60, 24}, false});
  tag.accent = true;
  out.push_back({"tag-accent", make(tag), {10, 10, 60, 24}, false});
  FramedText framed;
  framed.text = "Ctrl+K";
  out.push_back({"framed", make(framed), {10, 10, 70, 28}, false});
  framed.marked = true;
  out.push_back({"framed-marked", make(framed), {10, 10, 70, 28}, false});
  NoteBox note;
  out.push_back({"note", make(note), {10, 10, 300, 42}, false});
  note.warning = true;
  out.push_back({"note-warning", make(note), {10, 10, 300, 28}, false});
  ChordStrip strip;
  // One strip with plain text, single keys, a group of caps and a mouse button, so the kinds of
  // part are also recorded side by side.
  strip.parts = {ChordText{"Press"}, ChordKey{"Ctrl"}, ChordKey{"K"}, ChordText{"then"},
                 KeyCaps{.parts = {"Shift", "P"}}, ChordKey{"mouse:Left"}};
  out.push_back({"chord-strip", make(strip), {10, 10, 400, 26}, false});
  RowHighlight hl;
  hl.on = true;
  out.push_back({"row-highlight", make(hl), {0, 0, 300, 32}, false});
  out.push_back({"divider", make(Divider{}), {10, 10, 17, 18}, false});
  out.push_back({"window-rule", make(WindowRule{}), {0, 40, 300, 1}, false});
  out.push_back({"prompt", make(PromptGlyph{}), {10, 10, 14, 20}, false});
  SurfaceBox surface;
  surface.top_rule = true;
  surface.surface = 1;
  surface.edge = 1;
  out.push_back({"surface-right", make(surface), {0, 0, 200, 100}, false});
  surface.edge = 7;
  out.push_back({"surface-edge7", make(surface), {0, 0, 200, 100}, false});
  PlaceholderBox placeholder;
  placeholder.text = "No rules yet";
  out.push_back({"placeholder", make(placeholder), {10, 10, 300, 80}, false});
  KindBadge badge;
  badge.text = "Folder";
  out.push_back({"badge", make(badge), {10, 10, 64, 26}, false});
  badge.selected = true;
  out.push_back({"badge-selected", make(badge), {10, 10, 64, 26}, false});
  CountRow count;
  count.text = "Hidden files";
  count.count = 12;
  count.chevron = true;
  out.push_back({"count-row", make(count), {10, 10, 200, 24}, false});
  out.push_back({"overlay-panel", make(OverlayPanel{}), {0, 0, 300, 40}, false});
  Scrim scrim;
  // The scrim is painted with its defaults first, before radius and alpha are set.
  out.push_back({"scrim-zero", make(scrim), {0, 0, 300, 200}, false});
  scrim.radius = 8;
  scrim.alpha = 0.5f;
  out.push_back({"scrim", make(scrim), {0, 0, 300, 200}, false});
  out.push_back({"help-card", make(HelpCard{}), {20, 20, 260, 160}, false});
  out.push_back({"drop-highlight", make(DropHighlight{}), {0, 0, 200, 100}, false});
  DropZone zone;
  out.push_back({"drop-zone", make(zone), {0, 0, 400, 300}, false});
  zone.active = true;
  out.push_back({"drop-zone-active", make(zone), {0, 0, 400, 300}, false});
  DropGlyph glyph;
  out.push_back({"drop-glyph-refused", make(glyph), {100, 100, 60, 44}, false});
  glyph.active = true;
  out.push_back({"drop-glyph", make(glyph), {100, 100, 60, 44}, false});
  PageTargetFrame target;
  target.dim = 1;
  // The rect starts between pixels on purpose of the record: 10.2 is 10.2 pixels at scale 1 and
  // 15.3 at 1.5, so the text shows where the edges end up.
  out.push_back({"target-dim", make(target), {10.2f, 10.2f, 300, 400}, false});
  // Dim goes back to 0, so the next record shows the highlight and its label alone.
  target.dim = 0;
  target.highlight = 1;
  target.label = "Page 3";
  out.push_back({"target-highlight", make(target), {10.2f, 10.2f, 300, 400}, false});
  return out;
}

struct Variant {
  const char* name;
  PaintState state;
};
// The first entry has no flag set and the others set one each. The skip in record_family counts on
// this: it adds up the three flags and takes 0 to mean at rest.
const Variant kVariants[] = {
    {"rest", {}},
    {"hovered", {.hovered = 1}},
    {"disabled", {.disabled = 1}},
    {"focus", {.focus_ring = 1}},
};

// Every case in every theme, scale and state, as one text.
std::string record_family(const std::vector<Case>& cases) {
  test::TableMeasure measure;
  std::string out;
  for (const Case& c : cases) {
    // 0 is dark and 1 is light. Theme, scale and state are nested in this order, which is also the
    // order of the sections, so swapping two loops would change the golden files.
    for (uint8_t theme : {0, 1}) {
      for (float scale : {1.0f, 1.5f}) {
        for (const Variant& v : kVariants) {
          // A case without states keeps its rest entry alone, 2 themes x 2 scales = 4 sections;
          // one with states gets 16.
          if (!c.states && v.state.hovered + v.state.disabled + v.state.focus_ring > 0) continue;
          // The theme is a global flag that widgets read while painting, so it must be set before
          // paint, and here it is set before the widget is made as well.
          set_theme_flag(theme);
          std::unique_ptr<Widget> w = c.make();
          const auto lines = test::recorded("VelkKit.Golden", measure,
                                            [&](DrawContext& d) { w->paint(d, c.rect, v.state); }, scale);
          // Each section starts with a heading such as "== button-link light 1.5 focus", so a
          // difference in the golden file can be traced to its case.
          out += "== " + c.name + " " + (theme ? "light" : "dark") + " " + (scale == 1 ? "1" : "1.5") + " " +
                 v.name + "\n";
          for (const std::string& l : lines) out += l + "\n";
        }
      }
    }
  }
  // Back to dark, as the flag would otherwise stay light for tests that run later in the same
  // process.
  set_theme_flag(0);
  return out;
}

// The family is also the name of the golden file, so renaming one here means moving the file too.
void check_family(const std::string& family, const std::vector<Case>& cases) {
  test::expect_golden(family, record_family(cases));
}

// One test and one file per family, so a changed widget fails its own family and leaves the others
// readable.
TEST(GoldenRecords, Buttons) { check_family("buttons", button_cases()); }
TEST(GoldenRecords, Icons) { check_family("icons", icon_cases()); }
TEST(GoldenRecords, ScrollBars) { check_family("scroll_bars", bar_cases()); }
TEST(GoldenRecords, Markers) { check_family("markers", marker_cases()); }
TEST(GoldenRecords, Choices) { check_family("choices", choice_cases()); }
TEST(GoldenRecords, FramesAndPages) { check_family("frames", frame_cases()); }
TEST(GoldenRecords, Boxes) { check_family("boxes", box_cases()); }

}  // namespace golden_test
}  // namespace velk::kit
