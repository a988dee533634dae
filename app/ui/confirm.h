// The delete confirmation's tree: the preview beside the title, name and
// detail lines, then the consequence or "Don't ask me again", and Cancel
// beside the confirm button. Built into the kit's dialog skeleton. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/base/app_messages.h"
#include "app/core/loading/trash_records.h"
#include "app/ui/dialog_closer.h"
#include "kit/core/ui_window.h"

namespace velk::app {

struct DeleteConfirmationNodes {
  kit::NodeId preview, title, name, detail;
  std::optional<kit::NodeId> second_detail;  // permanent only
  std::optional<kit::NodeId> dont_ask;       // the check box: a single file to the Recycle Bin
  kit::NodeId cancel, confirm;
};

DeleteConfirmationNodes delete_confirmation_view(kit::NewUiTree& dialog, const DeleteConfirmRequest& request);
// The variant's title: its heading and its window's caption.
AppMsg delete_confirmation_title(const DeleteConfirmRequest& request);

// Binds the view's buttons and check box: the first answer calls
// `answer(confirmed, dont_ask)` (dont_ask only for a ticked, confirmed
// single file to the Recycle Bin), then `closer`. The result finishes the
// same way for the routes outside the tree (Enter, Esc, the close command).
std::function<void(bool confirmed)> bind_delete_confirmation_view(kit::UiWindow& window,
                                                                  const DeleteConfirmationNodes& nodes,
                                                                  const DeleteConfirmRequest& request,
                                                                  std::function<void(bool, bool)> answer,
                                                                  std::shared_ptr<DialogCloser> closer);

// Lays the dialog's tree out 420 DIP wide and answers its height, rounded up
// to a whole DIP; the root then has that size.
float lay_out_dialog(kit::NewUiTree& dialog, kit::TextMeasure& measure);

// A dialog's window size in pixels for its DIP size at `dpi`, each side to
// the nearest pixel.
struct DialogPixels {
  int32_t width = 0, height = 0;
};
DialogPixels dialog_pixels(float width_dip, float height_dip, uint32_t dpi);

}  // namespace velk::app
