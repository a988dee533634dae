/*
 * Holds the texts of both languages in one constant-initialised catalogue and answers by message
 * index. The id table is expanded from the same list as AppMsg, so an enum value is the position
 * of its id. Notices and gesture texts choose an index and go through app_msg_text; the search
 * text goes through app_msg_text_in, which names the language itself.
 */
#include "app/core/base/app_messages.h"

#include <array>

namespace velk::app {
namespace {

// The two sources, embedded at build time from app/core/messages/*.ftl.
#include "app/core/messages/en_ftl.inc"
#include "app/core/messages/ko_ftl.inc"

constexpr std::array<std::string_view, kAppMessageCount> kIds = {
#define VELK_APP_MESSAGE(name, id) id,
#include "app/core/base/app_message_ids.inc"
#undef VELK_APP_MESSAGE
};

// The list holds exactly the catalogue's count (a short list would leave ids
// empty without a word from the compiler).
constexpr size_t kListed = 0
#define VELK_APP_MESSAGE(name, id) +1
#include "app/core/base/app_message_ids.inc"
#undef VELK_APP_MESSAGE
    ;
// Each list entry adds 1, so adding a message without raising kAppMessageCount, or the other way
// round, stops the build.
static_assert(kListed == kAppMessageCount);

constinit kit::StaticMessageCatalog<kAppMessageCount> g_catalog(
    kIds, std::string_view(kEnglishFtl, sizeof kEnglishFtl), std::string_view(kKoreanFtl, sizeof kKoreanFtl));

struct Gesture {
  AppMsg label;
  AppMsg hint;
};

// Rows stand in gesture-number order, so moving one changes which label and hint a given number
// gets.
constexpr std::array<Gesture, 7> kGestures = {{
    {AppMsg::CommandLeftDoubleClick, AppMsg::CommandDoubleClickImageEdges},
    {AppMsg::CommandMiddleButtonWheelClick, AppMsg::CommandPressWheelClick},
    {AppMsg::CommandRightButton, AppMsg::CommandClickImage},
    {AppMsg::CommandBackButtonSide, AppMsg::CommandLowerThumbButtonBrowser},
    {AppMsg::CommandForwardButtonSide, AppMsg::CommandUpperThumbButtonBrowser},
    {AppMsg::CommandWheelTiltLeft, AppMsg::CommandMiceWhoseWheelTilts},
    {AppMsg::CommandWheelTiltRight, AppMsg::CommandMiceWhoseWheelTilts},
}};

}  // namespace

std::string_view app_message_id(uint16_t index) { return g_catalog.id(index); }

std::string_view app_msg_text(uint16_t index) { return g_catalog.text(index); }

std::string app_text_with_args(uint16_t index, std::span<const kit::MessageArg> args) {
  return g_catalog.text_with_args(index, args);
}

std::string first_last_page_notice(bool going_forward) {
  return std::string(app_msg_text(going_forward ? AppMsg::NoticeLastPage : AppMsg::NoticeFirstPage));
}

std::string_view mouse_gesture_label(uint8_t gesture) {
  return app_msg_text(gesture < kGestures.size() ? kGestures[gesture].label : kGestures[0].label);
}

std::string_view mouse_gesture_hint(uint8_t gesture) {
  return app_msg_text(gesture < kGestures.size() ? kGestures[gesture].hint : AppMsg::CommandMiceWhoseWheelTilts);
}

kit::MessageCatalog& app_message_catalog() { return g_catalog; }

std::optional<std::string> app_msg_text_in(uint16_t index, uint8_t language) {
  // Any value but 1 means English, so 2 is not an error.
  const kit::UiLanguage which = language == 1 ? kit::UiLanguage::Korean : kit::UiLanguage::English;
  return g_catalog.format_message(which, index, {});
}

std::string join_message_texts(std::span<const uint16_t> indices) {
  std::string out;
  for (const uint16_t index : indices) {
    // A skipped entry adds no blanks either.
    if (index == 0xFFFF) continue;
    for (uint8_t language = 0; language < 2; ++language) {
      if (std::optional<std::string> text = app_msg_text_in(index, language)) out += *text;
      // The blank is added even when the text is missing, so neighbouring texts never run
      // together: "Open" without a Korean text gives "Open" and two blanks.
      out += ' ';
    }
  }
  return out;
}

}  // namespace velk::app
