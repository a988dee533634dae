// The common item dialogs, modal to an owner. While one is shown the thread
// keeps it as the current file dialog, so other code can close it; work
// queued for after the dialog runs as soon as it returns. UI thread.
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/win/com_ref.h"

namespace velk::kit {

struct FileTypeFilter {
  std::string name;
  std::string patterns;  // "*.png;*.jpg"
};

struct SaveFileType {
  std::string name;
  std::string extension;  // without the dot
};

// Without filters a folder is picked; with a list, even an empty one, an
// existing file. The path as UTF-8, or none when cancelled or failed.
std::optional<std::string> file_open_dialog(HWND owner, std::string_view title,
                                            const std::optional<std::vector<FileTypeFilter>>& filters,
                                            const std::optional<std::string>& start_folder);
std::optional<std::string> file_save_dialog(HWND owner, std::string_view title, const SaveFileType& type,
                                            std::string_view default_name);

// The dialog being shown on this thread, or null.
IFileDialog* current_file_dialog();
// Runs once, in order, after the next dialog returns.
void queue_after_dialog(std::function<void()> task);

}  // namespace velk::kit
