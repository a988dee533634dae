// The image library's error: one formatted message in the UI language of the
// moment it happened, shown or logged as it is.
#pragma once

#include <string>

namespace velk::image {

struct ImageError {
  std::string text;
};

}  // namespace velk::image
