/*
 * Turns a wanted set of extensions into registry keys and values, and reads the same keys back to
 * tell what is registered. Both registration functions go through a fixed extension table: they
 * first undo what isn't wanted, then remove the shared class keys when the set is empty, or else
 * write them and the entries of each wanted extension. Writer carries out the changes, and the
 * first failed status ends the run without undoing earlier steps. For thumbnails, a copy of the
 * DLL is put in place before the registry names it. RegistryBackend ties these functions to the
 * system seams and tells the shell after each apply.
 */
#include "app/core/process/assoc.h"

#include <algorithm>
#include <cstdio>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/process/file_types.h"
#include "image/hash.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

using Key = Registry::Key;

// An open key, closed when it goes.
class HeldKey {
 public:
  HeldKey(Registry& registry, std::optional<Key> key) : registry_(registry), key_(key) {}
  // A copy would close the same key a second time.
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  ~HeldKey() {
    if (key_) registry_.close_key(*key_);
  }
  explicit operator bool() const { return key_.has_value(); }
  // Valid only when the bool conversion gives true; an empty optional must not be dereferenced.
  Key get() const { return *key_; }

 private:
  Registry& registry_;
  std::optional<Key> key_;
};

std::string classes_path(std::string_view root, std::string_view rest) {
  return std::string(root) + "\\Classes\\" + std::string(rest);
}

std::string own_path(std::string_view root, std::string_view rest) {
  return std::string(root) + "\\VelkView" + (rest.empty() ? "" : "\\") + std::string(rest);
}

std::string dotted(std::string_view ext) { return "." + std::string(ext); }

// The extension comes without its dot: root "Software" and "png" give
// "Software\Classes\.png\ShellEx\" followed by the thumbnail key name.
std::string handler_path(std::string_view root, std::string_view ext) {
  return classes_path(root, dotted(ext) + "\\ShellEx\\" + std::string(kThumbnailHandlerKey));
}

// Holds one value for each replaced handler, with the bare extension as its name and the other
// program's class as its text.
std::string previous_handlers_path(std::string_view root) { return own_path(root, "PreviousThumbnailHandlers"); }

bool contains(std::span<const std::string> list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string_view what_text(AppMsg message) { return app_msg_text(message); }

// A key created for writing; its values follow in the caller.
struct Writer {
  Registry& registry;

  // Sets out only on success, so a failed create leaves the caller no key to close.
  AssocStatus create(std::string_view path, std::optional<Key>& out) {
    Key key = 0;
    const uint32_t status = registry.create_key(path, key);
    if (status != 0) return registry_error(registry, status, what_text(AppMsg::AssocCreateKey));
    out = key;
    return {};
  }

  AssocStatus value(Key key, std::optional<std::string_view> name, std::string_view text) {
    return registry_error(registry, registry.write_string(key, name, text), what_text(AppMsg::AssocWriteValue));
  }

  // Creates the key and writes its values in order.
  AssocStatus key_with(std::string_view path,
                       std::initializer_list<std::pair<std::optional<std::string_view>, std::string_view>> values) {
    std::optional<Key> opened;
    if (AssocStatus s = create(path, opened); !s) return s;
    // Takes over the key before the first write, so the early return below closes it too.
    HeldKey held(registry, opened);
    for (const auto& [name, text] : values)
      if (AssocStatus s = value(held.get(), name, text); !s) return s;
    return {};
  }

  // Deletes the value of an existing key; a key that does not open is skipped.
  AssocStatus remove_value(std::string_view path, std::string_view name) {
    // Opens rather than creates, so that removing a value can't leave a new empty key behind.
    HeldKey held(registry, registry.open_key(path, true));
    if (!held) return {};
    return registry_error(registry, registry.delete_value(held.get(), name), what_text(AppMsg::AssocDeleteValue));
  }

  AssocStatus remove_tree(std::string_view path) {
    return registry_error(registry, registry.delete_tree(path), what_text(AppMsg::AssocDeleteKey));
  }
};

// None stands for a missing key as well as a missing value; callers can't tell the two apart.
std::optional<std::string> read_value(Registry& registry, std::string_view path, std::optional<std::string_view> name) {
  HeldKey held(registry, registry.open_key(path, false));
  if (!held) return std::nullopt;
  return registry.read_string(held.get(), name);
}

AssocStatus write_prog_id(Writer& w, std::string_view root, std::string_view prog_id, std::string_view friendly,
                          std::string_view exe) {
  const std::string base = classes_path(root, prog_id);
  const std::string icon = assoc_icon_reference(exe);
  const std::string open = assoc_open_command(exe);
  if (AssocStatus s = w.key_with(base, {{std::nullopt, friendly}, {"FriendlyTypeName", friendly}}); !s) return s;
  if (AssocStatus s = w.key_with(base + "\\DefaultIcon", {{std::nullopt, icon}}); !s) return s;
  // The verb carries a plain command line and the delegate class. That class works only with the
  // LocalServer32 key that write_associations adds under its CLSID.
  return w.key_with(base + "\\shell\\open\\command", {{std::nullopt, open}, {"DelegateExecute", kDelegateClsid}});
}

}  // namespace

