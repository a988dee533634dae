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
# PkgConfig::NAME over static archives of the prefix (or MinGW's own).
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
velk_pe_library(PNG LIBS libpng16.a)
velk_pe_library(LIBDEFLATE LIBS libdeflate.a)
velk_pe_library(LZMA LIBS liblzma.a DEFINES LZMA_API_STATIC)
velk_pe_library(ZSTD LIBS libzstd.a)
velk_pe_library(LCMS2 LIBS liblcms2.a)
velk_pe_library(TURBOJPEG LIBS libturbojpeg.a)
velk_pe_library(LIBJPEG LIBS libjpeg.a)
velk_pe_library(WEBP LIBS libwebp.a)
velk_pe_library(WEBPDEMUX LIBS libwebpdemux.a)
set_property(TARGET PkgConfig::PNG APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::ZLIB)
set_property(TARGET PkgConfig::WEBPDEMUX APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::WEBP)
# Opened on first use (native/system_library.h): headers only.
velk_pe_library(JXL)
velk_pe_library(OPENJP2 INCLUDES openjpeg-2.5)
velk_pe_library(OPENEXR INCLUDES OpenEXR)
velk_pe_library(DAV1D)
velk_pe_library(LIBARCHIVE)
velk_pe_library(CRYPTO)
# Not built for Windows here: librsvg, jxrlib and astcenc. Their decoders
# answer that this build does not support the format.
add_library(PkgConfig::RSVG INTERFACE IMPORTED)
add_library(PkgConfig::JXR INTERFACE IMPORTED)

# The DLL file names the loader opens beside the program.
function(velk_pe_dll var pattern)
  file(GLOB found ${VELK_PE_PREFIX}/bin/${pattern})
  if(NOT found)
    message(FATAL_ERROR "No ${pattern} in ${VELK_PE_PREFIX}/bin")
  endif()
  list(GET found 0 first)
  get_filename_component(n ${first} NAME)
  set(${var} ${n} PARENT_SCOPE)
endfunction()
velk_pe_dll(VELK_SONAME_JXL "libjxl.dll")
velk_pe_dll(VELK_SONAME_OPENEXRCORE "libOpenEXRCore*.dll")
velk_pe_dll(VELK_SONAME_OPENJPEG "libopenjp2*.dll")
velk_pe_dll(VELK_SONAME_DAV1D "libdav1d*.dll")
velk_pe_dll(VELK_SONAME_LIBARCHIVE "libarchive*.dll")
velk_pe_dll(VELK_SONAME_CRYPTO "libcrypto-*.dll")
set(VELK_SONAME_RSVG "")
set(VELK_SONAME_JXR "")
set(VELK_SONAME_ASTCENC "")
file(GLOB VELK_PE_CODEC_DLLS ${VELK_PE_PREFIX}/bin/*.dll)

