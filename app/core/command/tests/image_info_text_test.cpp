/*
 * Checks the information texts of a picture, from single sizes, dates and durations up to whole
 * sections of labelled rows and the text copied from them. Pages come from fixture files, archive
 * books and memory, and the tests compare which rows each source can fill. Results depend on the
 * process-wide interface language, which the test class resets around each test, and on the time
 * zone, which is either set through TZ or replaced by a function passed in. The folder of the
 * fixture files comes from an environment variable that must be set before the run.
 */
#include "app/core/command/image_info_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/core/book/archive_book.h"
#include "archive/open.h"
#include "image/tests/page_fixtures.h"
#include "kit/core/i18n.h"

namespace velk::app {
namespace image_info_text_test {

// Without the variable the result is "/" plus the name, so a missing setting shows up as files
// that cannot be read and not as a crash on a null pointer.
std::string info_fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_INFO");
  return std::string(dir ? dir : "") + "/" + name;
}

// The language outlives a test, and some tests switch to 1 for Korean. Resetting to 2, English, on
// both sides keeps the expected labels independent of test order, even when a test stops early at
// an ASSERT.
class InfoText : public ::testing::Test {
 protected:
  void SetUp() override { kit::set_ui_language(2); }
  void TearDown() override { kit::set_ui_language(2); }
};

struct SizeCase {
  uint64_t bytes;
  const char* rounded;
  const char* english;
  const char* korean;
};

// The unit follows the byte count, not the rounded figure: 1,048,575 is still shown as 1024 KB,
// and one byte more makes it 1.0 MB. Small files never show as 0 KB unless they are empty. With
// 3,500,000 bytes, dividing by 1,048,576 gives 3.34, shown as 3.3 MB.
TEST_F(InfoText, SizesInBothLanguages) {
  const SizeCase cases[] = {
      {0, "0 KB", "0 bytes", "0바이트"},
      {1, "1 KB", "1 byte", "1바이트"},
      {999, "1 KB", "999 bytes", "999바이트"},
      {1'048'575, "1024 KB", "1,048,575 bytes", "1,048,575바이트"},
      {1'048'576, "1.0 MB", "1,048,576 bytes", "1,048,576바이트"},
      {3'500'000, "3.3 MB", "3,500,000 bytes", "3,500,000바이트"},
      {uint64_t(5) << 30, "5.0 GB", "5,368,709,120 bytes", "5,368,709,120바이트"},
  };
  for (const SizeCase& c : cases) {
    // Set again on each pass, because the Korean check at the end of the loop leaves the language
    // at 1.
    kit::set_ui_language(2);
    EXPECT_EQ(info_size_text(c.bytes), c.rounded) << c.bytes;
    EXPECT_EQ(info_bytes_text(c.bytes), c.english) << c.bytes;
    kit::set_ui_language(1);
    EXPECT_EQ(info_bytes_text(c.bytes), c.korean) << c.bytes;
  }
}

TEST_F(InfoText, ZonesDatesAndDurations) {
  // Offsets are seconds east of UTC. Minutes appear only when they are not zero, so 32400 gives +9
  // and -12600 gives -3:30. An offset under a minute, such as -30, counts as none and must not
  // leave a bare minus sign.
  EXPECT_EQ(utc_zone_text(32400), "GMT+9");
  EXPECT_EQ(utc_zone_text(-12600), "GMT-3:30");
  EXPECT_EQ(utc_zone_text(1800), "GMT+0:30");
  EXPECT_EQ(utc_zone_text(19800), "GMT+5:30");
  EXPECT_EQ(utc_zone_text(-30), "GMT");
  EXPECT_EQ(utc_zone_text(0), "GMT");
  EXPECT_EQ(utc_zone_text(-3600), "GMT-1");

  // 2026-12-17 03:30:00 UTC as a Windows file time.
  const uint64_t t = (uint64_t(1797478200) * 10'000'000) + 116444736000000000ull;
  // The offset function is passed in so that the machine's own zone plays no part. The offset is
  // added before the date is split up, so the day can change too: 03:30 less four hours is 23:30
  // on the 16th.
  EXPECT_EQ(info_date_text(t, [](int64_t) -> int64_t { return 32400; }), "2026-12-17 12:30 (GMT+9)");
  EXPECT_EQ(info_date_text(t, [](int64_t) -> int64_t { return -12600; }), "2026-12-17 00:00 (GMT-3:30)");
  EXPECT_EQ(info_date_text(t, [](int64_t) -> int64_t { return -4 * 3600; }), "2026-12-16 23:30 (GMT-4)");
  // Before 1970 counts as the epoch; a local time before it still has a date.
  EXPECT_EQ(info_date_text(5, [](int64_t) -> int64_t { return -3600; }), "1969-12-31 23:00 (GMT-1)");

  // The argument is in milliseconds, and trailing zeros are dropped: 350 gives 0.35, 200 gives 0.2
  // and 2000 gives 2 without a point.
  EXPECT_EQ(info_seconds_text(2000), "2");
  EXPECT_EQ(info_seconds_text(1500), "1.5");
  EXPECT_EQ(info_seconds_text(350), "0.35");
  EXPECT_EQ(info_seconds_text(200), "0.2");
}

TEST_F(InfoText, NativeOffsetFollowsTz) {
  // Changing the variable is not enough by itself; tzset makes the C library take up the new zone,
  // so each setenv is paired with it before the offset is asked for.
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  EXPECT_EQ(local_utc_offset(1797478200), 32400);
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  EXPECT_EQ(local_utc_offset(1797478200), -12600);  // winter: -3:30
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(local_utc_offset(1797478200), 0);
}

// Keeps only label and value, which makes rows easy to compare. The form of a row is lost here, so
// tests that care about it look at the section itself.
std::vector<std::pair<std::string, std::string>> rows_of(const InfoSection& s) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : s.rows) out.emplace_back(r.label, r.value);
  return out;
}

