/*
 * Runs a set of throwaway draws on a Direct3D 11 device so that its pipelines exist before they
 * are needed. The entry point draws the page kinds on the immediate context under the device's
 * multithread lock, then the Direct2D kinds through a factory and context of their own, flushes,
 * runs the caller's callback and at last polls an event query until the device is done. The
 * textures are small, local and not read back. A failed creation just skips that group of draws:
 * no error reaches the caller, and the callback still runs.
 */
#include "app/win/render/pipeline_warmup.h"

#include <d2d1_1.h>
#include <d3d10.h>

#include <mutex>

#include "app/ui/viewer/pages/render_math.h"
#include "app/win/render/shaders.h"
#include "kit/win/com_ref.h"
#include "kit/win/device_lock.h"

namespace velk::app::render {

namespace {

using kit::win::ComRef;

// Side in pixels of the square textures and bitmaps. The pixel arrays, the 128-byte row pitch (32
// * 4) and the full mip chain (32, 16, 8, 4, 2, 1) follow from it; the shapes below reach to 24
// and must stay inside.
constexpr UINT kSide = 32;

// Waits until the device has run everything queued so far (the pipelines are
// compiled when their first draw runs); false when it could not ask.
bool wait_for_device(ID3D11Device* device, ID3D11DeviceContext* immediate) {
  D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  ComRef<ID3D11Query> query;
  if (FAILED(device->CreateQuery(&desc, query.out())) || !query) return false;
  immediate->End(query.get());
  immediate->Flush();
  BOOL done = FALSE;
  // S_FALSE means not finished yet. Any other result ends the wait, so a lost device gives false
  // at once; otherwise 10000 polls with a 1 ms sleep bound it to some ten seconds or more.
  for (int i = 0; i < 10000; ++i) {
    const HRESULT hr = immediate->GetData(query.get(), &done, sizeof done, 0);
    if (hr != S_FALSE) return SUCCEEDED(hr);
    Sleep(1);
  }
  return false;
}

// `mips` 0 asks for the full chain. `pixels` may be null for undefined contents; otherwise it must
// hold 32 x 32 x 4 = 4096 bytes and `mips` must be 1, since data for one level only is passed. A
// failure gives an empty reference.
ComRef<ID3D11Texture2D> make_texture(ID3D11Device* device, UINT bind, UINT mips, const void* pixels,
                                     UINT misc = 0) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = d.Height = kSide;
  d.MipLevels = mips;
  d.ArraySize = 1;
  d.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  d.SampleDesc = {1, 0};
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = bind;
  d.MiscFlags = misc;
  const D3D11_SUBRESOURCE_DATA data{pixels, kSide * 4, 0};
  ComRef<ID3D11Texture2D> texture;
  if (FAILED(device->CreateTexture2D(&d, pixels ? &data : nullptr, texture.out()))) texture.reset();
  return texture;
}

// The page's draw with each of its pixel shaders, as draw_frame sets it up.
void draw_page_kinds(ID3D11Device* device, ID3D11DeviceContext* immediate) {
  ComRef<ID3D11VertexShader> vertex;
  ComRef<ID3D11PixelShader> pixel[3];
  if (FAILED(device->CreateVertexShader(shaders::vertex, sizeof shaders::vertex, nullptr, vertex.out())) ||
      FAILED(device->CreatePixelShader(shaders::srgb, sizeof shaders::srgb, nullptr, pixel[0].out())) ||
      FAILED(device->CreatePixelShader(shaders::lut, sizeof shaders::lut, nullptr, pixel[1].out())) ||
      FAILED(device->CreatePixelShader(shaders::linear, sizeof shaders::linear, nullptr, pixel[2].out())))
    return;
  static const uint32_t pixels[kSide * kSide] = {};
  ComRef<ID3D11Texture2D> target = make_texture(device, D3D11_BIND_RENDER_TARGET, 1, nullptr);
  // A page's tile as the uploads make it: copied into a mipmapped texture.
  ComRef<ID3D11Texture2D> upload = make_texture(device, D3D11_BIND_SHADER_RESOURCE, 1, pixels);
  // Generating mips needs both bind flags, though nothing here draws into the page directly.
  ComRef<ID3D11Texture2D> page = make_texture(device, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                              nullptr, D3D11_RESOURCE_MISC_GENERATE_MIPS);
  D3D11_TEXTURE3D_DESC t{};
  t.Width = t.Height = t.Depth = 2;
  t.MipLevels = 1;
  t.Format = DXGI_FORMAT_R16G16B16A16_UNORM;
  t.Usage = D3D11_USAGE_DEFAULT;
  t.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  ComRef<ID3D11Texture3D> table;
  device->CreateTexture3D(&t, nullptr, table.out());
  D3D11_SAMPLER_DESC s{};
  s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  s.MaxAnisotropy = 1;
  s.ComparisonFunc = D3D11_COMPARISON_NEVER;
  s.MaxLOD = D3D11_FLOAT32_MAX;
  ComRef<ID3D11SamplerState> sampler;
  device->CreateSamplerState(&s, sampler.out());
  D3D11_BUFFER_DESC b{};
  // Three rows of 16 bytes. CreateBuffer copies this many bytes from each block, so the blocks'
  // size and this number change together.
  b.ByteWidth = 48;
  b.Usage = D3D11_USAGE_DEFAULT;
  b.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  const OrientBlock orient{{1, 0, 0, 0}, {0, 1, 0, 0}, {}};
  const OutputBlock output{};
  const D3D11_SUBRESOURCE_DATA orient_data{&orient, 0, 0}, output_data{&output, 0, 0};
  ComRef<ID3D11Buffer> orient_buffer, output_buffer;
  device->CreateBuffer(&b, &orient_data, orient_buffer.out());
  device->CreateBuffer(&b, &output_data, output_buffer.out());
  ComRef<ID3D11RenderTargetView> view;
  ComRef<ID3D11ShaderResourceView> page_view, table_view;
  // The creations above are checked together here, before the context is touched, so a failure
  // leaves its state as it was.
  if (!target || !upload || !page || !table || !sampler || !orient_buffer || !output_buffer ||
      FAILED(device->CreateRenderTargetView(target.get(), nullptr, view.out())) ||
      FAILED(device->CreateShaderResourceView(page.get(), nullptr, page_view.out())) ||
      FAILED(device->CreateShaderResourceView(table.get(), nullptr, table_view.out())))
    return;

  // Level 0 must be filled first: GenerateMips makes the smaller levels from it.
  immediate->CopySubresourceRegion(page.get(), 0, 0, 0, 0, upload.get(), 0, nullptr);
  immediate->GenerateMips(page_view.get());
  ID3D11RenderTargetView* target_view = view.get();
  immediate->OMSetRenderTargets(1, &target_view, nullptr);
  immediate->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
  const float clear[4] = {0, 0, 0, 1};
  immediate->ClearRenderTargetView(target_view, clear);
  immediate->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // No vertex buffer or layout is bound: the vertex shader is run for four vertices, which the
  // strip joins into two triangles.
  immediate->IASetInputLayout(nullptr);
  immediate->VSSetShader(vertex.get(), nullptr, 0);
  ID3D11SamplerState* sampler_state = sampler.get();
  immediate->PSSetSamplers(0, 1, &sampler_state);
  ID3D11Buffer* orient_constants = orient_buffer.get();
  ID3D11Buffer* output_constants = output_buffer.get();
  immediate->VSSetConstantBuffers(0, 1, &orient_constants);
  immediate->PSSetConstantBuffers(1, 1, &output_constants);
  ID3D11ShaderResourceView* views[2] = {page_view.get(), table_view.get()};
  immediate->PSSetShaderResources(0, 2, views);
  const D3D11_VIEWPORT viewport{0, 0, float(kSide), float(kSide), 0, 1};
  immediate->RSSetViewports(1, &viewport);
  for (const ComRef<ID3D11PixelShader>& shader : pixel) {
    immediate->PSSetShader(shader.get(), nullptr, 0);
    immediate->Draw(4, 0);
  }
  // Drops the context's references to the local textures and views, and leaves no binding behind
  // for the device's next user, who starts from the default state.
  immediate->ClearState();
}

// Direct2D's kinds of drawing in a frame's interface: fills, outlines,
// rounded shapes (text is filled the same way) and bitmaps. A factory of its
// own: the viewer's is single-threaded.
void draw_interface_kinds(ID3D11Device* device) {
  ComRef<ID2D1Factory1> factory;
  D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
  ComRef<IDXGIDevice> dxgi;
  ComRef<ID2D1Device> d2d;
  ComRef<ID2D1DeviceContext> context;
  {
    // Held only while the factory, device and context are created; the drawing below runs without
    // it.
    std::lock_guard guard(kit::device_creation_lock());
    if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &options,
                                 reinterpret_cast<void**>(factory.out()))) ||
        FAILED(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(dxgi.out()))) ||
        FAILED(factory->CreateDevice(dxgi.get(), d2d.out())) ||
        FAILED(d2d->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, context.out())))
      return;
  }
  D2D1_BITMAP_PROPERTIES1 target_props{};
  target_props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
  // At 96 dpi one Direct2D unit is one pixel, so the coordinates below are pixels of the 32 x 32
  // target.
  target_props.dpiX = target_props.dpiY = 96;
  target_props.bitmapOptions =
      static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
  D2D1_BITMAP_PROPERTIES1 image_props{};
  image_props.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED};
  image_props.dpiX = image_props.dpiY = 96;
  static const uint32_t pixels[kSide * kSide] = {};
  ComRef<ID2D1Bitmap1> target, image;
  ComRef<ID2D1SolidColorBrush> brush;
  const D2D1_COLOR_F grey{0.5f, 0.5f, 0.5f, 1};
  if (FAILED(context->CreateBitmap(D2D1_SIZE_U{kSide, kSide}, nullptr, 0, &target_props, target.out())) ||
      FAILED(context->CreateBitmap(D2D1_SIZE_U{kSide, kSide}, pixels, kSide * 4, &image_props, image.out())) ||
      FAILED(context->CreateSolidColorBrush(&grey, nullptr, brush.out())))
    return;
  context->SetTarget(target.get());
  context->BeginDraw();
  context->Clear(&grey);
  const D2D1_RECT_F box{2, 2, 24, 24};
  const D2D1_ROUNDED_RECT rounded{box, 4, 4};
  const D2D1_ELLIPSE ellipse{{12, 12}, 6, 6};
  context->FillRectangle(&box, brush.get());
  context->DrawRectangle(&box, brush.get(), 1.0f, nullptr);
  context->DrawLine({2, 2}, {24, 20}, brush.get(), 1.5f, nullptr);
  context->FillRoundedRectangle(&rounded, brush.get());
  context->DrawRoundedRectangle(&rounded, brush.get(), 1.0f, nullptr);
  context->FillEllipse(&ellipse, brush.get());
  // The 32-pixel image is squeezed into the 22-pixel box, so it is really filtered, and at half
  // opacity it is blended.
  context->DrawBitmap(image.get(), &box, 0.5f, D2D1_INTERPOLATION_MODE_LINEAR, nullptr, nullptr);
  // Direct2D batches its calls and hands them to the device here at the latest.
  context->EndDraw(nullptr, nullptr);
  context->SetTarget(nullptr);
}

}  // namespace

void warm_pipelines(ID3D11Device* device, const std::function<void()>& meanwhile) {
  ComRef<ID3D11DeviceContext> immediate;
  if (device) device->GetImmediateContext(immediate.out());
  if (!immediate) {
    if (meanwhile) meanwhile();
    return;
  }
  {
    // The immediate context's state is the device's: no other thread's call
    // comes between these.
    ComRef<ID3D10Multithread> lock;
    immediate->QueryInterface(__uuidof(ID3D10Multithread), reinterpret_cast<void**>(lock.out()));
    if (lock) lock->Enter();
    draw_page_kinds(device, immediate.get());
    if (lock) lock->Leave();
  }
  draw_interface_kinds(device);
  // Sent now so that the device works while the callback runs on this thread; the wait comes last,
  // so the two times overlap instead of adding up.
  immediate->Flush();
  if (meanwhile) meanwhile();
  wait_for_device(device, immediate.get());
}

}  // namespace velk::app::render
