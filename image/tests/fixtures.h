// The fixture folders the build makes with real tools: each set's folder is
// named by its environment variable (VELK_FIXTURES_<NAME>, see velk_fixtures).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/core/os.h"

namespace velk::image::fixtures {

// The folder of a fixture set; empty when the variable is unset.
inline std::string fixture_folder(const char* variable) {
  const char* dir = std::getenv(variable);
  return dir ? dir : "";
}

// A file of a fixture set read whole; a missing file fails the test and
// reads as nothing.
inline std::vector<uint8_t> read_fixture(const char* variable, const std::string& name) {
  auto data = os::read_file(fixture_folder(variable) + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing: " << data.error().message;
  return data ? std::move(data).value() : std::vector<uint8_t>{};
}

}  // namespace velk::image::fixtures
