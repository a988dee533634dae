// The error of a stand-alone decoder: a text the archive readers wrap into
// their own error type.
#pragma once

#include <string>

namespace velk::archive {

struct CodecError {
  std::string text;
};

}  // namespace velk::archive