// Lets a call's raw status be passed straight through: 0 becomes success, and the system's text is
// fetched only for a failure.
AssocStatus registry_error(Registry& registry, uint32_t status, std::string_view what) {
  if (status == 0) return {};
  return Err(app_text_with_args(AppMsg::AssocRegistry,
                                {{"what", std::string(what)}, {"value", registry.error_text(status)}}));
}

// The quotes keep a path with spaces together: C:\My Apps\velkview.exe becomes "C:\My
// Apps\velkview.exe" "%1". commands_point_elsewhere compares this exact text, so a change of
// format makes every existing registration look like another program's.
std::string assoc_open_command(std::string_view exe) { return "\"" + std::string(exe) + "\" \"%1\""; }
// The 0 after the comma picks the first icon in the program file.
std::string assoc_icon_reference(std::string_view exe) { return "\"" + std::string(exe) + "\",0"; }
std::string assoc_server_command(std::string_view exe) { return "\"" + std::string(exe) + "\""; }

AssocStatus write_associations(Registry& registry, std::string_view root, std::string_view exe,
                               std::span<const std::string> wanted) {
  Writer w{registry};
  const std::vector<std::string>& table = program_extensions();
  // Built by walking the table, so it has the table's order and drops unknown names: with a table
  // of a, b, c and a wanted list of c, x, a it holds a, c.
  std::vector<std::string> selected;
  for (const std::string& ext : table)
    if (contains(wanted, ext)) selected.push_back(ext);

  const std::string app_key = classes_path(root, "Applications\\" + std::string(kAppKeyName));
  const std::string supported = app_key + "\\SupportedTypes";
  const std::string capabilities = own_path(root, "Capabilities");
  const std::string file_assocs = capabilities + "\\FileAssociations";
  // Covers every table extension that isn't selected, registered before or not; a value that is
  // already missing counts as success. Only single values are deleted, because the OpenWithProgids
  // key of an extension is shared with other programs.
  for (const std::string& ext : table) {
    if (contains(selected, ext)) continue;
    const std::string e = dotted(ext);
    if (AssocStatus s = w.remove_value(classes_path(root, e + "\\OpenWithProgids"), group_prog_id(ext)); !s) return s;
    if (AssocStatus s = w.remove_value(supported, e); !s) return s;
    if (AssocStatus s = w.remove_value(file_assocs, e); !s) return s;
  }

  const std::string clsid = classes_path(root, "CLSID\\" + std::string(kDelegateClsid));
  const std::string registered_apps = std::string(root) + "\\RegisteredApplications";
  // Nothing selected means a full removal, and exe is not used on this path. Of the program's own
  // key only Capabilities goes, so the thumbnail handlers kept beside it survive.
  if (selected.empty()) {
    for (const std::string& path : {clsid, classes_path(root, "VelkView.Book"), classes_path(root, "VelkView.Image"),
                                    app_key, capabilities})
      if (AssocStatus s = w.remove_tree(path); !s) return s;
    // RegisteredApplications is shared by all programs, so just this program's value is deleted,
    // never the key.
    return w.remove_value(registered_apps, kAppName);
  }

  // The shared keys come before the extension entries that refer to them. If a first registration
  // fails halfway, no extension is left naming a ProgID that was never written.
  if (AssocStatus s = write_prog_id(w, root, "VelkView.Book", app_msg_text(AppMsg::AssocVelkviewComicBook), exe); !s)
    return s;
  if (AssocStatus s = write_prog_id(w, root, "VelkView.Image", app_msg_text(AppMsg::AssocVelkviewImage), exe); !s)
    return s;
  if (AssocStatus s = w.key_with(clsid, {{std::nullopt, kAppName}}); !s) return s;
  const std::string server = assoc_server_command(exe);
  if (AssocStatus s = w.key_with(clsid + "\\LocalServer32", {{std::nullopt, server}}); !s) return s;
  if (AssocStatus s = w.key_with(app_key, {{"FriendlyAppName", kAppName}}); !s) return s;
  const std::string open = assoc_open_command(exe);
  if (AssocStatus s = w.key_with(app_key + "\\shell\\open\\command", {{std::nullopt, open}}); !s) return s;
  if (AssocStatus s = w.key_with(capabilities, {{"ApplicationName", kAppName},
                                                {"ApplicationDescription",
                                                 app_msg_text(AppMsg::AssocImageComicBookViewer)}});
      !s)
    return s;
  // The text is the path of the capabilities key relative to the hive, which is how Windows finds
  // the block from here.
  if (AssocStatus s = w.key_with(registered_apps, {{kAppName, capabilities}}); !s) return s;

  for (const std::string& ext : selected) {
    const std::string_view prog_id = group_prog_id(ext);
    const std::string e = dotted(ext);
    // The ProgID is the value's name here and the text stays empty. In FileAssociations below, the
    // extension is the name and the ProgID the text.
    if (AssocStatus s = w.key_with(classes_path(root, e + "\\OpenWithProgids"), {{prog_id, ""}}); !s) return s;
    if (AssocStatus s = w.key_with(supported, {{e, ""}}); !s) return s;
    if (AssocStatus s = w.key_with(file_assocs, {{e, prog_id}}); !s) return s;
  }
  return {};
}

