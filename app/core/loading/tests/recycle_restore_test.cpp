#include "app/core/loading/recycle_restore.h"
#include "app/core/loading/trash_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "kit/core/os.h"
#include "kit/core/utf.h"

namespace velk::app {
namespace recycle_restore_test {

constexpr const char* kSid = "S-1-5-21-100-200-300-1001";

std::vector<uint8_t> index_bytes(uint64_t version, std::u16string_view path, size_t pad_units = 0) {
  std::vector<uint8_t> out;
  const auto put = [&](uint64_t v, int n) {
    // Lowest byte first, as the format is little-endian.
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(version, 8);
  put(1234, 8);
  put(0x01d9000000000000, 8);
  if (version == 2) put(path.size() + 1 + pad_units, 4);
  for (char16_t c : path) put(c, 2);
  // Version 1 has a fixed field of 260 units, so its files are 24 + 520 = 544 bytes long whatever
  // the path. Version 2 is as long as its count says.
  const size_t units = version == 1 ? 260 : path.size() + 1 + pad_units;
  for (size_t i = path.size(); i < units; ++i) put(0, 2);
  return out;
}

TEST(RecycleIndex, VersionsAndShortFiles) {
  const std::u16string path = u"C:\\Comics\\a.jpg";
  EXPECT_EQ(parse_recycle_index(index_bytes(1, path)), path);
  EXPECT_EQ(parse_recycle_index(index_bytes(2, path)), path);
  EXPECT_EQ(parse_recycle_index(index_bytes(2, path, 3)), path);  // ended by its first 0 unit

  auto v1 = index_bytes(1, path);
  v1.pop_back();
  EXPECT_EQ(parse_recycle_index(v1), std::nullopt);  // 543 bytes
  auto v2 = index_bytes(2, path);
  // The path has 15 units and its count says 16, so the file needs 28 + 32 = 60 bytes and now has
  // 59.
  v2.pop_back();
  EXPECT_EQ(parse_recycle_index(v2), std::nullopt);  // shorter than its count
  // One byte short of the 28 that come before a version 2 path.
  EXPECT_EQ(parse_recycle_index(std::vector<uint8_t>(27, 0)), std::nullopt);
  EXPECT_EQ(parse_recycle_index(index_bytes(3, path)), std::nullopt);
  EXPECT_EQ(parse_recycle_index({}), std::nullopt);

  // A version 2 path that fills its count has no ending 0 of its own.
  auto full = index_bytes(2, u"C:\\x", 0);
  // Offset 24 is the low byte of the count. It goes from 5 to 4, and the resize then cuts the
  // ending zero, leaving exactly the four units of the path.
  full[24] = 4;
  full.resize(28 + 8);
  EXPECT_EQ(parse_recycle_index(full), u"C:\\x");
}

TEST(RecycleFailure, NamesTheSystemsTextElseTheCode) {
  EXPECT_EQ(recycle_failure_text(std::string_view("Access is denied.")),
            "Couldn't move the file to the Recycle Bin (Access is denied)");
  // Text made only of spaces and dots says nothing, so the result is the one for code 0. The casts
  // here pick the overload.
  EXPECT_EQ(recycle_failure_text(std::string_view(" . ")), recycle_failure_text(uint32_t(0)));
  EXPECT_EQ(recycle_failure_text(uint32_t(0x80004005)), "Couldn't move the file to the Recycle Bin (0x80004005)");
}

TEST(RecycleRestore, PathPrefixes) {
  struct Case {
    const char* path;
    std::optional<std::string_view> prefix;
  };
  // The prefix comes back as written, with its case and slashes kept. A network path needs both
  // server and share; a path that is relative, rooted without a drive, or in the device namespace
  // has none.
  const Case cases[] = {
      {"C:\\Comics\\a.jpg", "C:"},
      {"d:/x", "d:"},
      {"\\\\server\\share\\a.jpg", "\\\\server\\share"},
      {"//server/share/a.jpg", "//server/share"},
      {"\\\\?\\C:\\a.jpg", "\\\\?\\C:"},
      {"\\\\?\\UNC\\server\\share\\a.jpg", "\\\\?\\UNC\\server\\share"},
      {"Comics\\a.jpg", std::nullopt},
      {"\\Comics\\a.jpg", std::nullopt},
      {"/home/a.jpg", std::nullopt},
      {"\\\\.\\COM1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(path_prefix(c.path), c.prefix) << c.path;
}

// A drive C: mapped to a folder the test makes, with a Recycle Bin holding
// the current user's folder and another user's.
class RecycleBin : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder_template[] = "/tmp/velk-recycle-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    drive_ = folder_template;
    mine_ = drive_ + "/$Recycle.Bin/" + kSid;
    theirs_ = drive_ + "/$Recycle.Bin/S-1-5-21-100-200-300-1002";
    ASSERT_TRUE(os::create_folders(mine_));
    ASSERT_TRUE(os::create_folders(theirs_));
    // Turns C:\Comics\a.jpg into the temporary folder plus /Comics/a.jpg. It captures this, so the
    // fixture has to outlive the calls made through system_.
    system_.local_path = [this](std::string_view path) -> std::optional<std::string> {
      if (!path.starts_with("C:")) return std::nullopt;
      std::string local = drive_ + std::string(path.substr(2));
      for (char& c : local)
        if (c == '\\') c = '/';
      return local;
    };
    // One test replaces this callback to act as a system that can't name its user.
    system_.user_sid = [] { return std::optional<std::string>(kSid); };
  }
  void TearDown() override { (void)std::system(("rm -rf '" + drive_ + "'").c_str()); }

  // A $I/$R pair; `age` seconds old.
  void deleted(const std::string& folder, const std::string& id, uint64_t version, std::u16string_view path,
               int age = 0, const std::string& content = "data") {
    // The id carries the extension and is what ties the pair together: ABC123.jpg gives
    // $IABC123.jpg and $RABC123.jpg.
    ASSERT_TRUE(os::write_file(folder + "/$I" + id, index_bytes(version, path)));
    ASSERT_TRUE(os::write_file(folder + "/$R" + id, std::vector<uint8_t>(content.begin(), content.end())));
    // Only the index file is dated. The time stored inside it is the same for every pair, so the
    // file's modification time is what tells newer from older.
    const struct utimbuf times {1700000000 - age, 1700000000 - age};
    ::utime((folder + "/$I" + id).c_str(), &times);
  }
  std::string read_text(const std::string& path) {
    auto bytes = os::read_file(path);
    // A marker in place of the content makes a missing file show up as a plain mismatch in the
    // comparison.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
  }

  std::string drive_, mine_, theirs_;
  RecycleBinSystem system_;
};

TEST_F(RecycleBin, RestoresVersion1And2) {
  ASSERT_TRUE(os::create_folders(drive_ + "/Comics"));
  deleted(mine_, "ABC123.jpg", 1, u"C:\\Comics\\a.jpg", 0, "one");
  deleted(mine_, "DEF456.jpg", 2, u"C:\\Comics\\b.jpg", 0, "two");
  EXPECT_TRUE(std::holds_alternative<Restored>(restore_from_recycle_bin("C:\\Comics\\a.jpg", system_)));
  EXPECT_TRUE(std::holds_alternative<Restored>(restore_from_recycle_bin("C:\\Comics\\b.jpg", system_)));
  EXPECT_EQ(read_text(drive_ + "/Comics/a.jpg"), "one");
  EXPECT_EQ(read_text(drive_ + "/Comics/b.jpg"), "two");
  EXPECT_FALSE(os::file_exists(mine_ + "/$IABC123.jpg"));
  EXPECT_FALSE(os::file_exists(mine_ + "/$RDEF456.jpg"));
}

TEST_F(RecycleBin, CaseDifferentPathMatchesAndParentIsRecreated) {
  // No Comics folder is made here, so the restore has to create both levels of the parent.
  deleted(mine_, "X1.png", 2, u"C:\\Comics\\ÄRGER\\İ.png");
  const auto outcome = restore_from_recycle_bin("C:\\comics\\ärger\\i̇.png", system_);
  ASSERT_TRUE(std::holds_alternative<Restored>(outcome));
  // The file returns under the spelling that was asked for, not the one in the index. Lowercasing
  // İ gives an i and a combining dot, so the two paths can match without having the same length.
  EXPECT_EQ(read_text(drive_ + "/comics/ärger/i̇.png"), "data");
}

TEST_F(RecycleBin, ShortAndUnknownIndexFilesAreSkipped) {
  auto v1 = index_bytes(1, u"C:\\a.jpg");
  // Cut to 300 of the 544 bytes that version 1 needs, though the path itself is still complete.
  v1.resize(300);
  ASSERT_TRUE(os::write_file(mine_ + "/$IV1SHORT", v1));
  ASSERT_TRUE(os::write_file(mine_ + "/$IV9", index_bytes(9, u"C:\\a.jpg")));
  // This item has its data file, so the unknown version alone is the reason to skip it.
  ASSERT_TRUE(os::write_file(mine_ + "/$RV9", std::vector<uint8_t>{1}));
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_from_recycle_bin("C:\\a.jpg", system_)));
  EXPECT_TRUE(os::file_exists(mine_ + "/$RV9"));
}

TEST_F(RecycleBin, OnlyTheNewest64AreExamined) {
  for (int i = 0; i < 100; ++i) {
    const std::string id = "N" + std::to_string(i);
    const std::u16string path = utf8_to_utf16("C:\\p\\" + std::to_string(i) + ".jpg");
    deleted(mine_, id, 2, path, i * 10);  // i = 0 is the newest
  }
  // Items 0 to 63 are the newest 64, which makes 64 the first one out of reach and 63 the last
  // within it.
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_from_recycle_bin("C:\\p\\64.jpg", system_)));
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_from_recycle_bin("C:\\p\\99.jpg", system_)));
  EXPECT_TRUE(os::file_exists(mine_ + "/$RN99"));
  EXPECT_TRUE(std::holds_alternative<Restored>(restore_from_recycle_bin("C:\\p\\63.jpg", system_)));
  // With one index file gone, the 65th newest is now among the 64.
  EXPECT_TRUE(std::holds_alternative<Restored>(restore_from_recycle_bin("C:\\p\\64.jpg", system_)));
}

