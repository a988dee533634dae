/*
 * Holds the English and Korean texts of the image errors and information labels, and turns a
 * message id into a plain text or a finished ImageError. An ImageMsg value serves as an index: it
 * picks the slot in kIds and the message of the same number in the catalogue built from both
 * texts. Texts with variables go through format_image_message, which fills them from named
 * arguments. The application name is shared state of its own, set at most once without a lock; a
 * message formatted before it is set keeps the fallback word.
 */
#include "image/messages.h"

#include <array>
#include <atomic>
#include <string>

namespace velk::image {
namespace {

// Fluent syntax, one message to a line, with the id before the equals sign. A variable in braces
// is filled by the argument of the same name, so renaming one here means changing the key wherever
// it is passed: size_error in image_size.cpp passes width and height for
// decode-invalid-image-size-x, and image_app_arg passes app. The raw string lets quotation marks
// stand unescaped, as in decode-psd-document-was-saved; it ends at the first )ftl followed by a
// quotation mark, so no message may contain that sequence. Lines that start with # are comments
// and do not count as messages.
constexpr std::string_view kEnglish = R"ftl(# English is the primary language: this text defines the message ids, in order.
# ko.ftl must have the same ids and the same variable names.

decode-app = app
decode-av1-decoding-failed = AV1: couldn't decode the image ({ $e })
decode-av1-returned-no-picture = AV1: the decoder returned no image
decode-bmp-color-depth-not = BMP: unsupported color depth ({ $other }-bit)
decode-bmp-compression-method-not = BMP: unsupported compression ({ $other })
decode-bmp-file-truncated = BMP: the file is incomplete
decode-bmp-invalid-color-depth = BMP: invalid color depth or orientation for RLE compression
decode-bmp-invalid-size = BMP: invalid image size
decode-bmp-unknown-header-bytes = BMP: unknown header ({ $dib_size } bytes)
decode-bpg-file-truncated = BPG: the file is incomplete
decode-bpg-header-corrupt = BPG: the header is damaged
decode-bpg-install-hevc = BPG: to open it, install the HEVC Video Extensions from the Microsoft Store, or put FFmpeg's avcodec, avutil and swresample DLLs in { $app }'s folder
decode-bpg-no-hevc-decoder = BPG: no HEVC decoder is available
decode-bpg-picture-not-as-header-says = BPG: the picture isn't what the header says ({ $format })
decode-bpg-windows-decoder-failed = BPG: Windows' HEVC decoder can't read it ({ $error }); with FFmpeg's avcodec, avutil and swresample DLLs in { $app }'s folder it opens
decode-camera-raw-only-opened = Camera RAW images open only on Windows
decode-cannot-create-memory-stream = Couldn't create a memory stream
decode-cannot-open-ffmpeg-decoder = Couldn't open the FFmpeg { $codec } decoder
decode-cannot-open-heic-install = Can't open HEIC images. Install HEVC Video Extensions from the Microsoft Store, or copy the FFmpeg avcodec, avutil and swresample DLLs into the { $app } folder.
decode-heic-windows-decoder-failed = HEIC: Windows' HEVC decoder can't read it ({ $error }); with FFmpeg's avcodec, avutil and swresample DLLs in { $app }'s folder it opens
decode-cannot-open-raw-install = Can't open RAW images. Install Raw Image Extension from the Microsoft Store.
decode-cannot-play-heif-sequence-copy = HEIC: can't play this image sequence. Copy the FFmpeg avcodec, avutil and swresample DLLs into the { $app } folder.
decode-cannot-read-file = { $format }: the file is damaged or uses something not supported
decode-exr-no-layers = EXR: no layers found
decode-ffmpeg-decoding-failed = FFmpeg couldn't decode the image ({ $e })
decode-ffmpeg-dlls-not-found = FFmpeg DLLs not found
decode-ffmpeg-has-no-decoder = This FFmpeg build has no { $codec } decoder
decode-ffmpeg-ran-out-memory = FFmpeg ran out of memory
decode-ffmpeg-rejected-packet = FFmpeg rejected the data ({ $sent })
decode-ffmpeg-returned-no-frame = FFmpeg returned no image
decode-file-truncated = The file is incomplete
decode-film-scan-invalid-header = { $format }: invalid header
decode-film-scan-not-supported = { $format }: { $what } isn't supported yet
decode-film-scan-truncated = { $format }: the file is incomplete
decode-gif-header-too-short = GIF: the header is too short
decode-grid-has-no-tiles = The grid has no tiles
decode-grid-tile-count-does = The grid's tile count doesn't match its rows and columns
decode-grid-tiles-differ = The grid's tiles are not all of one kind
decode-hdr-file-truncated = HDR: the file is incomplete
decode-hdr-format-not-supported = HDR: unsupported format ({ $value })
decode-hdr-resolution-line-corrupt = HDR: the resolution line is damaged
decode-hdr-scanline-corrupt = HDR: a scanline is damaged
decode-hdr-scanline-length-mismatch = HDR: scanline length mismatch
decode-hdr-scanline-overflows = HDR: a scanline is too long
decode-heic-only-opened-windows = HEIC images open only on Windows
decode-heic-pixel-format-not = HEIC: unsupported pixel format ({ $format })
decode-hevc-configuration-hvcc-missing = The HEVC configuration (hvcC) is missing
decode-avc-configuration-avcc-missing = The AVC configuration (avcC) is missing
decode-avci-no-h264 = Can't open AVCI images. Windows has no H.264 decoder here; copy the FFmpeg avcodec, avutil and swresample DLLs into the { $app } folder.
decode-avci-windows-decoder-failed = AVCI: Windows' H.264 decoder can't read it ({ $error }); with FFmpeg's avcodec, avutil and swresample DLLs in { $app }'s folder it opens
decode-windows-decoder-no-output = Windows' { $codec } decoder gives no output for this picture
decode-windows-decoder-no-picture = Windows' { $codec } decoder returned no image
decode-video-stream-too-large = The { $codec } data is too large
decode-ico-file-truncated = ICO: the file is incomplete
decode-ico-no-image-opened = ICO: no supported image inside
decode-ilbm-file-truncated = IFF ILBM: the file is incomplete
decode-ilbm-invalid-header = IFF ILBM: invalid header
decode-ilbm-planes-not-supported = IFF ILBM: unsupported number of planes ({ $planes })
decode-ilbm-unknown-compression = IFF ILBM: unknown compression method ({ $other })
decode-image-too-large-x = The image is too large ({ $width } × { $height })
decode-invalid-box-size = Invalid box size
decode-invalid-image-size-x = Invalid image size ({ $width } × { $height })
decode-invalid-location = Invalid item location
decode-item-location-missing = The item's location is missing
decode-item-not-supported = Unsupported item type ({ $value })
decode-jpeg-2000-size-not = JPEG 2000: the image size wasn't found
decode-jpeg-xl-file-truncated = JPEG XL: the file is incomplete
decode-macpaint-file-truncated = MacPaint: the file is incomplete
decode-meta-box-missing = The meta box is missing
decode-metafile-cannot-draw = WMF/EMF: GDI+ couldn't draw it (status { $status })
decode-metafile-inflates-too-large = EMZ/WMZ: it inflates to more than 256 MB, or its compressed data is damaged
decode-metafile-only-windows = WMF/EMF: metafiles open only on Windows
decode-moov-box-missing = The movie box (moov) is missing
decode-no-picture-track = No picture track found
decode-not-enough-pixel-data = Not enough pixel data
decode-not-scalable = This image can't be drawn in parts
decode-pcd-file-truncated = Photo CD: the file is incomplete
decode-pcd-invalid-header = Photo CD: invalid header
decode-pcx-color-layout-not = PCX: unsupported color layout ({ $bits }-bit × { $planes } planes)
decode-pcx-file-truncated = PCX: the file is incomplete
decode-pcx-invalid-line-length = PCX: invalid line length
decode-pcx-invalid-size = PCX: invalid image size
decode-pfm-file-truncated = PFM: the file is incomplete
decode-pfm-header-corrupt = PFM: the header is damaged
decode-picture-track-has-no-samples = The picture track has no samples
decode-png-ihdr-missing = PNG: the IHDR chunk is missing
decode-png-image-too-large = PNG: the image is too large
decode-png-palette-was-not = PNG: the palette wasn't expanded
decode-pnm-cannot-read-pam = PNM: can't read the PAM header
decode-pnm-file-truncated = PNM: the file is incomplete
decode-pnm-invalid-maximum-value = PNM: invalid maximum value ({ $max })
decode-pnm-invalid-number-header = PNM: invalid number in the header
decode-pnm-invalid-pixel-value = PNM: invalid pixel value
decode-pnm-unsupported-pam-depth = PNM: unsupported PAM (DEPTH { $depth }, MAXVAL { $max })
decode-primary-image-missing = The primary image is missing
decode-psd-bit-prediction-compression = PSD: { $depth }-bit ZIP prediction isn't supported yet
decode-psd-color-mode-not = PSD: unsupported color mode ({ $mode })
decode-psd-document-was-saved = PSD: this file was saved without a composite image. In Photoshop, turn on "Maximize PSD and PSB File Compatibility" and save it again.
decode-psd-file-truncated = PSD: the file is incomplete
decode-psd-image-too-large = PSD: the image is too large
decode-psd-invalid-channels-depth = PSD: invalid channels or bit depth ({ $channels } channels, { $depth }-bit)
decode-psd-layer-record-corrupt = PSD: layer data is damaged
decode-psd-layer-too-large = PSD: a layer is too large
decode-psd-unknown-compression-method = PSD: unknown compression method ({ $other })
decode-qoi-file-truncated = QOI: the file is incomplete
decode-sgi-colormap-not-supported = SGI: unsupported colormap mode ({ $colormap })
decode-sgi-file-truncated = SGI: the file is incomplete
decode-sgi-invalid-header = SGI: invalid header
decode-size-ispe-missing = The image size (ispe) is missing
decode-svg-invalid-size = SVG: invalid size
decode-system-no-colors = The system decoder gave no colors
decode-system-no-image = The system decoder found no image
decode-system-no-size = The system decoder gave no image size
decode-system-not-drawn = The system decoder couldn't draw the image
decode-texture-astc-failed = ASTC: astcenc couldn't decode it (error { $status })
decode-texture-basis-failed = Basis Universal: its transcoder couldn't read it (step { $status })
decode-texture-invalid-header = Texture: invalid header
decode-texture-not-supported = Texture: { $what } isn't supported yet
decode-texture-truncated = Texture: the file is incomplete
decode-tga-color-outside-palette = TGA: color index outside the palette
decode-tga-file-truncated = TGA: the file is incomplete
decode-tga-invalid-header = TGA: invalid header
decode-tiff-compression-not = TIFF: unsupported compression ({ $value })
decode-tiff-could-not-decode = TIFF: couldn't decode the image data
decode-tiff-file-truncated = TIFF: the file is incomplete
decode-tiff-header-corrupt = TIFF: the header is damaged
decode-tiff-page-does-not = TIFF: that page doesn't exist
decode-tiff-sample-format-not = TIFF: unsupported sample format
decode-unknown-ffmpeg-pixel-format = FFmpeg returned an unknown pixel format
decode-unknown-location-method = Unknown item construction method ({ $other })
decode-unsupported-format = Unsupported file format
decode-webp-animation-decoder-version = WebP: the animation decoder's version doesn't match
decode-webp-could-not-decode = WebP: couldn't decode a frame
decode-webp-could-not-open = WebP: couldn't open the animation
decode-webp-could-not-read = WebP: couldn't read the header ({ $value })
decode-webp-decoder-version-mismatch = WebP: the decoder's version doesn't match
decode-webp-decoding-failed = WebP: decoding failed ({ $value })
decode-webp-no-frames = WebP: no frames found
decode-image-too-complex = The image is too complex to open: drawing it would take too long
decode-cancelled = The decode was cancelled

## Labels and words of the image information
exif-action = Action
exif-altitude = Altitude
exif-aperture = Aperture
exif-aperture-priority = Aperture priority
exif-artist = Artist
exif-auto = Auto
exif-average = Average
exif-camera = Camera
exif-center-weighted = Center-weighted
exif-copyright = Copyright
exif-creative = Creative
exif-date-taken = Date taken
exif-evaluative-pattern = Matrix (evaluative)
exif-exposure-compensation = Exposure bias
exif-exposure-mode = Exposure program
exif-exposure-time = Shutter speed
exif-flash = Flash
exif-focal-length = Focal length
exif-fraction-seconds = 1/{ $denominator } sec
exif-landscape = Landscape
exif-latitude-longitude = Coordinates
exif-lens = Lens
exif-location = Location
exif-manual = Manual
exif-metering = Metering mode
exif-mm-35mm = { $focal } ({ $ff } mm equivalent)
exif-multi-spot = Multi-spot
exif-off = Off
exif-on = On
exif-partial = Partial
exif-portrait = Portrait
exif-program = Program
exif-seconds = { $seconds } sec
exif-shooting = Exposure
exif-shutter-priority = Shutter priority
exif-spot = Spot
exif-white-balance = White balance
decode-file-empty = The file is empty
decode-not-in-this-build = { $format }: not supported in this build
)ftl";

// Arguments are matched by name, so a translation may place variables and units where Korean wants
// them: exif-fraction-seconds with a denominator of 250 reads 1/250초 here and 1/250 sec in
// English. A particle that depends on the last sound of the word before it cannot be chosen when
// that word is a variable, so both forms are written, as in 은(는) after the variable what. The text
// is kept as bytes and holds characters outside ASCII, as the × in the English one is too, so the
// source has to be compiled as UTF-8.
constexpr std::string_view kKorean = R"ftl(# Korean: the same ids, in the same order, with the same variable names.

decode-app = 앱
decode-av1-decoding-failed = AV1: 이미지를 디코딩할 수 없습니다 ({ $e })
decode-av1-returned-no-picture = AV1: 디코더가 이미지를 돌려주지 않았습니다
decode-bmp-color-depth-not = BMP: 지원하지 않는 색 깊이 ({ $other }비트)
decode-bmp-compression-method-not = BMP: 지원하지 않는 압축 방식 ({ $other })
decode-bmp-file-truncated = BMP: 파일이 잘렸습니다
decode-bmp-invalid-color-depth = BMP: RLE 압축에 맞지 않는 색 깊이나 방향입니다
decode-bmp-invalid-size = BMP: 이미지 크기가 올바르지 않습니다
decode-bmp-unknown-header-bytes = BMP: 알 수 없는 헤더 ({ $dib_size }바이트)
decode-bpg-file-truncated = BPG: 파일이 잘렸습니다
decode-bpg-header-corrupt = BPG: 헤더가 손상되었습니다
decode-bpg-install-hevc = BPG: 이 파일을 열려면 Microsoft Store에서 HEVC 비디오 확장을 설치하거나, FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 넣으세요
decode-bpg-no-hevc-decoder = BPG: 사용할 수 있는 HEVC 디코더가 없습니다
decode-bpg-picture-not-as-header-says = BPG: 그림이 헤더의 내용과 다릅니다 ({ $format })
decode-bpg-windows-decoder-failed = BPG: Windows의 HEVC 디코더가 읽지 못했습니다 ({ $error }). FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 넣으면 열립니다
decode-camera-raw-only-opened = 카메라 RAW 이미지는 Windows에서만 열 수 있습니다
decode-cannot-create-memory-stream = 메모리 스트림을 만들 수 없습니다
decode-cannot-open-ffmpeg-decoder = FFmpeg { $codec } 디코더를 열 수 없습니다
decode-cannot-open-heic-install = HEIC 이미지를 열 수 없습니다. Microsoft Store에서 HEVC 비디오 확장을 설치하거나, FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 복사하세요.
decode-heic-windows-decoder-failed = HEIC: Windows의 HEVC 디코더가 읽지 못했습니다 ({ $error }). FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 넣으면 열립니다
decode-cannot-open-raw-install = RAW 이미지를 열 수 없습니다. Microsoft Store에서 Raw 이미지 확장을 설치하세요.
decode-cannot-play-heif-sequence-copy = HEIC: 이 이미지 시퀀스를 재생할 수 없습니다. FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 복사하세요.
decode-cannot-read-file = { $format }: 파일이 손상되었거나 지원하지 않는 내용이 있습니다
decode-exr-no-layers = EXR: 레이어가 없습니다
decode-ffmpeg-decoding-failed = FFmpeg가 이미지를 디코딩하지 못했습니다 ({ $e })
decode-ffmpeg-dlls-not-found = FFmpeg DLL을 찾을 수 없습니다
decode-ffmpeg-has-no-decoder = 이 FFmpeg 빌드에는 { $codec } 디코더가 없습니다
decode-ffmpeg-ran-out-memory = FFmpeg의 메모리가 부족합니다
decode-ffmpeg-rejected-packet = FFmpeg가 데이터를 거부했습니다 ({ $sent })
decode-ffmpeg-returned-no-frame = FFmpeg가 이미지를 돌려주지 않았습니다
decode-file-truncated = 파일이 잘렸습니다
decode-film-scan-invalid-header = { $format }: 헤더가 올바르지 않습니다
decode-film-scan-not-supported = { $format }: { $what }은(는) 아직 지원하지 않습니다
decode-film-scan-truncated = { $format }: 파일이 잘렸습니다
decode-gif-header-too-short = GIF: 헤더가 너무 짧습니다
decode-grid-has-no-tiles = 그리드에 타일이 없습니다
decode-grid-tile-count-does = 그리드의 타일 수가 행과 열 수와 맞지 않습니다
decode-grid-tiles-differ = 그리드의 타일 종류가 서로 다릅니다
decode-hdr-file-truncated = HDR: 파일이 잘렸습니다
decode-hdr-format-not-supported = HDR: 지원하지 않는 형식 ({ $value })
decode-hdr-resolution-line-corrupt = HDR: 해상도 줄이 손상되었습니다
decode-hdr-scanline-corrupt = HDR: 스캔라인이 손상되었습니다
decode-hdr-scanline-length-mismatch = HDR: 스캔라인 길이가 맞지 않습니다
decode-hdr-scanline-overflows = HDR: 스캔라인이 너무 깁니다
decode-heic-only-opened-windows = HEIC 이미지는 Windows에서만 열 수 있습니다
decode-heic-pixel-format-not = HEIC: 지원하지 않는 픽셀 형식 ({ $format })
decode-hevc-configuration-hvcc-missing = HEVC 구성(hvcC)이 없습니다
decode-avc-configuration-avcc-missing = AVC 구성(avcC)이 없습니다
decode-avci-no-h264 = AVCI 이미지를 열 수 없습니다. 이 Windows에는 H.264 디코더가 없습니다. FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 복사하세요.
decode-avci-windows-decoder-failed = AVCI: Windows의 H.264 디코더가 읽지 못했습니다 ({ $error }). FFmpeg의 avcodec, avutil, swresample DLL을 { $app } 폴더에 넣으면 열립니다
decode-windows-decoder-no-output = Windows의 { $codec } 디코더가 이 그림을 출력하지 않습니다
decode-windows-decoder-no-picture = Windows의 { $codec } 디코더가 이미지를 돌려주지 않았습니다
decode-video-stream-too-large = { $codec } 데이터가 너무 큽니다
decode-ico-file-truncated = ICO: 파일이 잘렸습니다
decode-ico-no-image-opened = ICO: 지원하는 이미지가 들어 있지 않습니다
decode-ilbm-file-truncated = IFF ILBM: 파일이 잘렸습니다
decode-ilbm-invalid-header = IFF ILBM: 헤더가 올바르지 않습니다
decode-ilbm-planes-not-supported = IFF ILBM: 지원하지 않는 플레인 수 ({ $planes })
decode-ilbm-unknown-compression = IFF ILBM: 알 수 없는 압축 방식 ({ $other })
decode-image-too-large-x = 이미지가 너무 큽니다 ({ $width }x{ $height })
decode-invalid-box-size = 상자 크기가 올바르지 않습니다
decode-invalid-image-size-x = 이미지 크기가 올바르지 않습니다 ({ $width }x{ $height })
decode-invalid-location = 항목 위치가 올바르지 않습니다
decode-item-location-missing = 항목 위치 정보가 없습니다
decode-item-not-supported = 지원하지 않는 항목 종류 ({ $value })
decode-jpeg-2000-size-not = JPEG 2000: 이미지 크기를 찾을 수 없습니다
decode-jpeg-xl-file-truncated = JPEG XL: 파일이 잘렸습니다
decode-macpaint-file-truncated = MacPaint: 파일이 잘렸습니다
decode-meta-box-missing = meta 상자가 없습니다
decode-metafile-cannot-draw = WMF/EMF: GDI+가 그리지 못했습니다 (상태 { $status })
decode-metafile-inflates-too-large = EMZ/WMZ: 압축을 풀면 256MB가 넘거나 압축 데이터가 손상되었습니다
decode-metafile-only-windows = WMF/EMF: 메타파일은 Windows에서만 열 수 있습니다
decode-moov-box-missing = 동영상 상자(moov)가 없습니다
decode-no-picture-track = 그림 트랙이 없습니다
decode-not-enough-pixel-data = 픽셀이 모자랍니다
decode-not-scalable = 이 이미지는 부분만 그릴 수 없습니다
decode-pcd-file-truncated = Photo CD: 파일이 잘렸습니다
decode-pcd-invalid-header = Photo CD: 헤더가 올바르지 않습니다
decode-pcx-color-layout-not = PCX: 지원하지 않는 색 배치 ({ $bits }비트 x { $planes }플레인)
decode-pcx-file-truncated = PCX: 파일이 잘렸습니다
decode-pcx-invalid-line-length = PCX: 줄 길이가 올바르지 않습니다
decode-pcx-invalid-size = PCX: 이미지 크기가 올바르지 않습니다
decode-pfm-file-truncated = PFM: 파일이 잘렸습니다
decode-pfm-header-corrupt = PFM: 헤더가 손상되었습니다
decode-picture-track-has-no-samples = 그림 트랙에 샘플이 없습니다
decode-png-ihdr-missing = PNG: IHDR 청크가 없습니다
decode-png-image-too-large = PNG: 이미지가 너무 큽니다
decode-png-palette-was-not = PNG: 팔레트가 풀리지 않았습니다
decode-pnm-cannot-read-pam = PNM: PAM 헤더를 읽을 수 없습니다
decode-pnm-file-truncated = PNM: 파일이 잘렸습니다
decode-pnm-invalid-maximum-value = PNM: 최댓값이 올바르지 않습니다 ({ $max })
decode-pnm-invalid-number-header = PNM: 헤더의 숫자가 올바르지 않습니다
decode-pnm-invalid-pixel-value = PNM: 픽셀 값이 올바르지 않습니다
decode-pnm-unsupported-pam-depth = PNM: 지원하지 않는 PAM (DEPTH { $depth }, MAXVAL { $max })
decode-primary-image-missing = 기본 이미지가 없습니다
decode-psd-bit-prediction-compression = PSD: { $depth }비트 ZIP 예측 압축은 아직 지원하지 않습니다
decode-psd-color-mode-not = PSD: 지원하지 않는 색 모드 ({ $mode })
decode-psd-document-was-saved = PSD: 합성 이미지 없이 저장된 파일입니다. Photoshop에서 "PSD 및 PSB 파일 호환성 최대화"를 켜고 다시 저장하세요.
decode-psd-file-truncated = PSD: 파일이 잘렸습니다
decode-psd-image-too-large = PSD: 이미지가 너무 큽니다
decode-psd-invalid-channels-depth = PSD: 채널 수나 비트 깊이가 올바르지 않습니다 ({ $channels }채널, { $depth }비트)
decode-psd-layer-record-corrupt = PSD: 레이어 데이터가 손상되었습니다
decode-psd-layer-too-large = PSD: 레이어가 너무 큽니다
decode-psd-unknown-compression-method = PSD: 알 수 없는 압축 방식 ({ $other })
decode-qoi-file-truncated = QOI: 파일이 잘렸습니다
decode-sgi-colormap-not-supported = SGI: 지원하지 않는 컬러맵 모드 ({ $colormap })
decode-sgi-file-truncated = SGI: 파일이 잘렸습니다
decode-sgi-invalid-header = SGI: 헤더가 올바르지 않습니다
decode-size-ispe-missing = 이미지 크기(ispe)가 없습니다
decode-svg-invalid-size = SVG: 크기가 올바르지 않습니다
decode-system-no-colors = 시스템 디코더가 색을 돌려주지 않았습니다
decode-system-no-image = 시스템 디코더가 이미지를 찾지 못했습니다
decode-system-no-size = 시스템 디코더가 이미지 크기를 알려주지 않았습니다
decode-system-not-drawn = 시스템 디코더가 이미지를 그리지 못했습니다
decode-texture-astc-failed = ASTC: astcenc가 디코딩하지 못했습니다 (오류 { $status })
decode-texture-basis-failed = Basis Universal: 트랜스코더가 읽지 못했습니다 (단계 { $status })
decode-texture-invalid-header = 텍스처: 헤더가 올바르지 않습니다
decode-texture-not-supported = 텍스처: { $what }은(는) 아직 지원하지 않습니다
decode-texture-truncated = 텍스처: 파일이 잘렸습니다
decode-tga-color-outside-palette = TGA: 색 번호가 팔레트를 벗어났습니다
decode-tga-file-truncated = TGA: 파일이 잘렸습니다
decode-tga-invalid-header = TGA: 헤더가 올바르지 않습니다
decode-tiff-compression-not = TIFF: 지원하지 않는 압축 방식 ({ $value })
decode-tiff-could-not-decode = TIFF: 이미지 데이터를 디코딩할 수 없습니다
decode-tiff-file-truncated = TIFF: 파일이 잘렸습니다
decode-tiff-header-corrupt = TIFF: 헤더가 손상되었습니다
decode-tiff-page-does-not = TIFF: 그 페이지가 없습니다
decode-tiff-sample-format-not = TIFF: 지원하지 않는 샘플 형식
decode-unknown-ffmpeg-pixel-format = FFmpeg가 알 수 없는 픽셀 형식을 돌려주었습니다
decode-unknown-location-method = 알 수 없는 항목 구성 방식 ({ $other })
decode-unsupported-format = 지원하지 않는 형식
decode-webp-animation-decoder-version = WebP: 애니메이션 디코더 버전이 맞지 않습니다
decode-webp-could-not-decode = WebP: 프레임을 디코딩할 수 없습니다
decode-webp-could-not-open = WebP: 애니메이션을 열 수 없습니다
decode-webp-could-not-read = WebP: 헤더를 읽을 수 없습니다 ({ $value })
decode-webp-decoder-version-mismatch = WebP: 디코더 버전이 맞지 않습니다
decode-webp-decoding-failed = WebP: 디코딩에 실패했습니다 ({ $value })
decode-webp-no-frames = WebP: 프레임이 없습니다
decode-image-too-complex = 이미지가 너무 복잡해서 열 수 없습니다: 그리는 데 너무 오래 걸립니다
decode-cancelled = 디코딩이 취소되었습니다

## 이미지 정보의 이름과 낱말
exif-action = 액션
exif-altitude = 고도
exif-aperture = 조리개
exif-aperture-priority = 조리개 우선
exif-artist = 작가
exif-auto = 자동
exif-average = 평균
exif-camera = 카메라
exif-center-weighted = 중앙 중점
exif-copyright = 저작권
exif-creative = 크리에이티브
exif-date-taken = 촬영 날짜
exif-evaluative-pattern = 평가 측광
exif-exposure-compensation = 노출 보정
exif-exposure-mode = 노출 프로그램
exif-exposure-time = 셔터 속도
exif-flash = 플래시
exif-focal-length = 초점 거리
exif-fraction-seconds = 1/{ $denominator }초
exif-landscape = 풍경
exif-latitude-longitude = 좌표
exif-lens = 렌즈
exif-location = 위치
exif-manual = 수동
exif-metering = 측광 방식
exif-mm-35mm = { $focal } (35mm 환산 { $ff }mm)
exif-multi-spot = 다중 스폿
exif-off = 꺼짐
exif-on = 켜짐
exif-partial = 부분
exif-portrait = 인물
exif-program = 프로그램
exif-seconds = { $seconds }초
exif-shooting = 노출
exif-shutter-priority = 셔터 우선
exif-spot = 스폿
exif-white-balance = 화이트 밸런스
decode-file-empty = 파일이 비어 있습니다
decode-not-in-this-build = { $format }: 이 빌드에서는 지원하지 않습니다
)ftl";

