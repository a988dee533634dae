# Third-party libraries, found once for every tree that links them.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(LIBMAGIC REQUIRED IMPORTED_TARGET libmagic)
