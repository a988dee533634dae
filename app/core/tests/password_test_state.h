// Puts the password store and the password file back as a fresh process has
// them, for the tests of both halves.
#pragma once

#include "app/core/password_file.h"
#include "app/core/password_store.h"

namespace velk::app::testing {

inline void reset_password_test_state() {
  set_password_store_callbacks(nullptr, nullptr);
  clear_password_store();
  set_password_sealer(nullptr);
  reset_password_file_state();
}

}  // namespace velk::app::testing
