// What a drag over the viewer would do, by the dragged paths: open one
// image, a folder or an archive as a book, several images as one book, or
// refuse. The file-system questions go through a seam so the rules are
// tested against a fake.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::app {

enum class DropKind : uint8_t { Images, Open, Folder, Archive, Refused };

struct DropFeedback {
  DropKind kind = DropKind::Refused;
  uint64_t count = 0;  // Images
  std::string name;    // the others: the path's file name
  // Several paths that were not all plain images: the first path alone was
  // classified, and it alone opens.
  bool first_only = false;
  friend bool operator==(const DropFeedback&, const DropFeedback&) = default;
};

struct DropPathFacts {
  bool exists = false;
  bool folder = false;
  bool link = false;  // a symbolic link or junction (a name surrogate)
};

class DropFileSystem {
 public:
  virtual ~DropFileSystem() = default;
  virtual DropPathFacts facts(std::string_view path) const = 0;
  virtual bool is_archive(std::string_view path) const = 0;
  virtual bool is_multipage_tiff(std::string_view path) const = 0;
};

// The book layer's tests on the real file system; a link is seen in its
// parent's listing, so a link to a folder is not a folder.
const DropFileSystem& system_drop_file_system();

// None when there are no paths.
std::optional<DropFeedback> classify_drop(std::span<const std::string> paths, const DropFileSystem& fs);

// The feedback line in the current language.
std::string drop_feedback_text(const DropFeedback& feedback);

// What a drop opens: the first path alone when the feedback said so.
std::vector<std::string> dropped_paths_to_open(const DropFeedback& feedback, std::vector<std::string> paths);

}  // namespace velk::app
