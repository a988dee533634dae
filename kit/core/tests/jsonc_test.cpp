/*
 * Checks the reader for JSON with comments: which texts it accepts, the tree it builds and the
 * place it reports when it refuses one. jsonc_parse gives either an error with message, line and
 * column, or a document holding the text and, if there is a value, a root node whose parts know
 * their byte offsets. Most value tests clone that tree into plain JsonValues, which carry no
 * offsets, and look at those. The last tests check that clones are independent and what counts as
 * equal.
 */
#include "kit/core/jsonc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velk::kit {
namespace jsonc_test {

// Returns null both for a text that doesn't parse and for one without a value, but records a
// failure only for the first. A test that expects null therefore can't tell an empty text apart.
JsonValue parse_value(std::string_view text) {
  auto doc = jsonc_parse(text);
  EXPECT_TRUE(doc.ok()) << text << ": " << (doc.ok() ? "" : doc.error().text());
  if (!doc.ok() || !doc->root) return JsonValue();
  return clone_json_value(*doc->root);
}

TEST(JsoncRead, ErrorsCarryTheirMessageLineAndColumn) {
  struct Case {
    std::string text;
    const char* message;
    uint32_t line, column;
  };
  const Case cases[] = {
      {"{\n  /* never closed", "a comment that doesn't end", 2, 3},
      {"[1, /* a */ /* b", "a comment that doesn't end", 1, 13},
      {"[1,", "the text ends where a value was expected", 1, 4},
      {"{\"a\":\n", "the text ends where a value was expected", 2, 1},
      {"[1, ?]", "a value was expected", 1, 5},
      {"[tru]", "a value was expected", 1, 2},
      {"nul", "a value was expected", 1, 1},
      {"+1", "a value was expected", 1, 1},
      {".5", "a value was expected", 1, 1},
      {"[,]", "a value was expected", 1, 2},
      {"-", "a number was expected", 1, 1},
      {"[-x]", "a number was expected", 1, 2},
      {"1.", "digits were expected after the point", 1, 3},
      {"1.e5", "digits were expected after the point", 1, 3},
      {"1e+", "digits were expected in the exponent", 1, 4},
      {"1Ex", "digits were expected in the exponent", 1, 3},
      {"[\n  \"ab\ncd\"]", "a string that doesn't end on its line", 2, 3},
      {"{\"k\": \"abc", "a string that doesn't end", 1, 7},
      {"\"a\\q\"", "an unknown escape in a string", 1, 4},
      {"\"a\\", "an unknown escape in a string", 1, 4},
      {"\"\\u12G4\"", "four hex digits were expected after \\u", 1, 4},
      {"\"\\u12\"", "four hex digits were expected after \\u", 1, 4},
      {"[1 2]", ", or ] was expected", 1, 4},
      {"[1", ", or ] was expected", 1, 3},
      {"{,}", "a key in quotes or } was expected", 1, 2},
      {"{a: 1}", "a key in quotes or } was expected", 1, 2},
      {"{\"a\" 1}", ": was expected after the key", 1, 6},
      {"{\"a\"", ": was expected after the key", 1, 5},
      {"{\"a\": 1 \"b\": 2}", ", or } was expected", 1, 9},
      {"{\"a\": 1", ", or } was expected", 1, 8},
      {"{} x", "text after the value", 1, 4},
      {"nullx", "text after the value", 1, 5},
      {"01", "text after the value", 1, 2},
      {"1 // c\n/", "text after the value", 2, 1},
  };
  for (const Case& c : cases) {
    auto doc = jsonc_parse(c.text);
    // Stops at the first text that parses, because there is no error to read then.
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.error().message, c.message) << c.text;
    EXPECT_EQ(doc.error().line, c.line) << c.text;
    EXPECT_EQ(doc.error().column, c.column) << c.text;
  }
}

TEST(JsoncRead, ErrorTextNamesLineAndColumn) {
  auto doc = jsonc_parse("{\n  \"a\": 1,\n  \"b\": @\n}");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().text(), "line 3, column 8: a value was expected");
}

// Counting bytes would put the x at column 15, and counting UTF-16 units at 9.
TEST(JsoncRead, ColumnsCountCharactersNotBytes) {
  // Two Hangul syllables (three bytes each) and an emoji (four) are three columns.
  auto doc = jsonc_parse("[\"\xED\x95\x9C\xEA\xB8\x80\xF0\x9F\x98\x80\" x]");
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message, ", or ] was expected");
  EXPECT_EQ(doc.error().column, 8u);
}

