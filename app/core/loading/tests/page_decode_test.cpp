// The loader's page decoder: whole pages at the size they are laid out in
// the view, the extension an archive book stores for a page, and region
// requests of pages from different sources that look alike to the content
// hash.
#include "app/core/loading/page_decode.h"

#include <gtest/gtest.h>

#include "archive/open.h"
#include "image/messages.h"
#include "image/probe.h"
#include "image/switches.h"
#include "image/tests/page_fixtures.h"
#include "image/tests/peak_memory.h"
#include "kit/core/os.h"

#include <thread>
#include <zlib.h>

namespace velk::app {
namespace page_decode_test {

using image::testing::Bytes;
using image::testing::page_fixture;

class SwitchGuard {
 public:
  explicit SwitchGuard(bool at_target) : saved_(image::image_switches().decode_at_target_size.load()) {
    image::image_switches().decode_at_target_size = at_target;
  }
  ~SwitchGuard() { image::image_switches().decode_at_target_size = saved_; }

 private:
  bool saved_;
};

TEST(PageDecode, WholePageIsDecodedFullSizeUnlessMoreThanTwiceTooLarge) {
  struct Case {
    uint32_t view_width, view_height;
    bool at_target;
    uint32_t width, height;
  } cases[] = {
      {1000, 1000, false, 2000, 1500},  // the switch off: full size
      {1000, 1000, true, 2000, 1500},   // 1000 x 750 wanted: not twice too large
      {400, 400, true, 400, 300},       // five times too large: scaled down
      {400, 400, false, 2000, 1500},
      {4000, 4000, true, 2000, 1500},   // never enlarged
  };
  const Bytes png = page_fixture("page-2000x1500.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.view_width << " " << c.at_target);
    const SwitchGuard guard(c.at_target);
    PageDecodeRequest request;
    request.source = FilePage{"/books/page-2000x1500.png"};
    request.view_width = c.view_width;
    request.view_height = c.view_height;
    auto page = decode_page(request, png);
    ASSERT_TRUE(page.ok()) << page.error().text;
    EXPECT_EQ(page->stored_width, c.width);
    EXPECT_EQ(page->stored_height, c.height);
    EXPECT_EQ(page->full_width, 2000u);
  }
}

TEST(PageDecode, TurnedPagesAreSizedOnTheirTurnedShape) {
  // 3000 x 1000 stored with EXIF orientation 6 shows as 1000 x 3000: a
  // 400 x 400 view fits it at 133 x 400, which is 400 x 133 stored.
  using namespace image::testing;
  Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  const Bytes samples(size_t(3000) * 1000, 0x80);
  const Bytes png = png_file(
      {ihdr(3000, 1000, 8, 0), png_chunk("eXIf", exif), png_chunk("IDAT", zlib_stored(filtered_rows(samples, 3000))),
       iend()});
  const SwitchGuard guard(true);
  PageDecodeRequest request;
  request.source = MemorySource{};
  request.view_width = request.view_height = 400;
  auto page = decode_page(request, png);
  ASSERT_TRUE(page.ok()) << page.error().text;
  EXPECT_EQ(page->pending_orientation, 6);
  EXPECT_EQ(page->stored_width, 400u);
  EXPECT_EQ(page->stored_height, 133u);
}

std::shared_ptr<const ArchiveBook> open_book(const std::vector<std::string>& pages) {
  auto opened = archive::open_archive_file(image::testing::page_fixture_path("book.cbz"), archive::ArchiveOptions{});
  if (!opened) {
    ADD_FAILURE() << "book.cbz did not open";
    return nullptr;
  }
  auto book = std::make_shared<ArchiveBook>();
  for (const std::string& name : pages)
    for (const auto& entry : opened->entries)
      if (entry.name == name) {
        book->page_entries.push_back(book->entries.size());
        book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, entry.index, entry.name, 0});
      }
  if (book->page_entries.size() != pages.size()) ADD_FAILURE() << "book.cbz lacks a page";
  book->content = std::move(opened).value();
  return book;
}

std::string extension_of(const image::DecodeOptions& options) {
  return std::string(options.extension_text());
}

TEST(PageDecode, ArchiveBooksGiveTheStoredExtensionOfEachPage) {
  const auto book = open_book({"scans/p01.MAC", "readme.txt"});
  ASSERT_TRUE(book);
  EXPECT_EQ(extension_of(archive_entry_extension(*book, 0)), "mac");
  EXPECT_EQ(extension_of(archive_entry_extension(*book, 1)), "txt");
  EXPECT_EQ(extension_of(archive_entry_extension(*book, 2)), "");  // no such page
  EXPECT_FALSE(archive_entry_extension(*book, 0).page);
}

