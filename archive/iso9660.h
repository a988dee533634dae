// ISO 9660 images (with Joliet names) read as archives: the directory tree
// is the entry table, each file's data is read straight from the image.
#pragma once

#include <memory>

#include "archive/internal/disc_backend.h"

namespace velk::archive {

// Lists the image: Joliet names when it has a Joliet descriptor, else the
// primary names without their version suffix.
DiscResult<DiscListing> open_iso(std::shared_ptr<const DiscSource> source, const DiscLimits& limits);

}  // namespace velk::archive