// The slot number is the value of the ImageMsg enumerator, so the order here must match the enum
// as well as both texts. Counting from 0, decode-app is 0, decode-bmp-file-truncated is 5,
// exif-action is 140 and decode-not-in-this-build is 178, the last of 179. The prefix says nothing
// of the position: two decode ids follow the exif group. One entry too many for kImageMessageCount
// does not compile, but one too few does and leaves an empty id at the end. An entry inserted in
// the middle of only one list would shift the meaning of each number after it.
constexpr std::array<std::string_view, kImageMessageCount> kIds = {
    "decode-app",
    "decode-av1-decoding-failed",
    "decode-av1-returned-no-picture",
    "decode-bmp-color-depth-not",
    "decode-bmp-compression-method-not",
    "decode-bmp-file-truncated",
    "decode-bmp-invalid-color-depth",
    "decode-bmp-invalid-size",
    "decode-bmp-unknown-header-bytes",
    "decode-bpg-file-truncated",
    "decode-bpg-header-corrupt",
    "decode-bpg-install-hevc",
    "decode-bpg-no-hevc-decoder",
    "decode-bpg-picture-not-as-header-says",
    "decode-bpg-windows-decoder-failed",
    "decode-camera-raw-only-opened",
    "decode-cannot-create-memory-stream",
    "decode-cannot-open-ffmpeg-decoder",
    "decode-cannot-open-heic-install",
    "decode-heic-windows-decoder-failed",
    "decode-cannot-open-raw-install",
    "decode-cannot-play-heif-sequence-copy",
    "decode-cannot-read-file",
    "decode-exr-no-layers",
    "decode-ffmpeg-decoding-failed",
    "decode-ffmpeg-dlls-not-found",
    "decode-ffmpeg-has-no-decoder",
    "decode-ffmpeg-ran-out-memory",
    "decode-ffmpeg-rejected-packet",
    "decode-ffmpeg-returned-no-frame",
    "decode-file-truncated",
    "decode-film-scan-invalid-header",
    "decode-film-scan-not-supported",
    "decode-film-scan-truncated",
    "decode-gif-header-too-short",
    "decode-grid-has-no-tiles",
    "decode-grid-tile-count-does",
    "decode-grid-tiles-differ",
    "decode-hdr-file-truncated",
    "decode-hdr-format-not-supported",
    "decode-hdr-resolution-line-corrupt",
    "decode-hdr-scanline-corrupt",
    "decode-hdr-scanline-length-mismatch",
    "decode-hdr-scanline-overflows",
    "decode-heic-only-opened-windows",
    "decode-heic-pixel-format-not",
    "decode-hevc-configuration-hvcc-missing",
    "decode-avc-configuration-avcc-missing",
    "decode-avci-no-h264",
    "decode-avci-windows-decoder-failed",
    "decode-windows-decoder-no-output",
    "decode-windows-decoder-no-picture",
    "decode-video-stream-too-large",
    "decode-ico-file-truncated",
    "decode-ico-no-image-opened",
    "decode-ilbm-file-truncated",
    "decode-ilbm-invalid-header",
    "decode-ilbm-planes-not-supported",
    "decode-ilbm-unknown-compression",
    "decode-image-too-large-x",
    "decode-invalid-box-size",
    "decode-invalid-image-size-x",
    "decode-invalid-location",
    "decode-item-location-missing",
    "decode-item-not-supported",
    "decode-jpeg-2000-size-not",
    "decode-jpeg-xl-file-truncated",
    "decode-macpaint-file-truncated",
    "decode-meta-box-missing",
    "decode-metafile-cannot-draw",
    "decode-metafile-inflates-too-large",
    "decode-metafile-only-windows",
    "decode-moov-box-missing",
    "decode-no-picture-track",
    "decode-not-enough-pixel-data",
    "decode-not-scalable",
    "decode-pcd-file-truncated",
    "decode-pcd-invalid-header",
    "decode-pcx-color-layout-not",
    "decode-pcx-file-truncated",
    "decode-pcx-invalid-line-length",
    "decode-pcx-invalid-size",
    "decode-pfm-file-truncated",
    "decode-pfm-header-corrupt",
    "decode-picture-track-has-no-samples",
    "decode-png-ihdr-missing",
    "decode-png-image-too-large",
    "decode-png-palette-was-not",
    "decode-pnm-cannot-read-pam",
    "decode-pnm-file-truncated",
    "decode-pnm-invalid-maximum-value",
    "decode-pnm-invalid-number-header",
    "decode-pnm-invalid-pixel-value",
    "decode-pnm-unsupported-pam-depth",
    "decode-primary-image-missing",
    "decode-psd-bit-prediction-compression",
    "decode-psd-color-mode-not",
    "decode-psd-document-was-saved",
    "decode-psd-file-truncated",
    "decode-psd-image-too-large",
    "decode-psd-invalid-channels-depth",
    "decode-psd-layer-record-corrupt",
    "decode-psd-layer-too-large",
    "decode-psd-unknown-compression-method",
    "decode-qoi-file-truncated",
    "decode-sgi-colormap-not-supported",
    "decode-sgi-file-truncated",
    "decode-sgi-invalid-header",
    "decode-size-ispe-missing",
    "decode-svg-invalid-size",
    "decode-system-no-colors",
    "decode-system-no-image",
    "decode-system-no-size",
    "decode-system-not-drawn",
    "decode-texture-astc-failed",
    "decode-texture-basis-failed",
    "decode-texture-invalid-header",
    "decode-texture-not-supported",
    "decode-texture-truncated",
    "decode-tga-color-outside-palette",
    "decode-tga-file-truncated",
    "decode-tga-invalid-header",
    "decode-tiff-compression-not",
    "decode-tiff-could-not-decode",
    "decode-tiff-file-truncated",
    "decode-tiff-header-corrupt",
    "decode-tiff-page-does-not",
    "decode-tiff-sample-format-not",
    "decode-unknown-ffmpeg-pixel-format",
    "decode-unknown-location-method",
    "decode-unsupported-format",
    "decode-webp-animation-decoder-version",
    "decode-webp-could-not-decode",
    "decode-webp-could-not-open",
    "decode-webp-could-not-read",
    "decode-webp-decoder-version-mismatch",
    "decode-webp-decoding-failed",
    "decode-webp-no-frames",
    "decode-image-too-complex",
    "decode-cancelled",
    "exif-action",
    "exif-altitude",
    "exif-aperture",
    "exif-aperture-priority",
    "exif-artist",
    "exif-auto",
    "exif-average",
    "exif-camera",
    "exif-center-weighted",
    "exif-copyright",
    "exif-creative",
    "exif-date-taken",
    "exif-evaluative-pattern",
    "exif-exposure-compensation",
    "exif-exposure-mode",
    "exif-exposure-time",
    "exif-flash",
    "exif-focal-length",
    "exif-fraction-seconds",
    "exif-landscape",
    "exif-latitude-longitude",
    "exif-lens",
    "exif-location",
    "exif-manual",
    "exif-metering",
    "exif-mm-35mm",
    "exif-multi-spot",
    "exif-off",
    "exif-on",
    "exif-partial",
    "exif-portrait",
    "exif-program",
    "exif-seconds",
    "exif-shooting",
    "exif-shutter-priority",
    "exif-spot",
    "exif-white-balance",
    "decode-file-empty",
    "decode-not-in-this-build",
};

