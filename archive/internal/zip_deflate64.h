// Deflate64 ("enhanced deflate"): Deflate with a 64 KiB window, a length
// code 285 of 16 extra bits and distance codes 30 and 31.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/zip_model.h"

namespace velk::archive::zip {

class Deflate64Reader final : public ByteStream {
 public:
  explicit Deflate64Reader(std::unique_ptr<ByteStream> in);
  ArchiveResult<size_t> read(std::span<uint8_t> out) override;

 private:
  // One type serves both tables: count has a slot for each code length from 0 to 15, and symbol
  // has room for the 288 literal and length codes, the larger of the two alphabets.
  struct Huffman {
    std::array<uint16_t, 16> count{};
    std::array<uint16_t, 288> symbol{};
  };
  enum class State : uint8_t { Header, Stored, Codes, Done };

  ArchiveResult<uint32_t> bits(unsigned n);
  ArchiveResult<int> decode(const Huffman& h);
  ArchiveResult<void> read_dynamic_tables();
  void put(uint8_t b, std::span<uint8_t> out, size_t& o);

  std::unique_ptr<ByteStream> in_;
  std::vector<uint8_t> buf_;
  size_t buf_pos_ = 0;
  size_t buf_len_ = 0;
  uint64_t bit_buf_ = 0;
  unsigned bit_count_ = 0;

  std::vector<uint8_t> window_;
  uint32_t window_pos_ = 0;
  uint64_t produced_ = 0;

  State state_ = State::Header;
  bool last_block_ = false;
  uint32_t stored_left_ = 0;
  // Needs more than 16 bits: code 285 gives a length of up to 3 + 65535 = 65538 bytes. The
  // distance below can reach 65536, which would not fit either.
  uint32_t copy_left_ = 0;
  uint32_t copy_dist_ = 0;
  Huffman lit_, dist_;
};

}  // namespace velk::archive::zip
