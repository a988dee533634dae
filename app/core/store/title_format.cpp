/*
 * Turns a title template into text and supplies the values its keywords stand for. One renderer
 * walks the template and asks a callback for each keyword; render_title answers from the viewer's
 * state, parse_title_format from fixed samples. The callback's answer has three meanings the
 * renderer depends on: no value means the name is no keyword, an empty string means a keyword with
 * nothing to show, and other text is inserted. The remaining functions choose or store a template
 * and format single facts such as sizes and zoom.
 */
#include "app/core/store/title_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/store/record_rows.h"
#include "kit/core/fatal.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace {

// One bracket level under construction. The two counts decide, when the level closes, whether its
// text is kept.
struct Group {
  std::string text;
  uint64_t known = 0;  // keywords met inside, nested groups included
  uint64_t empty = 0;  // of those, the empty ones
};

// Braces around anything but a to z are plain text, so "{Page}" and "{}" are copied as typed and
// not reported as unknown.
bool is_keyword_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The name without its last extension; a dot that starts the name is no extension's.
std::string_view stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Takes a zero-based range whose end is exclusive, so end is also the number of the last page
// counted from one: 4 and 6 give "5-6", 4 and 5 give "5".
std::string pages_text(size_t first, size_t end) {
  return end - first <= 1 ? fmt::format("{}", first + 1) : fmt::format("{}-{}", first + 1, end);
}

std::string progress_text(uint64_t last, uint64_t total) {
  // Adding half the total rounds to the nearest percent: page 12 of 53 is (1200 + 26) / 53 = 23,
  // where plain division would give 22. A total of zero is caught before the division.
  return fmt::format("{}%", total == 0 ? 0 : (last * 100 + total / 2) / total);
}

// Orientation 1 returns an empty text so that a group around {rotation} disappears for an upright
// page. Values outside 1 to 8 end in fatal(), so the context must hold a valid one.
std::string rotation_text(uint8_t orientation) {
  const auto mirrored_turn = [](int degrees) {
    return format_app_message(AppMsg::NoticeMirrored2, {{"degrees", std::to_string(degrees)}});
  };
  switch (orientation) {
    case 1: return {};
    case 2: return std::string(app_msg_text(AppMsg::NoticeMirrored));
    case 3: return "180°";
    case 4: return std::string(app_msg_text(AppMsg::NoticeFlipped));
    case 5: return mirrored_turn(270);
    case 6: return "90°";
    case 7: return mirrored_turn(90);
    case 8: return "270°";
    default: fatal("an orientation outside 1 to 8");
  }
}

// Null both for a page that is no archive entry and for an entry without a book. The pointer is
// borrowed from the page's own handle and should not be kept.
const ArchiveBook* archive_of(const PageSource& page) {
  const auto* entry = std::get_if<ArchivePage>(&page);
  return entry && entry->book ? entry->book.get() : nullptr;
}

// Null when there is no map or no entry for the index. The result points into the map, so it is
// for immediate use.
template <class Map>
auto known(const Map* map, size_t index) -> const typename Map::mapped_type* {
  if (!map) return nullptr;
  const auto it = map->find(index);
  return it == map->end() ? nullptr : &it->second;
}

}  // namespace

