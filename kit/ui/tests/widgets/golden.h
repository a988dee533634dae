// Compares a text with its reviewed copy under kit/ui/tests/golden/widgets/;
// with VELK_UPDATE_GOLDEN set it writes the copy instead.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "kit/core/os.h"

namespace velk::kit::test {

inline void expect_golden(const std::string& name, const std::string& got) {
  const auto root = os::environment_variable("VELK_SOURCE_DIR");
  ASSERT_TRUE(root) << "VELK_SOURCE_DIR is not set";
  const std::string path = *root + "/kit/ui/tests/golden/widgets/" + name + ".txt";
  if (os::environment_variable("VELK_UPDATE_GOLDEN")) {
    ASSERT_TRUE(os::write_file_atomic(path, std::span(reinterpret_cast<const uint8_t*>(got.data()), got.size())));
    return;
  }
  auto bytes = os::read_file(path);
  ASSERT_TRUE(bytes) << "missing " << path;
  EXPECT_EQ(got, std::string(bytes->begin(), bytes->end())) << name;
}

}  // namespace velk::kit::test
