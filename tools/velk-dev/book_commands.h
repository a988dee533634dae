// velk-dev commands of the book layer.
#pragma once

#include <span>

namespace velk::dev {

int run_book(std::span<char*> args);

}  // namespace velk::dev
