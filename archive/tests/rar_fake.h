// A scripted RAR library for the reader's tests: archives described entry by
// entry, volumes that may be missing, passwords for headers or data, error
// codes at chosen points, and a record of what was decoded.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "archive/rar_library.h"
#include "kit/core/utf.h"

namespace velk::archive::test {

struct FakeRarEntry {
  std::string name;
  std::string data;
  uint32_t flags = 0;  // RHDF_*; RHDF_ENCRYPTED asks for the data password
  uint64_t size = UINT64_MAX;  // the declared size; data.size() by default
  uint32_t host_os = kRarHostWindows;
  uint32_t file_attr = 0x20;
  uint32_t redir_type = REDIR_NONE;
  std::string redir;
  uint32_t crc = 0;
  uint32_t method = 0x33;
  uint32_t unp_ver = 50;
  uint32_t file_time = 0;
  uint64_t mtime = 0;
  size_t volume = 0;   // the volume its header lies in
  int test_error = 0;  // returned by RAR_TEST after the data
};

struct FakeRarArchive {
  uint32_t flags = 0;                 // ROADF_*
  std::vector<std::string> volumes;   // the further volumes, by path
  std::set<size_t> missing;           // volume numbers (1 = the second file) that are absent
  std::string password;               // the right one, for headers or data
  bool headers_encrypted = false;
  int wrong_password_code = ERAR_BAD_PASSWORD;
  int open_error = 0;
  std::vector<FakeRarEntry> entries;
  size_t chunk = 7;                   // bytes per data callback
};

class FakeRar final : public RarLibrary {
 public:
  std::map<std::string, FakeRarArchive> archives;

  // What happened, for the tests to check.
  struct Decode {
    std::string archive;
    size_t entry;
  };
  std::vector<Decode> decoded;  // every RAR_TEST that decoded data
  int opens = 0;
  int closes = 0;
  int password_prompts = 0;
  // Called on the calling thread before each header is read, with the
  // handle's number (its open, from 1) and the entry it stands before; a test
  // may block here to hold a decoding pass at a chosen point.
  std::function<void(int handle, size_t entry)> before_header;

  RarHandle RAROpenArchiveEx(RAROpenArchiveDataEx* data) override {
    int number = 0;
    {
      std::lock_guard lock(mutex_);
      number = ++opens;
    }
    const std::string path = utf16_to_utf8(data->ArcNameW);
    auto it = archives.find(path);
    if (it == archives.end()) {
      data->OpenResult = ERAR_EOPEN;
      return nullptr;
    }
    auto h = std::make_unique<Handle>();
    h->number = number;
    h->path = path;
    h->arc = &it->second;
    h->callback = data->Callback;
    h->user = data->UserData;
    if (h->arc->open_error) {
      data->OpenResult = uint32_t(h->arc->open_error);
      return nullptr;
    }
    if (h->arc->headers_encrypted) {
      const int code = ask_password(*h);
      if (code) {
        data->OpenResult = uint32_t(code);
        return nullptr;
      }
    }
    data->OpenResult = 0;
    data->Flags = h->arc->flags | (h->arc->headers_encrypted ? ROADF_ENCHEADERS : 0);
    return h.release();
  }

