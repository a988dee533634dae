/*
 * Checks edits to JSON with comments that must leave the rest of the text as the user wrote it.
 * The helpers parse a text, apply one jsonc_set or jsonc_remove, and parse the result again to
 * prove that the document's tree still matches its text; the tests then compare that text
 * character by character. Refused edits must leave the document unchanged. Later tests cover
 * jsonc_sync_object, which brings a whole member object in line with a list of entries, then the
 * value writer and the text helpers underneath.
 */
#include "kit/core/jsonc_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "kit/core/internal/jsonc_text.h"

namespace velk::kit {
namespace jsonc_edit_test {

// A text that doesn't parse is recorded as a failure and an empty document returned, so the
// calling test goes on to its own comparison.
JsoncDocument parse(std::string_view text) {
  auto doc = jsonc_parse(text);
  if (!doc.ok()) ADD_FAILURE() << text << ": " << doc.error().text();
  return doc.ok() ? std::move(doc).value() : JsoncDocument{};
}

// The document's tree must be the one its text parses into.
void expect_consistent(const JsoncDocument& doc) {
  auto again = jsonc_parse(doc.text);
  ASSERT_TRUE(again.ok()) << doc.text << "\n" << again.error().text();
  // Checked before the trees are compared, since reading an absent root is undefined. A failed
  // ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(again->root.has_value(), doc.root.has_value());
  if (doc.root) {
    // Cloning drops the source positions, so this compares keys, values and their order, but not
    // the spans in the nodes.
    EXPECT_TRUE(json_values_equal(clone_json_value(*again->root), clone_json_value(*doc.root)));
  }
}

// The edit must report success even if the text comes out right. The path is a list of keys from
// the root downwards.
std::string set(std::string_view text, std::initializer_list<std::string_view> path, const JsonValue& value) {
  JsoncDocument doc = parse(text);
  EXPECT_TRUE(jsonc_set(doc, path, value)) << text;
  expect_consistent(doc);
  return doc.text;
}

std::string remove(std::string_view text, std::initializer_list<std::string_view> path) {
  JsoncDocument doc = parse(text);
  EXPECT_TRUE(jsonc_remove(doc, path)) << text;
  expect_consistent(doc);
  return doc.text;
}

TEST(JsoncSet, EmptyDocumentGetsTheObjectOnItsOwnLines) {
  EXPECT_EQ(set("", {"a"}, 1), "{\n    \"a\": 1\n}\n");
  EXPECT_EQ(set("// settings", {"a"}, 1), "// settings\n{\n    \"a\": 1\n}\n");
  // The new lines end in CR LF because the comment's line does; without any line end to copy, as
  // in the two cases above, LF is used.
  EXPECT_EQ(set("/* x */\r\n", {"win", "x"}, 5), "/* x */\r\n{\r\n    \"win\": {\r\n        \"x\": 5\r\n    }\r\n}\r\n");
}

TEST(JsoncSet, InsertionKeepsLineEndsCommentsAndCommaStyle) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // A new member follows the habits of the text around it. It ends in a comma only if the last
  // member had one. Otherwise the comma is added straight after the old value, before any comment:
  // "zoom": 1 // fit becomes "zoom": 1, // fit. In the block comment case the first line ends in
  // LF and the last member's line in CR LF, and the new line takes CR LF.
  const Case cases[] = {
      {"CR LF stays", "{\r\n    \"a\": 1\r\n}\r\n", "{\r\n    \"a\": 1,\r\n    \"b\": 2\r\n}\r\n"},
      {"LF only", "{\n  \"a\": 1\n}", "{\n  \"a\": 1,\n  \"b\": 2\n}"},
      {"trailing comma and comment", "{\n    \"zoom\": 1, // fit\n}\n",
       "{\n    \"zoom\": 1, // fit\n    \"b\": 2,\n}\n"},
      {"no trailing comma, comment", "{\n    \"zoom\": 1 // fit\n}\n",
       "{\n    \"zoom\": 1, // fit\n    \"b\": 2\n}\n"},
      {"block comment after comma", "{\n\t\"a\": 1, /* one */\r\n}", "{\n\t\"a\": 1, /* one */\r\n\t\"b\": 2,\r\n}"},
      {"one line", "{\"a\": 1}", "{\"a\": 1, \"b\": 2}"},
      {"one line, trailing comma", "{ \"a\": 1, }", "{ \"a\": 1, \"b\": 2, }"},
      {"empty braces", "{}", "{\n    \"b\": 2\n}"},
      {"empty with comment", "{ /* none yet */ }", "{ /* none yet */\n    \"b\": 2\n}"},
  };
  for (const Case& c : cases) EXPECT_EQ(set(c.before, {"b"}, 2), c.after) << c.name;
}

TEST(JsoncSet, NestedEmptyObjectIndentsFromItsBraceLine) {
  // Each level adds four spaces to the indent of the line that holds the brace, whatever step the
  // file uses: the line of w has two, so x gets six and the closing brace two.
  EXPECT_EQ(set("{\n  \"w\": {}\n}", {"w", "x"}, true), "{\n  \"w\": {\n      \"x\": true\n  }\n}");
}

TEST(JsoncSet, MissingIntermediateObjectIsCreated) {
  EXPECT_EQ(set("{\n    \"a\": 1\n}", {"w", "x"}, "s"), "{\n    \"a\": 1,\n    \"w\": {\n        \"x\": \"s\"\n    }\n}");
  // Longer paths go on the same way.
  EXPECT_EQ(set("{\"a\": {}}", {"a", "b", "c"}, 1), "{\"a\": {\n    \"b\": {\n        \"c\": 1\n    }\n}}");
  EXPECT_EQ(remove("{\"a\": {\"b\": {\"c\": 1, \"d\": 2}}}", {"a", "b", "c"}), "{\"a\": {\"b\": {\"d\": 2}}}");
}

// The closing brace on the last member's line: the member goes before it.
TEST(JsoncSet, ClosingBraceOnTheLastMembersLine) {
  EXPECT_EQ(set("{\n    \"a\": 1 }", {"b"}, 2), "{\n    \"a\": 1,\n    \"b\": 2 }");
  // The comma must follow the value and not the comment, which stays on the old member's line.
  EXPECT_EQ(set("{\n    \"a\": 1 /* c */ }", {"b"}, 2), "{\n    \"a\": 1, /* c */\n    \"b\": 2 }");
  EXPECT_EQ(set("{\n    \"a\": 1, }", {"b"}, 2), "{\n    \"a\": 1,\n    \"b\": 2, }");
  EXPECT_EQ(set("{\"w\": {\n  \"a\": 1}}", {"w", "b"}, 2), "{\"w\": {\n  \"a\": 1,\n  \"b\": 2}}");
}

TEST(JsoncSet, ReplacesTheValueInPlace) {
  const std::string before = "{\n    // bindings\n    \"keys\": [1], // old\n    \"z\": 0\n}\n";
  JsonArray bindings;
  bindings.push_back(JsonObject{{"key", "F5"}});
  bindings.push_back(JsonObject{{"key", "Ctrl+K, Ctrl+S"}, {"when", "viewer"}});
  EXPECT_EQ(set(before, {"keys"}, bindings),
            "{\n    // bindings\n    \"keys\": [\n        {\"key\": \"F5\"},\n"
            "        {\"key\": \"Ctrl+K, Ctrl+S\", \"when\": \"viewer\"}\n    ], // old\n    \"z\": 0\n}\n");
  // Of duplicate keys the last one is set.
  EXPECT_EQ(set("{\"a\": 1, \"a\": 2}", {"a"}, 3), "{\"a\": 1, \"a\": 3}");
}

TEST(JsoncSet, SameValueLeavesTheTextAsItWas) {
  const std::string text = "{ \"a\" :  1.0 , \"o\": {\"x\": [true, null]} }";
  JsoncDocument doc = parse(text);
  // The values 1 and 1.0 are the same number, so nothing is written; rewriting would lose the
  // user's spelling and spacing.
  EXPECT_TRUE(jsonc_set(doc, {"a"}, 1));
  EXPECT_TRUE(jsonc_set(doc, {"o"}, JsonObject{{"x", JsonArray{true, nullptr}}}));
  EXPECT_EQ(doc.text, text);
}

// A path that cannot be set reports failure and changes nothing.
TEST(JsoncSet, ImpossiblePathsFailAndLeaveTheDocument) {
  struct Case {
    std::string text;
    std::vector<std::string_view> path;
  };
  // A step fails when the root or a value on the way isn't an object. With duplicate keys the last
  // one counts, so {"a": {}, "a": null} fails although the first a could take the member. An empty
  // path names no member.
  const Case cases[] = {
      {"[1, 2]", {"a"}},
      {"\"text\"", {"a"}},
      {"{\"a\": 1}", {"a", "b"}},
      {"{\"a\": [], \"b\": 2}", {"a", "x"}},
      {"{\"a\": {}, \"a\": null}", {"a", "x"}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    JsoncDocument doc = parse(c.text);
    EXPECT_FALSE(jsonc_set(doc, c.path, 1)) << c.text;
    EXPECT_EQ(doc.text, c.text);
  }
}

TEST(JsoncSet, ValueThatWouldNestTooDeepIsRefused) {
  JsonValue deep = JsonArray{};
  // Wrapping the empty array 63 times gives 64 nested arrays. Under w.x two objects enclose them,
  // 66 containers in all, which the parser refuses; directly under x there are 65, which it still
  // accepts.
  for (int i = 0; i < 63; ++i) deep = JsonArray{deep, 1};
  JsoncDocument doc = parse("{\"w\": {}}");
  EXPECT_FALSE(jsonc_set(doc, {"w", "x"}, deep));
  EXPECT_EQ(doc.text, "{\"w\": {}}");
  EXPECT_TRUE(jsonc_set(doc, {"x"}, deep));
  expect_consistent(doc);
}

TEST(JsoncRemove, WholeLinesGoWithTheirComments) {
  const std::string text = "{\n    \"a\": 1,\n    \"b\": 2, // bee\n    \"c\": 3\n}\n";
  EXPECT_EQ(remove(text, {"b"}), "{\n    \"a\": 1,\n    \"c\": 3\n}\n");
  // Once c is gone, b is the last member, so its comma goes too, because the text had no trailing
  // comma; the comment after it stays.
  EXPECT_EQ(remove(text, {"c"}), "{\n    \"a\": 1,\n    \"b\": 2 // bee\n}\n");
  EXPECT_EQ(remove("{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}", {"a"}), "{\r\n  \"b\": 2\r\n}");
  // Here the last member had a trailing comma, so the new last member keeps its own.
  EXPECT_EQ(remove("{\n  \"a\": 1,\n  \"b\": 2,\n}", {"b"}), "{\n  \"a\": 1,\n}");
}

TEST(JsoncRemove, MembersSharingALine) {
  const std::string text = "{\"a\": 1, \"b\": 2, \"c\": 3}";
  EXPECT_EQ(remove(text, {"a"}), "{\"b\": 2, \"c\": 3}");
  EXPECT_EQ(remove(text, {"b"}), "{\"a\": 1, \"c\": 3}");
  EXPECT_EQ(remove(text, {"c"}), "{\"a\": 1, \"b\": 2}");
  EXPECT_EQ(remove("{\"a\": 1}", {"a"}), "{}");
  // The comma to remove stands on the next line. The value and the comma go, but the line end
  // between them stays.
  EXPECT_EQ(remove("{\"a\": 1\n, \"b\": 2}", {"a"}), "{\n \"b\": 2}");
  // The line can't be removed whole, because the closing brace shares it; the brace moves up
  // behind the previous member.
  EXPECT_EQ(remove("{\n  \"a\": 1,\n  \"b\": 2 }", {"b"}), "{\n  \"a\": 1 }");
}

// A comment, then the closing brace, then another comment: not a comment line.
TEST(JsoncRemove, BraceBetweenCommentsStays) {
  const std::string text = "{\"w\": {\n  \"a\": 1,\n  \"b\": 2 /* x */ } /* y */\n}";
  // Judging the rest of the line by its first and last characters would take it for a comment and
  // delete the brace. The brace and both comments move up to the line of a.
  EXPECT_EQ(remove(text, {"w", "b"}), "{\"w\": {\n  \"a\": 1 /* x */ } /* y */\n}");
}

TEST(JsoncRemove, LastOfDuplicatesAndNestedMembers) {
  // Only the last duplicate goes, so the earlier one remains and becomes the value that counts.
  EXPECT_EQ(remove("{\"a\": 1, \"a\": 2}", {"a"}), "{\"a\": 1}");
  EXPECT_EQ(remove("{\n    \"w\": {\n        \"x\": 1,\n        \"y\": 2\n    }\n}", {"w", "y"}),
            "{\n    \"w\": {\n        \"x\": 1\n    }\n}");
}

TEST(JsoncRemove, NothingToRemove) {
  // A missing document, a root that isn't an object, an unknown key and a step through a number or
  // an absent member all report false.
  for (auto [text, path] : std::vector<std::pair<std::string, std::vector<std::string_view>>>{
           {"", {"a"}}, {"[]", {"a"}}, {"{\"a\": 1}", {"b"}}, {"{\"a\": 1}", {"a", "b"}}, {"{\"w\": {}}", {"x", "y"}}}) {
    JsoncDocument doc = parse(text);
    EXPECT_FALSE(jsonc_remove(doc, path)) << text;
    EXPECT_EQ(doc.text, text);
  }
}

TEST(JsoncSync, KeepsPlacesRemovesStaleAppendsNew) {
  JsoncDocument doc = parse(
      "{\n    // mouse\n    \"mouse\": {\n        \"Left\": \"Next\", // primary\n        \"Right\": \"Prev\"\n    }\n}\n");
  // Left has the same value, so its line and comment stay; Right isn't among the entries and goes;
  // Middle is appended. A null entry is a value to write, not a request to remove.
  EXPECT_TRUE(jsonc_sync_object(doc, "mouse", {{"Left", "Next"}, {"Middle", nullptr}}));
  EXPECT_EQ(doc.text,
            "{\n    // mouse\n    \"mouse\": {\n        \"Left\": \"Next\", // primary\n        \"Middle\": null\n    }\n}\n");
  expect_consistent(doc);
}

TEST(JsoncSync, EmptyEntriesRemoveEveryDuplicate) {
  JsoncDocument doc = parse("{\"a\": 1, \"m\": {}, \"m\": 2}");
  // Both members named m go, whereas jsonc_remove would take only the last.
  EXPECT_TRUE(jsonc_sync_object(doc, "m", {}));
  EXPECT_EQ(doc.text, "{\"a\": 1}");
}

TEST(JsoncSync, ReplacesANonObjectOrCreatesTheMember) {
  JsoncDocument doc = parse("{\n    \"m\": 3\n}");
  // A member that isn't an object can't be merged into, so its value is replaced whole.
  EXPECT_TRUE(jsonc_sync_object(doc, "m", {{"x", 1}, {"y", "z"}}));
  EXPECT_EQ(doc.text, "{\n    \"m\": {\n        \"x\": 1,\n        \"y\": \"z\"\n    }\n}");
  JsoncDocument empty = parse("");
  EXPECT_TRUE(jsonc_sync_object(empty, "m", {{"x", 1}}));
  EXPECT_EQ(empty.text, "{\n    \"m\": {\n        \"x\": 1\n    }\n}\n");
}

TEST(JsonWrite, Numbers) {
  struct Case {
    double value;
    const char* text;
  };
  // Numbers are written without an exponent, however large or small, and negative zero loses its
  // sign. The values around 9e15 check that whole numbers keep all their digits. JSON has no
  // spelling for NaN or infinity, so these become null.
  const Case cases[] = {
      {3.0, "3"},
      {-12, "-12"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {1.25, "1.25"},
      {8999999999999999.0, "8999999999999999"},
      {9e15, "9000000000000000"},
      {-9e15, "-9000000000000000"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_json_value(c.value, "", "\n"), c.text) << c.value;
}

TEST(JsonWrite, StringsEscapeOnlyWhatJsonNeeds) {
  // Quotes, backslashes and control characters below 0x20 are escaped; the slash, 0x7F and UTF-8
  // bytes pass through as they are.
  EXPECT_EQ(write_json_string("a\"b\\c\t\n\r\x01\x1f/\x7f\xED\x95\x9C"),
            "\"a\\\"b\\\\c\\t\\n\\r\\u0001\\u001f/\x7f\xED\x95\x9C\"");
  // Built with an explicit length, because a plain literal would end at the zero character.
  EXPECT_EQ(write_json_string(std::string(1, '\0')), "\"\\u0000\"");
}

TEST(JsonWrite, ObjectsOverLinesArraysOnOne) {
  const JsonValue v = JsonObject{{"a", JsonArray{1, "x", JsonArray{}}}, {"b", JsonObject{}}, {"c", JsonObject{{"d", true}}}};
  // The second argument is the indent of the line where the value starts. With two spaces there,
  // members get six, nested ones ten, and the last brace two. The first line gets none, since a
  // key may stand before it.
  EXPECT_EQ(write_json_value(v, "  ", "\r\n"),
            "{\r\n      \"a\": [1, \"x\", []],\r\n      \"b\": {},\r\n      \"c\": {\r\n          \"d\": true\r\n      }\r\n  }");
}

TEST(JsonWrite, ArraysOfObjectsTakeOneLineEach) {
  const JsonValue v = JsonArray{JsonObject{{"key", "F5"}, {"when", nullptr}}, JsonObject{{"k", JsonArray{1}}}, 2, JsonObject{}};
  // One object among the elements is enough to put each element on its own line. An object of
  // plain values stays on one line; the one holding an array is spread out.
  EXPECT_EQ(write_json_value(v, "", "\n"),
            "[\n    {\"key\": \"F5\", \"when\": null},\n    {\n        \"k\": [1]\n    },\n    2,\n    {}\n]");
}

TEST(JsoncText, SharedOperations) {
  // Offset 7 lies inside the key, not at the line's start, so the function has to look back to the
  // line end for the indent.
  EXPECT_EQ(line_indent("{\n \t  \"a\": 1", 7), " \t  ");
  EXPECT_EQ(line_indent("\"a\"", 1), "");
  const std::string_view t = "1 /* c */ // d\n  ,}";
  // Blanks, both comments and the line end are skipped, up to the comma at offset 17. With the
  // limit at 5, inside the block comment, the result stops at the limit.
  EXPECT_EQ(skip_trivia_between(t, 1, t.size()), 17u);
  EXPECT_EQ(skip_trivia_between(t, 1, 5), 5u);
  EXPECT_TRUE(is_comment_line("  // note"));
  EXPECT_TRUE(is_comment_line(" /* a */ "));
  EXPECT_TRUE(is_comment_line("/* a */ // b"));
  // The line starts and ends with a comment, but the brace between them is content, so removing
  // the line would break the text.
  EXPECT_FALSE(is_comment_line("/* a */ } /* b */"));
  EXPECT_FALSE(is_comment_line("/* open"));
  EXPECT_FALSE(is_comment_line("   "));
  EXPECT_FALSE(is_comment_line("1 // c"));
}

TEST(JsoncText, ReparseFailureLeavesTheDocument) {
  JsoncDocument doc = parse("{\"a\": 1}");
  // The new text is parsed before anything is replaced, so after an error the old text and tree
  // are both still in place.
  auto r = reparse_document(doc, "{\"a\": }");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "a value was expected");
  EXPECT_EQ(doc.text, "{\"a\": 1}");
  ASSERT_TRUE(doc.root);
}

}  // namespace jsonc_edit_test
}  // namespace velk::kit