// The compiler must be able to build this object as a constant, or constinit rejects it. It is
// therefore ready before any dynamic initialiser runs, and code that formats a message during
// program start does not depend on the order in which source files are initialised. The two texts
// have the same type, so swapping them would compile and exchange the languages: English comes
// first. The ids and texts passed in are constants with static storage, so views of them stay
// valid for the whole run. The object itself is not const, as image_message_catalog hands out a
// mutable reference to it.
constinit kit::StaticMessageCatalog<kImageMessageCount> g_catalog(kIds, kEnglish, kKorean);

// Written once by the host, read by decoding threads.
std::atomic<const std::string*> g_app_name{nullptr};

}  // namespace

// Reads the id straight from kIds without asking the catalogue, so the result is the same in
// either language: slot 5 gives decode-bmp-file-truncated. The view points at a string literal and
// stays valid for the whole run. The index is not checked, so the value must be a real enumerator
// below kImageMessageCount. The cast to uint8_t loses nothing with 179 messages; beyond 256 it
// would wrap, and number 256 would name slot 0.
std::string_view image_message_id(ImageMsg id) { return kIds[static_cast<uint8_t>(id)]; }

// Takes no arguments, so it suits texts without variables, such as the exif labels or the fallback
// word in image_app_name. A text with variables, such as exif-seconds, needs its arguments and
// belongs with format_image_message. Unlike image_message_id, this goes through the catalogue,
// which holds both languages, so the result is meant for people and should not be compared or
// stored as a key.
std::string_view image_message_text(ImageMsg id) { return g_catalog.text(static_cast<uint8_t>(id)); }