TEST_F(InfoText, PlainPhotoFile) {
  const std::string path = info_fixture("photo.jpg");
  // With no known size passed in, the dimensions have to come from the file's own header or
  // pixels.
  const InfoContent c = image_info_text(FilePage{path}, std::nullopt, [](int64_t) -> int64_t { return 32400; });
  ASSERT_GE(c.sections.size(), 2u);
  const InfoSection& file = c.sections[0];
  EXPECT_EQ(file.title, "File");
  const auto rows = rows_of(file);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Name", "photo.jpg"}));
  EXPECT_EQ(rows[1].first, "Size");
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"Dimensions", "16 \u00d7 24"}));
  EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Format", "JPEG"}));
  EXPECT_EQ(rows[4].first, "Date modified");
  // Only the zone is compared, since the file's modification time depends on when the fixture was
  // put on this machine.
  EXPECT_TRUE(rows[4].second.ends_with(" (GMT+9)")) << rows[4].second;
  EXPECT_EQ(rows[5].first, "Location");
  // info_fixture puts a slash before the name, so rfind finds one and the location is the path up
  // to it.
  EXPECT_EQ(rows[5].second, path.substr(0, path.rfind('/')));
  // The form says what else a row can offer: the name carries a path, and the size has a second
  // text to switch to.
  EXPECT_TRUE(std::holds_alternative<InfoPath>(file.rows[0].form));
  EXPECT_TRUE(std::holds_alternative<InfoAlternative>(file.rows[1].form));
  EXPECT_TRUE(c.camera_data);
  ASSERT_TRUE(c.position);
  EXPECT_NEAR(c.position->first, 37.5665, 1e-3);
}

TEST_F(InfoText, KnownSizeWinsAndKoreanLabels) {
  kit::set_ui_language(1);
  // 640 by 480 is deliberately handed in from outside; a size the caller already knows replaces
  // the one read from the file.
  const InfoContent c = image_info_text(FilePage{info_fixture("two-frames.gif")}, std::pair{640u, 480u});
  const auto rows = rows_of(c.sections[0]);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2].second, "640 \u00d7 480");
  ASSERT_EQ(c.sections.size(), 2u);
  // The second section holds frames, duration and loop, in that order. The unit after 0.2 is
  // translated along with the labels.
  const auto anim = rows_of(c.sections[1]);
  ASSERT_EQ(anim.size(), 3u);
  EXPECT_EQ(anim[0].second, "2");
  EXPECT_EQ(anim[1].second, "0.2초");
  EXPECT_EQ(anim[2].second, "한 번");
  EXPECT_FALSE(c.camera_data);
}

