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

// The page's sampler: trilinear, clamped.
D3D11_SAMPLER_DESC page_sampler_desc();
// A colour table's texture: side³ texels of 16-bit RGBA, immutable.
D3D11_TEXTURE3D_DESC colour_table_desc(UINT side);

// The page draw's fixed state: quads from the vertex id, the sampler, the
// orientation (vertex) and output (pixel) constants, no blending.
void bind_page_pipeline(ID3D11DeviceContext* immediate, ID3D11VertexShader* vertex, ID3D11SamplerState* sampler,
                        ID3D11Buffer* orient, ID3D11Buffer* output);

}  // namespace velk::app::render
