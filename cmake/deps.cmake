# Third-party libraries, found once for every tree that links them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBMAGIC REQUIRED IMPORTED_TARGET libmagic)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)

# Compression and crypto of the archive library.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(BZip2 REQUIRED)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(CRYPTO REQUIRED IMPORTED_TARGET libcrypto)

# SVG rendering of the image library.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0 cairo fontconfig)

# JPEG XR through the native bridge.
pkg_check_modules(JXR REQUIRED IMPORTED_TARGET libjxr)
# JPEG decoding: TurboJPEG and the libjpeg API of libjpeg-turbo.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)

# Codecs of the image library.
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(WEBPDEMUX REQUIRED IMPORTED_TARGET libwebpdemux)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
# AV1 pictures of AVIF files.
pkg_check_modules(DAV1D REQUIRED IMPORTED_TARGET dav1d)
# HEVC decoding in the BPG tests and benchmark (the program binds FFmpeg at run time).
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
# ICC colour management of the image library.
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
# RAR archives when the UnRAR library is not installed.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# Codec libraries opened on first use (native/system_library.h): the image
# and native libraries compile against their headers and link none of them;
# the loader opens each by the SONAME found here.
# velk_soname(VAR PATTERN FILES...): the SONAME of the first of FILES whose
# name matches PATTERN.
function(velk_soname var pattern)
  foreach(f ${ARGN})
    get_filename_component(n ${f} NAME)
    if(n MATCHES "${pattern}")
      execute_process(COMMAND objdump -p ${f} OUTPUT_VARIABLE out ERROR_QUIET)
      if(out MATCHES "SONAME +([^\n ]+)")
        set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "No SONAME found for ${pattern} among ${ARGN}")
endfunction()
find_library(VELK_ASTCENC_FILE astcenc REQUIRED)
velk_soname(VELK_SONAME_RSVG "^librsvg-2\\." ${RSVG_LINK_LIBRARIES})
velk_soname(VELK_SONAME_JXL "^libjxl\\." ${JXL_LINK_LIBRARIES})
velk_soname(VELK_SONAME_OPENEXRCORE "^libOpenEXRCore" ${OPENEXR_LINK_LIBRARIES})
velk_soname(VELK_SONAME_OPENJPEG "^libopenjp2\\." ${OPENJP2_LINK_LIBRARIES})
velk_soname(VELK_SONAME_DAV1D "^libdav1d\\." ${DAV1D_LINK_LIBRARIES})
velk_soname(VELK_SONAME_JXR "^libjxrglue\\." ${JXR_LINK_LIBRARIES})
velk_soname(VELK_SONAME_ASTCENC "^libastcenc" ${VELK_ASTCENC_FILE})
velk_soname(VELK_SONAME_LIBARCHIVE "^libarchive\\." ${LIBARCHIVE_LINK_LIBRARIES})
velk_soname(VELK_SONAME_CRYPTO "^libcrypto\\." ${CRYPTO_LINK_LIBRARIES})
