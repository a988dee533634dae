/*
 * Turns message indexes into ids and texts through one catalogue built over the embedded English
 * and Korean sources. The id list and the sources are constants, so the catalogue exists before
 * any code runs, and each lookup below goes to that same object. Page notices and mouse gesture
 * texts only pick an index first and then take the same path.
 */
#include "app/core/app_messages.h"

#include <array>

namespace velk::app {
namespace {

// The two sources, embedded at build time from app/core/messages/*.ftl.
#include "app/core/messages/en_ftl.inc"
#include "app/core/messages/ko_ftl.inc"

constexpr std::array<std::string_view, kAppMessageCount> kIds = {
#define VELK_APP_MESSAGE(name, id) id,
#include "app/core/app_message_ids.inc"
#undef VELK_APP_MESSAGE
};

// The list holds exactly the catalogue's count (a short list would leave ids
// empty without a word from the compiler).
constexpr size_t kListed = 0
#define VELK_APP_MESSAGE(name, id) +1
#include "app/core/app_message_ids.inc"
#undef VELK_APP_MESSAGE
    ;
static_assert(kListed == kAppMessageCount);

// constinit stops the build if this ever needed code at startup, so static initialisers elsewhere
// can look up texts in any order.
constinit kit::StaticMessageCatalog<kAppMessageCount> g_catalog(
    kIds, std::string_view(kEnglishFtl, sizeof kEnglishFtl), std::string_view(kKoreanFtl, sizeof kKoreanFtl));

struct Gesture {
  AppMsg label;
  AppMsg hint;
};

// Indexed by gesture number, so the order of the rows carries meaning: gesture 3 is the back
// button.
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
  // A number past the table, such as 7, takes row 0's label instead of reading beyond the end.
  return app_msg_text(gesture < kGestures.size() ? kGestures[gesture].label : kGestures[0].label);
}

std::string_view mouse_gesture_hint(uint8_t gesture) {
  return app_msg_text(gesture < kGestures.size() ? kGestures[gesture].hint : AppMsg::CommandMiceWhoseWheelTilts);
}

kit::MessageCatalog& app_message_catalog() { return g_catalog; }

}  // namespace velk::app
