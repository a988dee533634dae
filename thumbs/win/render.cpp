/*
 * Turns a COM stream into a thumbnail bitmap. get_thumbnail runs the one-time set-up, asks the
 * stream for its name and size, and decodes straight from disk if the name is an absolute path to
 * a matching regular file; otherwise it reads the stream into memory under the cap. Either way the
 * decoded picture may get a badge and is then copied into a DIB section. A failed decode ends in
 * E_FAIL, with no second try by the other route.
 */
#include "thumbs/win/render.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "app/core/win/system_paths_win32.h"
#include "archive/rar_library.h"
#include "archive/win/unrar_dll.h"
#include "image/system_codecs.h"
#include "image/win/video_decoders.h"
#include "kit/core/utf.h"
#include "kit/win/win_compat.h"
#include "thumbs/core/saved_passwords.h"
#include "thumbs/core/source.h"
#include "thumbs/core/thumbnail.h"
#include "thumbs/win/badge_gdi.h"
#include "thumbs/win/dib.h"
#include "thumbs/win/module.h"

namespace velk::thumbs::win {
namespace {

// The same id as kThumbnailProviderClsid, spelled as text; the two must change together.
constexpr WCHAR kClassKey[] = L"Software\\Classes\\CLSID\\{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";

HBITMAP system_create_dib(const BITMAPINFO& info, void** bits) {
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

const ThumbnailSystem kSystem{system_create_dib, app::portable_path_of, kStreamCap};

// An unpaired surrogate has no exact UTF-8 form, so a converted name could point at a different
// file. stream_facts drops such a name and keeps the size.
bool is_valid_utf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

struct StreamFacts {
  std::optional<std::string> name;  // UTF-8, as the stream gives it
  std::u16string wide_name;
  uint64_t size = 0;
};

StreamFacts stream_facts(IStream* stream) {
  StreamFacts facts;
  STATSTG stat{};
  // On failure the facts stay empty, with no name and size 0, which sends get_thumbnail to the
  // stream's bytes. STATFLAG_DEFAULT asks for the name too, and the caller must free it.
  if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT))) return facts;
  facts.size = stat.cbSize.QuadPart;
  if (stat.pwcsName) {
    // The view points into the memory freed below, so both strings are copied out first.
    const std::u16string_view name(reinterpret_cast<const char16_t*>(stat.pwcsName));
    if (is_valid_utf16(name)) {
      facts.wide_name = name;
      facts.name = utf16_to_utf8(name);
    }
    CoTaskMemFree(stat.pwcsName);
  }
  return facts;
}

// Accepts "C:\x", "c:/x" and "\\server\x". "C:x", "\x" and "x.cbz" are refused because they would
// resolve against the host process's current drive or folder.
bool is_absolute_windows_path(std::u16string_view p) {
  const bool drive = p.size() >= 3 && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z')) &&
                     p[1] == u':' && (p[2] == u'\\' || p[2] == u'/');
  const bool unc = p.size() >= 3 && (p[0] == u'\\' || p[0] == u'/') && (p[1] == u'\\' || p[1] == u'/');
  return drive || unc;
}

// A regular file of exactly the stream's size: not a folder, and not a
// symbolic link or other name surrogate.
bool names_regular_file_of_size(const std::u16string& path, uint64_t size) {
  const auto* wide = reinterpret_cast<const WCHAR*>(path.c_str());
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // Not every reparse point is a link: some only mark how a file's data is stored. The tag, which
  // FindFirstFileW returns in dwReserved0, tells them apart.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW find{};
    HANDLE h = FindFirstFileW(wide, &find);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    if (IsReparseTagNameSurrogate(find.dwReserved0)) return false;
  }
  // The size with links followed.
  HANDLE file = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length{};
  const bool sized = GetFileSizeEx(file, &length);
  CloseHandle(file);
  return sized && uint64_t(length.QuadPart) == size;
}

// The whole stream from its start: its first bytes looked at before the
// rest is read, its told size the buffer's one allocation, reads of at most
// 1 MiB, a count above what was asked for refused, the cap kept.
HRESULT read_stream(IStream* stream, uint64_t size, uint64_t cap, std::vector<uint8_t>& out) {
  // The stream may arrive with its position already moved.
  if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr))) return E_FAIL;
  auto read = read_source(size, cap, kStreamChunk, [stream](std::span<uint8_t> into) -> std::optional<size_t> {
    ULONG got = 0;
    // A short read still counts as success; got carries the real count back to read_source.
    if (FAILED(stream->Read(into.data(), ULONG(into.size()), &got))) return std::nullopt;
    return got;
  });
  if (!read) return E_FAIL;
  out = std::move(read).value();
  return S_OK;
}

