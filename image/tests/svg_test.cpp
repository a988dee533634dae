// SVG: sizes and scales, SVGZ, isolation from local files, fonts by name.
#include "image/decode/svg.h"

#include <zlib.h>

#include <cstdlib>

#include "image/tests/raster_fixtures.h"
#include "kit/core/os.h"

// Fontconfig, Pango and GLib keep process-wide caches of the fonts a text
// document loads; the leak checker would report those system libraries' own
// allocations.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libglib\nleak:libgobject\nleak:libharfbuzz.so\nleak:librsvg\n"
         "leak:libcairo.so\n";
}

namespace velk::image {
namespace svg_test {

using namespace testing;

DecodeCall fit(uint32_t w, uint32_t h) { return DecodeCall{0, DecodeTarget{1, w, h}}; }

Result<DecodedImage, ImageError> decode(std::string_view svg, const DecodeCall& call = {}) {
  return decode_svg(bytes_of(svg), call);
}

Bytes gzip(const Bytes& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(in.size())) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

constexpr std::string_view kRed =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10"><rect width="20" height="10" fill="#f00"/></svg>)";

TEST(Svg, SizesAndScales) {
  struct Case {
    std::string_view svg;
    DecodeCall call;
    uint32_t full_w, full_h, w, h;
  };
  const Case cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg"/>)", {}, 100, 100, 100, 100},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30"/>)", {}, 40, 30, 40, 30},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"/>)", fit(2000, 1000), 100, 100, 2000, 2000},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="10.2" height="4.5"/>)", {}, 11, 5, 11, 5},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="32768" height="32768"/>)", {}, 32768, 32768, 16384, 16384},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="200"/>)", fit(100, 100), 400, 200, 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.svg);
    const auto img = decode(c.svg, c.call);
    ASSERT_TRUE(img) << img.error().text;
    EXPECT_EQ(img->full_width, c.full_w);
    EXPECT_EQ(img->full_height, c.full_h);
    EXPECT_EQ(img->stored_width, c.w);
    EXPECT_EQ(img->stored_height, c.h);
    EXPECT_EQ(img->pixels.size(), size_t(c.w) * c.h * 4);
  }
  const auto probed = probe_svg(bytes_of(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10.2" height="4.5"/>)"), 0);
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->width, 11u);
  EXPECT_EQ(probed->height, 5u);
}

TEST(Svg, PixelsArePremultipliedBgra) {
  const auto img = decode(kRed);
  ASSERT_TRUE(img);
  EXPECT_EQ(pixel(*img, 3, 3), bgra(0, 0, 255, 255));
  EXPECT_TRUE(img->opaque);
  const auto half = decode(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                           R"(<rect width="4" height="4" fill="#fff" fill-opacity="0.5"/></svg>)");
  ASSERT_TRUE(half);
  const auto p = pixel(*half, 1, 1);
  EXPECT_NEAR(p[3], 128, 1);
  EXPECT_EQ(p[0], p[3]);
  EXPECT_FALSE(half->opaque);
}

TEST(Svg, SvgzDecodesLikeItsText) {
  const auto plain = decode(kRed);
  const auto packed = decode_svg(gzip(bytes_of(kRed)), {});
  ASSERT_TRUE(plain);
  ASSERT_TRUE(packed) << packed.error().text;
  EXPECT_EQ(packed->pixels, plain->pixels);
}

TEST(Svg, LocalFilesAreNotRead) {
  // A PNG beside the test: referenced by absolute path and file URL, it
  // must not be drawn, since a document from an archive has no place on disk.
  const std::string png = os::temp_dir() + "/velk-svg-local-" + std::to_string(os::process_id()) + ".png";
  ASSERT_TRUE(std::system(("convert -size 8x8 xc:#00ff00 '" + png + "'").c_str()) == 0);
  for (const std::string& href : {png, "file://" + png}) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                            R"( width="8" height="8"><image width="8" height="8" xlink:href=")" +
                            href + R"("/></svg>)";
    const auto img = decode(svg);
    ASSERT_TRUE(img) << img.error().text;
    EXPECT_EQ(pixel(*img, 4, 4), bgra(0, 0, 0, 0)) << href;
  }
  std::remove(png.c_str());
}

