/*
 * Serves the files of a disc image as sequential streams and converts dates to file times.
 * open_entry picks the data by entry index and hands it with the image to a DiscStream, which
 * copies embedded bytes or walks the pieces, keeping its place in piece_ and done_. Image and data
 * are held by shared pointers, so a stream can outlive its backend.
 */
#include "archive/internal/disc_backend.h"

#include <algorithm>
#include <cstring>

namespace velk::archive {
namespace {

// Reads one file's data front to back.
class DiscStream final : public ReadStream {
 public:
  DiscStream(std::shared_ptr<const SourceReader> image, std::shared_ptr<const DiscFileData> data)
      : image_(std::move(image)), data_(std::move(data)) {}

  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    if (!data_ || out.empty()) return size_t{0};
    if (data_->pieces.empty()) {
      const auto& bytes = data_->embedded;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes.size() - done_));
      std::memcpy(out.data(), bytes.data() + done_, n);
      done_ += n;
      return n;
    }
    // A read stops at the end of a piece, so a short count is not the end of the file: pieces of
    // 10 and 5 bytes read with a 64-byte buffer give 10, 5, then 0.
    for (; piece_ < data_->pieces.size(); ++piece_, done_ = 0) {
      const DiscPiece& p = data_->pieces[piece_];
      if (done_ == p.length) continue;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), p.length - done_));
      if (p.zero) {
        std::memset(out.data(), 0, n);
      } else {
        VELK_TRY(read_exact_at(*image_, out.first(n), p.offset + done_));
      }
      done_ += n;
      return n;
    }
    return size_t{0};
  }

 private:
  std::shared_ptr<const SourceReader> image_;
  std::shared_ptr<const DiscFileData> data_;  // null: no data
  size_t piece_ = 0;
  uint64_t done_ = 0;  // bytes of the current piece, or of the embedded data, already read
};

}  // namespace

Result<std::unique_ptr<ReadStream>, ArchiveError> DiscBackend::open_entry(const ArchiveEntry& entry) {
  std::shared_ptr<const DiscFileData> data;
  // An index without data gives an empty stream, not an error.
  if (entry.index < files_.size()) data = files_[entry.index];
  return std::unique_ptr<ReadStream>(std::make_unique<DiscStream>(image_, std::move(data)));
}

Result<void, ArchiveError> read_image(const SourceReader& image, uint64_t offset, std::span<uint8_t> out) {
  auto r = read_exact_at(image, out, offset);
  if (!r) return Err(error_from_io(std::move(r).error()));
  return {};
}

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Howard Hinnant's days_from_civil.
  year -= month <= 2;
  // Rounds down for negative years too: -1 gives era -1, where plain division would give 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // Years start in March here, so a leap day falls last and 1 January is day 306.
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<uint64_t> file_time_from_unix(int64_t seconds, uint32_t micros) {
  constexpr int64_t kEpochDelta = 11'644'473'600;  // seconds from 1601 to 1970
  // Leaves room for the largest fraction, 9,999,990 units of 100 ns, so the returned sum cannot
  // wrap.
  constexpr uint64_t kMaxSeconds = (UINT64_MAX - 9'999'999) / 10'000'000;
  if (seconds < -kEpochDelta || micros > 999'999) return std::nullopt;
  const uint64_t since_1601 = static_cast<uint64_t>(seconds + kEpochDelta);
  if (since_1601 > kMaxSeconds) return std::nullopt;
  return since_1601 * 10'000'000 + uint64_t(micros) * 10;
}

}  // namespace velk::archive
