/*
 * Turns a picture, or the first page of an archive or multipage TIFF, into a thumbnail that fits a
 * square box. Input by path or as bytes is first sorted into book or plain picture. Books go
 * through decode_archive_cover(), which hands its first page to decode_image_fitted(), and plain
 * pictures go there directly, so both share the same size rules. Failures come back as a
 * ThumbnailError whose kind tells which stage failed, and only book thumbnails carry a badge, made
 * from the file name's extension.
 */
#include "thumbs/core/thumbnail.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "app/core/book/spread_layout.h"
#include "image/decode.h"
#include "image/messages.h"
#include "image/probe.h"
#include "image/scale.h"
#include "image/switches.h"
#include "kit/core/os.h"
#include "thumbs/core/internal/temp_copy.h"
#include "thumbs/core/saved_passwords.h"
#include "thumbs/core/source.h"

namespace velk::thumbs {
namespace {

using Kind = ThumbnailError::Kind;

ThumbnailError error_of(Kind kind, std::string text) { return ThumbnailError{kind, std::move(text), {}}; }

}  // namespace

uint32_t clamp_edge(uint32_t requested) { return std::clamp(requested, kMinEdge, kMaxEdge); }

Result<image::DecodedImage, ThumbnailError> decode_image_fitted(std::span<const uint8_t> bytes, uint32_t edge) {
  const uint32_t box = clamp_edge(edge);
  // This switch is shared by the whole process and is not put back afterwards, so later decodes
  // elsewhere find it at Sdr too.
  image::image_switches().hdr_decode_mode.store(image::HdrDecodeMode::Sdr);
  // The decoder is asked for the fitted size itself, so that a picture
  // that is not square is not decoded larger than its thumbnail needs.
  image::DecodeTarget target{1, box, box};
  // A 4:3 picture in a box of 256 gets a target of 256 x 192. If probing fails, the square box
  // stays as the target and the decoder below has the last word on the error.
  if (const auto probed = image::probe_image(bytes, image::DecodeOptions{})) {
    const app::PageSize fitted = app::first_page_target_size(probed->width, probed->height, box, box);
    target = image::DecodeTarget{1, fitted.width, fitted.height};
  }
  auto decoded = image::decode_oriented(bytes, image::DecodeOptions{}, target);
  if (!decoded) {
    image::ImageError e = std::move(decoded).error();
    // Copied before the move, so that the error carries the text itself and also the complete
    // ImageError.
    std::string text = e.text;
    return Err(ThumbnailError{Kind::Image, std::move(text), std::move(e)});
  }
  image::DecodedImage picture = std::move(decoded).value();
  picture.half_plane.reset();
  // Worked out again from the decoded size, since a decoder may deliver more than the target asked
  // for. Pictures are only ever reduced here: one of 100 x 50 in a box of 256 stays as it is.
  const app::PageSize fitted = app::first_page_target_size(picture.stored_width, picture.stored_height, box, box);
  if (fitted.width < picture.stored_width || fitted.height < picture.stored_height)
    picture = image::resize_area(picture, fitted.width, fitted.height);
  return picture;
}

Result<image::DecodedImage, ThumbnailError> decode_archive_cover(std::string_view path, uint32_t edge) {
  auto book = app::load_archive_book(path);
  if (!book) return Err(error_of(Kind::Book, std::move(book).error().message));
  // Must come before page 0 is read, and gives an archive without pictures an error kind of its
  // own.
  if (book->page_count() == 0)
    return Err(error_of(Kind::NoImages, std::string(app::app_msg_text(app::AppMsg::ThumbArchiveWithoutImages))));
  auto page = app::read_archive_page(*book, 0);
  if (!page) return Err(error_of(Kind::Book, std::move(page).error().message));
  return decode_image_fitted(page->bytes(), edge);
}

Result<Thumbnail, ThumbnailError> decode_thumbnail_path(std::string_view path, uint32_t edge) {
  // Has to come before an archive is opened, so that remembered passwords can be tried; it runs
  // for each thumbnail and must bear repetition.
  register_saved_passwords();
  if (app::is_archive_file(path) || app::is_multipage_tiff(path)) {
    auto cover = decode_archive_cover(path, edge);
    if (!cover) return Err(std::move(cover).error());
    return Thumbnail{std::move(cover).value(), badge_text_from_name(path)};
  }
  // The first bytes decide whether the rest is worth reading.
  auto file = os::File::open_read(path);
  if (!file) return Err(error_of(Kind::File, file.error().message));
  const auto size = file->size();
  if (!size) return Err(error_of(Kind::File, size.error().message));
  // An empty file gives an empty head, which may_hold_thumbnail() refuses, so it is never mapped.
  std::vector<uint8_t> head(size_t(std::min(*size, kDetectionPrefix)));
  const auto got = file->read_at(0, head);
  if (!got) return Err(error_of(Kind::File, got.error().message));
  // The read may deliver less than asked for; the unread rest must not be judged as zeros from the
  // file.
  head.resize(*got);
  if (!may_hold_thumbnail(head, *size)) {
    image::ImageError e = image::image_error(image::ImageMsg::DecodeUnsupportedFormat);
    std::string text = e.text;
    return Err(ThumbnailError{Kind::Image, std::move(text), std::move(e)});
  }
  // Mapped, not read: the decoder touches only what it reads of the file,
  // and a picture followed by junk costs the picture.
  const auto mapped = os::MappedFile::open(path);
  if (!mapped) return Err(error_of(Kind::File, mapped.error().message));
  auto fitted = decode_image_fitted(mapped->bytes(), edge);
  if (!fitted) return Err(std::move(fitted).error());
  return Thumbnail{std::move(fitted).value(), std::nullopt};
}

Result<Thumbnail, ThumbnailError> decode_thumbnail_bytes(std::optional<std::string_view> name,
                                                         std::span<const uint8_t> bytes, uint32_t edge) {
  register_saved_passwords();
  if (!app::is_archive_bytes(bytes)) {
    auto fitted = decode_image_fitted(bytes, edge);
    if (!fitted) return Err(std::move(fitted).error());
    return Thumbnail{std::move(fitted).value(), std::nullopt};
  }
  // The archive loader takes a path, so the bytes go to disk first. The copy must live until the
  // cover is decoded.
  auto copy = TempCopy::write(bytes);
  if (!copy) return Err(std::move(copy).error());
  auto cover = decode_archive_cover(copy->path(), edge);
  if (!cover) return Err(std::move(cover).error());
  // The badge comes from the caller's name, as the path of the temporary copy says nothing about
  // the original.
  return Thumbnail{std::move(cover).value(), name ? badge_text_from_name(*name) : std::nullopt};
}

std::optional<std::string> badge_text_from_name(std::string_view name) {
  const std::string_view last = app::path_last_component(name);
  const size_t dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".cbz" gets no badge.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = last.substr(dot + 1);
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(extension.data(), static_cast<int32_t>(extension.size())));
  // The root locale keeps the result independent of the user's language; under Turkish rules "zip"
  // would get a dotted capital I.
  text.toUpper(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  // The limit counts UTF-8 bytes after upper-casing: "book.epub" gives "EPUB", while "book." and a
  // five-letter extension give no badge.
  if (out.empty() || out.size() > 4) return std::nullopt;
  return out;
}

}  // namespace velk::thumbs