// The way to build an error whose text has variables; the size checks and the two functions at the
// end of this file use it. The keys in args must be spelled as the variables are in the texts,
// without the dollar sign: width fills the variable written $width. The compiler cannot check
// this, because the names are plain strings on both sides, so a new call should be compared with
// the message it fills.
ImageError format_image_message(ImageMsg id, std::span<const kit::MessageArg> args) {
  // The text is put together here, at the moment of the call, so a name set later through
  // set_image_app_name does not reach a message already built. The error is also given the id and
  // the arguments, not just the finished sentence. The arguments are copied into a vector because
  // the span only views the caller's storage, often a braced list that is gone once the calling
  // statement ends; an error that kept the span would be left pointing at dead memory.
  return ImageError(ImageErrorKind::Message, id, g_catalog.text_with_args(static_cast<uint8_t>(id), args),
                    std::vector<kit::MessageArg>(args.begin(), args.end()));
}

// Returns a reference to the one catalogue and not a copy, so whatever a caller changes through it
// concerns the same object that image_message_text and format_image_message read. The object has
// static storage, so the reference may be kept for the whole run.
kit::MessageCatalog& image_message_catalog() { return g_catalog; }

// The first call wins and later ones have no effect, even with a different name. That rule is what
// lets readers go without a lock: once published, the string is neither changed nor freed, so a
// pointer loaded by image_app_name stays good until the process ends. An empty name counts as set,
// because the test is for a null pointer and not for an empty string; messages would then show
// nothing in place of the name.
void set_image_app_name(std::string_view name) {
  // The exchange succeeds only while the stored pointer is still null. When it fails it overwrites
  // this variable with the pointer found there, which belongs to the earlier call and must not be
  // deleted here.
  const std::string* expected = nullptr;
  // The name is copied to the heap because the view may refer to a buffer the caller soon reuses.
  // The copy has to be complete before the exchange, since another thread may read it the moment
  // the pointer is visible.
  auto* mine = new std::string(name);
  // If two threads call at once, exactly one exchange finds null; the other frees its own copy,
  // which no reader has seen. The strong form is needed because there is no loop: the weak one may
  // fail without cause, and the name would then be deleted with none set. The release half of the
  // ordering makes the characters of the string visible to a thread that loads the pointer with
  // acquire in image_app_name. With relaxed ordering that thread could see the pointer before the
  // contents.
  if (!g_app_name.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) delete mine;
}

