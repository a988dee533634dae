// The thumbnail DLL in a host under Wine: a copy installed in a
// configuration folder's "thumbs" folder and registered as the program
// registers it, loaded by COM and by hand, handed file, memory and test
// streams. Expected pixels come from the thumbnail core linked here.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/win/system_paths_win32.h"
#include "kit/core/os.h"
#include "kit/core/utf.h"
#include "kit/win/com_ref.h"
#include "thumbs/core/source.h"
#include "thumbs/core/tests/rar5_writer.h"
#include "thumbs/core/thumbnail.h"
#include "thumbs/win/render.h"
#include "thumbs/win/thumbs_compat.h"

namespace velk::thumbs {
namespace thumbs_dll_test {

using kit::win::ComRef;

using GetClassObjectFn = HRESULT(WINAPI*)(const CLSID*, const IID*, void**);
using CanUnloadFn = HRESULT(WINAPI*)();

// The same path is used under both registry roots. InprocServer32 below it names the DLL, and its
// Badge value, read from HKEY_CURRENT_USER, is the badge switch that set_badge changes. The class
// id in it must stay the one in kClsidText and kThumbnailProviderClsid, or CoCreateInstance will
// not find the copy.
constexpr WCHAR kClassKey[] = L"Software\\Classes\\CLSID\\{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";
// The last key is the interface id of IThumbnailProvider. The shell looks up a file type's
// thumbnail handler under that id, and the key's default value is the handler's class id.
constexpr WCHAR kCbzHandlerKey[] = L"Software\\Classes\\.cbz\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
constexpr WCHAR kClsidText[] = L"{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";
// The plain text of passwords.dat before it is sealed: one line with a tab between its two fields.
// The books in kEncrypted open with it, and the tests expect E_FAIL when it is withheld.
constexpr char kPasswordLines[] = "p\tthumb-pass\n";

// The pointer belongs to the string passed in. A temporary, as in w(cfg + u"\\thumbs"), lives
// until the end of the full expression, which covers the API call but not a pointer kept for
// later.
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }
std::u16string wide(std::string_view s) { return utf8_to_utf16(s); }

// An unset variable gives an empty string, because building a std::string from a null pointer is
// undefined. The fixture path then starts at "/" and bytes_of reports it as missing.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
std::string images(const std::string& name) { return env("VELK_FIXTURES_THUMBS_IMAGES") + "/" + name; }
std::string dll_fixture(const std::string& name) { return env("VELK_FIXTURES_THUMBS_DLL") + "/" + name; }
std::u16string windows(const std::string& unix_path) { return app::windows_path_of(unix_path); }

// A missing file is a non-fatal failure and gives an empty vector, so the test runs on. Tests that
// rely on the size check it with an ASSERT of their own.
std::vector<uint8_t> bytes_of(const std::string& unix_path) {
  auto bytes = os::read_file(unix_path);
  if (!bytes) ADD_FAILURE() << "missing " << unix_path;
  return bytes ? std::move(bytes).value() : std::vector<uint8_t>{};
}

// Replaces an existing file. A short write counts as failure, and the length goes through a DWORD,
// so the data has to be smaller than 4 GiB.
bool write_bytes(const std::u16string& path, std::span<const uint8_t> bytes) {
  HANDLE f = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  const bool ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
  CloseHandle(f);
  return ok;
}
bool write_text(const std::u16string& path, std::string_view text) {
  return write_bytes(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// RegSetKeyValueW creates missing keys, and a null name sets the key's default value. The size is
// in bytes with the terminator: "0" is (1 + 1) * 2 = 4. The ASSERT leaves only this helper, so a
// caller goes on after a failure.
void set_string(HKEY root, const WCHAR* key, const WCHAR* name, const std::u16string& value) {
  ASSERT_EQ(RegSetKeyValueW(root, key, name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * 2)), ERROR_SUCCESS);
}

// The configuration folder, the installed copy and the registration.
struct Installation {
  std::u16string root;
  std::u16string cfg;
  std::u16string dll;  // cfg\thumbs\velkview_thumbs-0123456789abcdef.dll
  std::u16string cbr;  // a RAR book written here
};
// Filled by InstallEnvironment::SetUp before the first test. Until then the paths are empty, so
// nothing run during static initialisation can use them.
Installation g_install;

// A copy of the DLL in "<cfg>\thumbs", with passwords.dat sealed for this
// user or not, and settings.json's remember switch.
std::u16string install_copy(const std::u16string& cfg, bool passwords, bool remember) {
  // CreateDirectoryW makes one level at a time, so the parent comes first. Its result is not
  // checked: an existing folder is fine, and a folder that could not be made shows up when the
  // copy below fails.
  CreateDirectoryW(w(cfg), nullptr);
  CreateDirectoryW(w(cfg + u"\\thumbs"), nullptr);
  const std::u16string dll = cfg + u"\\thumbs\\velkview_thumbs-0123456789abcdef.dll";
  EXPECT_TRUE(CopyFileW(w(windows(env("VELK_THUMBS_DLL"))), w(dll), FALSE));
  EXPECT_TRUE(write_text(cfg + u"\\settings.json",
                         remember ? "{\"remember_passwords\": true}\n" : "{\"remember_passwords\": false}\n"));
  // Without this block there is no passwords.dat at all, which is a different state from a sealed
  // file that the remember switch tells the DLL to ignore. The tests cover both.
  if (passwords) {
    // DATA_BLOB has no const form, hence the cast; the input is only read. strlen leaves the
    // terminating null out of the sealed text.
    DATA_BLOB in{DWORD(std::strlen(kPasswordLines)), reinterpret_cast<BYTE*>(const_cast<char*>(kPasswordLines))};
    DATA_BLOB out{};
    // No machine-wide flag is given, so the data can be unsealed only under the same user account.
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than open a prompt that would hang the
    // run.
    EXPECT_TRUE(CryptProtectData(&in, L"VelkView", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_TRUE(write_bytes(cfg + u"\\passwords.dat", {out.pbData, out.cbData}));
    // CryptProtectData allocates the output itself, and the caller has to free it with LocalFree.
    LocalFree(out.pbData);
  }
  return dll;
}

// RemoveDirectoryW takes only empty folders, so the files go first, then "thumbs", then the
// configuration folder. Results are ignored because a copy may lack passwords.dat, or may not
// exist when its test was filtered out.
void remove_copy(const std::u16string& cfg) {
  for (const char16_t* f : {u"\\thumbs\\velkview_thumbs-0123456789abcdef.dll", u"\\settings.json", u"\\passwords.dat"})
    DeleteFileW(w(cfg + f));
  RemoveDirectoryW(w(cfg + u"\\thumbs"));
  RemoveDirectoryW(w(cfg));
}

// Copies beside the registered one: a loaded winelib DLL cannot be loaded
// again once freed, so each state that lasts a load has a copy of its own.
const char16_t* const kCopies[] = {u"\\cfg", u"\\cfg-no-passwords", u"\\cfg-setting-off", u"\\cfg-unload"};

// Builds the installation once and holds a single-threaded apartment open on the main thread for
// the whole run. The class is registered as "Apartment", so COM can create it directly in this
// thread without a proxy.
class InstallEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    WCHAR temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    Installation& in = g_install;
    // GetTempPathW returns a path that ends in a backslash, so the folder name is joined without
    // one. The process id keeps runs at the same time apart.
    in.root = std::u16string(reinterpret_cast<const char16_t*>(temp)) + u"velk-thumbs-dll-" +
              wide(std::to_string(GetCurrentProcessId()));
    in.cfg = in.root + u"\\cfg";
    in.cbr = in.root + u"\\order.cbr";
    CreateDirectoryW(w(in.root), nullptr);
    in.dll = install_copy(in.cfg, true, true);
    // 10.png is stored before 2.png, and it also comes first when names are compared character by
    // character. Only natural order, where 2 is less than 10, makes 2.png the cover, so a wrong
    // sort gives a different picture.
    ASSERT_TRUE(write_bytes(in.cbr, test::stored_rar5({{"10.png", bytes_of(images("pages/10.png"))},
                                                       {"2.png", bytes_of(images("pages/2.png"))}})));
    // As the program registers the copy; Wine's COM reads the class from HKLM only.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      // COM reads the DLL's path from the default value of InprocServer32 and the apartment rule
      // from ThreadingModel, so both must be written for each root.
      const std::u16string server = std::u16string(reinterpret_cast<const char16_t*>(kClassKey)) + u"\\InprocServer32";
      set_string(root, w(server), nullptr, in.dll);
      set_string(root, w(server), L"ThreadingModel", u"Apartment");
    }
    set_string(HKEY_CURRENT_USER, kCbzHandlerKey, nullptr, reinterpret_cast<const char16_t*>(kClsidText));
  }

  // COM is closed before the files are deleted, since CoUninitialize drops the hold COM has on the
  // DLLs it loaded. The root folder goes last, because it can be removed only once the copies and
  // the book are gone. RegDeleteTreeW takes everything below .cbz in this user's classes, not just
  // the handler key.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kClassKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.cbz");
    CoUninitialize();
    for (const char16_t* copy : kCopies) remove_copy(g_install.root + copy);
    DeleteFileW(w(g_install.cbr));
    RemoveDirectoryW(w(g_install.root));
  }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. The framework owns the environment from then on and deletes it, so nothing here may.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new InstallEnvironment);

