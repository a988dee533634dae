// UDF disc images (NSR02 and NSR03 volumes with physical, sparable and
// metadata partitions) read as archives, and the choice between UDF and
// ISO 9660 for an image that may hold both.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "archive/archive.h"
#include "archive/formats.h"

namespace velk::archive {

// True when the first bytes of a file (up to 64 KiB) hold a UDF volume
// recognition sequence: NSR02 or NSR03 in one of the first 16 sectors of
// 2048 or 4096 bytes after byte 32,768.
bool detect_udf(std::span<const uint8_t> prefix);

// Lists the UDF file system of the image in request.bytes. The source's
// options give the entry limit.
Result<Listing, ArchiveError> open_udf(const OpenRequest& request);

// Opens an image detected as ISO 9660 or UDF, given its first bytes (up to
// 64 KiB): through UDF when they carry the identifier, falling back to
// ISO 9660 when that fails with anything but a safety limit and they also
// hold "CD001"; through ISO 9660 without the identifier.
Result<Listing, ArchiveError> open_disc_image(const OpenRequest& request, std::span<const uint8_t> prefix);

// The ECMA-167 CRC-16 (polynomial 0x1021, initial 0, not reflected).
uint16_t udf_crc16(std::span<const uint8_t> bytes);

// Checks a descriptor tag: its checksum, its CRC over the body it covers and,
// when `check_location` is set, that it says it lies at `expected_block`.
// Returns the tag identifier.
Result<uint16_t, ArchiveError> check_udf_tag(std::span<const uint8_t> bytes, bool check_location, uint32_t expected_block);

// A d-string (compression identifier 8 or 16, and 254 or 255) as UTF-8.
std::string decode_udf_dstring(std::span<const uint8_t> bytes);

}  // namespace velk::archive