TEST_F(RecycleBin, ATakenTargetIsNeverReplaced) {
  ASSERT_TRUE(os::create_folders(drive_ + "/Comics"));
  deleted(mine_, "T.jpg", 2, u"C:\\Comics\\a.jpg", 0, "old");
  ASSERT_TRUE(os::write_file(drive_ + "/Comics/a.jpg", std::vector<uint8_t>{'n', 'e', 'w'}));
  const auto outcome = restore_from_recycle_bin("C:\\Comics\\a.jpg", system_);
  ASSERT_TRUE(std::holds_alternative<RestoreError>(outcome));
  EXPECT_NE(std::get<RestoreError>(outcome).text.find("exists"), std::string::npos)
      << std::get<RestoreError>(outcome).text;
  // A refusal changes nothing: the newer file, the deleted data and its index all stay, so the
  // item can still be restored later.
  EXPECT_EQ(read_text(drive_ + "/Comics/a.jpg"), "new");
  EXPECT_EQ(read_text(mine_ + "/$RT.jpg"), "old");
  EXPECT_TRUE(os::file_exists(mine_ + "/$IT.jpg"));
}

TEST_F(RecycleBin, AnotherUsersDeletionIsNotRestored) {
  deleted(theirs_, "O.jpg", 2, u"C:\\Shared\\a.jpg");
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_from_recycle_bin("C:\\Shared\\a.jpg", system_)));
  EXPECT_TRUE(os::file_exists(theirs_ + "/$RO.jpg"));
  // Without a known user no folder counts as one's own, so even the item in the first user's
  // folder isn't found.
  system_.user_sid = [] { return std::optional<std::string>(); };
  deleted(mine_, "M.jpg", 2, u"C:\\Shared\\a.jpg");
  EXPECT_TRUE(std::holds_alternative<NotInRecycleBin>(restore_from_recycle_bin("C:\\Shared\\a.jpg", system_)));
}