TitleRender render_title_template(std::string_view text, const TitleValueSource& values) {
  // The first element is the base level and is not popped, so back() is valid throughout and a "]"
  // with no open group falls through to plain text.
  std::vector<Group> stack(1);
  TitleRender out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool special = c == '[' || c == ']' || c == '{' || c == '}';
    // Doubled characters are tested before single ones: "{{file}}" comes out as "{file}" without a
    // lookup, and "[[[" is a literal "[" followed by an opened group.
    if (special && i + 1 < text.size() && text[i + 1] == c) {
      stack.back().text.push_back(c);
      ++i;
    } else if (c == '[') {
      stack.emplace_back();
    } else if (c == ']' && stack.size() > 1) {
      Group top = std::move(stack.back());
      stack.pop_back();
      Group& outer = stack.back();
      // A group is dropped when it has keywords and all of them are empty. Without any keyword it
      // is kept minus its brackets, so "[abc]" gives "abc".
      if (top.known == 0 || top.empty < top.known) outer.text += top.text;
      // The counts move outward even when the text was dropped. In "[a[{zoom}]]" with no zoom, the
      // outer group therefore also counts one keyword, one empty, and vanishes too.
      outer.known += top.known;
      outer.empty += top.empty;
    } else if (c == '{') {
      const size_t close = text.find('}', i + 1);
      const std::string_view name =
          close == std::string_view::npos ? std::string_view{} : text.substr(i + 1, close - i - 1);
      // With no closing brace the name is empty and is refused here, so the code below can rely on
      // close being a real position. Only the "{" is copied; what follows is scanned as usual.
      if (!is_keyword_name(name)) {
        stack.back().text.push_back(c);
        continue;
      }
      if (auto value = values(name)) {
        Group& top = stack.back();
        ++top.known;
        if (value->empty()) ++top.empty;
        top.text += *value;
      } else {
        // An unknown name is copied with its braces and listed once. It does not add to the
        // counts, so it cannot make its group vanish.
        stack.back().text.append(text.substr(i, close - i + 1));
        if (std::find(out.unknown.begin(), out.unknown.end(), name) == out.unknown.end())
          out.unknown.emplace_back(name);
      }
      // The loop's own increment then steps past the brace. Inserted values are not scanned again,
      // so brackets in a file name stay as they are.
      i = close;
    } else {
      stack.back().text.push_back(c);
    }
  }
  // An unclosed group is literal text, its "[" included.
  while (stack.size() > 1) {
    // Levels fold from the innermost outward, which rebuilds "a[b[c" as typed. The text stays even
    // if its keywords were all empty.
    Group top = std::move(stack.back());
    stack.pop_back();
    Group& outer = stack.back();
    outer.text += '[';
    outer.text += top.text;
    outer.known += top.known;
    outer.empty += top.empty;
  }
  out.text = std::move(stack.front().text);
  return out;
}

std::optional<std::string> title_variable_value(std::string_view name, const TitleContext& context) {
  const size_t count = context.pages.size();
  const PageSource* page = context.first < count ? &context.pages[context.first] : nullptr;
  // Pulls the end into the range from first to the page count, which lets the {files} loop index
  // pages directly. std::clamp requires first to be no greater than the count.
  const size_t end = std::clamp(context.end, context.first, count);
  const auto file_name = [&] { return page ? page_file_name(*page) : std::string(); };
  const auto location = [&] { return page ? page_container_path(*page) : std::string(); };

  if (name == "app") return std::string(kAppName);
  if (name == "file") return file_name();
  if (name == "name") {
    const std::string file = file_name();
    // An entry name may carry folders, so the last component is taken before the extension is cut.
    // If there is no last component, the whole name is shown.
    const std::string_view last = path_last_component(file);
    return std::string(last.empty() ? std::string_view(file) : stem(last));
  }
  if (name == "book") {
    if (!page || std::holds_alternative<MemorySource>(*page)) return std::string();
    return file_name_text(location());
  }
  if (name == "folder") {
    if (!page || std::holds_alternative<MemorySource>(*page)) return std::string();
    const std::string book = location();
    return file_name_text(path_parent(book));
  }
  if (name == "path") {
    if (!page) return std::string();
    // A page inside an archive shows the archive's path, not the entry's.
    if (const auto* f = std::get_if<FilePage>(page)) return path_display_text(f->path);
    if (const ArchiveBook* a = archive_of(*page)) return path_display_text(a->path);
    return std::string();
  }
  if (name == "archive") {
    const ArchiveBook* a = page ? archive_of(*page) : nullptr;
    return a ? file_name_text(a->path) : std::string();
  }
  if (name == "page") return fmt::format("{}", context.first + 1);
  // At least one page is assumed even for an empty range, so the text does not fall behind {page}.
  if (name == "pages") return pages_text(context.first, std::max(end, context.first + 1));
  if (name == "files") {
    std::string out;
    for (size_t i = context.first; i < end; ++i) {
      if (i > context.first) out += ", ";
      out += page_file_name(context.pages[i]);
    }
    return out;
  }
  if (name == "total") return fmt::format("{}", count);
  if (name == "progress") return progress_text(std::max(end, context.first + 1), count);
  if (name == "zoom") return context.zoom_shown ? zoom_percent_text(context.zoom) : std::string();
  if (name == "rotation") return rotation_text(context.orientation);
  if (name == "size") {
    const PageSize* size = known(context.sizes, context.first);
    return size ? pixel_size_text(size->width, size->height) : std::string();
  }
  if (name == "format") {
    const PageDetails* d = known(context.details, context.first);
    // The range is checked before the cast, so a number that is no format yields an empty value.
    if (!d || d->format >= image::kImageFormatCount) return std::string();
    return format_display_name(static_cast<image::ImageFormat>(d->format));
  }
  if (name == "filesize") {
    const PageDetails* d = known(context.details, context.first);
    return d ? file_size_text(d->file_size) : std::string();
  }
  return std::nullopt;
}

