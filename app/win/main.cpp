// velkview: the program entry. For now it opens the viewer window and names
// the paths it was given; the book model and renderer come next.
#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "archive/rar_library.h"
#include "archive/read.h"
#include "archive/win/unrar_dll.h"
#include "image/decode.h"
#include "image/system_codecs.h"
#include "image/win/video_decoders.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace {

struct Viewer {
  ID2D1Factory* d2d = nullptr;
  IDWriteFactory* dwrite = nullptr;
  ID2D1HwndRenderTarget* target = nullptr;
  IDWriteTextFormat* format = nullptr;
  std::u16string text;
};

Viewer g_viewer;

void paint(HWND hwnd) {
  Viewer& v = g_viewer;
  RECT rc;
  GetClientRect(hwnd, &rc);
  const D2D1_SIZE_U size{static_cast<UINT32>(rc.right), static_cast<UINT32>(rc.bottom)};
  if (!v.target) {
    D2D1_RENDER_TARGET_PROPERTIES rp{};
    D2D1_HWND_RENDER_TARGET_PROPERTIES hp{hwnd, size, D2D1_PRESENT_OPTIONS_NONE};
    if (FAILED(v.d2d->CreateHwndRenderTarget(&rp, &hp, &v.target))) return;
  } else {
    v.target->Resize(&size);
  }
  ID2D1SolidColorBrush* ink = nullptr;
  const D2D1_COLOR_F background{0x1E / 255.0f, 0x1E / 255.0f, 0x1E / 255.0f, 1.0f};
  const D2D1_COLOR_F grey{0.8f, 0.8f, 0.8f, 1.0f};
  v.target->BeginDraw();
  v.target->Clear(&background);
  if (SUCCEEDED(v.target->CreateSolidColorBrush(&grey, nullptr, &ink)) && v.format) {
    const D2D1_RECT_F box{24.0f, 24.0f, static_cast<float>(rc.right) - 24.0f, static_cast<float>(rc.bottom) - 24.0f};
    v.target->DrawText(reinterpret_cast<const WCHAR*>(v.text.c_str()), static_cast<UINT32>(v.text.size()), v.format,
                       &box, ink, D2D1_DRAW_TEXT_OPTIONS_NONE, DWRITE_MEASURING_MODE_NATURAL);
    ink->Release();
  }
  if (v.target->EndDraw(nullptr, nullptr) == static_cast<HRESULT>(D2DERR_RECREATE_TARGET)) {
    v.target->Release();
    v.target = nullptr;
  }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      paint(hwnd);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SIZE: InvalidateRect(hwnd, nullptr, FALSE); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // A copy of the program started for an isolated decode runs only that.
  velk::image::serve_isolated_decode();

  // Encrypted RAR archives need the UnRAR library beside the program; without
  // it the built-in RAR layer reads the rest.
  velk::archive::set_rar_library(velk::archive::load_unrar_library(velk::os::program_folder().value_or(std::string())));
  // Pages of nested archives left in the temp folder by an earlier run that ended early.
  velk::archive::remove_stale_nested_files();

  velk::image::install_gdiplus_metafiles();
  velk::image::install_wic_backend();
  // HEIC and AVCI: FFmpeg's DLLs beside the program, else Media Foundation.
  velk::image::install_video_decoders(true);

  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::u16string text = u"VelkView";
  for (int i = 1; i < argc; ++i) text += u"\n" + std::u16string(reinterpret_cast<const char16_t*>(argv[i]));
  LocalFree(argv);
  g_viewer.text = text;

  if (FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                               reinterpret_cast<void**>(&g_viewer.d2d))) ||
      FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(&g_viewer.dwrite)))) {
    MessageBoxW(nullptr, L"Can't start Direct2D.", L"VelkView", MB_ICONERROR);
    return 1;
  }
  g_viewer.dwrite->CreateTextFormat(L"Segoe UI", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                    DWRITE_FONT_STRETCH_NORMAL, 18.0f, L"en-us", &g_viewer.format);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"VelkView.Viewer";
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, L"VelkView.Viewer", L"VelkView", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              1024, 720, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, show);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_viewer.format) g_viewer.format->Release();
  if (g_viewer.target) g_viewer.target->Release();
  g_viewer.dwrite->Release();
  g_viewer.d2d->Release();
  return 0;
}