// The single quotes in the shell command matter: without them the shell would expand $Recycle as a
// variable and the wrong path would be removed.
TEST_F(RecycleBin, MissingDriveAndMissingRecycleBin) {
  // Neither path has a drive prefix, so the answer comes before any bin could be looked for.
  EXPECT_TRUE(std::holds_alternative<DriveMissing>(restore_from_recycle_bin("Comics\\a.jpg", system_)));
  EXPECT_TRUE(std::holds_alternative<DriveMissing>(restore_from_recycle_bin("/home/a.jpg", system_)));
  (void)std::system(("rm -rf '" + drive_ + "/$Recycle.Bin'").c_str());
  // The drive still resolves but its bin is gone, which is reported as an error with a text and
  // not as a missing drive or a missing item.
  const auto outcome = restore_from_recycle_bin("C:\\a.jpg", system_);
  ASSERT_TRUE(std::holds_alternative<RestoreError>(outcome));
  EXPECT_FALSE(std::get<RestoreError>(outcome).text.empty());
}

}  // namespace recycle_restore_test
}  // namespace velk::app

namespace velk::app {
namespace recycle_restore_test {

// Reuses the fixture under a suite name of its own for the tests that start from a recorded item.
class TrashedRestore : public RecycleBin {};

TEST_F(TrashedRestore, TheRecordedItemComesBackBeforeANewerOneOfTheSamePath) {
  ASSERT_TRUE(os::create_folders(drive_ + "/Comics"));
  const std::string bin = std::string("C:\\$Recycle.Bin\\") + kSid + "\\";
  // Sixty seconds older than the next one, so a search by path alone would pick the other.
  deleted(mine_, "OLD1.jpg", 2, u"C:\\Comics\\a.jpg", 60, "moved by us");
  deleted(mine_, "NEW1.jpg", 2, u"C:\\Comics\\a.jpg", 0, "moved since");
  deleted(mine_, "ELSE.jpg", 2, u"C:\\Comics\\b.jpg", 0, "another file");

  struct Case {
    const char* what;
    std::optional<std::string> item;
    std::string back;
  };
  // The order counts: the first case uses up the older item. In the second, the recorded item's
  // index names b.jpg, so the search goes by path and finds the newer one, which is still there.
  const Case cases[] = {
      // Both of the same path are there: the path alone would give the newer.
      {"the recorded item", bin + "$ROLD1.jpg", "moved by us"},
      {"an item naming another path falls back to the path", bin + "$RELSE.jpg", "moved since"},
  };
  for (const Case& c : cases) {
    const auto outcome = restore_trashed_file({"C:\\Comics\\a.jpg", c.item}, system_);
    ASSERT_TRUE(std::holds_alternative<Restored>(outcome)) << c.what;
    EXPECT_EQ(read_text(drive_ + "/Comics/a.jpg"), c.back) << c.what;
    // Frees the target for the next case; a file left there would turn the next restore into an
    // error.
    ASSERT_TRUE(os::remove_file(drive_ + "/Comics/a.jpg"));
  }
  EXPECT_FALSE(os::file_exists(mine_ + "/$IOLD1.jpg")) << "the index file goes with its data";
  EXPECT_TRUE(os::file_exists(mine_ + "/$RELSE.jpg")) << "another path's item stays";
}

TEST_F(TrashedRestore, AFileMadeThereSinceIsNeverReplaced) {
  ASSERT_TRUE(os::create_folders(drive_ + "/Comics"));
  deleted(mine_, "OLD1.jpg", 2, u"C:\\Comics\\a.jpg", 0, "moved by us");
  ASSERT_TRUE(os::write_file(drive_ + "/Comics/a.jpg", std::vector<uint8_t>{'n', 'e', 'w'}));
  const auto outcome =
      restore_trashed_file({"C:\\Comics\\a.jpg", std::string("C:\\$Recycle.Bin\\") + kSid + "\\$ROLD1.jpg"}, system_);
  // Naming the exact item doesn't override the rule for a taken target: the file there keeps its
  // content and the item stays in the bin.
  EXPECT_TRUE(std::holds_alternative<RestoreError>(outcome));
  EXPECT_EQ(read_text(drive_ + "/Comics/a.jpg"), "new");
  EXPECT_TRUE(os::file_exists(mine_ + "/$ROLD1.jpg"));
}

}  // namespace recycle_restore_test
}  // namespace velk::app