// The "Badge" value: a string, a DWORD, or none.
void set_badge(std::optional<std::u16string> value) {
  // Deleting first makes std::nullopt mean "no value" and removes a DWORD left from
  // set_badge_dword. It fails harmlessly when there is no value.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kClassKey, L"Badge");
  if (value) set_string(HKEY_CURRENT_USER, kClassKey, L"Badge", *value);
}
void set_badge_dword(DWORD value) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kClassKey, L"Badge");
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kClassKey, L"Badge", REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
}

// Each flag breaks one thing. In Read, `read` is tested before `endless`, and `endless` before
// `over_count`. The struct stands outside TestStream so that its default member values are
// complete where the constructor uses it as a default argument.
struct StreamFaults {
  bool stat = false, seek = false, read = false, over_count = false, endless = false;
};

// A stream with its faults chosen; the test owns it (Release never frees).
class TestStream final : public IStream {
 public:
  using Faults = StreamFaults;
  // The size changes only what Stat reports, not what Read serves. A stream can thus claim one
  // byte more than it has, or claim 0 and still deliver a whole picture.
  TestStream(std::vector<uint8_t> bytes, std::optional<std::u16string> name = std::nullopt,
             std::optional<uint64_t> size = std::nullopt, StreamFaults faults = StreamFaults())
      : bytes_(std::move(bytes)), name_(std::move(name)), size_(size), faults_(faults) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the test's own hold, so refs() == 1 means that nobody else keeps the
  // stream and 2 means one other holder. The count is a plain integer, so the stream is for one
  // thread at a time.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  ULONG refs() const { return refs_; }

  HRESULT STDMETHODCALLTYPE Read(void* to, ULONG count, ULONG* done) override {
    if (faults_.read) return E_FAIL;
    if (faults_.endless) {
      // A JPEG's start, then whatever the buffer held.
      static constexpr uint8_t kSoi[] = {0xFF, 0xD8, 0xFF};
      if (at_ == 0 && count >= sizeof kSoi) std::memcpy(to, kSoi, sizeof kSoi);
      // The position moves on without an end, so only the first read can receive the JPEG start.
      // The reader never sees a short read or a zero count and has to stop by a limit of its own.
      at_ += count;
      *done = count;
      return S_OK;
    }
    // The subtraction cannot wrap, because Seek clamps the position to length() and each read
    // moves it by no more than what is left. At the end n is 0 and the call returns S_OK with a
    // count of 0, which is how the reader learns that the stream is over.
    const size_t n = std::min<size_t>(count, length() - at_);
    // Reads that fill one buffer in sequence all give the same difference: position 0 to address B
    // and position 4096 to B + 4096 both record B. A second buffer adds a second entry, so the
    // size of the set is the number of buffers.
    if (n) buffers_.insert(reinterpret_cast<uintptr_t>(to) - at_);
    // A read may straddle the real bytes and the zeros. With 300 bytes padded to 1000, a read of
    // 400 at position 200 has n = 400 and copied = min(400, 100) = 100, and the other 300 are
    // zeros.
    const size_t copied = at_ < bytes_.size() ? std::min(n, bytes_.size() - at_) : 0;
    std::memcpy(to, bytes_.data() + at_, copied);
    std::memset(static_cast<uint8_t*>(to) + copied, 0, n - copied);
    at_ += n;
    // A broken stream claims more than it was asked for once, then ends;
    // what it really gave is a whole picture.
    *done = faults_.over_count && n > 0 ? count + 1 : ULONG(n);
    return S_OK;
  }
  // Only seeks from the start are answered, so a reader that asks for its current position or for
  // the end gets E_FAIL. Clamping to length() keeps the position in the range Read needs.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* now) override {
    if (faults_.seek || origin != STREAM_SEEK_SET) return E_FAIL;
    at_ = std::min<size_t>(size_t(move.QuadPart), length());
    if (now) now->QuadPart = at_;
    return S_OK;
  }
  // The flags are ignored, so the name is handed out even to a caller that asked for none. Without
  // a name, pwcsName stays null from the zeroed struct.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (faults_.stat) return E_FAIL;
    *stat = {};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = size_.value_or(length());
    if (name_) {
      const size_t n = (name_->size() + 1) * 2;
      // The caller of Stat frees the name with CoTaskMemFree, so it must come from CoTaskMemAlloc.
      // The size is in bytes with the terminator: "a.bmp" needs (5 + 1) * 2 = 12.
      stat->pwcsName = static_cast<LPOLESTR>(CoTaskMemAlloc(n));
      std::memcpy(stat->pwcsName, name_->c_str(), n);
    }
    return S_OK;
  }
  // The methods from here to Clone are outside what the tests allow: a thumbnail made from this
  // stream has to come from Read, Seek and Stat alone.
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  // Zeros after the bytes up to `length`, served without being held.
  void pad_with_zeros(uint64_t length) { zeros_to_ = length; }
  // This is the current position, not a running total, so a rewind starts it again from 0.
  uint64_t served() const { return at_; }
  // The buffers the bytes went to: each read's destination less its position.
  size_t buffer_count() const { return buffers_.size(); }

 private:
  // The larger of the two, so padding to less than the real bytes changes nothing and cannot cut
  // them off.
  size_t length() const { return std::max<size_t>(bytes_.size(), zeros_to_); }

  ULONG refs_ = 1;
  std::vector<uint8_t> bytes_;
  uint64_t zeros_to_ = 0;
  // Seek does not clear the set. Buffers add up over the stream's life, so a stream whose buffers
  // are counted is used for one thumbnail.
  std::set<uintptr_t> buffers_;
  std::optional<std::u16string> name_;
  std::optional<uint64_t> size_;
  Faults faults_;
  size_t at_ = 0;
};

