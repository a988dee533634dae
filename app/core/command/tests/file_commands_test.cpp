/*
 * Checks the helpers behind the page commands: which commands need a file on disk, the path and
 * quoted text they produce, PNG writing with alpha, wallpaper preparation, and copies that take
 * free names. Two small builders make archive and memory pages, so text rules can run without real
 * files. The wallpaper and export tests work on real files in a ScratchFolder and look at the
 * folder afterwards, because what was left alone or deleted matters as much as the returned
 * result.
 */
#include "app/core/command/file_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/tests/book_fixtures.h"
#include "image/decode.h"
#include "image/formats.h"
#include "kit/core/os.h"

namespace velk::app {
namespace file_commands_test {

using testing::loader_fixture;
using testing::ScratchFolder;

// Builds a page from a book that has a path and one entry but no opened archive, so it suits path
// texts and not reading pictures. Page 0 finds its name through page_entries[0], which is an index
// into entries, so both lists must be filled.
PageSource archive_page(std::string archive, std::string entry) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = std::move(archive);
  book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, 0, std::move(entry), 0});
  book->page_entries.push_back(0);
  return ArchivePage{book, 0};
}

PageSource memory_page(std::string name, std::vector<uint8_t> bytes) {
  auto page = std::make_shared<MemoryPage>(MemoryPage{std::move(name), std::move(bytes), next_memory_page_id()});
  return MemorySource{page};
}

TEST(FileCommands, SixCommandsNeedAFile) {
  const CommandId need[] = {CommandId::RevealFile, CommandId::CopyPath, CommandId::CopyFile,
                            CommandId::Trash,      CommandId::Delete,   CommandId::Bookmark};
  // These can work from the page's bytes or pixels, so a page without a file of its own must not
  // rule them out.
  const CommandId work[] = {CommandId::CopyToFavorites, CommandId::CopyToFavorites2, CommandId::OpenInEditor,
                            CommandId::SetWallpaper, CommandId::CopyImage};
  for (CommandId c : need) EXPECT_TRUE(command_needs_page_file(c)) << int(c);
  for (CommandId c : work) EXPECT_FALSE(command_needs_page_file(c)) << int(c);
}

TEST(FileCommands, PathTextsOfFilesAndArchiveEntries) {
  struct Case {
    PageSource page;
    std::string text;
  };
  const Case cases[] = {
      {FilePage{"C:\\books\\a.jpg"}, "C:\\books\\a.jpg"},
      {archive_page("C:\\x.cbz", "a/b.jpg"), "C:\\x.cbz\\a\\b.jpg"},
      {archive_page("C:\\x.cbz", "a\\\\c//b.jpg"), "C:\\x.cbz\\a\\c\\b.jpg"},
      {archive_page("C:\\x.cbz", "top.png"), "C:\\x.cbz\\top.png"},
  };
  // Separators of either kind inside the entry become one backslash, and runs collapse:
  // a\\c//b.jpg in C:\x.cbz gives C:\x.cbz\a\c\b.jpg.
  for (const Case& c : cases) EXPECT_EQ(page_copy_path(c.page), c.text);
}

TEST(FileCommands, Unpremultiply) {
  EXPECT_EQ(unpremultiply(0, 0), 0);
  EXPECT_EQ(unpremultiply(200, 0), 0);
  EXPECT_EQ(unpremultiply(255, 255), 255);
  // Half the alpha is added before the division, so the result rounds to the nearest value: (64 *
  // 255 + 64) / 128 is 128, and 1 at alpha 3 gives 256 / 3, or 85. Alpha 0 has no quotient and
  // yields 0.
  EXPECT_EQ(unpremultiply(64, 128), (64 * 255 + 64) / 128);
  EXPECT_EQ(unpremultiply(1, 3), (255 + 1) / 3);
  EXPECT_EQ(unpremultiply(200, 100), 255);  // over-bright input is clamped
}

