// InputBuffer: a decoder's buffered view of its ByteSource. Reads past the end
// (or after a source error) yield zero bytes and are counted, so hot loops
// fetch bytes without a check and the decoder tests `overrun()` at its own
// pace; every such loop still ends because the count only grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "archive/codec/byte_source.h"

namespace velk::archive::codec_internal {

class InputBuffer {
 public:
  explicit InputBuffer(ByteSource& source, size_t capacity = size_t(1) << 15)
      : source_(&source), buf_(new uint8_t[capacity]), capacity_(capacity) {}

  uint8_t byte() {
    if (pos_ != end_) return buf_[pos_++];
    return refill_byte();
  }
  // The bytes held now (refilling when none are), for bulk readers.
  std::span<const uint8_t> available() {
    if (pos_ == end_) refill();
    return {buf_.get() + pos_, end_ - pos_};
  }
  void consume(size_t n) { pos_ += n; }
  const uint8_t* data() const { return buf_.get() + pos_; }
  size_t held() const { return end_ - pos_; }

  // Bytes handed out past the end of the input (as zeros).
  uint64_t overrun() const { return overrun_; }
  bool at_end() {
    if (pos_ != end_) return false;
    refill();
    return pos_ == end_;
  }
  // The source's own error, if it reported one.
  const std::optional<CodecError>& source_error() const { return error_; }

 private:
  void refill() {
    if (ended_) return;
    pos_ = end_ = 0;
    auto got = source_->read({buf_.get(), capacity_});
    if (!got) {
      error_ = std::move(got).error();
      ended_ = true;
    } else if (*got == 0) {
      ended_ = true;
    } else {
      end_ = *got < capacity_ ? *got : capacity_;
    }
  }
  uint8_t refill_byte() {
    refill();
    if (pos_ != end_) return buf_[pos_++];
    ++overrun_;
    return 0;
  }

  ByteSource* source_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t capacity_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool ended_ = false;
  uint64_t overrun_ = 0;
  std::optional<CodecError> error_;
};

}  // namespace velk::archive::codec_internal
