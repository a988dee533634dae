/*
 * Exercises Result as a carrier for either a value or an error. Small digit parsers call one
 * another through a plain check, VELK_TRY and VELK_TRY_ASSIGN, so an error raised at the bottom
 * has to cross functions with different value types unchanged. The tests then read both sides
 * back, including const, same-typed and move-only results.
 */
#include "kit/core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velk {
namespace result_test {

struct Error {
  int code;
};

Result<int, Error> parse_digit(char c) {
  if (c < '0' || c > '9') return Err(Error{c});
  return c - '0';
}

Result<int, Error> sum_digits(const char* s) {
  int total = 0;
  for (; *s; ++s) {
    auto d = parse_digit(*s);
    // Stops at the first bad character and drops the running total: "12x" gives the error 'x', not
    // 3. An empty string skips the loop and gives 0.
    if (!d) return Err(d.error());
    total += *d;
  }
  return total;
}

Result<void, Error> check_all_digits(const char* s) {
  // The sum is discarded; just the error passes from an int result into a void one.
  VELK_TRY(sum_digits(s));
  return {};
}

Result<std::unique_ptr<int>, Error> boxed_digit(char c) {
  VELK_TRY_ASSIGN(const int d, parse_digit(c));
  return std::make_unique<int>(d);
}

// Two assignments in one function, the second of a move-only value.
Result<int, Error> product_of_two(const char* s) {
  VELK_TRY_ASSIGN(const int a, parse_digit(s[0]));
  // A one-character string is safe here: s[1] is then the terminator, which parse_digit refuses.
  VELK_TRY_ASSIGN(std::unique_ptr<int> b, boxed_digit(s[1]));
  return a * *b;
}

TEST(Result, TryAssignDeclaresTheValueOrReturnsTheError) {
  EXPECT_EQ(*product_of_two("34"), 12);
  EXPECT_EQ(product_of_two("x4").error().code, 'x');
  EXPECT_EQ(product_of_two("3y").error().code, 'y');
}

TEST(Result, ValueAndErrorPropagate) {
  EXPECT_EQ(*sum_digits("123"), 6);
  auto bad = sum_digits("12x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, 'x');
  EXPECT_EQ(bad.value_or(-1), -1);
  EXPECT_TRUE(check_all_digits("42").ok());
  EXPECT_EQ(check_all_digits("4?").error().code, '?');
}

TEST(Result, SameTypeForValueAndErrorStaysUnambiguous) {
  Result<std::string, std::string> ok = std::string("value");
  Result<std::string, std::string> bad = Err(std::string("error"));
  EXPECT_EQ(*ok, "value");
  EXPECT_EQ(bad.error(), "error");
}

TEST(Result, ConstResultsGiveTheirValueAndError) {
  const Result<int, Error> good = 5;
  const Result<int, Error> bad = Err(Error{9});
  EXPECT_EQ(good.value(), 5);
  EXPECT_EQ(*good, 5);
  EXPECT_EQ(bad.error().code, 9);
  const Result<void, Error> failed = Err(Error{3});
  EXPECT_EQ(failed.error().code, 3);
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>, Error> r = std::make_unique<int>(7);
  // A unique_ptr can't be copied, so the result must be an rvalue for its value to be moved out.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

TEST(ResultDeathTest, ValueOfAnErrorIsABrokenInvariant) {
  Result<int, Error> bad = Err(Error{1});
  EXPECT_DEATH((void)bad.value(), "value\\(\\) of an error");
}

}  // namespace result_test
}  // namespace velk