TitleRender render_title(std::string_view text, const TitleContext& context) {
  return render_title_template(text, [&](std::string_view name) { return title_variable_value(name, context); });
}

TitleRender parse_title_format(const TitlePreviewChoices& choices, std::string_view text) {
  // Capped at two extra pages, the webtoon sample: {pages} is then "12-14", {files} lists 012.jpg
  // to 014.jpg, and {progress} is (1400 + 26) / 53 = 26%.
  const unsigned n = std::min<unsigned>(choices.extra_pages, 2);
  const std::string book = fmt::format("{}.cbz", app_msg_text(AppMsg::SettingsTitleSampleBook));
  const std::string folder(app_msg_text(AppMsg::SettingsTitleSampleFolder));
  // Must know the same names as title_variable_value; a keyword added there alone would be
  // reported as unknown in the preview.
  const auto sample = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "app") return std::string(kAppName);
    if (name == "file") return "012.jpg";
    if (name == "name") return "012";
    if (name == "book" || name == "archive") return book;
    if (name == "folder") return folder;
    if (name == "path") return fmt::format("D:\\{}\\{}", folder, book);
    if (name == "page") return "12";
    if (name == "pages") return n == 0 ? std::string("12") : fmt::format("12-{}", 12 + n);
    if (name == "files") {
      std::string out;
      for (unsigned k = 12; k <= 12 + n; ++k) out += fmt::format("{}{:03}.jpg", k > 12 ? ", " : "", k);
      return out;
    }
    if (name == "total") return "53";
    if (name == "progress") return progress_text(12 + n, 53);
    if (name == "zoom") return choices.zoom ? "150%" : "";
    if (name == "rotation") return choices.rotation ? "90°" : "";
    if (name == "size") return pixel_size_text(1920, 2716);
    if (name == "format") return "AVIF";
    if (name == "filesize") return "1.2 MB";
    return std::nullopt;
  };
  return render_title_template(text, sample);
}

std::optional<size_t> title_preset_index(std::string_view stored) {
  if (!is_valid_utf8(stored)) return std::nullopt;
  for (size_t i = 0; i < kTitlePresets.size(); ++i)
    if (kTitlePresets[i] == stored) return i;
  return std::nullopt;
}

void apply_title_template(SettingsRecord& record, std::string_view text) {
  set_title_text(record.title, record.title_len, text);
  // The comparison uses the stored text, after any cut to length, not the argument. Choosing a
  // preset returns here and leaves title_custom alone, so the user's last own template survives.
  if (title_preset_index(record.title_text())) return;
  record.has_title_custom = 1;
  set_title_text(record.title_custom, record.title_custom_len, record.title_text());
}

std::string format_display_name(image::ImageFormat format) {
  if (format == image::ImageFormat::CameraRaw) return std::string(app_msg_text(AppMsg::InfoCameraRaw));
  if (format == image::ImageFormat::SystemDecoded) return std::string(app_msg_text(AppMsg::InfoSystemFormat));
  const auto name = image::image_format_name(format);
  return name ? std::string(*name) : std::string();
}

std::string file_size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = 1u << 20, kGiB = 1u << 30;
  // Rounds up, so 1 byte is "1 KB", 1025 bytes are "2 KB" and an empty file is "0 KB". Just below
  // 1 MiB this reaches "1024 KB".
  if (bytes < kMiB) return fmt::format("{} KB", (bytes + 1023) / 1024);
  if (bytes < kGiB) return fmt::format("{:.1f} MB", double(bytes) / double(kMiB));
  return fmt::format("{:.1f} GB", double(bytes) / double(kGiB));
}

std::string pixel_size_text(uint32_t width, uint32_t height) { return fmt::format("{}×{}", width, height); }

// A factor of 0.125 is 12.5 percent and gives "12%", while 0.375 is 37.5 and gives "38%".
std::string zoom_percent_text(float factor) {
  // nearbyint rounds a tie to the even neighbour in the default rounding mode.
  const float percent = std::nearbyint(factor * 100.0f);
  return fmt::format("{:.0f}%", percent);
}

std::string title_zoom_text(uint32_t fit_mode, float factor) {
  switch (fit_mode) {
    case 1: return std::string(app_msg_text(AppMsg::NoticeFitWidth));
    case 2: return std::string(app_msg_text(AppMsg::NoticeFitHeight));
    case 3: return zoom_percent_text(factor);
    // Any other number is labelled as fit to window, so an unexpected stored mode still gets a
    // text.
    default: return std::string(app_msg_text(AppMsg::NoticeFitWindow));
  }
}

}  // namespace velk::app