// Denying only writers leaves others free to read, which the path route needs: the file is opened
// again by name while this stream is still open. A missing file is not created, but is reported as
// a non-fatal failure.
ComRef<IStream> file_stream(const std::u16string& path) {
  ComRef<IStream> s;
  EXPECT_EQ(SHCreateStreamOnFileEx(w(path), STGM_READ | STGM_SHARE_DENY_WRITE, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                                   s.out()),
            S_OK);
  return s;
}
// SHCreateMemStream copies the bytes, so the stream does not depend on the caller's buffer. It has
// no file name to offer, which sends the DLL down the bytes route.
ComRef<IStream> memory_stream(std::span<const uint8_t> bytes) {
  return ComRef<IStream>(SHCreateMemStream(bytes.data(), UINT(bytes.size())));
}

// What GetThumbnail handed back, read through GetObjectW.
struct Bitmap {
  // Starts as a failure, so a Bitmap that was never filled cannot pass a check for S_OK.
  HRESULT hr = E_UNEXPECTED;
  int32_t width = 0;
  int32_t header_height = 0;  // negative: rows top-down
  int bits_per_pixel = 0;
  COLORREF top_left = 0, bottom_left = 0;  // as GDI draws the bitmap
  std::vector<uint8_t> pixels;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;

  // Gives B, G, R, A of a pixel in memory order, with row 0 the first one stored. For a width of
  // 40, pixel (5, 5) starts at (5 * 40 + 5) * 4 = 820. There is no bounds check, so the pixels
  // must have been read and x and y must lie inside.
  std::vector<int> at(int x, int y) const {
    const size_t i = (size_t(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

// Takes over the bitmap and deletes it after copying what the tests need. After a failed call
// there is no bitmap, so only the code is kept and GDI is not asked.
Bitmap read_bitmap(HRESULT hr, HBITMAP bitmap, WTS_ALPHATYPE alpha) {
  Bitmap out;
  out.hr = hr;
  if (FAILED(hr)) return out;
  DIBSECTION section{};
  // GetObjectW fills a whole DIBSECTION only for a bitmap made by CreateDIBSection; for others it
  // returns the smaller size of BITMAP. The check therefore also proves what kind of bitmap was
  // handed back.
  EXPECT_EQ(GetObjectW(bitmap, sizeof section, &section), int(sizeof section));
  out.width = section.dsBm.bmWidth;
  out.header_height = section.dsBmih.biHeight;
  out.bits_per_pixel = section.dsBm.bmBitsPixel;
  // Assumes 4 bytes a pixel. Rows of 32-bit pixels are already aligned to 4 bytes, so there is no
  // padding between them and one copy takes the whole picture.
  const size_t n = size_t(section.dsBm.bmWidth) * section.dsBm.bmHeight * 4;
  if (section.dsBm.bmBits) {
    const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    out.pixels.assign(bits, bits + n);
  }
  out.alpha = alpha;
  // The corners are read through GDI as well, because the memory alone does not tell which way up
  // the bitmap is drawn.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  out.top_left = GetPixel(dc, 0, 0);
  out.bottom_left = GetPixel(dc, 0, section.dsBm.bmHeight - 1);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first. The pixels were copied above, since they belong to the bitmap and go with it.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return out;
}

// Runs the shell's order of calls: the stream interface, Initialize, then GetThumbnail. It may be
// called again on the same provider, where Initialize replaces the earlier stream; the provider
// keeps its reference to the last one after this returns.
Bitmap thumbnail(IThumbnailProvider* provider, IStream* stream, UINT edge = 256) {
  ComRef<IInitializeWithStream> init;
  EXPECT_EQ(provider->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(init.out())), S_OK);
  EXPECT_EQ(init->Initialize(stream, STGM_READ), S_OK);
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  const HRESULT hr = provider->GetThumbnail(edge, &bitmap, &alpha);
  // A failed call must leave both outputs as they were set just above, so a caller never finds a
  // bitmap it would have to free.
  if (FAILED(hr)) {
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_EQ(alpha, WTSAT_UNKNOWN);
  }
  return read_bitmap(hr, bitmap, alpha);
}

// The core's picture, as the DLL must hand it on.
void expect_same_picture(const Bitmap& got, const Result<Thumbnail, ThumbnailError>& want, const std::string& what) {
  // These ASSERTs end only this helper. They guard the code below, which reads the wanted picture
  // and would fail on an error result.
  ASSERT_EQ(got.hr, S_OK) << what;
  ASSERT_TRUE(want) << what << ": " << want.error().text;
  const image::DecodedImage& im = want.value().image;
  EXPECT_EQ(got.width, int32_t(im.stored_width)) << what;
  EXPECT_EQ(std::abs(got.header_height), int32_t(im.stored_height)) << what;
  // Rows top-down: GDI draws the first stored row at the top. (Wine's
  // GetObjectW reports the header's height without its sign.)
  const auto colour = [&](size_t row) {
    // The pixels are stored B, G, R, A while RGB takes red first, so 0, 0, 255, 255 becomes
    // RGB(255, 0, 0). GetPixel gives no alpha, so the premultiplied colours can be compared as
    // they stand.
    const uint8_t* p = &im.pixels[row * im.stored_width * 4];
    return RGB(p[2], p[1], p[0]);
  };
  EXPECT_EQ(got.top_left, colour(0)) << what;
  EXPECT_EQ(got.bottom_left, colour(im.stored_height - 1)) << what;
  EXPECT_EQ(got.bits_per_pixel, 32) << what;
  EXPECT_TRUE(got.pixels == im.pixels) << what;
  // WTSAT_RGB tells the shell to ignore the alpha bytes, so it is right only for an opaque
  // picture. Any transparency needs WTSAT_ARGB.
  EXPECT_EQ(got.alpha, im.opaque ? WTSAT_RGB : WTSAT_ARGB) << what;
}

// A copy loaded by its path.
class Dll {
 public:
  // When loading fails, both function pointers stay null. The EXPECT does not stop the test, so
  // tests assert that the pointers are set before they call through them.
  explicit Dll(const std::u16string& path) : module_(LoadLibraryW(w(path))) {
    EXPECT_NE(module_, nullptr);
    if (!module_) return;
    get_class_object =
        reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    can_unload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  }
  ~Dll() { unload(); }
  // Clearing the handle makes a second call, or the destructor after an explicit call, do nothing.
  // Objects from the DLL must be released before this, since their code goes with the module; the
  // tests declare them after the Dll or in an inner scope.
  void unload() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  HMODULE module() const { return module_; }

  ComRef<IClassFactory> factory() {
    ComRef<IClassFactory> f;
    EXPECT_EQ(get_class_object(&thumbs::win::kThumbnailProviderClsid, &IID_IClassFactory,
                               reinterpret_cast<void**>(f.out())),
              S_OK);
    return f;
  }
  ComRef<IThumbnailProvider> provider() {
    ComRef<IThumbnailProvider> p;
    // The factory is a temporary and is released at the end of this statement. The provider lives
    // on without it.
    EXPECT_EQ(factory()->CreateInstance(nullptr, IID_IThumbnailProvider, reinterpret_cast<void**>(p.out())), S_OK);
    return p;
  }

  GetClassObjectFn get_class_object = nullptr;
  CanUnloadFn can_unload = nullptr;

 private:
  HMODULE module_;
};

// The registered copy, loaded once for the whole run.
Dll& registered_dll() {
  // Never deleted, so the module stays loaded until the process ends. It is created on first use
  // because it needs g_install.dll, which is set only once the environment is up.
  static Dll* dll = new Dll(g_install.dll);
  return *dll;
}

class ThumbsDll : public testing::Test {
 protected:
  void SetUp() override {
    // The core returns the badge as text and leaves it out of the pixels, so covers match its
    // picture only while the DLL's badge is switched off. TearDown removes the value again,
    // because it is shared by all tests through the registry.
    set_badge(u"0");
    ASSERT_TRUE(dll_.get_class_object && dll_.can_unload);
  }
  void TearDown() override { set_badge(std::nullopt); }
  Dll& dll_ = registered_dll();
};

TEST_F(ThumbsDll, ExportsOnlyTheComEntries) {
  EXPECT_EQ(GetProcAddress(dll_.module(), "DllRegisterServer"), nullptr);
  EXPECT_EQ(GetProcAddress(dll_.module(), "DllUnregisterServer"), nullptr);
  // Wine loads it by the path it was given, and the module says so.
  WCHAR name[1024];
  const DWORD n = GetModuleFileNameW(dll_.module(), name, 1024);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name), n), g_install.dll);
}

