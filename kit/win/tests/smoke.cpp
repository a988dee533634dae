// Toolchain smoke test: a window drawn with Direct2D and DirectWrite through a
// Direct3D 11 flip-model swap chain, checked by reading pixels back.
#include <windows.h>
#include <d2d1_1.h>
#include <d3d11.h>
#include <dwrite.h>
#include <dxgi1_2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/core/utf.h"

namespace {

// Draws a blue rounded rectangle and a short Korean text in a real window, then reads the screen
// back to see whether they arrived. The program runs straight down: window, Direct3D device, swap
// chain, a Direct2D target on its back buffer, text format, then a loop of drawing, presenting and
// sampling. Results pass through check, which prints them and adds to this counter, and the pixel
// tests add to it as well. It ends as the exit code, 0 for none and 1 otherwise; without a window,
// device or swap chain main returns 1 at once.
int failures = 0;

// Returns whether the call succeeded, so a caller can stop where nothing further could work.
// FAILED looks at the sign, so success codes other than S_OK pass too.
bool check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::printf("FAIL %s: hr=0x%08lx\n", what, static_cast<unsigned long>(hr));
    ++failures;
    return false;
  }
  std::printf("ok   %s\n", what);
  return true;
}

template <class T>
void release(T*& p) {
  // A pointer whose creation failed is still null and is skipped. Clearing it afterwards makes a
  // second release harmless.
  if (p) p->Release();
  p = nullptr;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    // Ends the GetMessageW loop that keeps the window open at the end of main.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void pump() {
  MSG msg;
  // Takes what is queued and returns when the queue is empty, so the drawing loop never blocks
  // here.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

constexpr int kWidth = 480, kHeight = 240;
constexpr D2D1_COLOR_F kBackground{1.0f, 1.0f, 1.0f, 1.0f};
constexpr D2D1_COLOR_F kBox{0.125f, 0.5f, 0.875f, 1.0f};  // #2080E0
constexpr D2D1_COLOR_F kInk{0.0f, 0.0f, 0.0f, 1.0f};

// The tolerance absorbs rounding: a blue of 0.875 * 255 is 223.1, while the expected 0xE0 is 224.
bool near_colour(COLORREF c, int r, int g, int b) {
  return std::abs(GetRValue(c) - r) <= 3 && std::abs(GetGValue(c) - g) <= 3 && std::abs(GetBValue(c) - b) <= 3;
}

}  // namespace

