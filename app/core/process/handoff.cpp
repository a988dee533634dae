/*
 * Packs a start stamp and one or two UTF-16 strings into bytes, unpacks them again with the
 * lengths checked, and drives the sender's retries. encode_handoff_payload and
 * parse_handoff_payload must agree on the layout, so a change to one needs the other. send_handoff
 * treats the payload as plain bytes and reaches the window, the clock and the sleep through its
 * seams.
 */
#include "app/core/process/handoff.h"

namespace velk::app {

std::vector<uint8_t> encode_handoff_payload(uint64_t start_stamp, std::u16string_view path,
                                            std::optional<std::u16string_view> second) {
  std::u16string units;
  // Low 16 bits first: 0x0001000200030004 becomes the units 4, 3, 2, 1.
  for (int i = 0; i < 4; ++i) units.push_back(char16_t((start_stamp >> (16 * i)) & 0xFFFF));
  units.append(path);
  units.push_back(u'\0');
  // An empty second string adds no units and is read back as none.
  if (second) units.append(*second);
  std::vector<uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t u : units) {
    bytes.push_back(uint8_t(u & 0xFF));
    bytes.push_back(uint8_t(u >> 8));
  }
  return bytes;
}

namespace {

bool is_well_formed_utf16(std::u16string_view units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      // The low half is skipped too; looked at alone it would fail the first test.
      ++i;
    }
  }
  return true;
}

}  // namespace

std::optional<HandoffRecord> parse_handoff_payload(std::span<const uint8_t> bytes) {
  // The stamp, the path, its 0 unit and the second string, each checked.
  constexpr size_t kMaxBytes = 8 + 2 * (2 * kHandoffMaxPathUnits + 1);
  // 10 is the stamp plus the 0 unit; the upper bound comes to 131078 bytes, checked before
  // anything is copied.
  if (bytes.size() < 10 || bytes.size() % 2 != 0 || bytes.size() > kMaxBytes) return std::nullopt;
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  HandoffRecord record;
  for (int i = 0; i < 4; ++i) record.start_stamp |= uint64_t(units[size_t(i)]) << (16 * i);
  // The search starts past the stamp, whose own units may be 0.
  const size_t zero = units.find(u'\0', 4);
  if (zero == std::u16string::npos || zero - 4 > kHandoffMaxPathUnits) return std::nullopt;
  record.path = units.substr(4, zero - 4);
  if (zero + 1 < units.size()) {
    std::u16string second = units.substr(zero + 1);
    if (second.size() > kHandoffMaxPathUnits || second.find(u'\0') != std::u16string::npos ||
        !is_well_formed_utf16(second))
      return std::nullopt;
    record.second = std::move(second);
  }
  return record;
}

void forward_handoff(const std::function<void(HandoffRecord)>& callback, std::span<const uint8_t> bytes) {
  if (std::optional<HandoffRecord> record = parse_handoff_payload(bytes); record && callback)
    callback(std::move(*record));
}

HandoffSent send_handoff(const HandoffSenderSeams& seams, std::span<const uint8_t> payload) {
  const uint64_t start = seams.now_ns();
  for (;;) {
    if (const std::optional<uintptr_t> window = seams.find_window()) {
      if (seams.allow_foreground) seams.allow_foreground(*window);
      if (seams.send(*window, payload)) return HandoffSent::Delivered;
    }
    // An instance that is ending takes nothing and soon lets its mutex go.
    if (seams.became_first && seams.became_first()) return HandoffSent::BecameFirst;
    // Tested after an attempt, so at least one is made however slow the system is.
    if (seams.now_ns() - start > kHandoffSearchNs) return HandoffSent::GaveUp;
    seams.sleep_ms(kHandoffStepMs);
  }
}

}  // namespace velk::app
