#include "image/icc.h"

#include "image/decode/dispatch.h"
#include "image/decode/registry.h"
#include "image/probe.h"

namespace velk::image {

// AVIF and HEIC keep theirs in the primary item's colr property (heif.cpp).
std::optional<std::vector<uint8_t>> extract_icc_profile(std::span<const uint8_t> file, const DecodeOptions& options) {
  auto format = detect_with_extension(file, decode_extension(options));
  if (!format) return std::nullopt;
  const IccFn icc = format_row(*format).icc;
  if (!icc) return std::nullopt;
  return icc(file, options.page.value_or(0));
}

}  // namespace velk::image
