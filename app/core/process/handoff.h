// The single-instance hand-off, portable half: the WM_COPYDATA payload a
// later start sends to the first instance, the parser the first instance
// runs on those untrusted bytes, the sender's retry loop on a clock seam,
// and posting an owned event value to a window.
//
// Payload, little-endian: the sender's creation time (a FILETIME count,
// u64), the path's UTF-16 units, one 0 unit, then the bench file path's
// units when there is one. Paths travel as the system holds them, so lone
// surrogates pass unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/base/posted_payloads.h"

namespace velk::app {

inline constexpr std::string_view kInstanceMutexName = "Local\\VelkView.Instance";
inline constexpr std::string_view kInstanceClassName = "VelkView.Instance";

struct HandoffRecord {
  std::u16string path;                  // empty when the sender had none
  std::optional<std::u16string> second;  // the bench file path
  uint64_t start_stamp = 0;
  friend bool operator==(const HandoffRecord&, const HandoffRecord&) = default;
};

std::vector<uint8_t> encode_handoff_payload(uint64_t start_stamp, std::u16string_view path,
                                            std::optional<std::u16string_view> second);

// The longest path a record may carry, in UTF-16 units (the system's own).
inline constexpr size_t kHandoffMaxPathUnits = 32767;

// None for a malformed block: fewer than 10 bytes or an odd count, no 0 unit
// after the stamp, a path or second string longer than
// kHandoffMaxPathUnits, or a second string holding a 0 unit or a lone
// surrogate (it names a file to create; the path to open passes as the
// system holds it).
std::optional<HandoffRecord> parse_handoff_payload(std::span<const uint8_t> bytes);

// Parses and calls `callback`; a malformed block is ignored.
void forward_handoff(const std::function<void(HandoffRecord)>& callback, std::span<const uint8_t> bytes);

// What the sender needs of the system. `send` answers whether the window's
// handler took the bytes; a window without one counts as not found yet.
struct HandoffSenderSeams {
  std::function<std::optional<uintptr_t>()> find_window;
  std::function<void(uintptr_t window)> allow_foreground;
  std::function<bool(uintptr_t window, std::span<const uint8_t> bytes)> send;
  std::function<uint64_t()> now_ns;  // monotonic
  std::function<void(uint32_t ms)> sleep_ms;
  // Whether this start can now be the first instance itself (the last one
  // ended, or is ending and let its mutex go); none: never asked.
  std::function<bool()> became_first;
};

enum class HandoffSent : uint8_t { Delivered, BecameFirst, GaveUp };

inline constexpr uint64_t kHandoffSearchNs = 3'000'000'000;
inline constexpr uint32_t kHandoffStepMs = 10;

// Looks for the first instance's window every 10 ms for 3 s and sends the
// payload, until it is delivered or this start became the first instance
// (a window that refuses, or none, is asked again after 10 ms).
HandoffSent send_handoff(const HandoffSenderSeams& seams, std::span<const uint8_t> payload);

// Posting an owned event value to a window: wParam is the value's shape
// (its alternative's index); lParam the shape's number where it has one
// (`posted_value`, found beside its type), else the id of a boxed copy in
// the process's PostedPayloads (a forged message names no memory), taken
// back at once when the post fails. True when posted.
inline int64_t posted_value(std::monostate) { return 0; }
inline int64_t posted_value(uint32_t value) { return int64_t(uint64_t(value)); }
template <class... Shapes>
bool post_event_to_window(PostParamsFn post, uintptr_t window, uint32_t message, std::variant<Shapes...> event) {
  if (!post) return false;
  const uint64_t shape = event.index();
  return std::visit(
      [&](auto& value) -> bool {
        if constexpr (requires { posted_value(value); })
          return post(window, message, shape, posted_value(value));
        else
          return post_payload(post, window, message, shape, std::move(value));
      },
      event);
}

}  // namespace velk::app
