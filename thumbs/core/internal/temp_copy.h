// A stream's archive bytes in a temporary file of their own, so that the
// archive readers can open them by path: "velkview-thumb-{pid}-{n}.tmp" in
// the user's temporary folder, created exclusively for the user alone and
// removed when the copy is dropped. A removal that fails is tried again
// before the next copy; the first copy of a process removes the copies of
// processes that ended.
#pragma once

#include <span>
#include <string>

#include "kit/core/result.h"
#include "thumbs/core/thumbnail.h"

namespace velk::thumbs {

class TempCopy {
 public:
  static Result<TempCopy, ThumbnailError> write(std::span<const uint8_t> bytes);
  TempCopy(TempCopy&& other) noexcept;
  TempCopy& operator=(TempCopy&&) = delete;
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  ~TempCopy();

  const std::string& path() const { return path_; }

 private:
  explicit TempCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace velk::thumbs
