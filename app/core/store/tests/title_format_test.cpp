/*
 * Checks how a template with {keyword} marks and [optional groups] becomes title text. The first
 * tests drive render_title_template with a tiny lookup function, to pin the syntax alone. Later
 * ones go through render_title and title_variable_value, which draw their values from a
 * TitleContext: the pages, the range shown, the zoom, the orientation and maps of known sizes and
 * details. parse_title_format renders the same syntax with sample values for a preview. The rest
 * covers storing a template in SettingsRecord and the small number and name formatters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/store/title_format.h"
#include "kit/core/tests/catalog_check.h"

namespace velk::app {
namespace title_format_test {

// Names count from 1 while the vector counts from 0, so index 2 is "3.jpg".
std::vector<PageSource> folder_pages(const std::string& folder, int n) {
  std::vector<PageSource> out;
  for (int i = 1; i <= n; ++i) out.push_back(FilePage{folder + "/" + std::to_string(i) + ".jpg"});
  return out;
}

std::vector<PageSource> archive_pages(const std::string& path, int n) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = path;
  for (int i = 0; i < n; ++i) {
    // Taken before the entry is pushed, entries.size() is the index that entry is about to get.
    // All the pages share one book.
    book->page_entries.push_back(book->entries.size());
    book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, uint64_t(i), "ch1/p" + std::to_string(i + 1) + ".png", 0});
  }
  std::vector<PageSource> out;
  for (int i = 0; i < n; ++i) out.push_back(ArchivePage{book, uint64_t(i)});
  return out;
}

// Keywords "a" (a value), "e" (empty); anything else is unknown.
TitleRender render(std::string_view text) {
  // An empty string and nullopt mean different things: a known keyword without a value can make
  // its group vanish, while an unknown one stays in the text as written.
  return render_title_template(text, [](std::string_view name) -> std::optional<std::string> {
    if (name == "a") return "A";
    if (name == "e") return "";
    return std::nullopt;
  });
}

TEST(TitleFormat, Rendering) {
  struct Case {
    std::string_view in, out;
  };
  // Groups and escapes meet in "[x]]": the "[" opens a group, "]]" is read as a literal "]", and
  // the group is never closed, so its "[" is printed as text and the result is "[x]". In "[{e}
  // {a}]" one value is enough to keep the group, and the blank between the keywords stays, which
  // gives " A".
  const Case cases[] = {
      {"plain", "plain"},
      {"[lit]", "lit"},                    // a group without keywords shows
      {"[x{a}][y{e}]", "xA"},              // a group vanishes when its keyword is empty
      {"[{e} {a}]", " A"},                 // at least one with a value
      {"[{e}{e}]z", "z"},
      {"[text [{e}] ]end", "end"},         // nested empty group takes the literal text with it
      {"[[{a}]]", "[A]"},                  // escapes
      {"{{a}}", "{a}"},
      {"[{a}", "[A"},                      // unclosed group
      {"a]b", "a]b"},                      // a "]" with no open group
      {"[x]]", "[x]"},                     // "]]" is an escape even inside a group
      {"x}y", "x}y"},
      {"{Page}{p1}{}{ a}", "{Page}{p1}{}{ a}"},
      {"{a", "{a"},
      {"{x{a}", "{xA"},                    // "{x{a}" is no keyword; the walk goes on after "{"
      {"[a[b{e}]", "[a"},                  // unclosed outer, closed inner vanishes
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.in).text, c.out) << c.in;
}

TEST(TitleFormat, UnknownNamesListedOnce) {
  // An unknown name doesn't empty its group, so "[{zz}]" shows as "{zz}". Names with capitals or
  // digits, and the empty name, don't count as keywords at all: they print as they are and go
  // unreported. The list keeps the order of first appearance.
  const TitleRender r = render("[{zz}]{zz}{yy}{Upper}{}{a1}");
  EXPECT_EQ(r.text, "{zz}{zz}{yy}{Upper}{}{a1}");
  EXPECT_EQ(r.unknown, (std::vector<std::string>{"zz", "yy"}));
}

TEST(TitleFormat, PresetZeroForFolderAndArchivePages) {
  const auto folder = folder_pages("/books/Vol 1", 10);
  TitleContext ctx;
  ctx.pages = folder;
  // The range is zero-based and its end is exclusive: 2 to 3 is the third page alone, shown as
  // "3/10", and 6 to 8 further down is "7-8/40".
  ctx.first = 2;
  ctx.end = 3;
  EXPECT_EQ(render_title(kTitlePresets[0], ctx).text, "3.jpg (3/10) - VelkView");
  // Archive pages put the book's name in front, which folder pages don't. Zoom and rotation were
  // left out above because they had no value; here 1.5 gives 150% and orientation 6 gives 90°.
  const auto arc = archive_pages("/books/Saga.cbz", 40);
  ctx.pages = arc;
  ctx.first = 6;
  ctx.end = 8;
  ctx.zoom_shown = true;
  ctx.zoom = 1.5f;
  ctx.orientation = 6;
  EXPECT_EQ(render_title(kTitlePresets[0], ctx).text, "Saga.cbz - ch1/p7.png (7-8/40) 150% 90° - VelkView");
}

TEST(TitleFormat, Keywords) {
  const auto arc = archive_pages("/home/me/Comics/Saga.cbz", 3);
  // Both maps are keyed by page index and know only page 0, so moving to page 1 below shows what
  // happens while a size or format isn't known.
  std::unordered_map<size_t, PageSize> sizes{{0, {800, 1200}}};
  std::unordered_map<size_t, PageDetails> details{{0, {2048, uint8_t(image::ImageFormat::Png)}}};
  TitleContext ctx;
  ctx.pages = arc;
  ctx.sizes = &sizes;
  ctx.details = &details;
  ctx.first = 0;
  ctx.end = 2;
  const auto v = [&](std::string_view k) { return title_variable_value(k, ctx).value_or("<none>"); };
  EXPECT_EQ(v("file"), "ch1/p1.png");
  EXPECT_EQ(v("name"), "p1");
  EXPECT_EQ(v("files"), "ch1/p1.png, ch1/p2.png");
  EXPECT_EQ(v("book"), "Saga.cbz");
  EXPECT_EQ(v("folder"), "Comics");
  EXPECT_EQ(v("archive"), "Saga.cbz");
  EXPECT_EQ(v("path"), "/home/me/Comics/Saga.cbz");
  EXPECT_EQ(v("pages"), "1-2");
  EXPECT_EQ(v("size"), "800×1200");
  EXPECT_EQ(v("format"), "PNG");
  EXPECT_EQ(v("filesize"), "2 KB");
  EXPECT_EQ(v("zoom"), "");
  EXPECT_EQ(v("rotation"), "");
  EXPECT_EQ(v("nope"), "<none>");
  ctx.first = 0;
  ctx.end = 1;
  EXPECT_EQ(v("progress"), "33%");
  // Progress counts up to the end of the range and rounds: 2 of 3 pages is 66.7, shown as 67%.
  ctx.first = 1;
  ctx.end = 2;
  EXPECT_EQ(v("progress"), "67%");
  EXPECT_EQ(v("size"), "");    // not known yet
  EXPECT_EQ(v("format"), "");
  const auto folder = folder_pages("/x/.hidden", 1);
  ctx.pages = folder;
  ctx.first = 0;
  ctx.end = 1;
  EXPECT_EQ(v("archive"), "");
  EXPECT_EQ(v("book"), ".hidden");
  // The context holds a pointer to this map, so the change is seen without setting ctx again. A
  // format number of 255 gives empty text, not an error.
  details[0] = {1, 255};
  EXPECT_EQ(v("format"), "");
}

TEST(TitleFormat, NameKeepsALeadingDot) {
  // A dot at the start is part of the name, not the start of an extension, and only the last
  // extension is cut.
  const std::vector<PageSource> pages{FilePage{"/a/.profile"}, FilePage{"/a/x.tar.gz"}};
  TitleContext ctx;
  ctx.pages = pages;
  ctx.end = 1;
  EXPECT_EQ(title_variable_value("name", ctx), ".profile");
  ctx.first = 1;
  ctx.end = 2;
  EXPECT_EQ(title_variable_value("name", ctx), "x.tar");
}

TEST(TitleFormat, Rotation) {
  TitleContext ctx;
  const std::string mirrored(app_msg_text(AppMsg::NoticeMirrored));
  const std::string flipped(app_msg_text(AppMsg::NoticeFlipped));
  // Entry o - 1 is the text for orientation o. Plain turns start without a blank, but every text
  // that involves mirroring starts with one, and the checks below make sure the message catalogue
  // keeps it.
  const std::string expected[] = {"",  mirrored, "180°", flipped, " 270°, flipped horizontally",
                                  "90°", " 90°, flipped horizontally", "270°"};
  EXPECT_EQ(mirrored.front(), ' ');  // the title keeps the leading blank
  EXPECT_EQ(flipped.front(), ' ');
  for (uint8_t o = 1; o <= 8; ++o) {
    ctx.orientation = o;
    EXPECT_EQ(title_variable_value("rotation", ctx), expected[o - 1]) << int(o);
  }
}

TEST(TitleFormat, PreviewSamples) {
  EXPECT_EQ(parse_title_format({0, false, false}, "{path} {files} {progress}").text,
            "D:\\Comics\\Comic 01.cbz 012.jpg 23%");
  // The larger range moves progress from 23% to 26%, because it follows the last page shown. The
  // two flags give zoom and rotation a value, so their groups appear.
  EXPECT_EQ(parse_title_format({2, true, true}, "{pages} {files} {progress}[ {zoom}][ {rotation}]").text,
            "12-14 012.jpg, 013.jpg, 014.jpg 26% 150% 90°");
  EXPECT_EQ(parse_title_format({1, false, false}, kTitlePresets[4]).text, "012.jpg - 1920×2716 - AVIF");
  EXPECT_EQ(parse_title_format({}, "{bad}").unknown, std::vector<std::string>{"bad"});
}

TEST(TitleFormat, PresetsAndStoring) {
  // Each preset must find its own index, so no two may share a text. The match is exact, down to a
  // trailing blank, and the result is an optional, which keeps index 0 apart from no match.
  for (size_t i = 0; i < kTitlePresets.size(); ++i) EXPECT_EQ(title_preset_index(kTitlePresets[i]), i);
  EXPECT_FALSE(title_preset_index("{file} "));
  EXPECT_FALSE(title_preset_index("\xFF"));
  EXPECT_EQ(title_preset_index(SettingsRecord().title_text()), 0u);

  SettingsRecord r;
  apply_title_template(r, "{file} custom");
  EXPECT_EQ(r.title_text(), "{file} custom");
  ASSERT_TRUE(r.has_title_custom);
  EXPECT_EQ(r.title_custom_text(), "{file} custom");
  // Choosing a preset replaces the current template but leaves the custom one stored, so the user
  // can go back to it.
  apply_title_template(r, kTitlePresets[2]);
  EXPECT_EQ(r.title_text(), "{file}");
  EXPECT_EQ(r.title_custom_text(), "{file} custom");

  // Cutting at 200 bytes would keep the first half of the two-byte character. The cut has to step
  // back to 199, which keeps the stored text valid UTF-8.
  std::string long_text(199, 'a');
  long_text += "\xC3\xA9";  // bytes 200 and 201: one character
  ASSERT_EQ(long_text.size(), 201u);
  apply_title_template(r, long_text);
  EXPECT_EQ(r.title_len, 199);
  EXPECT_EQ(r.title_custom_len, 199);
}

TEST(TitleFormat, SizesAndZoom) {
  // Kilobytes round up, so 1 byte is 1 KB and 1025 bytes are 2 KB. Megabytes start at exactly
  // 1048576 bytes, with one decimal; one byte less still reads 1024 KB.
  EXPECT_EQ(file_size_text(0), "0 KB");
  EXPECT_EQ(file_size_text(1), "1 KB");
  EXPECT_EQ(file_size_text(1024), "1 KB");
  EXPECT_EQ(file_size_text(1025), "2 KB");
  EXPECT_EQ(file_size_text(1048575), "1024 KB");
  EXPECT_EQ(file_size_text(1048576), "1.0 MB");
  EXPECT_EQ(file_size_text(1288490189), "1.2 GB");
  EXPECT_EQ(zoom_percent_text(1.0f), "100%");
  EXPECT_EQ(zoom_percent_text(0.125f), "12%");  // 12.5 goes to the even neighbour
  EXPECT_EQ(zoom_percent_text(0.135f), "14%");
  // Modes 0, 1, 2 and 7 show a name and ignore the zoom of 2.0, while mode 3 shows the percentage.
  EXPECT_EQ(title_zoom_text(0, 2.0f), "Fit to window");
  EXPECT_EQ(title_zoom_text(1, 2.0f), app_msg_text(AppMsg::NoticeFitWidth));
  EXPECT_EQ(title_zoom_text(2, 2.0f), app_msg_text(AppMsg::NoticeFitHeight));
  EXPECT_EQ(title_zoom_text(7, 2.0f), app_msg_text(AppMsg::NoticeFitWindow));
  EXPECT_EQ(title_zoom_text(3, 2.0f), "200%");
  EXPECT_EQ(format_display_name(image::ImageFormat::RadianceHdr), "Radiance HDR");
  EXPECT_EQ(format_display_name(image::ImageFormat::CameraRaw), "Camera RAW");
  EXPECT_EQ(format_display_name(image::ImageFormat::SystemDecoded), app_msg_text(AppMsg::InfoSystemFormat));
  // Walking the whole enum makes a newly added format fail here until it has a display name.
  for (int f = 0; f < image::kImageFormatCount; ++f)
    EXPECT_FALSE(format_display_name(static_cast<image::ImageFormat>(f)).empty()) << f;
}

TEST(TitleFormat, CatalogueTextsAgree) {
  EXPECT_TRUE(kit::testing::catalog_problems(app_message_catalog()).empty());
}

}  // namespace title_format_test
}  // namespace velk::app
