/*
 * Serves reads at any offset from memory, from a window on another source, or from volume files
 * joined end to end. Each factory sets the form and the fields that form needs, then hands the
 * object out as const. A read is first cut to the total length and then dispatched on the form, a
 * window passing it to its parent with the offset shifted. The free functions at the end loop over
 * the short reads that this allows.
 */
#include "archive/io.h"

#include <algorithm>
#include <cstring>

namespace velk::archive {

std::shared_ptr<const SourceReader> SourceReader::memory(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  std::shared_ptr<SourceReader> s(new SourceReader());
  s->form_ = Form::Memory;
  // A null pointer makes an empty source; read_at then returns before it would touch bytes_. The
  // size must be taken before the pointer is moved away.
  s->total_len_ = bytes ? bytes->size() : 0;
  s->bytes_ = std::move(bytes);
  return s;
}

std::shared_ptr<const SourceReader> SourceReader::memory(std::vector<uint8_t> bytes) {
  return memory(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

std::shared_ptr<const SourceReader> SourceReader::window(std::shared_ptr<const SourceReader> parent, uint64_t offset,
                                                         uint64_t length) {
  std::shared_ptr<SourceReader> s(new SourceReader());
  s->form_ = Form::Window;
  s->paths_ = parent->paths_;
  // A window never reaches past its parent.
  const uint64_t room = offset < parent->total_len_ ? parent->total_len_ - offset : 0;
  // With a parent of 100 bytes, offset 90 and length 50 give a window of 10 bytes, and offset 120
  // gives an empty one.
  s->total_len_ = std::min(length, room);
  s->offset_ = offset;
  s->parent_ = std::move(parent);
  return s;
}

std::shared_ptr<const SourceReader> SourceReader::parts(std::vector<std::string> paths, std::vector<SourcePart> parts) {
  std::shared_ptr<SourceReader> s(new SourceReader());
  s->form_ = Form::Parts;
  s->paths_ = std::move(paths);
  uint64_t end = 0;
  for (SourcePart& part : parts) {
    // The binary search in read_at relies on parts that are sorted and without gaps, so anything
    // else is fatal here.
    if (part.start != end) fatal("SourceReader::parts: parts are not contiguous");
    end += part.length;
  }
  s->total_len_ = end;
  s->parts_ = std::move(parts);
  return s;
}

Result<size_t, IoError> SourceReader::read_at(std::span<uint8_t> out, uint64_t offset) const {
  if (out.empty() || offset >= total_len_) return size_t{0};
  const uint64_t left = total_len_ - offset;
  if (out.size() > left) out = out.first(static_cast<size_t>(left));
  switch (form_) {
    case Form::Memory: std::memcpy(out.data(), bytes_->data() + offset, out.size()); return out.size();
    // The offset is below total_len_, which was cut to the parent's end, so the sum stays inside
    // the parent and cannot wrap.
    case Form::Window: return parent_->read_at(out, offset + offset_);
    case Form::Parts: {
      // The first part that ends after the offset; parts are contiguous.
      const auto it = std::upper_bound(parts_.begin(), parts_.end(), offset,
                                       [](uint64_t at, const SourcePart& p) { return at < p.start + p.length; });
      if (it == parts_.end()) return size_t{0};
      // With parts of 100 and 50 bytes, offset 120 finds the second part, 20 bytes inside it with
      // 30 left. An empty part is never chosen, since it does not end after the offset.
      const uint64_t inside = offset - it->start;
      const uint64_t room = it->length - inside;
      if (out.size() > room) out = out.first(static_cast<size_t>(room));
      auto n = it->file.read_at(inside, out);
      if (!n) return Err(IoError::from_os(n.error()));
      return *n;
    }
  }
  return size_t{0};
}

uint64_t SourceReader::part_count() const {
  switch (form_) {
    case Form::Memory: return 1;
    case Form::Window: return parent_->part_count();
    case Form::Parts: return parts_.size();
  }
  return 1;
}

std::optional<uint64_t> SourceReader::volume_start(uint64_t disk) const {
  switch (form_) {
    case Form::Memory: return disk == 0 ? std::optional<uint64_t>(0) : std::nullopt;
    case Form::Window: {
      const auto start = parent_->volume_start(disk);
      if (!start) return std::nullopt;
      // In a window at offset 100, a volume starting at 250 is reported at 150, and one starting
      // at 80, before the window, at 0.
      return *start > offset_ ? *start - offset_ : 0;
    }
    case Form::Parts:
      if (disk >= parts_.size()) return std::nullopt;
      return parts_[disk].start;
  }
  return std::nullopt;
}

Result<size_t, IoError> read_full_at(const SourceReader& source, std::span<uint8_t> out, uint64_t offset) {
  size_t done = 0;
  while (done < out.size()) {
    auto n = source.read_at(out.subspan(done), offset + done);
    if (!n) {
      if (n.error().kind == IoError::Kind::Interrupted) continue;
      return Err(std::move(n).error());
    }
    // Zero bytes means the end of the source; without this stop the loop would never finish.
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

Result<void, IoError> read_exact_at(const SourceReader& source, std::span<uint8_t> out, uint64_t offset) {
  auto n = read_full_at(source, out, offset);
  if (!n) return Err(std::move(n).error());
  if (*n < out.size()) return Err(IoError::unexpected_eof());
  return {};
}

}  // namespace velk::archive
