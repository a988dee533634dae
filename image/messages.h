// The image library's message catalogue: every error and information label
// the library shows, by index, in the current UI language.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "image/error.h"
#include "kit/core/i18n.h"
#include "kit/core/message_arg.h"

namespace velk::image {

// Message indexes, in the order of the English catalogue. The comment names
// each message's variables.
enum class ImageMsg : uint8_t {
  DecodeApp,  // 0
  DecodeAv1DecodingFailed,  // 1 ($e)
  DecodeAv1ReturnedNoPicture,  // 2
  DecodeBmpColorDepthNot,  // 3 ($other)
  DecodeBmpCompressionMethodNot,  // 4 ($other)
  DecodeBmpFileTruncated,  // 5
  DecodeBmpInvalidColorDepth,  // 6
  DecodeBmpInvalidSize,  // 7
  DecodeBmpUnknownHeaderBytes,  // 8 ($dib_size)
  DecodeBpgFileTruncated,  // 9
  DecodeBpgHeaderCorrupt,  // 10
  DecodeBpgInstallHevc,  // 11 ($app)
  DecodeBpgNoHevcDecoder,  // 12
  DecodeBpgPictureNotAsHeaderSays,  // 13 ($format)
  DecodeBpgWindowsDecoderFailed,  // 14 ($error, $app)
  DecodeCameraRawOnlyOpened,  // 15
  DecodeCannotCreateMemoryStream,  // 16
  DecodeCannotOpenFfmpegDecoder,  // 17 ($codec)
  DecodeCannotOpenHeicInstall,  // 18 ($app)
  DecodeHeicWindowsDecoderFailed,  // 19 ($error, $app)
  DecodeCannotOpenRawInstall,  // 20
  DecodeCannotPlayHeifSequenceCopy,  // 21 ($app)
  DecodeCannotReadFile,  // 22 ($format)
  DecodeExrNoLayers,  // 23
  DecodeFfmpegDecodingFailed,  // 24 ($e)
  DecodeFfmpegDllsNotFound,  // 25
  DecodeFfmpegHasNoDecoder,  // 26 ($codec)
  DecodeFfmpegRanOutMemory,  // 27
  DecodeFfmpegRejectedPacket,  // 28 ($sent)
  DecodeFfmpegReturnedNoFrame,  // 29
  DecodeFileTruncated,  // 30
  DecodeFilmScanInvalidHeader,  // 31 ($format)
  DecodeFilmScanNotSupported,  // 32 ($format, $what)
  DecodeFilmScanTruncated,  // 33 ($format)
  DecodeGifHeaderTooShort,  // 34
  DecodeGridHasNoTiles,  // 35
  DecodeGridTileCountDoes,  // 36
  DecodeGridTilesDiffer,  // 37
  DecodeHdrFileTruncated,  // 38
  DecodeHdrFormatNotSupported,  // 39 ($value)
  DecodeHdrResolutionLineCorrupt,  // 40
  DecodeHdrScanlineCorrupt,  // 41
  DecodeHdrScanlineLengthMismatch,  // 42
  DecodeHdrScanlineOverflows,  // 43
  DecodeHeicOnlyOpenedWindows,  // 44
  DecodeHeicPixelFormatNot,  // 45 ($format)
  DecodeHevcConfigurationHvccMissing,  // 46
  DecodeAvcConfigurationAvccMissing,  // 47
  DecodeAvciNoH264,  // 48 ($app)
  DecodeAvciWindowsDecoderFailed,  // 49 ($error, $app)
  DecodeWindowsDecoderNoOutput,  // 50 ($codec)
  DecodeWindowsDecoderNoPicture,  // 51 ($codec)
  DecodeVideoStreamTooLarge,  // 52 ($codec)
  DecodeIcoFileTruncated,  // 53
  DecodeIcoNoImageOpened,  // 54
  DecodeIlbmFileTruncated,  // 55
  DecodeIlbmInvalidHeader,  // 56
  DecodeIlbmPlanesNotSupported,  // 57 ($planes)
  DecodeIlbmUnknownCompression,  // 58 ($other)
  DecodeImageTooLargeX,  // 59 ($width, $height)
  DecodeInvalidBoxSize,  // 60
  DecodeInvalidImageSizeX,  // 61 ($width, $height)
  DecodeInvalidLocation,  // 62
  DecodeItemLocationMissing,  // 63
  DecodeItemNotSupported,  // 64 ($value)
  DecodeJpeg2000SizeNot,  // 65
  DecodeJpegXlFileTruncated,  // 66
  DecodeMacpaintFileTruncated,  // 67
  DecodeMetaBoxMissing,  // 68
  DecodeMetafileCannotDraw,  // 69 ($status)
  DecodeMetafileInflatesTooLarge,  // 70
  DecodeMetafileOnlyWindows,  // 71
  DecodeMoovBoxMissing,  // 72
  DecodeNoPictureTrack,  // 73
  DecodeNotEnoughPixelData,  // 74
  DecodeNotScalable,  // 75
  DecodePcdFileTruncated,  // 76
  DecodePcdInvalidHeader,  // 77
  DecodePcxColorLayoutNot,  // 78 ($bits, $planes)
  DecodePcxFileTruncated,  // 79
  DecodePcxInvalidLineLength,  // 80
  DecodePcxInvalidSize,  // 81
  DecodePfmFileTruncated,  // 82
  DecodePfmHeaderCorrupt,  // 83
  DecodePictureTrackHasNoSamples,  // 84
  DecodePngIhdrMissing,  // 85
  DecodePngImageTooLarge,  // 86
  DecodePngPaletteWasNot,  // 87
  DecodePnmCannotReadPam,  // 88
  DecodePnmFileTruncated,  // 89
  DecodePnmInvalidMaximumValue,  // 90 ($max)
  DecodePnmInvalidNumberHeader,  // 91
  DecodePnmInvalidPixelValue,  // 92
  DecodePnmUnsupportedPamDepth,  // 93 ($depth, $max)
  DecodePrimaryImageMissing,  // 94
  DecodePsdBitPredictionCompression,  // 95 ($depth)
  DecodePsdColorModeNot,  // 96 ($mode)
  DecodePsdDocumentWasSaved,  // 97
  DecodePsdFileTruncated,  // 98
  DecodePsdImageTooLarge,  // 99
  DecodePsdInvalidChannelsDepth,  // 100 ($channels, $depth)
  DecodePsdLayerRecordCorrupt,  // 101
  DecodePsdLayerTooLarge,  // 102
  DecodePsdUnknownCompressionMethod,  // 103 ($other)
  DecodeQoiFileTruncated,  // 104
  DecodeSgiColormapNotSupported,  // 105 ($colormap)
  DecodeSgiFileTruncated,  // 106
  DecodeSgiInvalidHeader,  // 107
  DecodeSizeIspeMissing,  // 108
  DecodeSvgInvalidSize,  // 109
  DecodeSystemNoColors,  // 110
  DecodeSystemNoImage,  // 111
  DecodeSystemNoSize,  // 112
  DecodeSystemNotDrawn,  // 113
  DecodeTextureAstcFailed,  // 114 ($status)
  DecodeTextureBasisFailed,  // 115 ($status)
  DecodeTextureInvalidHeader,  // 116
  DecodeTextureNotSupported,  // 117 ($what)
  DecodeTextureTruncated,  // 118
  DecodeTgaColorOutsidePalette,  // 119
  DecodeTgaFileTruncated,  // 120
  DecodeTgaInvalidHeader,  // 121
  DecodeTiffCompressionNot,  // 122 ($value)
  DecodeTiffCouldNotDecode,  // 123
  DecodeTiffFileTruncated,  // 124
  DecodeTiffHeaderCorrupt,  // 125
  DecodeTiffPageDoesNot,  // 126
  DecodeTiffSampleFormatNot,  // 127
  DecodeUnknownFfmpegPixelFormat,  // 128
  DecodeUnknownLocationMethod,  // 129 ($other)
  DecodeUnsupportedFormat,  // 130
  DecodeWebpAnimationDecoderVersion,  // 131
  DecodeWebpCouldNotDecode,  // 132
  DecodeWebpCouldNotOpen,  // 133
  DecodeWebpCouldNotRead,  // 134 ($value)
  DecodeWebpDecoderVersionMismatch,  // 135
  DecodeWebpDecodingFailed,  // 136 ($value)
  DecodeWebpNoFrames,  // 137
  DecodeImageTooComplex,  // 138
  DecodeCancelled,  // 139
  ExifAction,  // 140
  ExifAltitude,  // 141
  ExifAperture,  // 142
  ExifAperturePriority,  // 143
  ExifArtist,  // 144
  ExifAuto,  // 145
  ExifAverage,  // 146
  ExifCamera,  // 147
  ExifCenterWeighted,  // 148
  ExifCopyright,  // 149
  ExifCreative,  // 150
  ExifDateTaken,  // 151
  ExifEvaluativePattern,  // 152
  ExifExposureCompensation,  // 153
  ExifExposureMode,  // 154
  ExifExposureTime,  // 155
  ExifFlash,  // 156
  ExifFocalLength,  // 157
  ExifFractionSeconds,  // 158 ($denominator)
  ExifLandscape,  // 159
  ExifLatitudeLongitude,  // 160
  ExifLens,  // 161
  ExifLocation,  // 162
  ExifManual,  // 163
  ExifMetering,  // 164
  ExifMm35mm,  // 165 ($focal, $ff)
  ExifMultiSpot,  // 166
  ExifOff,  // 167
  ExifOn,  // 168
  ExifPartial,  // 169
  ExifPortrait,  // 170
  ExifProgram,  // 171
  ExifSeconds,  // 172 ($seconds)
  ExifShooting,  // 173
  ExifShutterPriority,  // 174
  ExifSpot,  // 175
  ExifWhiteBalance,  // 176
  DecodeFileEmpty,  // 177
  DecodeNotInThisBuild,  // 178 ($format)
};

inline constexpr int kImageMessageCount = 179;

// The kebab-case id of a message ("decode-bmp-file-truncated").
std::string_view image_message_id(ImageMsg id);

// The message's text in the current UI language, formatted without
// arguments; valid until the process ends.
std::string_view image_message_text(ImageMsg id);

// The message formatted with its variables, as a new error.
ImageError format_image_message(ImageMsg id, std::span<const kit::MessageArg> args);
inline ImageError format_image_message(ImageMsg id, std::initializer_list<kit::MessageArg> args) {
  return format_image_message(id, std::span<const kit::MessageArg>(args.begin(), args.size()));
}

// An error made of a message without variables.
inline ImageError image_error(ImageMsg id) {
  return ImageError(ImageErrorKind::Message, id, std::string(image_message_text(id)));
}

// The catalogue itself: its ids, FTL texts and per-language formatting.
kit::MessageCatalog& image_message_catalog();

// The application name that messages quote as `$app`. Set once by the host;
// a later call keeps the first name.
void set_image_app_name(std::string_view name);
// The name, or while it is unset the catalogue's word for it ("app", "앱")
// in the current UI language.
std::string image_app_name();
// The `app` argument of the messages that quote it.
kit::MessageArg image_app_arg();

// The most frequent errors, each a copy of its cached message.
ImageError msg_decode_bmp_file_truncated();
ImageError msg_decode_bpg_file_truncated();
ImageError msg_decode_bpg_header_corrupt();
ImageError msg_decode_hdr_file_truncated();
ImageError msg_decode_hdr_resolution_line_corrupt();
ImageError msg_decode_hdr_scanline_overflows();
ImageError msg_decode_ico_file_truncated();
ImageError msg_decode_ilbm_file_truncated();
ImageError msg_decode_jpeg_xl_file_truncated();
ImageError msg_decode_pcx_file_truncated();
ImageError msg_decode_pfm_file_truncated();
ImageError msg_decode_pfm_header_corrupt();
ImageError msg_decode_pnm_file_truncated();
ImageError msg_decode_psd_file_truncated();
ImageError msg_decode_qoi_file_truncated();
ImageError msg_decode_sgi_file_truncated();
ImageError msg_decode_tga_file_truncated();
ImageError msg_decode_tiff_header_corrupt();
ImageError msg_decode_unsupported_format();
// `decode-cannot-read-file` with `$format` the format's name ("XBM").
ImageError msg_decode_cannot_read_file(std::string_view format);
// `decode-not-in-this-build`: a build made without the format's codec library
// (the PE build has no librsvg, jxrlib or astcenc).
ImageError msg_decode_not_in_this_build(std::string_view format);

}  // namespace velk::image