// The slot of an interface's vtable, called with a pointer where the
// signature has a reference, as a careless caller might.
HRESULT query_with_null_iid(IUnknown* object) {
  using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, const IID*, void**);
  void* out = nullptr;
  // An object's first word points to its vtable, and slot 0 is QueryInterface in every COM
  // interface. The typed method takes the id by reference, so null can be passed only this way.
  return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[0])(object, nullptr, &out);
}

// Each row's call gives one HRESULT. Where a row has a side condition as well, such as a stored
// null, a breach is turned into E_UNEXPECTED, so the single comparison in the loop covers both.
TEST_F(ThumbsDll, ComEdgeCases) {
  const CLSID& clsid = thumbs::win::kThumbnailProviderClsid;
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT want;
  };
  const CLSID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  const IID unknown_iid = {0x87654321, 0x4321, 0x4321, {8, 7, 6, 5, 4, 3, 2, 1}};
  void* out = reinterpret_cast<void*>(1);
  auto get = dll_.get_class_object;
  const Case cases[] = {
      {"class object into null", [&] { return get(&clsid, &IID_IClassFactory, nullptr); }, E_FAIL},
      {"another class, null stored",
       [&] {
         const HRESULT hr = get(&other, &IID_IClassFactory, &out);
         return out ? E_UNEXPECTED : hr;
       },
       CLASS_E_CLASSNOTAVAILABLE},
      {"a null class id", [&] { return get(nullptr, &IID_IClassFactory, &out); }, CLASS_E_CLASSNOTAVAILABLE},
      {"the factory has no IThumbnailProvider",
       [&] {
         // The loop resets `out` to null, so this row sets a value that is not null just before
         // the call. Only then does a null afterwards prove that the DLL stored it.
         out = reinterpret_cast<void*>(1);
         const HRESULT hr = get(&clsid, &IID_IThumbnailProvider, &out);
         return out ? E_UNEXPECTED : hr;
       },
       E_NOINTERFACE},
      {"factory as IUnknown",
       [&] {
         ComRef<IUnknown> u;
         return get(&clsid, &IID_IUnknown, reinterpret_cast<void**>(u.out()));
       },
       S_OK},
      {"two factories are two objects",
       [&] { return dll_.factory().get() != dll_.factory().get() ? S_OK : E_UNEXPECTED; }, S_OK},
      {"aggregation refused, null stored, nothing counted",
       [&] {
         ComRef<IClassFactory> f = dll_.factory();
         out = reinterpret_cast<void*>(1);
         const HRESULT hr = f->CreateInstance(f.get(), IID_IUnknown, &out);
         // The factory is still held here, yet the DLL must say that it can unload: factories are
         // not counted, and the refused creation must not leave a count behind.
         return out || dll_.can_unload() != S_OK ? E_UNEXPECTED : hr;
       },
       CLASS_E_NOAGGREGATION},
      {"a missing interface leaves no object",
       [&] {
         ComRef<IClassFactory> f = dll_.factory();
         // The interface is not one the provider has, so an object made on the way must have been
         // released again before the call returns. The unload check shows a leak.
         const HRESULT hr = f->CreateInstance(nullptr, unknown_iid, &out);
         return out || dll_.can_unload() != S_OK ? E_UNEXPECTED : hr;
       },
       E_NOINTERFACE},
      {"CreateInstance into null", [&] { return dll_.factory()->CreateInstance(nullptr, IID_IUnknown, nullptr); },
       E_POINTER},
      {"a lock keeps the DLL",
       [&] {
         ComRef<IClassFactory> f = dll_.factory();
         f->LockServer(TRUE);
         const HRESULT locked = dll_.can_unload();
         f->LockServer(FALSE);
         return locked == S_FALSE ? dll_.can_unload() : E_UNEXPECTED;
       },
       S_OK},
      {"unbalanced unlocking leaves it unloadable",
       [&] {
         ComRef<IClassFactory> f = dll_.factory();
         // Unlocks first and locks afterwards, so the pair cancels out. If the count stopped at
         // zero instead of going below it, the later lock would remain and the check after the
         // loop would fail.
         f->LockServer(FALSE);
         const HRESULT below = dll_.can_unload();
         f->LockServer(TRUE);
         return below;
       },
       S_OK},
      {"a factory alone does not",
       [&] {
         ComRef<IClassFactory> f = dll_.factory();
         return dll_.can_unload();
       },
       S_OK},
      {"a live provider does",
       [&] {
         ComRef<IThumbnailProvider> p = dll_.provider();
         // The return value is computed before `p` is released, so the DLL is asked while the
         // provider is still alive.
         return dll_.can_unload();
       },
       S_FALSE},
      {"a thumbnail before Initialize",
       [&] {
         HBITMAP b = nullptr;
         WTS_ALPHATYPE a = WTSAT_UNKNOWN;
         return dll_.provider()->GetThumbnail(256, &b, &a);
       },
       E_FAIL},
      {"a thumbnail after Initialize with null",
       [&] {
         ComRef<IThumbnailProvider> p = dll_.provider();
         ComRef<IInitializeWithStream> init;
         p->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(init.out()));
         // A null stream is accepted by Initialize, and the failure comes only from GetThumbnail.
         if (init->Initialize(nullptr, 0) != S_OK) return E_UNEXPECTED;
         HBITMAP b = nullptr;
         WTS_ALPHATYPE a = WTSAT_UNKNOWN;
         return p->GetThumbnail(256, &b, &a);
       },
       E_FAIL},
      {"a thumbnail into null",
       [&] {
         // Declared before the provider, so it is destroyed after it. The provider's release then
         // still finds a live stream.
         TestStream s(bytes_of(images("small.bmp")));
         ComRef<IThumbnailProvider> p = dll_.provider();
         ComRef<IInitializeWithStream> init;
         p->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(init.out()));
         init->Initialize(&s, 0);
         WTS_ALPHATYPE a;
         return p->GetThumbnail(256, nullptr, &a);
       },
       E_POINTER},
      {"QueryInterface into null", [&] { return dll_.provider()->QueryInterface(IID_IUnknown, nullptr); }, E_POINTER},
      {"QueryInterface of a null id", [&] { return query_with_null_iid(dll_.provider().get()); }, E_POINTER},
      {"the factory's QueryInterface of a null id", [&] { return query_with_null_iid(dll_.factory().get()); },
       E_POINTER},
      {"an unknown interface stores null",
       [&] {
         out = reinterpret_cast<void*>(1);
         const HRESULT hr = dll_.provider()->QueryInterface(unknown_iid, &out);
         return out ? E_UNEXPECTED : hr;
       },
       E_NOINTERFACE},
      {"one identity for IUnknown, IInspectable, IAgileObject and every interface",
       [&] {
         ComRef<IThumbnailProvider> p = dll_.provider();
         ComRef<IUnknown> a, b, c, d;
         ComRef<IInitializeWithStream> init;
         p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(a.out()));
         p->QueryInterface(IID_IInspectable, reinterpret_cast<void**>(b.out()));
         p->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(c.out()));
         p->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(init.out()));
         init->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(d.out()));
         // COM compares objects by their IUnknown pointer, so asking for it must give the same
         // address whichever interface is asked. `d` goes through IInitializeWithStream to cover
         // the second interface too.
         return a.get() && a.get() == b.get() && b.get() == c.get() && c.get() == d.get() ? S_OK : E_UNEXPECTED;
       },
       S_OK},
      {"IMarshal is the free-threaded marshaler",
       [&] {
         ComRef<IMarshal> m;
         ComRef<IThumbnailProvider> p = dll_.provider();
         if (FAILED(p->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(m.out())))) return E_UNEXPECTED;
         CLSID marshaler{};
         const HRESULT hr = m->GetUnmarshalClass(IID_IThumbnailProvider, p.get(), MSHCTX_INPROC, nullptr,
                                                 MSHLFLAGS_NORMAL, &marshaler);
         // For a caller in the same process, the free-threaded marshaler names its own class as
         // the unmarshaler. That tells it from standard marshaling, which would go through a
         // proxy.
         return SUCCEEDED(hr) && IsEqualCLSID(marshaler, CLSID_InProcFreeMarshaler) ? S_OK : E_UNEXPECTED;
       },
       S_OK},
      {"the factory's IMarshal too",
       [&] {
         ComRef<IMarshal> m;
         return dll_.factory()->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(m.out()));
       },
       S_OK},
      {"a weak reference resolves while the object lives, then to null",
       [&] {
         ComRef<IThumbnailProvider> p = dll_.provider();
         ComRef<IWeakReferenceSource> source;
         ComRef<IWeakReference> weak;
         p->QueryInterface(IID_IWeakReferenceSource, reinterpret_cast<void**>(source.out()));
         if (!source || FAILED(source->GetWeakReference(weak.out()))) return E_UNEXPECTED;
         // The source is a strong reference to the same object. It has to go, like `again` and `p`
         // below, or the object would outlive the point where the weak reference should resolve to
         // null.
         source.reset();
         ComRef<IThumbnailProvider> again;
         weak->Resolve(IID_IThumbnailProvider, reinterpret_cast<IInspectable**>(again.out()));
         if (again.get() != p.get()) return E_UNEXPECTED;
         again.reset();
         p.reset();
         // The weak reference is still held here, so this shows that it does not keep the DLL
         // loaded on its own.
         if (dll_.can_unload() != S_OK) return E_UNEXPECTED;
         weak->Resolve(IID_IThumbnailProvider, reinterpret_cast<IInspectable**>(again.out()));
         return again ? E_UNEXPECTED : S_OK;
       },
       S_OK},
      {"IInspectable answers empty values",
       [&] {
         ComRef<IInspectable> i;
         dll_.provider()->QueryInterface(IID_IInspectable, reinterpret_cast<void**>(i.out()));
         // All four start with values that differ from the expected answers, so a method that
         // returns S_OK without writing its output is caught.
         ULONG count = 7;
         IID* iids = reinterpret_cast<IID*>(1);
         HSTRING name = reinterpret_cast<HSTRING>(1);
         TrustLevel level = FullTrust;
         const bool empty = i->GetIids(&count, &iids) == S_OK && count == 0 && !iids &&
                            i->GetRuntimeClassName(&name) == S_OK && !name &&
                            i->GetTrustLevel(&level) == S_OK && level == BaseTrust;
         // Once the empty values are confirmed, the row's result is that of the null call, which
         // is why it expects E_POINTER.
         return empty ? i->GetTrustLevel(nullptr) : E_UNEXPECTED;
       },
       E_POINTER},
      {"Initialize twice releases the first stream, the provider the second",
       [&] {
         TestStream first({}), second({});
         {
           ComRef<IThumbnailProvider> p = dll_.provider();
           ComRef<IInitializeWithStream> init;
           p->QueryInterface(IID_IInitializeWithStream, reinterpret_cast<void**>(init.out()));
           init->Initialize(&first, 0);
           init->Initialize(&second, 0);
           // The streams start at 1, the test's own hold. The second Initialize must bring the
           // first stream back to 1 and leave the second at 2; once the block ends and the
           // provider is gone, the second is back at 1 as well.
           if (first.refs() != 1 || second.refs() != 2) return E_UNEXPECTED;
         }
         return second.refs() == 1 ? S_OK : E_UNEXPECTED;
       },
       S_OK},
  };
  for (const Case& c : cases) {
    out = nullptr;
    EXPECT_EQ(c.call(), c.want) << c.what;
  }
  // Every row has released its objects and locks by now, so any count left over belongs to a leak
  // in one of them.
  EXPECT_EQ(dll_.can_unload(), S_OK);
}

