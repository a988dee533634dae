/*
 * Turns lists of bit-string codes into direct lookup tables and reads run lengths with them. Each
 * code is spread over every 13-bit index that starts with it, so a decoder peeks 13 bits, takes
 * one entry and advances by that entry's length, with no bit-by-bit search. Building stops fatally
 * on a malformed code or on two codes that overlap, and indexes that no code reaches stay invalid,
 * which is how bad data is noticed. The run reader moves the position of the caller's reader,
 * while the tables are shared and not written again once built.
 */
#include "image/decode/ccitt_tables.h"

#include <memory>
#include <mutex>
#include <string_view>

#include "kit/core/fatal.h"

namespace velk::image {
namespace {

// The code is text with its first bit leftmost, so the length of the string is also the code
// length stored in the table.
struct RunCode {
  uint16_t run;
  std::string_view bits;
};

// T.4 Table 2: white terminating and make-up codes.
constexpr RunCode kWhiteCodes[] = {
    {0, "00110101"},   {1, "000111"},     {2, "0111"},       {3, "1000"},       {4, "1011"},
    {5, "1100"},       {6, "1110"},       {7, "1111"},       {8, "10011"},      {9, "10100"},
    {10, "00111"},     {11, "01000"},     {12, "001000"},    {13, "000011"},    {14, "110100"},
    {15, "110101"},    {16, "101010"},    {17, "101011"},    {18, "0100111"},   {19, "0001100"},
    {20, "0001000"},   {21, "0010111"},   {22, "0000011"},   {23, "0000100"},   {24, "0101000"},
    {25, "0101011"},   {26, "0010011"},   {27, "0100100"},   {28, "0011000"},   {29, "00000010"},
    {30, "00000011"},  {31, "00011010"},  {32, "00011011"},  {33, "00010010"},  {34, "00010011"},
    {35, "00010100"},  {36, "00010101"},  {37, "00010110"},  {38, "00010111"},  {39, "00101000"},
    {40, "00101001"},  {41, "00101010"},  {42, "00101011"},  {43, "00101100"},  {44, "00101101"},
    {45, "00000100"},  {46, "00000101"},  {47, "00001010"},  {48, "00001011"},  {49, "01010010"},
    {50, "01010011"},  {51, "01010100"},  {52, "01010101"},  {53, "00100100"},  {54, "00100101"},
    {55, "01011000"},  {56, "01011001"},  {57, "01011010"},  {58, "01011011"},  {59, "01001010"},
    {60, "01001011"},  {61, "00110010"},  {62, "00110011"},  {63, "00110100"},
    {64, "11011"},     {128, "10010"},    {192, "010111"},   {256, "0110111"},  {320, "00110110"},
    {384, "00110111"}, {448, "01100100"}, {512, "01100101"}, {576, "01101000"}, {640, "01100111"},
    {704, "011001100"},  {768, "011001101"},  {832, "011010010"},  {896, "011010011"},
    {960, "011010100"},  {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"},
    {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"}, {1408, "011011011"},
    {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

// T.4 Table 3: black terminating and make-up codes.
constexpr RunCode kBlackCodes[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},  {256, "000001011011"},
    {320, "000000110011"},  {384, "000000110100"},  {448, "000000110101"},  {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Extended make-up codes, the same for both colours.
constexpr RunCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// The offset means something for vertical modes alone; the other rows carry 0.
struct ModeCode {
  FaxMode kind;
  int8_t offset;
  std::string_view bits;
};

// T.4 Table 4, and the zeros-then-one codes of 7 to 12 bits (extension
// prefixes and the end-of-line code).
constexpr ModeCode kModeCodes[] = {
    {FaxMode::Pass, 0, "0001"},         {FaxMode::Horizontal, 0, "001"},
    {FaxMode::Vertical, 0, "1"},        {FaxMode::Vertical, 1, "011"},
    {FaxMode::Vertical, 2, "000011"},   {FaxMode::Vertical, 3, "0000011"},
    {FaxMode::Vertical, -1, "010"},     {FaxMode::Vertical, -2, "000010"},
    {FaxMode::Vertical, -3, "0000010"},
    {FaxMode::ExtensionOrEol, 0, "0000001"},      {FaxMode::ExtensionOrEol, 0, "00000001"},
    {FaxMode::ExtensionOrEol, 0, "000000001"},    {FaxMode::ExtensionOrEol, 0, "0000000001"},
    {FaxMode::ExtensionOrEol, 0, "00000000001"},  {FaxMode::ExtensionOrEol, 0, "000000000001"},
};

// The first table index of a code and how many entries it fills.
struct CodeSpan {
  size_t first;
  size_t count;
};

// Treats the code as the top bits of a 13-bit index. For "0111" the value is 7 and 9 bits are
// free, so the span starts at 7 << 9 = 3584 and covers 512 entries, up to 4095.
CodeSpan code_span(std::string_view bits) {
  // A longer code would make free_bits negative, and an empty one would claim the whole table.
  if (bits.empty() || bits.size() > kFaxPeekBits) fatal("fax code tables: a code of 1 to 13 bits");
  size_t value = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') fatal("fax code tables: a code of 0s and 1s");
    value = value << 1 | size_t(c == '1');
  }
  const size_t free_bits = kFaxPeekBits - bits.size();
  return {value << free_bits, size_t(1) << free_bits};
}

// The callback gets the entry itself, so it can look for an earlier owner before it writes. The
// span cannot leave the table, because a code of n bits has a value below 2^n.
template <class Entry, class Fill>
void fill_code(std::array<Entry, kFaxTableSize>& table, std::string_view bits, Fill fill) {
  const auto span = code_span(bits);
  for (size_t i = span.first; i < span.first + span.count; ++i) fill(table[i]);
}

// Called twice for each colour. The second list lands in the same table, so the prefix check also
// holds between the two lists.
void add_runs(FaxRunTable& table, std::span<const RunCode> codes) {
  for (const auto& code : codes)
    fill_code(table, code.bits, [&](FaxRunEntry& e) {
      // An entry is already taken when this code equals an earlier one, begins it or continues it.
      if (e.valid) fatal("fax code tables: two codes share a prefix");
      e = {true, code.run, static_cast<uint8_t>(code.bits.size())};
    });
}

// The three tables have 8192 entries each; building them in place on the heap keeps them off the
// stack.
std::unique_ptr<FaxCodeTables> build_tables() {
  auto tables = std::make_unique<FaxCodeTables>();
  add_runs(tables->white, kWhiteCodes);
  add_runs(tables->white, kExtendedCodes);
  add_runs(tables->black, kBlackCodes);
  add_runs(tables->black, kExtendedCodes);
  for (const auto& code : kModeCodes)
    fill_code(tables->modes, code.bits, [&](FaxModeEntry& e) {
      // Mode entries have no valid flag, so the default kind marks a free one. Its length stays 0,
      // so a reader has to test the kind before it advances.
      if (e.kind != FaxMode::Invalid) fatal("fax code tables: two codes share a prefix");
      e = {code.kind, code.offset, static_cast<uint8_t>(code.bits.size())};
    });
  return tables;
}

}  // namespace

// Initialisation of a local static runs once even when several threads arrive together; the others
// wait for it.
const FaxCodeTables& fax_code_tables() {
  static const std::unique_ptr<FaxCodeTables> tables = build_tables();
  return *tables;
}

// Does not move the position. With position 13 and count 13, the window holds bytes 1 to 5, the
// shift is 5, and 40 - 5 - 13 = 22 low bits are dropped. Five bytes are enough, since 7 + 32 is
// below 40.
uint32_t FaxBitReader::peek(int count) const {
  // The five bytes that hold any 32 bits from the position, zeros past the end.
  const uint64_t byte = position >> 3;
  const unsigned shift = unsigned(position & 7);
  uint64_t window = 0;
  for (uint64_t j = 0; j < 5; ++j) window = window << 8 | (byte + j < bytes.size() ? bytes[byte + j] : 0u);
  return static_cast<uint32_t>((window >> (40 - shift - unsigned(count))) & ((uint64_t(1) << count) - 1));
}

// Adds codes up. A white run of 130 is "10010" (128) and then "0111" (2), nine bits in all; a run
// of exactly 64 still needs the terminating code for 0 after its make-up code.
FaxRun ccitt_read_run(FaxBitReader& reader, const FaxRunTable& table) {
  FaxRun result;
  for (;;) {
    const FaxRunEntry& e = table[reader.peek(kFaxPeekBits)];
    // Zeros peeked past the end can complete a code that the data does not hold, hence the length
    // test. On failure the position stays behind the last good code.
    if (!e.valid || e.length > reader.bits_left()) return result;
    reader.position += e.length;
    // The number of make-up codes is not limited, so the sum sticks at the maximum instead of
    // wrapping round to a small run.
    result.run = e.run > UINT32_MAX - result.run ? UINT32_MAX : result.run + e.run;
    if (e.run < 64) {
      result.ok = true;
      return result;
    }
  }
}

}  // namespace velk::image
