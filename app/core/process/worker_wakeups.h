// How producers other than the loader wake a window: the prefetch's
// counting notifier, the one-shot answers of the open dialog and the
// password prompt, and the post callbacks of the menu, the page chooser and
// the delete confirmation, whose results travel in the message itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/core/base/posted_payloads.h"
#include "app/core/base/ui_notifier.h"
#include "app/core/store/settings.h"

namespace velk::app {

// Sends prefetch results and wakes the window after every 16th send only;
// once the stop flag is set a result is dropped without a send.
template <class T>
struct PrefetchNotifier {
  static constexpr uint32_t kResultsPerWake = 16;
  UiNotifier<T> notifier;
  std::shared_ptr<std::atomic<bool>> stop;
  uint32_t unposted = 0;  // the producer's own count

  // True after every successful send, posted or not.
  bool send(T value) {
    if (stop && stop->load()) return false;
    if (!notifier.channel->send(std::move(value))) return false;
    if (++unposted == kResultsPerWake) {
      unposted = 0;
      if (notifier.post && !notifier.post(notifier.window, notifier.message)) notifier.channel->note_failed_post();
    }
    return true;
  }
};

// A one-shot answer: sent, then the message posted whether or not the send
// went through; the sender is used up.
template <class T>
void send_once(UiNotifier<T> notifier, T value) {
  (void)notifier.channel->send(std::move(value));
  if (notifier.post) (void)notifier.post(notifier.window, notifier.message);
}

// The open dialog's job: runs the dialog (on the UI thread), sends the chosen
// path (none when cancelled or failed) and posts WM_APP+14.
void open_file_job(UiNotifier<std::optional<std::string>> notifier,
                   const std::function<std::optional<std::string>()>& run_dialog);

// The open dialog's four file-type filters (label, patterns), file mode.
std::vector<std::pair<std::string, std::string>> open_file_filters(const std::vector<std::string>& image_extensions);

// The viewer menu's report.
struct MenuChoice {
  enum Tag : uint8_t { Chosen = 0, Highlighted = 1, Closed = 2, Nothing = 3 };
  uint8_t tag = Nothing;
  uint8_t command = 255;  // CommandId, 255 none
};
// wParam 1 chosen, 2 highlighted, 0 closed; lParam the command's row in
// COMMANDS (found by its CommandId column), 0 (chosen) or -1 (highlighted)
// when it has none. Tag 3 posts nothing.
std::optional<std::pair<uint64_t, int64_t>> menu_choice_params(MenuChoice choice);

// The page chooser's report.
struct ChooserResult {
  uint16_t variant = 2;
  uint16_t key = 0;    // variant 4
  uint64_t index = 0;  // variants 0 and 1
};
std::pair<uint64_t, int64_t> chooser_result_params(const ChooserResult& result);

// A post callback: its window and message.
struct PostCallback {
  uintptr_t window = 0;
  uint32_t message = 0;
  PostParamsFn post = nullptr;
};
void post_menu_choice(const PostCallback& to, MenuChoice choice);
void post_chooser_result(const PostCallback& to, const ChooserResult& result);
// The delete confirmation's answer (1 confirmed) in wParam, its "Don't ask
// me again" flag in lParam.
void post_confirm_answer(const PostCallback& to, uint8_t answer, bool dont_ask);

}  // namespace velk::app
