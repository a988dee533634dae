/*
 * Finds the configuration folder from the host's module path and hands back the passwords stored
 * there, giving empty lists at the first step that fails. load_saved_passwords checks the setting
 * before it reads passwords.dat, so nothing is unsealed while remembering is off. The host must be
 * set before a load runs, but registration may come earlier, since the callback looks the host up
 * on each call.
 */
#include "thumbs/core/saved_passwords.h"

#include <atomic>
#include <mutex>

#include "app/core/base/paths.h"
#include "app/core/store/password_file.h"
#include "kit/core/jsonc.h"
#include "kit/core/os.h"

namespace velk::thumbs {
namespace {

std::atomic<const ThumbnailHost*> g_host{nullptr};

// The configuration folder: the parent of the DLL's folder, which must be
// named exactly "thumbs".
std::optional<std::string> config_folder(std::string_view module) {
  const std::string_view folder = app::path_parent(module);
  // A parent equal to its input would be no step up, so it counts as none.
  if (folder.empty() || folder == module || app::path_last_component(folder) != "thumbs") return std::nullopt;
  const std::string_view config = app::path_parent(folder);
  if (config.empty() || config == folder) return std::nullopt;
  return std::string(config);
}

// settings.json of the folder holds `remember_passwords` true; a missing or
// unparsable file, or any other value, is off.
bool remember_setting_on(std::string_view config) {
  const auto text = os::read_file(app::join_path(config, "settings.json"));
  if (!text) return false;
  const auto document = kit::jsonc_parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!document || !document->root || !document->root->as_object()) return false;
  const kit::JsoncNode* value = kit::jsonc_node_get(*document->root, "remember_passwords");
  // Only a JSON boolean counts: the string "true" or the number 1 leaves the pointer null and the
  // setting off.
  const bool* on = value ? std::get_if<bool>(&value->data) : nullptr;
  return on && *on;
}

}  // namespace

void set_thumbnail_host(const ThumbnailHost* host) { g_host.store(host); }

app::PasswordLists load_saved_passwords() {
  const ThumbnailHost* host = g_host.load();
  if (!host || !host->module_path || !host->unprotect_data) return {};
  const std::optional<std::string> module = host->module_path();
  if (!module) return {};
  const std::optional<std::string> config = config_folder(*module);
  if (!config || !remember_setting_on(*config)) return {};
  const auto sealed = os::read_file(app::join_path(*config, "passwords.dat"));
  if (!sealed) return {};
  const auto plain = host->unprotect_data(*sealed);
  if (!plain) return {};
  return app::parse_password_bytes(plain->bytes());
}

void register_saved_passwords() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    // The empty save keeps a change in the store from reaching passwords.dat.
    app::set_password_store_callbacks([] { return load_saved_passwords(); }, [](const app::PasswordLists&) {});
  });
}

}  // namespace velk::thumbs