// Returns a string of its own, so the caller may keep or change it without touching the shared
// one. Callable from any thread, also while set_image_app_name runs: it sees either no name yet or
// the complete one. Two calls can therefore differ, the first giving the fallback and the second
// the real name, but once a name has been returned it stays the same.
std::string image_app_name() {
  // Acquire pairs with the release in set_image_app_name, so a pointer that is not null leads to a
  // fully built string. The pointer is loaded once and then used; testing and reading through two
  // separate loads would gain nothing and cost a second atomic access.
  if (const std::string* name = g_app_name.load(std::memory_order_acquire)) return *name;
  // Until a name is set, the catalogue's own word stands in, "app" in English and "앱" in Korean,
  // so a sentence such as decode-bpg-install-hevc still reads properly. The fallback is looked up
  // at each call and not stored, which leaves the pointer null for a later set_image_app_name.
  return std::string(image_message_text(ImageMsg::DecodeApp));
}

// Supplies the variable app for the messages that tell the user which folder to put the FFmpeg
// DLLs in, such as decode-cannot-open-heic-install. The key has to stay "app", as both texts use
// that name. Where a message has more variables, this is one argument among several:
// decode-heic-windows-decoder-failed also needs error. The name is read when the argument is made,
// so it is better built for each error than kept from before the host has set its name.
kit::MessageArg image_app_arg() { return kit::MessageArg{"app", image_app_name()}; }