// One fixture file through a file stream (its name and size: the path route)
// and a memory stream (no name: the bytes).
TEST_F(ThumbsDll, FileAndMemoryStreamsGiveTheCoresPicture) {
  const std::string names[] = {"big.jpg",   "big-alpha.png",  "mid.gif",       "mid.webp",  "mid.jxl",
                               "mid.bmp",   "small.bmp",      "smooth-mid.jp2", "right-top.jpg",
                               "order.cbz", "order.cb7",      "order.cbt"};
  // One provider serves all the files, so each round also shows that nothing of the previous
  // stream remains.
  ComRef<IThumbnailProvider> provider = dll_.provider();
  auto check = [&](const std::string& unix_path, const std::u16string& win_path) {
    const std::vector<uint8_t> bytes = bytes_of(unix_path);
    ComRef<IStream> file = file_stream(win_path);
    expect_same_picture(thumbnail(provider.get(), file.get()), decode_thumbnail_path(unix_path, 256),
                        unix_path + " by path");
    ComRef<IStream> memory = memory_stream(bytes);
    expect_same_picture(thumbnail(provider.get(), memory.get()), decode_thumbnail_bytes(std::nullopt, bytes, 256),
                        unix_path + " from bytes");
  };
  for (const std::string& name : names) check(images(name), windows(images(name)));
  // This book was written under a Windows path, so the path is mapped back for the core, which
  // reads it by its Unix name.
  check(*app::portable_path_of(utf16_to_utf8(g_install.cbr)), g_install.cbr);

  // The edge is clamped: 0 fits 16 x 16, 4000 fits 2560 x 2560.
  ComRef<IStream> big = file_stream(windows(images("big.png")));
  // The picture is 4:3, so an edge of 0 becomes 16 and gives 16 x 12, and 4000 becomes 2560 and
  // gives 2560 x 1920. Both calls use the same stream, so the second must not depend on where the
  // first left it.
  const Bitmap tiny = thumbnail(provider.get(), big.get(), 0);
  EXPECT_EQ(tiny.width, 16);
  EXPECT_EQ(std::abs(tiny.header_height), 12);
  const Bitmap huge = thumbnail(provider.get(), big.get(), 4000);
  EXPECT_EQ(huge.width, 2560);
  EXPECT_EQ(std::abs(huge.header_height), 1920);
}