// OpenWithProgids alone decides; the other two lists aren't read. write_associations writes that
// value first for each extension, so one whose later steps failed still counts as registered here.
std::vector<std::string> association_group_extensions(Registry& registry, std::string_view root) {
  std::vector<std::string> out;
  for (const std::string& ext : program_extensions())
    if (read_value(registry, classes_path(root, dotted(ext) + "\\OpenWithProgids"), group_prog_id(ext)))
      out.push_back(ext);
  return out;
}

// Only a command that exists and differs counts; a missing one doesn't, so an empty registry gives
// false. The comparison is exact, letter case and quotes included.
bool commands_point_elsewhere(Registry& registry, std::string_view root, std::string_view exe) {
  const std::string open = assoc_open_command(exe);
  const std::pair<std::string, std::string> checks[] = {
      {classes_path(root, "VelkView.Book\\shell\\open\\command"), open},
      {classes_path(root, "VelkView.Image\\shell\\open\\command"), open},
      {classes_path(root, "Applications\\" + std::string(kAppKeyName) + "\\shell\\open\\command"), open},
      {classes_path(root, "CLSID\\" + std::string(kDelegateClsid) + "\\LocalServer32"), assoc_server_command(exe)},
  };
  for (const auto& [path, ours] : checks)
    if (const std::optional<std::string> found = read_value(registry, path, std::nullopt); found && *found != ours)
      return true;
  return false;
}

AssociationState association_state(Registry& registry, std::string_view root, std::optional<std::string> exe) {
  AssociationState state;
  state.registered = association_group_extensions(registry, root);
  // Stale needs at least one registered extension and a known program path; without a path there
  // is nothing to compare with, and it stays false.
  state.stale = !state.registered.empty() && exe && commands_point_elsewhere(registry, root, *exe);
  return state;
}

bool names_thumbnail_class(std::string_view text) {
  return text.size() == kThumbnailClsid.size() && ascii_iequal(text, kThumbnailClsid);
}

