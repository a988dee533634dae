/*
 * Writes bytes under a fresh name and ties the file's life to a TempCopy. The destructor puts a
 * path it could not remove into one process-wide list, guarded by a mutex. Each write works
 * through that list before it creates its own file.
 */
#include "thumbs/core/internal/temp_copy.h"

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/core/os.h"

namespace velk::thumbs {
namespace {

// Copies whose removal failed, tried again before the next copy.
struct Leftovers {
  std::mutex lock;
  std::vector<std::string> paths;
};
Leftovers& leftovers() {
  static Leftovers l;
  return l;
}

void remove_or_keep(std::string path) {
  if (os::remove_file(path) || !os::file_exists(path)) return;
  Leftovers& l = leftovers();
  const std::lock_guard guard(l.lock);
  l.paths.push_back(std::move(path));
}

void retry_leftovers() {
  std::vector<std::string> paths;
  {
    Leftovers& l = leftovers();
    const std::lock_guard guard(l.lock);
    paths.swap(l.paths);
  }
  // Runs after the lock is released, since remove_or_keep takes the same non-recursive mutex when
  // a removal fails again.
  for (std::string& p : paths) remove_or_keep(std::move(p));
}

}  // namespace

Result<TempCopy, ThumbnailError> TempCopy::write(std::span<const uint8_t> bytes) {
  static std::once_flag swept;
  static std::atomic<uint64_t> counter{0};
  const std::string folder = os::temp_dir();
  std::call_once(swept, [&] { os::remove_stale_process_files(folder, kTempPrefix); });
  retry_leftovers();
  // Attempts 0 to 8 try nine names at most; an error other than a held name ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    std::string path = fmt::format("{}/{}{}-{}.tmp", folder, kTempPrefix, os::process_id(), counter.fetch_add(1));
    auto written = os::write_private_file(path, bytes);
    if (written) return TempCopy(std::move(path));
    // A name someone else holds: take the next number, a few times.
    if (written.error().kind != os::OsError::Kind::Exists || attempt == 8)
      return Err(ThumbnailError{ThumbnailError::Kind::File, written.error().message, {}});
  }
}

// The emptied path marks the source as owning nothing; otherwise both destructors would go for the
// same file.
TempCopy::TempCopy(TempCopy&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempCopy::~TempCopy() {
  if (!path_.empty()) remove_or_keep(std::move(path_));
}

}  // namespace velk::thumbs
