// Points VELKKIT_RECORD at a fresh folder before any test runs, and removes it
// when the process ends.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "kit/core/os.h"

namespace {

std::string make_folder() {
  std::string pattern = velk::os::temp_dir() + "/velk-kit-ui-record-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  setenv("VELKKIT_RECORD", pattern.c_str(), 1);
  return pattern;
}

class RecordFolder : public testing::Environment {
 public:
  void TearDown() override {
    if (const char* dir = getenv("VELKKIT_RECORD")) {
      const std::string command = std::string("rm -rf '") + dir + "'";
      if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }
  }
};

const std::string g_folder = make_folder();
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new RecordFolder);

}  // namespace