TEST_F(ThumbsDll, PathRouteNeedsAnAbsoluteNameOfTheSameSize) {
  const std::string a = dll_fixture("a.bmp");
  const std::vector<uint8_t> a_bytes = bytes_of(a), b_bytes = bytes_of(dll_fixture("b.bmp"));
  // The two pictures have the same number of bytes, so size cannot tell them apart. Whichever
  // picture comes back then shows which route was taken.
  ASSERT_EQ(a_bytes.size(), b_bytes.size());
  const auto picture_a = decode_thumbnail_path(a, 256);
  const auto picture_b = decode_thumbnail_bytes(std::nullopt, b_bytes, 256);
  ComRef<IThumbnailProvider> provider = dll_.provider();

  // Serves B's bytes under A's name. Getting A proves that the file was read by its path. In the
  // next three streams one condition is broken each time, and B comes back.
  TestStream named_a(b_bytes, windows(a));
  expect_same_picture(thumbnail(provider.get(), &named_a), picture_a, "A's name and size");
  TestStream relative(b_bytes, u"a.bmp");
  expect_same_picture(thumbnail(provider.get(), &relative), picture_b, "a relative name");
  TestStream other_size(b_bytes, windows(a), a_bytes.size() + 1);
  expect_same_picture(thumbnail(provider.get(), &other_size), picture_b, "another size");
  TestStream no_stat(b_bytes, windows(a), std::nullopt, {.stat = true});
  expect_same_picture(thumbnail(provider.get(), &no_stat), picture_b, "a failed Stat");
  // A file chosen by its path that does not decode is a failure; the bytes are not tried.
  const std::u16string text = g_install.root + u"\\same-size.bmp";
  ASSERT_TRUE(write_bytes(text, std::vector<uint8_t>(a_bytes.size(), 'x')));
  // The stream itself holds A's good bytes, so a success here would mean that the DLL had fallen
  // back to them.
  TestStream named_text(a_bytes, text);
  EXPECT_EQ(thumbnail(provider.get(), &named_text).hr, E_FAIL);
  DeleteFileW(w(text));
}

TEST_F(ThumbsDll, StreamFaultsFail) {
  const std::vector<uint8_t> bytes = bytes_of(images("small.bmp"));
  ComRef<IThumbnailProvider> provider = dll_.provider();
  // A failing Stat is absent because it only costs the path route, as the test above shows. With
  // `over_count` the bytes are a whole picture, so the failure can come only from the impossible
  // count.
  const TestStream::Faults faults[] = {{.seek = true}, {.read = true}, {.over_count = true}};
  for (const TestStream::Faults& f : faults) {
    TestStream s(bytes, std::nullopt, std::nullopt, f);
    EXPECT_EQ(thumbnail(provider.get(), &s).hr, E_FAIL) << f.seek << f.read << f.over_count;
  }
  TestStream garbage(std::vector<uint8_t>(1000, 'x'));
  EXPECT_EQ(thumbnail(provider.get(), &garbage).hr, E_FAIL);
}

// The process's peak working set so far.
uint64_t peak_memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // The peak covers the whole process and does not fall, so a difference between two calls shows
  // only growth beyond the earlier peak. 0 means that the query failed.
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

// A file of `size` bytes that holds no data (sparse where the disk allows).
bool write_hollow_file(const std::u16string& path, uint64_t size) {
  HANDLE f = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER end{};
  end.QuadPart = LONGLONG(size);
  const bool ok = SetFilePointerEx(f, end, nullptr, FILE_BEGIN) && SetEndOfFile(f);
  CloseHandle(f);
  return ok;
}

// What is no picture, and a picture cut short, fail by path and by stream
// after a small read, and the process's peak stays where it was.
TEST_F(ThumbsDll, BadFilesFailAfterTheirFirstBytes) {
  constexpr uint64_t kMiB = 1 << 20;
  const std::vector<uint8_t> jpeg = bytes_of(images("big.jpg"));
  const std::vector<uint8_t> garbage(2 * kMiB, 'x');
  const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 300);
  struct Case {
    const char16_t* name;
    std::vector<uint8_t> bytes;
    // The length that the stream serves. Where it exceeds `bytes`, the rest is zeros, so 500 MiB
    // can be offered without holding them.
    uint64_t length;
  } cases[] = {
      {u"\\zeros.jpg", {}, 500 * kMiB},
      {u"\\empty.jpg", {}, 0},
      {u"\\garbage.png", garbage, garbage.size()},
      {u"\\truncated.jpg", truncated, truncated.size()},
  };
  // Taken after the test's own buffers are filled, so that they do not count towards the growth
  // measured at the end.
  const uint64_t peak_before = peak_memory();
  ASSERT_GT(peak_before, 0u);
  for (const Case& c : cases) {
    const std::u16string path = g_install.root + c.name;
    ASSERT_TRUE(c.bytes.empty() ? write_hollow_file(path, c.length) : write_bytes(path, c.bytes));
    TestStream stream(c.bytes);  // outlives the provider that keeps it
    stream.pad_with_zeros(c.length);
    ComRef<IThumbnailProvider> provider = dll_.provider();
    ComRef<IStream> file = file_stream(path);
    EXPECT_EQ(thumbnail(provider.get(), file.get()).hr, E_FAIL) << utf16_to_utf8(path) << " by path";
    EXPECT_EQ(thumbnail(provider.get(), &stream).hr, E_FAIL) << utf16_to_utf8(path) << " by stream";
    // The position may not pass the detection prefix, so the stream must be refused on its first
    // bytes alone, whatever its length.
    EXPECT_LE(stream.served(), kDetectionPrefix) << utf16_to_utf8(path);
    DeleteFileW(w(path));
  }
  // Holding the 500 MiB file in memory by either route would go far beyond the 16 MiB allowed
  // here, which leaves room for ordinary growth.
  EXPECT_LT(peak_memory() - peak_before, 16 * kMiB);
}

