#include "kit/core/kit_messages.h"

#include <gtest/gtest.h>

#include "kit/core/tests/catalog_check.h"

namespace velk::kit {
namespace kit_messages_test {

struct Row {
  Msg id;
  const char* name;
  const char* english;
  const char* korean;
};

const Row kRows[] = {
    {Msg::KeycapTwice, "keycap-twice", "twice", "두 번"},
    {Msg::TextMenu, "text-menu", "Edit", "편집"},
    {Msg::TextUndo, "text-undo", "Undo", "실행 취소"},
    {Msg::TextCut, "text-cut", "Cut", "잘라내기"},
    {Msg::TextCopy, "text-copy", "Copy", "복사"},
    {Msg::TextPaste, "text-paste", "Paste", "붙여넣기"},
    {Msg::TextDelete, "text-delete", "Delete", "삭제"},
    {Msg::TextSelectAll, "text-select-all", "Select All", "모두 선택"},
    {Msg::LogMenu, "log-menu", "Log line", "로그 줄"},
    {Msg::LogCopyText, "log-copy-text", "Copy Message", "내용 복사"},
    {Msg::LogOpen, "log-open", "Show All", "전체 보기"},
    {Msg::LogClose, "log-close", "Show Less", "줄여 보기"},
    {Msg::LogMilliseconds, "log-milliseconds", "Show Milliseconds", "밀리초 표시"},
    {Msg::LogClear, "log-clear", "Clear All", "모두 지우기"},
    {Msg::LogSelected, "log-selected", "{$count} selected", "{$count}개 선택됨"},
    {Msg::MacAbout, "mac-about", "About {$app}", "{$app}에 관하여"},
    {Msg::MacServices, "mac-services", "Services", "서비스"},
    {Msg::MacHide, "mac-hide", "Hide {$app}", "{$app} 가리기"},
    {Msg::MacHideOthers, "mac-hide-others", "Hide Others", "기타 가리기"},
    {Msg::MacShowAll, "mac-show-all", "Show All", "모두 보기"},
    {Msg::MacQuit, "mac-quit", "Quit {$app}", "{$app} 종료"},
    {Msg::MacEdit, "mac-edit", "Edit", "편집"},
    {Msg::MacUndo, "mac-undo", "Undo", "실행 취소"},
    {Msg::MacRedo, "mac-redo", "Redo", "실행 복귀"},
    {Msg::MacCut, "mac-cut", "Cut", "오려두기"},
    {Msg::MacCopy, "mac-copy", "Copy", "복사하기"},
    {Msg::MacPaste, "mac-paste", "Paste", "붙여넣기"},
    {Msg::MacSelectAll, "mac-select-all", "Select All", "모두 선택"},
    {Msg::MacWindow, "mac-window", "Window", "윈도우"},
    {Msg::MacMinimize, "mac-minimize", "Minimize", "최소화"},
    {Msg::MacZoom, "mac-zoom", "Zoom", "확대/축소"},
    {Msg::MacBringAllToFront, "mac-bring-all-to-front", "Bring All to Front", "모두 앞으로 가져오기"},
    {Msg::MacEnterFullScreen, "mac-enter-full-screen", "Enter Full Screen", "전체 화면 시작"},
    {Msg::MacHelp, "mac-help", "Help", "도움말"},
};

TEST(KitMessages, EveryMessageInBothLanguages) {
  ASSERT_EQ(std::size(kRows), static_cast<size_t>(kKitMessageCount));
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    EXPECT_EQ(static_cast<size_t>(r.id), i);
    EXPECT_EQ(kit_message_id(r.id), r.name);
    set_ui_language(2);
    EXPECT_EQ(kit_msg_text(r.id), r.english) << r.name;
    set_ui_language(1);
    EXPECT_EQ(kit_msg_text(r.id), r.korean) << r.name;
  }
  set_ui_language(2);
}

TEST(KitMessages, CataloguesCarryTheSameIdsAndVariables) {
  for (const std::string& p : testing::catalog_problems(kit_message_catalog())) ADD_FAILURE() << p;
}

TEST(KitMessages, SelectedCountAndApplicationName) {
  MessageCatalog& c = kit_message_catalog();
  const MessageArg count[] = {{"count", 3.0}};
  const MessageArg app[] = {{"app", std::string("VelkView")}};
  set_ui_language(2);
  EXPECT_EQ(c.text_with_args(static_cast<size_t>(Msg::LogSelected), count), "3 selected");
  EXPECT_EQ(c.text_with_args(static_cast<size_t>(Msg::MacQuit), app), "Quit VelkView");
  set_ui_language(1);
  EXPECT_EQ(c.text_with_args(static_cast<size_t>(Msg::LogSelected), count), "3개 선택됨");
  EXPECT_EQ(c.text_with_args(static_cast<size_t>(Msg::MacAbout), app), "VelkView에 관하여");
  set_ui_language(2);
}

}  // namespace kit_messages_test
}  // namespace velk::kit