// Unwanted extensions are given up first, then the class is removed or written, and the wanted
// handlers follow. No handler is therefore pointed at the class before its keys exist, and the
// class isn't removed while a table extension still names it.
AssocStatus register_thumbnail_provider(Registry& registry, std::string_view root, std::string_view dll_path,
                                        std::span<const std::string> wanted, bool badge) {
  Writer w{registry};
  const std::vector<std::string>& table = thumbnail_extensions();
  const std::string previous = previous_handlers_path(root);
  for (const std::string& ext : table) {
    if (contains(wanted, ext)) continue;
    const std::string handler = handler_path(root, ext);
    const std::optional<std::string> current = read_value(registry, handler, std::nullopt);
    // A handler that is missing or belongs to another program is left alone, since there is
    // nothing of this program's to undo.
    if (!current || !names_thumbnail_class(*current)) continue;
    // The handler this one replaced goes back in its place.
    if (const std::optional<std::string> kept = read_value(registry, previous, ext); kept && !kept->empty()) {
      // The old handler is written back before its kept copy is deleted, so a failure between the
      // two steps can't lose its name.
      if (AssocStatus s = w.key_with(handler, {{std::nullopt, *kept}}); !s) return s;
      if (AssocStatus s = w.remove_value(previous, ext); !s) return s;
      continue;
    }
    // Nothing was kept for this extension, so the whole handler key goes instead of staying behind
    // with an empty value.
    if (AssocStatus s = w.remove_tree(handler); !s) return s;
  }

  const std::string clsid = classes_path(root, "CLSID\\" + std::string(kThumbnailClsid));
  // Returns before dll_path and badge are used, which is why callers that only remove may pass
  // anything for them.
  if (wanted.empty()) return w.remove_tree(clsid);

  // The badge choice is stored as text, since the registry seam writes only strings; badge_enabled
  // reads it back.
  if (AssocStatus s = w.key_with(clsid, {{std::nullopt, app_msg_text(AppMsg::AssocVelkviewThumbnails)},
                                         {"Badge", badge ? "1" : "0"}});
      !s)
    return s;
  if (AssocStatus s = w.key_with(clsid + "\\InprocServer32", {{std::nullopt, dll_path}, {"ThreadingModel", "Apartment"}});
      !s)
    return s;
  for (const std::string& ext : table) {
    if (!contains(wanted, ext)) continue;
    const std::string handler = handler_path(root, ext);
    // Keeps another program's handler before the write below replaces it. The check for this
    // program's own class matters on a repeated run: the first run keeps X and writes this class,
    // the second finds this class and leaves X as the kept one. Without it, giving up the
    // extension would restore this very class.
    if (const std::optional<std::string> current = read_value(registry, handler, std::nullopt);
        current && !current->empty() && !names_thumbnail_class(*current))
      if (AssocStatus s = w.key_with(previous, {{ext, *current}}); !s) return s;
    if (AssocStatus s = w.key_with(handler, {{std::nullopt, kThumbnailClsid}}); !s) return s;
  }
  return {};
}

// Broken is judged only when some extension uses this provider; with none, a missing class key
// isn't reported.
ThumbnailState thumbnail_state(Registry& registry, std::string_view root,
                               const std::function<bool(std::string_view path)>& path_exists) {
  ThumbnailState state;
  for (const std::string& ext : thumbnail_extensions())
    if (const std::optional<std::string> current = read_value(registry, handler_path(root, ext), std::nullopt);
        current && names_thumbnail_class(*current))
      state.extensions.push_back(ext);
  if (state.extensions.empty()) return state;
  const std::optional<std::string> server =
      read_value(registry, classes_path(root, "CLSID\\" + std::string(kThumbnailClsid) + "\\InprocServer32"),
                 std::nullopt);
  // Without a path_exists seam the DLL can't be confirmed, and the provider counts as broken.
  state.broken = !server || !path_exists || !path_exists(*server);
  return state;
}

// Only a stored "0" turns the badge off; a missing class key, a missing value or any other text
// means on.
bool badge_enabled(Registry& registry, std::string_view root) {
  const std::optional<std::string> badge =
      read_value(registry, classes_path(root, "CLSID\\" + std::string(kThumbnailClsid)), "Badge");
  return !(badge && *badge == "0");
}

std::string thumbnail_copy_name(std::span<const uint8_t> dll) {
  // Sixteen hex digits and the closing NUL. The zero padding keeps the length fixed, so a hash of
  // 0xab gives 00000000000000ab. As the name follows the content, a changed DLL gets a new file
  // name and needn't overwrite a copy that Explorer has loaded.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(image::fnv1a64(dll)));
  return "velkview_thumbs-" + std::string(hex) + ".dll";
}

AssocStatus apply_thumbnail_copy(Registry& registry, std::span<const std::string> wanted, bool badge,
                                 const ThumbnailApplySeams& seams) {
  // Removal needs no DLL, so it works even when the program folder or the configuration folder
  // can't be found.
  if (wanted.empty()) return register_thumbnail_provider(registry, kRegistryRoot, "", {}, badge);
  const std::optional<std::string> folder = seams.program_folder();
  // The error text describes the latest system failure, so it must be fetched before any other
  // system call.
  if (!folder) return Err(seams.last_error_text());
  const std::optional<std::string> config = seams.config_dir();
  if (!config) return Err(std::string("no APPDATA environment variable"));

  constexpr std::string_view kSource = "velkview_thumbs.dll";
  // The same bytes give the name, the comparison and the copy, so the name matches what is written
  // even if the source file changes meanwhile.
  auto bytes = os::read_file(join_path(*folder, kSource));
  if (!bytes)
    return Err(app_text_with_args(AppMsg::AssocNotFound,
                                  {{"value", std::string(kSource)}, {"e", bytes.error().message}}));
  const std::string name = thumbnail_copy_name(*bytes);
  const std::string thumbs = join_path(*config, "thumbs");
  const std::string copy = join_path(thumbs, name);

  // A copy of the right name is only trusted when its bytes are the DLL's:
  // the folder is the user's to write.
  bool write = true;
  // A copy that exists but can't be read leaves write set and is replaced as well.
  if (os::file_exists(copy))
    if (auto existing = os::read_file(copy); existing && *existing == *bytes) write = false;
  if (write) {
    if (auto made = os::create_folders(thumbs); !made) return Err(made.error().message);
    if (auto written = os::write_file_atomic(copy, *bytes); !written) return Err(written.error().message);
  }

  // Clearing out old copies is optional: a folder that can't be listed doesn't stop the
  // registration. Prefix and suffix must both match, so other files in the folder are left alone.
  if (auto names = os::list_folder(thumbs)) {
    constexpr std::string_view kPrefix = "velkview_thumbs-", kSuffix = ".dll";
    for (const std::string& entry : *names) {
      if (entry == name || !entry.starts_with(kPrefix) || !entry.ends_with(kSuffix)) continue;
      (void)os::remove_file(join_path(thumbs, entry));  // one Explorer still holds goes later
    }
  }
  return register_thumbnail_provider(registry, kRegistryRoot, copy, wanted, badge);
}

