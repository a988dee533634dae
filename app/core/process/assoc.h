// What the program writes into the current user's registry so that Explorer
// offers it: the two ProgIDs with their "open" verb, the verb's server class,
// the application entry, the capabilities block, the per-extension lists and
// the thumbnail provider's keys. The registry is reached through a seam, so
// every plan runs against a fake as against the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/process/launch.h"
#include "app/core/store/title_format.h"  // kAppName
#include "kit/core/result.h"

namespace velk::app {

inline constexpr std::string_view kDelegateClsid = "{4A143225-C143-4FDA-836F-EA5521CAB350}";
inline constexpr std::string_view kThumbnailClsid = "{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";
// The shell's key name for thumbnail handlers.
inline constexpr std::string_view kThumbnailHandlerKey = "{E357FCCD-A995-4576-B01F-234630154E96}";
inline constexpr std::string_view kAppKeyName = "velkview.exe";
inline constexpr std::string_view kRegistryRoot = "Software";

using AssocStatus = Result<void, std::string>;

// HKEY_CURRENT_USER as the registration uses it. Paths are relative to it
// ("Software\Classes\..."); a status is 0 for success, else the system's code.
class Registry {
 public:
  using Key = uint64_t;
  virtual ~Registry() = default;
  // Creates or opens for reading and writing.
  virtual uint32_t create_key(std::string_view path, Key& key) = 0;
  virtual std::optional<Key> open_key(std::string_view path, bool write) = 0;
  virtual void close_key(Key key) = 0;
  // REG_SZ; no name is the key's default value.
  virtual uint32_t write_string(Key key, std::optional<std::string_view> name, std::string_view text) = 0;
  // A missing value answers 0.
  virtual uint32_t delete_value(Key key, std::string_view name) = 0;
  // A missing key answers 0.
  virtual uint32_t delete_tree(std::string_view path) = 0;
  // Any failure gives none; trailing NULs removed.
  virtual std::optional<std::string> read_string(Key key, std::optional<std::string_view> name) = 0;
  // The system's message text for a status.
  virtual std::string error_text(uint32_t status) = 0;
};

// "Registry (write value): ..." for a failed status; success for 0.
AssocStatus registry_error(Registry& registry, uint32_t status, std::string_view what);

// The texts built from the program's own path.
std::string assoc_open_command(std::string_view exe);
std::string assoc_icon_reference(std::string_view exe);
std::string assoc_server_command(std::string_view exe);

// Makes the registry match the wanted set; extensions that are not group
// extensions are ignored. The first failing step ends it; done steps stay.
AssocStatus write_associations(Registry& registry, std::string_view root, std::string_view exe,
                               std::span<const std::string> wanted);

// The group extensions whose OpenWithProgids list names their ProgID.
std::vector<std::string> association_group_extensions(Registry& registry, std::string_view root);

// True when a registered command names another program file.
bool commands_point_elsewhere(Registry& registry, std::string_view root, std::string_view exe);

struct AssociationState {
  std::vector<std::string> registered;
  bool stale = false;
};
AssociationState association_state(Registry& registry, std::string_view root, std::optional<std::string> exe);

// The thumbnail provider's class and per-extension handler keys. A handler of
// another program that a wanted extension replaces is kept aside and put
// back when the extension is given up.
AssocStatus register_thumbnail_provider(Registry& registry, std::string_view root, std::string_view dll_path,
                                        std::span<const std::string> wanted, bool badge);

struct ThumbnailState {
  std::vector<std::string> extensions;
  bool broken = false;
};
ThumbnailState thumbnail_state(Registry& registry, std::string_view root,
                               const std::function<bool(std::string_view path)>& path_exists);
bool badge_enabled(Registry& registry, std::string_view root);

// True when the text names the provider class (ASCII case ignored).
bool names_thumbnail_class(std::string_view text);

// "velkview_thumbs-<16 hex>.dll" for the DLL's bytes.
std::string thumbnail_copy_name(std::span<const uint8_t> dll);

// What applying the thumbnail handlers needs beyond the registry.
struct ThumbnailApplySeams {
  std::function<std::optional<std::string>()> program_folder;
  std::function<std::optional<std::string>()> config_dir;
  // The system's text for the failure that just happened.
  std::function<std::string()> last_error_text;
};

// Copies velkview_thumbs.dll into the configuration folder's "thumbs" under
// its content name (an existing copy is checked byte for byte and rewritten
// when it differs), removes older copies and registers the copy.
AssocStatus apply_thumbnail_copy(Registry& registry, std::span<const std::string> wanted, bool badge,
                                 const ThumbnailApplySeams& seams);

// The command line's registration runs, with the program's own path. The
// unregister run's thumbnail removal goes through the registry as well.
AssocStatus register_from_command_line(Registry& registry, const RegisterLaunch& request, std::string_view exe);
AssocStatus unregister_from_command_line(Registry& registry, std::string_view exe);

// What the settings window's association page calls, in slot order. The
// implementation holds no state: every call reads the registry again.
class AssociationsBackend {
 public:
  virtual ~AssociationsBackend() = default;
  virtual AssociationState association_state() = 0;
  virtual ThumbnailState thumbnail_state() = 0;
  virtual bool badge_enabled() = 0;
  virtual AssocStatus apply_associations(std::span<const std::string> wanted) = 0;
  virtual AssocStatus apply_thumbnail_handlers(std::span<const std::string> wanted, bool badge) = 0;
  // The system's Default Apps page for this program.
  virtual void open_default_apps() = 0;
  // Whether applying the associations itself makes the program the default.
  virtual bool applying_sets_default() = 0;
  // Groups of extensions that can only change together.
  virtual std::vector<std::vector<std::string>> linked_extensions() = 0;
};

// What the backend asks of the system beside the registry.
struct AssocSystem {
  // The program's startable path; none when the system cannot tell.
  std::function<std::optional<std::string>()> program_path;
  // Tells the shell that associations changed.
  std::function<void()> notify_changed;
  std::function<void(std::string_view uri)> open_uri;
  std::function<bool(std::string_view path)> path_exists;
  ThumbnailApplySeams thumbnails;
};

inline constexpr std::string_view kDefaultAppsUri = "ms-settings:defaultapps?registeredAppUser=VelkView";

// The backend over a registry that outlives it.
std::unique_ptr<AssociationsBackend> make_associations_backend(Registry& registry, AssocSystem system);

}  // namespace velk::app