TEST(JsoncRead, ByteOrderMarkIsSkippedKeptAndCounted) {
  const std::string bom = "\xEF\xBB\xBF";
  auto doc = jsonc_parse(bom + "{\"a\": 1}");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->text.substr(0, 3), bom);
  // Offsets count bytes, so the mark shifts them by three, while the column in an error moves by
  // only one, as the mark is a single character.
  EXPECT_EQ(doc->root->start, 3u);
  EXPECT_EQ(doc->root->as_object()->at(0).key_start, 4u);

  auto plain = jsonc_parse("[1 2]");
  auto marked = jsonc_parse(bom + "[1 2]");
  ASSERT_FALSE(plain.ok());
  ASSERT_FALSE(marked.ok());
  EXPECT_EQ(marked.error().column, plain.error().column + 1);
}

TEST(JsoncRead, TextsWithoutAValueHaveNoRoot) {
  // A text with only blanks, comments or a byte order mark is no error: parsing succeeds and keeps
  // the text, but root stays empty. Callers must check root before reading it.
  for (std::string text : {"", "  \r\n\t", "// only a comment", "/* a */ // b\n", "\xEF\xBB\xBF"}) {
    auto doc = jsonc_parse(text);
    ASSERT_TRUE(doc.ok()) << text;
    EXPECT_FALSE(doc->root.has_value()) << text;
    EXPECT_EQ(doc->text, text);
  }
}

TEST(JsoncRead, NestingStopsAt64Containers) {
  // The root isn't counted: 65 brackets are the root and 64 levels below it. The 66th is refused,
  // and the error points at that bracket.
  const std::string ok = std::string(65, '[') + std::string(65, ']');
  EXPECT_TRUE(jsonc_parse(ok).ok());
  const std::string deep = std::string(66, '[') + std::string(66, ']');
  auto doc = jsonc_parse(deep);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message, "nested too deep");
  EXPECT_EQ(doc.error().column, 66u);

  std::string objects;
  // The limit holds for plain values too: the 1 sits inside 65 objects, as deep as the refused
  // bracket above.
  for (int i = 0; i < 65; ++i) objects += "{\"k\":";
  objects += "1" + std::string(65, '}');
  doc = jsonc_parse(objects);
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message, "nested too deep");
}

TEST(JsoncRead, CommentsAndTrailingCommas) {
  const JsonValue v = parse_value(
      "// settings\n{\n  \"a\": [1, 2, /* two */],\n  /* b */ \"b\": {\"c\": true,}, // end\n}\n");
  const JsonValue* a = jsonc_object_get(v, "a");
  ASSERT_TRUE(a && a->as_array());
  // The comma before the closing bracket adds no empty element, even with a comment between them.
  EXPECT_EQ(a->as_array()->size(), 2u);
  const JsonValue* b = jsonc_object_get(v, "b");
  ASSERT_TRUE(b);
  EXPECT_TRUE(json_values_equal(*b, JsonValue(JsonObject{{"c", true}})));
}

TEST(JsoncRead, DuplicateKeysAreKeptAndTheLastCounts) {
  auto doc = jsonc_parse("{\"a\": 1, \"b\": 0, \"a\": 2}");
  ASSERT_TRUE(doc.ok());
  const JsonValue v = clone_json_value(*doc->root);
  // Duplicates stay in the tree in text order, so an editor can find each of them; only the
  // lookups by key, for plain values and for nodes, pick the last.
  ASSERT_EQ(v.as_object()->size(), 3u);
  EXPECT_EQ(*jsonc_object_get(v, "a")->as_number(), 2);
  const JsoncNode* node = jsonc_node_get(*doc->root, "a");
  ASSERT_TRUE(node);
  EXPECT_EQ(std::get<double>(node->data), 2);
  EXPECT_EQ(jsonc_object_get(v, "z"), nullptr);
  // Looking up a key in something that isn't an object gives null instead of failing.
  EXPECT_EQ(jsonc_object_get(JsonValue(1), "a"), nullptr);
}

TEST(JsoncRead, StringEscapesAndSurrogates) {
  struct Case {
    const char* text;
    std::string value;
  };
  // The pair D83D DE00 joins into U+1F600. A surrogate without its partner becomes U+FFFD, and
  // what follows it is still read by itself: in D83D D83D DE00 the first is replaced and the other
  // two form the pair. Raw tabs, carriage returns and other control characters are accepted inside
  // a string, though strict JSON forbids them. The literal before "A" is split because A would
  // count as another hex digit of the escape.
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D")", "\xEF\xBF\xBD"},
      {R"("\uD83Dx")", "\xEF\xBF\xBDx"},
      {R"("\uD83D\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\uDE00")", "\xEF\xBF\xBD"},
      {"\"a\tb\rc\x01\"", "a\tb\rc\x01"},
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    const JsonValue v = parse_value(c.text);
    ASSERT_TRUE(v.as_string()) << c.text;
    EXPECT_EQ(*v.as_string(), c.value) << c.text;
  }
}

