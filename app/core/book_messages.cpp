/*
 * Holds the book layer's message texts in Fluent syntax and looks them up by AppMsg. The enum
 * value is the index into both the id table and the catalogue, so the enum, kIds and the English
 * text must keep one order. One global catalogue built over these tables serves all the lookup
 * functions.
 */
#include "app/core/book_messages.h"

#include <array>

namespace velk::app {
namespace {

// The quoted space in entries such as notice-mirrored keeps a leading blank that Fluent would
// otherwise trim from the value. Variables are filled by name, so renaming one here also means
// changing the callers that pass it and the Korean text.
constexpr std::string_view kEnglish = R"ftl(# English is the primary language: this text defines the message ids, in order.
# The Korean text has the same ids and the same variable names.

book-no-images = { $value }: no images found
archive-unsupported-archive-format = Unsupported archive format
archive-unsupported-method = Unsupported compression method ({ $what })
archive-password-protected = This archive is password protected
archive-wrong-password = Incorrect password
archive-too-large = A file in the archive is too large to open
archive-missing-volume = A volume of this archive is missing: { $name }
archive-checksum-mismatch = A file in the archive is damaged (checksum mismatch)
archive-damaged = The archive is damaged
notice-unpacking = Extracting the archive…
notice-mirrored = {" "}Mirrored
notice-flipped = {" "}Flipped
notice-mirrored-2 = {" "}Mirrored { $degrees }°
notice-fit-window = Fit window
notice-fit-width = Fit width
notice-fit-height = Fit height
info-camera-raw = Camera RAW
info-system-format = System codec
settings-title-sample-book = Comic 01
settings-title-sample-folder = Comics
log-opened = Opened { $path }
thumb-archive-without-images = Archive without images
)ftl";

// A translation may place a variable elsewhere in the sentence, as archive-missing-volume and
// log-opened do, because arguments are matched by name and not by position.
constexpr std::string_view kKorean = R"ftl(# Korean: the same ids and variable names as the English text.

book-no-images = { $value }: 이미지가 없습니다
archive-unsupported-archive-format = 지원하지 않는 압축 파일 형식입니다
archive-unsupported-method = 지원하지 않는 압축 방식입니다 ({ $what })
archive-password-protected = 암호로 보호된 압축 파일입니다
archive-wrong-password = 암호가 틀렸습니다
archive-too-large = 압축 파일 안의 파일이 너무 커서 열 수 없습니다
archive-missing-volume = 압축 파일의 분할 파일이 없습니다: { $name }
archive-checksum-mismatch = 압축 파일 안의 파일이 손상되었습니다 (체크섬 불일치)
archive-damaged = 압축 파일이 손상되었습니다
notice-unpacking = 압축 파일을 푸는 중…
notice-mirrored = {" "}좌우 반전
notice-flipped = {" "}상하 반전
notice-mirrored-2 = {" "}좌우 반전 { $degrees }°
notice-fit-window = 창에 맞춤
notice-fit-width = 너비에 맞춤
notice-fit-height = 높이에 맞춤
info-camera-raw = 카메라 RAW
info-system-format = 시스템 코덱
settings-title-sample-book = 만화 01
settings-title-sample-folder = 만화
log-opened = 열었습니다: { $path }
thumb-archive-without-images = 이미지가 없는 압축 파일입니다
)ftl";

// Position is what counts: AppMsg::NoticeMirrored2 is 12 and kIds[12] is "notice-mirrored-2". Too
// many entries fail to compile, but too few leave empty ids at the end, so a new message must also
// raise kAppMessageCount.
constexpr std::array<std::string_view, kAppMessageCount> kIds = {
    "book-no-images",
    "archive-unsupported-archive-format",
    "archive-unsupported-method",
    "archive-password-protected",
    "archive-wrong-password",
    "archive-too-large",
    "archive-missing-volume",
    "archive-checksum-mismatch",
    "archive-damaged",
    "notice-unpacking",
    "notice-mirrored",
    "notice-flipped",
    "notice-mirrored-2",
    "notice-fit-window",
    "notice-fit-width",
    "notice-fit-height",
    "info-camera-raw",
    "info-system-format",
    "settings-title-sample-book",
    "settings-title-sample-folder",
    "log-opened",
    "thumb-archive-without-images",
};

// constinit requires initialization at compile time, so the catalogue is usable from other static
// initializers. It does not make the object const.
constinit kit::StaticMessageCatalog<kAppMessageCount> g_catalog(kIds, kEnglish, kKorean);

}  // namespace

// The view points at a string literal and stays valid for the whole run. The index is not checked,
// so id must be a declared enumerator.
std::string_view app_message_id(AppMsg id) { return kIds[static_cast<uint8_t>(id)]; }

std::string_view app_message_text(AppMsg id) { return g_catalog.text(static_cast<uint8_t>(id)); }

std::string format_app_message(AppMsg id, std::span<const kit::MessageArg> args) {
  return g_catalog.text_with_args(static_cast<uint8_t>(id), args);
}

kit::MessageCatalog& app_message_catalog() { return g_catalog; }

}  // namespace velk::app
