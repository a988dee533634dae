/*
 * Checks which problem a range of pages reports and how its lines are shortened. Pages are plain
 * paths, and a hand-filled PageCache gives each one a decoded picture, an error text or no entry,
 * so no picture file is read. notify_page_problems picks one page by how serious its problem is,
 * not by its position, and returns a line for the page and a line for the cause, or nothing.
 * notice_lines is tested by itself for the same limit of ninety characters.
 */
#include "app/core/command/page_problems.h"

#include <gtest/gtest.h>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/base/ellipsize_middle.h"
#include "app/core/command/notice_rules.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace page_problems_test {

using ImageRef = std::shared_ptr<const image::DecodedImage>;

// Counts code points, not bytes: next_code_point moves pos past a whole character, so a three-byte
// Hangul syllable counts as one.
size_t chars(std::string_view s) {
  size_t n = 0;
  for (size_t pos = 0; pos < s.size(); ++n) velk::next_code_point(s, pos);
  return n;
}

ImageRef picture(bool shown_in_part) {
  auto image = std::make_shared<image::DecodedImage>();
  image->other_flags = shown_in_part ? image::kShownInPartFlag : 0;
  return image;
}

std::vector<PageSource> pages(size_t n) {
  std::vector<PageSource> out;
  for (size_t i = 0; i < n; ++i) out.push_back(FilePage{"/book/p" + std::to_string(i) + ".png"});
  return out;
}

TEST(NoticeLines, NinetyCharactersStayWholeAndNinetyOneLoseTheMiddle) {
  // A text that is too long keeps 44 characters at each end around one ellipsis. That is why 91
  // characters become 89 and not 90.
  struct Case {
    std::string text;
    size_t want_chars;
  };
  const std::string hangul = "가";
  std::string ninety_hangul, ninety_one_astral;
  for (int i = 0; i < 90; ++i) ninety_hangul += hangul;
  for (int i = 0; i < 91; ++i) ninety_one_astral += "\xF0\x9F\x98\x80";  // U+1F600, one character
  const Case cases[] = {
      {std::string(90, 'a'), 90}, {std::string(91, 'a'), 89}, {ninety_hangul, 90}, {ninety_one_astral, 89}, {"", 0}};
  for (const Case& c : cases) {
    const std::vector<std::string> in{c.text};
    const std::vector<std::string> out = notice_lines(in);
    ASSERT_EQ(out.size(), 1u);  // an empty text is still a line
    EXPECT_EQ(chars(out[0]), c.want_chars) << c.text;
    EXPECT_TRUE(velk::is_valid_utf8(out[0])) << "a character was split";
  }
  // Here 94 characters go in, and exactly the six in the middle are replaced.
  const std::string cut = notice_lines(std::vector<std::string>{std::string(44, 'a') + "MIDDLE" + std::string(44, 'b')})[0];
  EXPECT_EQ(cut, std::string(44, 'a') + "\xE2\x80\xA6" + std::string(44, 'b'));
}

TEST(PageProblems, AFailedSecondPageBeatsAShownInPartFirstPage) {
  const std::vector<PageSource> book = pages(2);
  PageCache cache;
  cache.decoded_pages[book[0]] = picture(true);
  cache.decoded_pages[book[1]] = std::string("Bad header");
  // The arguments after the book are the page count, the first page and the end, which is not
  // included; 0 and 2 cover both pages.
  const auto lines = notify_page_problems(book, 2, 0, 2, cache);
  ASSERT_TRUE(lines);
  // The file name fills the placeholder called "reason", and the error text itself follows as the
  // second line.
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        format_app_message(AppMsg::NoticeCannotOpenReason, {{"reason", page_file_name(book[1])}}),
                        "Bad header"}));
  // Without the failure the first page's partial picture is reported.
  cache.decoded_pages[book[1]] = picture(false);
  const auto partial = notify_page_problems(book, 2, 0, 2, cache);
  ASSERT_TRUE(partial);
  EXPECT_EQ((*partial)[0], format_app_message(AppMsg::NoticeShownInPart, {{"name", page_file_name(book[0])}}));
  // The explanation goes through the same limit, so the expected text is shortened too and the
  // test holds however long the message is.
  EXPECT_EQ((*partial)[1], ellipsize_middle(app_msg_text(AppMsg::NoticeShownInPartWhy), 90));
}

// A damaged page (a file cut short) shows its rows under the error's text;
// a failed page still comes first, a page shown in part after it.
TEST(PageProblems, ADamagedPageTellsItsFileIsIncomplete) {
  const std::vector<PageSource> book = pages(3);
  PageCache cache;
  cache.decoded_pages[book[0]] = picture(true);
  auto damaged = std::make_shared<image::DecodedImage>();
  damaged->other_flags = image::kDamagedFlag;
  cache.decoded_pages[book[1]] = damaged;
  // The third page lies outside this range. Of the two inside it, the damaged one wins although
  // the page shown in part comes first.
  const auto lines = notify_page_problems(book, 3, 0, 2, cache);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, (std::vector<std::string>{
                        format_app_message(AppMsg::NoticeCannotOpenReason, {{"reason", page_file_name(book[1])}}),
                        "The file is incomplete"}));
  cache.decoded_pages[book[2]] = std::string("Bad header");
  // Widening the range by one brings in the failed page, which outranks both others.
  EXPECT_EQ((*notify_page_problems(book, 3, 0, 3, cache))[1], "Bad header");
}

TEST(PageProblems, NothingForLoadingPagesEmptyRangesAndCleanPages) {
  const std::vector<PageSource> book = pages(3);
  PageCache cache;
  EXPECT_FALSE(notify_page_problems(book, 3, 0, 2, cache)) << "an empty cache";
  cache.decoded_pages[book[2]] = std::string("broken");
  // The broken page is at index 2 and the range ends before it, while pages 0 and 1 have no cache
  // entry yet and so count as loading.
  EXPECT_FALSE(notify_page_problems(book, 3, 0, 2, cache)) << "pages still loading report nothing";
  cache.decoded_pages[book[0]] = picture(false);
  EXPECT_FALSE(notify_page_problems(book, 3, 0, 2, cache));
  EXPECT_FALSE(notify_page_problems(book, 3, 2, 2, cache)) << "an empty range";
  EXPECT_FALSE(notify_page_problems(book, 3, 2, 1, cache)) << "end before first";
  // The count passed is 2 although the vector holds 3 pages; a range that reaches beyond the count
  // is refused as a whole.
  EXPECT_FALSE(notify_page_problems(book, 2, 2, 3, cache)) << "end beyond the page count";
  // The same cache does report once the range is valid and holds the broken page, so the silence
  // above comes from the ranges.
  EXPECT_TRUE(notify_page_problems(book, 3, 2, 3, cache));
}

TEST(PageProblems, LongNamesAndErrorsAreShortenedToNinetyCharacters) {
  std::vector<PageSource> book{FilePage{"/book/" + std::string(200, 'n') + ".png"}};
  PageCache cache;
  cache.decoded_pages[book[0]] = std::string(300, 'e');
  const auto lines = notify_page_problems(book, 1, 0, 1, cache);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  // The finished line is measured, with the 204-character file name already in it.
  EXPECT_EQ(chars((*lines)[0]), 89u);
  EXPECT_EQ(chars((*lines)[1]), 89u);
  EXPECT_EQ((*lines)[1].substr(0, 44), std::string(44, 'e'));
}

}  // namespace page_problems_test
}  // namespace velk::app
