// RAR archives, read through the RAR library (rar_library.h) from the file on
// disk: the library follows a volume set itself from its first volume. The
// archive is listed once, with the password search when its headers are
// encrypted; its entries are then decoded front to back by the sequential
// machinery, the whole archive being one block.
#pragma once

#include "archive/formats.h"

namespace velk::archive {

// Lists the RAR archive at request.source->file_path(); the listing carries
// the volumes the library opened.
Result<Listing, ArchiveError> open_rar(const OpenRequest& request);

}  // namespace velk::archive
