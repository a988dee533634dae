// The texts the book layer shows: a small catalogue of the program's messages
// (English and Korean) for opening books and archives, and the program's
// message function over it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "kit/core/i18n.h"
#include "kit/core/message_arg.h"

namespace velk::app {

// Message indexes, in the order of the English catalogue; the comment names
// each message's variables.
enum class AppMsg : uint8_t {
  BookNoImages,                     // 0 ($value)
  ArchiveUnsupportedArchiveFormat,  // 1
  ArchiveUnsupportedMethod,         // 2 ($what)
  ArchivePasswordProtected,         // 3
  ArchiveWrongPassword,             // 4
  ArchiveTooLarge,                  // 5
  ArchiveMissingVolume,             // 6 ($name)
  ArchiveChecksumMismatch,          // 7
  ArchiveDamaged,                   // 8
  NoticeUnpacking,                  // 9
  NoticeMirrored,                   // 10
  NoticeFlipped,                    // 11
  NoticeMirrored2,                  // 12 ($degrees)
  NoticeFitWindow,                  // 13
  NoticeFitWidth,                   // 14
  NoticeFitHeight,                  // 15
  InfoCameraRaw,                    // 16
  InfoSystemFormat,                 // 17
  SettingsTitleSampleBook,          // 18
  SettingsTitleSampleFolder,        // 19
  LogOpened,                        // 20 ($path)
  ThumbArchiveWithoutImages,        // 21
};

inline constexpr int kAppMessageCount = 22;

// The kebab-case id ("book-no-images").
std::string_view app_message_id(AppMsg id);

// The message without arguments in the current UI language (English when
// that language lacks it, else the id); cached, valid until the process ends.
std::string_view app_message_text(AppMsg id);

// The message formatted with named arguments, with the same fallbacks.
std::string format_app_message(AppMsg id, std::span<const kit::MessageArg> args);
inline std::string format_app_message(AppMsg id, std::initializer_list<kit::MessageArg> args) {
  return format_app_message(id, std::span<const kit::MessageArg>(args.begin(), args.size()));
}

kit::MessageCatalog& app_message_catalog();

}  // namespace velk::app
