/*
 * Maps each FormatReader value to the function that opens its format, and dispatches by a linear
 * search through one constant table.
 */
#include "archive/formats.h"

#include <fmt/format.h>

#include "archive/iso9660.h"
#include "archive/rar.h"
#include "archive/sevenzip.h"
#include "archive/tar.h"
#include "archive/tar_stream.h"
#include "archive/udf.h"
#include "archive/zip.h"

namespace velk::archive {
namespace {

constexpr FormatReaderRow kReaders[] = {
    {FormatReader::Zip, "zip archives", open_zip},
    {FormatReader::SevenZip, "7z archives", open_7z},
    {FormatReader::Rar, "RAR archives", open_rar},
    {FormatReader::Tar, "tar archives", open_tar},
    {FormatReader::CompressedStream, "compressed streams", open_compressed_stream},
    {FormatReader::Iso9660, "ISO 9660 images", open_iso},
    {FormatReader::Udf, "UDF images", open_udf},
};

}  // namespace

std::span<const FormatReaderRow> format_readers() { return kReaders; }

Result<Listing, ArchiveError> open_with_reader(FormatReader reader, const OpenRequest& request) {
  for (const FormatReaderRow& row : kReaders) {
    if (row.reader != reader) continue;
    // A row may hold a null opener; its name then becomes the text of the error.
    if (!row.open) return Err(ArchiveError::unsupported(std::string(row.name)));
    return row.open(request);
  }
  // Reached only if no row matches, so a new FormatReader value needs its row in kReaders before
  // it is passed here.
  fatal("open_with_reader: a reader without a row");
}

}  // namespace velk::archive