TEST_F(InfoText, AnimationRowsInEnglish) {
  // A picture without a second section gives an empty list, so the still PNG at the end can be
  // checked without indexing a section that does not exist.
  const auto anim_rows = [](const char* name) {
    const InfoContent c = image_info_text(FilePage{info_fixture(name)}, std::nullopt);
    return c.sections.size() >= 2 ? rows_of(c.sections[1]) : decltype(rows_of(c.sections[0])){};
  };
  const auto gif = anim_rows("two-frames.gif");
  ASSERT_EQ(gif.size(), 3u);
  EXPECT_EQ(gif[0], (std::pair<std::string, std::string>{"Frames", "2"}));
  EXPECT_EQ(gif[1], (std::pair<std::string, std::string>{"Duration", "0.2 s"}));
  EXPECT_EQ(gif[2], (std::pair<std::string, std::string>{"Loop", "Once"}));
  const auto forever = anim_rows("forever.gif");
  ASSERT_EQ(forever.size(), 3u);
  EXPECT_EQ(forever[2].second, "Forever");
  const auto webp = anim_rows("loop-three.webp");
  ASSERT_EQ(webp.size(), 3u);
  EXPECT_EQ(webp[2].second, "3 times");
  EXPECT_TRUE(anim_rows("one-frame.png").empty());
}

TEST_F(InfoText, ArchiveEntryLocationAndUnreadableEntry) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = "C:\\books\\a.zip";
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, "a/b\\c.png", 0});
  book->page_entries.push_back(0);
  const PageSource page = ArchivePage{book, 0};
  EXPECT_EQ(info_location_text(page), "C:\\books\\a.zip\\a\\b");
  // The book has no archive open: its bytes cannot be read.
  const InfoContent c = image_info_text(page, std::nullopt);
  ASSERT_EQ(c.sections.size(), 1u);
  const auto rows = rows_of(c.sections[0]);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Name", "c.png"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Location", "C:\\books\\a.zip\\a\\b"}));
  EXPECT_FALSE(c.camera_data);

  // The page shares ownership of the book, so this change is seen through it. An entry with no
  // folder has the archive itself as its location, with no separator at the end.
  book->entries[0].name = "top.png";
  EXPECT_EQ(info_location_text(page), "C:\\books\\a.zip");
}

TEST_F(InfoText, LocationShowsTheFolderOrArchiveAsTheUserOpenedIt) {
  // Under Wine the portable path is the Unix one; the user opened Z:\\...
  std::vector<std::string> asked;
  // Stands in for the platform's path mapping and records each path it is asked for, so the test
  // can also check what was not mapped.
  const ShownPathFn windows = [&](std::string_view path) {
    asked.emplace_back(path);
    std::string out = "Z:" + std::string(path);
    for (char& c : out)
      if (c == '/') c = '\\';
    return out;
  };
  EXPECT_EQ(info_location_text(FilePage{"/home/u/my pics/a.png"}, windows), "Z:\\home\\u\\my pics");
  auto book = std::make_shared<ArchiveBook>();
  book->path = "/home/u/a.zip";
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, "x/y/c.png", 0});
  book->page_entries.push_back(0);
  EXPECT_EQ(info_location_text(ArchivePage{book, 0}, windows), "Z:\\home\\u\\a.zip\\x\\y");
  // Only the folder and the archive are mapped, never the entry's folders.
  EXPECT_EQ(asked, (std::vector<std::string>{"/home/u/my pics", "/home/u/a.zip"}));
  // Comes after the check of the recorded paths, because this call maps the archive path once more
  // and would add to the list.
  const InfoContent c = image_info_text(ArchivePage{book, 0}, std::nullopt, local_utc_offset, windows);
  const auto rows = rows_of(c.sections[0]);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Location", "Z:\\home\\u\\a.zip\\x\\y"}));
}

