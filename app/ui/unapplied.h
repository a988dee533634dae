// The unapplied-changes prompt's tree ("Apply your changes?"): the count of
// the extension chooser's changes not applied and the three answer buttons.
// Built into the kit's dialog skeleton. UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ui/window_builders.h"
#include "kit/core/ui_window.h"

namespace velk::app {

// The prompt's answers; closing without a button is Cancel.
enum class UnappliedChoice : uint8_t { Apply = 0, DontApply = 1, Cancel = 2 };

struct UnappliedViewNodes {
  kit::NodeId title, changes, lost;
  kit::NodeId cancel, discard, apply;
};

// "Apply" has the keyboard focus.
UnappliedViewNodes unapplied_view(kit::NewUiTree& dialog, uint64_t count, std::shared_ptr<DialogAnswerState> state);

}  // namespace velk::app