AssocStatus register_from_command_line(Registry& registry, const RegisterLaunch& request, std::string_view exe) {
  std::vector<std::string> wanted;
  switch (request.scope) {
    case RegisterLaunch::Scope::Current:
      // Repeats the present registration with this program's path, which also repairs stale
      // commands. The default set is used only when nothing is registered yet.
      wanted = association_group_extensions(registry, kRegistryRoot);
      if (wanted.empty()) wanted.assign(DEFAULT_ASSOC_EXTS.begin(), DEFAULT_ASSOC_EXTS.end());
      break;
    case RegisterLaunch::Scope::All:
      wanted = program_extensions();
      break;
    case RegisterLaunch::Scope::Listed:
      // Names outside the table are dropped by write_associations; if none remains, the run
      // removes the registration.
      wanted = request.extensions;
      break;
  }
  return write_associations(registry, kRegistryRoot, exe, wanted);
}

AssocStatus unregister_from_command_line(Registry& registry, std::string_view exe) {
  // When the commands name another program file, the registration isn't this one's to remove:
  // everything stays, thumbnails included, and the run reports success.
  if (commands_point_elsewhere(registry, kRegistryRoot, exe)) return {};
  // The empty path is never written, because an empty set returns before any command is built.
  if (AssocStatus s = write_associations(registry, kRegistryRoot, "", {}); !s) return s;
  return register_thumbnail_provider(registry, kRegistryRoot, "", {}, true);
}

namespace {

class RegistryBackend final : public AssociationsBackend {
 public:
  RegistryBackend(Registry& registry, AssocSystem system) : registry_(registry), system_(std::move(system)) {}

  AssociationState association_state() override {
    // The app:: prefix is needed because the member of the same name hides the free function.
    return app::association_state(registry_, kRegistryRoot, system_.program_path());
  }
  ThumbnailState thumbnail_state() override {
    return app::thumbnail_state(registry_, kRegistryRoot, system_.path_exists);
  }
  bool badge_enabled() override { return app::badge_enabled(registry_, kRegistryRoot); }
  AssocStatus apply_associations(std::span<const std::string> wanted) override {
    const std::optional<std::string> exe = system_.program_path();
    if (!exe) return Err(std::string("the program's path is unknown"));
    AssocStatus status = write_associations(registry_, kRegistryRoot, *exe, wanted);
    // Sent after a failure too, since the steps done before it stay in the registry and the shell
    // should see them.
    notify();
    return status;
  }
  AssocStatus apply_thumbnail_handlers(std::span<const std::string> wanted, bool badge) override {
    AssocStatus status = apply_thumbnail_copy(registry_, wanted, badge, system_.thumbnails);
    notify();
    return status;
  }
  void open_default_apps() override {
    if (system_.open_uri) system_.open_uri(kDefaultAppsUri);
  }
  // Applying only adds the program to the lists Windows offers; the user picks the default on the
  // page that open_default_apps shows.
  bool applying_sets_default() override { return false; }
  std::vector<std::vector<std::string>> linked_extensions() override { return {}; }

 private:
  void notify() {
    if (system_.notify_changed) system_.notify_changed();
  }

  Registry& registry_;
  AssocSystem system_;
};

}  // namespace

std::unique_ptr<AssociationsBackend> make_associations_backend(Registry& registry, AssocSystem system) {
  return std::make_unique<RegistryBackend>(registry, std::move(system));
}

}  // namespace velk::app
