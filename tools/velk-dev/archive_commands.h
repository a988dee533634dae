// velk-dev commands of the archive library.
#pragma once

#include <span>

namespace velk::dev {

int run_list(std::span<char*> args);
int run_cat(std::span<char*> args);

}  // namespace velk::dev