// A stream that tells its size fills one buffer of that size after its first
// bytes, and is read no further than its end.
TEST_F(ThumbsDll, StreamOfItsToldSizeIsReadIntoOneBuffer) {
  const std::vector<uint8_t> bytes = bytes_of(images("big.jpg"));
  // The file must be clearly longer than the prefix, or the first read would already take it whole
  // and the buffer count below would prove nothing.
  ASSERT_GT(bytes.size(), 2 * kDetectionPrefix);
  // The second stream claims a size of 0 while serving all its bytes, so the DLL cannot trust the
  // size as the end and has to read until the stream stops.
  TestStream told(bytes), untold(bytes, std::nullopt, 0);  // outlive the provider that keeps them
  ComRef<IThumbnailProvider> provider = dll_.provider();
  expect_same_picture(thumbnail(provider.get(), &told), decode_thumbnail_bytes(std::nullopt, bytes, 256), "told");
  EXPECT_EQ(told.buffer_count(), 2u) << "the first bytes, then the whole stream";
  EXPECT_EQ(told.served(), bytes.size());
  expect_same_picture(thumbnail(provider.get(), &untold), decode_thumbnail_bytes(std::nullopt, bytes, 256),
                      "untold");
}

TEST_F(ThumbsDll, SecondThumbnailReadsTheStreamAgain) {
  const std::vector<uint8_t> bytes = bytes_of(images("mid.bmp"));
  ComRef<IStream> memory = memory_stream(bytes);
  ComRef<IThumbnailProvider> provider = dll_.provider();
  const Bitmap first = thumbnail(provider.get(), memory.get());
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  // GetThumbnail is called without a new Initialize. The first call has moved the stream from its
  // start, so the picture comes out the same only if the DLL rewinds it.
  const HRESULT hr = provider->GetThumbnail(256, &bitmap, &alpha);
  const Bitmap second = read_bitmap(hr, bitmap, alpha);
  ASSERT_EQ(second.hr, S_OK);
  EXPECT_TRUE(first.pixels == second.pixels);
  // Two empty pictures would also compare as equal, so this makes sure there was something to
  // compare.
  EXPECT_FALSE(first.pixels.empty());
}

// The badge on a red cover: the plate over red at the corner, lighter text
// pixels inside; its switch read from the class key.
class BadgeTest : public ThumbsDll {
 protected:
  Bitmap red_cover() {
    ComRef<IThumbnailProvider> provider = dll_.provider();
    ComRef<IStream> s = file_stream(windows(dll_fixture("red.cbz")));
    Bitmap b = thumbnail(provider.get(), s.get());
    EXPECT_EQ(b.hr, S_OK);
    EXPECT_EQ(b.width, 256);
    EXPECT_EQ(std::abs(b.header_height), 192);
    return b;
  }
  static bool has_badge(const Bitmap& b) {
    // The badge sits 8 pixels in from the right and bottom edges. The sample is at (243, 170), 5
    // and 14 pixels inside that corner, where the plate is expected to be free of text.
    const std::vector<int> plate = b.at(256 - 8 - 5, 192 - 8 - 14);
    // In B, G, R, A. The cover has no blue or green, so 25 is the plate's own share there; with a
    // grey plate, the other 46 of the 71 in red shine through from the cover. A difference of 1 is
    // allowed for rounding.
    const std::vector<int> want = {25, 25, 71, 255};
    for (int k = 0; k < 4; ++k)
      if (std::abs(plate[k] - want[k]) > 1) return false;
    // Text pixels are lighter than the plate, inside its box (bottom-right corner).
    int lighter = 0;
    // Covers rows 144 to 183 and columns 160 to 237. Green is 0 on the cover and 25 on the plate,
    // so above 100 it can come only from the text. Asking for more than 10 pixels avoids tying the
    // test to exact letter shapes.
    for (int y = 192 - 8 - 40; y < 192 - 8; ++y)
      for (int x = 160; x < 256 - 8 - 10; ++x)
        if (b.at(x, y)[1] > 100) ++lighter;
    return lighter > 10;
  }
  static bool all_red(const Bitmap& b) {
    // Stored as B, G, R, A, so opaque red is 0, 0, 255, 255. An empty picture does not count as
    // red.
    for (size_t i = 0; i + 4 <= b.pixels.size(); i += 4)
      if (b.pixels[i] != 0 || b.pixels[i + 1] != 0 || b.pixels[i + 2] != 255 || b.pixels[i + 3] != 255) return false;
    return !b.pixels.empty();
  }
};

TEST_F(BadgeTest, SwitchedOffOnlyByALeadingZero) {
  struct Case {
    std::optional<std::u16string> value;
    bool drawn;
  };
  const Case cases[] = {{u"0", false}, {u"00", false},       {u"1", true},
                        {u"", true},   {u"000000000", true},  // nine zeros do not fit the buffer
                        {std::nullopt, true}};
  for (const Case& c : cases) {
    // The value changes between covers while the same DLL stays loaded, so the switch must be read
    // afresh and not kept from the first load.
    set_badge(c.value);
    const Bitmap b = red_cover();
    const std::string what = c.value ? utf16_to_utf8(*c.value) : "(none)";
    EXPECT_EQ(has_badge(b), c.drawn) << "Badge " << what;
    // Checks every pixel, which has_badge does not: with the switch off, nothing at all may be
    // drawn on the cover.
    EXPECT_EQ(all_red(b), !c.drawn) << "Badge " << what;
  }
  // The switch counts only as a string. A number 0 is not taken for "off", so the badge is still
  // drawn.
  set_badge_dword(0);
  EXPECT_TRUE(has_badge(red_cover())) << "a DWORD 0";
}

TEST_F(BadgeTest, NotOnPlainImages) {
  set_badge(u"1");
  ComRef<IThumbnailProvider> provider = dll_.provider();
  ComRef<IStream> s = file_stream(windows(images("mid.bmp")));
  expect_same_picture(thumbnail(provider.get(), s.get()), decode_thumbnail_path(images("mid.bmp"), 256), "mid.bmp");
}

// The green 2.png is the cover of the encrypted books.
void expect_green_cover(const Bitmap& b, const std::string& what) {
  ASSERT_EQ(b.hr, S_OK) << what;
  // The page is 40 x 30, smaller than the asked 256, and must not be enlarged. The pixel is B, G,
  // R, A, so 0, 255, 0, 255 is opaque green, the mark of 2.png.
  EXPECT_EQ(b.width, 40) << what;
  EXPECT_EQ(std::abs(b.header_height), 30) << what;
  EXPECT_EQ(b.at(5, 5), (std::vector<int>{0, 255, 0, 255})) << what;
}