TEST(PageDecode, TheSourceNamesTheFormatOfPagesWithoutASignature) {
  // MacPaint files have no signature: only the stored name says what they are.
  const auto book = open_book({"scans/p01.MAC"});
  ASSERT_TRUE(book);
  const Bytes mac = page_fixture("page.mac");
  struct Case {
    const char* what;
    PageSource source;
    bool decodes;
  } cases[] = {
      {"archive page", ArchivePage{book, 0}, true},
      {"file", FilePage{"/books/scan.mac"}, true},
      {"memory", MemorySource{}, false},
      {"archive page the book lacks", ArchivePage{book, 7}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageDecodeRequest request;
    request.source = c.source;
    request.view_width = request.view_height = 1000;
    auto page = decode_page(request, mac);
    ASSERT_EQ(page.ok(), c.decodes) << (page.ok() ? "" : page.error().text);
    if (!page.ok()) {
      EXPECT_EQ(page.error().id, image::ImageMsg::DecodeUnsupportedFormat);
      continue;
    }
    EXPECT_EQ(page->stored_width, 576u);
    EXPECT_EQ(page->stored_height, 720u);
    EXPECT_EQ(page->pixels[0], 0);  // black
    EXPECT_EQ(page->pixels[3], 255);
  }
}

TEST(PageDecode, PagesOfDifferentSourcesShareNoCanvas) {
  image::testing::CanvasFolder folder;
  ASSERT_FALSE(folder.path().empty());
  image::set_canvas_temp_folder(folder.path());
  // 70000 pixels wide, so the page is decoded into a mapped canvas; equal
  // head, tail and size, different rows 3 to 5.
  const auto grey = [](uint8_t flip) {
    return [flip](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y) ^ (y >= 3 && y <= 5 ? flip : 0)); };
  };
  const Bytes first = image::testing::grey_png(70000, 8, grey(0), 70000);
  const Bytes second = image::testing::grey_png(70000, 8, grey(0xFF), 70000);
  struct Case {
    const char* what;
    PageSource a, b;
  } cases[] = {
      {"files", FilePage{"/books/a/001.png"}, FilePage{"/books/b/001.png"}},
      {"memory", MemorySource{}, MemorySource{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [source, bytes, flip] :
         {std::tuple{c.a, &first, 0}, std::tuple{c.b, &second, 0xFF}, std::tuple{c.a, &first, 0}}) {
      PageDecodeRequest request;
      request.source = source;
      request.region = image::PageRegion{.x = 500, .y = 4, .width = 8, .height = 1, .target_width = 70000,
                                         .target_height = 8};
      auto page = decode_page(request, *bytes);
      ASSERT_TRUE(page.ok()) << page.error().text;
      EXPECT_EQ(page->pixels[0], uint8_t((500 * 3 + 4) ^ flip));
    }
  }
  image::set_canvas_temp_folder(std::nullopt);
}

}  // namespace page_decode_test
}  // namespace velk::app

namespace velk::app {
namespace page_decode_test {

// 8192 x 8192 RGBA of zeros as a PNG, made here: each row a filter byte and
// zeros, deflated as one stream.
std::vector<uint8_t> zero_png(uint32_t side) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    const uint32_t n = uint32_t(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
  };
  std::vector<uint8_t> ihdr;
  for (const uint32_t v : {side, side})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  const std::vector<uint8_t> rows(size_t(side) * (1 + size_t(side) * 4), 0);
  uLongf packed_size = compressBound(uLong(rows.size()));
  std::vector<uint8_t> packed(packed_size);
  EXPECT_EQ(compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), 6), Z_OK);
  packed.resize(packed_size);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

// Two workers asked for two such pages at once decode them one after the
// other: the peak is one page's decode, not two.
TEST(PageDecode, HugePagesAreDecodedOneAtATime) {
  const std::vector<uint8_t> png = zero_png(8192);
  SwitchGuard at_target(true);
  const auto peak_of = [&](int workers) {
    return image::testing::child_peak_growth([&] {
      std::vector<std::thread> threads;
      for (int i = 0; i < workers; ++i)
        threads.emplace_back([&] {
          PageDecodeRequest request{MemorySource{}, 1000, 1000, std::nullopt};
          auto page = decode_page(request, png);
          if (!page || page->stored_width != 1000) _exit(3);
        });
      for (std::thread& t : threads) t.join();
    });
  };
  const auto one = peak_of(1), two = peak_of(2);
  ASSERT_TRUE(one && two) << "a child failed";
  if (image::testing::kPeakHoldsFreedBlocks) return;
  // One page's decode holds its canvas (256 MiB) and the decoder's buffers.
  EXPECT_LT(*two, *one + (uint64_t(96) << 20)) << *one / (1 << 20) << " MiB, then " << *two / (1 << 20) << " MiB";
}

}  // namespace page_decode_test
}  // namespace velk::app