// The outputs are written only on success, and the caller then owns the bitmap.
HRESULT as_bitmap(const image::DecodedImage& im, HBITMAP* bitmap, WTS_ALPHATYPE* alpha,
                  const ThumbnailSystem& system) {
  const BITMAPINFO info = top_down_bgra_info(im.stored_width, im.stored_height);
  void* bits = nullptr;
  // Clears any stale error, so the value read after a failure comes from create_dib.
  SetLastError(0);
  HBITMAP made = system.create_dib(info, &bits);
  if (!made || !bits) {
    // Read before DeleteObject, which could overwrite it.
    const DWORD error = GetLastError();
    if (made) DeleteObject(made);
    // Wine leaves the last error 0; a failure must not read as success.
    return error ? HRESULT_FROM_WIN32(error) : E_OUTOFMEMORY;
  }
  // Both sides are packed rows of 4 bytes a pixel, top row first, so one copy does: 100 by 50 is
  // 20000 bytes. The pixels must hold at least that many.
  std::memcpy(bits, im.pixels.data(), size_t(im.stored_width) * im.stored_height * 4);
  *bitmap = made;
  *alpha = im.opaque ? WTSAT_RGB : WTSAT_ARGB;
  return S_OK;
}

}  // namespace

const ThumbnailSystem& system_calls() { return kSystem; }

void prepare_process() {
  static std::once_flag prepared;
  // Threads that arrive during the set-up wait here until it is complete, so none decodes with
  // half the codecs installed.
  std::call_once(prepared, [] {
    install_thumbnail_host();
    register_saved_passwords();
    image::install_wic_backend();
    image::install_gdiplus_metafiles();
    // HEIC through Media Foundation: Explorer's folder is the system's, so no FFmpeg.
    image::install_video_decoders(false);
    // Companion libraries only from the DLL's own folder, never the host's.
    archive::set_rar_library(archive::load_unrar_library(module_folder()));
  });
}

bool badge_switched_on() {
  // Room for seven characters and the terminator. A longer, missing or non-string value makes the
  // call fail, which leaves the badge on; only text starting with "0" turns it off.
  WCHAR value[8] = {};
  DWORD bytes = sizeof value;
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kClassKey, L"Badge", RRF_RT_REG_SZ, nullptr, value, &bytes);
  return !(status == ERROR_SUCCESS && value[0] == L'0');
}

HRESULT get_thumbnail(IStream* stream, UINT requested, HBITMAP* bitmap, WTS_ALPHATYPE* alpha,
                      const ThumbnailSystem& system) {
  if (!bitmap || !alpha) return E_POINTER;
  if (!stream) return E_FAIL;
  prepare_process();
  const StreamFacts facts = stream_facts(stream);
  const uint32_t edge = clamp_edge(requested);

  std::optional<std::string> by_path;
  // The size check ties the name to the stream's content: a file at that path with another length
  // is not used, and the bytes are read instead.
  if (facts.name && is_absolute_windows_path(facts.wide_name) &&
      names_regular_file_of_size(facts.wide_name, facts.size))
    by_path = system.portable_path(*facts.name);

  // A placeholder error; both branches below replace it or return.
  Result<Thumbnail, ThumbnailError> made = Err(ThumbnailError{});
  if (by_path) {
    made = decode_thumbnail_path(*by_path, edge);
  } else {
    std::vector<uint8_t> bytes;
    if (FAILED(read_stream(stream, facts.size, system.stream_cap, bytes))) return E_FAIL;
    // The name goes along even when it was no usable path.
    made = decode_thumbnail_bytes(facts.name, bytes, edge);
  }
  if (!made) return E_FAIL;
  Thumbnail& thumbnail = made.value();
  // The registry is read for each badged thumbnail, so a changed setting needs no restart of the
  // host.
  if (thumbnail.badge && badge_switched_on()) draw_format_badge(thumbnail.image, *thumbnail.badge);
  return as_bitmap(thumbnail.image, bitmap, alpha, system);
}

}  // namespace velk::thumbs::win