TEST(FileCommands, PngKeepsStraightAlpha) {
  // One opaque blue pixel, one half-transparent premultiplied red, one clear.
  image::DecodedImage pic;
  pic.full_width = pic.stored_width = 3;
  pic.full_height = pic.stored_height = 1;
  pic.pixels.resize(12);
  // Stored pixels run blue, green, red, alpha, with colour already multiplied by alpha. Red 64 at
  // alpha 128 becomes 128 in straight RGBA, and the stray 9s of the clear pixel become 0.
  const uint8_t px[12] = {255, 0, 0, 255, 0, 0, 64, 128, 9, 9, 9, 0};
  std::copy(std::begin(px), std::end(px), pic.pixels.data());
  EXPECT_EQ(straight_rgba(pic), (std::vector<uint8_t>{0, 0, 255, 255, 128, 0, 0, 128, 0, 0, 0, 0}));

  auto png = picture_png(pic);
  ASSERT_TRUE(png);
  EXPECT_EQ(image::detect_image_format(*png), image::ImageFormat::Png);
  // Fixed offsets work because IHDR must be the first chunk: 8 signature bytes, 4 of length and 4
  // of type put the width at 16, the height at 20, the depth at 24, the colour type at 25 and the
  // interlace byte at 28.
  EXPECT_EQ((*png)[25], 6) << "colour type RGBA";
  EXPECT_EQ((*png)[24], 8) << "8 bits";
  EXPECT_EQ((*png)[28], 0) << "no interlace";
  auto back = image::decode_image(*png, image::DecodeOptions{}, image::DecodeTarget{});
  ASSERT_TRUE(back);
  ASSERT_EQ(back->stored_width, 3u);
  // Byte 6 is the red of the second pixel: 128 * 128 / 255 is about 64, the value it had before
  // the trip through straight alpha.
  EXPECT_EQ(back->pixels[6], 64);   // premultiplied again
  EXPECT_EQ(back->pixels[7], 128);
  EXPECT_EQ(back->pixels[11], 0);
  EXPECT_FALSE(encode_png_rgba(0, 1, {}));
}

TEST(FileCommands, WallpaperNameIsTheHashOfTheBytes) {
  const std::vector<uint8_t> empty;
  // The exact digits are pinned because the name is how an unchanged picture finds its file again;
  // another hash would give it a new name.
  EXPECT_EQ(wallpaper_file_name(empty), "wallpaper-cbf29ce484222325.png");
  const std::vector<uint8_t> a{'a'};
  EXPECT_EQ(wallpaper_file_name(a), "wallpaper-af63dc4c8601ec8c.png");
}

TEST(FileCommands, UprightPlainFilesAreTheirOwnWallpaper) {
  ScratchFolder dir("wallpaper-own");
  // The Wallpaper folder does not exist beforehand, so its absence afterwards shows that the
  // page's own path was returned without a write.
  auto used = prepare_wallpaper(FilePage{loader_fixture("upright.jpg")}, dir.path("Wallpaper"));
  ASSERT_TRUE(used) << used.error();
  EXPECT_EQ(*used, loader_fixture("upright.jpg"));
  EXPECT_FALSE(os::file_exists(dir.path("Wallpaper"))) << "nothing written";
}

