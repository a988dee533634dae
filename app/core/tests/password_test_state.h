// Puts the password store and the password file back as a fresh process has
// them, for the tests of both halves.
#pragma once

#include "app/core/book/password_store.h"
#include "app/core/store/password_file.h"

namespace velk::app::testing {

inline void reset_password_test_state() {
  set_password_store_callbacks(nullptr, nullptr);
  clear_password_store();
  set_password_sealer(nullptr);
  reset_password_file_state();
}

}  // namespace velk::app::testing
