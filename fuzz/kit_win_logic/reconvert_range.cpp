// An IME's reconversion answers over any text: the block the window hands
// out matches its text, and any confirmed offset and length give a range
// inside the text whose end never precedes its start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/utf.h"
#include "kit/win/logic/ime_rules.h"

using namespace velk::kit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  uint32_t offset, length, sel_a, sel_b;
  std::memcpy(&offset, data, 4);
  std::memcpy(&length, data + 4, 4);
  std::memcpy(&sel_a, data + 8, 4);
  std::memcpy(&sel_b, data + 12, 4);
  std::string text(reinterpret_cast<const char*>(data + 16), size - 16);
  uint64_t chars = 0;
  for (size_t pos = 0; pos < text.size(); ++chars) velk::next_code_point(text, pos);

  auto r = confirm_reconvert_range(text, offset, length);
  if (r.start > r.end || r.end > chars) abort();

  TextInputState state;
  state.text = text;
  state.selection_start = sel_a;
  state.selection_end = sel_b;
  auto block = reconvert_block(state, false);
  if (!block || block->units.size() != block->str_len || block->size != 32 + 2 * block->str_len) abort();
  if (block->comp_offset / 2 + block->comp_len > block->str_len) abort();
  if (velk::utf16_to_utf8(block->units) != velk::utf16_to_utf8(velk::utf8_to_utf16(text))) abort();
  auto back = confirm_reconvert_range(text, block->comp_offset, block->comp_len);
  uint64_t lo = std::min<uint64_t>({sel_a, sel_b, chars}), hi = std::min<uint64_t>(std::max(sel_a, sel_b), chars);
  if (back.start != lo || back.end != hi) abort();
  return 0;
}
