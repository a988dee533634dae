#include "archive/internal/disc_backend.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "kit/core/os.h"

namespace velk::archive {

std::string DiscError::message() const {
  switch (kind) {
    case Kind::Io: return text;
    case Kind::Corrupt: return fmt::format("damaged archive: {}", text);
    case Kind::Unsupported: return fmt::format("not supported: {}", text);
    case Kind::Limit: return fmt::format("safety limit: {}", text);
  }
  return text;
}

DiscResult<void> read_exact(const DiscSource& source, uint64_t offset, std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    auto n = source.read_at(offset + done, out.subspan(done));
    if (!n) return Err(std::move(n).error());
    if (*n == 0) return Err(DiscError::corrupt("unexpected end of data"));
    done += *n;
  }
  return {};
}

DiscResult<size_t> MemoryDiscSource::read_at(uint64_t offset, std::span<uint8_t> out) const {
  if (offset >= bytes_.size()) return size_t{0};
  const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - offset));
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

namespace {

class FileDiscSource final : public DiscSource {
 public:
  FileDiscSource(os::File file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t size() const override { return size_; }
  DiscResult<size_t> read_at(uint64_t offset, std::span<uint8_t> out) const override {
    if (offset >= size_) return size_t{0};
    auto n = file_.read_at(offset, out.first(static_cast<size_t>(std::min<uint64_t>(out.size(), size_ - offset))));
    if (!n) return Err(DiscError::io(n.error().message));
    return *n;
  }

 private:
  os::File file_;
  uint64_t size_;
};

}  // namespace

DiscResult<std::shared_ptr<const DiscSource>> open_disc_file(const std::string& path) {
  auto file = os::File::open_read(path);
  if (!file) return Err(DiscError::io(file.error().message));
  auto size = file->size();
  if (!size) return Err(DiscError::io(size.error().message));
  return std::shared_ptr<const DiscSource>(std::make_shared<FileDiscSource>(std::move(*file), *size));
}

int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Howard Hinnant's algorithm, exact for every year of int64 range we pass.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<uint64_t> file_time_from_unix(int64_t seconds, uint32_t micros) {
  constexpr int64_t kEpochDelta = 11'644'473'600;  // seconds from 1601 to 1970
  constexpr uint64_t kMaxSeconds = (UINT64_MAX - 9'999'999) / 10'000'000;
  if (seconds < -kEpochDelta || micros > 999'999) return std::nullopt;
  const uint64_t since_1601 = static_cast<uint64_t>(seconds + kEpochDelta);
  if (since_1601 > kMaxSeconds) return std::nullopt;
  return since_1601 * 10'000'000 + uint64_t(micros) * 10;
}

DiscResult<size_t> DiscEntryReader::read(std::span<uint8_t> out) {
  if (!data_ || out.empty()) return size_t{0};
  if (data_->pieces.empty()) {
    const auto& bytes = data_->embedded;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes.size() - done_));
    std::memcpy(out.data(), bytes.data() + done_, n);
    done_ += n;
    return n;
  }
  while (piece_ < data_->pieces.size()) {
    const DiscPiece& p = data_->pieces[piece_];
    if (done_ == p.length) {
      ++piece_, done_ = 0;
      continue;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), p.length - done_));
    if (p.zero) {
      std::memset(out.data(), 0, n);
    } else {
      VELK_TRY(read_exact(*source_, p.offset + done_, out.first(n)));
    }
    done_ += n;
    return n;
  }
  return size_t{0};
}

DiscResult<std::unique_ptr<DiscEntryReader>> DiscBackend::open_entry(const DiscEntry& entry) const {
  std::shared_ptr<const DiscFileData> data;
  if (entry.index < files_.size()) data = files_[entry.index];
  return std::make_unique<DiscEntryReader>(source_, std::move(data));
}

DiscResult<void> DiscBackend::read_entries(
    std::span<const DiscEntry> entries, const std::function<bool(uint64_t)>& filter,
    const std::function<DiscResult<void>(uint64_t, std::unique_ptr<DiscEntryReader>)>& visitor) const {
  for (const DiscEntry& e : entries) {
    if (e.kind == EntryKind::Directory || !filter(e.index)) continue;
    auto reader = open_entry(e);
    if (!reader) return Err(std::move(reader).error());
    VELK_TRY(visitor(e.index, std::move(*reader)));
  }
  return {};
}

}  // namespace velk::archive
