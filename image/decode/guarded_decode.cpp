#include "image/decode/internal/guarded_decode.h"

#include <fmt/format.h>

#include "kit/core/os_isolated.h"

namespace velk::image {
namespace {

constexpr uint8_t kAnswerOk = 0, kAnswerError = 1;

}  // namespace

Result<std::vector<uint8_t>, ImageError> run_guarded_decode(
    std::string_view format, const std::function<Result<std::vector<uint8_t>, ImageError>()>& work,
    const GuardedDecodeLimits& limits) {
  // The child's answer: one byte of outcome, then the bytes or the error text.
  const auto child = [&]() -> std::vector<uint8_t> {
    auto r = work();
    std::vector<uint8_t> answer;
    if (r) {
      answer.reserve(r->size() + 1);
      answer.push_back(kAnswerOk);
      answer.insert(answer.end(), r->begin(), r->end());
    } else {
      // The error whole: its kind and id, then its text.
      const ImageError& error = r.error();
      answer.push_back(kAnswerError);
      answer.push_back(static_cast<uint8_t>(error.kind));
      answer.push_back(static_cast<uint8_t>(error.id));
      answer.insert(answer.end(), error.text.begin(), error.text.end());
    }
    return answer;
  };
  auto ran = os::run_isolated(child, os::IsolatedLimits{limits.deadline_ms, limits.memory_bytes});
  if (!ran) {
    const os::IsolatedFailure& f = ran.error();
    switch (f.kind) {
      case os::IsolatedFailure::Kind::TimedOut:
        return Err(codec_error(format, fmt::format("the decoder did not finish within {} s", limits.deadline_ms / 1000)));
      case os::IsolatedFailure::Kind::OutOfMemory:
        return Err(codec_error(format, "the decoder ran out of memory"));
      case os::IsolatedFailure::Kind::NotStarted:
        return Err(codec_error(format, fmt::format("couldn't start the decoder ({})", f.detail)));
      case os::IsolatedFailure::Kind::Crashed: break;
    }
    return Err(codec_error(format, fmt::format("the decoder crashed ({})", f.detail)));
  }
  std::vector<uint8_t>& answer = *ran;
  if (answer.empty()) return Err(codec_error(format, "the decoder crashed (no answer)"));
  if (answer[0] == kAnswerError) {
    if (answer.size() < 3) return Err(codec_error(format, "the decoder crashed (bad answer)"));
    const auto kind = answer[1] == uint8_t(ImageErrorKind::Message) ? ImageErrorKind::Message : ImageErrorKind::Codec;
    return Err(ImageError(kind, ImageMsg(answer[2]), std::string(answer.begin() + 3, answer.end())));
  }
  answer.erase(answer.begin());
  return std::move(answer);
}

}  // namespace velk::image
