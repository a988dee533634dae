/*
 * Runs decoders as isolated jobs and carries their results back as a flat byte answer. The job's
 * result is packed by encode_guarded_answer, and run_guarded_decode unpacks it on the calling
 * side, so the two must agree on the layout. Timeouts, crashes and malformed answers become
 * ordinary codec errors. The child process serves its jobs from the list in guarded_decode_jobs.
 */
#include "image/decode/internal/guarded_decode.h"

#include <fmt/format.h>

#include "image/decode.h"
#include "image/decode/jxr.h"
#include "image/decode/svg.h"
#include "kit/core/os_isolated.h"

namespace velk::image {
namespace {

constexpr uint8_t kAnswerOk = 0, kAnswerError = 1;

}  // namespace

std::vector<uint8_t> encode_guarded_answer(const Result<std::vector<uint8_t>, ImageError>& r) {
  // One byte of outcome, then the bytes, or the error's kind, id and text.
  std::vector<uint8_t> answer;
  if (r) {
    answer.reserve(r->size() + 1);
    answer.push_back(kAnswerOk);
    answer.insert(answer.end(), r->begin(), r->end());
  } else {
    const ImageError& error = r.error();
    answer.push_back(kAnswerError);
    answer.push_back(static_cast<uint8_t>(error.kind));
    // The id travels as one byte, so only values below 256 come back unchanged.
    answer.push_back(static_cast<uint8_t>(error.id));
    answer.insert(answer.end(), error.text.begin(), error.text.end());
  }
  return answer;
}

// A failure of the job itself is turned into text here, while an error that the decoder reported
// is rebuilt from its answer.
Result<std::vector<uint8_t>, ImageError> run_guarded_decode(std::string_view format, const os::IsolatedJob& job,
                                                           std::span<const uint8_t> params,
                                                           std::span<const uint8_t> data, os::SharedMemory* shared,
                                                           const GuardedDecodeLimits& limits) {
  auto ran = os::run_isolated_job(job, params, data, shared, os::IsolatedLimits{limits.deadline_ms, limits.memory_bytes});
  if (!ran) {
    const os::IsolatedFailure& f = ran.error();
    switch (f.kind) {
      case os::IsolatedFailure::Kind::TimedOut:
        // Whole seconds only: a limit of 2500 ms reads as 2 s.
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
    // Outcome, kind and id are required; the text may be empty.
    if (answer.size() < 3) return Err(codec_error(format, "the decoder crashed (bad answer)"));
    // A kind byte other than Message is read as Codec, so no value outside these two is produced.
    const auto kind = answer[1] == uint8_t(ImageErrorKind::Message) ? ImageErrorKind::Message : ImageErrorKind::Codec;
    return Err(ImageError(kind, ImageMsg(answer[2]), std::string(answer.begin() + 3, answer.end())));
  }
  // Removes the outcome byte, leaving just the decoder's bytes.
  answer.erase(answer.begin());
  return std::move(answer);
}

std::span<const os::IsolatedJob> guarded_decode_jobs() {
  // Built on first use: the jobs are other files' constants.
  static const os::IsolatedJob jobs[] = {kSvgSizeJob, kSvgDrawJob, kJpegXrDecodeJob};
  return jobs;
}

// A new job must be added to this list for the child to serve it.
void serve_isolated_decode() { os::serve_isolated_child(guarded_decode_jobs()); }

}  // namespace velk::image
