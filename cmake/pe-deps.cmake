# Third-party libraries of the PE tree: what scripts/build-windows.sh
# cross-built into VELK_PE_PREFIX, under the target names cmake/deps.cmake
# gives the host's libraries, so that the libraries' lists stay the same.
if(NOT VELK_PE_PREFIX OR NOT EXISTS ${VELK_PE_PREFIX}/include)
  message(FATAL_ERROR "The PE tree needs the cross-built libraries (VELK_PE_PREFIX); run scripts/build-windows.sh")
endif()
set(CMAKE_PREFIX_PATH ${VELK_PE_PREFIX})
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(BZip2 REQUIRED)

# velk_pe_library(NAME [LIBS archive...] [INCLUDES folder...] [DEFINES ...]):
# PkgConfig::NAME over static archives of the prefix (or MinGW's own), each
# archive before those it needs.
function(velk_pe_library name)
  cmake_parse_arguments(A "" "" "LIBS;INCLUDES;DEFINES" ${ARGN})
  set(paths)
  foreach(lib ${A_LIBS})
    find_library(VELK_PE_LIB_${lib} NAMES ${lib} REQUIRED NO_DEFAULT_PATH
      PATHS ${VELK_PE_PREFIX}/lib /usr/${VELK_MINGW}/lib)
    list(APPEND paths ${VELK_PE_LIB_${lib}})
  endforeach()
  set(includes ${VELK_PE_PREFIX}/include)
  foreach(dir ${A_INCLUDES})
    list(APPEND includes ${VELK_PE_PREFIX}/include/${dir})
  endforeach()
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  set_target_properties(PkgConfig::${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_LINK_LIBRARIES "${paths}" INTERFACE_COMPILE_DEFINITIONS "${A_DEFINES}")
endfunction()

# Linked into the program.
velk_pe_library(ZLIB LIBS libz.a)
velk_pe_library(ICU LIBS libsicuin.a libsicuuc.a libsicudt.a DEFINES U_STATIC_IMPLEMENTATION)
velk_pe_library(PNG LIBS libpng16.a libz.a)
velk_pe_library(LIBDEFLATE LIBS libdeflate.a)
velk_pe_library(LZMA LIBS liblzma.a DEFINES LZMA_API_STATIC)
velk_pe_library(ZSTD LIBS libzstd.a)
velk_pe_library(LCMS2 LIBS liblcms2.a)
velk_pe_library(TURBOJPEG LIBS libturbojpeg.a)
velk_pe_library(LIBJPEG LIBS libjpeg.a)
velk_pe_library(WEBP LIBS libwebp.a)
velk_pe_library(WEBPDEMUX LIBS libwebpdemux.a libwebp.a)
# What the other trees open on first use (native/system_library.h) is linked
# in here (VELK_SYSTEM_LIBRARIES_LINKED): the DLL works from the copy Explorer
# loads, with nothing beside it.
velk_pe_library(JXL LIBS libjxl.a libbrotlidec.a libbrotlicommon.a libhwy.a liblcms2.a DEFINES JXL_STATIC_DEFINE)
velk_pe_library(OPENJP2 LIBS libopenjp2.a INCLUDES openjpeg-2.5 DEFINES OPJ_STATIC)
velk_pe_library(OPENEXR LIBS libOpenEXRCore.a libz.a INCLUDES OpenEXR)
velk_pe_library(DAV1D LIBS libdav1d.a)
velk_pe_library(LIBARCHIVE LIBS libarchive.a libbz2.a liblzma.a libzstd.a libz.a DEFINES LIBARCHIVE_STATIC LZMA_API_STATIC)
velk_pe_library(CRYPTO LIBS libcrypto.a libws2_32.a libcrypt32.a libadvapi32.a libuser32.a)
# Not built for Windows here: librsvg, jxrlib and astcenc. Their decoders
# answer that this build does not support the format.
add_library(PkgConfig::RSVG INTERFACE IMPORTED)
add_library(PkgConfig::JXR INTERFACE IMPORTED)
set(VELK_SONAME_RSVG "")
set(VELK_SONAME_JXR "")
set(VELK_SONAME_ASTCENC "")
