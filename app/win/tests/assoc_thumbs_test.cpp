// The thumbnail handlers applied as the settings page applies them, in a
// prefix of the test's own: the DLL beside the program copied byte for byte
// into the configuration folder's "thumbs", the class registered with that
// copy, and the copy, created through COM, drawing a real book's cover.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <thumbcache.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/win/assoc.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "thumbs/win/thumbs_compat.h"

namespace velk::app {
namespace assoc_thumbs_test {

// The pointer reaches into the argument's own buffer, so it is good only while that string lives.
// A temporary, as in w(utf8_to_utf16(key)), lasts to the end of the full expression, which covers
// the call it is written in; keeping the pointer for a later statement would leave it dangling.
const WCHAR* w(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

constexpr CLSID kProvider = {0xf0a0f679, 0xd4be, 0x403e, {0x92, 0xcf, 0xcc, 0x83, 0x50, 0xf0, 0x1f, 0xd8}};
// The same class id as kProvider in the registry's text form. The checks read the key by this text
// while COM is asked for the binary form, so the two have to change together.
const std::string kClassKey = "Software\\Classes\\CLSID\\{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";

// A null name reads the key's default value. A missing key or value, a value that is not REG_SZ
// and a text too long for the buffer all come back as nullopt.
std::optional<std::string> read_value(HKEY root, const std::string& key, const char16_t* name) {
  WCHAR data[1024];
  // Counted in bytes as RegGetValueW wants it: 1024 characters of two bytes give 2048.
  DWORD size = sizeof(data);
  // RegGetValueW makes sure a string it returns ends in a null, which the conversion below relies
  // on to find the end.
  if (RegGetValueW(root, w(utf8_to_utf16(key)), reinterpret_cast<const WCHAR*>(name), RRF_RT_REG_SZ, nullptr, data,
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  return utf16_to_utf8(reinterpret_cast<const char16_t*>(data));
}

// A missing key is created by the call. ASSERT_EQ needs a void function and leaves only this
// helper, so after a failure here the test itself runs on, already marked as failed.
void write_value(HKEY root, const std::string& key, const char16_t* name, const std::string& text) {
  const std::u16string data = utf8_to_utf16(text);
  // The size is in bytes and includes the terminator: "Apartment" has 9 characters, so (9 + 1) * 2
  // = 20.
  ASSERT_EQ(RegSetKeyValueW(root, w(utf8_to_utf16(key)), reinterpret_cast<const WCHAR*>(name), REG_SZ, data.c_str(),
                            DWORD((data.size() + 1) * 2)),
            ERROR_SUCCESS);
}

TEST(AssocThumbnails, TheCopyIsRegisteredAndDrawsACover) {
  WCHAR temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW ends its path with a backslash, so none is added here. The process id keeps test
  // processes that run side by side out of each other's folder.
  const std::string appdata =
      utf16_to_utf8(reinterpret_cast<const char16_t*>(temp)) + "velk-assoc-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(os::create_folders(appdata));
  // Set before the backend is first asked for, because the copy is expected under this folder
  // further down. The change reaches this process and its children, not the user's environment.
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", w(utf8_to_utf16(appdata))));

  AssociationsBackend& backend = associations_backend();
  // "jpg" is asked for too, but thumbnail_state() below is expected to list "cbz" and "psd" alone.
  const std::vector<std::string> wanted = {"cbz", "psd", "jpg"};
  ASSERT_TRUE(backend.apply_thumbnail_handlers(wanted, true));

  const std::optional<std::string> copy = read_value(HKEY_CURRENT_USER, kClassKey + "\\InprocServer32", nullptr);
  ASSERT_TRUE(copy);
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, kClassKey + "\\InprocServer32", u"ThreadingModel"), "Apartment");
  EXPECT_EQ(read_value(HKEY_CURRENT_USER, kClassKey, u"Badge"), "1");
  const std::string thumbs = appdata + "\\VelkView\\thumbs\\";
  // rfind with position 0 can match only at the start, so this is a prefix test; whatever follows
  // the dash in the file name is left open.
  ASSERT_EQ(copy->rfind(thumbs + "velkview_thumbs-", 0), 0u) << *copy;
  const auto source = os::read_file(*os::program_folder() + "\\velkview_thumbs.dll");
  const auto copied = os::read_file(*copy);
  ASSERT_TRUE(source);
  ASSERT_TRUE(copied);
  EXPECT_TRUE(*source == *copied);
  const ThumbnailState state = backend.thumbnail_state();
  EXPECT_EQ(state.extensions, (std::vector<std::string>{"cbz", "psd"}));
  EXPECT_FALSE(state.broken);
  EXPECT_TRUE(backend.badge_enabled());

  // Wine's COM reads classes from the machine's keys only: mirrored there.
  write_value(HKEY_LOCAL_MACHINE, kClassKey + "\\InprocServer32", nullptr, *copy);
  write_value(HKEY_LOCAL_MACHINE, kClassKey + "\\InprocServer32", u"ThreadingModel", "Apartment");
  // A single-threaded apartment matches the "Apartment" model registered above, so COM makes the
  // object directly in this thread and not behind a proxy.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    IInitializeWithStream* init = nullptr;
    ASSERT_EQ(CoCreateInstance(kProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IInitializeWithStream,
                               reinterpret_cast<void**>(&init)),
              S_OK);
    const char* book = std::getenv("VELK_ASSOC_CBZ");
    ASSERT_TRUE(book);
    IStream* stream = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileEx(w(utf8_to_utf16(book)), STGM_READ | STGM_SHARE_DENY_WRITE,
                                     FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &stream),
              S_OK);
    // The stream is the provider's only source for the book, so it has to be handed over before a
    // thumbnail is asked for.
    ASSERT_EQ(init->Initialize(stream, STGM_READ), S_OK);
    IThumbnailProvider* provider = nullptr;
    ASSERT_EQ(init->QueryInterface(IID_IThumbnailProvider, reinterpret_cast<void**>(&provider)), S_OK);
    HBITMAP bitmap = nullptr;
    WTS_ALPHATYPE alpha{};
    ASSERT_EQ(provider->GetThumbnail(64, &bitmap, &alpha), S_OK);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    // The cover is 40 x 80: fitted into the edge, its height fills it.
    EXPECT_EQ(info.bmHeight < 0 ? -info.bmHeight : info.bmHeight, 64);
    // The scale is 64 / 80 = 0.8, and 40 * 0.8 = 32.
    EXPECT_EQ(info.bmWidth, 32);
    // GetThumbnail leaves the bitmap to its caller, who has to delete it.
    DeleteObject(bitmap);
    provider->Release();
    init->Release();
    stream->Release();
  }
  // Comes after the releases above, since CoUninitialize unloads the DLL and a later Release would
  // call into code that is gone.
  CoUninitialize();

  // The empty set takes the keys away and leaves the copy.
  ASSERT_TRUE(backend.apply_thumbnail_handlers({}, true));
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, kClassKey + "\\InprocServer32", nullptr));
  EXPECT_FALSE(read_value(HKEY_CURRENT_USER, "Software\\Classes\\.cbz\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}",
                          nullptr));
  // `copy` holds the path read while the key still existed, so the file can be looked for after
  // the registration is gone.
  EXPECT_TRUE(os::file_exists(*copy));
}

}  // namespace assoc_thumbs_test
}  // namespace velk::app
