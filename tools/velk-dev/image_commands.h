// velk-dev commands of the image library.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/decoded_image.h"

namespace velk::dev {

int run_probe(std::span<char*> args);
int run_decode(std::span<char*> args);
// The information panel's text of a file, one row a line.
int run_info(std::span<char*> args);

// The picture as straight R G B A rows behind a PAM header.
std::vector<uint8_t> pam_of(const image::DecodedImage& img);

}  // namespace velk::dev
