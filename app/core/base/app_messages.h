// The program's message catalogue: every text the program shows, in English
// and Korean, addressed by its index in the English source
// (app/core/messages/en.ftl). Lookups answer in the current UI language and
// fall back to English, then to the bare id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/i18n.h"
#include "kit/core/message_arg.h"

namespace velk::app {

// Message indexes; the list names each message's variables.
enum class AppMsg : uint16_t {
#define VELK_APP_MESSAGE(name, id) name,
#include "app/core/base/app_message_ids.inc"
#undef VELK_APP_MESSAGE
};

inline constexpr size_t kAppMessageCount = 948;

// The kebab-case id ("notice-last-page"). An index of 948 or above is fatal.
std::string_view app_message_id(uint16_t index);
inline std::string_view app_message_id(AppMsg message) { return app_message_id(static_cast<uint16_t>(message)); }

// The message without arguments, formatted once per language and kept until
// the process ends. An index of 948 or above is fatal.
std::string_view app_msg_text(uint16_t index);
inline std::string_view app_msg_text(AppMsg message) { return app_msg_text(static_cast<uint16_t>(message)); }

// The message formatted with named arguments; not cached.
std::string app_text_with_args(uint16_t index, std::span<const kit::MessageArg> args);
inline std::string app_text_with_args(AppMsg message, std::span<const kit::MessageArg> args) {
  return app_text_with_args(static_cast<uint16_t>(message), args);
}
inline std::string app_text_with_args(AppMsg message, std::initializer_list<kit::MessageArg> args) {
  return app_text_with_args(message, std::span<const kit::MessageArg>(args.begin(), args.size()));
}
// The book layer's name for the same lookup.
inline std::string format_app_message(AppMsg message, std::initializer_list<kit::MessageArg> args) {
  return app_text_with_args(message, args);
}

// "Last page" going forward, "First page" going back: the notice of a turn
// past the end of a book.
std::string first_last_page_notice(bool going_forward);

// The settings' mouse page: a gesture's label and its explanation, by
// `MouseGesture` number; a number outside 0 to 6 gets the label of gesture 0
// and the hint of the wheel tilts.
std::string_view mouse_gesture_label(uint8_t gesture);
std::string_view mouse_gesture_hint(uint8_t gesture);

kit::MessageCatalog& app_message_catalog();

// The message without arguments in one language (0 English, 1 Korean); none
// when that language has no text for it.
std::optional<std::string> app_msg_text_in(uint16_t index, uint8_t language);
// For each message (0xFFFF skipped): its English text, a blank, its Korean
// text and a blank. What the settings searches match a query against, so a
// query finds a text in either language whatever the UI language.
std::string join_message_texts(std::span<const uint16_t> indices);

}  // namespace velk::app
