// velk-dev commands of the thumbnail core.
#pragma once

#include <span>

namespace velk::dev {

int run_thumb(std::span<char*> args);

}  // namespace velk::dev
