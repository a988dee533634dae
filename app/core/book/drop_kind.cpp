/*
 * Sorts dragged paths into one DropFeedback and turns it into a line of text. A single path is
 * judged by classify_one. Several paths become one Images result when all of them pass the image
 * tests; otherwise the first path is judged alone and first_only is set. dropped_paths_to_open
 * reads that flag to cut the list, so a drop opens what the feedback announced.
 */
#include "app/core/book/drop_kind.h"

#include "app/core/base/app_messages.h"
#include "app/core/book/book_open.h"
#include "app/core/book/page_source.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

// Trailing separators go first, so "a/b/" gives "b". For "/" nothing follows the cut, and the
// whole path is returned instead of an empty name.
std::string_view file_name_of(std::string_view path) {
  std::string_view p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const size_t cut = p.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
  return name.empty() ? path : name;
}

class SystemDropFileSystem final : public DropFileSystem {
 public:
  DropPathFacts facts(std::string_view path) const override {
    DropPathFacts f;
    const auto info = os::path_info(path);
    if (!info) return f;
    f.exists = true;
    f.folder = info->folder;
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const size_t cut = p.find_last_of('/');
    if (cut == std::string_view::npos) return f;
    // For "/a" the cut is at 0 and the substring would be empty, so the root is named explicitly.
    const std::string parent(cut == 0 ? std::string_view("/") : p.substr(0, cut));
    const std::string_view name = p.substr(cut + 1);
    // When the listing fails or lacks the name, link stays false.
    if (auto entries = os::list_folder_entries(parent))
      for (const os::FolderEntry& e : *entries)
        if (e.name == name) {
          f.link = e.kind == os::EntryKind::Link;
          break;
        }
    return f;
  }
  bool is_archive(std::string_view path) const override { return is_archive_file(path); }
  // The app:: is needed: the bare name would find this member and recurse without end.
  bool is_multipage_tiff(std::string_view path) const override { return app::is_multipage_tiff(path); }
};

DropFeedback classify_one(std::string_view path, const DropFileSystem& fs) {
  DropFeedback f;
  f.name = std::string(file_name_of(path));
  const DropPathFacts facts = fs.facts(path);
  // A link to a folder falls through to the tests below. The content tests come before the name
  // test because a multi-page .tif also has an image name and must become Archive, not Open.
  if (facts.exists && facts.folder && !facts.link) {
    f.kind = DropKind::Folder;
  } else if (fs.is_archive(path) || fs.is_multipage_tiff(path)) {
    f.kind = DropKind::Archive;
  } else if (is_image_file_name(path)) {
    f.kind = DropKind::Open;
  } else {
    f.kind = DropKind::Refused;
  }
  return f;
}

}  // namespace

const DropFileSystem& system_drop_file_system() {
  static const SystemDropFileSystem fs;
  return fs;
}

std::optional<DropFeedback> classify_drop(std::span<const std::string> paths, const DropFileSystem& fs) {
  if (paths.empty()) return std::nullopt;
  if (paths.size() == 1) return classify_one(paths[0], fs);
  for (const std::string& p : paths) {
    const DropPathFacts facts = fs.facts(p);
    // One failing path decides for the group: a.png, b.png and c.zip give Open for a.png with
    // first_only set.
    if (!facts.exists || facts.link || facts.folder || !is_image_file_name(p) || fs.is_multipage_tiff(p)) {
      DropFeedback f = classify_one(paths[0], fs);
      f.first_only = true;
      return f;
    }
  }
  DropFeedback f;
  f.kind = DropKind::Images;
  f.count = paths.size();
  return f;
}

std::string drop_feedback_text(const DropFeedback& f) {
  switch (f.kind) {
    case DropKind::Images: return app_text_with_args(AppMsg::DropImages, {{"count", double(f.count)}});
    case DropKind::Open: return std::string(app_msg_text(AppMsg::DropOpen));
    case DropKind::Folder: return app_text_with_args(AppMsg::DropFolder, {{"name", f.name}});
    case DropKind::Archive: return app_text_with_args(AppMsg::DropArchive, {{"name", f.name}});
    case DropKind::Refused: return std::string(app_msg_text(AppMsg::DropRefused));
  }
  return {};
}

std::vector<std::string> dropped_paths_to_open(const DropFeedback& feedback, std::vector<std::string> paths) {
  if (feedback.first_only && paths.size() > 1) paths.resize(1);
  return paths;
}

}  // namespace velk::app
