// The codec libraries opened on first use: each opens by the name the build
// found, its entries (and those of the libraries it depends on) resolve, and
// a missing entry answers nullptr instead of failing the process.
#include "native/system_library.h"

#include <dav1d/dav1d.h>
#include <gtest/gtest.h>

#include <string>

// Declared only, so that a table can name an entry no library has.
extern "C" void velk_no_such_entry();

namespace velk::native {
namespace system_library_test {

struct Case {
  SystemLibrary library;
  const char* stem;   // of the file name
  const char* entry;  // one entry the decoders use
};

const Case kCases[] = {
    {SystemLibrary::Rsvg, "librsvg-2", "rsvg_handle_new_from_data"},
    // cairo and fontconfig come with librsvg.
    {SystemLibrary::Rsvg, "librsvg-2", "cairo_image_surface_create_for_data"},
    {SystemLibrary::Rsvg, "librsvg-2", "FcConfigAppFontAddFile"},
    {SystemLibrary::Jxl, "libjxl", "JxlDecoderCreate"},
    {SystemLibrary::OpenExrCore, "libOpenEXRCore", "exr_start_read"},
    {SystemLibrary::OpenJpeg, "libopenjp2", "opj_create_decompress"},
    {SystemLibrary::Dav1d, "libdav1d", "dav1d_open"},
    // jxrlib's codec library comes with its container library.
    {SystemLibrary::Jxr, "libjxrglue", "PKImageDecode_Create_WMP"},
    {SystemLibrary::Astcenc, "libastcenc", "astcenc_decompress_image"},
    {SystemLibrary::Libarchive, "libarchive", "archive_read_support_format_rar5"},
    {SystemLibrary::Crypto, "libcrypto", "EVP_aes_256_cbc"},
};

TEST(SystemLibrary, OpensByItsNameAndResolvesEntries) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(std::string(system_library_name(c.library)).rfind(c.stem, 0), 0u) << system_library_name(c.library);
    EXPECT_NE(system_library_entry(c.library, c.entry), nullptr);
  }
}

TEST(SystemLibrary, MissingEntryIsNull) {
  EXPECT_EQ(system_library_entry(SystemLibrary::Dav1d, "velk_no_such_entry"), nullptr);
  // The library stays usable after a failed lookup.
  EXPECT_NE(system_library_entry(SystemLibrary::Dav1d, "dav1d_version"), nullptr);
}

// A table binds only when every entry resolves.
// clang-format off
#define VELK_TEST_PARTLY_MISSING(X) X(dav1d_version) X(velk_no_such_entry)
// clang-format on
// clang-format off
#define VELK_TEST_PRESENT(X) X(dav1d_version) X(dav1d_default_settings)
// clang-format on
VELK_SYSTEM_API(PartlyMissing, SystemLibrary::Dav1d, VELK_TEST_PARTLY_MISSING)
VELK_SYSTEM_API(Present, SystemLibrary::Dav1d, VELK_TEST_PRESENT)

TEST(SystemLibrary, TableBindsWholeOrNotAtAll) {
  EXPECT_EQ(PartlyMissing::get(), nullptr);
  const Present* api = Present::get();
  ASSERT_NE(api, nullptr);
  EXPECT_NE(api->dav1d_version(), nullptr);
}

}  // namespace system_library_test
}  // namespace velk::native
