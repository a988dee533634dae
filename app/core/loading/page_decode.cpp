#include "app/core/loading/page_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "app/core/base/paths.h"
#include "app/core/book/spread_layout.h"
#include "image/decode.h"
#include "image/decode_context.h"
#include "image/hash.h"
#include "image/image_size.h"
#include "image/page_region.h"
#include "image/probe.h"
#include "image/scale.h"
#include "image/switches.h"
#include "kit/core/os.h"

namespace velk::app {
namespace {

using image::DecodedImage;
using image::DecodeOptions;
using image::ImageError;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

const BookEntry* book_entry(const ArchiveBook& book, uint64_t page_index) {
  if (page_index >= book.page_entries.size()) return nullptr;
  const uint64_t entry = book.page_entries[page_index];
  if (entry >= book.entries.size()) return nullptr;
  return &book.entries[entry];
}

const archive::ArchiveEntry* table_entry(const ArchiveBook& book, const BookEntry& entry) {
  const archive::Archive* a = book.archive();
  if (!a || entry.source_kind != BookEntryKind::ArchiveEntry || entry.locator >= a->entries.size()) return nullptr;
  return &a->entries[entry.locator];
}

// A whole page whose full canvas takes this or more is decoded by one worker
// at a time, so that the loader's workers never hold two such canvases (and
// their decoders' buffers) at once: a book of huge pages costs one of them.
constexpr uint64_t kLargeDecodeBytes = uint64_t(256) << 20;

std::mutex& large_decode_gate() {
  static std::mutex gate;
  return gate;
}

uint32_t target_side(float v) {
  const double r = std::round(double(v));
  if (!(r >= 1)) return 1;
  return r >= 4294967295.0 ? UINT32_MAX : uint32_t(r);
}

Result<DecodedImage, ImageError> decode_whole_page(const PageDecodeRequest& request, std::span<const uint8_t> bytes,
                                                   const DecodeOptions& options) {
  auto probe = image::probe_image(bytes, options);
  if (!probe) return Err(std::move(probe).error());
  const uint32_t w = probe->width, h = probe->height;

  // The page as the viewer lays it out alone: whole, never enlarged.
  const PageSize page{w, h};
  ViewFit fit;
  fit.fit = FitMode::Window;
  fit.zoom = 0;
  const std::vector<PageRect> rects =
      layout_spread(std::span(&page, 1), request.view_width, request.view_height, false, fit, 1);
  const uint32_t tw = rects.empty() ? 1 : target_side(rects[0].width);
  const uint32_t th = rects.empty() ? 1 : target_side(rects[0].height);

  // A page beyond the in-memory limits is always decoded for its target; the
  // canvas decides with the same test whether it maps.
  const bool fits_memory = image::fits_in_memory(w, h);
  const bool fit_flag = fits_memory ? image::image_switches().decode_at_target_size.load() : true;

  // Only a page beyond the limits can leave a mapped canvas for later
  // regions; naming its source may mean hashing all its bytes.
  std::optional<image::ScopedPageSource> source;
  if (!fits_memory) source.emplace(page_source_identity(request.source, bytes));
  std::unique_lock<std::mutex> one_at_a_time;
  if (uint64_t(w) * h * 4 >= kLargeDecodeBytes) one_at_a_time = std::unique_lock(large_decode_gate());
  auto decoded = image::decode_image(bytes, options, image::DecodeTarget{fit_flag, tw, th});
  if (!decoded || !fit_flag) return decoded;
  DecodedImage img = std::move(decoded).value();
  const bool turned = img.pending_orientation >= 5;
  const uint32_t ow = turned ? th : tw, oh = turned ? tw : th;
  // The full-size picture goes before the gate lets the next one in.
  if (img.stored_width > uint64_t(ow) * 2 && img.stored_height > uint64_t(oh) * 2) {
    auto reduced = image::resize_area(img, ow, oh);
    img = DecodedImage{};
    return reduced;
  }
  return img;
}

}  // namespace

DecodeOptions archive_entry_extension(const ArchiveBook& book, uint64_t page_index) {
  const BookEntry* entry = book_entry(book, page_index);
  if (!entry) return DecodeOptions{};
  if (entry->source_kind == BookEntryKind::TiffPage) return image::decode_options_for_path(entry->locator, "page.tif");
  return image::decode_options_for_path(std::nullopt, entry->name);
}

DecodeOptions page_extension_hint(const PageSource& page) {
  return std::visit(Overloaded{
                        [](const FilePage& f) { return image::decode_options_for_path(std::nullopt, valid_text(f.path)); },
                        [](const ArchivePage& a) {
                          return a.book ? archive_entry_extension(*a.book, a.page_index) : DecodeOptions{};
                        },
                        [](const MemorySource&) { return DecodeOptions{}; },
                    },
                    page);
}

std::string page_source_identity(const PageSource& source, std::span<const uint8_t> bytes) {
  return std::visit(
      Overloaded{
          [](const FilePage& f) {
            return fmt::format("file:{}:{}", os::file_modified_time(f.path).value_or(0), f.path);
          },
          [&bytes](const ArchivePage& a) {
            const BookEntry* entry = a.book ? book_entry(*a.book, a.page_index) : nullptr;
            // A page the book does not name has nothing to share a canvas with.
            if (!entry) return fmt::format("bytes:{:016x}", image::fnv1a64(bytes));
            if (const archive::ArchiveEntry* e = table_entry(*a.book, *entry))
              return fmt::format("entry:{}:{}:{}:{}", e->index, e->crc32.value_or(0), e->modified.value_or(0),
                                 a.book->path);
            return fmt::format("tiff:{}:{:016x}:{}", entry->locator, a.book->identity, a.book->path);
          },
          [&bytes](const MemorySource&) { return fmt::format("bytes:{:016x}", image::fnv1a64(bytes)); },
      },
      source);
}

Result<DecodedImage, ImageError> decode_page(const PageDecodeRequest& request, std::span<const uint8_t> bytes) {
  const DecodeOptions options = page_extension_hint(request.source);
  if (!request.region) return decode_whole_page(request, bytes, options);
  const image::ScopedPageSource source(page_source_identity(request.source, bytes));
  return image::decode_page_region(bytes, options, *request.region);
}

}  // namespace velk::app
