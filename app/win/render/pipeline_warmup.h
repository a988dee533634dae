// The pipelines' warm-up: one small off-screen draw of each kind the
// viewer's frames draw (a page's tile copied and mipmapped, then drawn with
// each of its shaders; Direct2D's fills,
// outlines, rounded shapes and bitmaps), waited for, so the drivers compile
// them on the calling thread's time instead of the first frame's. Any thread
// but the device's other users (a lock holds them off the context's state).
#pragma once

#include <d3d11.h>

#include <functional>

namespace velk::app::render {

// `meanwhile` runs while the device works through the draws.
void warm_pipelines(ID3D11Device* device, const std::function<void()>& meanwhile = {});

}  // namespace velk::app::render
