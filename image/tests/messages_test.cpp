#include "image/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/core/fluent_internal.h"
#include "kit/core/tests/catalog_check.h"

namespace velk::image {
namespace messages_test {

using kit::MessageArg;

// Texts are chosen by the current UI language, which is shared state, so a test that compares
// strings needs a known starting point. Tests on this fixture may switch to Korean and simply end
// there.
class ImageMessages : public ::testing::Test {
 protected:
  // English is set before each test, so the result does not depend on the language the process
  // started with.
  void SetUp() override { kit::set_ui_language(2); }
  // Runs even when an ASSERT leaves the test early, so a failure halfway through a Korean section
  // does not carry Korean over to whatever runs next.
  void TearDown() override { kit::set_ui_language(2); }
};

// Every id with the variables its English text names.
struct Expected {
  // Must equal the row's index in the table below.
  ImageMsg id;
  // Names may be listed in any order, since both sides are sorted before they are compared. An
  // empty list means that the English text takes no variables.
  std::vector<std::string> variables;
};
// Rows follow the numeric order of ImageMsg, because the catalogue test compares each id's value
// with its row index. A new message therefore needs its row at the same position as in the enum,
// not just at the end: one row out of place makes every row between its old and new position fail.
const std::vector<Expected>& expected_variables() {
  // Built on the first call and then shared, so the loop that calls this function for each row
  // gets a reference and does not rebuild the table.
  static const std::vector<Expected> table = {
    {ImageMsg::DecodeApp, {}},
    {ImageMsg::DecodeAv1DecodingFailed, {"e"}},
    {ImageMsg::DecodeAv1ReturnedNoPicture, {}},
    {ImageMsg::DecodeBmpColorDepthNot, {"other"}},
    {ImageMsg::DecodeBmpCompressionMethodNot, {"other"}},
    {ImageMsg::DecodeBmpFileTruncated, {}},
    {ImageMsg::DecodeBmpInvalidColorDepth, {}},
    {ImageMsg::DecodeBmpInvalidSize, {}},
    {ImageMsg::DecodeBmpUnknownHeaderBytes, {"dib_size"}},
    {ImageMsg::DecodeBpgFileTruncated, {}},
    {ImageMsg::DecodeBpgHeaderCorrupt, {}},
    {ImageMsg::DecodeBpgInstallHevc, {"app"}},
    {ImageMsg::DecodeBpgNoHevcDecoder, {}},
    {ImageMsg::DecodeBpgPictureNotAsHeaderSays, {"format"}},
    {ImageMsg::DecodeBpgWindowsDecoderFailed, {"error", "app"}},
    {ImageMsg::DecodeCameraRawOnlyOpened, {}},
    {ImageMsg::DecodeCannotCreateMemoryStream, {}},
    {ImageMsg::DecodeCannotOpenFfmpegDecoder, {"codec"}},
    {ImageMsg::DecodeCannotOpenHeicInstall, {"app"}},
    {ImageMsg::DecodeHeicWindowsDecoderFailed, {"error", "app"}},
    {ImageMsg::DecodeCannotOpenRawInstall, {}},
    {ImageMsg::DecodeCannotPlayHeifSequenceCopy, {"app"}},
    {ImageMsg::DecodeCannotReadFile, {"format"}},
    {ImageMsg::DecodeExrNoLayers, {}},
    {ImageMsg::DecodeFfmpegDecodingFailed, {"e"}},
    {ImageMsg::DecodeFfmpegDllsNotFound, {}},
    {ImageMsg::DecodeFfmpegHasNoDecoder, {"codec"}},
    {ImageMsg::DecodeFfmpegRanOutMemory, {}},
    {ImageMsg::DecodeFfmpegRejectedPacket, {"sent"}},
    {ImageMsg::DecodeFfmpegReturnedNoFrame, {}},
    {ImageMsg::DecodeFileTruncated, {}},
    {ImageMsg::DecodeFilmScanInvalidHeader, {"format"}},
    {ImageMsg::DecodeFilmScanNotSupported, {"format", "what"}},
    {ImageMsg::DecodeFilmScanTruncated, {"format"}},
    {ImageMsg::DecodeGifHeaderTooShort, {}},
    {ImageMsg::DecodeGridHasNoTiles, {}},
    {ImageMsg::DecodeGridTileCountDoes, {}},
    {ImageMsg::DecodeGridTilesDiffer, {}},
    {ImageMsg::DecodeHdrFileTruncated, {}},
    {ImageMsg::DecodeHdrFormatNotSupported, {"value"}},
    {ImageMsg::DecodeHdrResolutionLineCorrupt, {}},
    {ImageMsg::DecodeHdrScanlineCorrupt, {}},
    {ImageMsg::DecodeHdrScanlineLengthMismatch, {}},
    {ImageMsg::DecodeHdrScanlineOverflows, {}},
    {ImageMsg::DecodeHeicOnlyOpenedWindows, {}},
    {ImageMsg::DecodeHeicPixelFormatNot, {"format"}},
    {ImageMsg::DecodeHevcConfigurationHvccMissing, {}},
    {ImageMsg::DecodeAvcConfigurationAvccMissing, {}},
    {ImageMsg::DecodeAvciNoH264, {"app"}},
    {ImageMsg::DecodeAvciWindowsDecoderFailed, {"error", "app"}},
    {ImageMsg::DecodeWindowsDecoderNoOutput, {"codec"}},
    {ImageMsg::DecodeWindowsDecoderNoPicture, {"codec"}},
    {ImageMsg::DecodeVideoStreamTooLarge, {"codec"}},
    {ImageMsg::DecodeIcoFileTruncated, {}},
    {ImageMsg::DecodeIcoNoImageOpened, {}},
    {ImageMsg::DecodeIlbmFileTruncated, {}},
    {ImageMsg::DecodeIlbmInvalidHeader, {}},
    {ImageMsg::DecodeIlbmPlanesNotSupported, {"planes"}},
    {ImageMsg::DecodeIlbmUnknownCompression, {"other"}},
    {ImageMsg::DecodeImageTooLargeX, {"width", "height"}},
    {ImageMsg::DecodeInvalidBoxSize, {}},
    {ImageMsg::DecodeInvalidImageSizeX, {"width", "height"}},
    {ImageMsg::DecodeInvalidLocation, {}},
    {ImageMsg::DecodeItemLocationMissing, {}},
    {ImageMsg::DecodeItemNotSupported, {"value"}},
    {ImageMsg::DecodeJpeg2000SizeNot, {}},
    {ImageMsg::DecodeJpegXlFileTruncated, {}},
    {ImageMsg::DecodeMacpaintFileTruncated, {}},
    {ImageMsg::DecodeMetaBoxMissing, {}},
    {ImageMsg::DecodeMetafileCannotDraw, {"status"}},
    {ImageMsg::DecodeMetafileInflatesTooLarge, {}},
    {ImageMsg::DecodeMetafileOnlyWindows, {}},
    {ImageMsg::DecodeMoovBoxMissing, {}},
    {ImageMsg::DecodeNoPictureTrack, {}},
    {ImageMsg::DecodeNotEnoughPixelData, {}},
    {ImageMsg::DecodeNotScalable, {}},
    {ImageMsg::DecodePcdFileTruncated, {}},
    {ImageMsg::DecodePcdInvalidHeader, {}},
    {ImageMsg::DecodePcxColorLayoutNot, {"bits", "planes"}},
    {ImageMsg::DecodePcxFileTruncated, {}},
    {ImageMsg::DecodePcxInvalidLineLength, {}},
    {ImageMsg::DecodePcxInvalidSize, {}},
    {ImageMsg::DecodePfmFileTruncated, {}},
    {ImageMsg::DecodePfmHeaderCorrupt, {}},
    {ImageMsg::DecodePictureTrackHasNoSamples, {}},
    {ImageMsg::DecodePngIhdrMissing, {}},
    {ImageMsg::DecodePngImageTooLarge, {}},
    {ImageMsg::DecodePngPaletteWasNot, {}},
    {ImageMsg::DecodePnmCannotReadPam, {}},
    {ImageMsg::DecodePnmFileTruncated, {}},
    {ImageMsg::DecodePnmInvalidMaximumValue, {"max"}},
    {ImageMsg::DecodePnmInvalidNumberHeader, {}},
    {ImageMsg::DecodePnmInvalidPixelValue, {}},
    {ImageMsg::DecodePnmUnsupportedPamDepth, {"depth", "max"}},
    {ImageMsg::DecodePrimaryImageMissing, {}},
    {ImageMsg::DecodePsdBitPredictionCompression, {"depth"}},
    {ImageMsg::DecodePsdColorModeNot, {"mode"}},
    {ImageMsg::DecodePsdDocumentWasSaved, {}},
    {ImageMsg::DecodePsdFileTruncated, {}},
    {ImageMsg::DecodePsdImageTooLarge, {}},
    {ImageMsg::DecodePsdInvalidChannelsDepth, {"channels", "depth"}},
    {ImageMsg::DecodePsdLayerRecordCorrupt, {}},
    {ImageMsg::DecodePsdLayerTooLarge, {}},
    {ImageMsg::DecodePsdUnknownCompressionMethod, {"other"}},
    {ImageMsg::DecodeQoiFileTruncated, {}},
    {ImageMsg::DecodeSgiColormapNotSupported, {"colormap"}},
    {ImageMsg::DecodeSgiFileTruncated, {}},
    {ImageMsg::DecodeSgiInvalidHeader, {}},
    {ImageMsg::DecodeSizeIspeMissing, {}},
    {ImageMsg::DecodeSvgInvalidSize, {}},
    {ImageMsg::DecodeSystemNoColors, {}},
    {ImageMsg::DecodeSystemNoImage, {}},
    {ImageMsg::DecodeSystemNoSize, {}},
    {ImageMsg::DecodeSystemNotDrawn, {}},
    {ImageMsg::DecodeTextureAstcFailed, {"status"}},
    {ImageMsg::DecodeTextureBasisFailed, {"status"}},
    {ImageMsg::DecodeTextureInvalidHeader, {}},
    {ImageMsg::DecodeTextureNotSupported, {"what"}},
    {ImageMsg::DecodeTextureTruncated, {}},
    {ImageMsg::DecodeTgaColorOutsidePalette, {}},
    {ImageMsg::DecodeTgaFileTruncated, {}},
    {ImageMsg::DecodeTgaInvalidHeader, {}},
    {ImageMsg::DecodeTiffCompressionNot, {"value"}},
    {ImageMsg::DecodeTiffCouldNotDecode, {}},
    {ImageMsg::DecodeTiffFileTruncated, {}},
    {ImageMsg::DecodeTiffHeaderCorrupt, {}},
    {ImageMsg::DecodeTiffPageDoesNot, {}},
    {ImageMsg::DecodeTiffSampleFormatNot, {}},
    {ImageMsg::DecodeUnknownFfmpegPixelFormat, {}},
    {ImageMsg::DecodeUnknownLocationMethod, {"other"}},
    {ImageMsg::DecodeUnsupportedFormat, {}},
    {ImageMsg::DecodeWebpAnimationDecoderVersion, {}},
    {ImageMsg::DecodeWebpCouldNotDecode, {}},
    {ImageMsg::DecodeWebpCouldNotOpen, {}},
    {ImageMsg::DecodeWebpCouldNotRead, {"value"}},
    {ImageMsg::DecodeWebpDecoderVersionMismatch, {}},
    {ImageMsg::DecodeWebpDecodingFailed, {"value"}},
    {ImageMsg::DecodeWebpNoFrames, {}},
    {ImageMsg::DecodeImageTooComplex, {}},
    {ImageMsg::DecodeCancelled, {}},
    {ImageMsg::ExifAction, {}},
    {ImageMsg::ExifAltitude, {}},
    {ImageMsg::ExifAperture, {}},
    {ImageMsg::ExifAperturePriority, {}},
    {ImageMsg::ExifArtist, {}},
    {ImageMsg::ExifAuto, {}},
    {ImageMsg::ExifAverage, {}},
    {ImageMsg::ExifCamera, {}},
    {ImageMsg::ExifCenterWeighted, {}},
    {ImageMsg::ExifCopyright, {}},
    {ImageMsg::ExifCreative, {}},
    {ImageMsg::ExifDateTaken, {}},
    {ImageMsg::ExifEvaluativePattern, {}},
    {ImageMsg::ExifExposureCompensation, {}},
    {ImageMsg::ExifExposureMode, {}},
    {ImageMsg::ExifExposureTime, {}},
    {ImageMsg::ExifFlash, {}},
    {ImageMsg::ExifFocalLength, {}},
    {ImageMsg::ExifFractionSeconds, {"denominator"}},
    {ImageMsg::ExifLandscape, {}},
    {ImageMsg::ExifLatitudeLongitude, {}},
    {ImageMsg::ExifLens, {}},
    {ImageMsg::ExifLocation, {}},
    {ImageMsg::ExifManual, {}},
    {ImageMsg::ExifMetering, {}},
    {ImageMsg::ExifMm35mm, {"focal", "ff"}},
    {ImageMsg::ExifMultiSpot, {}},
    {ImageMsg::ExifOff, {}},
    {ImageMsg::ExifOn, {}},
    {ImageMsg::ExifPartial, {}},
    {ImageMsg::ExifPortrait, {}},
    {ImageMsg::ExifProgram, {}},
    {ImageMsg::ExifSeconds, {"seconds"}},
    {ImageMsg::ExifShooting, {}},
    {ImageMsg::ExifShutterPriority, {}},
    {ImageMsg::ExifSpot, {}},
    {ImageMsg::ExifWhiteBalance, {}},
    {ImageMsg::DecodeFileEmpty, {}},
    {ImageMsg::DecodeNotInThisBuild, {"format"}},
  };
  return table;
}

// Ties four things together by position: the enum value, the table row, the entry in the English
// catalogue and the id string. An insertion in one of them alone shows up as a size mismatch or as
// a run of shifted rows.
TEST_F(ImageMessages, CataloguesCarryTheSameIdsInOrderWithTheSameVariables) {
  kit::MessageCatalog& catalog = image_message_catalog();
  // Stops here on a wrong count, before the entries are compared one by one.
  ASSERT_EQ(catalog.size(), static_cast<size_t>(kImageMessageCount));
  // Each problem becomes its own failure and the loop goes on, so one run reports them all.
  for (const std::string& p : kit::testing::catalog_problems(catalog)) ADD_FAILURE() << p;

  // The English source is parsed again here, so the variables are read from the message text
  // itself and not from anything the catalogue object reports about it.
  const kit::fluent::Resource english = kit::fluent::parse(catalog.ftl(kit::UiLanguage::English));
  // Has to be an ASSERT: the loop below indexes english.entries by table row and would read past
  // its end if the catalogue were shorter.
  ASSERT_EQ(english.entries.size(), expected_variables().size());
  for (size_t i = 0; i < expected_variables().size(); ++i) {
    const Expected& e = expected_variables()[i];
    // The first row, DecodeApp, must have the value 0, the second the value 1, and so on.
    EXPECT_EQ(static_cast<size_t>(e.id), i);
    EXPECT_EQ(english.entries[i].id, image_message_id(e.id));
    // Both lists are copies, so sorting them leaves the shared table untouched. ExifMm35mm is
    // listed as focal, ff and compares as ff, focal on both sides. A name that is missing, extra
    // or repeated on one side still makes them differ.
    std::vector<std::string> got = kit::fluent::variables_of(english.entries[i]), want = e.variables;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << english.entries[i].id;
  }
}

// Goes through the catalogue by index, so a newly added message is covered without a change here.
TEST_F(ImageMessages, EveryMessageHasItsOwnTextInBothLanguages) {
  kit::MessageCatalog& catalog = image_message_catalog();
  for (size_t i = 0; i < catalog.size(); ++i) {
    for (kit::UiLanguage language : {kit::UiLanguage::English, kit::UiLanguage::Korean}) {
      // No arguments are passed, even for messages that name variables. Such a message must still
      // come back as some text, not as an empty result.
      const std::optional<std::string> text = catalog.format_message(language, i, {});
      // Ends the test when there is no text, because the next line dereferences the optional.
      ASSERT_TRUE(text) << catalog.id(i);
      EXPECT_FALSE(text->empty()) << catalog.id(i);
    }
  }
}

// The two languages write the size differently: English puts a multiplication sign with spaces
// between the numbers, Korean a plain x without spaces.
TEST_F(ImageMessages, SizeErrorsInBothLanguages) {
  // Numbers are passed as doubles and must print as whole numbers without grouping: 20000.0 gives
  // 20000. The same array serves both languages.
  const MessageArg size[] = {{"width", 20000.0}, {"height", 20000.0}};
  EXPECT_EQ(format_image_message(ImageMsg::DecodeImageTooLargeX, size).text,
            "The image is too large (20000 \u00D7 20000)");
  // A width of zero must print as 0 and not vanish from the text.
  EXPECT_EQ(format_image_message(ImageMsg::DecodeInvalidImageSizeX, {{"width", 0.0}, {"height", 7.0}}).text,
            "Invalid image size (0 \u00D7 7)");
  kit::set_ui_language(1);
  EXPECT_EQ(format_image_message(ImageMsg::DecodeImageTooLargeX, size).text,
            "이미지가 너무 큽니다 (20000x20000)");
}

// An error holds finished text, made when it was created. Changing the language later affects new
// errors and leaves the existing ones as they are.
TEST_F(ImageMessages, AnErrorKeepsTheLanguageOfItsMoment) {
  kit::set_ui_language(1);
  // Two ways of making an error are tried, a constructor without arguments and a formatted message
  // with a variable, since both must fix their text at once.
  const ImageError korean = msg_decode_unsupported_format();
  const ImageError formatted = format_image_message(ImageMsg::DecodeBmpUnknownHeaderBytes, {{"dib_size", 8.0}});
  kit::set_ui_language(2);
  EXPECT_EQ(korean.text, "지원하지 않는 형식");
  EXPECT_EQ(formatted.text, "BMP: 알 수 없는 헤더 (8바이트)");
  // The same constructor now answers in English, which shows that the switch took effect and that
  // the Korean texts above were really kept.
  EXPECT_EQ(msg_decode_unsupported_format().text, "Unsupported file format");
}

TEST_F(ImageMessages, ApplicationNameStandInThenSetOnce) {
  // The stand-in, before the host names the application.
  EXPECT_EQ(image_app_name(), "app");
  // The name enters the text as an ordinary argument, so image_app_arg() is called anew for each
  // message and picks up the name current at that moment.
  EXPECT_EQ(format_image_message(ImageMsg::DecodeCannotPlayHeifSequenceCopy, {image_app_arg()}).text,
            "HEIC: can't play this image sequence. Copy the FFmpeg avcodec, avutil and swresample DLLs into the "
            "app folder.");
  kit::set_ui_language(1);
  EXPECT_EQ(image_app_name(), "앱");
  kit::set_ui_language(2);

  set_image_app_name("VelkView");
  set_image_app_name("Other");  // the first name stays
  EXPECT_EQ(image_app_name(), "VelkView");
  EXPECT_EQ(format_image_message(ImageMsg::DecodeBpgInstallHevc, {image_app_arg()}).text,
            "BPG: to open it, install the HEVC Video Extensions from the Microsoft Store, or put FFmpeg's avcodec, "
            "avutil and swresample DLLs in VelkView's folder");
  kit::set_ui_language(1);
  EXPECT_EQ(image_app_name(), "VelkView");
}

// One message serves many formats: the caller's format name fills the variable and opens the text
// in both languages.
TEST_F(ImageMessages, CannotReadFileNamesTheFormat) {
  EXPECT_EQ(msg_decode_cannot_read_file("XBM").text, "XBM: the file is damaged or uses something not supported");
  kit::set_ui_language(1);
  EXPECT_EQ(msg_decode_cannot_read_file("XPM").text, "XPM: 파일이 손상되었거나 지원하지 않는 내용이 있습니다");
}

// Checks the id as well as the text, so code that has to tell this case from a damaged file can
// test the id and need not compare translated strings.
TEST_F(ImageMessages, NotInThisBuildNamesTheFormat) {
  const ImageError e = msg_decode_not_in_this_build("SVG");
  EXPECT_TRUE(e.is(ImageMsg::DecodeNotInThisBuild));
  EXPECT_EQ(e.text, "SVG: not supported in this build");
  kit::set_ui_language(1);
  EXPECT_EQ(msg_decode_not_in_this_build("ASTC").text, "ASTC: 이 빌드에서는 지원하지 않습니다");
}

// Pairs each constructor with its full English sentence, which catches a constructor wired to the
// wrong format's message, such as PCX giving the PFM text.
TEST_F(ImageMessages, ConstructorsGiveTheirMessages) {
  struct Case {
    // A plain function pointer, so only constructors that take no arguments fit in this table.
    // Those that take a format name have their own tests above.
    ImageError (*make)();
    const char* english;
  };
  const Case cases[] = {
      {msg_decode_bmp_file_truncated, "BMP: the file is incomplete"},
      {msg_decode_bpg_file_truncated, "BPG: the file is incomplete"},
      {msg_decode_bpg_header_corrupt, "BPG: the header is damaged"},
      {msg_decode_hdr_file_truncated, "HDR: the file is incomplete"},
      {msg_decode_hdr_resolution_line_corrupt, "HDR: the resolution line is damaged"},
      {msg_decode_hdr_scanline_overflows, "HDR: a scanline is too long"},
      {msg_decode_ico_file_truncated, "ICO: the file is incomplete"},
      {msg_decode_ilbm_file_truncated, "IFF ILBM: the file is incomplete"},
      {msg_decode_jpeg_xl_file_truncated, "JPEG XL: the file is incomplete"},
      {msg_decode_pcx_file_truncated, "PCX: the file is incomplete"},
      {msg_decode_pfm_file_truncated, "PFM: the file is incomplete"},
      {msg_decode_pfm_header_corrupt, "PFM: the header is damaged"},
      {msg_decode_pnm_file_truncated, "PNM: the file is incomplete"},
      {msg_decode_psd_file_truncated, "PSD: the file is incomplete"},
      {msg_decode_qoi_file_truncated, "QOI: the file is incomplete"},
      {msg_decode_sgi_file_truncated, "SGI: the file is incomplete"},
      {msg_decode_tga_file_truncated, "TGA: the file is incomplete"},
      {msg_decode_tiff_header_corrupt, "TIFF: the header is damaged"},
      {msg_decode_unsupported_format, "Unsupported file format"},
  };
  // The constructors are called here and not while the table is built, so their text is in the
  // language the fixture set.
  for (const Case& c : cases) EXPECT_EQ(c.make().text, c.english);
}

// Fixes the exact wording of texts that are not tied to one format. The wording counts, not the
// id's name: ExifShooting reads "Exposure" in English.
TEST_F(ImageMessages, SharedTextsAsGiven) {
  struct Case {
    ImageMsg id;
    const char* english;
    const char* korean;
  };
  const Case cases[] = {
      {ImageMsg::DecodeApp, "app", "앱"},
      {ImageMsg::DecodeCannotCreateMemoryStream, "Couldn't create a memory stream", "메모리 스트림을 만들 수 없습니다"},
      {ImageMsg::DecodeFileTruncated, "The file is incomplete", "파일이 잘렸습니다"},
      {ImageMsg::DecodeNotEnoughPixelData, "Not enough pixel data", "픽셀이 모자랍니다"},
      {ImageMsg::DecodeNotScalable, "This image can't be drawn in parts", "이 이미지는 부분만 그릴 수 없습니다"},
      {ImageMsg::DecodeUnsupportedFormat, "Unsupported file format", "지원하지 않는 형식"},
      {ImageMsg::DecodeFileEmpty, "The file is empty", "파일이 비어 있습니다"},
      {ImageMsg::ExifShooting, "Exposure", "노출"},
  };
  // The language is set twice per row, since each row is checked in both and the one before it
  // ended in Korean.
  for (const Case& c : cases) {
    kit::set_ui_language(2);
    EXPECT_EQ(image_message_text(c.id), c.english);
    kit::set_ui_language(1);
    EXPECT_EQ(image_message_text(c.id), c.korean);
  }
}

// Values arrive as doubles but must read like plain numbers in a label: 250.0 gives 1/250, without
// a decimal point.
TEST_F(ImageMessages, NumbersOfLabelsPrintPlainly) {
  EXPECT_EQ(format_image_message(ImageMsg::ExifFractionSeconds, {{"denominator", 250.0}}).text, "1/250 sec");
  // A negative code keeps its sign, so -22.0 prints as -22.
  EXPECT_EQ(format_image_message(ImageMsg::DecodeFfmpegRejectedPacket, {{"sent", -22.0}}).text,
            "FFmpeg rejected the data (-22)");
  // Text and number arguments can be mixed in one message. The focal length arrives already
  // formatted with its unit and is inserted as it stands, while 24.0 is printed as 24.
  EXPECT_EQ(format_image_message(ImageMsg::ExifMm35mm, {{"focal", std::string("4.3 mm")}, {"ff", 24.0}}).text,
            "4.3 mm (24 mm equivalent)");
}

// Every error says what it is: a catalogue message keeps its id whatever the
// language and the variables; a codec's own words are marked as such.
TEST(ImageErrors, CarryTheirIdOrKind) {
  // Without the fixture the language is not set here, so these checks look at ids and kinds; the
  // one text compared is the codec's own.
  const ImageError plain = image_error(ImageMsg::DecodeQoiFileTruncated);
  EXPECT_EQ(plain.kind, ImageErrorKind::Message);
  EXPECT_TRUE(plain.is(ImageMsg::DecodeQoiFileTruncated));
  EXPECT_FALSE(plain.is(ImageMsg::DecodePcxFileTruncated));
  // Filling in variables must not lose the id.
  const ImageError sized = format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", 9.0}, {"height", 9.0}});
  EXPECT_TRUE(sized.is(ImageMsg::DecodeImageTooLargeX));
  EXPECT_EQ(msg_decode_cannot_read_file("XBM").id, ImageMsg::DecodeCannotReadFile);
  // The format name and the codec's words are joined with a colon and a space, and the words
  // themselves stay as the codec gave them.
  const ImageError codec = codec_error("PNG", "unexpected end of file");
  // The kind is what separates the two sorts of error. Id 0 is a real message, DecodeApp, so a
  // zero id cannot stand for "no message".
  EXPECT_EQ(codec.kind, ImageErrorKind::Codec);
  EXPECT_EQ(codec.text, "PNG: unexpected end of file");
  EXPECT_FALSE(codec.is(ImageMsg{}));  // a codec error is no catalogue message, not even id 0
}

}  // namespace messages_test
}  // namespace velk::image
