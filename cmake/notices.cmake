# The licence notices document: every third-party library the program
# (velkview) and the thumbnail DLL (velkview_thumbs) link, by imported
# target, with the name of its entry in third_party/notices/components.json;
# "-" marks a target that is part of the system (nothing is shipped).
set(VELK_NOTICE_LINKED
  "fmt::fmt={fmt}"
  "Threads::Threads=-"
  "BZip2::BZip2=bzip2"
  "PkgConfig::ICU=ICU"
  "PkgConfig::PNG=libpng"
  "PkgConfig::ZLIB=zlib"
  "PkgConfig::LIBDEFLATE=libdeflate"
  "PkgConfig::LZMA=XZ Utils"
  "PkgConfig::ZSTD=Zstandard"
  "PkgConfig::LCMS2=Little CMS"
  "PkgConfig::TURBOJPEG=libjpeg-turbo"
  "PkgConfig::LIBJPEG=libjpeg-turbo"
  "PkgConfig::WEBP=libwebp"
  "PkgConfig::WEBPDEMUX=libwebp"
  # The PE build links in what the others open at run time (cmake/wintree.cmake).
  "PkgConfig::JXL=libjxl"
  "PkgConfig::OPENJP2=OpenJPEG"
  "PkgConfig::OPENEXR=OpenEXR"
  "PkgConfig::DAV1D=dav1d"
  "PkgConfig::LIBARCHIVE=libarchive"
  "PkgConfig::CRYPTO=OpenSSL")
# What the program opens at run time (native/system_library.h: librsvg with
# its cairo, GLib, Pango and Fontconfig, libjxl, OpenEXR, OpenJPEG, dav1d,
# jxrlib, astcenc, libarchive, OpenSSL; FFmpeg's libavcodec and libavutil
# beside the program), libjxl's Brotli and Highway, and the data it carries
# (the built-in icon paths, the interface fonts in its fonts folder).
set(VELK_NOTICE_RUNTIME librsvg cairo GLib Pango Fontconfig libjxl Brotli Highway OpenEXR OpenJPEG dav1d jxrlib
  astcenc libarchive OpenSSL FFmpeg Lucide Pretendard)

# Stops the configuration when a target linked into the program is neither
# one of ours nor listed above.
function(velk_check_notice_targets)
  set(known)
  foreach(pair IN LISTS VELK_NOTICE_LINKED)
    string(REGEX REPLACE "=.*$" "" target "${pair}")
    list(APPEND known ${target})
  endforeach()
  foreach(t IN LISTS ARGN)
    if(t MATCHES "::" AND NOT t MATCHES "^portable::" AND NOT t IN_LIST known)
      message(FATAL_ERROR "${t} is linked into the program but has no licence notices entry: "
        "add it to VELK_NOTICE_LINKED in cmake/notices.cmake and to third_party/notices/components.json")
    endif()
  endforeach()
endfunction()

# The names every notices document must hold: what the programs link and open.
function(velk_notice_names var)
  set(names ${VELK_NOTICE_RUNTIME})
  foreach(pair IN LISTS VELK_NOTICE_LINKED)
    string(REGEX REPLACE "^[^=]*=" "" name "${pair}")
    if(NOT name STREQUAL "-")
      list(APPEND names "${name}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${var} ${names} PARENT_SCOPE)
endfunction()

# velk_notices_command(OUTPUT file ARGS args...): runs scripts/make-notices.py
# on components.json with ARGS, making OUTPUT; it fails when a library above
# has no entry there.
function(velk_notices_command)
  cmake_parse_arguments(A "" "OUTPUT" "ARGS" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(VELK_XZ xz REQUIRED)
  set(Python3_EXECUTABLE ${Python3_EXECUTABLE} PARENT_SCOPE)
  velk_notice_names(names)
  set(notices ${VELK_ROOT}/third_party/notices)
  file(GLOB texts CONFIGURE_DEPENDS ${notices}/texts/*.txt ${notices}/licenses/*.txt)
  add_custom_command(OUTPUT ${A_OUTPUT}
    COMMAND ${Python3_EXECUTABLE} ${VELK_ROOT}/scripts/make-notices.py ${notices}/components.json ${A_ARGS}
            --require ${names}
    DEPENDS ${VELK_ROOT}/scripts/make-notices.py ${notices}/components.json ${texts}
    COMMENT "Licence notices" VERBATIM)
endfunction()

# velk_notices_source(VAR): the generated source holding the compressed document.
function(velk_notices_source var)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/notices_document.cpp)
  velk_notices_command(OUTPUT ${out} ARGS ${out} --json ${CMAKE_CURRENT_BINARY_DIR}/notices_document.json)
  set(Python3_EXECUTABLE ${Python3_EXECUTABLE} PARENT_SCOPE)
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# velk_notices_text(VAR): the plain-text notices that ship beside the program.
function(velk_notices_text var)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
  velk_notices_command(OUTPUT ${out} ARGS --text ${out})
  set(${var} ${out} PARENT_SCOPE)
endfunction()