TEST(Svg, MalformedDocumentsGiveTheParsersMessage) {
  const auto bad = decode("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text.rfind("SVG: ", 0), 0u) << bad.error().text;
  EXPECT_GT(bad.error().text.size(), 5u);
  EXPECT_FALSE(decode("not an svg at all"));
  EXPECT_FALSE(probe_svg(bytes_of("<svg"), 0));
}

std::string error_text(const auto& result) { return result ? std::string("(ok)") : result.error().text; }

// librsvg panics, ending its process, on a convolution matrix of order 21 or
// more. In plain text the order is refused before librsvg sees it; inside
// svgz, where no screen reaches, the crash ends only the isolated decode.
TEST(Svg, HostileFiltersEndOnlyTheirDecode) {
  std::string kernel;
  for (int i = 0; i < 21 * 21; ++i) kernel += "1 ";
  const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><filter id='f'>"
                          "<feConvolveMatrix order='21' kernelMatrix='" + kernel + "'/></filter>"
                          "<rect width='40' height='40' fill='red' filter='url(#f)'/></svg>";
  const std::string screened = "SVG: a convolution matrix of order above 20";
  for (const std::string& order : {"order='21'", "order = \"3, 25\"", "order='1e3'"}) {
    std::string d = doc;
    d.replace(d.find("order='21'"), 10, order);
    EXPECT_EQ(error_text(probe_svg(bytes_of(d), 0)), screened) << order;
    EXPECT_EQ(error_text(decode_svg(bytes_of(d), {})), screened) << order;
  }
  const Bytes packed = gzip(bytes_of(doc));
  for (const std::string& text : {error_text(probe_svg(packed, 0)), error_text(decode_svg(packed, {}))})
    EXPECT_EQ(text.rfind("SVG: the decoder crashed", 0), 0u) << text;
  // A small order is drawn as usual.
  std::string fine = doc;
  fine.replace(fine.find("order='21'"), 10, "order='2'");
  fine.replace(fine.find(kernel), kernel.size(), "1 1 1 1");
  EXPECT_TRUE(decode_svg(bytes_of(fine), {}));
}

TEST(SvgFonts, FilesAreTakenByLowerCasedName) {
  const std::pair<std::string_view, bool> cases[] = {
      {"Calibri.ttf", true}, {"malgun.ttf", true}, {"cour.ttf", true},   {"courbd.ttf", true},
      {"couri.ttf", false},  {"arial.fon", false}, {"ARIALBD.TTF", true}, {"seguisym.ttf", false},
      {"georgia.otf", true}, {"x.ttf", false},     {"batang.ttc", true},
  };
  for (const auto& [name, wanted] : cases) EXPECT_EQ(svg_font_file_wanted(name), wanted) << name;
}

// Runs in a process of its own (one test a process under CTest): the fonts
// are loaded once, from the WINDIR this test sets, by the first text document.
TEST(SvgFonts, TextDocumentsLoadTheFontsFolderOnce) {
  const std::string windir = os::temp_dir() + "/velk-svg-windir-" + std::to_string(os::process_id());
  const std::string fonts = windir + "/Fonts";
  const std::string source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  ASSERT_TRUE(os::is_regular_file(source));
  ASSERT_EQ(std::system(("mkdir -p '" + fonts + "' && cp " + source + " '" + fonts + "/Arial.ttf' && cp " + source +
                         " '" + fonts + "/couri.ttf'")
                            .c_str()),
            0);
  setenv("WINDIR", windir.c_str(), 1);
  ASSERT_TRUE(decode(kRed));  // no "<text": nothing loaded yet
  const auto img = decode(R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="20">)"
                          R"(<text x="2" y="16" font-family="Arial" font-size="16">Hi</text></svg>)");
  ASSERT_TRUE(img) << img.error().text;
  size_t inked = 0;
  for (size_t i = 3; i < img->pixels.size(); i += 4) inked += img->pixels[i] != 0;
  EXPECT_GT(inked, 10u);
  const auto& loaded = load_svg_fonts();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], fonts + "/Arial.ttf");
  std::system(("rm -rf '" + windir + "'").c_str());
}

}  // namespace svg_test
}  // namespace velk::image
