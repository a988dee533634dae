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
