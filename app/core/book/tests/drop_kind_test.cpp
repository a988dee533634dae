/*
 * Checks what is shown while files are dragged over the window and which of them a drop then
 * opens. Classification asks about paths only through a small file system interface, so most tests
 * run on a table in memory and one runs on the real disk. The resulting feedback drives both the
 * text shown and the choice of paths to open, which keeps the two in agreement.
 */
#include "app/core/book/drop_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/core/base/app_messages.h"
#include "kit/core/os.h"

namespace velk::app {
namespace drop_kind_test {

// One path of the fake disk. The two flags answer the content questions that the real file system
// would settle by reading the file.
struct FakeEntry {
  DropPathFacts facts;
  bool archive = false;
  bool multipage = false;
};

class FakeDropFs final : public DropFileSystem {
 public:
  // std::less<> allows lookups by string_view without building a string for each question.
  std::map<std::string, FakeEntry, std::less<>> entries;
  // A path that is not in the table gets default facts, which stand for a path that does not
  // exist; the gone.jpg case relies on this.
  DropPathFacts facts(std::string_view p) const override {
    const auto it = entries.find(p);
    return it == entries.end() ? DropPathFacts{} : it->second.facts;
  }
  bool is_archive(std::string_view p) const override {
    const auto it = entries.find(p);
    return it != entries.end() && it->second.archive;
  }
  bool is_multipage_tiff(std::string_view p) const override {
    const auto it = entries.find(p);
    return it != entries.end() && it->second.multipage;
  }
};

FakeDropFs sample_fs() {
  FakeDropFs fs;
  // The order is exists, folder, link. A link to a folder therefore has all three set, and a link
  // to an image only the first and the last.
  const DropPathFacts file{true, false, false};
  fs.entries["/d/a.jpg"] = {file};
  fs.entries["/d/b.jpg"] = {file};
  fs.entries["/d/c.jpg"] = {file};
  fs.entries["/d/book.cbz"] = {file, true};
  fs.entries["/d/scan.tif"] = {file, false, true};
  fs.entries["/d/flat.tif"] = {file};
  fs.entries["/d/notes.txt"] = {file};
  fs.entries["/d/folder"] = {{true, true, false}};
  fs.entries["/d/folder-link"] = {{true, true, true}};
  fs.entries["/d/image-link.jpg"] = {{true, false, true}};
  return fs;
}

// The fake compares paths as plain text, so "/d/folder/" is not its entry "/d/folder" and counts
// as missing. The name shown is still "folder", because it is taken from the path alone.
TEST(DropKind, ClassifiesTheTableOfDrags) {
  const FakeDropFs fs = sample_fs();
  using S = std::vector<std::string>;
  struct Case {
    const char* what;
    S paths;
    std::optional<DropFeedback> want;
  };
  // The expected values are the kind, a count that is 0 except for Images, the name, and a flag
  // for a drop that opens only the first path. Two images and a folder thus give Open with "a.jpg"
  // and true, while three images give a count of 3 and no name.
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"one archive", {"/d/book.cbz"}, DropFeedback{DropKind::Archive, 0, "book.cbz", false}},
      {"a folder", {"/d/folder"}, DropFeedback{DropKind::Folder, 0, "folder", false}},
      {"a folder named with a trailing slash", {"/d/folder/"}, DropFeedback{DropKind::Refused, 0, "folder", false}},
      {"a link to a folder is no folder", {"/d/folder-link"}, DropFeedback{DropKind::Refused, 0, "folder-link", false}},
      {"a many-page TIFF", {"/d/scan.tif"}, DropFeedback{DropKind::Archive, 0, "scan.tif", false}},
      {"a one-page TIFF", {"/d/flat.tif"}, DropFeedback{DropKind::Open, 0, "flat.tif", false}},
      {"one image", {"/d/a.jpg"}, DropFeedback{DropKind::Open, 0, "a.jpg", false}},
      {"a text file", {"/d/notes.txt"}, DropFeedback{DropKind::Refused, 0, "notes.txt", false}},
      {"three images", {"/d/a.jpg", "/d/b.jpg", "/d/c.jpg"}, DropFeedback{DropKind::Images, 3, "", false}},
      {"two images and a folder", {"/d/a.jpg", "/d/b.jpg", "/d/folder"},
       DropFeedback{DropKind::Open, 0, "a.jpg", true}},
      {"an image and a link to one", {"/d/a.jpg", "/d/image-link.jpg"},
       DropFeedback{DropKind::Open, 0, "a.jpg", true}},
      {"an image and a missing one", {"/d/a.jpg", "/d/gone.jpg"}, DropFeedback{DropKind::Open, 0, "a.jpg", true}},
      {"an image and a many-page TIFF", {"/d/a.jpg", "/d/scan.tif"},
       DropFeedback{DropKind::Open, 0, "a.jpg", true}},
      {"a folder first, then images", {"/d/folder", "/d/a.jpg"}, DropFeedback{DropKind::Folder, 0, "folder", true}},
      {"a root path is its own name", {"/"}, DropFeedback{DropKind::Refused, 0, "/", false}},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_drop(c.paths, fs), c.want) << c.what;
}

