// What the settings window asks of a system file dialog. Every picker of
// the window (the path settings, the settings, shortcut and mouse exports
// and imports, the layout rules' file chooser) posts one of these with a
// completion; the window opens the dialog after the current message and
// runs the completion with the chosen path, or drops it when cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk::app {

struct DialogRequest {
  enum class Kind : uint8_t {
    Folder,    // one existing folder
    Program,   // one existing "*.exe" file, the filter "Programs"
    OpenFile,  // one existing file of the filter
    SaveFile,  // a name to save under, with the filter and a default name
  };
  Kind kind = Kind::Folder;
  std::string title;
  std::optional<std::string> start_folder;
  std::string filter_name;   // OpenFile and SaveFile; Program: "Programs"
  std::string extension;     // without the dot; "*" for any
  std::string default_name;  // SaveFile
  friend bool operator==(const DialogRequest&, const DialogRequest&) = default;
};

// The filter's pattern: "*.exe" for a program, "*." and the extension for a
// file, "*.*" for the extension "*"; empty for a folder.
std::string dialog_filter_pattern(const DialogRequest& request);

}  // namespace velk::app
