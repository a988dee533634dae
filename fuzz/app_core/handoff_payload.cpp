// The hand-off record parser on any bytes: a record it accepts encodes back
// to the same bytes, holds no 0 unit in either string, and its strings stay
// within a system path's length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/core/process/handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto record = velk::app::parse_handoff_payload({data, size});
  if (!record) return 0;
  using velk::app::kHandoffMaxPathUnits;
  if (record->path.size() > kHandoffMaxPathUnits || record->path.find(u'\0') != std::u16string::npos)
    __builtin_trap();
  if (record->second &&
      (record->second->empty() || record->second->size() > kHandoffMaxPathUnits ||
       record->second->find(u'\0') != std::u16string::npos))
    __builtin_trap();
  const std::vector<uint8_t> again = velk::app::encode_handoff_payload(
      record->start_stamp, record->path,
      record->second ? std::optional<std::u16string_view>(*record->second) : std::nullopt);
  if (again != std::vector<uint8_t>(data, data + size)) __builtin_trap();
  return 0;
}