TEST(DropKind, TheDropOpensWhatTheFeedbackShowed) {
  const FakeDropFs fs = sample_fs();
  const std::vector<std::string> mixed = {"/d/a.jpg", "/d/b.jpg", "/d/folder"};
  // For a mixed drag the feedback named only the first path, so only that one may open. A pure set
  // of images passes through whole and in its given order.
  EXPECT_EQ(dropped_paths_to_open(*classify_drop(mixed, fs), mixed), std::vector<std::string>{"/d/a.jpg"});
  const std::vector<std::string> images = {"/d/a.jpg", "/d/b.jpg", "/d/c.jpg"};
  EXPECT_EQ(dropped_paths_to_open(*classify_drop(images, fs), images), images);
}

TEST(DropKind, FeedbackTexts) {
  // The texts follow the process-wide UI language, so it is set here instead of relying on what an
  // earlier test left.
  kit::set_ui_language(2);
  EXPECT_EQ(drop_feedback_text({DropKind::Images, 3, "", false}), "3 images");
  // A count of one needs its own singular form.
  EXPECT_EQ(drop_feedback_text({DropKind::Images, 1, "", false}), "1 image");
  EXPECT_EQ(drop_feedback_text({DropKind::Archive, 0, "b.cbz", false}), "Archive: b.cbz");
  EXPECT_EQ(drop_feedback_text({DropKind::Folder, 0, "x", false}), "Folder: x");
  EXPECT_EQ(drop_feedback_text({DropKind::Open, 0, "a.jpg", false}), "Drop to open");
  EXPECT_EQ(drop_feedback_text({DropKind::Refused, 0, "n.txt", false}), "Can't open this file");
}

TEST(DropKind, TheSystemSeamSeesLinksToFolders) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time apart, and the removal clears what an aborted
  // run with the same id may have left.
  const fs::path dir = fs::path(os::temp_dir()) / ("velk-drop-" + std::to_string(os::process_id()));
  fs::remove_all(dir);
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  const DropFileSystem& sys = system_drop_file_system();
  const DropPathFacts real = sys.facts((dir / "real").string());
  const DropPathFacts link = sys.facts((dir / "link").string());
  EXPECT_TRUE(real.exists && real.folder && !real.link);
  // The folder fact follows the link while the link fact describes the path itself. Both are
  // needed, since by the folder fact alone the link would look like a real folder.
  EXPECT_TRUE(link.exists && link.folder && link.link);
  EXPECT_FALSE(sys.facts((dir / "none").string()).exists);
  const std::vector<std::string> one = {(dir / "link").string()};
  // This joins the real file system to the classification: a link to a folder is refused here just
  // as in the table above.
  EXPECT_EQ(classify_drop(one, sys)->kind, DropKind::Refused);
  fs::remove_all(dir);
}

}  // namespace drop_kind_test
}  // namespace velk::app
