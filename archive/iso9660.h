// ISO 9660 images (with Joliet names) read as archives: the directory tree
// is the entry table, each file's data is read straight from the image.
#pragma once

#include <memory>

#include "archive/archive.h"
#include "archive/formats.h"

namespace velk::archive {

// Lists the image in request.bytes: Joliet names when it has a Joliet
// descriptor, else the primary names without their version suffix. The
// source's options give the entry limit.
Result<Listing, ArchiveError> open_iso(const OpenRequest& request);

}  // namespace velk::archive
