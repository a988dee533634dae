// Errors compared by message and variables rather than by text, so that a
// test holds whatever the UI language of the run.
#pragma once

#include <gtest/gtest.h>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image::testing {

// Success when `got` is the catalogue message `want` is, with the same variables.
inline ::testing::AssertionResult same_message(const ImageError& got, const ImageError& want) {
  if (got.same_message(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got \"" << got.text << "\", want \"" << want.text << "\"";
}

// The error of a result, or an empty codec error when it succeeded.
template <class T>
ImageError failure_of(const Result<T, ImageError>& r) {
  return r ? ImageError{} : r.error();
}

}  // namespace velk::image::testing
