// The viewer's OLE drop target and the clipboard paste: files dragged from
// Explorer show what a drop would do and open on the drop; Paste opens the
// clipboard's files, image or path. UI thread (OLE calls the target on the
// thread that registered it).
#pragma once

#include <windows.h>
#include <ole2.h>

#include <memory>
#include <string>
#include <vector>

namespace velk::app {

class ViewerCore;
class PasteClipboard;

// The file names of a CF_HDROP block (DragQueryFileW), portable paths.
std::vector<std::string> hdrop_paths(HDROP drop);

// Creates the target and registers it for the viewer window (after
// OleInitialize); the teardown's RevokeDragDrop releases it.
void register_viewer_drop_target(HWND window);

// The drop target alone, for tests: a new object with one reference.
IDropTarget* new_viewer_drop_target();

// The clipboard read with the viewer's window as owner.
std::unique_ptr<PasteClipboard> viewer_clipboard(HWND window);
// The viewer's Paste (WM_PASTE) over that clipboard.
void paste_into_viewer(HWND window, ViewerCore& viewer);

}  // namespace velk::app
