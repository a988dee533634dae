// The title renderer on any template, against the preview's samples and a
// small folder book: no crash, and a template without brackets or braces
// renders as itself.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/core/store/title_format.h"

using namespace velk::app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)parse_title_format({uint8_t(choice % 3), bool(choice & 4), bool(choice & 8)}, text);
  const std::vector<PageSource> pages{FilePage{"/b/1.jpg"}, FilePage{"/b/2.jpg"}, FilePage{"/b/3.jpg"}};
  TitleContext ctx;
  ctx.pages = pages;
  ctx.first = choice % 3;
  ctx.end = ctx.first + 1 + (choice >> 7);
  ctx.orientation = uint8_t(1 + (choice >> 4) % 8);
  const TitleRender r = render_title(text, ctx);
  if (text.find_first_of("[]{}") == std::string_view::npos && (r.text != text || !r.unknown.empty()))
    __builtin_trap();
  return 0;
}
