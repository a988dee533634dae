#include "image/decode_context.h"

namespace velk::image {
namespace {

thread_local std::optional<DecodeParams> t_decode;

}  // namespace

const std::optional<DecodeParams>& current_decode() { return t_decode; }

ScopedDecodeParams::ScopedDecodeParams(const DecodeParams& params) : saved_(t_decode) { t_decode = params; }

ScopedDecodeParams::~ScopedDecodeParams() { t_decode = saved_; }

}  // namespace velk::image