TEST(JsoncRead, Numbers) {
  struct Case {
    const char* text;
    double value;
  };
  // Numbers too small for a double become zero but keep their sign.
  const Case cases[] = {
      {"0", 0}, {"-0", -0.0}, {"12", 12}, {"-3.25", -3.25}, {"1e3", 1000}, {"2E-2", 0.02},
      {"1.5e+2", 150}, {"0.1", 0.1},       {"1e-400", 0}, {"-1e-400", -0.0},
  };
  for (const Case& c : cases) {
    const JsonValue v = parse_value(c.text);
    ASSERT_TRUE(v.as_number()) << c.text;
    EXPECT_EQ(*v.as_number(), c.value) << c.text;
    // Needed because -0.0 equals 0.0, so the comparison above can't see a lost sign.
    EXPECT_EQ(std::signbit(*v.as_number()), std::signbit(c.value)) << c.text;
  }
  // Numbers too large become infinity rather than an error. The size of the whole number decides,
  // not the exponent alone: 0.0001e313 is 1e309, past the largest double of about 1.8e308, and the
  // second text has an exponent of only 300 but many digits before it.
  for (const char* big : {"1e400", "1000000000000000000000000000000000000000e300", "0.0001e313"}) {
    const JsonValue v = parse_value(big);
    ASSERT_TRUE(v.as_number()) << big;
    EXPECT_TRUE(std::isinf(*v.as_number()) && *v.as_number() > 0) << big;
  }
  EXPECT_EQ(*parse_value("-1e400").as_number(), -INFINITY);
}

TEST(JsoncRead, NodesKnowTheirSpans) {
  const std::string text = "{ \"k\" : [ true , \"s\" ] , \"n\": -1.5e2 }";
  auto doc = jsonc_parse(text);
  ASSERT_TRUE(doc.ok());
  const JsoncNode& root = *doc->root;
  // A span runs from the first character to one past the last, without the blanks around it, so
  // end minus start is the length.
  EXPECT_EQ(text.substr(root.start, root.end - root.start), text);
  const auto& members = *root.as_object();
  ASSERT_EQ(members.size(), 2u);
  // The key's offset is that of its opening quote, not of its first letter.
  EXPECT_EQ(members[0].key_start, 2u);
  const JsoncNode& arr = members[0].value;
  EXPECT_EQ(text.substr(arr.start, arr.end - arr.start), "[ true , \"s\" ]");
  const JsoncNode& s = arr.as_array()->at(1);
  EXPECT_EQ(text.substr(s.start, s.end - s.start), "\"s\"");
  const JsoncNode& n = members[1].value;
  EXPECT_EQ(text.substr(n.start, n.end - n.start), "-1.5e2");
}

TEST(JsoncRead, CloneIsDeepAndIndependent) {
  auto doc = jsonc_parse("{\"a\": [1, {\"b\": null}], \"a\": \"x\"}");
  ASSERT_TRUE(doc.ok());
  JsonValue first = clone_json_value(*doc->root);
  // The second clone is made from a plain value, the first from a node. Changing a key in one must
  // not show in the other.
  JsonValue second = clone_json_value(first);
  EXPECT_TRUE(json_values_equal(first, second));
  (*second.as_object())[0].key = "changed";
  EXPECT_FALSE(json_values_equal(first, second));
  EXPECT_EQ((*first.as_object())[0].key, "a");
  // Dropping a value leaves it null, so the variable can still be used afterwards.
  drop_json_value(second);
  EXPECT_TRUE(second.is_null());
}

// Zero and false differ in kind, so they are unequal. Member order counts as well: {"a": 1, "b":
// 2} and {"b": 2, "a": 1} are different values here, although they hold the same members.
TEST(JsoncRead, EqualityComparesKindsAndOrder) {
  EXPECT_FALSE(json_values_equal(JsonValue(0), JsonValue(false)));
  EXPECT_FALSE(json_values_equal(JsonValue(JsonArray{1, 2}), JsonValue(JsonArray{2, 1})));
  EXPECT_FALSE(json_values_equal(JsonValue(JsonObject{{"a", 1}, {"b", 2}}), JsonValue(JsonObject{{"b", 2}, {"a", 1}})));
  EXPECT_TRUE(json_values_equal(JsonValue(JsonObject{{"a", "x"}}), JsonValue(JsonObject{{"a", "x"}})));
}

}  // namespace jsonc_test
}  // namespace velk::kit
