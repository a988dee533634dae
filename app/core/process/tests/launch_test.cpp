/*
 * Feeds command lines to parse_launch and checks which alternative of the Launch variant comes
 * back, then checks the client size picked for given content, work area and dpi. The parse helper
 * supplies a path maker that puts a fixed folder in front, so an expected path shows which
 * argument was taken as the file. The size cases are a table of plain numbers and need no window.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/core/process/initial_size.h"
#include "app/core/process/launch.h"
#include "kit/core/i18n.h"

namespace velk::app {
namespace launch_test {

Launch parse(std::vector<std::string> args) {
  return parse_launch(args, [](std::string_view arg) { return "C:\\work\\" + std::string(arg); });
}

TEST(Launch, RegistrationTakesTheListedTableExtensionsOnly) {
  const Launch listed = parse({"--register", "jpg,.png,PNG,tiff"});
  ASSERT_TRUE(std::holds_alternative<RegisterLaunch>(listed));
  const auto& reg = std::get<RegisterLaunch>(listed);
  EXPECT_EQ(reg.scope, RegisterLaunch::Scope::Listed);
  // Compared as a set, so the order of the extensions does not matter here; the leading dot and
  // the upper case are both gone.
  EXPECT_EQ(std::set<std::string>(reg.extensions.begin(), reg.extensions.end()),
            (std::set<std::string>{"jpg", "png", "tiff"}));

  const Launch all = parse({"--register", "all", "extra"});
  ASSERT_TRUE(std::holds_alternative<RegisterLaunch>(all));
  EXPECT_EQ(std::get<RegisterLaunch>(all).scope, RegisterLaunch::Scope::All);
  EXPECT_EQ(std::get<RegisterLaunch>(parse({"--register"})).scope, RegisterLaunch::Scope::Current);
  // A list that names no known extension is still a registration, with nothing in it, and not an
  // error.
  EXPECT_TRUE(std::get<RegisterLaunch>(parse({"--register", ",,nothing"})).extensions.empty());
  EXPECT_TRUE(std::holds_alternative<UnregisterLaunch>(parse({"--unregister", "jpg"})));
}

TEST(Launch, TheComSwitchIsTenCharactersInAnyCaseAnywhere) {
  struct Case {
    std::vector<std::string> args;
    bool com;
  };
  // The first character may be a slash or one dash. "--Embedding" and "/Embedding2" have eleven
  // characters and fail, and "Embedding" fails for want of a prefix.
  const Case cases[] = {
      {{"/EMBEDDING"}, true},     {{"x.jpg", "-Embedding"}, true}, {{"/eMbEdDiNg", "--new"}, true},
      {{"/Embedding2"}, false},   {{"Embedding"}, false},          {{"+Embedding"}, false},
      {{"--Embedding"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::holds_alternative<ComLaunch>(parse(c.args)), c.com) << c.args[0];
}

TEST(Launch, OrdinaryOptionsAndTheLastPlainArgument) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> path, bench;
    bool new_instance;
  };
  // --bench-out takes the next argument whatever it looks like, so "--new" becomes its value in
  // the second case and no new instance is asked for. --register counts as a mode in first place;
  // after x.jpg it is one more plain argument, and the last of those wins.
  const Case cases[] = {
      {{"a.jpg", "b.jpg"}, "C:\\work\\b.jpg", std::nullopt, false},
      {{"--bench-out", "--new", "x.jpg"}, "C:\\work\\x.jpg", "--new", false},
      {{"--new", "x.jpg"}, "C:\\work\\x.jpg", std::nullopt, true},
      {{"x.jpg", "--register"}, "C:\\work\\--register", std::nullopt, false},
      {{"--bench-out", "a.tsv", "--bench-out", "b.tsv"}, std::nullopt, "b.tsv", false},
      {{"--bench-start", "/Embedding2"}, "C:\\work\\/Embedding2", std::nullopt, false},
      {{"--NEW"}, "C:\\work\\--NEW", std::nullopt, false},
      {{}, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const Launch launch = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<LaunchRequest>(launch));
    const auto& r = std::get<LaunchRequest>(launch);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.bench_out, c.bench);
    EXPECT_EQ(r.new_instance, c.new_instance);
    EXPECT_FALSE(r.from_shell);
    EXPECT_TRUE(r.shell_items.empty());
  }
}

TEST(Launch, ATrailingBenchOutIsAnEnglishErrorWhateverTheLanguage) {
  kit::set_ui_language(1);
  const Launch launch = parse({"x.jpg", "--bench-out"});
  // Set back before the assertions, since a failing ASSERT returns from the test at once.
  kit::set_ui_language(2);
  ASSERT_TRUE(std::holds_alternative<LaunchError>(launch));
  EXPECT_EQ(std::get<LaunchError>(launch).text, "--bench-out needs a file path");
}

TEST(InitialSize, ContentFitsIntoNinetyPercentOfTheWorkArea) {
  struct Case {
    uint32_t w, h;
    int64_t work_w, work_h;
    uint32_t dpi;
    ClientSize expected;
  };
  // 90% of 1920 x 1040 is 1728 x 936. Content more than twice as tall as wide keeps its width,
  // within the limits, and is cut in height; other content scales, so 4000 x 2000 times 0.432
  // gives 1728 x 864. The 320 x 240 minimum grows with the dpi: at 144 it is 480 x 360.
  const Case cases[] = {
      {1024, 768, 1920, 1040, 96, {1024, 768}},
      {1000, 3000, 1920, 1040, 96, {1000, 936}},  // a tall strip takes the height
      {100, 3000, 1920, 1040, 96, {320, 936}},    // not narrower than the minimum
      {5000, 20000, 1920, 1040, 96, {1728, 936}},
      {100, 100, 1920, 1040, 96, {320, 240}},
      {100, 100, 1920, 1040, 144, {480, 360}},
      {4000, 2000, 1920, 1040, 96, {1728, 864}},  // scaled down, aspect kept
      {2000, 4000, 1920, 1040, 96, {468, 936}},   // exactly twice: not a strip
      {1024, 768, -5, -5, 96, {320, 240}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(initial_client_size(c.w, c.h, c.work_w, c.work_h, c.dpi), c.expected)
        << c.w << "x" << c.h << " in " << c.work_w << "x" << c.work_h << " at " << c.dpi;
}

}  // namespace launch_test
}  // namespace velk::app
