#include "thumbs/core/source.h"

#include <algorithm>

#include "app/core/book/book_open.h"
#include "image/formats.h"

namespace velk::thumbs {
namespace {

// What the whole-source tests would still accept of a longer source: an
// archive format by its first bytes, or an executable that may carry one.
bool may_begin_archive(std::span<const uint8_t> head) {
  if (archive::detect_archive_format(head) != archive::ArchiveFormat::Unknown) return true;
  return head.size() >= 2 && head[0] == 'M' && head[1] == 'Z';
}

// Reads until `out` holds `limit` bytes or a read gives nothing; the spare
// room is filled only up to `out`'s capacity, past it through a small buffer.
Result<bool, SourceReadError> fill(std::vector<uint8_t>& out, uint64_t limit, uint64_t cap, size_t chunk,
                                   const SourceRead& read) {
  uint8_t spill[4096];
  while (out.size() < limit) {
    const size_t have = out.size();
    const size_t room = std::min<uint64_t>({out.capacity() - have, chunk, limit - have});
    std::span<uint8_t> into(spill, std::min<uint64_t>(sizeof spill, limit - have));
    if (room) {
      out.resize(have + room);
      into = std::span(out).subspan(have);
    }
    const std::optional<size_t> got = read(into);
    if (!got || *got > into.size()) return Err(SourceReadError::Failed);
    if (room)
      out.resize(have + *got);
    else
      out.insert(out.end(), spill, spill + *got);
    if (out.size() > cap) return Err(SourceReadError::TooLong);
    if (*got == 0) return true;  // the end
  }
  return false;
}

}  // namespace

bool may_hold_thumbnail(std::span<const uint8_t> head, uint64_t size) {
  if (size == 0) return false;
  if (head.size() >= size) return image::may_hold_image(head, size) || app::is_archive_bytes(head);
  return image::may_hold_image(head, size) || may_begin_archive(head);
}

Result<std::vector<uint8_t>, SourceReadError> read_source(uint64_t size, uint64_t cap, size_t chunk,
                                                          const SourceRead& read) {
  if (size > cap) return Err(SourceReadError::TooLong);
  std::vector<uint8_t> out;
  out.reserve(size_t(size ? std::min(size, kDetectionPrefix) : kDetectionPrefix));
  VELK_TRY_ASSIGN(const bool ended, fill(out, kDetectionPrefix, cap, chunk, read));
  if (ended) return out;
  if (!may_hold_thumbnail(out, std::max<uint64_t>(size, out.size() + 1))) return Err(SourceReadError::NotPicture);
  out.reserve(size_t(std::max<uint64_t>(size, out.size())));
  VELK_TRY_ASSIGN(const bool whole, fill(out, UINT64_MAX, cap, chunk, read));
  (void)whole;
  return out;
}

}  // namespace velk::thumbs