const char* const kEncrypted[] = {"zipcrypto.cbz", "aes.cbz", "headers.cb7"};

TEST_F(ThumbsDll, EncryptedCoversWithRememberedPasswords) {
  ComRef<IThumbnailProvider> provider = dll_.provider();
  for (const char* name : kEncrypted) {
    ComRef<IStream> file = file_stream(windows(images(name)));
    expect_green_cover(thumbnail(provider.get(), file.get()), std::string(name) + " by path");
    const std::vector<uint8_t> bytes = bytes_of(images(name));
    // Without a name the book goes through the temporary file, so this shows that the remembered
    // passwords reach that route too.
    ComRef<IStream> memory = memory_stream(bytes);
    expect_green_cover(thumbnail(provider.get(), memory.get()), std::string(name) + " from bytes");
  }
}

// The passwords are read once per load of the DLL: each case is a copy of its own.
TEST(ThumbsDllPasswords, NoneWithoutTheFileOrWithTheSettingOff) {
  struct Case {
    const char16_t* cfg;
    bool passwords, remember;
  };
  // Each case takes away one of the two conditions and keeps the other, so both are shown to be
  // needed. The folders are also listed in kCopies, by which TearDown removes them; a new case
  // needs an entry there.
  const Case cases[] = {{u"\\cfg-no-passwords", false, true}, {u"\\cfg-setting-off", true, false}};
  for (const Case& c : cases) {
    const std::string what = utf16_to_utf8(c.cfg);
    // Lives for one round. The provider and the streams are declared after it, so they are
    // released before the module is freed.
    Dll dll(install_copy(g_install.root + c.cfg, c.passwords, c.remember));
    ASSERT_TRUE(dll.get_class_object) << what;
    ComRef<IThumbnailProvider> provider = dll.provider();
    for (const char* name : kEncrypted) {
      ComRef<IStream> file = file_stream(windows(images(name)));
      EXPECT_EQ(thumbnail(provider.get(), file.get()).hr, E_FAIL) << name << " " << what;
    }
    // Nothing else is amiss with that copy.
    ComRef<IStream> plain = file_stream(windows(images("order.cbz")));
    EXPECT_EQ(thumbnail(provider.get(), plain.get()).hr, S_OK) << what;
  }
}

// Faults the DLL's own streams cannot show, through the same code linked here.
TEST(ThumbsRender, EndlessStreamAndFailedDib) {
  // The environment has already opened this apartment, so the call returns S_FALSE, which
  // SUCCEEDED accepts. It still counts and needs the CoUninitialize at the end.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  thumbs::win::ThumbnailSystem capped = thumbs::win::system_calls();
  // 8 << 20 is 8 MiB. The endless stream starts like a JPEG and so gets past the check of the
  // first bytes; only the cap can stop the reading, and a low one keeps the test quick.
  capped.stream_cap = 8 << 20;
  HBITMAP bitmap = nullptr;
  WTS_ALPHATYPE alpha = WTSAT_UNKNOWN;
  TestStream endless({}, std::nullopt, std::nullopt, {.endless = true});
  EXPECT_EQ(thumbs::win::get_thumbnail(&endless, 256, &bitmap, &alpha, capped), E_FAIL);

  thumbs::win::ThumbnailSystem no_dib = thumbs::win::system_calls();
  no_dib.create_dib = [](const BITMAPINFO&, void** bits) -> HBITMAP {
    *bits = nullptr;
    // A last error of 0 turned into an HRESULT would be S_OK, a success without a bitmap. The
    // expected E_OUTOFMEMORY shows that this case is handled apart.
    return nullptr;  // the last error stays 0, as under Wine
  };
  TestStream picture(bytes_of(images("small.bmp")));
  EXPECT_EQ(thumbs::win::get_thumbnail(&picture, 256, &bitmap, &alpha, no_dib), E_OUTOFMEMORY);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(alpha, WTSAT_UNKNOWN);
  // A stream exactly at the cap is read whole.
  const std::vector<uint8_t> bytes = bytes_of(images("small.bmp"));
  // The cap is inclusive: a stream of exactly that many bytes succeeds, and only a longer one is
  // refused.
  capped.stream_cap = bytes.size();
  TestStream at_cap(bytes);
  EXPECT_EQ(thumbs::win::get_thumbnail(&at_cap, 256, &bitmap, &alpha, capped), S_OK);
  DeleteObject(bitmap);
  CoUninitialize();
}

// After a 7z cover (its temporary file, the archive library's work) the DLL
// unloads once it says it can, and the process goes on.
TEST(ThumbsDllLifetime, UnloadsAfterACover) {
  const std::vector<uint8_t> bytes = bytes_of(images("order.cb7"));
  const std::u16string path = install_copy(g_install.root + u"\\cfg-unload", true, true);
  {
    Dll dll(path);
    ASSERT_TRUE(dll.get_class_object);
    {
      ComRef<IThumbnailProvider> provider = dll.provider();
      ComRef<IStream> memory = memory_stream(bytes);
      // The memory stream has no name to take a badge from, so the picture equals the core's
      // although this test does not switch the badge off.
      expect_same_picture(thumbnail(provider.get(), memory.get()), decode_thumbnail_bytes(std::nullopt, bytes, 256),
                          "order.cb7");
      EXPECT_EQ(dll.can_unload(), S_FALSE);
    }
    // The provider and the stream went with the inner scope, so nothing is counted any more. Only
    // then does the outer scope free the module.
    EXPECT_EQ(dll.can_unload(), S_OK);
  }
  // Asked by full path, because all copies share one file name and the bare name could find the
  // registered copy, which is still loaded.
  EXPECT_EQ(GetModuleHandleW(w(path)), nullptr);
  // The registered copy still works.
  ComRef<IThumbnailProvider> provider = registered_dll().provider();
  ComRef<IStream> memory = memory_stream(bytes);
  EXPECT_EQ(thumbnail(provider.get(), memory.get()).hr, S_OK);
}

// Last: COM finds the registered copy (and keeps it loaded).
TEST(ThumbsDllCom, CoCreateInstanceLoadsTheRegisteredCopy) {
  // This test does not use the ThumbsDll fixture, and the file stream has a name that would give a
  // badge. The switch is therefore set off here and removed at the end.
  set_badge(u"0");
  ComRef<IThumbnailProvider> provider;
  ASSERT_EQ(CoCreateInstance(thumbs::win::kThumbnailProviderClsid, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IThumbnailProvider, reinterpret_cast<void**>(provider.out())),
            S_OK);
  // The same handle shows that COM followed the registered path to the module already loaded, and
  // did not load another copy.
  EXPECT_EQ(GetModuleHandleW(w(g_install.dll)), registered_dll().module());
  ComRef<IStream> s = file_stream(windows(images("order.cbz")));
  expect_same_picture(thumbnail(provider.get(), s.get()), decode_thumbnail_path(images("order.cbz"), 256),
                      "order.cbz");
  set_badge(std::nullopt);
}

}  // namespace thumbs_dll_test
}  // namespace velk::thumbs
