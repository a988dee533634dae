// Test support: a settings host that records what the window asked of it,
// and a window built on it at 1120 x 720 DIP with table widths.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/settings/settings_window_state.h"
#include "app/ui/tests/closure_support.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/tests/support.h"

namespace velk::app::test {

// Requests from the window land in lists or counters here, and the replies come from fields a test
// sets beforehand. With prompt_posts false, for instance, prompt_unapplied still logs the count
// but answers false, so a test can tell "asked and refused" from "not asked".
class FakeSettingsHost final : public SettingsHost {
 public:
  std::vector<SettingsMessage> sent;
  std::vector<std::string> titles;
  std::vector<uint64_t> prompts;
  int invalidations = 0;
  int themes = 0;
  int closes = 0;
  bool prompt_posts = true;
  uint64_t passwords = 0;
  std::vector<std::string> clipboard;  // every text offered, taken or not
  bool clipboard_works = true;
  // Borrowed, not owned: a test that sets it must keep the backend alive as long as the window may
  // ask for it. Until then the window gets null.
  AssociationsBackend* backend = nullptr;
  std::atomic<int> try_wakes{0};  // from the try-out's worker
  std::vector<std::string> opened;
  std::vector<DialogRequest> dialogs;
  bool dialog_posts = true;
  int password_clears = 0;
  std::optional<std::string> password_clear_error;
  std::vector<std::vector<MissingFolder>> offered;
  bool folders_post = true;

  void invalidate() override { ++invalidations; }
  void send_settings_message(const SettingsMessage& message) override { sent.push_back(message); }
  void set_window_title(std::string_view title) override { titles.emplace_back(title); }
  void apply_theme() override { ++themes; }
  bool set_clipboard_text(std::string_view text) override {
    clipboard.emplace_back(text);
    return clipboard_works;
  }
  uint64_t saved_password_count() override { return passwords; }
  void close_window() override { ++closes; }
  bool prompt_unapplied(uint64_t count) override {
    prompts.push_back(count);
    return prompt_posts;
  }
  void open_path(std::string_view path) override { opened.emplace_back(path); }
  bool request_file_dialog(const DialogRequest& request) override {
    dialogs.push_back(request);
    return dialog_posts;
  }
  // The count drops to zero even when an error is set to be returned, so a later
  // saved_password_count answers 0 in both cases.
  std::optional<std::string> clear_saved_passwords() override {
    ++password_clears;
    passwords = 0;
    return password_clear_error;
  }
  bool offer_missing_folders(std::vector<MissingFolder> folders) override {
    offered.push_back(std::move(folders));
    return folders_post;
  }
  AssociationsBackend* association_backend() override { return backend; }
  bool post_rules_try_ready() override {
    ++try_wakes;
    return true;
  }

  // The codes of what was sent, in order; the list is emptied.
  std::vector<uint64_t> take_codes() {
    // Emptying the list means a second call returns just what was sent since the first. Calling it
    // and ignoring the result discards earlier messages.
    std::vector<uint64_t> out;
    for (const SettingsMessage& m : sent) out.push_back(static_cast<uint64_t>(settings_message_code(m)));
    sent.clear();
    return out;
  }
  // Searches from the newest message back and skips other kinds. The pointer leads into sent, so
  // the next message or take_codes can leave it dangling; null means no SettingsChanged is in the
  // list.
  const SettingsRecord* last_record() const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (const auto* changed = std::get_if<SettingsChanged>(&*it)) return &changed->box.record;
    return nullptr;
  }
};

// The window keeps a pointer to measure, so a fixture must stay where it was built. Members die in
// reverse order, which puts the window's end before that of measure.
struct SettingsFixture {
  std::shared_ptr<FakeSettingsHost> host = std::make_shared<FakeSettingsHost>();
  kit::test::TableMeasure measure;
  std::unique_ptr<SettingsWindow> window;

  explicit SettingsFixture(SettingsRecord record = {}, std::array<std::optional<std::string>, 5> paths = {},
                           std::string config_dir = {}) {
    SettingsOpening opening;
    opening.record.record = record;
    opening.paths = std::move(paths);
    opening.config_dir = std::move(config_dir);
    window = new_settings_window(std::move(opening), host);
    // Measure and root rectangle have to be in place before the first layout, which works from
    // both.
    window->ui.text_measure = &measure;
    kit::set_node_rect(window->ui.tree, window->ui.tree.root, {0, 0, 1120, 720});
    layout();
  }
  void layout() { kit::layout_ui_window(window->ui, measure); }
  template <class T>
  void post(kit::NodeId node, T value) {
    test::post(window->ui, node, std::move(value));
  }
  // Null when the window has built no row for this id, so check it before use.
  const BuiltRow* built(SettingId id) const {
    for (const BuiltRow& b : window->rows)
      if (b.row->id == id) return &b;
    return nullptr;
  }
  const BuiltButton* button(SettingId id) const {
    for (const BuiltButton& b : window->buttons)
      if (b.id == id) return &b;
    return nullptr;
  }
};

}  // namespace velk::app::test
