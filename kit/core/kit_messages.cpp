/*
 * Holds the toolkit's menu and widget texts in English and Korean and hands them out by message
 * index. Both texts and the id table are constants built into the program, joined in one static
 * catalogue that the text lookup and the catalogue accessor share. The id lookup reads the table
 * directly and never touches the catalogue. A new message needs an entry in the enum, the id table
 * and both texts, and a higher count.
 */
#include "kit/core/kit_messages.h"

#include <array>

namespace velk::kit {
namespace {

constexpr std::string_view kEnglish = R"ftl(# English is the primary language: this text defines the message ids, in order.
# ko.ftl must have the same ids and the same variable names. Code asks for kit_msg_text(Msg::IdInCamelCase).

keycap-twice = twice
text-menu = Edit
text-undo = Undo
text-cut = Cut
text-copy = Copy
text-paste = Paste
text-delete = Delete
text-select-all = Select All
log-menu = Log line
log-copy-text = Copy Message
log-open = Show All
log-close = Show Less
log-milliseconds = Show Milliseconds
log-clear = Clear All
log-selected = { $count } selected
mac-about = About { $app }
mac-services = Services
mac-hide = Hide { $app }
mac-hide-others = Hide Others
mac-show-all = Show All
mac-quit = Quit { $app }
mac-edit = Edit
mac-undo = Undo
mac-redo = Redo
mac-cut = Cut
mac-copy = Copy
mac-paste = Paste
mac-select-all = Select All
mac-window = Window
mac-minimize = Minimize
mac-zoom = Zoom
mac-bring-all-to-front = Bring All to Front
mac-enter-full-screen = Enter Full Screen
mac-help = Help
)ftl";

// Korean may place a variable elsewhere than English does: "Quit { $app }" becomes "{ $app } 종료".
// Callers therefore pass the name as an argument instead of appending it to a translated word.
constexpr std::string_view kKorean = R"ftl(# Korean: the same ids and variable names as the English text.

keycap-twice = 두 번
text-menu = 편집
text-undo = 실행 취소
text-cut = 잘라내기
text-copy = 복사
text-paste = 붙여넣기
text-delete = 삭제
text-select-all = 모두 선택
log-menu = 로그 줄
log-copy-text = 내용 복사
log-open = 전체 보기
log-close = 줄여 보기
log-milliseconds = 밀리초 표시
log-clear = 모두 지우기
log-selected = { $count }개 선택됨
mac-about = { $app }에 관하여
mac-services = 서비스
mac-hide = { $app } 가리기
mac-hide-others = 기타 가리기
mac-show-all = 모두 보기
mac-quit = { $app } 종료
mac-edit = 편집
mac-undo = 실행 취소
mac-redo = 실행 복귀
mac-cut = 오려두기
mac-copy = 복사하기
mac-paste = 붙여넣기
mac-select-all = 모두 선택
mac-window = 윈도우
mac-minimize = 최소화
mac-zoom = 확대/축소
mac-bring-all-to-front = 모두 앞으로 가져오기
mac-enter-full-screen = 전체 화면 시작
mac-help = 도움말
)ftl";

// Indexed by Msg, so the order must match the enum: "log-selected" sits at 14, the value of
// Msg::LogSelected. Too many entries fail to compile, but too few compile and leave empty ids at
// the end.
constexpr std::array<std::string_view, kKitMessageCount> kIds = {
    "keycap-twice",
    "text-menu",
    "text-undo",
    "text-cut",
    "text-copy",
    "text-paste",
    "text-delete",
    "text-select-all",
    "log-menu",
    "log-copy-text",
    "log-open",
    "log-close",
    "log-milliseconds",
    "log-clear",
    "log-selected",
    "mac-about",
    "mac-services",
    "mac-hide",
    "mac-hide-others",
    "mac-show-all",
    "mac-quit",
    "mac-edit",
    "mac-undo",
    "mac-redo",
    "mac-cut",
    "mac-copy",
    "mac-paste",
    "mac-select-all",
    "mac-window",
    "mac-minimize",
    "mac-zoom",
    "mac-bring-all-to-front",
    "mac-enter-full-screen",
    "mac-help",
};

// constinit makes the compiler reject any initialization at run time, so other static objects can
// use the catalogue while they are being constructed.
constinit StaticMessageCatalog<kKitMessageCount> g_catalog(kIds, kEnglish, kKorean);

}  // namespace

// The index is not range-checked: a value cast to Msg must stay below kKitMessageCount.
std::string_view kit_message_id(Msg id) { return kIds[static_cast<uint8_t>(id)]; }

std::string_view kit_msg_text(Msg id) { return g_catalog.text(static_cast<uint8_t>(id)); }

MessageCatalog& kit_message_catalog() { return g_catalog; }

}  // namespace velk::kit
