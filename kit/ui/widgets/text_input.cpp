/*
 * Turns widget events into edits of a `TextBox` and reports the results to the owner.
 * `TextInput::event` notes the box's revision before it acts, and the editing paths end in
 * `text_input_after_edit`, which compares revisions to decide on a `TextChanged` and then
 * refreshes the caret. Clipboard text, paste requests, focus, timed ticks and redraws are not
 * carried out here but left in the event context for its caller. For password fields, the button
 * only posts `RevealClicked`; the field flips the mask and updates the state they share.
 */
#include "kit/ui/widgets/text_input.h"

#include <utility>
#include <vector>

#include "kit/core/event_handlers.h"
#include "kit/core/host_services.h"
#include "kit/core/kit_messages.h"
#include "kit/core/os.h"
#include "kit/core/ui_tree.h"

namespace velk::kit {
namespace text_input_detail {

constexpr uint16_t kKeyBackspace = 8;
// The limit for menu replies: a value at or above it is refused before the cast to
// `TextEditAction`, so it must stay in step with the commands the menu offers.
constexpr uint32_t kEditCommands = 6;

// The remainder is below one second, so it fits the 32-bit field: 1,500,000,000 ns becomes 1 s and
// 500,000,000 ns.
MonoInstant instant_of(uint64_t ns) {
  return MonoInstant{ns / kNanosPerSecond, static_cast<uint32_t>(ns % kNanosPerSecond)};
}
uint64_t ns_of(MonoInstant at) { return at.seconds * kNanosPerSecond + at.nanoseconds; }

// Rules out only the Cmd key; callers that care about Shift or Alt test them separately.
bool ctrl_only(const KeyChord& k) { return k.ctrl && !k.cmd; }
bool plain(const KeyChord& k) { return !k.ctrl && !k.shift && !k.alt && !k.cmd; }

void post(NodeContext& context, Payload payload) {
  context.context.messages.push_back({std::move(payload), context.node});
}

// Without a metrics service the answer is no, which leaves Paste disabled in the menu.
bool clipboard_has_text() {
  SystemMetrics* metrics = system_metrics();
  return metrics && metrics->clipboard_has_text();
}

// False when everything is already selected and when the text is empty. Selection positions count
// characters, so they are compared with the character count, not the byte length.
bool selects_all_possible(const TextBox& box) {
  return box.selection_start() > 0 || box.selection_end() < utf8_char_count(box.text.view());
}

// Runs one context-menu command: its clipboard text or paste request, then
// the after-edit step unless it was refused or only asked for a paste.
void run_edit_command(TextInput& input, TextEditAction action, uint64_t revision, NodeContext& context) {
  EditOutcome outcome = textbox_edit_action(input.box, action);
  switch (outcome.kind) {
    case EditOutcome::Kind::Refused:
      return;
    case EditOutcome::Kind::Clipboard:
      context.context.clipboard_text = std::string(outcome.clipboard.view());
      break;
    // Only notes which node wants the paste. The text has not changed yet, so the after-edit step
    // is skipped.
    case EditOutcome::Kind::PasteRequested:
      context.context.paste = context.node;
      return;
    default:
      break;
  }
  text_input_after_edit(input, revision, context);
}

void open_text_menu(TextInput& input, const WidgetEvent& event, NodeContext& context) {
  const TextBox& box = input.box;
  float x = event.x, y = event.y;
  const bool from_keyboard = !event.has_position;
  // A menu opened from the keyboard has no pointer position, so it goes to the caret's x at the
  // field's bottom edge, or to the start of the text area when no text measure is available.
  if (from_keyboard) {
    TextMeasure* measure = context.context.text_measure;
    x = context.rect.x + input.left_inset + (measure ? textbox_caret_x(box, *measure, input.font()) : 0);
    y = context.rect.y + context.rect.height;
  }
  const bool selection = box.has_selection();
  const auto chord = [](uint16_t key, bool ctrl) { return key_chord_parts(KeyChord{.key = key, .ctrl = ctrl}); };
  using A = TextEditAction;
  // Each command's id is its `TextEditAction` number, which comes back in the menu reply and is
  // cast straight back. Cut and Copy stay disabled for a secret box even with a selection, so a
  // password cannot be copied from here.
  std::vector<MenuEntry> entries = {
      MenuEntry::item(std::string(kit_msg_text(Msg::TextUndo)), chord('Z', true), uint32_t(A::Undo), !box.undo.empty()),
      MenuEntry::separator(),
      MenuEntry::item(std::string(kit_msg_text(Msg::TextCut)), chord('X', true), uint32_t(A::Cut),
                      selection && !box.secret),
      MenuEntry::item(std::string(kit_msg_text(Msg::TextCopy)), chord('C', true), uint32_t(A::Copy),
                      selection && !box.secret),
      MenuEntry::item(std::string(kit_msg_text(Msg::TextPaste)), chord('V', true), uint32_t(A::Paste),
                      clipboard_has_text()),
      MenuEntry::item(std::string(kit_msg_text(Msg::TextDelete)), chord(46, false), uint32_t(A::Delete), selection),
      MenuEntry::separator(),
      MenuEntry::item(std::string(kit_msg_text(Msg::TextSelectAll)), chord('A', true), uint32_t(A::SelectAll),
                      selects_all_possible(box)),
  };
  request_context_menu(context, kit_msg_text(Msg::TextMenu), std::move(entries), x, y, from_keyboard);
}

// Keys without a pending composition; answers handled.
bool text_key(TextInput& input, const KeyChord& k, uint64_t revision, NodeContext& context) {
  TextBox& box = input.box;
  // Redo is tested first because the block below accepts no Shift and would miss Ctrl+Shift+Z.
  if (ctrl_only(k) && !k.alt && ((k.key == 'Y' && !k.shift) || (k.key == 'Z' && k.shift))) {
    textbox_redo(box);
    text_input_after_edit(input, revision, context);
    return true;
  }
  if (ctrl_only(k) && !k.shift && !k.alt) {
    switch (k.key) {
      case 'A':
        run_edit_command(input, TextEditAction::SelectAll, revision, context);
        return true;
      case 'C':
      case 'X': {
        EditOutcome out = textbox_edit_action(box, k.key == 'C' ? TextEditAction::Copy : TextEditAction::Cut);
        // When the box gives no clipboard text the key is answered as not handled, and the
        // clipboard and caret stay as they were.
        if (out.kind != EditOutcome::Kind::Clipboard) return false;
        context.context.clipboard_text = std::string(out.clipboard.view());
        text_input_after_edit(input, revision, context);
        return true;
      }
      case 'V':
        context.context.paste = context.node;
        return true;
      case 'Z':
        textbox_undo(box);
        text_input_after_edit(input, revision, context);
        return true;
      // Other Ctrl keys fall through to the box's own key handling below, which is told that Ctrl
      // is down.
      default:
        break;
    }
  }
  if (k.alt) return false;
  if (k.key == kKeyBackspace) {
    textbox_backspace(box, k.ctrl != 0);
    text_input_after_edit(input, revision, context);
    return true;
  }
  if (textbox_key(box, k.key, k.shift != 0, k.ctrl != 0) == KeyResult::NotHandled) return false;
  text_input_after_edit(input, revision, context);
  return true;
}

}  // namespace text_input_detail

TextInput text_input_new(std::string placeholder) {
  TextInput input;
  input.placeholder = std::move(placeholder);
  // `clock_ns` is still null here, so this first epoch comes from the system clock; a clock set by
  // the caller counts from the next caret activity on.
  input.blink_epoch = input.now();
  return input;
}

TextInput password_input_new(std::string placeholder) {
  TextInput input = text_input_new(std::move(placeholder));
  // Replaces the whole box but leaves `reveal` null, so the field gets a reveal button only if the
  // caller sets that state before mounting.
  input.box = secret_textbox_new();
  return input;
}

NodeId add_text_input(UiTree& tree, NodeId parent, Rect rect, TextInput state) {
  return add_widget_with_rect(tree, parent, rect, std::move(state));
}

MonoInstant TextInput::now() const { return text_input_detail::instant_of(clock_ns ? clock_ns() : os::monotonic_ns()); }

std::optional<std::chrono::milliseconds> caret_blink_period() {
  SystemMetrics* metrics = system_metrics();
  if (!metrics) return std::chrono::milliseconds{530};
  const auto period = metrics->caret_blink_time();
  // A period of zero or less means a steady caret and becomes none; a missing period is passed on
  // as none.
  if (period && period->count() <= 0) return std::nullopt;
  return period;
}

void text_input_caret_activity(TextInput& input, NodeContext& context) {
  input.blink_epoch = input.now();
  // Asks for a tick one period after the new epoch, 530,000,000 ns later for 530 ms. The sum is
  // made in plain nanoseconds so that the carry into seconds comes out right. A caret that does
  // not blink needs no tick.
  if (const auto period = caret_blink_period()) {
    const uint64_t at =
        text_input_detail::ns_of(input.blink_epoch) + static_cast<uint64_t>(period->count()) * 1'000'000;
    context.context.timed_ticks.push_back({context.node, text_input_detail::instant_of(at)});
  }
  if (TextMeasure* measure = context.context.text_measure) {
    const float x = context.rect.x + input.left_inset + textbox_caret_x(input.box, *measure, input.font());
    context.context.caret = Rect{x, context.rect.y, 1, context.rect.height};
  }
  context.context.redraw = true;
}

void text_input_after_edit(TextInput& input, uint64_t revision, NodeContext& context) {
  // `revision` must have been read before the edit. However many changes one event makes, the
  // owner gets a single message.
  if (input.box.revision != revision) text_input_detail::post(context, Payload::of(TextChanged{input.box.text}));
  text_input_caret_activity(input, context);
}

bool TextInput::event(const WidgetEvent& e, NodeContext& context) {
  // Read before any case edits the box; reading it later would hide the change from
  // `text_input_after_edit`.
  const uint64_t revision = box.revision;
  const bool target = context.target == context.node;
  TextMeasure* measure = context.context.text_measure;
  // The pointer's distance from the start of the text area, negative inside the left inset: a
  // pointer at 130 over a field at 100 with inset 12 gives 18.
  const float text_x = e.x - context.rect.x - left_inset;
  switch (e.kind) {
    case WidgetEventKind::PointerDown:
      // A press aimed at another node, such as the reveal button inside the field, must not move
      // the caret or take the focus.
      if (!target || e.button > 1) return false;
      context.context.focus = EventContext::FocusRequest{context.node};
      // Without a text measure the press still focuses the field, but the caret cannot be placed.
      if (measure) {
        if (e.button == 0) textbox_press(box, *measure, font(), text_x, e.clicks >= 2, e.modifiers.shift != 0);
        else textbox_right_press(box, *measure, font(), text_x);
      }
      text_input_caret_activity(*this, context);
      return true;
    case WidgetEventKind::PointerMove:
      if (!measure || !box.dragging) return false;
      textbox_drag(box, *measure, font(), text_x);
      text_input_caret_activity(*this, context);
      return true;
    case WidgetEventKind::PointerUp:
    case WidgetEventKind::CaptureLost:
      // Ends the drag but leaves the event unhandled. Losing the capture counts as a release, or
      // later moves would go on selecting.
      box.dragging = false;
      return false;
    case WidgetEventKind::Key:
      if (!e.down) return false;
      // Tested before the composition check, so a plain Enter submits even while a composition is
      // pending. Enter with a modifier goes on to the checks below.
      if (e.chord.key == kKeyEnter && text_input_detail::plain(e.chord)) {
        text_input_detail::post(context, Payload::of(TextSubmitted{box.text}));
        return true;
      }
      // While a composition is pending, editing keys are left unhandled so that they do not change
      // the text around it.
      if (!box.composition.empty()) return false;
      return text_input_detail::text_key(*this, e.chord, revision, context);
    case WidgetEventKind::Text:
      // Counts characters, not bytes, so a single accented letter is still typing while a longer
      // string is not.
      textbox_insert(box, utf8_char_count(e.text) == 1 ? EditKind::Typing : EditKind::Other, e.text);
      text_input_after_edit(*this, revision, context);
      return true;
    case WidgetEventKind::Composition:
      // A composition that replaces a selection is an edit the owner hears of.
      if (!e.text.empty() && box.composition.empty()) textbox_delete_selection(box, EditKind::Typing);
      // The selection goes only with the first non-empty composition text; later updates find a
      // composition pending and just replace it.
      textbox_set_composition(box, e.text);
      text_input_after_edit(*this, revision, context);
      return true;
    case WidgetEventKind::Commit:
      textbox_type(box, e.text);
      text_input_after_edit(*this, revision, context);
      return true;
    case WidgetEventKind::CompositionCancelled:
      if (!box.composition.empty()) {
        // Takes the pending text out of the box before typing it back as ordinary text, so
        // cancelling keeps what the user had composed.
        const Secret pending = std::exchange(box.composition, Secret());
        textbox_type(box, pending.view());
      }
      text_input_after_edit(*this, revision, context);
      return true;
    case WidgetEventKind::Reconvert:
      // The range counts characters and may end at the text's end: with 5 characters, 2 to 5 is
      // selected and 2 to 6 is ignored. An ignored request still counts as handled.
      if (e.start <= e.end && e.end <= utf8_char_count(box.text.view()) && box.composition.empty()) {
        box.anchor = e.start;
        box.caret = e.end;
        box.last_edit = EditKind::Other;
      }
      context.context.redraw = true;
      return true;
    case WidgetEventKind::FocusGained:
      focused = true;
      text_input_caret_activity(*this, context);
      return true;
    case WidgetEventKind::FocusLost:
      focused = false;
      // Back to the start, so an unfocused field shows the beginning of its text with nothing
      // selected.
      box.scroll = 0;
      box.caret = box.anchor = 0;
      box.dragging = false;
      context.context.redraw = true;
      text_input_detail::post(context, Payload::of(TextFocusLost{}));
      return true;
    case WidgetEventKind::ContextMenu:
      text_input_detail::open_text_menu(*this, e, context);
      return true;
    case WidgetEventKind::MenuReplyValue:
      if (e.value >= text_input_detail::kEditCommands) return false;
      text_input_detail::run_edit_command(*this, static_cast<TextEditAction>(e.value), revision, context);
      return true;
    default:
      return false;
  }
}

// Tells whether the action is possible now, as 1 or 0, and performs nothing. Cut and Copy follow
// the same rule as in the context menu.
uint8_t TextInput::edit_action(EditAction action) {
  switch (action) {
    case EditAction::Undo: return !box.undo.empty();
    case EditAction::Redo: return !box.redo.empty();
    case EditAction::Cut:
    case EditAction::Copy: return box.has_selection() && !box.secret;
    case EditAction::Paste:
      return text_input_detail::clipboard_has_text();
    case EditAction::SelectAll:
      return text_input_detail::selects_all_possible(box);
  }
  return 0;
}

std::optional<TextInputState> TextInput::text_input_state() const {
  // A secret box gives no state at all, so its text does not reach the input method this way.
  if (box.secret) return std::nullopt;
  TextInputState state;
  if (!box.composition.empty()) {
    // The range starts at the caret and is as long as the composition in characters: caret 3 with
    // two composed characters gives 3 to 5.
    state.composition = TextInputState::Range{box.caret, box.caret + utf8_char_count(box.composition.view())};
  }
  state.text = std::string(textbox_display_text(box).view());
  state.selection_start = box.selection_start();
  state.selection_end = box.selection_end();
  return state;
}

bool TextInput::message(Payload& payload, NodeContext& context) {
  if (!payload.get<RevealClicked>()) return false;
  box.masked = !box.masked;
  // `shown` is the opposite of `masked` and has to change with it, since the button holds the same
  // state object.
  if (reveal) reveal->shown = !box.masked;
  context.context.redraw = true;
  return true;
}

void TextInput::mount(UiTree& tree, NodeId self) {
  // Without a reveal state there is no button, and the node keeps its layout.
  if (!reveal) return;
  node_at(tree, self).layout = ContainerLayout{.padding = {0, 0, 4, 0}, .align_items = Align::Center,
                                               .justify = Align::End, .direction = Direction::Row};
  mark_node_dirty(tree, self);
  // The empty rectangle is only a start: the fixed 30 by 28 style sets the size, and the row
  // layout above puts the button at the field's end.
  const NodeId button = add_widget_with_rect(tree, self, Rect{}, RevealButton(reveal));
  node_at(tree, button).style = NodeStyle{.width = {SizeKind::Fixed, 30}, .height = {SizeKind::Fixed, 28}};
  mark_node_dirty(tree, button);
}

bool RevealButton::event(const WidgetEvent& event, NodeContext& context) {
  const PressOutcome outcome = press_outcome(event, context);
  // Leaves the mask to the field, which changes it in `TextInput::message`. Press steps that do
  // not activate the button still count as handled.
  if (outcome == PressOutcome::Activate) text_input_detail::post(context, Payload::of(RevealClicked{}));
  return outcome != PressOutcome::NotHandled;
}

}  // namespace velk::kit
