#include "image/decode_context.h"

namespace velk::image {
namespace {

thread_local std::optional<DecodeParams> t_decode;
thread_local std::string t_page_source;

}  // namespace

const std::optional<DecodeParams>& current_decode() { return t_decode; }

ScopedDecodeParams::ScopedDecodeParams(const DecodeParams& params) : saved_(t_decode) { t_decode = params; }

ScopedDecodeParams::~ScopedDecodeParams() { t_decode = saved_; }

const std::string& current_page_source() { return t_page_source; }

ScopedPageSource::ScopedPageSource(std::string_view source) : saved_(std::move(t_page_source)) {
  t_page_source = std::string(source);
}

ScopedPageSource::~ScopedPageSource() { t_page_source = std::move(saved_); }

}  // namespace velk::image
