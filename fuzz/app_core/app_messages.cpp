// Every catalogue message with arguments made from the input: any index, any
// names (the message's own or others), texts or numbers (NaN and infinities
// included), in both languages: no crash, no hang, no leak.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "kit/core/byte_reader.h"

using namespace velk;
using velk::ByteReader;

namespace {

// Names the messages use, so that selectors and placeables see real values.
constexpr const char* kNames[] = {"count", "m", "d", "y", "platform", "pending", "shown", "kept", "name",
                                  "page", "percent", "zoom", "key", "other", "degrees", "bytes", "way"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint16_t index = static_cast<uint16_t>(in.u16le() % app::kAppMessageCount);
  const uint8_t flags = in.u8();
  kit::set_ui_language(flags & 1 ? 1 : 2);
  std::vector<kit::MessageArg> args;
  while (in.ok() && in.remaining() > 0 && args.size() < 8) {
    const uint8_t head = in.u8();
    std::string name;
    if (head & 0x80) {
      name = kNames[head % std::size(kNames)];
    } else if (const auto bytes = in.take(head & 7)) {
      name.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    }
    if (head & 0x40) {
      double value = 0;
      if (const auto bytes = in.take(8)) std::memcpy(&value, bytes->data(), 8);
      args.push_back({std::move(name), value});
    } else {
      const uint8_t length = in.u8() % 32;
      std::string value;
      if (const auto bytes = in.take(length)) value.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      args.push_back({std::move(name), std::move(value)});
    }
  }
  (void)app::app_text_with_args(index, args);
  (void)app::app_msg_text(index);
  return 0;
}
