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
      const std::string& text = r.error().text;
      answer.push_back(kAnswerError);
      answer.insert(answer.end(), text.begin(), text.end());
    }
    return answer;
  };
  auto ran = os::run_isolated(child, os::IsolatedLimits{limits.deadline_ms, limits.memory_bytes});
  if (!ran) {
    const os::IsolatedFailure& f = ran.error();
    switch (f.kind) {
      case os::IsolatedFailure::Kind::TimedOut:
        return Err(ImageError{fmt::format("{}: the decoder did not finish within {} s", format, limits.deadline_ms / 1000)});
      case os::IsolatedFailure::Kind::OutOfMemory:
        return Err(ImageError{fmt::format("{}: the decoder ran out of memory", format)});
      case os::IsolatedFailure::Kind::NotStarted:
        return Err(ImageError{fmt::format("{}: couldn't start the decoder ({})", format, f.detail)});
      case os::IsolatedFailure::Kind::Crashed: break;
    }
    return Err(ImageError{fmt::format("{}: the decoder crashed ({})", format, f.detail)});
  }
  std::vector<uint8_t>& answer = *ran;
  if (answer.empty()) return Err(ImageError{fmt::format("{}: the decoder crashed (no answer)", format)});
  if (answer[0] == kAnswerError) return Err(ImageError{std::string(answer.begin() + 1, answer.end())});
  answer.erase(answer.begin());
  return std::move(answer);
}

}  // namespace velk::image