TEST_F(InfoText, ArchivePageIsReadFromTheBook) {
  auto opened = archive::open_archive_file(image::testing::page_fixture_path("book.cbz"), archive::ArchiveOptions{});
  ASSERT_TRUE(opened);
  auto book = std::make_shared<ArchiveBook>();
  book->path = image::testing::page_fixture_path("book.cbz");
  // A MacPaint page in a folder of the archive.
  const auto& entry = opened->entries.back();
  ASSERT_EQ(entry.name, "scans/p01.MAC");
  // entry refers into the opened archive, so its index and name are copied here before the archive
  // is moved into the book.
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, entry.index, entry.name, 0});
  book->page_entries.push_back(0);
  // With the content in place the bytes can be read, which is what adds the Size and Dimensions
  // rows.
  book->content = std::move(opened).value();
  const InfoContent c = image_info_text(ArchivePage{book, 0}, std::nullopt);
  const auto rows = rows_of(c.sections[0]);
  std::vector<std::string> labels;
  for (const auto& r : rows) labels.push_back(r.first);
  // MacPaint has no magic bytes: known by its extension only, so no Format row.
  EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Size", "Dimensions", "Location"}));
  EXPECT_EQ(rows[0].second, "p01.MAC");
  EXPECT_EQ(rows[3].second, book->path + "\\scans");
}

TEST_F(InfoText, MemoryPageHasNoDateOrLocation) {
  auto bytes = [] {
    std::FILE* f = std::fopen(info_fixture("cicp-16.png").c_str(), "rb");
    std::vector<uint8_t> out;
    if (!f) return out;
    // An int, because fgetc returns EOF outside the byte range; in a narrower type a 0xFF byte of
    // the PNG could look like the end of the file.
    int ch;
    while ((ch = std::fgetc(f)) != EOF) out.push_back(uint8_t(ch));
    std::fclose(f);
    return out;
  }();
  // A file that could not be opened gives an empty vector and stops the test here, before a page
  // is made from nothing.
  ASSERT_FALSE(bytes.empty());
  auto page = std::make_shared<MemoryPage>(MemoryPage{"Pasted image", std::move(bytes), next_memory_page_id()});
  const InfoContent c = image_info_text(MemorySource{page}, std::nullopt);
  std::vector<std::string> labels;
  for (const auto& r : c.sections[0].rows) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Name", "Size", "Dimensions", "Format", "HDR"}));
  EXPECT_EQ(c.sections[0].rows[4].value, "PQ");
}

TEST_F(InfoText, CopyTexts) {
  InfoContent c;
  // Values are listed in the order value, form, label, while the copied text reads "label: value".
  // Lines end in CRLF, a blank line separates sections, and a section without rows still gives its
  // title.
  c.sections.push_back(InfoSection{{ExifInfoEntry{"a.jpg", InfoPath{}, "Name"}}, "File"});
  c.sections.push_back(InfoSection{{}, "Camera"});
  EXPECT_EQ(info_copy_all_text(c), "File\r\nName: a.jpg\r\n\r\nCamera\r\n");
  EXPECT_EQ(info_copy_all_text(InfoContent{}), "");

  c.sections[1].rows.push_back(ExifInfoEntry{"3.3 MB", InfoAlternative{"3,500,000 bytes"}, "Size"});
  // Rows are numbered through all sections, so row 1 is the first row of the second section. The
  // last argument names the rows switched to their second text, and a number past the last row
  // gives nothing.
  EXPECT_EQ(info_row_copy_text(c, 1, {}), "3.3 MB");
  EXPECT_EQ(info_row_copy_text(c, 1, {1}), "3,500,000 bytes");
  EXPECT_EQ(info_row_copy_text(c, 0, {0}), "a.jpg");  // a path has no second text
  EXPECT_EQ(info_row_copy_text(c, 2, {}), std::nullopt);
  // Rows past 63 keep their own form.
  InfoContent many;
  many.sections.push_back(InfoSection{{}, "Many"});
  for (int i = 0; i < 70; ++i)
    many.sections[0].rows.push_back(ExifInfoEntry{"v" + std::to_string(i), InfoAlternative{"w" + std::to_string(i)}, "L"});
  // Row 64 is the first that one 64-bit word of flags could not hold; its switch must not be lost
  // or spill onto a neighbour.
  EXPECT_EQ(info_row_copy_text(many, 64, {64}), "w64");
  EXPECT_EQ(info_row_copy_text(many, 63, {64}), "v63");
}

}  // namespace image_info_text_test
}  // namespace velk::app
