// Helpers of the archive tests: fixture files and scratch folders.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/core/os.h"

namespace velk::archive::test {

inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_ARCHIVE_FILES");
  return std::string(dir ? dir : "fixtures-not-made") + "/" + name;
}

inline std::vector<uint8_t> read_all(const std::string& path) {
  auto bytes = os::read_file(path);
  // A failed read and an empty file both give an empty vector, so callers cannot tell them apart.
  return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

inline void write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  // There is no result to return, so a failed write ends the whole test process.
  if (!os::write_file_atomic(path, bytes)) std::abort();
}

// A folder of its own for one test, removed with it.
class ScratchDir {
 public:
  // The process id keeps parallel test runs apart, and the counter keeps folders within one
  // process apart.
  ScratchDir() {
    static int counter = 0;
    path_ = os::temp_dir() + "/velk-archive-test-" + std::to_string(os::process_id()) + "-" + std::to_string(counter++);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Returns the full path, ready to be opened.
  std::string touch(const std::string& name, const std::vector<uint8_t>& bytes = {}) const {
    const std::string p = *this / name;
    write_all(p, bytes);
    return p;
  }

 private:
  std::string path_;
};

}  // namespace velk::archive::test
