// Text measuring through DirectWrite: widths and line counts in English and
// Korean, the shared format of near sizes, middle-dot spacing, the toolkit
// fonts and their fallback.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "kit/core/host_services.h"
#include "kit/core/utf.h"
#include "kit/win/draw_cache.h"
#include "kit/win/tests/backend_support.h"

namespace velk::kit {
namespace text_test {

// Several tests below use absolute bounds chosen for this size, such as "Hello" between 20 and 60
// wide and a line taller than 14, so a new size means new bounds.
constexpr FontSpec kUi{14.0f, FontRole::Interface, 0, 0, 0};
// Thirteen UTF-8 bytes: two syllables of three bytes each, a space, and two more syllables. Tests
// that cut this string by bytes depend on that layout.
const std::string kKorean = "\xEB\xB3\xB4\xEA\xB8\xB0 \xEC\x84\xA4\xEC\xA0\x95";  // 보기 설정

// GetTempPathW ends its path with a backslash, so the leaf is appended directly. The result of
// CreateDirectoryW is ignored: a folder left by an earlier run is used again, with whatever files
// it still holds.
std::u16string temp_folder(const char16_t* leaf) {
  WCHAR base[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, base);
  std::u16string path(reinterpret_cast<const char16_t*>(base), n);
  path += leaf;
  CreateDirectoryW(reinterpret_cast<const WCHAR*>(path.c_str()), nullptr);
  return path;
}

// The pointer is good only while the string lives. A temporary passed as the argument lasts to the
// end of the full expression, which covers the Win32 call it is built for.
const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

TEST(DrawCacheText, ToolkitFontsLoadBesideTheProgram) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  EXPECT_TRUE(cache->has_toolkit_fonts());
  EXPECT_EQ(cache->family_name(kUi), u"Pretendard");
  EXPECT_EQ(cache->baseline_nudge(), 0.0f);
}

TEST(DrawCacheText, EnglishAndKoreanWidthsAndLineCounts) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  const float hello = cache->text_width("Hello", kUi);
  const float hello_world = cache->text_width("Hello world", kUi);
  EXPECT_GT(hello, 20.0f);
  EXPECT_LT(hello, 60.0f);
  EXPECT_GT(hello_world, hello);
  EXPECT_GT(cache->text_width("Hello ", kUi), hello) << "trailing white space counts";
  const float korean = cache->text_width(kKorean, kUi);
  EXPECT_GT(korean, 40.0f);
  EXPECT_EQ(cache->text_width("", kUi), 0.0f);
  EXPECT_EQ(cache->line_count("Hello world", kUi, 500), 1u);
  // With 2 units to spare, "Hello" fits but "Hello world" does not, so the text breaks at the
  // space.
  EXPECT_EQ(cache->line_count("Hello world", kUi, hello + 2), 2u);
  // Each word takes roughly half of the full width, so 60% holds one word but not both.
  EXPECT_EQ(cache->line_count(kKorean, kUi, korean * 0.6f), 2u);
  // Empty text has no width but still takes one line.
  EXPECT_EQ(cache->line_count("", kUi, 100), 1u);
  const LineMetrics m = cache->line_metrics(kUi);
  EXPECT_GT(m.height, 14.0f);
  EXPECT_GT(m.baseline, 8.0f);
  EXPECT_LT(m.baseline, m.height);
}

TEST(DrawCacheText, FitLinesInEnglishAndKorean) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  // The limit falls inside the second word, so the text has to be cut, and the ellipsis must fit
  // within the same width.
  const float width = cache->text_width("Hello wor", kUi);
  const std::string fitted = cache->fit_lines("Hello world, again", kUi, width, 1);
  EXPECT_NE(fitted, "Hello world, again");
  // The last three bytes are U+2026, the single ellipsis character, not three full stops.
  EXPECT_EQ(fitted.substr(fitted.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(cache->line_count(fitted, kUi, width), 1u);
  const float korean_width = cache->text_width(kKorean, kUi) * 0.85f;
  const std::string korean = cache->fit_lines(kKorean, kUi, korean_width, 1);
  // Six bytes are the first two syllables, so the first word survives whole.
  EXPECT_EQ(korean.substr(0, 6), kKorean.substr(0, 6));
  // The full 13 bytes plus a 3-byte ellipsis would be 16. Staying below that proves some text was
  // dropped before the ellipsis was added.
  EXPECT_LT(korean.size(), kKorean.size() + 3);
  EXPECT_EQ(cache->line_count(korean, kUi, korean_width), 1u);
  EXPECT_EQ(korean.substr(korean.size() - 3), "\xE2\x80\xA6");
}

TEST(DrawCacheText, NearSizesShareOneFormat) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  // The width is thrown away; the call is made for the format it leaves in the cache. The counts
  // below are absolute, so the cache must start without formats.
  cache->text_width("a", FontSpec{12.0f});
  cache->text_width("a", FontSpec{12.004f});
  EXPECT_EQ(cache->format_count(), 1u);
  EXPECT_EQ(cache->text_width("abc", FontSpec{12.0f}), cache->text_width("abc", FontSpec{12.004f}));
  // A difference of 0.004 shares a format while 0.01 gets its own, so the step between formats
  // lies between those two.
  cache->text_width("a", FontSpec{12.01f});
  EXPECT_EQ(cache->format_count(), 2u);
}