  int RARReadHeaderEx(RarHandle handle, RARHeaderDataEx* out) override {
    Handle& h = *static_cast<Handle*>(handle);
    if (before_header) before_header(h.number, h.next);
    if (h.next >= h.arc->entries.size()) return ERAR_END_ARCHIVE;
    const FakeRarEntry& e = h.arc->entries[h.next];
    while (h.volume < e.volume) {
      const size_t v = h.volume + 1;
      const std::u16string wide = utf8_to_utf16(v - 1 < h.arc->volumes.size() ? h.arc->volumes[v - 1] : "?");
      if (h.arc->missing.count(v)) {
        h.callback(UCM_CHANGEVOLUMEW, h.user, reinterpret_cast<intptr_t>(wide.c_str()), RAR_VOL_ASK);
        return ERAR_EOPEN;
      }
      h.callback(UCM_CHANGEVOLUMEW, h.user, reinterpret_cast<intptr_t>(wide.c_str()), RAR_VOL_NOTIFY);
      h.volume = v;
    }
    const std::u16string name = utf8_to_utf16(e.name);
    if (out->FileNameEx && out->FileNameExSize > name.size()) {
      std::copy(name.begin(), name.end(), out->FileNameEx);
      out->FileNameEx[name.size()] = 0;
    }
    const size_t n = std::min<size_t>(name.size(), kRarNameUnits - 1);
    std::copy_n(name.begin(), n, out->FileNameW);
    out->FileNameW[n] = 0;
    const std::u16string redir = utf8_to_utf16(e.redir);
    if (out->RedirName && out->RedirNameSize > redir.size()) {
      std::copy(redir.begin(), redir.end(), out->RedirName);
      out->RedirName[redir.size()] = 0;
    }
    const uint64_t size = e.size == UINT64_MAX ? e.data.size() : e.size;
    out->Flags = e.flags;
    out->UnpSize = uint32_t(size);
    out->UnpSizeHigh = uint32_t(size >> 32);
    out->PackSize = uint32_t(e.data.size() / 2);
    out->HostOS = e.host_os;
    out->FileAttr = e.file_attr;
    out->FileCRC = e.crc;
    out->FileTime = e.file_time;
    out->UnpVer = e.unp_ver;
    out->Method = e.method;
    out->RedirType = e.redir_type;
    out->MtimeLow = uint32_t(e.mtime);
    out->MtimeHigh = uint32_t(e.mtime >> 32);
    h.current = h.next++;
    return 0;
  }

  int RARProcessFileW(RarHandle handle, int operation) override {
    Handle& h = *static_cast<Handle*>(handle);
    const FakeRarEntry& e = h.arc->entries[h.current];
    if (operation == RAR_SKIP) return 0;
    if (e.flags & RHDF_DIRECTORY) return 0;
    if ((e.flags & RHDF_ENCRYPTED) && !h.password_known) {
      const int code = ask_password(h);
      if (code == ERAR_MISSING_PASSWORD) return code;
      if (code) return h.arc->wrong_password_code;
    }
    {
      std::lock_guard lock(mutex_);
      decoded.push_back({h.path, h.current});
    }
    for (size_t at = 0; at < e.data.size(); at += h.arc->chunk) {
      std::string piece = e.data.substr(at, h.arc->chunk);
      if (h.callback(UCM_PROCESSDATA, h.user, reinterpret_cast<intptr_t>(piece.data()), intptr_t(piece.size())) == -1)
        return ERAR_UNKNOWN;
    }
    return e.test_error;
  }

  int RARCloseArchive(RarHandle handle) override {
    std::lock_guard lock(mutex_);
    ++closes;
    delete static_cast<Handle*>(handle);
    return 0;
  }

  bool decrypts() const override { return true; }
  std::string_view name() const override { return "fake"; }

  std::vector<size_t> decoded_entries() {
    std::lock_guard lock(mutex_);
    std::vector<size_t> out;
    for (const Decode& d : decoded) out.push_back(d.entry);
    return out;
  }

 private:
  struct Handle {
    int number = 0;
    std::string path;
    FakeRarArchive* arc = nullptr;
    UNRARCALLBACK callback = nullptr;
    intptr_t user = 0;
    size_t next = 0, current = 0, volume = 0;
    bool password_known = false;
  };

  // 0 when the callback gives the right password.
  int ask_password(Handle& h) {
    {
      std::lock_guard lock(mutex_);
      ++password_prompts;
    }
    char16_t buffer[128] = {};
    if (h.callback(UCM_NEEDPASSWORDW, h.user, reinterpret_cast<intptr_t>(buffer), 128) != 1)
      return ERAR_MISSING_PASSWORD;
    if (utf16_to_utf8(buffer) != h.arc->password) return ERAR_BAD_PASSWORD;
    h.password_known = true;
    return 0;
  }

  std::mutex mutex_;
};

}  // namespace velk::archive::test
