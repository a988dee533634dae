// The toolkit's message catalogue: the texts of its menus and widgets, by
// message index, in the current UI language.
#pragma once

#include <cstdint>
#include <string_view>

#include "kit/core/i18n.h"

namespace velk::kit {

// Message indexes, in the order of the English catalogue.
enum class Msg : uint8_t {
  KeycapTwice,  // 0
  TextMenu,  // 1
  TextUndo,  // 2
  TextCut,  // 3
  TextCopy,  // 4
  TextPaste,  // 5
  TextDelete,  // 6
  TextSelectAll,  // 7
  LogMenu,  // 8
  LogCopyText,  // 9
  LogOpen,  // 10
  LogClose,  // 11
  LogMilliseconds,  // 12
  LogClear,  // 13
  LogSelected,  // 14 ($count)
  MacAbout,  // 15 ($app)
  MacServices,  // 16
  MacHide,  // 17 ($app)
  MacHideOthers,  // 18
  MacShowAll,  // 19
  MacQuit,  // 20 ($app)
  MacEdit,  // 21
  MacUndo,  // 22
  MacRedo,  // 23
  MacCut,  // 24
  MacCopy,  // 25
  MacPaste,  // 26
  MacSelectAll,  // 27
  MacWindow,  // 28
  MacMinimize,  // 29
  MacZoom,  // 30
  MacBringAllToFront,  // 31
  MacEnterFullScreen,  // 32
  MacHelp,  // 33
};

inline constexpr int kKitMessageCount = 34;

// The kebab-case id of a message ("log-selected").
std::string_view kit_message_id(Msg id);

// The message in the current UI language, formatted without arguments;
// valid until the process ends.
std::string_view kit_msg_text(Msg id);

// The catalogue itself, for formatting with arguments and for checks.
MessageCatalog& kit_message_catalog();

}  // namespace velk::kit
