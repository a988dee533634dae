// What the viewer started from dist/ shows, asked as a second process would.
// It carries the program's own resources, so its icon is the viewer's:
//   dist_probe icon SIDE         icon resource 1 at SIDE pixels as the title bar
//                                draws it: "SIDE", then a row of premultiplied
//                                BGRA hex per line
//   dist_probe advance FONT SIZE DPI HEX...
//                                the advance in pixels of the UTF-16 units HEX...
//                                at SIZE DIP and DPI, from the design metrics of
//                                FONT: "file:UNIX_PATH" or "family:NAME" (the
//                                system's collection); "missing" when FONT lacks
//                                a character
//   dist_probe chars CLASS HEX...
//                                sends the window of CLASS a WM_CHAR for each
//                                UTF-16 unit (text the keyboard map lacks)
#include <dwrite_3.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/win/com_ref.h"
#include "kit/win/title_bar.h"

namespace {

using velk::kit::ComRef;

int print_icon(int side) {
  auto icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
  if (!icon) return 4;
  const auto pixels = velk::kit::icon_pixels(icon, side);
  DestroyIcon(icon);
  if (!pixels) return 5;
  std::printf("%d\n", side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const uint8_t* p = &pixels->bgra[(static_cast<size_t>(y) * side + x) * 4];
      std::printf("%02x%02x%02x%02x", p[0], p[1], p[2], p[3]);
    }
    std::printf("\n");
  }
  return 0;
}

ComRef<IDWriteFontFace> font_face(IDWriteFactory* factory, const std::string& font) {
  ComRef<IDWriteFontFace> face;
  if (font.rfind("file:", 0) == 0) {
    // A Unix path as Wine's drive Z: names it.
    std::u16string path = u"Z:";
    for (const char c : font.substr(5)) path += c == '/' ? u'\\' : static_cast<char16_t>(c);
    ComRef<IDWriteFontFile> file;
    if (FAILED(factory->CreateFontFileReference(reinterpret_cast<const WCHAR*>(path.c_str()), nullptr, file.out())))
      return {};
    BOOL supported = FALSE;
    DWRITE_FONT_FILE_TYPE file_type{};
    DWRITE_FONT_FACE_TYPE face_type{};
    UINT32 faces = 0;
    IDWriteFontFile* files[] = {file.get()};
    if (FAILED(file->Analyze(&supported, &file_type, &face_type, &faces)) || !supported ||
        FAILED(factory->CreateFontFace(face_type, 1, files, 0, DWRITE_FONT_SIMULATIONS_NONE, face.out())))
      return {};
    return face;
  }
  if (font.rfind("family:", 0) != 0) return {};
  std::u16string family;
  for (const char c : font.substr(7)) family += static_cast<char16_t>(c);
  ComRef<IDWriteFontCollection> system;
  UINT32 index = 0;
  BOOL exists = FALSE;
  ComRef<IDWriteFontFamily> found;
  ComRef<IDWriteFont> regular;
  if (FAILED(factory->GetSystemFontCollection(system.out(), FALSE)) ||
      FAILED(system->FindFamilyName(reinterpret_cast<const WCHAR*>(family.c_str()), &index, &exists)) || !exists ||
      FAILED(system->GetFontFamily(index, found.out())) ||
      FAILED(found->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                         DWRITE_FONT_STYLE_NORMAL, regular.out())) ||
      FAILED(regular->CreateFontFace(face.out())))
    return {};
  return face;
}

int print_advance(const std::string& font, double size, double dpi, int count, char** units) {
  ComRef<IDWriteFactory> factory;
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(factory.out()))))
    return 4;
  const ComRef<IDWriteFontFace> face = font_face(factory.get(), font);
  if (!face) {
    std::printf("no font %s\n", font.c_str());
    return 5;
  }
  std::vector<UINT32> points;
  for (int i = 0; i < count; ++i) points.push_back(static_cast<UINT32>(std::strtoul(units[i], nullptr, 16)));
  std::vector<UINT16> glyphs(points.size());
  std::vector<DWRITE_GLYPH_METRICS> metrics(points.size());
  DWRITE_FONT_METRICS font_metrics{};
  face->GetMetrics(&font_metrics);
  if (FAILED(face->GetGlyphIndices(points.data(), static_cast<UINT32>(points.size()), glyphs.data())) ||
      FAILED(face->GetDesignGlyphMetrics(glyphs.data(), static_cast<UINT32>(glyphs.size()), metrics.data(), FALSE)))
    return 6;
  double design = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (glyphs[i] == 0) {
      std::printf("missing\n");
      return 0;
    }
    design += metrics[i].advanceWidth;
  }
  std::printf("%.3f\n", design / font_metrics.designUnitsPerEm * size * dpi / 96.0);
  return 0;
}

int send_chars(const char* window_class, int count, char** units) {
  std::u16string name;
  for (const char* c = window_class; *c; ++c) name += static_cast<char16_t>(*c);
  const HWND window = FindWindowW(reinterpret_cast<const WCHAR*>(name.c_str()), nullptr);
  if (!window) return 3;
  for (int i = 0; i < count; ++i) SendMessageW(window, WM_CHAR, WPARAM(std::strtoul(units[i], nullptr, 16)), 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  if (argc == 3 && !std::strcmp(argv[1], "icon")) return print_icon(std::atoi(argv[2]));
  if (argc >= 6 && !std::strcmp(argv[1], "advance"))
    return print_advance(argv[2], std::atof(argv[3]), std::atof(argv[4]), argc - 5, argv + 5);
  if (argc >= 4 && !std::strcmp(argv[1], "chars")) return send_chars(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr, "usage: dist_probe icon SIDE | advance FONT SIZE DPI HEX... | chars CLASS HEX...\n");
  return 2;
}
