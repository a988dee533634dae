// The program's table of file types: the association groups (books, then
// the image library's extension classes) and their extensions in the order
// registration walks them, and the step that picks the extensions a
// comma-separated command-line list names.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/app_messages.h"
#include "image/formats.h"

namespace velk::app {

struct AssocGroup {
  // An explicit list, or, when it is empty, the image extensions of a class.
  std::span<const std::string_view> extensions;
  image::ExtensionClass image_class = image::ExtensionClass::Common;
  std::string_view prog_id;
  // What the settings page shows for the group.
  AppMsg label = AppMsg::AssocComicBooksArchives;
  AppMsg description = AppMsg::AssocOpenedAsBooks;
};

inline constexpr std::array<std::string_view, 7> kBookAssocExtensions = {"7z",  "cb7", "cbr", "cbt",
                                                                         "cbz", "rar", "zip"};

inline constexpr std::array<AssocGroup, 4> ASSOC_GROUPS = {{
    {kBookAssocExtensions, image::ExtensionClass::Common, "VelkView.Book", AppMsg::AssocComicBooksArchives,
     AppMsg::AssocOpenedAsBooks},
    {{}, image::ExtensionClass::Common, "VelkView.Image", AppMsg::AssocPhotosCommonImages,
     AppMsg::AssocUsedPhonesCamerasWeb},
    {{}, image::ExtensionClass::Other, "VelkView.Image", AppMsg::AssocProfessionalFormats,
     AppMsg::AssocUsedDesignHdrGames},
    {{}, image::ExtensionClass::CameraRaw, "VelkView.Image", AppMsg::AssocCameraRaw,
     AppMsg::AssocCamerasUnprocessedImages},
}};

// What is registered when nothing is registered yet, in this order.
inline constexpr std::array<std::string_view, 48> DEFAULT_ASSOC_EXTS = {
    "cbz",  "cbr", "cb7", "cbt", "bmp", "dib", "gif", "heic", "heif", "hif", "avif", "jfif",
    "jpe",  "jpeg", "jpg", "jxl", "jxr", "png", "tif", "tiff", "wdp", "ico", "webp", "svg",
    "arw",  "cr2", "crw", "erf", "kdc", "mrw", "nef", "nrw", "orf", "pef", "raf", "rw2",
    "rwl",  "sr2", "srw", "srf", "3fr", "iiq", "cr3", "dng", "dcr", "fff", "ori", "raw"};

// The formats the thumbnail provider draws, by settings-page group.
inline constexpr std::array<std::string_view, 4> kComicThumbExtensions = {"cb7", "cbr", "cbt", "cbz"};
inline constexpr std::array<std::string_view, 3> kArchiveThumbExtensions = {"7z", "rar", "zip"};
inline constexpr std::array<std::string_view, 12> kImageThumbExtensions = {
    "dds", "exr", "hdr", "jp2", "jxl", "pcx", "pnm", "psb", "psd", "qoi", "svg", "tga"};

inline constexpr std::array<AssocGroup, 3> THUMB_GROUPS = {{
    {kComicThumbExtensions, image::ExtensionClass::Common, "VelkView.Book", AppMsg::AssocComicBookArchives,
     AppMsg::AssocShowsFirstPageCover},
    {kArchiveThumbExtensions, image::ExtensionClass::Common, "VelkView.Book", AppMsg::AssocOrdinaryArchives,
     AppMsg::AssocShowsFirstPageArchives},
    {kImageThumbExtensions, image::ExtensionClass::Common, "VelkView.Image", AppMsg::AssocImagesWindowsCannotMake,
     AppMsg::AssocGraphicsWorkHdrGame2},
}};

// A group's extensions, sorted byte-wise.
std::vector<std::string> assoc_group_extensions(const AssocGroup& group);

// Every group's extensions, group after group: the program's extension
// table. Built once.
const std::vector<std::string>& program_extensions();

// The ProgID of the first group holding the extension; "VelkView.Image" when none does.
std::string_view group_prog_id(std::string_view extension);

// The thumbnail groups' extensions, group after group. Built once.
const std::vector<std::string>& thumbnail_extensions();

// The next extension of `rest` that an item of `list` names, with `rest`
// moved past it; none when the table runs out. The list is split at every
// ","; an item loses its leading dots and must then equal the extension byte
// for byte (case and blanks count); empty items name nothing.
std::optional<std::string_view> next_listed_extension(std::string_view list, std::span<const std::string>& rest);

}  // namespace velk::app
