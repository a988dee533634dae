// The program's resources as Windows hands them out. This test program links
// the program's own compiled resources: icon resource 1 at every size the icon
// holds, read back with its alpha against the drawing rasterised at build time
// (icon-SIZE.rgba beside the .ico), the title bar's premultiplied pixels, the
// window class's icons at the system's sizes, the icon the associations'
// DefaultIcon names, and the version resource of the program and of the
// thumbnail DLL.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/process/assoc.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/win/tests/backend_support.h"
#include "kit/win/title_bar.h"
#include "kit/win/window_host.h"

namespace velk::kit {
namespace resources_test {

constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The drawing at a size as straight RGBA, as make-icon.sh wrote it.
std::vector<uint8_t> drawn_rgba(int side) {
  auto bytes = os::read_file(env("VELK_ICON_DIR") + "/icon-" + std::to_string(side) + ".rgba");
  if (!bytes) return {};
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

struct IconBitmap {
  int width = 0, height = 0, bits = 0;
  std::vector<uint8_t> bgra;  // straight alpha, as the icon stores it
};

IconBitmap colour_bitmap(HICON icon) {
  IconBitmap out;
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return out;
  BITMAP bm{};
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) {
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    out.bits = bm.bmBitsPixel;
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    out.bgra.resize(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, out.bgra.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
  }
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return out;
}

struct AlphaCounts {
  int corner = 0, middle = 0, partial = 0, opaque = 0;  // the top-left and middle pixels' alpha
};
AlphaCounts alpha_counts(const std::vector<uint8_t>& bgra, int side) {
  AlphaCounts c;
  if (bgra.size() != size_t(side) * side * 4) return c;
  c.corner = bgra[3];
  c.middle = bgra[(size_t(side / 2) * side + side / 2) * 4 + 3];
  for (size_t i = 3; i < bgra.size(); i += 4) {
    c.opaque += bgra[i] == 255;
    c.partial += bgra[i] != 0 && bgra[i] != 255;
  }
  return c;
}

// A rounded tile: see-through corners, an opaque middle, smooth edges.
void expect_icon_alpha(const std::vector<uint8_t>& bgra, int side) {
  const AlphaCounts counts = alpha_counts(bgra, side);
  EXPECT_LT(counts.corner, 128);
  EXPECT_EQ(counts.middle, 255);
  EXPECT_GT(counts.partial, 0);
  EXPECT_GT(counts.opaque, side * side / 2);
}

HICON load_icon(int side) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, LR_DEFAULTCOLOR));
}

TEST(IconResource, EverySizeIsItsDrawingWithItsAlpha) {
  for (const int side : kIconSizes) {
    SCOPED_TRACE(side);
    const std::vector<uint8_t> want = drawn_rgba(side);
    ASSERT_EQ(want.size(), size_t(side) * side * 4) << "no drawing in $VELK_ICON_DIR";
    HICON icon = load_icon(side);
    ASSERT_NE(icon, nullptr);
    const IconBitmap got = colour_bitmap(icon);
    DestroyIcon(icon);
    ASSERT_EQ(got.width, side);
    ASSERT_EQ(got.height, side);
    EXPECT_EQ(got.bits, 32);
    expect_icon_alpha(got.bgra, side);
    int off = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
      const bool alpha_off = std::abs(got.bgra[i + 3] - want[i + 3]) > 1;
      const bool colour_off = want[i + 3] > 0 && (std::abs(got.bgra[i + 2] - want[i]) > 2 ||
                                                  std::abs(got.bgra[i + 1] - want[i + 1]) > 2 ||
                                                  std::abs(got.bgra[i] - want[i + 2]) > 2);
      off += alpha_off || colour_off;
    }
    EXPECT_EQ(off, 0) << "pixels unlike the drawing";
  }
}

// What the title bar draws: the drawing premultiplied by its alpha.
TEST(IconResource, TitleBarPixelsAreTheDrawingPremultiplied) {
  for (const int side : {20, 30}) {
    SCOPED_TRACE(side);
    const auto pixels = app_icon_pixels(side);
    ASSERT_TRUE(pixels);
    ASSERT_EQ(pixels->bgra.size(), size_t(side) * side * 4);
    expect_icon_alpha(pixels->bgra, side);
    for (size_t i = 0; i < pixels->bgra.size(); i += 4)
      for (int c = 0; c < 3; ++c) ASSERT_LE(pixels->bgra[i + c], pixels->bgra[i + 3]) << "not premultiplied at " << i / 4;
    if (side != 20) continue;
    const std::vector<uint8_t> want = drawn_rgba(side);
    ASSERT_EQ(want.size(), pixels->bgra.size());
    int off = 0;
    for (size_t i = 0; i < want.size(); i += 4) {
      const int a = want[i + 3];
      const int premultiplied[3] = {(want[i + 2] * a + 127) / 255, (want[i + 1] * a + 127) / 255,
                                    (want[i] * a + 127) / 255};
      off += std::abs(pixels->bgra[i + 3] - a) > 1 || std::abs(pixels->bgra[i] - premultiplied[0]) > 2 ||
             std::abs(pixels->bgra[i + 1] - premultiplied[1]) > 2 || std::abs(pixels->bgra[i + 2] - premultiplied[2]) > 2;
    }
    EXPECT_EQ(off, 0);
  }
}