// From here to msg_decode_unsupported_format, each function fixes one id and takes no arguments.
// They share one signature, so any of them can be passed by name where a callable that makes an
// ImageError is wanted, and the error is then built only if it is needed. This form fits only
// messages whose text has no variables, which holds for all of these in both languages. If one of
// the texts gains a variable, its function must take the value as a parameter and go through
// format_image_message, as the two functions at the end do.
ImageError msg_decode_bmp_file_truncated() { return image_error(ImageMsg::DecodeBmpFileTruncated); }
ImageError msg_decode_bpg_file_truncated() { return image_error(ImageMsg::DecodeBpgFileTruncated); }
// Kept apart from the truncated message because the texts tell the user different things: an
// incomplete file may only need copying again, while a damaged header points to the contents
// themselves. PFM has the same pair.
ImageError msg_decode_bpg_header_corrupt() { return image_error(ImageMsg::DecodeBpgHeaderCorrupt); }
ImageError msg_decode_hdr_file_truncated() { return image_error(ImageMsg::DecodeHdrFileTruncated); }
ImageError msg_decode_hdr_resolution_line_corrupt() { return image_error(ImageMsg::DecodeHdrResolutionLineCorrupt); }
ImageError msg_decode_hdr_scanline_overflows() { return image_error(ImageMsg::DecodeHdrScanlineOverflows); }
ImageError msg_decode_ico_file_truncated() { return image_error(ImageMsg::DecodeIcoFileTruncated); }
ImageError msg_decode_ilbm_file_truncated() { return image_error(ImageMsg::DecodeIlbmFileTruncated); }
ImageError msg_decode_jpeg_xl_file_truncated() { return image_error(ImageMsg::DecodeJpegXlFileTruncated); }
ImageError msg_decode_pcx_file_truncated() { return image_error(ImageMsg::DecodePcxFileTruncated); }
ImageError msg_decode_pfm_file_truncated() { return image_error(ImageMsg::DecodePfmFileTruncated); }
ImageError msg_decode_pfm_header_corrupt() { return image_error(ImageMsg::DecodePfmHeaderCorrupt); }
ImageError msg_decode_pnm_file_truncated() { return image_error(ImageMsg::DecodePnmFileTruncated); }
ImageError msg_decode_psd_file_truncated() { return image_error(ImageMsg::DecodePsdFileTruncated); }
ImageError msg_decode_qoi_file_truncated() { return image_error(ImageMsg::DecodeQoiFileTruncated); }
ImageError msg_decode_sgi_file_truncated() { return image_error(ImageMsg::DecodeSgiFileTruncated); }
ImageError msg_decode_tga_file_truncated() { return image_error(ImageMsg::DecodeTgaFileTruncated); }
ImageError msg_decode_tiff_header_corrupt() { return image_error(ImageMsg::DecodeTiffHeaderCorrupt); }
// The one message in this group that names no format, so it also fits where the format is not
// known. Where the name is known, msg_decode_cannot_read_file and msg_decode_not_in_this_build say
// more.
ImageError msg_decode_unsupported_format() { return image_error(ImageMsg::DecodeUnsupportedFormat); }

// The general error for a format without a more exact message. The caller passes the name as the
// user should read it, since it goes unchanged to the front of the sentence: "GIF" gives "GIF: the
// file is damaged or uses something not supported". The name is not translated, so the same one
// serves both languages.
ImageError msg_decode_cannot_read_file(std::string_view format) {
  // The view is copied into a string, so the argument kept with the error does not depend on the
  // caller's buffer.
  return format_image_message(ImageMsg::DecodeCannotReadFile, {kit::MessageArg{"format", std::string(format)}});
}

// Says that the build lacks support, not that the file is at fault, which is the difference from
// msg_decode_cannot_read_file: "QOI" gives "QOI: not supported in this build". Both functions take
// the same kind of name, so mixing them up compiles and only shows in the wording.
ImageError msg_decode_not_in_this_build(std::string_view format) {
  // The key must be "format" here too, as that is the variable in both texts of
  // decode-not-in-this-build.
  return format_image_message(ImageMsg::DecodeNotInThisBuild, {kit::MessageArg{"format", std::string(format)}});
}

}  // namespace velk::image
