/*
 * Parses small FTL texts and compares the formatted results with the expected strings. Most tests
 * go through make, which parses a text into a Bundle with chosen plural rules and a fixed PLATFORM
 * function, and then through fmt, which formats one message by id. Tests that look at entries,
 * junk counts or variable lists call parse directly, since a Bundle built by make does not hand
 * those back. Malformed, missing and cyclic input is covered along with the normal cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/fluent_internal.h"

namespace velk::kit::fluent {
namespace fluent_test {

// A fixed answer keeps the PLATFORM tests independent of the system they run on.
fluent::Value platform(std::span<const Value>) { return Value{Value::Kind::Text, "windows"}; }

// The junk count is dropped here, so a broken entry shows up only as a message that fmt cannot
// find.
Bundle make(std::string_view ftl, PluralRules rules = PluralRules::English) {
  Bundle b(rules);
  b.add_function("PLATFORM", platform);
  b.add_resource(parse(ftl));
  return b;
}

// The marker tells a message that is absent or has no value apart from one that formats to empty
// text.
std::string fmt(const Bundle& b, std::string_view id, std::vector<MessageArg> args = {}) {
  return b.format(id, args).value_or("<none>");
}

// Both messages are loaded under both rule sets. The Korean one has a [one] variant to show that
// Korean rules pass it over even for 1.
constexpr std::string_view kItems = R"(
items = { $count ->
    [0] no items
    [one] one item
   *[other] { $count } items
}
ko-items = { $count ->
    [one] 하나
   *[other] { $count }개
}
)";

TEST(Fluent, SelectPicksExactKeyThenPluralCategoryThenDefault) {
  const Bundle en = make(kItems);
  const Bundle ko = make(kItems, PluralRules::Korean);
  struct Case {
    double count;
    const char* english;
    const char* korean;
  };
  // In English, 0 hits the exact key [0], while 1 has no exact key and falls to the category one.
  // ko-items has no [0] key, so 0 takes its default.
  const Case cases[] = {
      {0, "no items", "0개"},     {1, "one item", "1개"},   {2, "2 items", "2개"},
      {1.5, "1.5 items", "1.5개"}, {-1, "-1 items", "-1개"}, {70000, "70000 items", "70000개"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt(en, "items", {{"count", c.count}}), c.english) << c.count;
    EXPECT_EQ(fmt(ko, "ko-items", {{"count", c.count}}), c.korean) << c.count;
  }
  // A text selector matches identifier keys exactly, else the default.
  EXPECT_EQ(fmt(en, "items", {{"count", std::string("one")}}), "one item");
  // No key is named few, so the default variant is taken and prints the text itself.
  EXPECT_EQ(fmt(en, "items", {{"count", std::string("few")}}), "few items");
  // Without the variable the default variant is taken, with the placeholder.
  EXPECT_EQ(fmt(en, "items"), "{$count} items");
}

TEST(Fluent, ExactNumericKeyWinsOverPluralCategoryWhateverTheOrder) {
  // The value 1 fits both [one] and [1]; the category stands first, so a plain first-match search
  // would give the wrong variant.
  const Bundle en = make("m = { $n ->\n    [one] category\n    [1] exact\n   *[other] other\n}\n");
  EXPECT_EQ(fmt(en, "m", {{"n", 1.0}}), "exact");
}

TEST(Fluent, NumbersPrintShortestWithoutGroupingOrExponent) {
  const Bundle b = make("n = { $x }\nlit = { 1.50 } { -3 } { 007 }\n");
  struct Case {
    double x;
    const char* text;
  };
  // 1e20 and 1e-7 are values that shortest-form printing would often write with an exponent.
  const Case cases[] = {{3, "3"},          {1.5, "1.5"},   {70000, "70000"},
                        {0.5, "0.5"},      {-0.25, "-0.25"}, {1e20, "100000000000000000000"},
                        {0.1, "0.1"},      {1e-7, "0.0000001"}, {123456789.125, "123456789.125"}};
  for (const Case& c : cases) EXPECT_EQ(fmt(b, "n", {{"x", c.x}}), c.text);
  EXPECT_EQ(fmt(b, "lit"), "1.50 -3 7");  // literals keep their fraction digits
}

TEST(Fluent, PluralCategoryFollowsTheShownNumber) {
  // The last argument is the number of fraction digits shown, which is why the same value 1 can
  // give two categories.
  EXPECT_EQ(plural_category(PluralRules::English, 1, 0), "one");
  EXPECT_EQ(plural_category(PluralRules::English, 1, 1), "other");  // "1.0"
  EXPECT_EQ(plural_category(PluralRules::English, 0, 0), "other");
  EXPECT_EQ(plural_category(PluralRules::English, 21, 0), "other");
  EXPECT_EQ(plural_category(PluralRules::Korean, 1, 0), "other");
}

TEST(Fluent, FailedPartsKeepFluentPlaceholders) {
  const Bundle b = make(R"(
with-var = Hello { $name }!
with-msg = See { nowhere } and { -nothing } and { other.missing } and { NOPE() }
other = yes
)");
  EXPECT_EQ(fmt(b, "with-var"), "Hello {$name}!");
  EXPECT_EQ(fmt(b, "with-var", {{"name", std::string("Kim")}}), "Hello Kim!");
  // A failed reference prints as it was written. The message other exists but has no attribute
  // missing; the remaining names are not defined at all.
  EXPECT_EQ(fmt(b, "with-msg"), "See {nowhere} and {-nothing} and {other.missing} and {NOPE()}");
  EXPECT_EQ(fmt(b, "absent"), "<none>");
}

TEST(Fluent, ALaterArgumentOfTheSameNameWins) {
  const Bundle b = make("m = { $a }\n");
  EXPECT_EQ(fmt(b, "m", {{"a", 1.0}, {"a", std::string("two")}}), "two");
}

TEST(Fluent, ReferencesTermsAndAttributes) {
  const Bundle b = make(R"(
-brand = VelkView
    .gender = neuter
-thing = { $case ->
    [gen] thing's
   *[nom] thing
}
about = About { -brand }
title = Title
    .tooltip = Shows { title }
owned = { -thing(case: "gen") } and { -thing }
sel = { -brand.gender ->
    [neuter] it
   *[other] they
}
attr-only =
    .label = Label
)");
  EXPECT_EQ(fmt(b, "about"), "About VelkView");
  // The argument reaches the term as $case and picks [gen]. Without it $case is unknown and the
  // default [nom] is used.
  EXPECT_EQ(fmt(b, "owned"), "thing's and thing");
  // The attribute's text, neuter, serves as the selector and matches the key of that name.
  EXPECT_EQ(fmt(b, "sel"), "it");
  EXPECT_EQ(fmt(b, "title"), "Title");
  EXPECT_EQ(fmt(b, "attr-only"), "<none>");  // a message without a value
  EXPECT_FALSE(b.has_message("brand"));      // terms are not messages
}

TEST(Fluent, PlatformSelectsItsDefaultUnlessAVariantSaysWindows) {
  const Bundle b = make(R"(
quit = { PLATFORM() ->
    [macos] Quit
   *[other] Exit
}
named = { PLATFORM() ->
    [windows] Windows
   *[other] Other
}
)");
  EXPECT_EQ(fmt(b, "quit"), "Exit");
  EXPECT_EQ(fmt(b, "named"), "Windows");
}

TEST(Fluent, FirstDefinitionWins) {
  Bundle b = make("dup = first\ndup = second\n");
  // A later resource adds only ids that are still free: fresh goes in, while dup keeps its first
  // text.
  b.add_resource(parse("dup = third\nfresh = new\n"));
  EXPECT_EQ(fmt(b, "dup"), "first");
  EXPECT_EQ(fmt(b, "fresh"), "new");
}

TEST(Fluent, JunkIsSkippedAndTheNextEntriesStillParse) {
  const Resource r = parse(R"(# comment
good-1 = One
bad = { $unclosed
  still bad }
good-2 = Two
= no id
}oops
good-3 = Three {
good-4 = Four
#nospace
good-5 = Five
sel = { $n ->
    [one] no default
}
good-6 = Six
)");
  std::vector<std::string> ids;
  for (const Entry& e : r.entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"good-1", "good-2", "good-4", "good-5", "good-6"}));
  // The other four are bad, with stray words inside its braces; good-3, whose brace never closes;
  // #nospace, which lacks the space after the sign; and sel, which has no default variant.
  EXPECT_EQ(r.junk, 5u);  // "= no id" and "}oops" are one junk: "}" starts no entry
}

TEST(Fluent, MultilinePatternsAreDedented) {
  // The smallest indent of the continuation lines is removed from each of them: 4, 6 and 4 spaces
  // become 0, 2 and 0. Text on the line of the equals sign does not count, so in inline 2 and 4
  // become 0 and 2.
  const Bundle b = make("multi =\n    First line\n      indented\n\n    after blank   \nnext = x\n"
                        "inline = Start\n  continued { $v }\n    more\n"
                        "crlf = one\r\n  two\r\n");
  EXPECT_EQ(fmt(b, "multi"), "First line\n  indented\n\nafter blank");
  EXPECT_EQ(fmt(b, "inline", {{"v", 1.0}}), "Start\ncontinued 1\n  more");
  EXPECT_EQ(fmt(b, "crlf"), "one\ntwo");
  EXPECT_EQ(fmt(b, "next"), "x");
}

TEST(Fluent, StringLiteralsAndEscapes) {
  // The raw string passes the backslashes through, so the FTL parser decodes the escapes, not the
  // C++ compiler. The expected text holds the UTF-8 bytes of U+00E9 and U+1F600.
  const Bundle b = make(R"(lit = { "{" }braces{ "}" } { "say \"hi\" \\ \u00E9 \U01F600" })" "\n");
  EXPECT_EQ(fmt(b, "lit"), "{braces} say \"hi\" \\ \xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(Fluent, CyclesAndExpansionStayBounded) {
  const Bundle b = make(R"(
self = a { self }
ping = { pong }
pong = { ping }
l0 = x
l1 = { l0 }{ l0 }{ l0 }{ l0 }
l2 = { l1 }{ l1 }{ l1 }{ l1 }
l3 = { l2 }{ l2 }{ l2 }{ l2 }
l4 = { l3 }{ l3 }{ l3 }{ l3 }
)");
  // The message is entered once more inside itself before the cycle is cut, hence two a's.
  EXPECT_EQ(fmt(b, "self"), "a a {???}");
  EXPECT_NE(fmt(b, "ping").find("{???}"), std::string::npos);
  const std::string big = fmt(b, "l4");
  // Each level multiplies by four, so full expansion of l4 would give 4 * 4 * 4 * 4 = 256
  // characters. Fewer than 200 and a placeholder show that it was stopped early.
  EXPECT_LT(big.size(), 200u);
  EXPECT_NE(big.find("{???}"), std::string::npos);
}

TEST(Fluent, VariablesOfAMessageInOrderOfFirstUse) {
  const Resource r = parse("m = { $b } { $a ->\n   *[x] { $c } { $b }\n}\n    .attr = { $d }\n");
  ASSERT_EQ(r.entries.size(), 1u);
  // The selector $a counts before the variant's $c, the second $b adds nothing, and attributes are
  // searched as well.
  EXPECT_EQ(variables_of(r.entries[0]), (std::vector<std::string>{"b", "a", "c", "d"}));
}

TEST(Fluent, DeepNestingIsJunkNotACrash) {
  // Recursing through 5000 levels could exhaust the stack, so the parser must give the entry up
  // and go on to ok. Three levels, below, still have to work.
  std::string deep = "deep = " + std::string(5000, '{') + "$x" + std::string(5000, '}') + "\nok = fine\n";
  const Bundle b = make(deep);
  EXPECT_EQ(fmt(b, "deep"), "<none>");
  EXPECT_EQ(fmt(b, "ok"), "fine");
  EXPECT_EQ(fmt(make("shallow = { { { $x } } }\n"), "shallow", {{"x", 2.0}}), "2");
}

}  // namespace fluent_test
}  // namespace velk::kit::fluent
