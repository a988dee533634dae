// The information panel's per-format rules, named in the format rows: the HDR
// kind a container declares and the figures of an animation, read from
// container structures only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "image/image_facts.h"

namespace velk::image {

std::optional<HdrKind> jpeg_hdr_kind(std::span<const uint8_t> file);
std::optional<HdrKind> png_hdr_kind(std::span<const uint8_t> file);
std::optional<HdrKind> heif_hdr_kind(std::span<const uint8_t> file);
std::optional<HdrKind> jxl_hdr_kind(std::span<const uint8_t> file);
std::optional<HdrKind> tiff_hdr_kind(std::span<const uint8_t> file);
std::optional<HdrKind> jxr_hdr_kind(std::span<const uint8_t> file);
// Radiance HDR, PFM and OpenEXR hold linear light by definition.
std::optional<HdrKind> linear_hdr_kind(std::span<const uint8_t> file);

std::optional<AnimationFigures> apng_animation_figures(std::span<const uint8_t> file);
std::optional<AnimationFigures> gif_animation_figures(std::span<const uint8_t> file);
std::optional<AnimationFigures> webp_animation_figures(std::span<const uint8_t> file);
std::optional<AnimationFigures> heif_animation_figures(std::span<const uint8_t> file);

}  // namespace velk::image