int main() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"VelkKit.Smoke";
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!RegisterClassExW(&wc)) check(HRESULT_FROM_WIN32(GetLastError()), "RegisterClassExW");
  RECT frame{0, 0, kWidth, kHeight};
  // Grows the rectangle by frame and title bar, so that the client area and not the whole window
  // is 480 by 240, the size of the swap chain.
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND hwnd = CreateWindowExW(0, L"VelkKit.Smoke", L"VelkView smoke", WS_OVERLAPPEDWINDOW, 40, 40,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
  if (!check(hwnd ? S_OK : HRESULT_FROM_WIN32(GetLastError()), "CreateWindowExW")) return 1;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  pump();

  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* immediate = nullptr;
  D3D_FEATURE_LEVEL level{};
  const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_0};
  // Direct2D can share a Direct3D 11 device only if it was created with BGRA support.
  if (!check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, wanted,
                               1, D3D11_SDK_VERSION, &device, &level, &immediate),
             "D3D11CreateDevice"))
    return 1;

  // The swap chain has to come from the factory behind the device's own adapter, hence the walk
  // from device to adapter to its parent.
  IDXGIDevice* dxgi_device = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* dxgi_factory = nullptr;
  check(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi_device)), "IDXGIDevice");
  check(dxgi_device->GetAdapter(&adapter), "GetAdapter");
  check(adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&dxgi_factory)), "IDXGIFactory2");

  DXGI_SWAP_CHAIN_DESC1 sd{};
  sd.Width = kWidth;
  sd.Height = kHeight;
  sd.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  sd.SampleDesc.Count = 1;
  sd.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  // The flip model needs at least two buffers and does not allow multisampling, which is why the
  // sample count is 1.
  sd.BufferCount = 2;
  sd.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  sd.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
  IDXGISwapChain1* swap_chain = nullptr;
  if (!check(dxgi_factory->CreateSwapChainForHwnd(device, hwnd, &sd, nullptr, nullptr, &swap_chain),
             "CreateSwapChainForHwnd (flip model)"))
    return 1;

  ID2D1Factory1* d2d = nullptr;
  D2D1_FACTORY_OPTIONS fo{};
  check(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory1), &fo,
                          reinterpret_cast<void**>(&d2d)),
        "D2D1CreateFactory");
  ID2D1Device* d2d_device = nullptr;
  ID2D1DeviceContext* dc = nullptr;
  // Built on the same DXGI device as the swap chain, so Direct2D can draw straight into its back
  // buffer.
  check(d2d->CreateDevice(dxgi_device, &d2d_device), "ID2D1Factory1::CreateDevice");
  check(d2d_device->CreateDeviceContext(D2D1_DEVICE_CONTEXT_OPTIONS_NONE, &dc), "CreateDeviceContext");

  IDXGISurface* back = nullptr;
  ID2D1Bitmap1* target = nullptr;
  check(swap_chain->GetBuffer(0, __uuidof(IDXGISurface), reinterpret_cast<void**>(&back)), "GetBuffer");
  D2D1_BITMAP_PROPERTIES1 bp{};
  bp.pixelFormat = {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE};
  // At 96 DPI one DIP is one pixel, so the drawing coordinates are also the client pixels sampled
  // later.
  bp.dpiX = bp.dpiY = 96.0f;
  // The back buffer was created for render target output alone and cannot serve as a source image,
  // so the bitmap must be marked as one that cannot be drawn.
  bp.bitmapOptions = static_cast<D2D1_BITMAP_OPTIONS>(D2D1_BITMAP_OPTIONS_TARGET | D2D1_BITMAP_OPTIONS_CANNOT_DRAW);
  check(dc->CreateBitmapFromDxgiSurface(back, &bp, &target), "CreateBitmapFromDxgiSurface");
  dc->SetTarget(target);

  IDWriteFactory* dwrite = nullptr;
  IDWriteTextFormat* format = nullptr;
  check(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                            reinterpret_cast<IUnknown**>(&dwrite)),
        "DWriteCreateFactory");
  // DirectWrite accepts a family name that is not installed, so success here does not prove the
  // font; the dark samples counted later show that glyphs were drawn.
  check(dwrite->CreateTextFormat(L"Noto Sans CJK KR", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                 DWRITE_FONT_STRETCH_NORMAL, 32.0f, L"ko-kr", &format),
        "CreateTextFormat");

  ID2D1SolidColorBrush* box = nullptr;
  ID2D1SolidColorBrush* ink = nullptr;
  check(dc->CreateSolidColorBrush(&kBox, nullptr, &box), "CreateSolidColorBrush");
  check(dc->CreateSolidColorBrush(&kInk, nullptr, &ink), "CreateSolidColorBrush");

  // The text crosses the portable half as UTF-8 and comes back as UTF-16.
  const std::u16string text = velk::utf8_to_utf16("\xEB\xB2\xA8\xED\x81\xAC\xEB\xB7\xB0");  // 벨크뷰
  const D2D1_ROUNDED_RECT rounded{{20.0f, 20.0f, 220.0f, 140.0f}, 16.0f, 16.0f};
  const D2D1_RECT_F text_box{240.0f, 60.0f, 470.0f, 140.0f};
  COLORREF inside = 0, outside = 0;
  int ink_pixels = 0;
  // The X server maps the window a little later than Present returns: draw
  // and read back until the picture is there, for at most a few seconds.
  for (int attempt = 0; attempt < 40; ++attempt) {
    dc->BeginDraw();
    // The discard swap effect leaves the buffer's contents undefined after Present, so each
    // attempt paints the full picture again.
    dc->Clear(&kBackground);
    dc->FillRoundedRectangle(&rounded, box);
    dc->DrawText(reinterpret_cast<const WCHAR*>(text.c_str()), static_cast<UINT32>(text.size()), format, &text_box,
                 ink, D2D1_DRAW_TEXT_OPTIONS_NONE, DWRITE_MEASURING_MODE_NATURAL);
    const HRESULT drawn = dc->EndDraw(nullptr, nullptr);
    const HRESULT presented = swap_chain->Present(0, 0);
    // Reported for the first attempt alone; otherwise a lasting error would be printed and counted
    // up to 40 times.
    if (attempt == 0) {
      check(drawn, "EndDraw");
      check(presented, "Present");
    }
    pump();
    Sleep(100);
    pump();
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    HDC screen = GetDC(nullptr);
    // (120, 80) is the centre of the rectangle, which spans 20 to 220 by 20 to 140. (120, 200)
    // lies 60 pixels below it, on the background.
    inside = GetPixel(screen, origin.x + 120, origin.y + 80);
    outside = GetPixel(screen, origin.x + 120, origin.y + 200);
    // Starts again for each attempt, so the final count belongs to the last frame read.
    ink_pixels = 0;
    // Takes every second pixel of the text box in both directions: 40 rows of 115, or 4600
    // samples.
    for (int y = 60; y < 140; y += 2)
      for (int x = 240; x < 470; x += 2) {
        const COLORREF c = GetPixel(screen, origin.x + x, origin.y + y);
        // Black ink is low in both channels. White is high in both and the box colour high in
        // blue, so neither counts.
        if (GetRValue(c) < 128 && GetBValue(c) < 128) ++ink_pixels;
      }
    ReleaseDC(nullptr, screen);
    // Waits for the two solid areas alone. The text is part of the same frame and is judged after
    // the loop.
    if (near_colour(inside, 0x20, 0x80, 0xE0) && near_colour(outside, 0xFF, 0xFF, 0xFF)) break;
  }

  if (near_colour(inside, 0x20, 0x80, 0xE0)) {
    std::printf("ok   rounded rectangle pixel #%02X%02X%02X\n", GetRValue(inside), GetGValue(inside), GetBValue(inside));
  } else {
    std::printf("FAIL rounded rectangle pixel #%02X%02X%02X, expected #2080E0\n", GetRValue(inside),
                GetGValue(inside), GetBValue(inside));
    ++failures;
  }
  if (!near_colour(outside, 0xFF, 0xFF, 0xFF)) {
    std::printf("FAIL background pixel #%02X%02X%02X, expected white\n", GetRValue(outside), GetGValue(outside),
                GetBValue(outside));
    ++failures;
  }
  if (ink_pixels > 20) {
    std::printf("ok   Korean text drew %d dark samples\n", ink_pixels);
  } else {
    std::printf("FAIL Korean text drew %d dark samples\n", ink_pixels);
    ++failures;
  }

  if (const char* keep = std::getenv("VELK_SMOKE_KEEP_OPEN"); keep && *keep) {
    MSG msg;
    // GetMessageW returns 0 for the quit message and -1 on an error; testing for more than 0 ends
    // the loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  release(ink);
  release(box);
  release(format);
  release(dwrite);
  // The context holds its own reference to the target, and through it to the back buffer, so it
  // must let go before the two are released.
  dc->SetTarget(nullptr);
  release(target);
  release(back);
  release(dc);
  release(d2d_device);
  release(d2d);
  release(swap_chain);
  release(dxgi_factory);
  release(adapter);
  release(dxgi_device);
  release(immediate);
  release(device);
  DestroyWindow(hwnd);
  std::printf("%s\n", failures == 0 ? "smoke: all calls succeeded" : "smoke: FAILED");
  return failures == 0 ? 0 : 1;
}
