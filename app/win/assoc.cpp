/*
 * Carries out the file association work in the current user's registry. Win32Registry turns UTF-8
 * paths, names and text into UTF-16 Win32 calls under HKEY_CURRENT_USER. The two command-line runs
 * pass that registry to the register and unregister routines, and the settings backend gets the
 * same object together with callbacks for paths, notices and opening links. Both command-line runs
 * notify the shell whether they succeed or fail.
 */
#include "app/win/assoc.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "app/core/store/config_dir.h"
#include "image/win/com_thread.h"
#include "kit/core/os.h"
#include "kit/core/os_log.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

const WCHAR* w(const std::u16string& text) { return reinterpret_cast<const WCHAR*>(text.c_str()); }

// A Key carries the bits of an HKEY as an integer; create_key and open_key make it, and this turns
// it back.
HKEY hkey(Registry::Key key) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(key)); }

// Call it straight after the failing call, because later Windows calls may replace the thread's
// last error.
std::string last_error_text() { return image::windows_error_text(HRESULT_FROM_WIN32(GetLastError())); }

class Win32Registry final : public Registry {
 public:
  // Opens the key when it already exists and creates missing parents on the way. `key` is set only
  // when the result is 0, and the caller then has to release it with close_key.
  uint32_t create_key(std::string_view path, Key& key) override {
    HKEY made = nullptr;
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, w(utf8_to_utf16(path)), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &made, nullptr);
    if (status != ERROR_SUCCESS) return uint32_t(status);
    key = reinterpret_cast<uintptr_t>(made);
    return 0;
  }
  // Every failure gives nullopt, so a missing key and a refused access look the same to the
  // caller.
  std::optional<Key> open_key(std::string_view path, bool write) override {
    HKEY opened = nullptr;
    const REGSAM access = write ? KEY_READ | KEY_WRITE : KEY_READ;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, w(utf8_to_utf16(path)), 0, access, &opened) != ERROR_SUCCESS)
      return std::nullopt;
    return reinterpret_cast<uintptr_t>(opened);
  }
  void close_key(Key key) override { RegCloseKey(hkey(key)); }
  // A missing name addresses the key's default value, which Win32 expects as a null name.
  uint32_t write_string(Key key, std::optional<std::string_view> name, std::string_view text) override {
    const std::u16string wide_name = name ? utf8_to_utf16(*name) : std::u16string();
    const std::u16string data = utf8_to_utf16(text);
    // REG_SZ data is sized in bytes with its terminator: "abc" takes (3 + 1) * 2 = 8.
    const DWORD bytes = DWORD((data.size() + 1) * sizeof(char16_t));
    return uint32_t(RegSetValueExW(hkey(key), name ? w(wide_name) : nullptr, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(data.c_str()), bytes));
  }
  // An absent value counts as deleted, so removing it twice reports no error.
  uint32_t delete_value(Key key, std::string_view name) override {
    const LSTATUS status = RegDeleteValueW(hkey(key), w(utf8_to_utf16(name)));
    return status == ERROR_FILE_NOT_FOUND ? 0 : uint32_t(status);
  }
  // Removes the key with everything beneath it; as with delete_value, an absent key is a success.
  uint32_t delete_tree(std::string_view path) override {
    const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, w(utf8_to_utf16(path)));
    return status == ERROR_FILE_NOT_FOUND ? 0 : uint32_t(status);
  }
  // Asks for the size, then for the data. A failure of either call gives nullopt, while a value of
  // zero bytes gives an empty string.
  std::optional<std::string> read_string(Key key, std::optional<std::string_view> name) override {
    const std::u16string wide_name = name ? utf8_to_utf16(*name) : std::u16string();
    const WCHAR* value = name ? w(wide_name) : nullptr;
    DWORD size = 0;
    if (RegQueryValueExW(hkey(key), value, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // The size is in bytes and is rounded up to whole units, so an odd 7 bytes get 4 units and
    // still fit.
    std::u16string data((size + 1) / 2, u'\0');
    if (size > 0 &&
        RegQueryValueExW(hkey(key), value, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS)
      return std::nullopt;
    // The stored data may or may not include its terminator, so trailing NULs are stripped after
    // the cut: the 8 bytes of "abc" become 4 units, then 3.
    data.resize(size / 2);
    while (!data.empty() && data.back() == u'\0') data.pop_back();
    return utf16_to_utf8(data);
  }
  std::string error_text(uint32_t status) override {
    return image::windows_error_text(HRESULT_FROM_WIN32(status));
  }
};

// True for folders as well as files; a path whose attributes cannot be read counts as absent.
bool path_exists(std::string_view path) {
  return GetFileAttributesW(w(utf8_to_utf16(path))) != INVALID_FILE_ATTRIBUTES;
}

AssocSystem program_system() {
  AssocSystem system;
  // The paths are callbacks, so each is looked up when it is asked for and not fixed when the
  // backend is made.
  system.program_path = [] { return os::startable_program_path(); };
  system.notify_changed = notify_associations_changed;
  system.open_uri = [](std::string_view uri) {
    (void)ShellExecuteW(nullptr, L"open", w(utf8_to_utf16(uri)), nullptr, nullptr, SW_SHOWNORMAL);
  };
  system.path_exists = path_exists;
  system.thumbnails.program_folder = [] { return os::program_folder(); };
  system.thumbnails.config_dir = [] { return find_config_dir(); };
  system.thumbnails.last_error_text = last_error_text;
  return system;
}

}  // namespace

Registry& user_registry() {
  static Win32Registry registry;
  return registry;
}

void notify_associations_changed() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

StartupStatus run_register_files(const RegisterLaunch& launch) {
  const std::optional<std::string> exe = os::startable_program_path();
  if (!exe) {
    // The text is taken before the notification, which could overwrite the last error.
    const std::string text = last_error_text();
    notify_associations_changed();
    return Err(text);
  }
  AssocStatus status = register_from_command_line(user_registry(), launch, *exe);
  // Sent before the status is looked at, so a failed run refreshes the shell too.
  notify_associations_changed();
  if (!status) return Err(std::move(status).error());
  return {};
}

StartupStatus run_unregister_files() {
  const std::optional<std::string> exe = os::startable_program_path();
  if (!exe) {
    const std::string text = last_error_text();
    notify_associations_changed();
    return Err(text);
  }
  AssocStatus status = unregister_from_command_line(user_registry(), *exe);
  notify_associations_changed();
  if (!status) return Err(std::move(status).error());
  return {};
}

AssociationsBackend& associations_backend() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::unique_ptr<AssociationsBackend> backend = make_associations_backend(user_registry(),
                                                                                         program_system());
  return *backend;
}

}  // namespace velk::app
