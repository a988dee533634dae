// The text warm-up: one short text drawn off the UI thread through its own
// Direct2D and DirectWrite factories, so the fonts are loaded before the
// window needs them; then the title caption may paint (WM_APP+17).
#pragma once

#include <windows.h>

#include <cstdint>

namespace velk::app::render {

// The thread body; `window` (an HWND) receives WM_APP+17.
DWORD WINAPI text_warmup_thread_main(void* window);
// Starts it once per process; false when no thread could start.
bool start_text_warmup_thread(HWND window);

// Counted for tests: the warm-up's render target, software or default type.
struct WarmupCalls {
  uint32_t software_targets = 0, default_targets = 0;
};
WarmupCalls warmup_calls();

}  // namespace velk::app::render
