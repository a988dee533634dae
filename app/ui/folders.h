// The folders window's tree ("Create the missing folders?"): the folders an
// import named that are not on this computer, at most five rows, and the
// two answer buttons. Built into the kit's dialog skeleton. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/ui/window_builders.h"
#include "kit/core/ui_window.h"

namespace velk::app {

// One folder the window lists: the setting's label in the current language,
// the path, and the path slot (0, 1, 3 or 4).
struct MissingFolder {
  std::string label;
  std::string path;
  uint8_t slot = 0;
};

// The folders window's answers; closing without a button is Skip.
enum class FoldersChoice : uint8_t { Skip = 0, Create = 1 };

struct FoldersViewNodes {
  kit::NodeId title, text;
  std::vector<kit::NodeId> rows;  // label above path; the "more" row has no path
  kit::NodeId skip, create;
};

// Up to five folders all have a row; from six on the first four do and a
// fifth row counts the rest.
FoldersViewNodes folders_view(kit::NewUiTree& dialog, std::span<const MissingFolder> folders,
                              std::shared_ptr<DialogAnswerState> state);

}  // namespace velk::app
