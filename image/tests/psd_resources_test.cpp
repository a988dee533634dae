#include "image/decode/psd_resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kit/core/os.h"

namespace velk::image {
namespace psd_resources_test {

using Bytes = std::vector<uint8_t>;

void put_be(Bytes& b, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// One "8BIM" resource block as Photoshop writes it.
Bytes block(uint16_t id, std::string_view name, const Bytes& data, std::string_view signature = "8BIM") {
  Bytes b(signature.begin(), signature.end());
  put_be(b, id, 2);
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  if ((1 + name.size()) % 2) b.push_back(0);
  put_be(b, data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes as_vector(std::optional<std::span<const uint8_t>> s) { return s ? Bytes(s->begin(), s->end()) : Bytes{}; }

TEST(PsdResources, FindsBlocksPastNamesAndPadding) {
  const Bytes icc = {1, 2, 3};          // odd size: one pad byte follows
  const Bytes exif = {9, 8, 7, 6};
  const Bytes section = concat({block(1005, "", {0, 1}), block(1039, "a", icc), block(1058, "abc", exif),
                                block(1039, "", {5, 5})});
  EXPECT_EQ(as_vector(psd_find_resource(section, 1039)), icc);  // the first with the id
  EXPECT_EQ(as_vector(psd_find_resource(section, 1058)), exif);
  EXPECT_EQ(as_vector(psd_find_resource(section, 1005)), (Bytes{0, 1}));
  EXPECT_FALSE(psd_find_resource(section, 1234));
}

TEST(PsdResources, BrokenSectionsEndTheWalk) {
  const Bytes exif = {1, 2};
  // A foreign signature first: no resources at all.
  EXPECT_FALSE(psd_find_resource(concat({block(1, "", {}, "MeSa"), block(1058, "", exif)}), 1058));
  // A block whose data runs past the section is not found, earlier ones are.
  Bytes cut = concat({block(1005, "", {4, 4}), block(1058, "", Bytes(20, 1))});
  cut.resize(cut.size() - 5);
  EXPECT_FALSE(psd_find_resource(cut, 1058));
  EXPECT_TRUE(psd_find_resource(cut, 1005));
  // A trailing block of fewer than 12 bytes is never read.
  Bytes tiny = block(1058, "", {});
  ASSERT_EQ(tiny.size(), 12u);
  tiny.pop_back();
  EXPECT_FALSE(psd_find_resource(tiny, 1058));
  EXPECT_TRUE(psd_find_resource(block(1058, "", {}), 1058));
}

// The 26-byte header, the colour-mode data, then the resources.
Bytes document(const Bytes& color_mode, const Bytes& resources) {
  Bytes b = {'8', 'B', 'P', 'S', 0, 1};
  b.resize(26, 0);
  put_be(b, color_mode.size(), 4);
  b.insert(b.end(), color_mode.begin(), color_mode.end());
  put_be(b, resources.size(), 4);
  b.insert(b.end(), resources.begin(), resources.end());
  put_be(b, 0, 4);  // layer and mask information
  return b;
}

TEST(PsdResources, SectionBehindTheColourModeData) {
  const Bytes res = block(1039, "", {7, 7, 7, 7});
  EXPECT_EQ(as_vector(psd_image_resources(document({}, res))), res);
  EXPECT_EQ(as_vector(psd_image_resources(document(Bytes(768, 3), res))), res);
  Bytes short_file = document({}, res);
  short_file.resize(26 + 4 + 4 + res.size() - 1);
  EXPECT_FALSE(psd_image_resources(short_file));
  EXPECT_FALSE(psd_image_resources(Bytes(29, 0)));
  Bytes huge_color_mode = document({}, res);
  huge_color_mode[26] = 0xFF;  // a colour-mode length past the end
  EXPECT_FALSE(psd_image_resources(huge_color_mode));
}

TEST(PsdResources, DocumentsWrittenByImageMagick) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_FORMATS");
  ASSERT_NE(dir, nullptr);
  for (const char* name : {"resolution.psd", "palette.psd"}) {
    SCOPED_TRACE(name);
    auto file = os::read_file(std::string(dir) + "/" + name);
    ASSERT_TRUE(file.ok());
    const auto section = psd_image_resources(*file);
    ASSERT_TRUE(section);
    const auto resolution = psd_find_resource(*section, 1005);
    ASSERT_TRUE(resolution);
    ASSERT_EQ(resolution->size(), 16u);
    // Horizontal resolution: 16.16 fixed point pixels per inch.
    EXPECT_EQ((*resolution)[0] << 8 | (*resolution)[1], 300);
    EXPECT_FALSE(psd_find_resource(*section, psd_resource::kIccProfile));
  }
}

}  // namespace psd_resources_test
}  // namespace velk::image