TEST(FileCommands, TurnedAndOtherPagesBecomeOnePngFile) {
  ScratchFolder dir("wallpaper-png");
  const std::string folder = dir.path("Wallpaper");
  // Seeds two names that start with "wallpaper-", one of them nothing but that prefix, and
  // wallpaper.png without the dash. The final listing shows that the prefix alone decides what is
  // deleted.
  ASSERT_TRUE(dir.run_here("mkdir -p Wallpaper && touch Wallpaper/wallpaper-0000000000000001.png "
                           "Wallpaper/wallpaper- Wallpaper/wallpaper.png"));
  auto turned = prepare_wallpaper(FilePage{loader_fixture("turned6.jpg")}, folder);
  ASSERT_TRUE(turned) << turned.error();
  // Must be read before the webp call below, which deletes this file. The name is recomputed from
  // the bytes on disk, so it has to be the hash of the written PNG and not of the source JPEG.
  auto bytes = os::read_file(*turned);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*turned, folder + "/" + wallpaper_file_name(*bytes));
  auto pic = image::decode_image(*bytes, image::DecodeOptions{}, image::DecodeTarget{});
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->stored_width, 20u) << "turned upright";
  EXPECT_EQ(pic->stored_height, 30u);
  // The same picture again names the same file.
  auto again = prepare_wallpaper(FilePage{loader_fixture("turned6.jpg")}, folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *turned);

  auto webp = prepare_wallpaper(FilePage{loader_fixture("page.webp")}, folder);
  ASSERT_TRUE(webp) << webp.error();
  EXPECT_NE(*webp, *turned);
  auto listed = os::list_folder(folder);
  ASSERT_TRUE(listed);
  // Sorting removes any dependence on listing order; '-' comes before '.', so the new file
  // precedes wallpaper.png.
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (std::vector<std::string>{std::string(path_last_component(*webp)), "wallpaper.png"}))
      << "every older wallpaper- file deleted, other names kept";

  const std::vector<uint8_t> junk{1, 2, 3};
  auto broken = prepare_wallpaper(memory_page("x", junk), folder);
  EXPECT_FALSE(broken);
}

TEST(FileCommands, ExportTakesTheNextFreeName) {
  ScratchFolder dir("export");
  ASSERT_TRUE(dir.run_here("mkdir fav src && cp '" + loader_fixture("upright.jpg") +
                           "' src/a.jpg && touch fav/a.jpg 'fav/a (2).jpg'"));
  const std::vector<PageSource> pages{FilePage{dir.path("src/a.jpg")}};
  auto names = export_pages(pages, dir.path("fav"));
  ASSERT_TRUE(names) << names.error();
  // The returned name is the source's, not the one chosen in the folder: with a.jpg and a (2).jpg
  // taken, the bytes land in a (3).jpg.
  EXPECT_EQ(*names, std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(os::read_file(dir.path("fav/a (3).jpg")).value(), os::read_file(dir.path("src/a.jpg")).value());
  EXPECT_EQ(os::read_file(dir.path("fav/a.jpg"))->size(), 0u) << "never overwritten";

  // Made with its parents; the first failure stops the rest.
  const std::vector<PageSource> later{FilePage{dir.path("src/a.jpg")}, FilePage{dir.path("src/gone.jpg")},
                                      FilePage{dir.path("src/a.jpg")}};
  // The second page has no file. The first copy stays in place, and the third page is not tried,
  // or it would have become a (2).jpg.
  auto stopped = export_pages(later, dir.path("new/deep"));
  ASSERT_FALSE(stopped);
  EXPECT_FALSE(stopped.error().empty());
  EXPECT_TRUE(os::file_exists(dir.path("new/deep/a.jpg")));
  EXPECT_FALSE(os::file_exists(dir.path("new/deep/a (2).jpg")));
}

TEST(FileCommands, PageCopiesTakeFreeNames) {
  ScratchFolder dir("editor-copy");
  const std::vector<uint8_t> bytes{'x'};
  const PageSource page = memory_page("pasted.png", bytes);
  auto first = write_page_copy(page, dir.path("VelkView"), "pasted.png");
  auto second = write_page_copy(page, dir.path("VelkView"), "pasted.png");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir.path("VelkView/pasted.png"));
  EXPECT_EQ(*second, dir.path("VelkView/pasted (2).png"));
}

TEST(FileCommands, ArgumentQuotingRoundTrips) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"C:\\a.jpg", "C:\\a.jpg"},
      {"C:\\My Pictures\\a b.jpg", "\"C:\\My Pictures\\a b.jpg\""},
      {"", "\"\""},
      {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"a\\b c", "\"a\\b c\""},
  };
  // Blanks, quote marks and empty text call for quotes. Backslashes double only in front of a
  // quote mark, the closing one included: the two in a\\"b become four, plus one that escapes the
  // mark, while the one in a\b c stays single.
  for (const Case& c : cases) EXPECT_EQ(quote_command_argument(c.in), c.out) << c.in;
}

}  // namespace file_commands_test
}  // namespace velk::app
