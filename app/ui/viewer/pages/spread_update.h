// The spread update's helpers: the judgement of an upload's result code,
// the problem lines over broken pages, the file-name caption and the
// hand-off timeline's "present" mark. The update itself is
// ViewerCore::update_view (spread_update.cpp). UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/core/book/page_source.h"
#include "app/core/book/turning.h"
#include "app/core/loading/page_cache.h"

namespace velk::app {

class PageRenderer;
class ViewerCore;

enum class UploadVerdict : uint8_t { Ok, DeviceLost, Report };
// A lost, hung, reset or internally failed device is lost; another failure
// is lost when the device reports a removed reason, else reported.
UploadVerdict check_upload_result(int32_t code, int32_t removed_reason);
// The verdict on an upload's result acted on: a lost device marked, another
// failure logged.
void judge_upload_result(PageRenderer& renderer, int32_t code);

// Two lines for the range's first failed page (what it is, then the error
// text), each at most 90 characters; none when no page failed or the range
// is out of bounds.
std::optional<std::vector<std::string>> page_problem_lines(std::span<const PageSource> pages, Spread range,
                                                           const PageCache& cache);

// The shown pages' file names, ", "-joined, when the `file_name` setting is on.
void update_file_name_caption(ViewerCore& viewer);
// The hand-off timeline's "present" mark, written once.
void record_present_mark(ViewerCore& viewer);

}  // namespace velk::app
