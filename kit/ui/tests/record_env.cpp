// Points VELKKIT_RECORD at a fresh folder before any test runs (before the
// library first reads it) and removes the folder when the process ends, a
// test listing included.
#include <stdlib.h>

#include <string>

#include "kit/core/os.h"

namespace record_env_test {

class RecordFolder {
 public:
  RecordFolder() {
    std::string pattern = velk::os::temp_dir() + "/velk-kit-ui-record-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    path_ = pattern;
    setenv("VELKKIT_RECORD", path_.c_str(), 1);
  }
  ~RecordFolder() {
    if (path_.empty()) return;
    const std::string command = "rm -rf '" + path_ + "'";
    if (system(command.c_str()) != 0) return;
  }
  RecordFolder(const RecordFolder&) = delete;
  RecordFolder& operator=(const RecordFolder&) = delete;

 private:
  std::string path_;
};

const RecordFolder g_folder;

}  // namespace record_env_test
