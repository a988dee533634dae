// The image resources of a Photoshop document (PSD or PSB) and their lookup
// by id: resource 1039 holds the ICC profile, 1058 the EXIF data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velk::image {

namespace psd_resource {
inline constexpr uint16_t kIccProfile = 1039;
inline constexpr uint16_t kAlphaIdentifiers = 1053;
inline constexpr uint16_t kVersionInfo = 1057;
inline constexpr uint16_t kExif = 1058;
}  // namespace psd_resource

// The image-resources section behind the 26-byte header and the colour-mode
// data, or nothing when the file is too short for it.
std::optional<std::span<const uint8_t>> psd_image_resources(std::span<const uint8_t> file);

// The data (without its pad byte) of the first "8BIM" block with `id`, or
// nothing when none matches or the section ends or breaks first.
std::optional<std::span<const uint8_t>> psd_find_resource(std::span<const uint8_t> resources, uint16_t id);

}  // namespace velk::image
