// The viewer's file shell over Win32: the clipboard blocks, File Explorer,
// the editor's process, the desktop background and the context menu.
#pragma once

#include <windows.h>

namespace velk::app {

// Installs the shell for the viewer window; null removes it.
void install_viewer_file_shell(HWND window);

}  // namespace velk::app