// The class of every host window carries resource 1 at the system's large
// and small icon sizes (what the taskbar and Alt+Tab show of a window that was
// handed no icon of its own).
TEST(IconResource, WindowClassHasTheIconAtTheSystemSizes) {
  auto w = test::open_test_window(10, 10, 120, 80, WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(w);
  const auto large_icon = reinterpret_cast<HICON>(GetClassLongPtrW(w->window, GCLP_HICON));
  const auto small_icon = reinterpret_cast<HICON>(GetClassLongPtrW(w->window, GCLP_HICONSM));
  for (auto [icon, side] : {std::pair{large_icon, GetSystemMetrics(SM_CXICON)},
                            std::pair{small_icon, GetSystemMetrics(SM_CXSMICON)}}) {
    SCOPED_TRACE(side);
    const IconBitmap got = colour_bitmap(icon);
    EXPECT_EQ(got.width, side);
    EXPECT_EQ(got.height, side);
    expect_icon_alpha(got.bgra, side);
  }
}

BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(out)->push_back(IS_INTRESOURCE(name) ? ULONG_PTR(name) : ~ULONG_PTR(0));
  return TRUE;
}

// DefaultIcon is "<exe>",N: the N-th icon group of the program, in the
// order the system lists them, which must be resource 1.
TEST(IconResource, AssociationsDefaultIconNamesIt) {
  WCHAR own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  ASSERT_GT(n, 0u);
  const std::string exe = utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(own), n));
  const std::string reference = app::assoc_icon_reference(exe);
  const std::string prefix = "\"" + exe + "\",";
  ASSERT_EQ(reference.rfind(prefix, 0), 0u) << reference;
  const int index = std::atoi(reference.c_str() + prefix.size());
  std::vector<ULONG_PTR> groups;
  EnumResourceNamesW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(14), collect_name,  // RT_GROUP_ICON
                     reinterpret_cast<LONG_PTR>(&groups));
  ASSERT_GT(groups.size(), size_t(index));
  EXPECT_EQ(groups[index], 1u);
  HICON icon = load_icon(32);
  EXPECT_NE(icon, nullptr);
  if (icon) DestroyIcon(icon);
}

struct VersionFacts {
  std::u16string product, description, file_version, product_version, original_name;
  DWORD file_ms = 0, file_ls = 0, file_type = 0;
};

std::u16string version_string(const std::vector<uint8_t>& block, const char16_t* name) {
  std::u16string query = u"\\StringFileInfo\\040904B0\\";
  query += name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), reinterpret_cast<const WCHAR*>(query.c_str()), &value, &length) || !value)
    return {};
  std::u16string out(static_cast<const char16_t*>(value), length);
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return out;
}

std::optional<VersionFacts> version_of(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));  // RT_VERSION
  if (!found) return std::nullopt;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return std::nullopt;
  // VerQueryValueW may write into its block: a copy of its own.
  std::vector<uint8_t> block(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + SizeofResource(module, found));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof *fixed || fixed->dwSignature != VS_FFI_SIGNATURE)
    return std::nullopt;
  VersionFacts facts;
  facts.file_ms = fixed->dwFileVersionMS;
  facts.file_ls = fixed->dwFileVersionLS;
  facts.file_type = fixed->dwFileType;
  facts.product = version_string(block, u"ProductName");
  facts.description = version_string(block, u"FileDescription");
  facts.file_version = version_string(block, u"FileVersion");
  facts.product_version = version_string(block, u"ProductVersion");
  facts.original_name = version_string(block, u"OriginalFilename");
  return facts;
}

std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(VersionResource, ProgramAndDllNameThemselvesWithTheProjectVersion) {
  const std::string version = env("VELK_EXPECT_VERSION");  // the project's, from the build
  ASSERT_FALSE(version.empty());
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch), 3);

  std::u16string dll_path = u"Z:";
  for (const char c : env("VELK_THUMBS_DLL")) dll_path += c == '/' ? u'\\' : static_cast<char16_t>(c);
  HMODULE dll = LoadLibraryW(reinterpret_cast<const WCHAR*>(dll_path.c_str()));
  ASSERT_NE(dll, nullptr);
  struct Case {
    HMODULE module;
    const char16_t* description;
    const char16_t* name;
    DWORD type;
  };
  for (const Case& c : {Case{GetModuleHandleW(nullptr), u"VelkView image and comic viewer", u"velkview.exe", VFT_APP},
                        Case{dll, u"VelkView thumbnail handler", u"velkview_thumbs.dll", VFT_DLL}}) {
    const auto facts = version_of(c.module);
    ASSERT_TRUE(facts) << "no version resource";
    EXPECT_TRUE(facts->product == u"VelkView");
    EXPECT_TRUE(facts->description == c.description);
    EXPECT_TRUE(facts->original_name == c.name);
    EXPECT_TRUE(facts->file_version == u16(version));
    EXPECT_TRUE(facts->product_version == u16(version));
    EXPECT_EQ(facts->file_ms, (major << 16) | minor);
    EXPECT_EQ(facts->file_ls, patch << 16);
    EXPECT_EQ(facts->file_type, c.type);
  }
  // The DLL carries no icon.
  EXPECT_EQ(FindResourceW(dll, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
}

}  // namespace resources_test
}  // namespace velk::kit
