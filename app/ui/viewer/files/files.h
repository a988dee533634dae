// The page-file commands on the viewer: reveal, copy paths, files and
// pictures to the clipboard, the Favorites folders, the editor, the desktop
// background, bookmarks and their undo, and the viewer's own context menu.
// The shell's part goes through FileShell, which the Windows program fills.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/commands.h"
#include "image/orientation.h"
#include "kit/core/menu.h"
#include "kit/core/result.h"

namespace velk::app {

class ViewerCore;

enum class ClipFormat : uint8_t { UnicodeText, Dib, Png };
struct ClipBlock {
  ClipFormat format = ClipFormat::UnicodeText;
  std::vector<uint8_t> bytes;
};

// Where the viewer asks the system. Paths are the portable half's; the
// Windows program maps them to its own.
class FileShell {
 public:
  virtual ~FileShell() = default;
  // Replaces the clipboard's contents; false when it could not be opened or
  // written.
  virtual bool set_clipboard(std::vector<ClipBlock> blocks) = 0;
  // The files as a list Explorer pastes as a copy.
  virtual bool copy_file_list(const std::vector<std::string>& paths) = 0;
  // The path as the user knows it (a Windows path), for the path texts. A
  // mapping without state: the info panel's worker calls it too.
  virtual std::string shown_path(std::string_view path) { return std::string(path); }
  // The error is the system's text.
  virtual Result<void, std::string> reveal(std::string_view path) = 0;
  virtual Result<void, std::string> start_program(std::string_view program, std::string_view argument) = 0;
  virtual Result<void, std::string> set_wallpaper(std::string_view path) = 0;
  // Opens a web address (an https address the viewer built) in the browser.
  virtual Result<void, std::string> open_web_address(std::string_view) { return Err(std::string("no shell")); }
  virtual std::string system_temp_folder() = 0;
  // Opens the menu at a client point, or answers false (and opens none).
  virtual bool open_menu(std::vector<kit::MenuEntry> items, int32_t x, int32_t y, float dpi, bool keyboard) = 0;
};
// The installed shell; without one every call fails.
FileShell& viewer_file_shell();
void set_viewer_file_shell(FileShell* shell);

// bookmarks.tsv in the `bookmarks_dir` setting's folder, else the
// configuration folder.
std::string viewer_bookmarks_path(const ViewerCore& viewer);
void toggle_page_bookmarks(ViewerCore& viewer, std::span<const uint64_t> pages);
// Ctrl+Z's first step: true when the last bookmark toggle was undone; false
// (the record dropped when it belongs to another book) when the trash undo
// should run instead.
bool viewer_undo_bookmark(ViewerCore& viewer);

// The bookmarks made available in a new folder (the file copied there
// when it has none); false after the failure notice. On true the caller
// stores the folder as `bookmarks_dir` (the reset: an empty string).
bool viewer_move_bookmarks_folder(ViewerCore& viewer, std::string_view folder);
bool viewer_reset_bookmarks_folder(ViewerCore& viewer);

// CopyImage (one page, upright as stored) and CopyView (as shown).
void start_copy_image_job(ViewerCore& viewer, std::span<const uint64_t> pages,
                          std::optional<std::pair<image::Orientation, bool>> view);

void show_viewer_menu(ViewerCore& viewer);
void copy_view_to_clipboard(ViewerCore& viewer);

}  // namespace velk::app
