#include "archive/volume.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/tests/test_files.h"

namespace velk::archive {
namespace volume_test {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

TEST(RarVolumes, FirstVolumeOfEachNamingStyle) {
  test::ScratchDir dir;
  for (const char* name :
       {"Book.part1.rar", "Book.part3.rar", "Comic.part01.cbr", "Comic.part03.cbr", "Only.part1.cbr", "Only.part03.cbr",
        "Old.rar", "Old.r00", "Old.r07", "Set.cbr", "Set.r00", "Lone.part2.rar", "UP.part01.RAR", "UP.PART03.RAR"})
    dir.touch(name);
  const struct {
    const char* given;
    const char* first;
  } cases[] = {
      {"Book.part3.rar", "Book.part1.rar"},
      {"Book.part1.rar", "Book.part1.rar"},
      {"Comic.part03.cbr", "Comic.part01.cbr"},
      // The digit count follows the given name: part01 is not there.
      {"Only.part03.cbr", "Only.part03.cbr"},
      {"Old.r00", "Old.rar"},
      {"Old.r07", "Old.rar"},
      // Old-style volumes always lead to .rar, also for comic sets.
      {"Set.r00", "Set.r00"},
      {"Lone.part2.rar", "Lone.part2.rar"},
      // The given prefix and extension are kept as written, ".part" and the
      // number are built.
      {"UP.PART03.RAR", "UP.part01.RAR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_volume_path(dir / c.given), dir / c.first) << c.given;
    EXPECT_EQ(is_later_volume(dir / c.given), std::string(c.given) != c.first) << c.given;
  }
  // A folder named like a first volume does not count.
  fs::create_directories(dir / "Dir.part1.rar");
  dir.touch("Dir.part2.rar");
  EXPECT_FALSE(is_later_volume(dir / "Dir.part2.rar"));
  EXPECT_EQ(first_volume_path(""), "");
  EXPECT_EQ(first_volume_path(dir.path() + "/"), dir.path() + "/");
}

TEST(RarVolumes, ComparisonIgnoresSeparatorForms) {
  test::ScratchDir dir;
  dir.touch("B.part1.rar");
  EXPECT_FALSE(is_later_volume(dir.path() + "//B.part1.rar"));
  EXPECT_TRUE(same_path_components("C:\\Books\\a.rar", "C:/Books//a.rar"));
  EXPECT_FALSE(same_path_components("/a/b.rar", "a/b.rar"));
  EXPECT_FALSE(same_path_components("/a/b.rar", "/a/b.rar/c"));
}

TEST(BookNames, LaterVolumesAndPartsAreHidden) {
  test::ScratchDir dir;
  for (const char* name : {"Book.part1.rar", "Book.part3.rar", "Old.rar", "Old.r00", "a.CBZ", "b.7z"}) dir.touch(name);
  const struct {
    const char* name;
    bool shown;
  } cases[] = {
      {"Book.part1.rar", true},
      {"Book.part3.rar", false},
      {"Old.rar", true},
      {"Old.r00", false},
      {"a.CBZ", true},
      {"b.7z", true},
      {"c.tar", true},
      {"x.7z.001", false},
      {"x.z01", false},
      {".rar", false},
      {"..", false},
      {"notes.txt", false},
      {"Gone.part2.cbr", true},  // its first volume is missing
  };
  for (const auto& c : cases) EXPECT_EQ(is_book_archive_name(dir / c.name), c.shown) << c.name;
}

TEST(SplitSets, NumberedExtension) {
  const auto n = split_numbered_extension("Book.7z.003");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->stem, "Book.7z");
  EXPECT_EQ(n->digits, 3u);
  EXPECT_EQ(split_numbered_extension("Book.zip.0001")->digits, 4u);
  EXPECT_FALSE(split_numbered_extension("photo.001").has_value());  // no second dot
  EXPECT_FALSE(split_numbered_extension("Book.7z.01").has_value());
  EXPECT_FALSE(split_numbered_extension("Book.7z.0a1").has_value());
}

TEST(SplitSets, MembersFromNames) {
  test::ScratchDir dir;
  for (const char* name :
       {"Scan.7z.001", "Scan.7z.002", "Scan.7z.003", "Scan.7z.004", "Gap.zip.001", "Gap.zip.002", "Gap.zip.004",
        "Gap.zip.005", "Late.7z.002", "Book.z01", "Book.z02", "Book.zip", "Alone.zip", "NoEnd.z01", "NoEnd.z02"})
    dir.touch(name);
  auto at = [&](std::initializer_list<const char*> names) {
    Paths out;
    for (const char* n : names) out.push_back(dir / n);
    return out;
  };
  const struct {
    const char* given;
    Paths members;
  } cases[] = {
      {"Scan.7z.002", at({"Scan.7z.001", "Scan.7z.002", "Scan.7z.003", "Scan.7z.004"})},
      {"Gap.zip.005", at({"Gap.zip.001", "Gap.zip.002"})},  // stops at the first gap
      {"Late.7z.002", at({"Late.7z.002"})},                 // no .001
      {"Book.z02", at({"Book.z01", "Book.z02", "Book.zip"})},
      {"Book.zip", at({"Book.z01", "Book.z02", "Book.zip"})},
      {"Alone.zip", at({"Alone.zip"})},
      {"NoEnd.z02", at({"NoEnd.z02"})},  // the .zip is missing
      {"photo.jpg", at({"photo.jpg"})},
  };
  for (const auto& c : cases) EXPECT_EQ(volume_set_paths(dir / c.given), c.members) << c.given;
}

// Sets made by the real tools.
class SplitSetFixtures : public ::testing::Test {
 protected:
  static Paths files_in(const std::string& folder) {
    Paths out;
    for (const auto& e : fs::directory_iterator(test::fixture(folder))) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SplitSetFixtures, SevenZipVolumesFromAnyMember) {
  const Paths members = files_in("split7z");
  ASSERT_EQ(members.size(), 4u);  // 350,000 bytes in 100 KiB volumes
  for (const std::string& m : members) EXPECT_EQ(volume_set_paths(m), members) << m;

  // Joined, they read as the files one after the other.
  auto parts = open_volume_parts(members);
  ASSERT_TRUE(parts.ok()) << parts.error().message();
  std::vector<uint8_t> expected;
  for (const std::string& m : members) {
    const auto bytes = test::read_all(m);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(parts->total, expected.size());
  const auto source = volume_source(std::move(*parts));
  std::vector<uint8_t> joined(expected.size());
  auto n = read_full_at(*source, joined, 0);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(joined, expected);
  const uint8_t signature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), joined.begin()));
}

TEST_F(SplitSetFixtures, ZipSplitFromAnyMember) {
  const Paths files = files_in("splitzip");
  ASSERT_EQ(files.size(), 6u);  // Book.z01 to Book.z05, then Book.zip
  ASSERT_TRUE(files.back().ends_with("Book.zip"));
  for (const std::string& f : files) EXPECT_EQ(volume_set_paths(f), files) << f;
}

TEST_F(SplitSetFixtures, DeletedMiddleVolumeIsReportedByName) {
  test::ScratchDir dir;
  for (const std::string& m : files_in("split7z")) fs::copy_file(m, dir / fs::path(m).filename().string());
  const Paths listed = volume_set_paths(dir / "Scan.7z.001");
  ASSERT_EQ(listed.size(), 4u);
  ASSERT_TRUE(os::remove_file(listed[1]).ok());

  auto parts = open_volume_parts(listed);
  ASSERT_FALSE(parts.ok());
  EXPECT_EQ(parts.error().kind(), ArchiveError::Kind::MissingVolume);
  EXPECT_EQ(parts.error().message(), "missing volume: " + listed[1]);

  // Listed again, the set ends before the gap.
  EXPECT_EQ(volume_set_paths(listed[0]), Paths{listed[0]});
}

TEST(OpenVolumeParts, MissingFirstFileIsAFileError) {
  test::ScratchDir dir;
  const Paths paths = {dir / "Gone.7z.001", dir.touch("Gone.7z.002", {1})};
  auto parts = open_volume_parts(paths);
  ASSERT_FALSE(parts.ok());
  EXPECT_EQ(parts.error().kind(), ArchiveError::Kind::File);
  EXPECT_EQ(parts.error().detail(), paths[0]);
  EXPECT_EQ(parts.error().message(), paths[0] + ": No such file or directory");

  // A folder is no volume either, and not a missing one.
  fs::create_directories(dir / "Dir.7z.002");
  auto folder = open_volume_parts(Paths{paths[1], dir / "Dir.7z.002"});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().kind(), ArchiveError::Kind::File);

  auto empty = open_volume_parts(Paths{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(volume_source(std::move(*empty))->total_len(), 0u);
}

}  // namespace volume_test
}  // namespace velk::archive
