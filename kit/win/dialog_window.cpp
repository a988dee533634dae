/*
 * Puts the dialog rules around the common window step: they are asked first, then again for a key
 * press that step left unanswered, and run() carries out the action they name. Finishing and
 * closing both lead to DestroyWindow, while the completion is called from the destructor with the
 * shared answer byte and the entered text. The shake advances in update(), which moves the node
 * and invalidates the window until the curve is done.
 */
#include "kit/win/dialog_window.h"

#include <array>

#include "kit/core/os.h"
#include "kit/core/ui_update.h"

namespace velk::kit {

namespace {

// Indexed by the DialogKind value with no range check, so a new kind needs a slot here.
std::array<HWND, 5>& open_slots() {
  static thread_local std::array<HWND, 5> slots{};
  return slots;
}

uint8_t starting_answer(DialogKind kind) { return kind == DialogKind::Unapplied ? 2 : 0; }

uint64_t now_ns(const UiWindow& w) { return w.clock_ns ? w.clock_ns() : os::monotonic_ns(); }

}  // namespace

HWND open_dialog(DialogKind kind) { return open_slots()[static_cast<size_t>(kind)]; }
void set_open_dialog(DialogKind kind, HWND dialog) { open_slots()[static_cast<size_t>(kind)] = dialog; }

DialogWindow::DialogWindow(DialogKind k, UiWindow w, std::shared_ptr<DrawCache> cache)
    : UiWindowHandler(std::move(w), std::move(cache)),
      kind(k),
      answer(std::make_shared<uint8_t>(starting_answer(k))) {}

DialogWindow::~DialogWindow() {
  HWND& slot = open_slots()[static_cast<size_t>(kind)];
  // A chooser that has been replaced must not clear its successor's slot; the other kinds clear
  // theirs unconditionally.
  if (kind != DialogKind::Chooser || slot == self) slot = nullptr;
  release_dialog_owner(owner);
  if (completion) {
    // Emptied before the call, so code reached from the completion cannot set it off again.
    std::function<void(DialogResult)> call = std::move(completion);
    completion = nullptr;
    DialogResult result{*answer, std::nullopt};
    if (!entered_text.empty()) result.text = std::move(entered_text);
    call(std::move(result));
  }
  if (self) remove_dialog(self);
  // The tree, graphics and shared answer go with the members.
}

TypeId DialogWindow::type_id() const { return type_id_of<DialogWindow>(); }

void DialogWindow::finish(bool yes) {
  if (done) return;
  done = true;
  if (confirm_result) confirm_result(yes, confirm_dont_ask_again(yes, confirm_options));
  close();
}

void DialogWindow::close() {
  // Given back before DestroyWindow, because Windows activates another window if the owner is
  // still disabled then.
  release_dialog_owner(owner);
  if (self && !DestroyWindow(self)) (void)GetLastError();
}

void DialogWindow::run(DialogAction action, WPARAM wparam) {
  switch (action) {
    case DialogAction::ChooserClose:
      if (chooser_sink) chooser_sink(kChooserCloseEvent, 0);
      break;
    case DialogAction::ChooserKey:
      if (chooser_sink) chooser_sink(kChooserKeyEvent, static_cast<uint16_t>(wparam));
      break;
    case DialogAction::FinishNo: finish(false); break;
    case DialogAction::FinishYes: finish(true); break;
    case DialogAction::Close:
      if (const int32_t a = dialog_close_answer(kind); a >= 0) *answer = static_cast<uint8_t>(a);
      close();
      break;
    case DialogAction::Swallow:
    case DialogAction::None: break;
  }
}

std::optional<LRESULT> DialogWindow::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!self) self = hwnd;
  // Anything but None ends here, so the common step never sees the message; Swallow does just that
  // and nothing more.
  if (const DialogAction before = dialog_pre_step(kind, message); before != DialogAction::None) {
    run(before, wparam);
    return 0;
  }
  std::optional<LRESULT> result = UiWindowHandler::handle_message(hwnd, message, wparam, lparam);
  if (message != WM_KEYDOWN || result) return result;
  const DialogAction after = dialog_unhandled_key(kind, static_cast<uint32_t>(wparam));
  if (after == DialogAction::None) return std::nullopt;
  run(after, wparam);
  return 0;
}

void DialogWindow::start_shake(NodeId node) {
  shake_start_ = now_ns(window);
  shaken_ = node;
}

void DialogWindow::update() {
  UiWindowHandler::update();
  shake_step();
}

void DialogWindow::shake_step() {
  if (!shake_start_) return;
  const uint64_t now = now_ns(window);
  // A clock that has not moved on counts as 0 s, since the unsigned difference would wrap;
  // 250,000,000 ns later gives 0.25.
  const double seconds = now > *shake_start_ ? static_cast<double>(now - *shake_start_) / 1e9 : 0.0;
  const ShakeFrame frame = shake_frame(seconds);
  UiNode& node = node_at(window.tree, shaken_);
  if (node.paint_offset_x != frame.offset || node.paint_offset_y != 0) {
    node.paint_offset_x = frame.offset;
    node.paint_offset_y = 0;
    window.tree.needs_paint = 1;
    window.tree.bounds_stale = 1;
  }
  if (frame.done) {
    shake_start_.reset();
  } else if (self) {
    InvalidateRect(self, nullptr, FALSE);
  }
}

}  // namespace velk::kit
