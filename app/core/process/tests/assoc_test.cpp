// The registration plans against a registry in memory: the associations'
// removal pass, the empty set, the write table and its failures, the
// command-line runs, the thumbnail handlers beside other programs' and the
// DLL copy in the configuration folder.
#include "app/core/process/assoc.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/core/process/file_types.h"
#include "app/core/tests/fake_registry.h"
#include "kit/core/os.h"

namespace velk::app {
namespace assoc_test {

constexpr std::string_view kExe = "C:\\Apps\\VelkView\\velkview.exe";
// Another copy of the program. Its file name is the same, so both copies share the
// Applications\\velkview.exe key and differ in the commands written there.
constexpr std::string_view kOtherExe = "D:\\Old\\velkview.exe";
const std::string kClasses = "Software\\Classes\\";
const std::string kCaps = "Software\\VelkView\\Capabilities";
const std::string kSupported = kClasses + "Applications\\velkview.exe\\SupportedTypes";
const std::string kThumbClass = kClasses + "CLSID\\{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";

// For "cbz" this is Software\\Classes\\.cbz\\OpenWithProgids. A program adds a value named after
// its own class there, so several can be listed side by side.
std::string progids(std::string_view ext) { return kClasses + "." + std::string(ext) + "\\OpenWithProgids"; }
// The key whose default value names the class drawing the extension's thumbnails. It holds one
// class at a time, unlike OpenWithProgids, which is why replacing and restoring it has tests of
// its own.
std::string handler(std::string_view ext) {
  return kClasses + "." + std::string(ext) + "\\ShellEx\\{E357FCCD-A995-4576-B01F-234630154E96}";
}

std::vector<std::string> strings(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : " ") + s;
  return out;
}

// The lists are compared as joined text, so their order is fixed along with their content.
TEST(AssocGroups, ClassesExpandToTheirFormats) {
  EXPECT_EQ(joined(assoc_group_extensions(ASSOC_GROUPS[1])),
            "apng avci avif avifs bmp dib exif gif hdp heic heics heif heifs hif ico icon jfif jpe jpeg jpg jxl jxr "
            "png rle svg tif tiff wdp webp");
  EXPECT_EQ(joined(assoc_group_extensions(ASSOC_GROUPS[2])),
            "astc bpg cin cur dds dpx emf emz exr hdr icb iff ilbm j2c j2k jp2 jpc jpf jps jpx ktx ktx2 lbm mac mpo "
            "pam pbm pcd pcx pfm pgm pnm pntg ppm psb psd pvr qoi sgi svgz tga vda vst wmf wmz xbm xpm");
  EXPECT_EQ(joined(assoc_group_extensions(ASSOC_GROUPS[3])),
            "3fr arw cr2 cr3 crw dcr dng erf fff iiq kdc mrw nef nrw orf ori pef raf raw rw2 rwl sr2 srf srw x3f");
  // Every default is a group extension, once.
  const std::set<std::string_view> defaults(DEFAULT_ASSOC_EXTS.begin(), DEFAULT_ASSOC_EXTS.end());
  // The set drops repeats, so 48 is the number of distinct defaults; the loop then looks each of
  // them up in the program's full list.
  EXPECT_EQ(defaults.size(), 48u);
  for (std::string_view ext : DEFAULT_ASSOC_EXTS)
    EXPECT_TRUE(std::ranges::count(program_extensions(), ext) == 1) << ext;
  EXPECT_EQ(joined(thumbnail_extensions()),
            "cb7 cbr cbt cbz 7z rar zip dds exr hdr jp2 jxl pcx pnm psb psd qoi svg tga");
}

TEST(AssocGroups, ProgIdIsTheFirstGroupsOrTheImageOne) {
  EXPECT_EQ(group_prog_id("cbz"), "VelkView.Book");
  EXPECT_EQ(group_prog_id("7z"), "VelkView.Book");
  EXPECT_EQ(group_prog_id("jpg"), "VelkView.Image");
  EXPECT_EQ(group_prog_id("nef"), "VelkView.Image");
  EXPECT_EQ(group_prog_id("pict"), "VelkView.Image");  // in no group
}

// Starts each test with values of other programs in a fresh registry. The tests check afterwards
// that these survived, so changing them here means changing those expectations too. Writes go
// below "Software", the same root the constants above start with.
class Associations : public ::testing::Test {
 protected:
  void SetUp() override {
    // What other programs keep there stays theirs.
    reg.set(kClasses + ".png", std::nullopt, "pngfile");
    reg.set(kClasses + ".cbz", std::nullopt, "OtherReader.cbz");
    reg.set(progids("png"), "Other.Png", "");
    reg.set("Software\\RegisteredApplications", "Other", "Software\\Other\\Capabilities");
  }
  AssocStatus write(std::initializer_list<const char*> wanted, std::string_view exe = kExe) {
    return write_associations(reg, "Software", exe, strings(wanted));
  }
  FakeRegistry reg;
};

// "nosuch" belongs to no group: it is skipped, and the write still succeeds.
TEST_F(Associations, WritesTheVerbTheServerAndTheExtensionLists) {
  ASSERT_TRUE(write({"cbz", "jpg", "nosuch"}));
  const std::string open = "\"C:\\Apps\\VelkView\\velkview.exe\" \"%1\"";
  for (const char* prog : {"VelkView.Book", "VelkView.Image"}) {
    const std::string base = kClasses + prog;
    EXPECT_EQ(reg.value(base + "\\DefaultIcon"), "\"C:\\Apps\\VelkView\\velkview.exe\",0");
    EXPECT_EQ(reg.value(base + "\\shell\\open\\command"), open);
    // The class named here is the one registered below with a LocalServer32. With this value
    // present the shell hands the open to that COM class instead of running the command text.
    EXPECT_EQ(reg.value(base + "\\shell\\open\\command", "DelegateExecute"), "{4A143225-C143-4FDA-836F-EA5521CAB350}");
  }
  EXPECT_EQ(reg.value(kClasses + "VelkView.Book"), "VelkView Comic Book");
  EXPECT_EQ(reg.value(kClasses + "VelkView.Book", "FriendlyTypeName"), "VelkView Comic Book");
  EXPECT_EQ(reg.value(kClasses + "VelkView.Image"), "VelkView Image");
  const std::string clsid = kClasses + "CLSID\\{4A143225-C143-4FDA-836F-EA5521CAB350}";
  EXPECT_EQ(reg.value(clsid), "VelkView");
  // The server command is the quoted path alone, without the "%1" of the open command.
  EXPECT_EQ(reg.value(clsid + "\\LocalServer32"), "\"C:\\Apps\\VelkView\\velkview.exe\"");
  EXPECT_EQ(reg.value(kClasses + "Applications\\velkview.exe", "FriendlyAppName"), "VelkView");
  EXPECT_EQ(reg.value(kClasses + "Applications\\velkview.exe\\shell\\open\\command"), open);
  // The Applications key has the same command but no delegate, so opening through it starts the
  // program with the path as its argument.
  EXPECT_FALSE(reg.value(kClasses + "Applications\\velkview.exe\\shell\\open\\command", "DelegateExecute"));
  EXPECT_EQ(reg.value(kCaps, "ApplicationName"), "VelkView");
  EXPECT_EQ(reg.value(kCaps, "ApplicationDescription"), "Image and comic book viewer");
  EXPECT_EQ(reg.value("Software\\RegisteredApplications", "VelkView"), "Software\\VelkView\\Capabilities");
  // The value's name carries the meaning and its data is empty. An empty string therefore means
  // present here, while a missing value has no result.
  EXPECT_EQ(reg.value(progids("cbz"), "VelkView.Book"), "");
  EXPECT_EQ(reg.value(progids("jpg"), "VelkView.Image"), "");
  EXPECT_EQ(reg.value(kSupported, ".cbz"), "");
  EXPECT_EQ(reg.value(kCaps + "\\FileAssociations", ".cbz"), "VelkView.Book");
  EXPECT_EQ(reg.value(kCaps + "\\FileAssociations", ".jpg"), "VelkView.Image");
  EXPECT_FALSE(reg.has_key(progids("nosuch")));
  // Never an extension's default value.
  EXPECT_EQ(reg.value(kClasses + ".cbz"), "OtherReader.cbz");
  EXPECT_FALSE(reg.value(kClasses + ".jpg"));
  // Reading the set back gives the known extensions without "nosuch".
  EXPECT_EQ(association_group_extensions(reg, "Software"), strings({"cbz", "jpg"}));
  EXPECT_EQ(reg.open_count(), 0u);
}

// The second write must take out what the first one added and the new set lacks. The removed value
// is the program's own, so Other.Png in the same key stays.
TEST_F(Associations, ASmallerSetRemovesOnlyTheDroppedExtensions) {
  ASSERT_TRUE(write({"jpg", "png", "cbz"}));
  ASSERT_TRUE(write({"jpg"}));
  for (const char* ext : {"png", "cbz"}) {
    EXPECT_FALSE(reg.value(progids(ext), std::string(group_prog_id(ext)))) << ext;
    EXPECT_FALSE(reg.value(kSupported, "." + std::string(ext))) << ext;
    EXPECT_FALSE(reg.value(kCaps + "\\FileAssociations", "." + std::string(ext))) << ext;
  }
  EXPECT_EQ(reg.value(progids("png"), "Other.Png"), "");
  // The book class stays although no book extension is left: a set that isn't empty keeps both
  // classes registered.
  EXPECT_TRUE(reg.has_key(kClasses + "VelkView.Book\\shell\\open\\command"));
  EXPECT_TRUE(reg.has_key(kClasses + "VelkView.Image\\shell\\open\\command"));
  EXPECT_EQ(reg.value(kClasses + ".png"), "pngfile");
  EXPECT_EQ(reg.value(kClasses + ".cbz"), "OtherReader.cbz");
  EXPECT_EQ(association_group_extensions(reg, "Software"), strings({"jpg"}));
}

// An empty set is a full removal and not a write of empty lists. Capabilities goes, but the
// Software\\VelkView key above it stays, as does the other program's entry in
// RegisteredApplications.
TEST_F(Associations, TheEmptySetRemovesTheRegistrationButNotTheProgramsKey) {
  ASSERT_TRUE(write({"jpg", "cbz", "nef"}));
  ASSERT_TRUE(write({}));
  for (const std::string& gone :
       {kClasses + "VelkView.Book", kClasses + "VelkView.Image", kClasses + "Applications\\velkview.exe",
        kClasses + "CLSID\\{4A143225-C143-4FDA-836F-EA5521CAB350}", kCaps})
    EXPECT_FALSE(reg.has_key(gone)) << gone;
  EXPECT_FALSE(reg.value("Software\\RegisteredApplications", "VelkView"));
  EXPECT_EQ(reg.value("Software\\RegisteredApplications", "Other"), "Software\\Other\\Capabilities");
  EXPECT_TRUE(reg.has_key("Software\\VelkView"));
  EXPECT_FALSE(reg.value(progids("nef"), "VelkView.Image"));
  EXPECT_EQ(reg.value(kClasses + ".cbz"), "OtherReader.cbz");
  EXPECT_TRUE(association_group_extensions(reg, "Software").empty());
  EXPECT_EQ(reg.open_count(), 0u);
}

TEST_F(Associations, AFailingWriteEndsThePlanWithTheRegistryText) {
  // The first two writes are the book class's default value and its FriendlyTypeName; the third,
  // its icon, fails. Nothing is rolled back: the two values remain, and the plan ends before it
  // reaches the jpg entries.
  reg.fail_write_at = 3;
  const AssocStatus status = write({"jpg"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Registry (write value): Access is denied.");
  EXPECT_EQ(reg.value(kClasses + "VelkView.Book"), "VelkView Comic Book");
  EXPECT_EQ(reg.value(kClasses + "VelkView.Book", "FriendlyTypeName"), "VelkView Comic Book");
  EXPECT_FALSE(reg.value(kClasses + "VelkView.Book\\DefaultIcon"));
  EXPECT_FALSE(reg.value(progids("jpg"), "VelkView.Image"));
  EXPECT_EQ(reg.open_count(), 0u);
}

// Without a list the outcome depends on the registry. An empty one gets the 48 defaults; one that
// already holds cbz and webp keeps just those, while its commands move from the other copy's path
// to this one.
TEST_F(Associations, RegisterAloneWritesTheDefaultsThenKeepsTheSet) {
  ASSERT_TRUE(register_from_command_line(reg, RegisterLaunch{}, kOtherExe));
  const std::vector<std::string> first = association_group_extensions(reg, "Software");
  EXPECT_EQ(first.size(), 48u);
  ASSERT_TRUE(write({"cbz", "webp"}, kOtherExe));
  ASSERT_TRUE(register_from_command_line(reg, RegisterLaunch{}, kExe));
  EXPECT_EQ(association_group_extensions(reg, "Software"), strings({"cbz", "webp"}));
  EXPECT_EQ(reg.value(kClasses + "VelkView.Book\\shell\\open\\command"), "\"C:\\Apps\\VelkView\\velkview.exe\" \"%1\"");
  EXPECT_FALSE(commands_point_elsewhere(reg, "Software", kExe));
}

TEST_F(Associations, RegisterWithAListOrAll) {
  // Goes through the real argument parser, so the list's splitting is tested with the
  // registration. std::get throws if the arguments parse to another kind of launch.
  const auto parsed = [](std::initializer_list<const char*> args) {
    return std::get<RegisterLaunch>(parse_launch(strings(args), nullptr));
  };
  // Names have to match as they are written: ".PNG" isn't taken for png, and "foo" is unknown,
  // which leaves jpeg.
  ASSERT_TRUE(register_from_command_line(reg, parsed({"--register", "jpeg,.PNG,foo"}), kExe));
  EXPECT_EQ(association_group_extensions(reg, "Software"), strings({"jpeg"}));
  ASSERT_TRUE(register_from_command_line(reg, parsed({"--register", "all"}), kExe));
  EXPECT_EQ(association_group_extensions(reg, "Software"), program_extensions());
  // A list naming nothing known removes the registration.
  ASSERT_TRUE(register_from_command_line(reg, parsed({"--register", "foo"}), kExe));
  EXPECT_FALSE(reg.has_key(kClasses + "VelkView.Book"));
}

// Two copies share one set of keys, so the commands' path tells whose registration it is. A copy
// that finds another's path reports it as stale and removes nothing.
TEST_F(Associations, AnotherCopysRegistryIsLeftToIt) {
  ASSERT_TRUE(write({"cbz", "jpg"}, kOtherExe));
  ASSERT_TRUE(register_thumbnail_provider(reg, "Software", "C:\\t.dll", strings({"cbz"}), true));
  // A copy of the whole registry, so that the comparison further down catches a change to any key
  // and not just to the expected ones.
  const auto before = reg.keys;
  EXPECT_TRUE(commands_point_elsewhere(reg, "Software", kExe));
  const AssociationState state = association_state(reg, "Software", std::string(kExe));
  EXPECT_EQ(state.registered, strings({"cbz", "jpg"}));
  EXPECT_TRUE(state.stale);
  EXPECT_FALSE(association_state(reg, "Software", std::string(kOtherExe)).stale);
  // Without a known program path there is nothing to compare with, so the registration isn't
  // called stale.
  EXPECT_FALSE(association_state(reg, "Software", std::nullopt).stale);
  // Leaving the other copy's keys alone counts as success, not as an error.
  ASSERT_TRUE(unregister_from_command_line(reg, kExe));
  EXPECT_EQ(reg.keys, before);
  // Its own copy removes it, thumbnails too.
  ASSERT_TRUE(unregister_from_command_line(reg, kOtherExe));
  EXPECT_FALSE(reg.has_key(kClasses + "VelkView.Book"));
  EXPECT_FALSE(reg.has_key(handler("cbz")));
  EXPECT_FALSE(reg.has_key(kThumbClass));
}

// The open commands still match here; the server's command alone is enough to count as another
// copy. An empty registry doesn't, as it has no command that could differ.
TEST_F(Associations, OnlyTheServerCommandDiffering) {
  ASSERT_TRUE(write({"cbz"}));
  reg.set(kClasses + "CLSID\\{4A143225-C143-4FDA-836F-EA5521CAB350}\\LocalServer32", std::nullopt, "\"x.exe\"");
  EXPECT_TRUE(commands_point_elsewhere(reg, "Software", kExe));
  FakeRegistry empty;
  EXPECT_FALSE(commands_point_elsewhere(empty, "Software", kExe));
}

// Inherits the other programs' values from the fixture above. "ours" is the class id that ends
// kThumbClass, as it appears in a handler's default value.
class Thumbnails : public Associations {
 protected:
  AssocStatus apply(std::initializer_list<const char*> wanted, bool badge = true) {
    return register_thumbnail_provider(reg, "Software", "C:\\cfg\\thumbs\\t.dll", strings(wanted), badge);
  }
  const std::string ours = "{F0A0F679-D4BE-403E-92CF-CC8350F01FD8}";
  const std::string theirs = "{11111111-2222-3333-4444-555555555555}";
};

// The second set lacks zip, whose key goes completely because no handler was there before. The
// badge setting is stored with the class, and false is written as "0".
TEST_F(Thumbnails, ApplyingASetReplacesOnlyOurHandlers) {
  ASSERT_TRUE(apply({"cbz", "zip"}));
  ASSERT_TRUE(apply({"cbz", "psd"}, false));
  EXPECT_FALSE(reg.has_key(handler("zip")));
  EXPECT_EQ(reg.value(handler("cbz")), ours);
  EXPECT_EQ(reg.value(handler("psd")), ours);
  EXPECT_EQ(reg.value(kThumbClass), "VelkView Thumbnails");
  EXPECT_EQ(reg.value(kThumbClass, "Badge"), "0");
  EXPECT_EQ(reg.value(kThumbClass + "\\InprocServer32"), "C:\\cfg\\thumbs\\t.dll");
  EXPECT_EQ(reg.value(kThumbClass + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_FALSE(badge_enabled(reg, "Software"));
  EXPECT_EQ(reg.open_count(), 0u);
}

// Follows one extension through both owners. While zip isn't asked for, the other handler is
// untouched; asking for it replaces the handler, and dropping it brings the former one back
// instead of leaving the key empty.
TEST_F(Thumbnails, AnotherProgramsHandlerIsLeftOrKeptAndPutBack) {
  reg.set(handler("zip"), std::nullopt, theirs);
  ASSERT_TRUE(apply({"cbz"}));
  EXPECT_EQ(reg.value(handler("zip")), theirs);
  ASSERT_TRUE(apply({"cbz", "zip"}));
  EXPECT_EQ(reg.value(handler("zip")), ours);
  ASSERT_TRUE(apply({"cbz"}));
  EXPECT_EQ(reg.value(handler("zip")), theirs);
  // Once back, a removal of everything leaves it alone.
  ASSERT_TRUE(apply({"zip"}));
  ASSERT_TRUE(apply({}));
  EXPECT_EQ(reg.value(handler("zip")), theirs);
  EXPECT_FALSE(reg.has_key(handler("cbz")));
  EXPECT_FALSE(reg.has_key(kThumbClass));
}

// Class ids compare without regard to case but otherwise exactly. The lower-case one is reported
// as ours and removed by the next apply; the one with a trailing space is neither.
TEST_F(Thumbnails, OurClassInLowerCaseCounts) {
  std::string lower = ours;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
  reg.set(handler("cbr"), std::nullopt, lower);
  reg.set(handler("cbt"), std::nullopt, ours + " ");  // 39 characters: not ours
  EXPECT_EQ(thumbnail_state(reg, "Software", [](std::string_view) { return true; }).extensions, strings({"cbr"}));
  ASSERT_TRUE(apply({"psd"}));
  EXPECT_FALSE(reg.has_key(handler("cbr")));
  EXPECT_EQ(reg.value(handler("cbt")), ours + " ");
}

// Broken means that handlers are registered but their server can't be loaded: either the file is
// gone, or the key naming it is. With no handler registered a missing file doesn't matter.
TEST_F(Thumbnails, StateIsBrokenWhenTheServerFileIsGone) {
  const auto exists = [](std::string_view path) { return path == "C:\\cfg\\thumbs\\t.dll"; };
  const auto missing = [](std::string_view) { return false; };
  EXPECT_FALSE(thumbnail_state(reg, "Software", missing).broken);  // nothing registered
  ASSERT_TRUE(apply({"cbz", "tga"}));
  ThumbnailState state = thumbnail_state(reg, "Software", exists);
  EXPECT_EQ(state.extensions, strings({"cbz", "tga"}));
  EXPECT_FALSE(state.broken);
  EXPECT_TRUE(thumbnail_state(reg, "Software", missing).broken);
  reg.keys.erase(kThumbClass + "\\InprocServer32");
  EXPECT_TRUE(thumbnail_state(reg, "Software", exists).broken);
}

// The badge is on unless the value is exactly "0". A missing value, an empty one and "00" leave it
// on.
TEST_F(Thumbnails, BadgeIsOffOnlyForASingleZero) {
  EXPECT_TRUE(badge_enabled(reg, "Software"));
  for (const auto& [text, on] : std::vector<std::pair<std::string, bool>>{
           {"0", false}, {"00", true}, {"1", true}, {"", true}, {"0 ", true}, {"no", true}}) {
    reg.set(kThumbClass, "Badge", text);
    EXPECT_EQ(badge_enabled(reg, "Software"), on) << '"' << text << '"';
  }
}

TEST_F(Thumbnails, AFailingWriteStopsTheApply) {
  // The apply's second write fails, and no handler for cbz may be left behind by it.
  reg.fail_write_at = 2;
  const AssocStatus status = apply({"cbz"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Registry (write value): Access is denied.");
  EXPECT_FALSE(reg.has_key(handler("cbz")));
}

// The DLL copy in a configuration folder of its own.
class ThumbnailCopy : public Thumbnails {
 protected:
  void SetUp() override {
    Thumbnails::SetUp();
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // literal.
    char folder[] = "/tmp/assoc-copy-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    program = root + "/program";
    config = root + "/config";
    thumbs = config + "/thumbs";
    // Just the program folder is made. The configuration folder is missing at first, so a test
    // that doesn't create it also checks that the apply does.
    ASSERT_TRUE(os::create_folders(program));
    // The seams read the members when they are called, so a test can replace one of them after
    // SetUp.
    seams.program_folder = [this] { return std::optional<std::string>(program); };
    seams.config_dir = [this] { return std::optional<std::string>(config); };
    seams.last_error_text = [] { return std::string("The system cannot find the path specified."); };
  }
  // The result is dropped: a folder that can't be deleted doesn't fail the test.
  void TearDown() override { (void)std::system(("rm -rf '" + root + "'").c_str()); }

  void put_dll(std::string_view text) { put(program + "/velkview_thumbs.dll", text); }
  // A failed ASSERT returns from this helper alone; the test is marked as failed but carries on.
  static void put(const std::string& path, std::string_view text) {
    ASSERT_TRUE(os::write_file(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  }
  static std::string name_of(std::string_view text) {
    return thumbnail_copy_name(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // A folder that can't be listed gives an empty list, so a test can say that nothing was copied
  // whether or not the folder exists. Sorting makes the comparison independent of the order the
  // system returns.
  std::vector<std::string> listing() {
    auto names = os::list_folder(thumbs);
    if (!names) return {};
    std::sort(names->begin(), names->end());
    return *names;
  }
  std::string content(const std::string& path) {
    auto bytes = os::read_file(path);
    // The marker keeps a missing file apart from an empty one.
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<none>";
  }
  AssocStatus apply_copy(std::initializer_list<const char*> wanted) {
    return apply_thumbnail_copy(reg, strings(wanted), true, seams);
  }

  std::string root, program, config, thumbs;
  ThumbnailApplySeams seams;
};

TEST_F(ThumbnailCopy, NameIsTheContentHash) {
  // FNV-1a 64 of nothing is its offset basis; of "a" the published value.
  EXPECT_EQ(name_of(""), "velkview_thumbs-cbf29ce484222325.dll");
  EXPECT_EQ(name_of("a"), "velkview_thumbs-af63dc4c8601ec8c.dll");
}

// The copy's name follows from its content. The same DLL applied twice keeps its one file; a
// changed one gets a new name, the registry is pointed at it and the former copy is deleted.
TEST_F(ThumbnailCopy, OneDllOneCopyAChangedDllReplacesIt) {
  put_dll("first build");
  ASSERT_TRUE(apply_copy({"cbz"}));
  const std::string first = name_of("first build");
  EXPECT_EQ(listing(), strings({first.c_str()}));
  EXPECT_EQ(reg.value(kThumbClass + "\\InprocServer32"), thumbs + "/" + first);
  ASSERT_TRUE(apply_copy({"cbz", "psd"}));
  EXPECT_EQ(listing(), strings({first.c_str()}));

  put_dll("second build");
  ASSERT_TRUE(apply_copy({"cbz"}));
  const std::string second = name_of("second build");
  EXPECT_EQ(listing(), strings({second.c_str()}));
  EXPECT_EQ(content(thumbs + "/" + second), "second build");
  EXPECT_EQ(reg.value(kThumbClass + "\\InprocServer32"), thumbs + "/" + second);
}

// Each kept name misses the pattern in one way: a capital in the stem, a capital extension, no
// hash, or another name. Two of them differ from the deleted file just in case, so the test needs
// a file system that tells case apart.
TEST_F(ThumbnailCopy, CleanupMatchesTheNameExactly) {
  put_dll("dll");
  ASSERT_TRUE(os::create_folders(thumbs));
  for (const char* keep : {"VelkView_thumbs-0000000000000000.dll", "velkview_thumbs-0000000000000000.DLL",
                           "velkview_thumbs.dll", "other.dll"})
    put(thumbs + "/" + keep, "x");
  put(thumbs + "/velkview_thumbs-0000000000000000.dll", "old");
  ASSERT_TRUE(apply_copy({"cbz"}));
  const std::string copy = name_of("dll");
  const std::vector<std::string> names = listing();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"VelkView_thumbs-0000000000000000.dll", "other.dll", copy,
                                   "velkview_thumbs-0000000000000000.DLL", "velkview_thumbs.dll"}));
}

// A file with the right name isn't enough. Its content must match too, whether it was replaced by
// something else or cut short, as with "the real".
TEST_F(ThumbnailCopy, ATamperedCopyOfTheRightNameIsRewritten) {
  put_dll("the real dll");
  ASSERT_TRUE(os::create_folders(thumbs));
  const std::string copy = thumbs + "/" + name_of("the real dll");
  put(copy, "planted");
  ASSERT_TRUE(apply_copy({"cbz"}));
  EXPECT_EQ(content(copy), "the real dll");
  put(copy, "the real");  // half written
  ASSERT_TRUE(apply_copy({"cbz"}));
  EXPECT_EQ(content(copy), "the real dll");
}

TEST_F(ThumbnailCopy, AMissingDllChangesNoKey) {
  // Registers directly, without a copy, so there is a working state to lose. The DLL was never put
  // in the program folder, and the failure must come before the first registry change.
  ASSERT_TRUE(apply({"cbz"}));
  const auto before = reg.keys;
  const AssocStatus status = apply_copy({"cbz", "zip"});
  ASSERT_FALSE(status);
  // The text between the brackets comes from the system and differs between platforms, so just the
  // frame around it is compared.
  EXPECT_TRUE(status.error().starts_with("velkview_thumbs.dll is missing (")) << status.error();
  EXPECT_TRUE(status.error().ends_with(")"));
  EXPECT_EQ(reg.keys, before);
  EXPECT_TRUE(listing().empty());
}

// A removal clears the registry but leaves the copied file where it is; the cleanup of copies
// belongs to applying a set that isn't empty.
TEST_F(ThumbnailCopy, TheEmptySetRemovesKeysAndKeepsCopies) {
  put_dll("dll");
  ASSERT_TRUE(apply_copy({"cbz", "qoi"}));
  ASSERT_TRUE(apply_copy({}));
  EXPECT_FALSE(reg.has_key(handler("cbz")));
  EXPECT_FALSE(reg.has_key(handler("qoi")));
  EXPECT_FALSE(reg.has_key(kThumbClass));
  EXPECT_EQ(listing().size(), 1u);
}

TEST_F(ThumbnailCopy, NoProgramFolderEndsWithTheSystemsText) {
  // No folder at all, unlike a folder without the DLL: the error is then the system's last error
  // text as it stands.
  seams.program_folder = [] { return std::optional<std::string>(); };
  const AssocStatus status = apply_copy({"cbz"});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "The system cannot find the path specified.");
  EXPECT_FALSE(reg.has_key(kThumbClass));
}

}  // namespace assoc_test
}  // namespace velk::app

namespace velk::app {
namespace assoc_test {

// Runs the backend through one sequence in which each step builds on the registry left by the one
// before. The change notice has to go out after a failed apply too, since part of the keys may
// already be written.
TEST(AssocBackend, AppliesNotifyWhateverTheOutcome) {
  FakeRegistry reg;
  int notified = 0;
  std::vector<std::string> opened;
  std::optional<std::string> exe = std::string(kExe);
  AssocSystem system;
  // Captured by reference, so resetting exe further down takes the path away from a backend that
  // already exists.
  system.program_path = [&exe] { return exe; };
  system.notify_changed = [&notified] { ++notified; };
  system.open_uri = [&opened](std::string_view uri) { opened.emplace_back(uri); };
  system.path_exists = [](std::string_view) { return true; };
  system.thumbnails.program_folder = [] { return std::optional<std::string>(); };
  system.thumbnails.config_dir = [] { return std::optional<std::string>("/nowhere"); };
  system.thumbnails.last_error_text = [] { return std::string("no path"); };
  const auto backend = make_associations_backend(reg, system);

  ASSERT_TRUE(backend->apply_associations(strings({"cbz", "png"})));
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(backend->association_state().registered, strings({"cbz", "png"}));
  EXPECT_FALSE(backend->association_state().stale);
  // reg.writes is the number of writes so far, so this makes the very next one fail.
  reg.fail_write_at = reg.writes + 1;
  EXPECT_FALSE(backend->apply_associations(strings({"cbz"})));
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(backend->apply_thumbnail_handlers(strings({"cbz"}), true).error(), "no path");
  EXPECT_EQ(notified, 3);
  // Succeeds although the program folder is still unknown: an empty set needs no DLL.
  ASSERT_TRUE(backend->apply_thumbnail_handlers({}, true));
  EXPECT_EQ(notified, 4);
  exe.reset();
  // Without a path no command can be built, so the apply ends with its own text and not with the
  // registry's.
  EXPECT_EQ(backend->apply_associations(strings({"cbz"})).error(), "the program's path is unknown");
  EXPECT_FALSE(backend->association_state().stale);
  backend->open_default_apps();
  // The name at the end is the one written to RegisteredApplications, by which Windows finds the
  // program's page.
  EXPECT_EQ(opened, strings({"ms-settings:defaultapps?registeredAppUser=VelkView"}));
  EXPECT_FALSE(backend->applying_sets_default());
  EXPECT_TRUE(backend->linked_extensions().empty());
  // On by default, as the removal above left no badge value.
  EXPECT_TRUE(backend->badge_enabled());
}

}  // namespace assoc_test
}  // namespace velk::app
