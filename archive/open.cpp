/*
 * Turns a path or a byte source into a listed archive. The leading bytes pick the format, a format
 * reader lists the entries, and finish_archive checks the limits and builds the Archive.
 * open_archive_file sends RAR down a route that works by path; other files have their volumes
 * joined into one reader for open_source, which only lists. Both routes end in finish_archive, and
 * the ArchiveSource made at the start is shared along the way and kept in the result.
 */
#include "archive/open.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "archive/formats.h"
#include "archive/sfx.h"
#include "archive/tar.h"
#include "archive/udf.h"
#include "archive/volume.h"
#include "kit/core/byte_reader.h"
#include "kit/core/os.h"

namespace velk::archive {
namespace {

constexpr uint8_t k7zSignature[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
// These six bytes are common to RAR 4 and RAR 5, whose signatures differ only after them, so one
// test covers both.
constexpr uint8_t kRarSignature[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
constexpr uint8_t kGzipSignature[] = {0x1F, 0x8B};
constexpr uint8_t kXzSignature[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t kZstdSignature[] = {0x28, 0xB5, 0x2F, 0xFD};

// ECMA-167 volume structure identifiers at 2 KiB or 4 KiB sectors.
bool holds_udf_identifier(std::span<const uint8_t> b) {
  for (size_t sector : {size_t{2048}, size_t{4096}})
    for (size_t k = 0; k < 16; ++k) {
      // 32769 is sector 16 of 2048 bytes plus one, as a type byte precedes the identifier. With
      // 4096-byte sectors k = 15 gives 94209, past a 64 KiB prefix; the loop has no bounds check
      // of its own and leaves that to has_at.
      const size_t at = 32769 + k * sector;
      if (has_at(b, at, "NSR02") || has_at(b, at, "NSR03")) return true;
    }
  return false;
}

bool holds_iso_identifier(std::span<const uint8_t> b) { return b.size() >= 32774 && has_at(b, 32769, "CD001"); }

bool starts_mz(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }

// `bytes` may be null: the RAR route passes none.
Result<Listing, ArchiveError> with_reader(FormatReader reader, std::shared_ptr<ArchiveSource> source,
                                          std::shared_ptr<const SourceReader> bytes, ArchiveFormat format) {
  OpenRequest request;
  request.source = std::move(source);
  request.bytes = std::move(bytes);
  request.format = format;
  return open_with_reader(reader, request);
}

// A volume that cannot be opened or measured counts as zero, so the total may come out low but the
// call never fails.
uint64_t sum_file_sizes(std::span<const std::string> paths) {
  uint64_t total = 0;
  for (const std::string& path : paths) {
    auto file = os::File::open_read(path);
    if (!file) continue;
    auto size = file->size();
    if (size) total += *size;
  }
  return total;
}

// The first 64 KiB of the file, read and closed again.
Result<std::vector<uint8_t>, ArchiveError> read_file_prefix(std::string_view path) {
  auto file = os::File::open_read(path);
  if (!file) return Err(ArchiveError::file(std::string(path), IoError::from_os(file.error())));
  std::vector<uint8_t> prefix(kDetectPrefix);
  auto n = file->read_at(0, prefix);
  if (!n) return Err(ArchiveError::file(std::string(path), IoError::from_os(n.error())));
  // Cut to what was read, so that a 10-byte file gives a 10-byte prefix and the size checks in
  // detection do not count zero padding as file data.
  prefix.resize(*n);
  return prefix;
}

// RAR is read by the RAR library from the file itself.
Result<Archive, ArchiveError> open_rar_route(std::string_view path, const ArchiveOptions& options) {
  // The path may name a later volume, so the source and the listing both start from the first one.
  const std::string first = first_volume_path(path);
  auto source = std::make_shared<ArchiveSource>(first, first, options, 0);
  auto listing = with_reader(FormatReader::Rar, source, nullptr, ArchiveFormat::Rar);
  if (!listing) return Err(std::move(listing).error());
  std::vector<std::string> volumes = listing->volumes.empty() ? std::vector<std::string>{first} : listing->volumes;
  const uint64_t packed = sum_file_sizes(volumes);
  return finish_archive(std::move(source), std::move(*listing), std::move(volumes), std::nullopt, packed);
}

// True for an empty span, so callers must check the size themselves.
bool all_zero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// Signatures at offset 0 are tried before the tar and disc tests, which look further in. ISO 9660
// and UDF both give Iso and are not told apart here.
ArchiveFormat detect_archive_format(std::span<const uint8_t> b) {
  // A local file header, the end record that begins an empty zip, or one of the two markers of
  // split archives.
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8) ||
       (b[2] == '0' && b[3] == '0')))
    return ArchiveFormat::Zip;
  if (has_at(b, 0, k7zSignature)) return ArchiveFormat::SevenZip;
  if (has_at(b, 0, kRarSignature)) return ArchiveFormat::Rar;
  if (has_at(b, 0, kGzipSignature)) return ArchiveFormat::Gzip;
  if (b.size() >= 4 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h' && b[3] >= '1' && b[3] <= '9')
    return ArchiveFormat::Bzip2;
  if (has_at(b, 0, kXzSignature)) return ArchiveFormat::Xz;
  if (has_at(b, 0, kZstdSignature)) return ArchiveFormat::Zstd;
  if (is_tar_header(b)) return ArchiveFormat::Tar;
  if (holds_iso_identifier(b)) return ArchiveFormat::Iso;
  if (holds_udf_identifier(b)) return ArchiveFormat::Iso;
  return ArchiveFormat::Unknown;
}

Result<Archive, ArchiveError> open_archive_file(std::string_view path, ArchiveOptions options) {
  auto prefix = read_file_prefix(path);
  if (!prefix) return Err(std::move(prefix).error());
  const ArchiveFormat format = detect_archive_format(*prefix);
  // A path that is_later_volume accepts goes to the RAR route whatever its leading bytes are.
  if (format == ArchiveFormat::Rar || is_later_volume(path)) return open_rar_route(path, options);

  // A self-extracting RAR has to be caught here, while the path is at hand, because open_source
  // refuses RAR. If the file does not open as a single part, control falls through and the normal
  // route reports any error.
  if (format == ArchiveFormat::Unknown && starts_mz(*prefix)) {
    const std::string one[] = {std::string(path)};
    if (auto parts = open_volume_parts(one)) {
      const auto exe = volume_source(std::move(*parts));
      if (find_sfx_payload(*exe, *prefix).kind == SfxKind::Rar) return open_rar_route(path, options);
    }
  }

  std::vector<std::string> volumes = volume_set_paths(path);
  auto parts = open_volume_parts(volumes);
  if (!parts) return Err(std::move(parts).error());
  auto reader = volume_source(std::move(*parts));
  // `options` is moved from here, so both RAR exits must stay above.
  auto source = std::make_shared<ArchiveSource>(volumes.front(), volumes.front(), std::move(options), 0);
  auto listing = open_source(source, std::move(reader));
  if (!listing) return Err(std::move(listing).error());
  return finish_archive(std::move(source), std::move(*listing), std::move(volumes), std::nullopt, std::nullopt);
}

Result<Listing, ArchiveError> open_source(std::shared_ptr<ArchiveSource> source,
                                          std::shared_ptr<const SourceReader> reader) {
  const uint64_t total = reader->total_len();
  // The minimum is taken before the cast, so the size fits size_t, and a source shorter than the
  // prefix is not read past its end.
  std::vector<uint8_t> prefix(static_cast<size_t>(std::min(total, kDetectPrefix)));
  if (auto read = read_exact_at(*reader, prefix, 0); !read) return Err(error_from_io(std::move(read).error()));

  switch (const ArchiveFormat format = detect_archive_format(prefix)) {
    case ArchiveFormat::Unknown: {
      // An empty tar is nothing but zero blocks, at least two of 512 bytes, and has no header to
      // detect. 10240 zero bytes pass, 1000 do not; the prefix must also be the whole source, or
      // unread data could follow.
      if (prefix.size() == total && total >= 1024 && total % 512 == 0 && all_zero(prefix))
        return list_tar(*source, std::move(reader));
      const SfxPayload payload = find_sfx_payload(*reader, prefix);
      if (payload.kind == SfxKind::SevenZip) {
        // An offset past the end gives an empty window instead of wrapping around: total 1000 and
        // offset 1200 give 0, not a huge length.
        const uint64_t length = payload.offset < total ? total - payload.offset : 0;
        auto window = SourceReader::window(reader, payload.offset, length);
        return with_reader(FormatReader::SevenZip, std::move(source), std::move(window), ArchiveFormat::SevenZip);
      }
      if (payload.kind == SfxKind::Rar) return Err(ArchiveError::unsupported("RAR held in memory"));
      // A zip finds its directory from the end, whatever comes before it.
      auto zip = with_reader(FormatReader::Zip, std::move(source), std::move(reader), ArchiveFormat::Zip);
      // The zip reader's own error is dropped, since nothing had marked these bytes as a zip.
      if (!zip) return Err(ArchiveError::unknown_format());
      return zip;
    }
    case ArchiveFormat::Zip: return with_reader(FormatReader::Zip, std::move(source), std::move(reader), format);
    case ArchiveFormat::SevenZip:
      return with_reader(FormatReader::SevenZip, std::move(source), std::move(reader), format);
    case ArchiveFormat::Rar: return Err(ArchiveError::unsupported("RAR held in memory"));
    case ArchiveFormat::Tar: return list_tar(*source, std::move(reader));
    case ArchiveFormat::Iso: return open_disc_image({std::move(source), std::move(reader), format}, prefix);
    case ArchiveFormat::Gzip:
    case ArchiveFormat::Bzip2:
    case ArchiveFormat::Xz:
    case ArchiveFormat::Zstd:
      return with_reader(FormatReader::CompressedStream, std::move(source), std::move(reader), format);
  }
  return Err(ArchiveError::unknown_format());
}

// Takes over `temp_file`: it is deleted on failure and handed to the Archive on success.
Result<Archive, ArchiveError> finish_archive(std::shared_ptr<ArchiveSource> source, Listing listing,
                                             std::vector<std::string> volumes, std::optional<std::string> temp_file,
                                             std::optional<uint64_t> packed_size) {
  const auto fail = [&](ArchiveError error) -> Result<Archive, ArchiveError> {
    if (temp_file) (void)os::remove_file(*temp_file);
    return Err(std::move(error));
  };
  // Trimmed before the length check, so the limit applies to the final name. "dir//" becomes
  // "dir", and "/" becomes an empty name whose entry stays.
  for (ArchiveEntry& e : listing.entries)
    while (!e.name.empty() && e.name.back() == '/') e.name.pop_back();
  const ArchiveOptions& options = source->options();
  // A count equal to the limit still passes.
  if (listing.entries.size() > options.max_entries)
    return fail(ArchiveError::limit(fmt::format("{} entries (limit {})", listing.entries.size(), options.max_entries)));
  for (const ArchiveEntry& e : listing.entries)
    if (e.name.size() > options.max_name_bytes)
      return fail(ArchiveError::limit(fmt::format("an entry name of {} bytes", e.name.size())));

  Archive a;
  // The path and the packed size are both taken from `volumes`, so they must be set before it is
  // moved; afterwards the path would be empty and the sum zero.
  a.path = volumes.empty() ? std::string() : volumes.front();
  a.packed_size = packed_size ? *packed_size : sum_file_sizes(volumes);
  a.volumes = std::move(volumes);
  a.entries = std::move(listing.entries);
  a.temp_file = std::move(temp_file);
  a.backend = std::move(listing.backend);
  a.source = std::move(source);
  a.solid = listing.solid;
  a.kind = listing.kind;
  return a;
}

}  // namespace velk::archive