TEST(DrawCacheText, MiddleDotsAreSpacedButCachedAsGiven) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape before it.
  const float dotted = cache->text_width("a\xC2\xB7" "b", kUi);
  const float thin = cache->text_width("\xE2\x80\x89", kUi);
  const float a = cache->text_width("a", kUi), b = cache->text_width("b", kUi);
  const float dot = cache->text_width("\xC2\xB7", kUi);  // spaced too
  // If the thin space measured as zero, the comparison of the dot with two of them would prove
  // nothing.
  ASSERT_GT(thin, 0.5f);
  EXPECT_NEAR(dotted, a + b + dot, 0.5f);
  EXPECT_GT(dot, 2 * thin) << "the dot between two thin spaces";
  // A text that already holds thin spaces gets two more.
  const float spaced = cache->text_width("a\xE2\x80\x89\xC2\xB7\xE2\x80\x89" "b", kUi);
  // The two thin spaces in the input stay and two more are added, four in all against two in the
  // plain dotted text. Hence the difference of two.
  EXPECT_NEAR(spaced, dotted + 2 * thin, 0.5f);
}

TEST(DrawCacheText, FailedMeasurementsAreNotCached) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  const FontSpec broken{0.0f};  // DirectWrite refuses a format of size 0
  // A failed measurement answers the same values as empty text: width 0 and one line.
  EXPECT_EQ(cache->text_width("x", broken), 0.0f);
  EXPECT_EQ(cache->line_count("x", broken, 100), 1u);
  EXPECT_EQ(cache->width_entries(), 0u);
  EXPECT_EQ(cache->line_count_entries(), 0u);
  // The same text with a usable font adds one entry to each cache, which shows that the zeros
  // above come from the failure and not from idle counters.
  cache->text_width("x", kUi);
  cache->line_count("x", kUi, 100);
  EXPECT_EQ(cache->width_entries(), 1u);
  EXPECT_EQ(cache->line_count_entries(), 1u);
}

TEST(DrawCacheText, WithoutToolkitFontsTheSystemFamilyMeasures) {
  // No folder is given, so the cache has to work with system families, and the baseline nudge
  // becomes 1 instead of 0.
  auto made = create_graphics_factories_from(std::nullopt);
  ASSERT_TRUE(made);
  DrawCache& cache = **made;
  EXPECT_FALSE(cache.has_toolkit_fonts());
  EXPECT_EQ(cache.family_name(kUi), u"Segoe UI Variable Text");
  EXPECT_EQ(cache.baseline_nudge(), 1.0f);
  EXPECT_GT(cache.text_width("Hello", kUi), 10.0f) << "the test prefix maps the family to an installed font";
  EXPECT_GT(cache.text_width("Hello", FontSpec{14.0f, FontRole::Monospace}), 10.0f);
}

TEST(DrawCacheText, OnlyTheSemiBoldFileStillLoads) {
  auto beside = toolkit_fonts_folder();
  ASSERT_TRUE(beside);
  const std::u16string folder = temp_folder(u"velk-fonts-semibold");
  const std::u16string source = *beside + u"\\Pretendard-SemiBold.otf";
  const std::u16string target = folder + u"\\Pretendard-SemiBold.otf";
  ASSERT_TRUE(CopyFileW(w(source), w(target), FALSE));
  // The temporary folder outlives a run, so a Regular file left there would let the load succeed
  // without relying on SemiBold. When there is none, the call fails harmlessly.
  DeleteFileW(w(folder + u"\\Pretendard-Regular.otf"));
  auto made = create_graphics_factories_from(folder);
  ASSERT_TRUE(made);
  EXPECT_TRUE((*made)->has_toolkit_fonts());
}

TEST(DrawCacheText, AFolderInPlaceOfAFontFileIsNoFont) {
  const std::u16string folder = temp_folder(u"velk-fonts-folders");
  // The folders carry the exact font file names, so a check that only asks whether the path exists
  // would accept them.
  CreateDirectoryW(w(folder + u"\\Pretendard-Regular.otf"), nullptr);
  CreateDirectoryW(w(folder + u"\\Pretendard-SemiBold.otf"), nullptr);
  EXPECT_FALSE(is_regular_file(folder + u"\\Pretendard-Regular.otf"));
  EXPECT_FALSE(is_regular_file(folder + u"\\missing.otf"));
  auto made = create_graphics_factories_from(folder);
  ASSERT_TRUE(made);
  EXPECT_FALSE((*made)->has_toolkit_fonts());
  EXPECT_EQ((*made)->baseline_nudge(), 1.0f);
}

TEST(DrawCacheText, TheCaptionFamilyIsTheSystemCaptionFont) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  const CaptionFont caption = system_caption_font();
  EXPECT_FALSE(caption.face.empty());
  EXPECT_GT(caption.height, 0u);
  const FontSpec spec{12.0f, FontRole::Caption};
  // The system reports the face in UTF-8 and the cache in UTF-16, so one side is converted before
  // comparing.
  EXPECT_EQ(utf16_to_utf8(cache->family_name(spec)), caption.face);
  EXPECT_GT(cache->text_width("Caption", spec), 10.0f);
}

TEST(DrawCacheText, SystemMetricsAreInstalled) {
  auto cache = test::test_cache();
  ASSERT_TRUE(cache);
  SystemMetrics* metrics = system_metrics();
  ASSERT_NE(metrics, nullptr);
  EXPECT_GT(metrics->double_click_time().count(), 0);
  EXPECT_GT(metrics->drag_threshold().width, 0.0f);
}

}  // namespace text_test
}  // namespace velk::kit
