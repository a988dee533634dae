// velk-dev commands of the image library.
#pragma once

#include <span>

namespace velk::dev {

int run_probe(std::span<char*> args);
int run_decode(std::span<char*> args);

}  // namespace velk::dev
