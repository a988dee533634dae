/*
 * Checks the rules that pick a book's layout, reading direction and cover setting. Rules are read
 * from a JSON setting into ViewRule values and installed with set_view_rules as one shared list,
 * which resolve_book_view then consults. A condition is judged by the book's path or by the
 * entries the book holds. A view remembered for the book comes before the rules; otherwise each
 * property comes from the first matching rule that sets it, and the caller's defaults fill the
 * rest. Tests that install rules do it through RulesScope, so the shared list doesn't leak into
 * other tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/core/book/archive_book.h"
#include "app/core/store/view_rules.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace view_rules_test {

using testing::ScratchFolder;

kit::JsonValue json_of(std::string_view text) {
  auto parsed = kit::jsonc_parse(text);
  EXPECT_TRUE(parsed.ok() && parsed->root) << text;
  // The clone doesn't depend on the parse result, which is destroyed on return.
  return kit::clone_json_value(*parsed->root);
}

// The argument order is not the field order of ViewRule: kind comes first here and last in the
// struct. The rule is always switched on.
ViewRule rule(uint8_t kind, std::string text, uint8_t view = ViewRule::kViewUnset,
              uint8_t direction = ViewRule::kDirectionUnset, uint8_t cover = ViewRule::kCoverUnset) {
  return {std::move(text), true, direction, cover, view, kind};
}

// Meant for kinds that the path alone decides; Holds is covered through book_holds_entry and
// resolve_book_view.
RuleMatch matches(const ViewRule& r, std::string_view path) { return rule_condition_matches(r, path, nullptr); }

// Installs rules for one test and puts the previous list back after it.
struct RulesScope {
  // The initialiser saves the old list before the body replaces it. Scopes may be nested, since
  // locals are destroyed in reverse order and each puts back the list it found.
  explicit RulesScope(std::vector<ViewRule> rules) : saved(current_view_rules()) { set_view_rules(std::move(rules)); }
  ~RulesScope() { set_view_rules(saved); }
  std::vector<ViewRule> saved;
};

PageSource archive_page(const std::string& path, std::vector<std::string> names = {}) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = path;
  // Derived from the path, so two pages built with the same path carry the same identity.
  book->identity = std::hash<std::string>{}(path);
  for (std::string& n : names) book->entries.push_back({BookEntryKind::ArchiveEntry, 0, std::move(n), 0});
  return ArchivePage{book, 0};
}

TEST(ViewRules, ReadingTheSetting) {
  // No setting at all means the built-in rules, but an empty array means no rules. A value of the
  // wrong type is also read as no rules.
  EXPECT_EQ(read_layout_rules_setting(nullptr), default_layout_rules());
  const kit::JsonValue empty = json_of("[]");
  EXPECT_TRUE(read_layout_rules_setting(&empty).empty());
  const kit::JsonValue object = json_of("{}");
  EXPECT_TRUE(read_layout_rules_setting(&object).empty());
  // Rules are dropped only when the kind is unusable: "Contains" fails on its capital, the bare
  // string is no object, and the last entry has no kind. In the fourth entry the second "kind"
  // wins, and each bad value falls back by itself: the text becomes empty, view and cover stay
  // unset, and "on" stays true.
  const kit::JsonValue rules = json_of(R"([
    {"kind": "ext", "text": "cbz", "view": "double", "direction": "rtl", "cover": "off", "on": false},
    {"kind": "Contains", "text": "x"},
    "holds",
    {"kind": "contains", "kind": "under", "text": 3, "view": "Double", "cover": "yes", "on": "no"},
    {"text": "no kind"}
  ])");
  const auto read = read_layout_rules_setting(&rules);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], (ViewRule{"cbz", false, ViewRule::kDirectionRtl, ViewRule::kCoverOff, ViewRule::kViewDouble, ViewRule::Ext}));
  EXPECT_EQ(read[1], (ViewRule{"", true, ViewRule::kDirectionUnset, ViewRule::kCoverUnset, ViewRule::kViewUnset, ViewRule::Under}));
  // Writing and reading back must give the same rules. Unset properties are left out of the JSON,
  // not written as some default word.
  const kit::JsonValue written = layout_rules_to_json(read);
  EXPECT_EQ(read_layout_rules_setting(&written), read);
  const auto& second = (*written.as_array())[1];
  ASSERT_EQ(second.as_object()->size(), 3u);  // on, kind, text: nothing set
  EXPECT_EQ((*second.as_object())[1].key, "kind");
}

TEST(ViewRules, BuiltInsAreOff) {
  for (const ViewRule& r : default_layout_rules()) EXPECT_FALSE(r.on);
  RulesScope scope(default_layout_rules());
  const BookView view = resolve_book_view({}, archive_page("/x/Vol 1.cbz", {".manga"}), true);
  EXPECT_EQ(view, (BookView{true, kLayoutSingle, std::nullopt}));
}

TEST(ViewRules, FirstBuiltInTurnedOn) {
  ScratchFolder dir("rules-builtin");
  ASSERT_TRUE(dir.run_here("mkdir images && touch images/1.jpg 'Vol 1.cbz'"));
  auto rules = default_layout_rules();
  rules[0].on = true;
  RulesScope scope(rules);
  // The layout is right to left although the last argument is false, so the direction comes from
  // the rule. The image folder beside it doesn't match and keeps the single layout.
  EXPECT_EQ(resolve_book_view({}, archive_page(dir.path("Vol 1.cbz")), false).layout, kLayoutDoubleRtl);
  EXPECT_EQ(resolve_book_view({}, FilePage{dir.path("images/1.jpg")}, false).layout, kLayoutSingle);
}

TEST(ViewRules, Conditions) {
  struct Case {
    ViewRule rule;
    const char* path;
    RuleMatch match;
  };
  // Ext takes a comma-separated list and ignores blanks, case and a leading dot, but a name that
  // is nothing except ".cbz" has no extension. Under ignores case and slash kind, needs something
  // below the folder and stops at a whole component, so "ComicsOld" isn't under "Comics". The name
  // kinds look at the last component without its extension, which is why "story.webtoon" doesn't
  // contain "webtoon". A blank text matches nothing, or it would match every book.
  const Case cases[] = {
      {rule(ViewRule::Ext, " .CBZ, cbr"), "/b/x.cbz", RuleMatch::Yes},
      {rule(ViewRule::Ext, " .CBZ, cbr"), "/b/y.CBR", RuleMatch::Yes},
      {rule(ViewRule::Ext, " .CBZ, cbr"), "/b/y.cb", RuleMatch::No},
      {rule(ViewRule::Ext, "cbz"), "/b/.cbz", RuleMatch::No},
      {rule(ViewRule::Ext, "cbz"), "/b/cbz", RuleMatch::No},
      {rule(ViewRule::Under, "D:/Comics/"), "D:\\comics\\Series\\Vol 1", RuleMatch::Yes},
      {rule(ViewRule::Under, "D:/Comics/"), "D:\\Comics", RuleMatch::No},
      {rule(ViewRule::Under, "D:/Comics/"), "D:\\ComicsOld\\A", RuleMatch::No},
      {rule(ViewRule::Contains, "webtoon"), "/b/My Webtoon.zip", RuleMatch::Yes},
      {rule(ViewRule::Contains, "webtoon"), "/b/story.webtoon", RuleMatch::No},
      {rule(ViewRule::Contains, "ÄRGER"), "/b/das ärger.zip", RuleMatch::Yes},
      {rule(ViewRule::Contains, "ΣΟΦΟΣ"), "/b/ΣΟΦΟΣ 1.zip", RuleMatch::Yes},
      {rule(ViewRule::Starts, "vol"), "/b/Vol 1.zip", RuleMatch::Yes},
      {rule(ViewRule::Ends, " 1 "), "/b/Vol 1.zip", RuleMatch::Yes},
      {rule(ViewRule::Ends, "zip"), "/b/Vol 1.zip", RuleMatch::No},
      {rule(ViewRule::Contains, ""), "/b/anything", RuleMatch::No},
      {rule(ViewRule::Contains, "   "), "/b/anything", RuleMatch::No},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.rule, c.path), c.match) << c.rule.text << " / " << c.path;
  ViewRule off = rule(ViewRule::Contains, "a");
  off.on = false;
  EXPECT_EQ(matches(off, "/b/a.zip"), RuleMatch::No);
}

TEST(ViewRules, FolderNamesKeepTheirDots) {
  ScratchFolder dir("rules-folder");
  ASSERT_TRUE(dir.run_here("mkdir 'Series.cbz' && touch 'Series.cbz/1.jpg'"));
  // The folder really exists here, so ".cbz" counts as part of its name. That reverses both
  // results a file of this name would give.
  EXPECT_EQ(matches(rule(ViewRule::Ext, "cbz"), dir.path("Series.cbz")), RuleMatch::No);
  EXPECT_EQ(matches(rule(ViewRule::Ends, ".cbz"), dir.path("Series.cbz")), RuleMatch::Yes);
}

// Slashes become backslashes, repeated and trailing ones go, and letters are lowered beyond ASCII
// too. The double backslash that starts a network path has to survive, and a lone "/" leaves
// nothing.
TEST(ViewRules, NormalisePath) {
  EXPECT_EQ(normalise_rule_path("D:/Comics//"), "d:\\comics");
  EXPECT_EQ(normalise_rule_path("\\\\Server\\ŞHARE\\"), "\\\\server\\şhare");
  EXPECT_EQ(normalise_rule_path("/"), "");
}

TEST(ViewRules, HoldsThroughTheFileSystem) {
  ScratchFolder dir("rules-holds");
  // outside.txt really exists next to the book, so a lookup that left the book's folder would find
  // it and answer Yes.
  ASSERT_TRUE(dir.run_here("mkdir book && touch book/1.jpg book/.manga outside.txt"));
  const PageSource page = FilePage{dir.path("book/1.jpg")};
  EXPECT_EQ(book_holds_entry(page, ".manga"), RuleMatch::Yes);
  EXPECT_EQ(book_holds_entry(page, ".other"), RuleMatch::No);
  // Texts that would reach outside the book's folder are never probed.
  for (const std::string text : {std::string("../outside.txt"), dir.path("outside.txt"), std::string("\\\\host\\share\\x"),
                                 std::string("C:\\x"), std::string("sub/../../outside.txt")})
    EXPECT_EQ(book_holds_entry(page, text), RuleMatch::No) << text;
  // For archives the last component of each entry is compared as a whole and without case:
  // "Vol/.MANGA" matches ".manga" and "Vol/x.manga" doesn't.
  EXPECT_EQ(book_holds_entry(archive_page("/a.zip", {"Vol/.MANGA", "1.jpg"}), ".manga"), RuleMatch::Yes);
  EXPECT_EQ(book_holds_entry(archive_page("/a.zip", {"Vol/x.manga"}), ".manga"), RuleMatch::No);
  EXPECT_EQ(book_holds_entry(MemorySource{std::make_shared<MemoryPage>()}, ".manga"), RuleMatch::No);
  EXPECT_EQ(tested_path_holds_entry(dir.path("book"), false, std::nullopt, ".manga"), RuleMatch::Yes);
  // An archive whose entries haven't been listed answers CannotTell, since No would claim
  // something nobody checked. With a list, as in the next line, backslashes separate components
  // too.
  EXPECT_EQ(tested_path_holds_entry("/a.zip", true, std::nullopt, ".manga"), RuleMatch::CannotTell);
  EXPECT_EQ(tested_path_holds_entry("/a.zip", true, std::vector<std::string>{"a\\.manga"}, ".manga"), RuleMatch::Yes);

  RulesScope scope({rule(ViewRule::Holds, " .manga ", ViewRule::kViewDouble, ViewRule::kDirectionRtl)});
  EXPECT_EQ(resolve_book_view({}, page, false).layout, kLayoutDoubleRtl);
}

TEST(ViewRules, EachPropertyFromTheFirstRuleThatSetsIt) {
  // All three rules match. Cover off from the first and double from the second stand, so of the
  // third rule only the direction is used.
  RulesScope scope({rule(ViewRule::Contains, "vol", ViewRule::kViewUnset, ViewRule::kDirectionUnset, ViewRule::kCoverOff),
                    rule(ViewRule::Contains, "vol", ViewRule::kViewDouble),
                    rule(ViewRule::Contains, "vol", ViewRule::kViewWebtoon, ViewRule::kDirectionLtr, ViewRule::kCoverOn)});
  const BookView view = resolve_book_view({}, archive_page("/b/Vol 2.zip"), true);
  // The view from the second, the direction (not set by the first two) from the third.
  EXPECT_EQ(view, (BookView{false, kLayoutDoubleLtr, std::nullopt}));
  // With no rule setting a direction, the last argument decides: true gives right to left, false
  // left to right.
  RulesScope only_double({rule(ViewRule::Contains, "vol", ViewRule::kViewDouble)});
  EXPECT_EQ(resolve_book_view({}, archive_page("/b/Vol 2.zip"), true).layout, kLayoutDoubleRtl);
  EXPECT_EQ(resolve_book_view({}, archive_page("/b/Vol 2.zip"), false).layout, kLayoutDoubleLtr);
}

TEST(ViewRules, ARememberedRecordWins) {
  RulesScope scope({rule(ViewRule::Contains, "vol", ViewRule::kViewWebtoon, ViewRule::kDirectionLtr, ViewRule::kCoverOff)});
  const PageSource page = archive_page("/b/Vol 3.zip");
  BooksMap books;
  // The remembered single mode beats the rule's webtoon layout, and the rule's cover setting is
  // ignored as well.
  remember_book(books, {book_key(page), 1, "/b/Vol 3.zip", {}, BookMode::Single, std::nullopt});
  EXPECT_EQ(resolve_book_view(books, page, false),
            (BookView{true, kLayoutSingle, RememberedView{true, BookMode::Single}}));
  // The same key replaces the earlier record. This one holds a page name but no mode, so it
  // doesn't count as a remembered view and the rule applies again.
  remember_book(books, {book_key(page), 2, "/b/Vol 3.zip", {"a.jpg"}, std::nullopt, std::nullopt});
  EXPECT_EQ(resolve_book_view(books, page, false), (BookView{false, kLayoutWebtoon, std::nullopt}));
}

}  // namespace view_rules_test
}  // namespace velk::app
