// The page-target chooser's window: class VelkView.Chooser, owned by the
// viewer (left enabled), one per UI thread. Its tree's answers and its keys
// and close go to the viewer as WM_APP+23. UI thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "app/ui/viewer/overlay/page_chooser.h"
#include "kit/win/draw_cache.h"

namespace velk::app {

inline constexpr UINT kMsgChooserAnswer = WM_APP + 23;

// Closes an open chooser first; `anchor` is a client point of the owner.
// False when no window could be made.
bool open_chooser_window(HWND owner, POINT anchor, const PageChoiceView& view, uint32_t ui_scale,
                         std::shared_ptr<kit::DrawCache> cache);
// The open chooser's content from a new view; nothing when none is open.
void update_chooser_window(const PageChoiceView& view);
// Destroys the open chooser without an answer.
void close_chooser_window();
// Keeps the open chooser where it was relative to its owner's point (screen
// pixels): it moves by the point's movement, inside the work area.
void dialog_follow_owner(int32_t x, int32_t y);
// The open chooser (tests).
HWND open_chooser_handle();

}  // namespace velk::app
