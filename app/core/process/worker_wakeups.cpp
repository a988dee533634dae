/*
 * Turns the reports of the menu, the page chooser and the delete confirmation into the two numbers
 * of a window message, and runs the open dialog's job and builds its filters. The mapping
 * functions are pure, so they can be tested without a window; the post functions pass their result
 * on through post_params. The dialog's path is too big for a message and goes through the
 * notifier's channel instead.
 */
#include "app/core/process/worker_wakeups.h"

#include "app/core/base/app_messages.h"
#include "app/core/base/commands.h"

namespace velk::app {

namespace {

// Joins extensions given without a dot into one pattern, so {"gif", "png"} becomes "*.gif;*.png".
// The separator is added only once out has text, and an empty list gives an empty string.
std::string pattern_list(const std::vector<std::string>& extensions) {
  std::string out;
  for (const std::string& e : extensions) out += (out.empty() ? "*." : ";*.") + e;
  return out;
}

// Searches the table from the top, so the first row with this id wins. The caller picks the
// fallback for an id without a row.
std::optional<int64_t> command_row(uint8_t command) {
  for (size_t i = 0; i < COMMANDS.size(); ++i)
    if (uint8_t(COMMANDS[i].command) == command) return int64_t(i);
  return std::nullopt;
}

// Without a post function nothing happens. The post's result is dropped, so the caller doesn't
// learn of a failed one.
void post_params(const PostCallback& to, uint64_t wparam, int64_t lparam) {
  if (to.post) (void)to.post(to.window, to.message, wparam, lparam);
}

}  // namespace

void open_file_job(UiNotifier<std::optional<std::string>> notifier,
                   const std::function<std::optional<std::string>()>& run_dialog) {
  // An empty run_dialog counts as a cancelled dialog: none is still sent and the message posted,
  // so the receiver gets an answer either way.
  send_once(std::move(notifier), run_dialog ? run_dialog() : std::nullopt);
}

std::vector<std::pair<std::string, std::string>> open_file_filters(const std::vector<std::string>& image_extensions) {
  static const std::vector<std::string> kArchives = {"cbz", "zip", "cbr", "rar", "cb7", "7z", "cbt", "tar"};
  const std::string images = pattern_list(image_extensions), archives = pattern_list(kArchives);
  return {
      {std::string(app_msg_text(AppMsg::FilesImagesArchives)), images + ";" + archives},
      {std::string(app_msg_text(AppMsg::FilesImages)), images},
      {std::string(app_msg_text(AppMsg::FilesArchives)), archives},
      {std::string(app_msg_text(AppMsg::FilesAllFiles)), "*.*"},
  };
}

std::optional<std::pair<uint64_t, int64_t>> menu_choice_params(MenuChoice choice) {
  switch (choice.tag) {
    case MenuChoice::Chosen: return std::pair<uint64_t, int64_t>{1, command_row(choice.command).value_or(0)};
    case MenuChoice::Highlighted: return std::pair<uint64_t, int64_t>{2, command_row(choice.command).value_or(-1)};
    case MenuChoice::Closed: return std::pair<uint64_t, int64_t>{0, 0};
    // The tag is a plain uint8_t, so this also covers numbers outside the enum, not just Nothing.
    default: return std::nullopt;
  }
}

std::pair<uint64_t, int64_t> chooser_result_params(const ChooserResult& result) {
  switch (result.variant) {
    case 0:
    case 1: return {result.variant, int64_t(result.index)};
    case 4: return {4, int64_t(result.key)};
    // The other variants carry no value, so a key or index left in the result is not passed on:
    // {3, 9, 9} gives 3 and 0.
    default: return {result.variant, 0};
  }
}

void post_menu_choice(const PostCallback& to, MenuChoice choice) {
  if (const auto params = menu_choice_params(choice)) post_params(to, params->first, params->second);
}

void post_chooser_result(const PostCallback& to, const ChooserResult& result) {
  const auto [w, l] = chooser_result_params(result);
  post_params(to, w, l);
}

void post_confirm_answer(const PostCallback& to, uint8_t answer, bool dont_ask) {
  post_params(to, answer, dont_ask ? 1 : 0);
}

}  // namespace velk::app
