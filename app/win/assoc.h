// The registration in the current user's registry: the registry itself, the
// command line's --register and --unregister runs and the settings page's
// backend.
#pragma once

#include "app/core/process/assoc.h"
#include "app/core/process/run_app.h"

namespace velk::app {

// HKEY_CURRENT_USER through the Win32 registry calls.
Registry& user_registry();

// SHChangeNotify: the associations changed.
void notify_associations_changed();

StartupStatus run_register_files(const RegisterLaunch& launch);
StartupStatus run_unregister_files();

// The program's backend for the settings window's association page.
AssociationsBackend& associations_backend();

}  // namespace velk::app
